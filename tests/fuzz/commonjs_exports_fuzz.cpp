// One input as the text of a CommonJS module: the scan that finds its
// export names without running it (every package file an ES module
// re-exports with export * goes through it).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "linker/commonjs_exports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qir::linker::scanCommonJSExports(text);
  return 0;
}
