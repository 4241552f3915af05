#pragma once
// PrinterOptions: what a caller tells the printer about one module.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "js_ast/ast.h"
#include "js_ast/runtime_imports.h"

namespace qir::js_printer {

struct EngineModuleForm;

/// What an import of a `.css` file prints.
enum class CssImportMode : uint8_t {
  /// Nothing.
  drop = 0,
  /// A comment naming the stylesheet (and a class-name proxy for a default import).
  facade = 1,
  /// A dispatch of the "onimportcss" event.
  event = 2,
};

/// A place of a printed module and the place of its source it was printed
/// from (byte offsets); a printed module's marks go in printed order.
struct SourceMark {
  uint32_t printed;
  uint32_t source;
};

struct PrinterOptions {
  /// Indentation depth to start at; two spaces a level.
  size_t indent_level = 0;
  /// The module's runtime-helper references, in the runtime table's order.
  /// In the CommonJS form the `__export` entry names the exports object.
  js_ast::runtime::Imports runtime_helper_refs;
  /// The module's id inside the node_modules bundle (0 elsewhere).
  uint32_t module_id = 0;
  /// The printed module's display path (node_modules bundle only).
  std::optional<std::string_view> module_path;
  /// The symbol of the module's wrapper declaration in the bundle: its
  /// exported `var` becomes the module's loader line.
  std::optional<js_ast::Ref> bundle_exports_ref;
  CssImportMode css_import_mode = CssImportMode::facade;
  /// The bundled module's function: an arrow whose body is this very list
  /// (compared by address) prints as the module's body, `module_body_extra`
  /// first inside the same braces (CommonJS form).
  const js_ast::Stmt* module_body = nullptr;
  std::span<const js_ast::Stmt> module_body_extra;
  /// The bundled module is an ES module: its exports are marked
  /// `__esModule`, so that importers take its `default` for its default
  /// export (a CommonJS module's default export is its exports).
  bool module_body_is_esm = false;
  /// Set: the script engine's module form (module statements become
  /// registry lookups; see engine_module.h). Module-form instance only.
  const EngineModuleForm* engine = nullptr;
  /// Set: every statement and expression printed adds where it stands and
  /// where its source is (what errors of the running code are shown at).
  std::vector<SourceMark>* source_marks = nullptr;
};

}  // namespace qir::js_printer
