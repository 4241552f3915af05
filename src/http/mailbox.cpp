#include "http/mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace qir::http {

Mailbox::~Mailbox() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> Mailbox::open() {
  if (fd_ >= 0) return success();
  fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0) return errorFromErrno(errno);
  return success();
}

void Mailbox::post(Delivery delivery) {
  bool was_empty;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    was_empty = posted_.empty();
    posted_.push_back(std::move(delivery));
    has_posts_.store(true, std::memory_order_release);
  }
  // One wake-up per batch: the loop takes everything posted at once.
  if (was_empty) {
    const uint64_t one = 1;
    ssize_t n;
    do {
      n = ::write(fd_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
  }
}

void Mailbox::take(std::vector<Delivery>& into) {
  uint64_t count;
  (void)!::read(fd_, &count, sizeof count);
  std::lock_guard<std::mutex> hold(mutex_);
  for (Delivery& d : posted_) into.push_back(std::move(d));
  posted_.clear();
  has_posts_.store(false, std::memory_order_release);
}

}  // namespace qir::http
