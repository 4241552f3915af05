/*
 * Expands message templates into a Writer. formatTo scans the template, parseSpec reads each
 * placeholder, and writeArg turns the matching argument into text, mostly through writePadded. A
 * record argument calls back into DumpVisitor::field, which calls writeArg again, so records nest.
 * The first failed write travels back up as the result. Colour tags are a separate pass: formatTo
 * does not know them, so prettyFmt has to run on a template before it is formatted.
 */
#include "global/fmt.h"

#include <charconv>
#include <cstring>

namespace qir {

std::string prettyFmt(std::string_view tmpl, bool colors) {
  std::string out;
  // prettyLength matches tags the same way as the loop below, so this is the exact final size:
  // "<red>x" needs 6 bytes coloured and 1 plain.
  out.reserve(prettyLength(tmpl, colors));
  for (size_t i = 0; i < tmpl.size();) {
    std::string_view esc;
    if (size_t k = matchColorTag(tmpl, i, &esc)) {
      if (colors) out.append(esc);
      i += k;
    } else {
      out.push_back(tmpl[i++]);
    }
  }
  return out;
}

namespace {

/// Writes `text` padded to the spec's width.
Result<void> writePadded(Writer& w, std::string_view text, const FmtSpec& spec, bool number) {
  // Width is a minimum in bytes and never cuts text. Returning here also keeps the subtraction
  // below from wrapping.
  if (spec.width <= text.size()) return w.writeAll(text);
  size_t pad = spec.width - text.size();
  char align = spec.align ? spec.align : (number ? '>' : '<');
  // Centring puts the odd byte after the text: a pad of 5 gives 2 before and 3 after.
  size_t before = align == '>' ? pad : align == '^' ? pad / 2 : 0;
  size_t after = pad - before;
  char fill[64];
  std::memset(fill, spec.fill, sizeof fill);
  auto writeFill = [&](size_t n) -> Result<void> {
    while (n > 0) {
      // Padding goes out in blocks of at most 64 bytes, so a pad of 150 is written as 64, 64 and
      // 22.
      size_t k = n < sizeof fill ? n : sizeof fill;
      QIR_TRY_VOID(w.writeAll(std::string_view(fill, k)));
      n -= k;
    }
    return success();
  };
  if (before == 0 && after == 0) return w.writeAll(text);
  QIR_TRY_VOID(writeFill(before));
  QIR_TRY_VOID(w.writeAll(text));
  return writeFill(after);
}

/// Decimal (or hex) digits of a 128-bit value.
size_t writeWide(char* end, unsigned __int128 v, unsigned base) {
  static const char digits[] = "0123456789abcdef";
  // Digits are produced lowest first, so they are stored backwards from `end`; the caller finds
  // the text at `end` minus the returned count. The do-while makes zero print as "0".
  char* p = end;
  do {
    *--p = digits[static_cast<unsigned>(v % base)];
    v /= base;
  } while (v != 0);
  return static_cast<size_t>(end - p);
}

}  // namespace

Result<void> writeArg(Writer& w, const FmtArg& arg, const FmtSpec& spec) {
  char buf[128];
  switch (arg.kind_) {
    case FmtArg::Kind::str:
      if (spec.conv == 'x') {
        // The unsigned type keeps `c >> 4` within 0 to 15 for bytes from 0x80 up; a newline prints
        // as "0a".
        for (unsigned char c : arg.s_) {
          static const char digits[] = "0123456789abcdef";
          char two[2] = {digits[c >> 4], digits[c & 15]};
          QIR_TRY_VOID(w.writeAll(std::string_view(two, 2)));
        }
        return success();
      }
      return writePadded(w, arg.s_, spec, false);
    case FmtArg::Kind::chr:
      if (spec.conv == 'd') {
        // Going through unsigned char prints byte 0xff as 255 rather than -1.
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int>(static_cast<unsigned char>(arg.c_)));
        return writePadded(w, std::string_view(buf, r.ptr - buf), spec, true);
      }
      return writePadded(w, std::string_view(&arg.c_, 1), spec, false);
    case FmtArg::Kind::boolean:
      return writePadded(w, arg.b_ ? "true" : "false", spec, false);
    case FmtArg::Kind::null:
      return writePadded(w, "null", spec, false);
    case FmtArg::Kind::i64:
    case FmtArg::Kind::u64:
    case FmtArg::Kind::i128: {
      bool neg = false;
      unsigned __int128 mag;
      if (arg.kind_ == FmtArg::Kind::u64) {
        mag = arg.u_;
      } else {
        __int128 v = arg.kind_ == FmtArg::Kind::i64 ? static_cast<__int128>(arg.i_) : arg.w_;
        neg = v < 0;
        // Negating in unsigned arithmetic also works for the lowest value, whose magnitude has no
        // signed counterpart.
        mag = neg ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                  : static_cast<unsigned __int128>(v);
      }
      if (spec.conv == 'c') {
        // Only the low byte is kept: 321 is 256 + 65 and prints "A".
        char c = static_cast<char>(static_cast<unsigned char>(mag));
        return writePadded(w, std::string_view(&c, 1), spec, false);
      }
      char* end = buf + sizeof buf;
      size_t n = writeWide(end, mag, spec.conv == 'x' ? 16 : 10);
      if (neg) {
        *(end - n - 1) = '-';
        // The sign counts towards the width, so -42 under "{d:6}" gets three spaces. In hex, -255
        // prints as "-ff".
        ++n;
      }
      return writePadded(w, std::string_view(end - n, n), spec, true);
    }
    case FmtArg::Kind::f64: {
      std::to_chars_result r;
      // Precision is read for floating-point values only: 2.5 under "{d:.2}" prints "2.50", and
      // without a precision the shortest exact form is used.
      if (spec.precision >= 0)
        r = std::to_chars(buf, buf + sizeof buf, arg.f_, std::chars_format::fixed, spec.precision);
      else
        r = std::to_chars(buf, buf + sizeof buf, arg.f_);
      if (r.ec != std::errc()) return writePadded(w, "nan", spec, true);
      return writePadded(w, std::string_view(buf, r.ptr - buf), spec, true);
    }
    case FmtArg::Kind::dump: {
      QIR_TRY_VOID(w.writeAll(arg.dump_.name));
      QIR_TRY_VOID(w.writeAll("{"));
      DumpVisitor v(w);
      arg.dump_.fn(arg.dump_.ptr, v);
      // The record's callback returns nothing, so a failed field write is collected from the
      // visitor here, before the closing brace.
      QIR_TRY_VOID(v.result());
      return w.writeAll(" }");
    }
  }
  return success();
}

