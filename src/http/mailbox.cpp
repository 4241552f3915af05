/*
 * Passes deliveries from other threads to the loop through a locked vector, with an eventfd to
 * wake it. post appends and take empties the vector in one go; frame_bytes_ grows between the two
 * and holds back further frames at the bound. open must succeed before the first post, which
 * writes its wake-up to that descriptor.
 */
#include "http/mailbox.h"

#include <sys/eventfd.h>

#include <cerrno>

#include "platform/files.h"

namespace qir::http {

Mailbox::~Mailbox() { platform::closeFd(fd_); }

Result<void> Mailbox::open() {
  if (fd_ >= 0) return success();
  fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0) return errorFromErrno(errno);
  return success();
}

void Mailbox::post(Delivery delivery) {
  bool was_empty;
  {
    std::unique_lock<std::mutex> hold(mutex_);
    if (delivery.kind == Delivery::Kind::frame) {
      room_.wait(hold, [&] { return frame_bytes_ == 0 || frame_bytes_ + delivery.bytes.size() <= kMaxFrameBytes; });
      frame_bytes_ += delivery.bytes.size();
    }
    was_empty = posted_.empty();
    posted_.push_back(std::move(delivery));
    has_posts_.store(true, std::memory_order_release);
  }
  // One wake-up per batch: the loop takes everything posted at once.
  if (was_empty) {
    const uint64_t one = 1;
    (void)platform::writeAll(fd_, std::string_view(reinterpret_cast<const char*>(&one), sizeof one));
  }
}

void Mailbox::answer(uint64_t connection, Response response) {
  Delivery answer;
  answer.kind = Delivery::Kind::answer;
  answer.connection = connection;
  answer.response = std::move(response);
  post(std::move(answer));
}

void Mailbox::close(uint64_t connection) {
  Delivery end;
  end.kind = Delivery::Kind::close;
  end.connection = connection;
  post(std::move(end));
}

void Mailbox::take(std::vector<Delivery>& into) {
  // The counter is read before the vector is emptied: a post landing in between costs at most a
  // spare wake-up, whereas the other order could swallow the wake-up of a delivery left behind.
  uint64_t count;
  (void)platform::readFd(fd_, std::span<char>(reinterpret_cast<char*>(&count), sizeof count));
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (Delivery& d : posted_) into.push_back(std::move(d));
    posted_.clear();
    frame_bytes_ = 0;
    has_posts_.store(false, std::memory_order_release);
  }
  room_.notify_all();
}

}  // namespace qir::http
