#pragma once
// The per-file road that every build shares: a source, parsed by its
// loader into a module tree, printed as JavaScript into a buffer.

#include <string_view>

#include "global/error.h"
#include "js_ast/arena.h"
#include "js_ast/module_ast.h"
#include "js_parser/parser_options.h"
#include "js_printer/writer.h"
#include "logger/logger.h"
#include "options/defines.h"
#include "options/loader.h"

namespace qir::bundler {

/// The most threads one build uses.
inline constexpr unsigned kMaxBuildThreads = 64;

/// Whether `path` names a TypeScript declaration file (".d.ts", ".d.mts",
/// ".d.cts"), which holds types only and prints to nothing.
bool isDeclarationFile(std::string_view path);

/// Parses `source` by `loader`: jsx, js, ts and tsx through the JavaScript
/// parser (`options` carries the JSX and TypeScript switches), json into a
/// module whose default export is the value. Messages go to `log`; the tree
/// lives in this thread's node stores and in `arena`.
Result<js_ast::ModuleAst> parseByLoader(options::Loader loader, const js_parser::ParserOptions& options,
                                        logger::Log& log, const logger::Source& source,
                                        const options::DefineTable* define, js_ast::Arena& arena);

/// Prints a parsed module as JavaScript into `buffer` (emptied first), with
/// no linker: the tree's own symbols and runtime references. `out` views
/// the text, valid until the buffer is printed into again. A tree nested
/// too deeply to print is also a located error in `log` (when given).
Result<void> printModule(const js_ast::ModuleAst& ast, const logger::Source& source,
                         js_printer::BufferWriter& buffer, std::string_view& out, logger::Log* log = nullptr);

}  // namespace qir::bundler
