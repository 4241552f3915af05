/*
 * Takes the shortest digits and the exponent from std::to_chars and lays them out again around the
 * decimal point. NaN, the infinities and zero return literals and leave the buffer untouched;
 * other results are views into the caller's buffer, valid only while its contents stay.
 */
#include "js_ast/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qir::js_ast {

std::string_view numberToText(double v, NumberText& buf) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == 0) return "0";
  char* out = buf.bytes;
  size_t n = 0;
  if (v < 0) {
    out[n++] = '-';
    v = -v;
  }
  // Shortest round-trip digits, then placed by the decimal exponent.
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  std::string_view s(sci, static_cast<size_t>(r.ptr - sci));
  size_t e = s.find('e');
  char digits[20];
  int k = 0;
  for (char c : s.substr(0, e))
    if (c != '.') digits[k++] = c;
  int exponent = 0;
  // std::from_chars rejects a leading plus sign, so that is stepped over; a minus is left for it
  // to read.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  int point = exponent + 1;  // digits before the decimal point
  auto put = [&](const char* p, int len) {
    std::memcpy(out + n, p, static_cast<size_t>(len));
    n += static_cast<size_t>(len);
  };
  auto zeros = [&](int len) {
    std::memset(out + n, '0', static_cast<size_t>(len));
    n += static_cast<size_t>(len);
  };
  // 1500 gives digits 15 and point 4, so two zeros follow; 1234.5 gives 12345 and point 4, so the
  // next branch prints 1234.5.
  if (k <= point && point <= 21) {
    put(digits, k);
    zeros(point - k);
  } else if (0 < point && point <= 21) {
    put(digits, point);
    out[n++] = '.';
    put(digits + point, k - point);
  } else if (-6 < point && point <= 0) {
    out[n++] = '0';
    out[n++] = '.';
    // 0.00015 has point -3: three zeros, then 15.
    zeros(-point);
    put(digits, k);
  } else {
    out[n++] = digits[0];
    if (k > 1) {
      out[n++] = '.';
      put(digits + 1, k - 1);
    }
    out[n++] = 'e';
    out[n++] = point - 1 >= 0 ? '+' : '-';
    auto r2 = std::to_chars(out + n, buf.bytes + sizeof buf.bytes, std::abs(point - 1));
    n = static_cast<size_t>(r2.ptr - out);
  }
  return std::string_view(out, n);
}

}  // namespace qir::js_ast
