/*
 * Parses JSON strictly or leniently and returns a value only when the parse succeeded without
 * logging an error.
 */
#include "resolver/json_util.h"

#include "json_parser/json_parser.h"

namespace qir::resolver {

std::optional<js_ast::Expr> parseJSONFile(logger::Log& log, const logger::Source& source, js_ast::Arena& arena,
                                          bool lenient) {
  // A log of its own makes the error count cover this parse alone, whatever the caller's log
  // already holds.
  logger::Log scratch(logger::LogLevel::warn);
  auto value = lenient ? json_parser::ParseTSConfig(source, scratch, arena)
                       : json_parser::ParseJSON(source, scratch, arena);
  bool clean = value.ok() && scratch.errors == 0;
  (void)scratch.appendTo(log);
  if (!clean) return std::nullopt;
  return *value;
}

}  // namespace qir::resolver
