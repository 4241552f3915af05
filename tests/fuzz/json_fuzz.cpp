// One input as a JSON file, read both as strict JSON and as a configuration
// file (comments, trailing commas), with every message formatted.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "js_ast/arena.h"
#include "js_ast/store.h"
#include "json_parser/json_parser.h"
#include "logger/logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qir;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  logger::Source source = logger::Source::initPathString("input.json", text);
  js_ast::Store::create();
  for (bool config : {false, true}) {
    logger::Log log(logger::LogLevel::warn);
    js_ast::Arena arena;
    (void)(config ? json_parser::parseTSConfig(source, log, arena) : json_parser::parseJSON(source, log, arena));
    CountingWriter sink;
    (void)log.printForLogLevel(sink);
  }
  js_ast::Store::reset();
  return 0;
}
