# The generated source of the runtime library: the runtime script joined
# from its pieces (cmake/EmbedRuntime.cmake) with its build hash.
# The runtime script's pieces, in the order they are joined.
set(QIR_RUNTIME_SCRIPT_SOURCES
    ${PROJECT_SOURCE_DIR}/src/runtime/index.js
    ${PROJECT_SOURCE_DIR}/src/runtime/schema.js
    ${PROJECT_SOURCE_DIR}/src/runtime/hmr.js
    ${PROJECT_SOURCE_DIR}/src/runtime/errors.js
    ${PROJECT_SOURCE_DIR}/src/runtime/module_helpers.js
    ${PROJECT_SOURCE_DIR}/src/runtime/index_end.js)
set(QIR_RUNTIME_SCRIPT_INC ${CMAKE_BINARY_DIR}/generated/runtime/runtime_script.inc)
add_custom_command(
  OUTPUT ${QIR_RUNTIME_SCRIPT_INC}
  COMMAND ${CMAKE_COMMAND} -DOUT=${QIR_RUNTIME_SCRIPT_INC} "-DSOURCES=${QIR_RUNTIME_SCRIPT_SOURCES}"
          -P ${PROJECT_SOURCE_DIR}/cmake/EmbedRuntime.cmake
  DEPENDS ${QIR_RUNTIME_SCRIPT_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/EmbedRuntime.cmake
  COMMENT "Joining the runtime script"
  VERBATIM)
target_sources(qir_runtime PRIVATE ${QIR_RUNTIME_SCRIPT_INC})
target_include_directories(qir_runtime PRIVATE ${CMAKE_BINARY_DIR}/generated)
