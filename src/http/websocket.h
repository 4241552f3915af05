#pragma once
// The server side of the hot-reload websocket: the opening handshake on a
// request the server loop has already parsed, the frame writer (unmasked,
// final frames), the frame parser the client's thread reads with, and the
// message reader that holds each client to the protocol's frame rules and
// joins fragmented messages of up to one receive buffer. No extensions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "global/error.h"
#include "http/request.h"
#include "http/response.h"

namespace qir::http {

enum class FrameOpcode : uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

/// The name printed for an opcode the reader does not handle ("Res3").
std::string_view opcodeName(uint8_t opcode);

/// The two header bytes of a frame.
struct FrameHeader {
  uint8_t opcode = 0;
  bool rsv1 = false, rsv2 = false, rsv3 = false;
  bool final = true;
  bool mask = false;
  /// 0-125: the length; 126: a 16-bit length follows; 127: a 64-bit one.
  uint8_t length_code = 0;
};

/// The length code a payload of `length` bytes is written with.
uint8_t lengthCode(uint64_t length);

/// The header bytes and extended length of a frame carrying `length` bytes
/// (at most 10 bytes, written into `out`); returns how many.
size_t encodeFrameHeader(const FrameHeader& header, uint64_t length, uint8_t out[10]);

/// One frame found at the start of a buffer.
struct ParsedFrame {
  enum class Status : uint8_t { complete, incomplete, invalid } status = Status::incomplete;
  /// Why the frame is invalid: InvalidMessage (a 64-bit length with the top
  /// bit set, an unmasked frame), MessageTooLarge (longer than the buffer).
  Error error = Error::None;
  FrameHeader header;
  uint8_t mask_key[4] = {0, 0, 0, 0};
  /// Where the payload starts and how long it is.
  size_t payload_offset = 0;
  uint64_t payload_length = 0;
  /// Header, extended length, key and payload.
  size_t frame_length = 0;
};

/// Decodes the frame at the start of `bytes`. A frame that would not fit in
/// `capacity` bytes is invalid as soon as its length is known, so a peer
/// cannot make the reader wait for (or allocate) more than the buffer.
ParsedFrame parseClientFrame(std::span<const uint8_t> bytes, size_t capacity);

/// XORs `payload` in place with the key (byte i with key byte i mod 4).
void unmask(std::span<uint8_t> payload, const uint8_t key[4]);

/// The 28-character accept key of a handshake key: Base64 of the SHA-1 of
/// the key followed by the protocol's GUID.
void acceptKey(std::string_view key, char out[28]);

/// The request path of the hot-reload websocket (the target "/_api.hmr").
inline constexpr std::string_view kHotReloadPath = "_api.hmr";

/// The subprotocol of the hot-reload messages.
inline constexpr std::string_view kHotReloadProtocol = "qir-hmr";

/// The opening handshake on the upgrade request: checks Upgrade,
/// Connection, the HTTP version (1.1 or later), Sec-WebSocket-Version and
/// Sec-WebSocket-Key (one, of 16 bytes in base64) and fills `answer`: 101
/// (true: the connection carries frames once it is sent), naming the
/// hot-reload protocol when the client offers it, or 400 / 426 (false; the
/// connection closes after it).
bool websocketHandshake(const Request& request, Response& answer, char accept_key[28]);

/// The status codes of the close frames the server sends.
enum class CloseCode : uint16_t {
  normal = 1000,
  protocol_error = 1002,
  unsupported_data = 1003,
  invalid_payload = 1007,
  message_too_big = 1009,
};

/// What a client's frames amount to, one frame at a time: the protocol's
/// rules applied (no reserved bits without an extension, no reserved
/// opcodes, control frames final and at most 125 bytes, continuations only
/// inside a fragmented message, close codes the peer may send, text and
/// close reasons in UTF-8) and fragmented messages joined.
/// Frames that do not make a message yet (a fragment) ask for nothing.
class MessageReader {
 public:
  /// The largest message: what one receive buffer holds.
  static constexpr size_t kMaxMessage = 4096;

  struct Event {
    enum class Kind : uint8_t {
      /// Nothing to do yet (a fragment was taken).
      none,
      /// A whole text or binary message (`opcode` 1 or 2).
      message,
      /// A ping: answer with a pong carrying `payload`.
      ping,
      /// A pong, which nothing asked for: named, passed over.
      unknown,
      /// The peer closes: answer with a close frame carrying `payload` (its
      /// status code, or nothing), then end.
      close,
      /// The peer broke the protocol: send a close frame with `close_code`,
      /// then end; `error` names the fault.
      fail,
    } kind = Kind::none;
    uint8_t opcode = 0;
    /// The message, the ping's payload or the close answer's payload; valid
    /// until the next frame is taken.
    std::span<const uint8_t> payload;
    CloseCode close_code = CloseCode::normal;
    Error error = Error::None;
  };

  /// Takes one parsed frame and its unmasked payload (which must stay
  /// valid until the next call).
  Event take(const ParsedFrame& frame, std::span<const uint8_t> payload);

  /// The event for a frame the parser refused.
  static Event refused(Error error);

 private:
  /// A whole text (held to UTF-8) or binary message.
  static Event message(uint8_t opcode, std::span<const uint8_t> payload);

  /// The opcode of the fragmented message being joined; 0 when none.
  uint8_t message_opcode_ = 0;
  size_t message_length_ = 0;
  uint8_t message_[kMaxMessage];
};

/// The most bytes of a client's frames held unread at once: a frame must
/// fit in it.
inline constexpr size_t kFrameBufferSize = 4096;

/// The payload of a close frame carrying `code` (big-endian, no reason).
std::array<uint8_t, 2> closePayload(CloseCode code);

}  // namespace qir::http
