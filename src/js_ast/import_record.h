#pragma once
// Import records: one per module path a file names (import, export from,
// require, import(), CSS @import and url()). Statements and expressions keep
// the record's index in the parser's list.

#include <cstdint>
#include <string_view>

#include "fs/path.h"
#include "logger/logger.h"

namespace qir::js_ast {

#define QIR_IMPORT_KINDS(X) \
  X(entry_point)            \
  X(stmt)                   \
  X(require)                \
  X(dynamic)                \
  X(require_resolve)        \
  X(at)                     \
  X(at_conditional)         \
  X(url)                    \
  X(internal)

enum class ImportKind : uint8_t {
#define QIR_X(name) name,
  QIR_IMPORT_KINDS(QIR_X)
#undef QIR_X
};

/// The kind's name ("dynamic"), as script code sees it.
std::string_view importKindName(ImportKind kind);
/// Whether the kind comes from a CSS file (@import, url()).
constexpr bool isImportKindFromCSS(ImportKind k) {
  return k == ImportKind::at || k == ImportKind::at_conditional || k == ImportKind::url;
}

/// What an import path of a CommonJS module of the project ends in when one
/// of the modules we print imports or requires it: its module then waits
/// for the first `__require` to run its code, where loaded by its own URL
/// (an entry point, a page's script) it runs as it loads.
inline constexpr std::string_view kRequiredModuleFragment = "#require";

struct ImportRecord {
  static constexpr uint32_t kNoSourceIndex = 0x3fffffff;

  /// The path literal, quotes included.
  logger::Range range;
  fs::Path path;
  /// The target's source index when known (kNoSourceIndex: none).
  uint32_t source_index = kNoSourceIndex;
  /// The target's module id in the node_modules bundle.
  uint32_t bundle_module_id = 0;
  ImportKind kind = ImportKind::stmt;
  /// The import attributes as printed after `with` (`{ type: "json" }`), or
  /// empty when there are none.
  std::string_view attributes;

  /// An import with no bindings (`import "x"`).
  bool is_bare_import = false;
  /// The import sits inside a try block, so a failure to resolve is handled.
  bool errors_handled = false;
  /// The target cannot be found and the failure is handled (a `require` in a
  /// try block, as packages load optional ones): the call throws when it runs.
  bool is_missing = false;
  bool has_star_import = false;
  bool has_default_import = false;
  /// The record of the runtime helpers (path "<RUNTIME"); never resolved.
  bool is_runtime_import = false;
  /// The target is a file of the `file` loader (an image, a font): the
  /// import binds the file's URL as its default export.
  bool is_file_url = false;
  /// The target is a module of the node_modules bundle.
  bool in_bundle = false;
  /// The target must be wrapped as CommonJS.
  bool wrap_commonjs = false;
  /// A browser map disables the target: it is an empty CommonJS module
  /// (its exports an empty object), printed in place of an import.
  bool is_disabled = false;
  /// A `require` of an external module by a CommonJS module for Node.js:
  /// its namespace is the path, which the module's own `require` loads
  /// through Node.js's when the call runs (a `require` in a try block of a
  /// module that is not there throws there, not when the file loads).
  bool is_lazy_require = false;
  /// The record is not used any more (removed by the visit pass).
  bool is_unused = false;
  /// A `require` of a JSON file or a similar internal import.
  bool is_internal = false;
  /// The target is printed as a JavaScript module (a JSON file): its
  /// import attributes (`type: "json"`) would make the loader refuse it.
  bool drops_attributes = false;
  /// The target is a stylesheet: its import prints as the settings say a
  /// stylesheet's does (a facade, an event), never as a module's. A record
  /// made for a ".css" path is one; a build marks each by its target's
  /// loader (an extension named with --loader included).
  bool is_stylesheet = false;

  ImportRecord() = default;
  ImportRecord(logger::Range range, fs::Path path, ImportKind kind)
      : range(range), path(path), kind(kind), is_stylesheet(this->path.name.ext == ".css") {}
};

}  // namespace qir::js_ast
