#pragma once
// The binary encoding of the exchange records: the container at the end of a
// node_modules bundle file and the hot-reload messages. Little-endian,
// no alignment, no padding: fixed-width integers (the "var" integers are
// the same four bytes), strings and byte arrays as a uint32 count and the
// bytes, arrays as a count and the elements, structs as their fields in
// order, messages as (tag byte, value) pairs ended by a 0 byte.
//
// Decoded strings are views of the input: the input must outlive every
// record decoded from it. Every count is checked against the bytes that
// remain before anything is read or allocated, so a corrupt count can
// neither read past the input nor ask for a huge allocation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "global/error.h"
#include "global/writer.h"
#include "logger/logger.h"
#include "string_mutable/mutable_string.h"

namespace qir::api::schema {

/// A MutableString as a byte sink (its growth rule applies).
class MutableStringWriter final : public qir::Writer {
 public:
  explicit MutableStringWriter(MutableString& out) : out_(out) {}
  Result<void> writeAll(std::string_view bytes) override { return out_.append(bytes); }
  MutableString& str() { return out_; }

 private:
  MutableString& out_;
};

/// Writes the wire forms into a sink: the 4096-byte buffered file writer
/// (the owner flushes it after the last record) or a MutableStringWriter.
/// Each call returns the sink's first error.
class Writer {
 public:
  explicit Writer(qir::Writer& sink) : sink_(sink) {}

  Result<void> writeByte(uint8_t value) {
    char c = static_cast<char>(value);
    return sink_.writeAll(std::string_view(&c, 1));
  }
  Result<void> writeBool(bool value) { return writeByte(value ? 1 : 0); }
  Result<void> writeInt(uint32_t value);
  Result<void> writeInt(int32_t value) { return writeInt(static_cast<uint32_t>(value)); }
  /// A string or byte array: the count (low 32 bits of the length), then the
  /// bytes.
  Result<void> writeArray(std::string_view bytes);
  /// An array of strings.
  Result<void> writeArray(std::span<const std::string_view> strings);
  /// An array of records that have `encode(Writer&)`.
  template <class T>
  Result<void> writeArray(std::span<const T> records) {
    QIR_TRY_VOID(writeInt(static_cast<uint32_t>(records.size())));
    for (const T& r : records) QIR_TRY_VOID(r.encode(*this));
    return success();
  }
  /// One value in its form: an integer, a bool, a string, or a record that
  /// has `encode(Writer&)`.
  template <class T>
  Result<void> writeValue(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      return writeBool(value);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
      return writeByte(value);
    } else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t>) {
      return writeInt(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      return writeArray(std::string_view(value));
    } else {
      return value.encode(*this);
    }
  }
  /// A message's field tag.
  Result<void> writeTag(uint8_t tag) { return writeByte(tag); }
  /// The 0 byte that ends a message.
  Result<void> endMessage() { return writeByte(0); }

 private:
  qir::Writer& sink_;
};

/// Reads the wire forms from one input buffer. Errors: EndOfStream when the
/// input ends inside a value or before a message's closing 0 tag,
/// InvalidMessage for a tag the message does not declare, InvalidValue for
/// an enumeration value outside its range.
class Reader {
 public:
  explicit Reader(std::string_view input) : input_(input) {}

  /// The bytes not read yet.
  size_t remaining() const { return input_.size() - pos_; }
  size_t position() const { return pos_; }

  Result<uint8_t> readByte();
  /// Any non-zero byte is true.
  Result<bool> readBool();
  Result<uint32_t> readUint32();
  Result<int32_t> readInt32();
  /// A string or byte array: a view of the input.
  Result<std::string_view> readBytes();
  /// An array of strings (views of the input).
  Result<std::vector<std::string_view>> readStringArray();
  /// An array of records, each read by `read(Reader&) -> Result<T>`. Every
  /// element takes at least `min_element_bytes` bytes, which bounds the count
  /// before the array is allocated.
  template <class T, class ReadOne>
  Result<std::vector<T>> readArray(size_t min_element_bytes, ReadOne&& read) {
    uint32_t count = QIR_TRY(readUint32());
    if (count == 0) return std::vector<T>{};
    if (min_element_bytes > 0 && count > remaining() / min_element_bytes) return Error::EndOfStream;
    std::vector<T> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; i++) out.push_back(QIR_TRY(read(*this)));
    return out;
  }
  /// A byte enumeration whose values run from 0 to `max`.
  Result<uint8_t> readEnum8(uint8_t max);
  /// A uint32 enumeration whose values run from 0 to `max`.
  Result<uint32_t> readEnum32(uint32_t max);
  /// The next tag of a message (0 ends it); EndOfStream when the input ends
  /// before the closing 0.
  Result<uint8_t> nextTag() { return readByte(); }

 private:
  std::string_view input_;
  size_t pos_ = 0;
};

/// Where a message points in a source file (a struct of seven fields).
struct Location {
  std::string_view file;
  std::string_view namespace_;
  int32_t line = 0;
  int32_t column = 0;
  std::string_view line_text;
  std::string_view suggestion;
  uint32_t offset = 0;

  Result<void> encode(Writer& w) const;
  static Result<Location> decode(Reader& r);
  bool operator==(const Location&) const = default;
};

/// The text of a message and its location (a message: tag 1 text, tag 2
/// location).
struct MessageData {
  std::optional<std::string_view> text;
  std::optional<Location> location;

  Result<void> encode(Writer& w) const;
  static Result<MessageData> decode(Reader& r);
  bool operator==(const MessageData&) const = default;
};

/// The wire form of a log (warnings, errors, then each kept message with
/// its kind, data and notes), as the hot-reload build failure carries it.
/// Message kinds on the wire: err 1, warn 2, note 3, debug 4 (verbose
/// messages go as debug).
Result<void> encodeLog(Writer& w, const logger::Log& log);

}  // namespace qir::api::schema
