#pragma once
// Parse + print through the public entries, for tables of source -> output.

#include <memory>
#include <string>
#include <string_view>

#include "js_ast/arena.h"
#include "js_parser/parser.h"
#include "js_printer/js_printer.h"
#include "logger/logger.h"

namespace qir::js_printer::test {

struct Parsed {
  std::string text;
  logger::Log log;
  logger::Source source;
  js_ast::Arena arena;
  std::optional<js_ast::ModuleAst> ast;
  Error error = Error::None;
};

/// Parses `text` as JavaScript (or TypeScript when `ts`).
std::unique_ptr<Parsed> parse(std::string_view text, bool ts = false, bool jsx = false);

/// Parses and prints in the module form; "<parse error>" when it does not
/// parse, "<error Name>" when printing fails.
std::string transpile(std::string_view text, bool ts = false, PrinterOptions options = {});

/// Prints an already parsed module through a memory writer.
std::string printToString(const Parsed& p, const PrinterOptions& options = {}, bool commonjs = false);

}  // namespace qir::js_printer::test
