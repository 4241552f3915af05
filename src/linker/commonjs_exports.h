#pragma once
// The export names of a CommonJS module, found without running it, the way
// Node.js finds the names an ES module may import from one: a scan of its
// text for `exports.name =`, `exports["name"] =`, `module.exports.name =`,
// `Object.defineProperty(exports, "name", …)`, the keys of
// `module.exports = { … }`, and re-exports of other modules
// (`module.exports = require("x")`, `...require("x")` in that object,
// `__exportStar(require("x"), exports)`, and
// `Object.keys(m).forEach(…)` of a `m = require("x")`), which are scanned
// in turn. Names behind a condition count too (both sides of a NODE_ENV
// test), as they do for Node.js.

#include <string>
#include <string_view>
#include <vector>

#include "global/error.h"

namespace qir::fs {
class FileSystem;
}
namespace qir::logger {
class Log;
}
namespace qir::resolver {
class Resolver;
}

namespace qir::linker {

/// What one file's text says: its own names and the specifiers it
/// re-exports, in the order met.
struct CommonJSExportScan {
  std::vector<std::string> names;
  std::vector<std::string> reexports;
};

/// Scans the text of one CommonJS module.
CommonJSExportScan scanCommonJSExports(std::string_view text);

/// The export names of the CommonJS module at `path` and of the modules it
/// re-exports (resolved from its own directory; a module that cannot be
/// read or resolved adds nothing), each once, in the order met, without
/// "default" and "__esModule". What resolving meets goes to `log`.
Result<std::vector<std::string>> commonJSExportNames(fs::FileSystem& fs, resolver::Resolver& resolver,
                                                     std::string_view path, logger::Log& log);

}  // namespace qir::linker
