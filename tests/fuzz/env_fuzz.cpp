// One input as a .env file: every pair stored, then every value expanded
// against the others as the loader does.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "env_loader/env_loader.h"
#include "global/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qir;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  env_loader::Map map;
  env_loader::Parser::parse(text, map);
  char buf[env_loader::kNestedValueBufferSize];
  for (size_t i = 0; i < map.size(); ++i) {
    FixedBufferWriter out(buf, sizeof buf);
    env_loader::Lexer::eatNestedValue(map, out, map.at(i).second.text);
  }
  return 0;
}
