#pragma once
// The stop for broken invariants of the parser: the text goes to standard
// error and the process aborts.

#include <string_view>

namespace qir::js_parser {

[[noreturn]] void fatalPanic(std::string_view text);

}  // namespace qir::js_parser
