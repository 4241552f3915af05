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
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "global/error.h"
#include "http/request_context.h"
#include "http/websocket.h"
#include "string_mutable/mutable_string.h"

namespace qir::http {

enum class Reloader : uint8_t { disable = 1, live = 2, fast_refresh = 3 };

/// What a build command produced.
struct BuildOutcome {
  bool success = false;
  uint32_t id = 0;
  uint32_t from_timestamp = 0;
  /// The wire loader (the loader's value plus one), 0 for none.
  uint8_t loader = 0;
  /// Relative to the project's top-level directory.
  std::string module_path;
  /// The module text of a success.
  std::string_view module_text;
  /// The encoded log of a failure (warnings, errors, messages); empty for
  /// none.
  std::string encoded_log;
  uint32_t completed_timestamp = 0;
  uint32_t line_count = 0;
};

/// What every client shares: the welcome's reloader, the server's start
/// time and the builder of requested modules.
struct HotReloadSettings {
  Reloader reloader = Reloader::live;
  /// The monotonic clock when the server was created (nanoseconds).
  uint64_t start_ns = 0;
  /// Builds the module watched under `id` for a command sent at
  /// `timestamp`; an error ends the client. None: every build command is
  /// answered with a build failure.
  std::function<Result<BuildOutcome>(uint32_t id, uint32_t timestamp)> build;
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
};

}  // namespace qir::http
