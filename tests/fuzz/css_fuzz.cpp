// Stylesheets: the scanning loop over arbitrary bytes. Every chunk handed
// over lies inside the text, in order and without overlap, and the scan
// ends (a hang is a failure of the run).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "css_scanner/css_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qir;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  logger::Log log(logger::LogLevel::verbose);
  logger::Source source = logger::Source::initPathString("fuzz.css", text);
  css_scanner::Scanner scanner(source, log);
  int64_t next = 0;
  auto handler = [&](const css_scanner::CSSChunk& chunk) -> Result<void> {
    int64_t start = chunk.range.loc.start;
    int64_t end = start + chunk.range.len;
    if (chunk.range.len < 0 || start < next || end > static_cast<int64_t>(size)) abort();
    next = end;
    auto inside = [&](std::string_view part) {
      if (part.empty()) return;
      if (part.data() < text.data() || part.data() + part.size() > text.data() + size) abort();
    };
    inside(chunk.url.text);
    inside(chunk.import.text.text);
    inside(chunk.import.suffix);
    return success();
  };
  (void)css_scanner::scanStylesheet(scanner, handler);
  for (const auto& m : log.msgs) {
    if (m.data.location && m.data.location->offset > size) abort();
  }
  return 0;
}
