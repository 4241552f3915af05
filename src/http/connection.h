#pragma once
// One client of the server loop: its socket, what it is doing and until
// when it may. A connection reads a request (the whole header block must
// arrive within kRequestTime of its first byte), waits while another
// thread answers it, sends the answer (which must keep draining: no
// progress for kSendStallTime closes it), then reads the next request on
// the same connection or closes. A hot-reload client's connection carries
// frames instead, through a bounded queue of bytes to send. The loop makes
// every transition; nothing else touches the socket.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"
#include "http/websocket_handler.h"

namespace qir::http {

using Clock = std::chrono::steady_clock;

/// A request's header block arrives within this time of its first byte.
inline constexpr std::chrono::seconds kRequestTime{10};
/// A connection that has sent no byte of a request for this long is closed
/// (a fresh one; a kept one after kIdleTime).
inline constexpr std::chrono::seconds kFirstByteTime{10};
inline constexpr std::chrono::seconds kIdleTime{5};
/// An answer (or a hot-reload client's queue) that the peer does not read
/// for this long is given up.
inline constexpr std::chrono::seconds kSendStallTime{10};
/// Before a close, what the peer still sends is read away until it goes
/// quiet for this long (a close with unread bytes would reset the
/// connection and could take the answer or close frame with it) ...
inline constexpr std::chrono::seconds kDrainTime{2};
/// ... and for this long at most, however long it keeps sending.
inline constexpr std::chrono::seconds kDrainLimit{10};
/// Requests one connection carries before its answer says "close".
inline constexpr uint32_t kMaxRequestsPerConnection = 1000;
/// Bytes of a request before the end of its header block.
inline constexpr size_t kReceiveBufferSize = 32000;
/// Bytes queued for a hot-reload client beyond what its socket took.
inline constexpr size_t kMaxQueuedFrameBytes = 32u << 20;
/// Build commands of one hot-reload client in hand at once; its frames are
/// not read while it has this many.
inline constexpr size_t kMaxPendingBuilds = 16;

class Connection {
 public:
  enum class State : uint8_t {
    /// Reading a request (or waiting for the next one on a kept connection).
    reading,
    /// Another thread answers the request; nothing is read meanwhile.
    waiting,
    /// Sending an answer.
    sending,
    /// The answer is out; what arrives of an unread body is read away.
    draining,
    /// A hot-reload client.
    hot_reload,
    /// A hot-reload client that ends: its queue goes out (its close frame
    /// last) while what it sends is read away; then it is drained.
    closing,
    closed,
  };

  Connection(int fd, uint64_t id, Clock::time_point now);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  int fd() const { return fd_; }
  uint64_t id() const { return id_; }

  State state = State::reading;
  Clock::time_point deadline;
  /// While draining: when the drain ends however much still comes.
  Clock::time_point drain_ends;
  /// The epoll events asked for now.
  uint32_t events = 0;

  // -- Reading a request
  /// Bytes kept between reads: a request that has not all arrived, or one
  /// sent ahead of its turn. Made when needed (a request that arrives in
  /// one read is parsed where it was read), let go when empty, so an idle
  /// connection holds no buffer.
  char* buffer();
  bool hasBuffer() const { return buffer_ != nullptr; }
  void releaseBufferIfEmpty();
  /// Bytes in the buffer; those before `consumed` belong to the request
  /// being answered (its header block and the body bytes that came along).
  size_t length = 0;
  size_t consumed = 0;
  /// The bytes of the current request began to arrive (its deadline runs).
  bool request_started = false;
  uint32_t requests_served = 0;
  /// The loop is serving the requests in the buffer (an answer finished
  /// meanwhile leaves the next one to it).
  bool serving = false;
  /// Requests it sent ahead wait in the buffer for the loop's next turn:
  /// its share of this one is used up.
  bool resume_next_turn = false;

  // -- The request being answered and its answer, refilled for each
  // request on the connection.
  Request request;
  Response answer;
  /// The answer says "keep-alive": the next request follows on the socket.
  bool keep_alive = false;
  /// The request announced a body that was not read (not all arrived with
  /// the header block): after the answer the connection is drained and
  /// closed.
  bool unread_body = false;

  // -- A hot-reload client
  std::unique_ptr<HotReloadClient> client;
  /// Frames still to send, the first from `queue_sent` on; each goes as
  /// soon as it is sent, so the queue holds no more than is owed.
  std::deque<std::string> queue;
  size_t queue_sent = 0;
  /// Bytes of the queue not sent yet.
  size_t queued_bytes = 0;
  /// Appends a frame; false when the client is too far behind.
  bool enqueue(std::string frame);
  /// Takes `sent` bytes off the front.
  void dequeue(size_t sent);
  bool queueEmpty() const { return queue.empty(); }

  /// Drops the request just answered from the front of the buffer; what
  /// follows it (a request sent ahead) stays.
  void dropConsumed();
  /// Closes the socket (once).
  void close();

 private:
  int fd_;
  uint64_t id_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace qir::http
