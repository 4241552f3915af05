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

// ---------------------------------------------------------------------------
// Field lists
//
// A record names its fields once, in wire order, in a static member
//
//   template <class Self, class Fields>
//   static Result<void> fields(Self& self, Fields& f) { return f(self.offset, self.length); }
//
// (a message names them with their tags: `f.message(tagged(1, self.text), ...)`)
// and that one list both writes the record (FieldWriter) and reads it
// (FieldReader), so the two directions cannot drift apart. A field's type
// gives its wire form: bool, uint8_t, uint32_t or int32_t, std::string_view
// (a byte array), std::vector<std::string_view>, std::vector of records, a
// record, or `bounded(value, max)` for an enumeration.

/// An enumeration field: a value above `max` does not decode (InvalidValue).
template <class T>
struct Bounded {
  T& value;
  std::remove_const_t<T> max;
};
template <class T>
Bounded<T> bounded(T& value, std::remove_const_t<T> max) {
  return {value, max};
}

/// A message field: a std::optional, written with its tag when present.
template <class T>
struct Tagged {
  uint8_t tag;
  T& value;
};
template <class T>
Tagged<T> tagged(uint8_t tag, T& value) {
  return {tag, value};
}

template <class T>
Result<void> encodeRecord(Writer& w, const T& record);
template <class T>
Result<T> decodeRecord(Reader& r);

namespace detail {
template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;
template <class T>
inline constexpr bool kIsBounded = false;
template <class T>
inline constexpr bool kIsBounded<Bounded<T>> = true;
}  // namespace detail

/// Writes the fields of a field list.
class FieldWriter {
 public:
  explicit FieldWriter(Writer& w) : w_(w) {}

  /// A struct: every field in order.
  template <class... F>
  Result<void> operator()(const F&... fields) {
    Result<void> done = success();
    ((done = done.ok() ? put(fields) : done), ...);
    return done;
  }
  /// A message: the present fields with their tags, then the closing 0.
  template <class... T>
  Result<void> message(const Tagged<T>&... fields) {
    Result<void> done = success();
    ((done = done.ok() ? putTagged(fields) : done), ...);
    if (!done.ok()) return done;
    return w_.endMessage();
  }

 private:
  template <class T>
  Result<void> put(const T& value) {
    if constexpr (detail::kIsBounded<T>) {
      return put(value.value);
    } else if constexpr (std::is_same_v<T, bool>) {
      return w_.writeBool(value);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
      return w_.writeByte(value);
    } else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t>) {
      return w_.writeInt(value);
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      return w_.writeArray(value);
    } else if constexpr (detail::kIsVector<T>) {
      return w_.writeArray(std::span<const typename T::value_type>(value));
    } else {
      return encodeRecord(w_, value);
    }
  }
  template <class T>
  Result<void> putTagged(const Tagged<T>& field) {
    if (!field.value) return success();
    QIR_TRY_VOID(w_.writeTag(field.tag));
    return put(*field.value);
  }

  Writer& w_;
};

/// Reads the fields of a field list into the record's members.
class FieldReader {
 public:
  explicit FieldReader(Reader& r) : r_(r) {}

  /// A struct: every field in order.
  template <class... F>
  Result<void> operator()(F&&... fields) {
    Result<void> done = success();
    ((done = done.ok() ? get(fields) : done), ...);
    return done;
  }
  /// A message: tagged values until the closing 0; a tag the list does not
  /// name is InvalidMessage.
  template <class... T>
  Result<void> message(const Tagged<T>&... fields) {
    while (true) {
      const uint8_t tag = QIR_TRY(r_.nextTag());
      if (tag == 0) return success();
      bool known = false;
      Result<void> done = success();
      ((!known && fields.tag == tag ? (known = true, done = getPresent(fields.value), 0) : 0), ...);
      if (!known) return Error::InvalidMessage;
      QIR_TRY_VOID(done);
    }
  }

 private:
  template <class T>
  Result<void> get(T& value) {
    if constexpr (detail::kIsBounded<std::remove_const_t<T>>) {
      if constexpr (sizeof(value.value) == 1) {
        value.value = QIR_TRY(r_.readEnum8(value.max));
      } else {
        value.value = QIR_TRY(r_.readEnum32(value.max));
      }
    } else if constexpr (std::is_same_v<T, bool>) {
      value = QIR_TRY(r_.readBool());
    } else if constexpr (std::is_same_v<T, uint8_t>) {
      value = QIR_TRY(r_.readByte());
    } else if constexpr (std::is_same_v<T, uint32_t>) {
      value = QIR_TRY(r_.readUint32());
    } else if constexpr (std::is_same_v<T, int32_t>) {
      value = QIR_TRY(r_.readInt32());
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      value = QIR_TRY(r_.readBytes());
    } else if constexpr (std::is_same_v<T, std::vector<std::string_view>>) {
      value = QIR_TRY(r_.readStringArray());
    } else if constexpr (detail::kIsVector<T>) {
      using Element = typename T::value_type;
      value = QIR_TRY(r_.readArray<Element>(Element::kWireSize, [](Reader& r) { return decodeRecord<Element>(r); }));
    } else {
      value = QIR_TRY(decodeRecord<T>(r_));
    }
    return success();
  }
  template <class T>
  Result<void> getPresent(std::optional<T>& field) {
    field.emplace();
    return get(*field);
  }

  Reader& r_;
};

template <class T>
Result<void> encodeRecord(Writer& w, const T& record) {
  FieldWriter fields(w);
  return T::fields(record, fields);
}

template <class T>
Result<T> decodeRecord(Reader& r) {
  T record;
  FieldReader fields(r);
  QIR_TRY_VOID(T::fields(record, fields));
  return record;
}

/// The two directions of a record (or message) type from its field list.
#define QIR_SCHEMA_RECORD(Type)                                                   \
  ::qir::Result<void> encode(::qir::api::schema::Writer& w) const {               \
    return ::qir::api::schema::encodeRecord(w, *this);                            \
  }                                                                               \
  static ::qir::Result<Type> decode(::qir::api::schema::Reader& r) {              \
    return ::qir::api::schema::decodeRecord<Type>(r);                             \
  }

/// Where a message points in a source file (a struct of seven fields).
struct Location {
  std::string_view file;
  std::string_view namespace_;
  int32_t line = 0;
  int32_t column = 0;
  std::string_view line_text;
  std::string_view suggestion;
  uint32_t offset = 0;

  template <class Self, class Fields>
  static Result<void> fields(Self& l, Fields& f) {
    return f(l.file, l.namespace_, l.line, l.column, l.line_text, l.suggestion, l.offset);
  }
  QIR_SCHEMA_RECORD(Location)
  bool operator==(const Location&) const = default;
};

/// The text of a message and its location (a message: tag 1 text, tag 2
/// location).
struct MessageData {
  std::optional<std::string_view> text;
  std::optional<Location> location;

  template <class Self, class Fields>
  static Result<void> fields(Self& m, Fields& f) {
    return f.message(tagged(1, m.text), tagged(2, m.location));
  }
  QIR_SCHEMA_RECORD(MessageData)
  bool operator==(const MessageData&) const = default;
};

/// The wire form of a log (warnings, errors, then each kept message with
/// its kind, data and notes), as the hot-reload build failure carries it.
/// Message kinds on the wire: err 1, warn 2, note 3, debug 4 (verbose
/// messages go as debug).
Result<void> encodeLog(Writer& w, const logger::Log& log);

}  // namespace qir::api::schema
