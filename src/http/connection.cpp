#include "http/connection.h"

#include <unistd.h>

#include <cstring>

namespace qir::http {

Connection::Connection(int fd, uint64_t id, Clock::time_point now)
    : deadline(now + kFirstByteTime), fd_(fd), id_(id) {}

Connection::~Connection() { close(); }

bool Connection::enqueue(std::string_view bytes) {
  if (queue.size() - queue_sent + bytes.size() > kMaxQueuedFrameBytes) return false;
  if (queueEmpty()) {
    queue.clear();
    queue_sent = 0;
  }
  queue.append(bytes);
  return true;
}

char* Connection::buffer() {
  if (!buffer_) buffer_.reset(new char[kReceiveBufferSize]);
  return buffer_.get();
}

void Connection::releaseBufferIfEmpty() {
  if (length == 0) buffer_.reset();
}

void Connection::dropConsumed() {
  if (consumed >= length) {
    length = 0;
  } else {
    std::memmove(buffer(), buffer() + consumed, length - consumed);
    length -= consumed;
  }
  consumed = 0;
}

void Connection::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  state = State::closed;
}

}  // namespace qir::http
