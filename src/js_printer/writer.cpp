/*
 * The out-of-line half of the writers: appends that find no room or miss the inline path, and the
 * final steps that write the buffer out or publish views of it.
 */
#include "js_printer/writer.h"

#include <algorithm>

#include "global/panic.h"
#include "platform/files.h"

namespace qir::js_printer {

bool WriterBase::grow(size_t extra) {
  size_t needed = buf_->size() + extra;
  size_t cap = MutableString::grownCapacity(buf_->capacity(), needed);
  // The limit is held against the grown capacity, not the bytes needed.
  Result<void> r = cap > capacity_limit_ ? Result<void>(Error::OutOfMemory) : buf_->reserve(cap);
  if (!r.ok()) {
    first_error = r.error();
    failure = Error::WriteFailed;
    return false;
  }
  return true;
}

void WriterBase::writeAllSlow(std::string_view bytes) {
  // Empty input lands here because n - 1 wraps round in writeAll, and back() below needs a byte.
  if (bytes.empty()) return;
  if (buf_->capacity() - buf_->size() < bytes.size() && !grow(bytes.size())) return;
  buf_->appendAssumeCapacity(bytes);
  byte_count += static_cast<int64_t>(bytes.size());
  if (count_newlines_ && bytes.back() == '\n') newline_count++;
}

void WriterBase::writeByteSlow(char c) {
  if (!grow(1)) return;
  buf_->appendCharAssumeCapacity(c);
  byte_count++;
  if (count_newlines_ && c == '\n') newline_count++;
}

void WriterBase::writeSpacesSlow(size_t count) {
  while (count > 0) {
    // 150 spaces go out as 64, 64 and 22.
    const size_t part = std::min(count, kSpaceRun);
    writeAllSlow(std::string_view(kSpaces, part));
    count -= part;
  }
}

Result<void> FileWriterInternal::done(WriterBase& w) {
  MutableString& buf = w.buffer();
  Result<void> r = platform::writeAll(fd, buf.view());
  buf.reset();
  return r;
}

std::string_view MemoryWriter::done() {
  MutableString& text = context.text;
  if (context.append_terminator) {
    // A NUL already at the end is kept, so a second call adds none. It is still missing after
    // writeByte only when the buffer could not grow.
    if (text.empty() || text.lastByte() != '\0') {
      writeByte('\0');
      if (text.empty() || text.lastByte() != '\0') qir::panic("sentinel mismatch");
    }
    context.terminated_contents = std::string_view(text.data(), text.size() - 1);
  }
  context.contents = text.view();
  return context.contents;
}

}  // namespace qir::js_printer
