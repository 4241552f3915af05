#pragma once
// The hot-reload clients: each browser connected to "_api.hmr" becomes a
// HotReloadClient of the server loop once its handshake is answered. The
// loop reads its frames and queues its answers (welcome, echo, pong); build
// commands go to the server's build threads, which rebuild the module with
// the client's private copy of the server's bundler and hand the answer
// back through the loop's mailbox. Nothing here writes a socket: every byte
// for a client goes through its connection's bounded queue, so a client
// that does not read holds up no one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "global/error.h"
#include "http/answer.h"
#include "http/build_pool.h"
#include "http/request.h"
#include "http/watch_builder.h"
#include "http/websocket.h"
#include "string_mutable/mutable_string.h"

namespace qir::http {

enum class Reloader : uint8_t { disable = 1, live = 2, fast_refresh = 3 };

/// What every client shares: the welcome's reloader, the server's start
/// time, and the bundler and watcher that each client's builder copies
/// from and reads.
struct HotReloadSettings {
  Reloader reloader = Reloader::live;
  /// The monotonic clock when the server was created (nanoseconds).
  uint64_t start_ns = 0;
  /// Without both, every build command is answered with a build failure.
  const bundler::Bundler* bundler = nullptr;
  watcher::Watcher* watcher = nullptr;
};

/// The hot-reload route, the one place where an upgrade is accepted: a
/// request for "_api.hmr" is answered with the handshake (101, or the
/// refusal): upgraded. Declined for any other path.
Outcome acceptHotReload(const Request& request, Response& response);

class HotReloadClient {
 public:
  /// Queues bytes for the client; false when the client is too far behind
  /// (it is then ended).
  using Send = std::function<bool(std::string_view)>;

  /// The client on `connection`; its builds run on `builds` (which answer
  /// through the loop's mailbox), and the modules they rebuild import from
  /// `page_host` (the Host the page's client connected to).
  HotReloadClient(uint64_t connection, const HotReloadSettings& settings, BuildPool& builds,
                  std::string page_host = {});
  HotReloadClient(const HotReloadClient&) = delete;
  HotReloadClient& operator=(const HotReloadClient&) = delete;
  /// Stops its builds.
  ~HotReloadClient();

  /// One build for a client (a build thread's step): the frame of its
  /// reply, the build-success or build-failure message with the module
  /// text after it; none when the client is to end.
  static std::optional<std::string> rebuild(WatchBuilder& builder, const BuildCommand& command, BuildRoom& room);

  /// The welcome frame, the first after the handshake's answer.
  std::string welcomeFrame() const;

  /// Handles every complete frame at the front of `bytes` (unmasking them
  /// in place), answering through `send`. How many bytes it used, or none
  /// when the client ends (the reason printed; a close frame, the last of
  /// the client's, sent).
  std::optional<size_t> handleFrames(std::span<uint8_t> bytes, const Send& send);

  /// Build commands sent and not yet answered.
  size_t pendingBuilds() const { return pending_builds_; }
  /// The loop got the answer of one build.
  void buildAnswered() {
    if (pending_builds_ > 0) --pending_builds_;
  }

  /// Milliseconds since the server started, truncated to 32 bits.
  uint32_t timestamp() const;

  /// The client ends: commands not started are dropped (a build under way
  /// finishes; its answer goes nowhere).
  void stopBuilds();

 private:
  /// Answers what the frame reader made of a frame; false ends the client.
  bool answer(const MessageReader::Event& event, const Send& send);
  bool handleCommand(std::span<const uint8_t> payload, const Send& send);
  /// Sends a close frame with `code`: false, the client ends.
  static bool closeWith(CloseCode code, const Send& send);

  uint64_t connection_;
  const HotReloadSettings& settings_;
  BuildPool& pool_;
  std::string page_host_;
  size_t pending_builds_ = 0;
  /// The protocol's frame rules and the fragments of a message.
  MessageReader reader_;
  /// Made on the first build command (its builder copies the server's
  /// bundler on the loop's thread); shared with the build threads.
  std::shared_ptr<BuildPool::Queue> builds_;
};

}  // namespace qir::http
