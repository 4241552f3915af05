# cmake -DOUT=<file> -DSOURCES=<a.js;b.js;...> -P EmbedRuntime.cmake
# Joins the runtime script's pieces in order and writes them as a C++ raw
# string with the build hash: the first 16 hex digits of the text's SHA-256.
set(text "")
foreach(piece IN LISTS SOURCES)
  file(READ "${piece}" content)
  string(APPEND text "${content}")
endforeach()
set(delimiter "qir_runtime_js")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the runtime script contains the raw-string delimiter )${delimiter}\"")
endif()
string(SHA256 digest "${text}")
string(SUBSTRING "${digest}" 0 16 hash)
file(WRITE "${OUT}.tmp"
  "// Generated from src/runtime/*.js by cmake/EmbedRuntime.cmake.\n"
  "inline constexpr std::string_view kRuntimeScript = R\"${delimiter}(${text})${delimiter}\";\n"
  "inline constexpr std::string_view kRuntimeBuildHash = \"${hash}\";\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
