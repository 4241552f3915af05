# cmake -DMANIFEST=<layering_manifest.cmake> -DSRC=<src dir> -P CheckLayering.cmake
#
# Fails when a source file includes a header of a library that its own
# library does not depend on (directly or through other libraries), or when
# the JavaScript pipeline is entered backwards:
#   - the lexer reads the arena and the word list of js_ast, not the tree;
#   - the parse pass does not include the visitor;
#   - the visitor and the parser do not include the printer, the printer
#     neither the parser nor the lexer;
#   - global (output, errors, panics) does not include the platform layer,
#     which is built on it.
cmake_minimum_required(VERSION 3.25)
get_filename_component(SRC ${SRC} ABSOLUTE)
include(${MANIFEST})

# Includes that go against the declared dependencies today, each with the
# work that removes it. Format: "<file relative to src>|<included header>".
set(known_exceptions
  # The define table still reaches the visit pass from options.
  "js_parser/visitor.h|options/defines.h")

foreach(lib IN LISTS QIR_LIBS)
  foreach(d IN LISTS QIR_DIRS_${lib})
    set(owner_${d} ${lib})
  endforeach()
endforeach()

# Every library a library may include: itself and its dependencies, closed.
foreach(lib IN LISTS QIR_LIBS)
  set(reach ${lib})
  set(todo ${QIR_DEPS_${lib}})
  while(todo)
    list(POP_FRONT todo dep)
    if(NOT dep IN_LIST reach AND dep IN_LIST QIR_LIBS)
      list(APPEND reach ${dep})
      list(APPEND todo ${QIR_DEPS_${dep}})
    endif()
  endwhile()
  set(reach_${lib} ${reach})
endforeach()

set(violations)
macro(violation file header why)
  if(NOT "${file}|${header}" IN_LIST known_exceptions)
    list(APPEND violations "  ${file} includes ${header}: ${why}")
  endif()
endmacro()

foreach(lib IN LISTS QIR_LIBS)
  foreach(d IN LISTS QIR_DIRS_${lib})
    file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/${d}/*.h ${SRC}/${d}/*.cpp ${SRC}/${d}/*.def)
    foreach(f IN LISTS files)
      file(STRINGS ${SRC}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      get_filename_component(name ${f} NAME)
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
        string(REGEX MATCH "^[^/]+" top "${header}")
        if(NOT DEFINED owner_${top})
          continue()
        endif()
        set(target ${owner_${top}})
        if(NOT target IN_LIST reach_${lib})
          violation(${f} ${header} "${lib} does not depend on ${target}")
        endif()
        if(d STREQUAL "js_lexer" AND top STREQUAL "js_ast" AND NOT header MATCHES "^js_ast/(arena\\.h|keywords\\.def)$")
          violation(${f} ${header} "the lexer needs no syntax tree")
        endif()
        if(d STREQUAL "js_parser" AND name MATCHES "^(parse_.*_impl\\.h|feature_parser\\.h|parser\\.h|parser_options\\.h)$"
           AND header MATCHES "^js_parser/visit")
          violation(${f} ${header} "the parse pass does not call into the visitor")
        endif()
        if((d STREQUAL "js_parser" OR d STREQUAL "js_lexer") AND top MATCHES "^(js_printer|renamer)$")
          violation(${f} ${header} "the printer comes after the parser")
        endif()
        if((d STREQUAL "js_printer" OR d STREQUAL "renamer") AND top MATCHES "^(js_parser|js_lexer)$")
          violation(${f} ${header} "the printer reads the tree, not the parser")
        endif()
        if(d STREQUAL "global" AND top STREQUAL "platform")
          violation(${f} ${header} "the platform layer is built on global, not under it")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "Includes against the layering:\n${text}")
endif()
message(STATUS "Layering: every include follows the declared dependencies")
