#pragma once
// The parse alone, for the bundler's `parse` that the development server's
// build of one file still calls; every other build goes through buildFile.

#include "bundler/build_file.h"
#include "js_ast/arena.h"
#include "js_ast/module_ast.h"
#include "options/defines.h"

namespace qir::bundler {

/// Parses `source` by `loader`: jsx, js, ts and tsx through the JavaScript
/// parser, json into a module whose default export is the value.
Result<js_ast::ModuleAst> parseByLoader(options::Loader loader, const js_parser::ParserOptions& options,
                                        logger::Log& log, const logger::Source& source,
                                        const options::DefineTable* define, js_ast::Arena& arena);

}  // namespace qir::bundler
