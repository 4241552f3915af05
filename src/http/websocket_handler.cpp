#include "http/websocket_handler.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <shared_mutex>
#include <vector>

#include "api/schema_codec.h"
#include "global/output.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace qir::http {
namespace {

enum class MessageKind : uint8_t { welcome = 1, file_change_notification = 2, build_success = 3, build_fail = 4 };
enum class CommandKind : uint8_t { build = 1, manifest = 2 };

// Every connected client. Written to add a client (main thread), to remove
// one at its end (its thread) or after a failed broadcast write (watcher
// thread); read for the sending step of a broadcast. Never held together
// with another lock.
std::shared_mutex open_websockets_lock;
std::vector<std::shared_ptr<WebsocketHandler>> open_websockets;

// Removes `handler` if it is still listed (the last entry moves into its
// place). The caller holds the write lock.
void unlist(const WebsocketHandler* handler) {
  for (size_t i = 0; i < open_websockets.size(); ++i) {
    if (open_websockets[i].get() != handler) continue;
    open_websockets[i] = std::move(open_websockets.back());
    open_websockets.pop_back();
    return;
  }
}

uint32_t readU32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void printReceiveError(Error e) {
  std::string text = "error." + std::string(errorName(e));
  Output::prettyError<"<r><red>ERR:<r> <b>{s}<r>\n">(std::string_view(text));
}

}  // namespace

WebsocketHandler::WebsocketHandler(const RequestContext& request, const HotReloadSettings& settings)
    : request_(request), settings_(settings), socket_(request.fd) {
  if (settings.bundler && settings.watcher) {
    auto made = WatchBuilder::make(*settings.bundler, *settings.watcher, settings.start_ns);
    if (!made.ok()) throw std::bad_alloc();
    builder_ = std::move(*made);
  }
}

uint32_t WebsocketHandler::timestamp() const {
  return static_cast<uint32_t>((platform::monotonicNanos() - settings_.start_ns) / 1000000);
}

size_t WebsocketHandler::openCount() {
  std::shared_lock<std::shared_mutex> hold(open_websockets_lock);
  return open_websockets.size();
}

Result<bool> WebsocketHandler::serveHotReload(RequestContext& request, const HotReloadSettings& settings) {
  if (request.path() != "_api.hmr") return false;
  request.handOver();
  std::shared_ptr<WebsocketHandler> handler;
  try {
    // The copy owns every byte it reads later: the target and the headers
    // are strings of the context, not views of the receive buffer.
    handler = std::make_shared<WebsocketHandler>(request, settings);
    std::unique_lock<std::shared_mutex> hold(open_websockets_lock);
    open_websockets.push_back(handler);
  } catch (const std::bad_alloc&) {
    request.closeSocket();
    request.answered = true;
    return Error::OutOfMemory;
  }
  auto thread = platform::Thread::spawn([handler]() mutable { run(std::move(handler)); });
  if (!thread.ok()) {
    // No thread serves the client: it leaves the list, then its socket is
    // closed.
    {
      std::unique_lock<std::shared_mutex> hold(open_websockets_lock);
      unlist(handler.get());
    }
    request.closeSocket();
    request.answered = true;
    return thread.error();
  }
  thread->detach();
  return true;
}

void WebsocketHandler::run(std::shared_ptr<WebsocketHandler> self) {
  self->handle();
  // The handler is freed once neither this thread nor a broadcast holds it.
}

