// One input as a source file: parse (with the visit pass), print both module
// forms, and format every message the parse logged. QIR_FUZZ_TS and
// QIR_FUZZ_JSX choose the dialect.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "js_ast/arena.h"
#include "js_ast/store.h"
#include "js_parser/parser.h"
#include "js_printer/js_printer.h"
#include "logger/logger.h"

namespace {

using namespace qir;

struct Input {
  std::string_view text;
};

void parseAndPrint(void* ctx) {
  const Input& in = *static_cast<const Input*>(ctx);
  logger::Source source = logger::Source::initPathString(QIR_FUZZ_TS ? "input.tsx" : "input.jsx", in.text);
  logger::Log log(logger::LogLevel::warn);
  js_ast::Store::create();
  {
    js_ast::Arena arena;
    js_parser::ParserOptions options;
    options.ts = QIR_FUZZ_TS;
    options.jsx.parse = QIR_FUZZ_JSX;
    auto parser = js_parser::Parser::init(options, log, source, nullptr, arena);
    if (parser.ok()) {
      auto ast = parser->parse();
      if (ast.ok()) {
        js_printer::PrinterOptions print_options;
        print_options.runtime_helper_refs = ast->runtime_imports;
        js_printer::BufferWriter buffer;
        js_printer::MemoryWriter esm(buffer);
        (void)js_printer::printModule(esm, *ast, ast->symbols, source, print_options);
        esm.reset();
        (void)js_printer::printCommonJSModule(esm, *ast, ast->symbols, source, print_options);
      }
    }
  }
  js_ast::Store::reset();
  CountingWriter sink;
  (void)log.printForLogLevel(sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{std::string_view(reinterpret_cast<const char*>(data), size)};
  // The stack the parser runs on in qir itself.
  js_parser::runWithParseStack(parseAndPrint, &in);
  return 0;
}
