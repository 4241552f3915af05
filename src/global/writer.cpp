/*
 * Carries bytes to a descriptor, through a buffer, into fixed memory or onto a string. Buffered
 * bytes and oversized pieces both end in writeAllToFd, which loops until nothing is left. Failures
 * come back as Error values, and the string sink turns allocation exceptions into one.
 */
#include "global/writer.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace qir {

Result<void> writeAllToFd(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errorFromErrno(errno);
    }
    // Zero progress would repeat the same write forever, so it counts as a failure.
    if (n == 0) return Error::InputOutput;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return success();
}

Result<void> BufferedWriter::writeAll(std::string_view bytes) {
  // With 4000 bytes held, a piece of 96 still fits; one of 97 forces a flush first.
  if (bytes.size() <= kCapacity - len_) {
    std::memcpy(buf_ + len_, bytes.data(), bytes.size());
    len_ += bytes.size();
    return success();
  }
  QIR_TRY_VOID(flush());
  // The flush above has already sent the older bytes, so writing directly keeps the order.
  if (bytes.size() >= kCapacity) return writeAllToFd(fd_, bytes);
  std::memcpy(buf_, bytes.data(), bytes.size());
  len_ = bytes.size();
  return success();
}

Result<void> BufferedWriter::flush() {
  if (len_ == 0) return success();
  size_t n = len_;
  len_ = 0;
  return writeAllToFd(fd_, std::string_view(buf_, n));
}

Result<void> FixedBufferWriter::writeAll(std::string_view bytes) {
  size_t room = cap_ - len_;
  if (bytes.size() > room) {
    // With 10 bytes free, a 15-byte piece leaves its first 10 and still fails.
    if (room > 0) std::memcpy(buf_ + len_, bytes.data(), room);
    len_ = cap_;
    return Error::NoSpaceLeft;
  }
  if (!bytes.empty()) std::memcpy(buf_ + len_, bytes.data(), bytes.size());
  len_ += bytes.size();
  return success();
}

Result<void> StringWriter::writeAll(std::string_view bytes) {
  try {
    out_->append(bytes);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  } catch (const std::length_error&) {
    return Error::OutOfMemory;
  }
  return success();
}

}  // namespace qir
