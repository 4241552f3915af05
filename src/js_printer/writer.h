#pragma once
// The writers the printer appends through. Every writer collects the printed
// bytes in a growable buffer (capacity c grows to c + c/2 + 8 until the text
// fits); they differ in where the buffer lives and what `done` does with it:
//   FileWriter   a buffer kept by its user, written to a descriptor at the end
//   BufferWriter a buffer kept by its user (script runtime, rebuilds)
// (The development server prints into a plain WriterBase over a buffer of
// its own and answers with the bytes.)
// An append that cannot grow the buffer records the allocator's error and
// WriteFailed and appends nothing; printing goes on and the entry point
// reports the error after the statement.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "global/error.h"
#include "global/writer.h"
#include "string_mutable/mutable_string.h"

namespace qir::js_printer {

/// What every writer holds: the buffer, the count of bytes written and the
/// two error slots. The printer appends through it inline.
class WriterBase {
 public:
  explicit WriterBase(MutableString& buffer) : buf_(&buffer) {}

  /// Appends `bytes`.
  void writeAll(std::string_view bytes) {
    // Most writes are a token of a few bytes into room that is there: that
    // path makes no call (and so keeps no registers); the rest goes out of
    // line.
    const size_t n = bytes.size();
    if (n - 1 < 16 && buf_->capacity() - buf_->size() >= n) [[likely]] {
      buf_->appendAssumeCapacity(bytes);
      byte_count += static_cast<int64_t>(n);
      if (count_newlines_ && bytes[n - 1] == '\n') newline_count++;
      return;
    }
    writeAllSlow(bytes);
  }
  void writeByte(char c) {
    if (buf_->capacity() != buf_->size()) [[likely]] {
      buf_->appendCharAssumeCapacity(c);
      byte_count++;
      if (count_newlines_ && c == '\n') newline_count++;
      return;
    }
    writeByteSlow(c);
  }
  /// Appends `count` spaces (indentation).
  void writeSpaces(size_t count) {
    if (count <= kSpaceRun && buf_->capacity() - buf_->size() >= kSpaceRun) [[likely]] {
      // A whole run of spaces into the room (a few wide stores, no loop);
      // only `count` bytes are taken.
      __builtin_memcpy(buf_->data() + buf_->size(), kSpaces, kSpaceRun);
      buf_->setSizeWithinCapacity(buf_->size() + count);
      byte_count += static_cast<int64_t>(count);
      return;
    }
    writeSpacesSlow(count);
  }
  /// The last and second-to-last byte written (0 when there is none).
  char getLastByte() const { return buf_->lastByte(); }
  char getLastLastByte() const { return buf_->lastLastByte(); }

  /// The bytes collected so far.
  std::string_view written() const { return buf_->view(); }
  MutableString& buffer() { return *buf_; }

  /// Makes the buffer refuse to grow past `bytes` (as an allocator that runs
  /// out would); for tests of the failure path.
  void setCapacityLimitForTesting(size_t bytes) { capacity_limit_ = bytes; }

  /// Bytes written through this writer (64-bit: bundle modules are checked
  /// against the 32-bit format only when they are stored).
  int64_t byte_count = 0;
  /// WriteFailed when an append wrote nothing, PartialWrite when less.
  Error failure = Error::None;
  /// The buffer's own error (OutOfMemory).
  Error first_error = Error::None;
  /// Appended pieces whose last byte was a line feed (memory writer).
  uint64_t newline_count = 0;
  /// Where printing stopped with NestingTooDeep: the source offset of the
  /// expression too deep to print, for a located message; -1 for none.
  int32_t too_deep_at = -1;

 protected:
  void countNewlines(bool on) { count_newlines_ = on; }

 private:
  bool grow(size_t extra);
  void writeAllSlow(std::string_view bytes);
  void writeByteSlow(char c);
  void writeSpacesSlow(size_t count);
  /// The spaces writeSpaces stores at once.
  static constexpr size_t kSpaceRun = 64;
  static constexpr char kSpaces[kSpaceRun + 1] =
      "                                                                ";

  MutableString* buf_;
  size_t capacity_limit_ = SIZE_MAX;
  bool count_newlines_ = false;
};

/// The writer over a writing context: the context decides what `done` does.
template <class Context>
class ContextWriter : public WriterBase {
 public:
  template <class... Args>
  explicit ContextWriter(Args&&... args) : WriterBase(Context::bufferFor(args...)), context(std::forward<Args>(args)...) {
    context.attach(*this);
  }
  auto done() { return context.done(*this); }
  Context context;
};

// ---------------------------------------------------------------------------
// File writer

/// The context of the file writer: the descriptor the module goes to. Bytes
/// collect in a buffer its user keeps and reuses for every module it prints,
/// so a buffer has one file writer at a time (making one empties it).
struct FileWriterInternal {
  int fd;
  FileWriterInternal(MutableString&, int fd) : fd(fd) {}
  static MutableString& bufferFor(MutableString& buffer, int) { return buffer; }
  /// Empties the buffer (every caller does so before printing).
  void attach(WriterBase& w) { w.buffer().reset(); }
  /// Writes the whole buffer to the descriptor, then empties it.
  Result<void> done(WriterBase& w);
};
using FileWriter = ContextWriter<FileWriterInternal>;

// ---------------------------------------------------------------------------
// Memory writer

/// The context of the memory writer: its user keeps it and prints one module
/// after another into it.
struct BufferWriter {
  MutableString text;
  /// Set by `done`: every byte of `text` (a terminating NUL included).
  std::string_view contents;
  /// Set by `done` with `append_terminator`: the bytes without the NUL.
  std::string_view terminated_contents;
  bool append_terminator = false;

  BufferWriter() = default;
  explicit BufferWriter(bool append_terminator) : append_terminator(append_terminator) {}
};

/// The memory writer: a ContextWriter over a BufferWriter the caller owns.
class MemoryWriter : public WriterBase {
 public:
  explicit MemoryWriter(BufferWriter& context) : WriterBase(context.text), context(context) { countNewlines(true); }
  /// Empties the text for the next module.
  void reset() {
    context.text.reset();
    newline_count = 0;
    byte_count = 0;
    failure = first_error = Error::None;
    too_deep_at = -1;
  }
  /// Fills `contents` (and `terminated_contents`) and returns `contents`.
  std::string_view done();
  BufferWriter& context;
};

/// A printer writer as a byte sink, for text written outside the printer
/// (joined stylesheets): the writer's failure is the error.
class WriterSink final : public qir::Writer {
 public:
  explicit WriterSink(WriterBase& to) : to_(to) {}
  Result<void> writeAll(std::string_view bytes) override {
    to_.writeAll(bytes);
    if (to_.failure != Error::None) return to_.failure;
    return success();
  }

 private:
  WriterBase& to_;
};

}  // namespace qir::js_printer
