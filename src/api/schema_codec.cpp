/*
 * Converts integers, strings and whole logs to and from bytes. Writer calls pass bytes straight to
 * the sink, so a failure midway leaves the earlier ones written. Reader calls check what remains,
 * then advance pos_, so values must be read in the order they were written. encodeLog copies each
 * message into a MessageData of views and lets its field list do the encoding.
 */
#include "api/schema_codec.h"

#include <cstring>

namespace qir::api::schema {

// Shifting makes the byte order independent of the host: 0x01020304 goes out as 04 03 02 01.
Result<void> Writer::writeInt(uint32_t value) {
  char b[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
               static_cast<char>(value >> 24)};
  return sink_.writeAll(std::string_view(b, 4));
}

Result<void> Writer::writeArray(std::string_view bytes) {
  QIR_TRY_VOID(writeInt(static_cast<uint32_t>(bytes.size())));
  if (bytes.empty()) return success();
  return sink_.writeAll(bytes);
}

Result<void> Writer::writeArray(std::span<const std::string_view> strings) {
  QIR_TRY_VOID(writeInt(static_cast<uint32_t>(strings.size())));
  for (std::string_view s : strings) QIR_TRY_VOID(writeArray(s));
  return success();
}

Result<uint8_t> Reader::readByte() {
  if (remaining() < 1) return Error::EndOfStream;
  return static_cast<uint8_t>(input_[pos_++]);
}

Result<bool> Reader::readBool() { return QIR_TRY(readByte()) != 0; }

Result<uint32_t> Reader::readUint32() {
  if (remaining() < 4) return Error::EndOfStream;
  // Unsigned bytes matter here: a negative char would sign-extend and set the higher bits of the
  // result.
  const auto* p = reinterpret_cast<const unsigned char*>(input_.data() + pos_);
  pos_ += 4;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

Result<int32_t> Reader::readInt32() { return static_cast<int32_t>(QIR_TRY(readUint32())); }

Result<std::string_view> Reader::readBytes() {
  uint32_t count = QIR_TRY(readUint32());
  if (count == 0) return std::string_view();
  // Comparing with remaining() avoids a sum that could overflow. On failure the four count bytes
  // stay consumed.
  if (count > remaining()) return Error::EndOfStream;
  std::string_view out = input_.substr(pos_, count);
  pos_ += count;
  return out;
}

Result<std::vector<std::string_view>> Reader::readStringArray() {
  // Each string is at least its four-byte count.
  return readArray<std::string_view>(4, [](Reader& r) { return r.readBytes(); });
}

Result<uint8_t> Reader::readEnum8(uint8_t max) {
  uint8_t v = QIR_TRY(readByte());
  if (v > max) return Error::InvalidValue;
  return v;
}

Result<uint32_t> Reader::readEnum32(uint32_t max) {
  uint32_t v = QIR_TRY(readUint32());
  if (v > max) return Error::InvalidValue;
  return v;
}

namespace {

// The result only borrows its strings, so it must be encoded while `data` is alive. Without a
// location, tag 2 is left out.
MessageData wireData(const logger::Data& data) {
  MessageData out;
  out.text = data.text;
  if (data.location) {
    const logger::Location& at = *data.location;
    // Location's fields have no tags, so an absent line text or suggestion is written as an empty
    // string.
    out.location = Location{at.file,
                            at.namespace_,
                            at.line,
                            at.column,
                            at.line_text.value_or(std::string_view()),
                            at.suggestion.value_or(std::string_view()),
                            static_cast<uint32_t>(at.offset)};
  }
  return out;
}

uint32_t wireKind(logger::MsgKind kind) {
  switch (kind) {
    case logger::MsgKind::err: return 1;
    case logger::MsgKind::warn: return 2;
    case logger::MsgKind::note: return 3;
    case logger::MsgKind::debug:
    case logger::MsgKind::verbose: return 4;
  }
  return 4;
}

}  // namespace

// The three leading counts are always written, so a log without messages takes 12 bytes.
Result<void> encodeLog(Writer& w, const logger::Log& log) {
  QIR_TRY_VOID(w.writeInt(static_cast<uint32_t>(log.warnings)));
  QIR_TRY_VOID(w.writeInt(static_cast<uint32_t>(log.errors)));
  QIR_TRY_VOID(w.writeInt(static_cast<uint32_t>(log.msgs.size())));
  for (const logger::Msg& msg : log.msgs) {
    QIR_TRY_VOID(w.writeInt(wireKind(msg.kind)));
    QIR_TRY_VOID(wireData(msg.data).encode(w));
    QIR_TRY_VOID(w.writeInt(static_cast<uint32_t>(msg.notes.size())));
    // Notes carry no kind of their own, only their data.
    for (const logger::Data& note : msg.notes) QIR_TRY_VOID(wireData(note).encode(w));
  }
  return success();
}

}  // namespace qir::api::schema

