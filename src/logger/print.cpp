// The text layouts of messages: the terminal layout of a log and the
// shorter console layout of one message. No colours.

#include "logger/logger.h"

namespace qir::logger {

namespace {

/// `text` with the bytes that would act on a terminal (C0 controls but tab,
/// and DEL) written as \xNN: source text quoted in a message is untrusted.
/// With `keep_line_breaks` a line feed stays one (a message of two lines).
Result<void> writeEscaped(Writer& w, std::string_view text, bool keep_line_breaks = false) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if ((b >= 0x20 && b != 0x7F) || b == '\t' || (keep_line_breaks && b == '\n')) continue;
    QIR_TRY_VOID(w.writeAll(text.substr(from, i - from)));
    static constexpr char kHex[] = "0123456789abcdef";
    char esc[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
    QIR_TRY_VOID(w.writeAll(std::string_view(esc, 4)));
    from = i + 1;
  }
  return w.writeAll(text.substr(from));
}

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

/// The quoted line of `l`: escaped, its own break kept as it is, and a line
/// longer than kQuotedLineLimit cut to a window around the column with
/// "..." where it was cut. An absent line prints as "null".
Result<void> writeLineText(Writer& w, const Location& l) {
  if (!l.line_text) return w.writeAll("null");
  std::string_view line = *l.line_text;
  size_t body = line.size();
  if (body > 0 && line[body - 1] == '\n') --body;
  if (body > 0 && line[body - 1] == '\r') --body;
  std::string_view brk = line.substr(body);
  line = line.substr(0, body);
  if (line.size() <= kQuotedLineLimit) {
    QIR_TRY_VOID(writeEscaped(w, line));
    return w.writeAll(brk);
  }
  // The byte where the column's code point starts.
  size_t at = 0;
  for (int32_t c = 1; c < l.column && at < line.size(); ++c) {
    ++at;
    while (at < line.size() && isUtf8Continuation(line[at])) ++at;
  }
  size_t half = kQuotedLineLimit / 2;
  size_t from = at > half ? at - half : 0;
  size_t to = from + kQuotedLineLimit;
  if (to > line.size()) {
    to = line.size();
    from = to - kQuotedLineLimit;
  }
  while (from > 0 && isUtf8Continuation(line[from])) --from;
  while (to < line.size() && isUtf8Continuation(line[to])) ++to;
  if (from > 0) QIR_TRY_VOID(w.writeAll("..."));
  QIR_TRY_VOID(writeEscaped(w, line.substr(from, to - from)));
  if (to < line.size()) QIR_TRY_VOID(w.writeAll("..."));
  return w.writeAll(brk);
}

/// "kind: text\nline\nfile:line:column " and the offset, bare or in
/// parentheses; "kind: text" without a location.
Result<void> writeLayout(const Data& data, Writer& w, MsgKind kind, bool parenthesized) {
  QIR_TRY_VOID(format(w, "{s}: ", msgKindName(kind)));
  QIR_TRY_VOID(writeEscaped(w, data.text, true));
  if (!data.location) return success();
  const Location& l = *data.location;
  QIR_TRY_VOID(w.writeAll("\n"));
  QIR_TRY_VOID(writeLineText(w, l));
  QIR_TRY_VOID(w.writeAll("\n"));
  QIR_TRY_VOID(writeEscaped(w, l.file));
  return parenthesized ? format(w, ":{}:{} ({d})", l.line, l.column, l.offset)
                       : format(w, ":{}:{} {d}", l.line, l.column, l.offset);
}

}  // namespace

Result<void> writeFormat(const Data& data, Writer& w, MsgKind kind) {
  if (data.text.empty()) return success();
  QIR_TRY_VOID(w.writeAll("\n\n"));
  QIR_TRY_VOID(writeLayout(data, w, kind, false));
  if (!data.location) return w.writeAll("\n");
  return success();
}

Result<void> writeFormatFd(const Data& data, int fd, MsgKind kind) {
  FdWriter w(fd);
  return writeFormat(data, w, kind);
}

Result<void> Msg::formatWriter(Writer& w) const { return writeLayout(data, w, kind, true); }

Result<void> Msg::formatFd(int fd) const {
  FdWriter w(fd);
  return formatWriter(w);
}

namespace {

Result<void> printMsg(const Msg& m, Writer& w) {
  QIR_TRY_VOID(writeFormat(m.data, w, m.kind));
  // A note is headed by the kind of the message it belongs to.
  for (const Data& note : m.notes) QIR_TRY_VOID(writeFormat(note, w, m.kind));
  return success();
}

}  // namespace

Result<void> Log::print(Writer& w) const {
  for (const Msg& m : msgs) QIR_TRY_VOID(printMsg(m, w));
  return success();
}

Result<void> Log::printFd(int fd) const {
  FdWriter w(fd);
  return print(w);
}

Result<size_t> Log::printToBuffer(char* buf, size_t cap) const {
  FixedBufferWriter w(buf, cap);
  Result<void> r = print(w);
  if (!r.ok()) return r.error();
  return w.size();
}

Result<void> Log::printForLogLevel(Writer& w) const {
  bool printed = false;
  for (const Msg& m : msgs) {
    if (!levelAdmits(level, m.kind)) continue;
    QIR_TRY_VOID(printMsg(m, w));
    printed = true;
  }
  if (printed) return w.writeAll("\n");
  return success();
}

Result<void> Log::printForLogLevelFd(int fd) const {
  FdWriter w(fd);
  return printForLogLevel(w);
}

std::string Log::dump() const {
  std::string out;
  for (const Msg& m : msgs) {
    out += formatString("{s}: {}", msgKindName(m.kind), m.data);
    for (const Data& note : m.notes) out += formatString("\n  note: {}", note);
    out += '\n';
  }
  return out;
}

}  // namespace qir::logger
