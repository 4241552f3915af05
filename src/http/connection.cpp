/*
 * Bookkeeping for one client's socket: frames go in whole and leave by byte count, while received
 * bytes stay in a buffer allocated on first use.
 */
#include "http/connection.h"

#include <cstring>

#include "platform/files.h"

namespace qir::http {

Connection::Connection(int fd, uint64_t id, Clock::time_point now)
    : deadline(now + kFirstByteTime), fd_(fd), id_(id) {}

Connection::~Connection() { close(); }

bool Connection::enqueue(std::string frame) {
  if (queued_bytes + frame.size() > kMaxQueuedFrameBytes) return false;
  queued_bytes += frame.size();
  if (!frame.empty()) queue.push_back(std::move(frame));
  return true;
}

void Connection::dequeue(size_t sent) {
  queued_bytes -= sent;
  // A send may end inside a frame: with frames of 10 and 5 bytes, 12 sent pops the first and
  // leaves queue_sent at 2.
  while (sent > 0 && !queue.empty()) {
    const size_t rest = queue.front().size() - queue_sent;
    if (sent < rest) {
      queue_sent += sent;
      return;
    }
    sent -= rest;
    queue.pop_front();
    queue_sent = 0;
  }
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
    // The kept tail may overlap its new place, which memcpy does not allow.
    std::memmove(buffer(), buffer() + consumed, length - consumed);
    length -= consumed;
  }
  consumed = 0;
}

void Connection::close() {
  if (fd_ < 0) return;
  platform::closeFd(fd_);
  fd_ = -1;
  state = State::closed;
}

}  // namespace qir::http