void WebsocketHandler::handle() {
  Output::enable_ansi_colors.store(::isatty(2) == 1, std::memory_order_relaxed);
  // The server loop's receive timeout is for requests; a hot-reload client
  // may stay quiet for as long as no file changes.
  timeval no_timeout{0, 0};
  (void)::setsockopt(socket_.fd, SOL_SOCKET, SO_RCVTIMEO, &no_timeout, sizeof no_timeout);
  // Each frame goes out at once: a change message must not wait for the
  // acknowledgement of the frame before it.
  int no_delay = 1;
  (void)::setsockopt(socket_.fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);

  const bool upgraded = websocketHandshake(request_, accept_key_);
  if (request_.response.hasStatus()) {
    if (auto sent = request_.response.sendAll(socket_.fd); !sent.ok()) {
      Output::printErrorln<"Write error: {s}">(errorName(sent.error()));
      end();
      return;
    }
  }
  if (!upgraded) {
    end();
    return;
  }
  Output::pretty<"<r><green>101<r><d> Hot Module Reloading connected.<r>\n">();
  Output::flush();

  uint8_t welcome[10];
  const uint32_t now = timestamp();
  const uint32_t epoch = static_cast<uint32_t>(settings_.start_ns / 1000000);
  std::memcpy(welcome, &now, 4);
  welcome[4] = static_cast<uint8_t>(MessageKind::welcome);
  std::memcpy(welcome + 5, &epoch, 4);
  welcome[9] = static_cast<uint8_t>(settings_.reloader);
  if (socket_.send(FrameOpcode::binary, std::string_view(reinterpret_cast<const char*>(welcome), 10)).ok()) {
    welcomed_.store(true, std::memory_order_release);
    while (!closing_.load(std::memory_order_relaxed)) {
      bool go_on = readFrames();
      Output::flush();
      if (!go_on) break;
    }
  }
  end();
}

