#pragma once
// The text JavaScript's own Number.prototype.toString gives a number: the
// shortest digits that read back as the same double, in plain notation from
// 1e-7 up to 1e21 and with an exponent outside that. The constant folder
// and the printer both write numbers this way, so that printed code reads
// back as the value it came from.

#include <string_view>

namespace qir::js_ast {

/// Room for the longest text ("-1.2345678901234567e-308" and the like).
struct NumberText {
  char bytes[40];
};

/// The text of `v` written into `buf`. NaN and the infinities give "NaN",
/// "Infinity" and "-Infinity"; -0 gives "0".
std::string_view numberToText(double v, NumberText& buf);

}  // namespace qir::js_ast
