#pragma once
// What other threads hand to the server loop: the script thread's answers
// to routed requests, the watcher's file-change messages, and the frames a
// hot-reload client's build thread has made. Posting takes a short lock and
// wakes the loop through an event descriptor; it never touches a socket, so
// no thread ever waits on a client. Only frames wait, for the loop, while
// those it has not taken yet pass a bound: builds that outpace the loop do
// not pile up in memory.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "global/error.h"
#include "http/response.h"

namespace qir::http {

struct Delivery {
  enum class Kind : uint8_t {
    /// `response` answers the request handed off from `connection`.
    answer,
    /// The request handed off from `connection` ends without an answer.
    close,
    /// `bytes` (a message) goes to every hot-reload client.
    broadcast,
    /// `bytes` (a whole frame) goes to the hot-reload client `connection`.
    frame,
    /// The hot-reload client `connection` ends (its build failed).
    end_client,
    /// `keeper`, a thread's last hold of what the loop made (a hot-reload
    /// client's builder), is let go on the loop; without one, a build
    /// thread has ended and what it kept is free.
    let_go,
  };
  Kind kind = Kind::answer;
  uint64_t connection = 0;
  Response response;
  std::string bytes;
  std::shared_ptr<const void> keeper;
};

class Mailbox {
 public:
  Mailbox() = default;
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;
  ~Mailbox();

  /// Makes the event descriptor the loop waits on.
  Result<void> open();
  int fd() const { return fd_; }

  /// Frames not taken yet beyond which a frame's post waits.
  static constexpr size_t kMaxFrameBytes = 64u << 20;

  /// Any thread; a frame waits while the frames not taken yet hold more
  /// than kMaxFrameBytes (the first always goes).
  void post(Delivery delivery);
  /// Posts `response` as the answer to the request handed off from
  /// `connection`.
  void answer(uint64_t connection, Response response);
  /// Posts the end of the request handed off from `connection`, unanswered.
  void close(uint64_t connection);
  /// The loop: everything posted so far, in order (and the wake-up read).
  void take(std::vector<Delivery>& into);
  /// Something was posted and not taken yet (a hint: no lock taken).
  bool hasPosts() const { return has_posts_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> has_posts_{false};
  std::mutex mutex_;
  std::condition_variable room_;
  std::vector<Delivery> posted_;
  /// Bytes of the frames in `posted_`.
  size_t frame_bytes_ = 0;
  int fd_ = -1;
};

}  // namespace qir::http
