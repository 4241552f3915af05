#include "js_printer/writer.h"

#include "global/panic.h"
#include "platform/files.h"

namespace qir::js_printer {

bool WriterBase::grow(size_t extra) {
  size_t needed = buf_->size() + extra;
  size_t cap = MutableString::grownCapacity(buf_->capacity(), needed);
  Result<void> r = cap > capacity_limit_ ? Result<void>(Error::OutOfMemory) : buf_->reserve(cap);
  if (!r.ok()) {
    first_error = r.error();
    failure = Error::WriteFailed;
    return false;
  }
  return true;
}

MutableString& FileWriterInternal::threadBuffer() {
  static thread_local MutableString buffer;
  return buffer;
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
