/*
 * Serves the hot-reload websocket: it answers the upgrade, turns bytes from the client into
 * frames, and frames into an echo, a pong, a close or a build. handleFrames parses and unmasks,
 * MessageReader assembles messages, and answer acts on each event; a false result travels back up
 * as "end this client". A build command is only posted to the pool by handleCommand. A build
 * thread later runs rebuild, which works on its arguments alone, so the client's members stay with
 * the loop's thread. Replies are encoded as one binary frame holding the message and then the
 * module text.
 */
#include "http/websocket_handler.h"

#include <cstring>
#include <new>

#include "api/schema_codec.h"
#include "global/output.h"
#include "platform/time.h"

namespace qir::http {
namespace {

enum class MessageKind : uint8_t { welcome = 1, file_change_notification = 2, build_success = 3, build_fail = 4 };
enum class CommandKind : uint8_t { build = 1, manifest = 2 };

// Reads four bytes, lowest first, so 10 01 00 00 (hex) gives 0x110, or 272. The caller checks that
// at + 4 bytes exist; nothing is checked here.
uint32_t readU32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void printReceiveError(Error e) {
  std::string text = "error." + std::string(errorName(e));
  Output::prettyError<"<r><red>ERR:<r> <b>{s}<r>\n">(std::string_view(text));
}

// A final unmasked frame of `opcode` whose payload is `pieces` in order.
std::string frameOf(FrameOpcode opcode, std::span<const std::string_view> pieces) {
  // The header comes before the payload and its size depends on the total, so the pieces are
  // measured first and copied in a second pass.
  uint64_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  FrameHeader header;
  header.opcode = static_cast<uint8_t>(opcode);
  header.length_code = lengthCode(length);
  // Ten bytes hold the longest unmasked header: two fixed bytes and an eight-byte length. A
  // 300-byte payload uses four of them, two fixed and two of length.
  uint8_t head[10];
  const size_t head_size = encodeFrameHeader(header, length, head);
  std::string frame;
  frame.reserve(head_size + static_cast<size_t>(length));
  frame.append(reinterpret_cast<const char*>(head), head_size);
  for (std::string_view piece : pieces) frame.append(piece);
  return frame;
}

std::string frameOf(FrameOpcode opcode, std::string_view payload) {
  const std::string_view pieces[] = {payload};
  return frameOf(opcode, pieces);
}

// The reply to a build command: the build-success or build-failure message,
// with the module text after it in the same frame.
Result<std::string> replyFrame(const BuildOutcome& outcome, MutableString& message) {
  // The buffer is emptied but belongs to the caller, so one room can serve build after build. The
  // frame returned is a separate string and stays valid when the buffer is used again.
  message.truncate(0);
  api::schema::MutableStringWriter sink(message);
  api::schema::Writer out(sink);
  auto encoded = [&]() -> Result<void> {
    QIR_TRY_VOID(out.writeInt(outcome.completed_timestamp));
    QIR_TRY_VOID(
        out.writeByte(static_cast<uint8_t>(outcome.success ? MessageKind::build_success : MessageKind::build_fail)));
    QIR_TRY_VOID(out.writeInt(outcome.id));
    QIR_TRY_VOID(out.writeInt(outcome.from_timestamp));
    QIR_TRY_VOID(out.writeByte(outcome.loader));
    QIR_TRY_VOID(out.writeArray(std::string_view(outcome.module_path)));
    // Only the length of the module text goes into the message. The text itself is joined on as
    // the second piece below, which avoids copying it through the message buffer.
    if (outcome.success) return out.writeInt(static_cast<uint32_t>(outcome.module_text.size()));
    // The log arrives already encoded, so it is written raw with no length of its own in front.
    if (!outcome.encoded_log.empty()) return sink.writeAll(outcome.encoded_log);
    // An empty log: no warnings, no errors, no messages.
    QIR_TRY_VOID(out.writeInt(uint32_t{0}));
    QIR_TRY_VOID(out.writeInt(uint32_t{0}));
    return out.writeInt(uint32_t{0});
  }();
  if (!encoded.ok()) return encoded.error();
  try {
    const std::string_view pieces[] = {message.view(), outcome.module_text};
    return frameOf(FrameOpcode::binary, pieces);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

// The time shown is the completion stamp less the command's stamp: 1245 - 1200 prints 45ms. A
// failure without a module path prints its cause alone, one with both prints path and cause, and
// one with only a path leaves the explanation to the builder's log. A null builder means there is
// no log to print.
void printOutcome(const BuildOutcome& outcome, uint32_t command_timestamp, const WatchBuilder* builder) {
  if (outcome.success) {
    Output::pretty<"<r><b><green>{d}ms<r> <d>built<r> <b>{s}<r><d> ({d}+ LOC)<r>\n">(
        outcome.completed_timestamp - command_timestamp, std::string_view(outcome.module_path), outcome.line_count);
  } else {
    if (outcome.module_path.empty()) {
      Output::prettyError<"Error: {s}\n">(std::string_view(outcome.cause));
    } else if (!outcome.cause.empty()) {
      Output::prettyError<"Error: <b>{s}<r>: {s}\n">(std::string_view(outcome.module_path),
                                                     std::string_view(outcome.cause));
    } else {
      Output::prettyError<"Error: <b>{s}<r><b>\n">(std::string_view(outcome.module_path));
    }
    // The browser may not show the messages: they are on the terminal too.
    if (builder) (void)builder->log().printForLogLevel(Output::stderrDirect());
  }
  Output::flush();
}

}  // namespace

// A refused handshake also returns upgraded, because the response then already holds the refusal
// and no other route may answer. Only a different path is declined.
Outcome acceptHotReload(const Request& request, Response& response) {
  if (request.path() != kHotReloadPath) return Outcome::declined;
  // The accept key is the base64 form of a 20-byte SHA-1 digest: seven groups of four characters,
  // 28 in all, with no terminating zero.
  char accept_key[28];
  (void)websocketHandshake(request, response, accept_key);
  return Outcome::upgraded;
}

// The settings and the pool are kept as references, so both must outlive the client. No builder is
// made here; a client that never asks for a build costs no copy of the bundler.
HotReloadClient::HotReloadClient(uint64_t connection, const HotReloadSettings& settings, BuildPool& builds,
                                 std::string page_host)
    : connection_(connection), settings_(settings), pool_(builds), page_host_(std::move(page_host)) {}

HotReloadClient::~HotReloadClient() { stopBuilds(); }

// The queue pointer is kept after closing, so the destructor closes the same queue again when
// stopBuilds was called earlier. The pool's close has to accept that.
void HotReloadClient::stopBuilds() {
  if (builds_) pool_.close(*builds_);
}

// An empty result stands for a builder error as well as for a reply that could not be encoded or
// allocated. A module that fails to compile can still be a normal outcome, with success false, and
// gets a reply.
std::optional<std::string> HotReloadClient::rebuild(WatchBuilder& builder, const BuildCommand& command,
                                                    BuildRoom& room) {
  auto built = builder.build(command.id, command.timestamp, room.builder);
  if (!built.ok()) return std::nullopt;
  printOutcome(*built, command.timestamp, &builder);
  auto frame = replyFrame(*built, room.message);
  if (!frame.ok()) return std::nullopt;
  return std::move(*frame);
}

// Whole milliseconds: 2,500,999,999 ns after the start gives 2500. The 32-bit value starts again
// from zero after about 49.7 days.
uint32_t HotReloadClient::timestamp() const {
  return static_cast<uint32_t>((platform::monotonicNanos() - settings_.start_ns) / 1000000);
}

std::string HotReloadClient::welcomeFrame() const {
  // The layout is fixed: bytes 0 to 3 the current timestamp, 4 the message kind, 5 to 8 the start
  // time in milliseconds, 9 the reloader. memcpy is used because offset 5 is not aligned for a
  // 32-bit store.
  char welcome[10];
  const uint32_t now = timestamp();
  const uint32_t epoch = static_cast<uint32_t>(settings_.start_ns / 1000000);
  std::memcpy(welcome, &now, 4);
  welcome[4] = static_cast<char>(MessageKind::welcome);
  std::memcpy(welcome + 5, &epoch, 4);
  welcome[9] = static_cast<char>(settings_.reloader);
  return frameOf(FrameOpcode::binary, std::string_view(welcome, 10));
}

// With two whole frames of 20 and 30 bytes followed by 7 bytes of a third, this returns 50, and
// the caller must present those 7 again with more data behind them. Bytes counted as used must not
// come back: unmasking is an XOR in place, so a second pass would scramble them.
std::optional<size_t> HotReloadClient::handleFrames(std::span<uint8_t> bytes, const Send& send) {
  size_t offset = 0;
  while (offset < bytes.size()) {
    std::span<uint8_t> rest = bytes.subspan(offset);
    ParsedFrame frame = parseClientFrame(rest, kFrameBufferSize);
    if (frame.status == ParsedFrame::Status::incomplete) break;
    if (frame.status == ParsedFrame::Status::invalid) {
      (void)answer(MessageReader::refused(frame.error), send);
      return std::nullopt;
    }
    std::span<uint8_t> payload = rest.subspan(frame.payload_offset, static_cast<size_t>(frame.payload_length));
    // The payload must be unmasked before the reader takes it, since the reader and the answers
    // work on plain bytes.
    unmask(payload, frame.mask_key);
    if (!answer(reader_.take(frame, payload), send)) return std::nullopt;
    offset += frame.frame_length;
  }
  return offset;
}

// Text messages are echoed and other messages are treated as commands. An unknown opcode is only
// printed and the client goes on, while close and fail end it whether or not their close frame
// could be queued.
bool HotReloadClient::answer(const MessageReader::Event& event, const Send& send) {
  std::string_view bytes(reinterpret_cast<const char*>(event.payload.data()), event.payload.size());
  using Kind = MessageReader::Event::Kind;
  switch (event.kind) {
    case Kind::none: return true;
    case Kind::message:
      if (event.opcode == static_cast<uint8_t>(FrameOpcode::text)) return send(frameOf(FrameOpcode::text, bytes));
      return handleCommand(event.payload, send);
    case Kind::ping: return send(frameOf(FrameOpcode::pong, bytes));
    case Kind::unknown:
      Output::printError<"Websocket unknown opcode: {s}\n">(opcodeName(event.opcode));
      return true;
    case Kind::close:
      // The close is answered with a close carrying the peer's code.
      (void)send(frameOf(FrameOpcode::close, bytes));
      Output::print<"Websocket closed.\n">();
      return false;
    case Kind::fail:
      printReceiveError(event.error);
      return closeWith(event.close_code, send);
  }
  return false;
}

bool HotReloadClient::closeWith(CloseCode code, const Send& send) {
  const auto payload = closePayload(code);
  (void)send(frameOf(FrameOpcode::close, std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())));
  return false;
}

bool HotReloadClient::handleCommand(std::span<const uint8_t> payload, const Send& send) {
  // A kind this server does not know is data it cannot take; a command cut
  // short breaks the protocol.
  if (!payload.empty() && payload[0] > static_cast<uint8_t>(CommandKind::manifest))
    return closeWith(CloseCode::unsupported_data, send);
  // This also catches an empty payload, so payload[0] can be read below. A lone byte 3 was already
  // refused as unsupported data, while a lone byte 1 ends here as a protocol error.
  if (payload.size() < 5) return closeWith(CloseCode::protocol_error, send);
  if (payload[0] != static_cast<uint8_t>(CommandKind::build)) {
    Output::prettyError<
        "<r>[Websocket]: Unknown cmd: <b>{d}<r>. This might be a version mismatch. Try updating your "
        "node_modules.qir\n">(static_cast<uint32_t>(payload[0]));
    return true;
  }
  // A build command is one kind byte, then the timestamp, then the id: 1 + 4 + 4 = 9 bytes. For 01
  // 10 00 00 00 07 00 00 00 the timestamp is 16 and the id 7.
  if (payload.size() < 9) return closeWith(CloseCode::protocol_error, send);
  const uint32_t command_timestamp = readU32(payload, 1);
  const uint32_t id = readU32(payload, 5);

  if (!settings_.bundler || !settings_.watcher) {
    // Nothing to build with: every command is a build failure.
    BuildOutcome outcome;
    outcome.id = id;
    outcome.from_timestamp = command_timestamp;
    outcome.completed_timestamp = timestamp();
    outcome.cause = "this server builds no modules";
    printOutcome(outcome, command_timestamp, nullptr);
    // This reply is built on the loop's thread without a build room, so it uses a buffer of its
    // own. It never enters the pool and is not counted as pending.
    MutableString message;
    auto frame = replyFrame(outcome, message);
    return frame.ok() && send(*frame);
  }
  if (!builds_) {
    // The builder copies the server's bundler here, on the loop's thread,
    // which is the only one that uses it.
    auto builder = WatchBuilder::make(*settings_.bundler, *settings_.watcher, settings_.start_ns, page_host_);
    if (!builder.ok()) return false;
    try {
      builds_ = pool_.open(connection_, std::move(*builder));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  if (!pool_.post(builds_, {command_timestamp, id})) return false;
  // Counted only once the pool has accepted the command, so that each count has a build behind it
  // for buildAnswered to take off.
  ++pending_builds_;
  return true;
}

}  // namespace qir::http
