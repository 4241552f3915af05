#pragma once
// What a caller tells the parser about one file: the JSX settings and the
// switches that select the parser instance and steer the driver.

#include <cstdint>
#include <span>
#include <string_view>

#include "options/jsx.h"

namespace qir::js_parser {

/// The JSX settings, as the options settle them.
using Pragma = options::Pragma;

/// The options one parse runs with; copied into the parser.
struct ParserOptions {
  Pragma jsx;
  /// A node_modules bundle is loaded: JSX namespaces are used directly.
  bool can_import_from_bundle = false;
  /// TypeScript syntax; a dispatch byte.
  bool ts = false;
  /// Do not warn about a value cut off from `return` by an inserted semicolon.
  bool suppress_asi_return_warning = true;
  /// Identifies the file for the hot-reload wrapper.
  uint32_t module_id_hash = 0;
  /// React fast refresh; a dispatch byte (only together with hot reloading).
  bool react_fast_refresh = false;
  bool hot_module_reloading = false;
  bool report_multi_argument_require = true;
  /// Parsed for the node_modules bundle file.
  bool node_modules_bundle = false;
  bool transform_require_to_import = true;
  /// Linked for a build or a server: the CommonJS wrapper applies only to a
  /// file without module syntax (no `import`, `export` or top-level
  /// `await`), whose imports a linker then reads through `__require`; an ES
  /// module's `require` calls are lowered like a CommonJS file's, its JSX
  /// runtime import stays an import.
  bool es_modules_keep_require = false;
  /// A CommonJS module runs its code as it loads unless it is loaded by an
  /// import path ending in kRequiredModuleFragment: a project's file may be
  /// an entry point, which nothing requires.
  bool commonjs_runs_when_loaded = false;
  /// A build that writes only the files its imports name: an `import()` or
  /// `require()` of a computed path gets a warning that its files are not
  /// built.
  bool warn_computed_imports = false;
  /// TypeScript imports whose names are never used as values are kept
  /// (tsconfig `importsNotUsedAsValues` "preserve" or "error").
  bool preserve_unused_imports = false;
  /// Class fields are defined (true) or assigned in the constructor, as
  /// tsconfig.json's useDefineForClassFields says.
  bool use_define_for_class_fields = true;
  /// Printed as an ES module for Node.js: a CommonJS file's own
  /// `__filename` and `__dirname` come from `import.meta`, which Node.js
  /// gives an ES module in their place.
  bool module_paths_from_import_meta = false;
  /// Node.js's built-in modules stay imports of Node.js (the node
  /// platform): a CommonJS file's require of one gives the module's
  /// default export, which Node.js's require gives.
  bool node_builtins_external = false;
};

/// The compile-time feature set of one parser instance.
struct ParserFeatures {
  bool typescript = false;
  bool jsx = false;
  bool react_fast_refresh = false;
  bool scan_only = false;
};

}  // namespace qir::js_parser
