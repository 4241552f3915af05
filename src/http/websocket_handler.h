#pragma once
// The hot-reload clients: each browser connected to "_api.hmr" is served by
// a WebsocketHandler on a detached thread of its own. It is welcomed, then
// its commands are read (a build command is answered with the rebuilt
// module or a build failure), and file changes reach every listed client
// through broadcast(), called on the watcher's thread.
//
// Lifetime: the list of open websockets and the client's thread share each
// handler; a client leaves the list (write lock) before its socket is
// closed, so no broadcast writes to a closed or reused descriptor, and the
// handler is freed when the last holder lets it go.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "global/error.h"
#include "http/request_context.h"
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

class WebsocketHandler {
 public:
  WebsocketHandler(const RequestContext& request, const HotReloadSettings& settings);

  /// The hot-reload route: a request for "_api.hmr" is handed to a new
  /// client thread (the context is marked controlled); false for any other
  /// path.
  static Result<bool> serveHotReload(RequestContext& request, const HotReloadSettings& settings);

  /// Sends one encoded message as a binary frame to every listed client;
  /// a client whose write fails leaves the list.
  static void broadcast(std::string_view message);

  /// The number of listed clients.
  static size_t openCount();

  /// Milliseconds since the server started, truncated to 32 bits.
  uint32_t timestamp() const;

 private:
  static void run(std::shared_ptr<WebsocketHandler> self);
  void handle();
  /// One receive and every complete frame in it; false ends the client.
  bool readFrames();
  bool dispatch(const ParsedFrame& frame, std::span<uint8_t> payload);
  bool handleCommand(std::span<const uint8_t> payload);
  void end();

  RequestContext request_;
  const HotReloadSettings& settings_;
  Websocket socket_;
  char accept_key_[28] = {};
  /// Set once the client leaves the list: its loop ends at the next turn.
  std::atomic<bool> closing_{false};
  /// Set once the welcome is out: broadcasts before it would interleave
  /// with the handshake's answer.
  std::atomic<bool> welcomed_{false};
  MutableString message_;
  /// Made with the handler on the main thread (it copies the server's
  /// bundler); none when the server gave nothing to build with.
  std::unique_ptr<WatchBuilder> builder_;
};

}  // namespace qir::http
