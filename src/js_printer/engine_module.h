#pragma once
// The script engine's module form. The engine's public interface runs only
// scripts (no `import`, `export` or `import.meta`), so every module it runs
// is printed as one generator function expression:
//
//   (function*(__qir$m){"use strict";__qir$m.x(__qir$x);var __qir$i0=__qir$m.i("/a.js");yield;BODY
//   function __qir$x(d){d("name",()=>local);…}
//   })
//
// The whole head is on the first line, so the engine's line numbers are the
// printed text's. The module registry (javascript/jsc) calls the generator
// once to define the export getters on the module's namespace and to
// instantiate its imports (`i` returns the imported module's namespace), and
// once more to run the body. Imported bindings read their namespace's
// getters (live bindings); `import()` is `__qir$m.d(…)` and `import.meta`
// is `__qir$m.meta`. A module with top-level `await` is an async generator.
// `await x` is `await __qir$m.w(x)`, and so is what an async function
// returns or an async generator yields: the registry's function hands the
// value back (a thenable that is no promise as a promise following it) and
// counts the job, so that the execution limit sees a chain of awaits. A
// `for await` loop goes over `__qir$m.a(iterable)`, whose steps are
// counted and adopted so.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "global/error.h"
#include "js_ast/module_ast.h"
#include "js_ast/symbol.h"
#include "logger/logger.h"

namespace qir::js_printer {

class WriterBase;
struct PrinterOptions;

/// Where an imported binding lives: `ns.member`, or the namespace itself
/// when `member` is empty and `star` is set.
struct EngineBinding {
  std::string ns;
  std::string member;
  bool star = false;
};

/// What the printer needs to print a module in the engine form.
struct EngineModuleForm {
  std::unordered_map<const js_ast::Symbol*, EngineBinding> imports;
};

/// The module's context parameter and the names the form declares.
inline constexpr std::string_view kEngineContext = "__qir$m";
/// The binding of an `export default` whose value has no name of its own.
inline constexpr std::string_view kEngineDefault = "__qir$default";

/// Prints `ast` in the engine-module form into `writer` (without finishing
/// it); returns the bytes printed.
Result<uint64_t> printEngineModule(WriterBase& writer, const js_ast::ModuleAst& ast,
                                   std::span<const js_ast::Symbol> symbols, const logger::Source& source,
                                   const PrinterOptions& options);

/// The engine-module text of a module whose only export is `default`, the
/// string `value` (the form of files that are no JavaScript).
std::string engineModuleOfString(std::string_view value);

/// The module key of one module of the node_modules bundle: the bundle's
/// URL, "#" and the module's loader name. Importing it gives the package's
/// exports (what a static import of the package reads), not the bundle's.
std::string engineBundledModuleKey(std::string_view bundle_url, uint32_t module_id);
inline constexpr char kEngineBundledModuleMark = '#';

}  // namespace qir::js_printer
