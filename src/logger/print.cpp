// The text layouts of messages: the terminal layout of a log and the
// shorter console layout of one message. No colours.

#include "logger/logger.h"

namespace qir::logger {

Result<void> writeFormat(const Data& data, Writer& w, MsgKind kind) {
  if (data.text.empty()) return success();
  if (data.location) {
    const Location& l = *data.location;
    return format(w, "\n\n{s}: {s}\n{s}\n{s}:{}:{} {d}", msgKindName(kind), data.text, l.line_text, l.file,
                  l.line, l.column, l.offset);
  }
  return format(w, "\n\n{s}: {s}\n", msgKindName(kind), data.text);
}

Result<void> writeFormatFd(const Data& data, int fd, MsgKind kind) {
  FdWriter w(fd);
  return writeFormat(data, w, kind);
}

Result<void> Msg::formatWriter(Writer& w) const {
  if (data.location) {
    const Location& l = *data.location;
    return format(w, "{s}: {s}\n{s}\n{s}:{}:{} ({d})", msgKindName(kind), data.text, l.line_text, l.file, l.line,
                  l.column, l.offset);
  }
  return format(w, "{s}: {s}", msgKindName(kind), data.text);
}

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