bool WebsocketHandler::readFrames() {
  int pending = 0;
  socklen_t length = sizeof pending;
  if (::getsockopt(socket_.fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
  if (pending != 0) {
    printReceiveError(errorFromErrno(pending));
    return false;
  }
  ssize_t n;
  do {
    n = ::recv(socket_.fd, socket_.buffer + socket_.buffered, Websocket::kReceiveBufferSize - socket_.buffered, 0);
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    Output::print<"Websocket closed.\n">();
    return false;
  }
  if (n < 0) {
    printReceiveError(errorFromErrno(errno));
    return false;
  }
  socket_.buffered += static_cast<size_t>(n);

  // Every complete frame of the receive is handled; a partial one waits at
  // the front of the buffer for the next.
  size_t offset = 0;
  while (offset < socket_.buffered) {
    std::span<uint8_t> rest(socket_.buffer + offset, socket_.buffered - offset);
    ParsedFrame frame = parseClientFrame(rest, Websocket::kReceiveBufferSize);
    if (frame.status == ParsedFrame::Status::incomplete) break;
    if (frame.status == ParsedFrame::Status::invalid) {
      printReceiveError(frame.error);
      return false;
    }
    std::span<uint8_t> payload = rest.subspan(frame.payload_offset, static_cast<size_t>(frame.payload_length));
    unmask(payload, frame.mask_key);
    if (!dispatch(frame, payload)) return false;
    offset += frame.frame_length;
  }
  std::memmove(socket_.buffer, socket_.buffer + offset, socket_.buffered - offset);
  socket_.buffered -= offset;
  return true;
}

bool WebsocketHandler::dispatch(const ParsedFrame& frame, std::span<uint8_t> payload) {
  std::string_view bytes(reinterpret_cast<const char*>(payload.data()), payload.size());
  switch (frame.header.opcode) {
    case static_cast<uint8_t>(FrameOpcode::text):
      return socket_.send(FrameOpcode::text, bytes).ok();
    case static_cast<uint8_t>(FrameOpcode::binary):
      return handleCommand(payload);
    case static_cast<uint8_t>(FrameOpcode::close):
      Output::print<"Websocket closed.\n">();
      return false;
    case static_cast<uint8_t>(FrameOpcode::ping):
      return socket_.send(FrameOpcode::pong, bytes).ok();
    default:
      Output::printError<"Websocket unknown opcode: {s}\n">(opcodeName(frame.header.opcode));
      return true;
  }
}

bool WebsocketHandler::handleCommand(std::span<const uint8_t> payload) {
  if (payload.empty() || payload[0] > 2 || payload.size() < 5) return false;
  if (payload[0] != static_cast<uint8_t>(CommandKind::build)) {
    Output::prettyError<
        "<r>[Websocket]: Unknown cmd: <b>{d}<r>. This might be a version mismatch. Try updating your "
        "node_modules.qir\n">(static_cast<uint32_t>(payload[0]));
    return true;
  }
  if (payload.size() < 9) return false;
  const uint32_t command_timestamp = readU32(payload, 1);
  const uint32_t id = readU32(payload, 5);

  BuildOutcome outcome;
  if (builder_) {
    auto built = builder_->build(id, command_timestamp);
    if (!built.ok()) return false;
    outcome = std::move(*built);
  } else {
    outcome.id = id;
    outcome.from_timestamp = command_timestamp;
    outcome.completed_timestamp = timestamp();
  }
  if (outcome.success) {
    Output::pretty<"<r><b><green>{d}ms<r> <d>built<r> <b>{s}<r><d> ({d}+ LOC)<r>\n">(
        outcome.completed_timestamp - command_timestamp, std::string_view(outcome.module_path), outcome.line_count);
  } else {
    Output::prettyError<"Error: <b>{s}<r><b>\n">(std::string_view(outcome.module_path));
    // The browser may not show the messages: they are on the terminal too.
    if (builder_) (void)builder_->log().printForLogLevel(Output::stderrDirect());
  }

  message_.truncate(0);
  api::schema::MutableStringWriter sink(message_);
  api::schema::Writer out(sink);
  auto encoded = [&]() -> Result<void> {
    QIR_TRY_VOID(out.writeInt(outcome.completed_timestamp));
    QIR_TRY_VOID(out.writeByte(static_cast<uint8_t>(outcome.success ? MessageKind::build_success : MessageKind::build_fail)));
    QIR_TRY_VOID(out.writeInt(outcome.id));
    QIR_TRY_VOID(out.writeInt(outcome.from_timestamp));
    QIR_TRY_VOID(out.writeByte(outcome.loader));
    QIR_TRY_VOID(out.writeArray(std::string_view(outcome.module_path)));
    if (outcome.success) return out.writeInt(static_cast<uint32_t>(outcome.module_text.size()));
    if (!outcome.encoded_log.empty()) return sink.writeAll(outcome.encoded_log);
    // An empty log: no warnings, no errors, no messages.
    QIR_TRY_VOID(out.writeInt(uint32_t{0}));
    QIR_TRY_VOID(out.writeInt(uint32_t{0}));
    return out.writeInt(uint32_t{0});
  }();
  if (!encoded.ok()) return false;

  // The module text goes to the socket from the builder's buffer, behind
  // the message, in the same frame.
  FrameHeader header;
  header.opcode = static_cast<uint8_t>(FrameOpcode::binary);
  header.length_code = lengthCode(message_.size() + outcome.module_text.size());
  const std::string_view pieces[] = {message_.view(), outcome.module_text};
  std::lock_guard<std::mutex> hold(socket_.write_lock);
  return socket_.writeFrame(header, pieces).ok();
}

void WebsocketHandler::end() {
  Output::flush();
  {
    std::unique_lock<std::shared_mutex> hold(open_websockets_lock);
    closing_.store(true, std::memory_order_relaxed);
    unlist(this);
  }
  request_.closeSocket();
}

void WebsocketHandler::broadcast(std::string_view message) {
  std::vector<std::shared_ptr<WebsocketHandler>> to_close;
  {
    std::shared_lock<std::shared_mutex> hold(open_websockets_lock);
    for (const auto& handler : open_websockets) {
      if (handler->closing_.load(std::memory_order_relaxed) || !handler->welcomed_.load(std::memory_order_acquire)) {
        continue;
      }
      auto sent = handler->socket_.send(FrameOpcode::binary, message);
      bool failed = !sent.ok();
      if (failed) Output::printError<"Websocket write error: {s}\n">(errorName(sent.error()));
      if (failed || handler->closing_.load(std::memory_order_relaxed)) {
        try {
          to_close.push_back(handler);
        } catch (const std::bad_alloc&) {
          // The client stays listed; its own thread removes it when its
          // connection ends.
        }
      }
    }
  }
  if (to_close.empty()) return;
  std::unique_lock<std::shared_mutex> hold(open_websockets_lock);
  for (const auto& handler : to_close) {
    handler->closing_.store(true, std::memory_order_relaxed);
    unlist(handler.get());
  }
}

}  // namespace qir::http
