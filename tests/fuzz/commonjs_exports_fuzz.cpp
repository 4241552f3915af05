// One input as the text of a module: the scan that finds a CommonJS
// module's export names without running it (every package file an ES
// module re-exports with export * goes through it), and the scan of the
// same tokens that tells an importer a project file's module form. The
// start of the text answers only where the whole text agrees.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "linker/commonjs_exports.h"
#include "linker/module_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qir::linker::scanCommonJSExports(text);
  const std::optional<qir::linker::SourceForm> whole = qir::linker::scanSourceForm(text);
  const std::optional<qir::linker::SourceForm> start = qir::linker::scanSourceForm(text.substr(0, size / 2), false);
  if (!whole || (start && start != whole)) std::abort();
  return 0;
}