void DumpVisitor::field(std::string_view name, const FmtArg& value) {
  // After a failure the remaining fields do nothing, so dumpFields needs no error checks of its
  // own.
  if (error_ != Error::None) return;
  auto step = [&]() -> Result<void> {
    if (!first_) QIR_TRY_VOID(w_.writeAll(","));
    first_ = false;
    QIR_TRY_VOID(w_.writeAll(" ."));
    QIR_TRY_VOID(w_.writeAll(name));
    QIR_TRY_VOID(w_.writeAll(" = "));
    // Fields use the default spec; the outer placeholder's width and conversion do not reach them.
    return writeArg(w_, value, FmtSpec{});
  };
  Result<void> r = step();
  if (!r.ok()) error_ = r.error();
}

namespace {

/// Parses the placeholder body between '{' and '}'; false when it is not one.
bool parseSpec(std::string_view body, FmtSpec& spec) {
  size_t colon = body.find(':');
  // Without a colon, `colon` is npos and this takes the whole body.
  std::string_view conv = body.substr(0, colon);
  if (conv.empty()) spec.conv = 0;
  else if (conv == "s" || conv == "d" || conv == "c" || conv == "x") spec.conv = conv[0];
  else if (conv == "any") spec.conv = 'a';
  else return false;
  if (colon == std::string_view::npos) return true;
  std::string_view rest = body.substr(colon + 1);
  size_t i = 0;
  auto isAlign = [](char c) { return c == '<' || c == '>' || c == '^'; };
  // The fill form is tried first so that an alignment character can itself be the fill: "<>8"
  // fills with '<' and aligns right, while "*^9" centres in 9 bytes of '*'.
  if (rest.size() >= 2 && isAlign(rest[1])) {
    spec.fill = rest[0];
    spec.align = rest[1];
    i = 2;
  } else if (!rest.empty() && isAlign(rest[0])) {
    spec.align = rest[0];
    i = 1;
  }
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
    spec.width = spec.width * 10 + static_cast<size_t>(rest[i] - '0');
    // Checking after each digit stops a long run of digits before the value can overflow.
    if (spec.width > 4096) return false;
    ++i;
  }
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    int p = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
      p = p * 10 + (rest[i] - '0');
      if (p > 60) return false;
      ++i;
    }
    // A '.' without digits means precision 0, not the shortest form.
    spec.precision = p;
  }
  // Leftover characters reject the whole body, and formatTo then prints it as ordinary text.
  return i == rest.size();
}

}  // namespace

Result<void> formatTo(Writer& w, std::string_view fmt, std::span<const FmtArg> args) {
  // Bytes from lit_start up to i are literal text not yet written; each branch that moves past a
  // brace pair or placeholder must reset lit_start.
  size_t next_arg = 0;
  size_t lit_start = 0;
  size_t i = 0;
  auto flushLiteral = [&](size_t end) -> Result<void> {
    if (end > lit_start) QIR_TRY_VOID(w.writeAll(fmt.substr(lit_start, end - lit_start)));
    return success();
  };
  while (i < fmt.size()) {
    char c = fmt[i];
    // Doubled braces must be tested before placeholders, or the second '{' of "{{}}" would open
    // one and use up an argument.
    if ((c == '{' || c == '}') && i + 1 < fmt.size() && fmt[i + 1] == c) {
      // "{{" and "}}": the literal run ends with the first brace.
      QIR_TRY_VOID(flushLiteral(i + 1));
      i += 2;
      lit_start = i;
      continue;
    }
    if (c == '{') {
      size_t close = fmt.find('}', i + 1);
      FmtSpec spec;
      if (close != std::string_view::npos && next_arg < args.size() &&
          parseSpec(fmt.substr(i + 1, close - i - 1), spec)) {
        QIR_TRY_VOID(flushLiteral(i));
        QIR_TRY_VOID(writeArg(w, args[next_arg++], spec));
        i = close + 1;
        lit_start = i;
        continue;
      }
    }
    // A rejected '{' advances by one byte only, so in "{a {d}" the inner "{d}" is still found.
    ++i;
  }
  return flushLiteral(fmt.size());
}

}  // namespace qir
