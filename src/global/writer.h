#pragma once
// Byte sinks for messages and console output: a descriptor written
// directly, a descriptor behind a fixed 4096-byte buffer, a caller's fixed
// memory buffer and a growable string. Formatting (global/fmt.h) writes
// through this one interface.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "global/error.h"

namespace qir {

/// Where formatted text goes. `writeAll` writes every byte or fails.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Result<void> writeAll(std::string_view bytes) = 0;
  Result<void> writeByte(char c) { return writeAll(std::string_view(&c, 1)); }
};

/// Writes every byte of `bytes` to `fd`, repeating short writes and retrying
/// interrupted ones. The error of the first failed write.
Result<void> writeAllToFd(int fd, std::string_view bytes);

/// A descriptor written directly: one system write per piece.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd = -1) : fd_(fd) {}
  Result<void> writeAll(std::string_view bytes) override { return writeAllToFd(fd_, bytes); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

/// A descriptor behind a 4096-byte buffer. A piece that does not fit in the
/// free space makes the buffer go out first; a piece larger than the whole
/// buffer is then written directly.
class BufferedWriter final : public Writer {
 public:
  static constexpr size_t kCapacity = 4096;

  explicit BufferedWriter(int fd = -1) : fd_(fd) {}
  Result<void> writeAll(std::string_view bytes) override;
  /// Writes out what the buffer holds and empties it (also on error, so a
  /// broken descriptor never makes the buffer grow stale).
  Result<void> flush();
  /// Empties the buffer without writing it.
  void discard() { len_ = 0; }
  /// The bytes waiting in the buffer.
  std::string_view buffered() const { return std::string_view(buf_, len_); }
  int fd() const { return fd_; }

 private:
  int fd_;
  size_t len_ = 0;
  char buf_[kCapacity];
};

/// A caller's fixed memory buffer; `NoSpaceLeft` once it is full (what fits
/// of the failing piece is kept).
class FixedBufferWriter final : public Writer {
 public:
  FixedBufferWriter(char* buf, size_t cap) : buf_(buf), cap_(cap) {}
  Result<void> writeAll(std::string_view bytes) override;
  std::string_view written() const { return std::string_view(buf_, len_); }
  size_t size() const { return len_; }
  void reset() { len_ = 0; }

 private:
  char* buf_;
  size_t cap_;
  size_t len_ = 0;
};

/// Appends to a std::string (its own, or the caller's); fails only with
/// `OutOfMemory`.
class StringWriter final : public Writer {
 public:
  StringWriter() : out_(&own_) {}
  explicit StringWriter(std::string& out) : out_(&out) {}
  StringWriter(const StringWriter&) = delete;
  StringWriter& operator=(const StringWriter&) = delete;
  Result<void> writeAll(std::string_view bytes) override;
  std::string& str() { return *out_; }
  const std::string& str() const { return *out_; }

 private:
  std::string own_;
  std::string* out_;
};

/// Counts the bytes written; used to size an exact allocation.
class CountingWriter final : public Writer {
 public:
  Result<void> writeAll(std::string_view bytes) override {
    count_ += bytes.size();
    return success();
  }
  size_t count() const { return count_; }

 private:
  size_t count_ = 0;
};

}  // namespace qir
