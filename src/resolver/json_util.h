#pragma once
// Parsing a configuration file's text into a JSON value for the readers of
// package.json and tsconfig.json.

#include <optional>

#include "js_ast/arena.h"
#include "js_ast/ast.h"
#include "logger/logger.h"

namespace qir::resolver {

/// One JSON value of `source` (strict, or with comments and trailing commas
/// when `lenient`). The parser's messages are appended to `log`; nullopt
/// when the text does not parse cleanly.
std::optional<js_ast::Expr> parseJSONFile(logger::Log& log, const logger::Source& source, js_ast::Arena& arena,
                                          bool lenient);

}  // namespace qir::resolver
