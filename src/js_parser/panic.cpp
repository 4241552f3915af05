/*
 * Writes the text and a newline to descriptor 2, looping over partial writes, then hands over to
 * qir::panic.
 */
#include "js_parser/panic.h"

#include <unistd.h>

#include "global/panic.h"

namespace qir::js_parser {

void fatalPanic(std::string_view text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(2, text.data() + off, text.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  (void)!::write(2, "\n", 1);
  qir::panic(text);
}

}  // namespace qir::js_parser
