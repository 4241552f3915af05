/*
 * Answers the request that opens a websocket, then encodes and decodes frames and holds a client
 * to the protocol's rules. A successful handshake fills a 101 answer with the accept key. After
 * that, received bytes go through parseClientFrame, whose payload is still masked, so unmask must
 * run on it before MessageReader::take sees it. Errors from the parser become events through
 * MessageReader::refused. The parser and the encoder keep nothing between calls; the reader holds
 * the one fragmented message in progress, so each connection needs its own reader and must pass it
 * frames in the order they arrived.
 */
#include "http/websocket.h"

#include <cstring>
#include <optional>

#include "http/crypto_library.h"
#include "http/request_admission.h"
#include "string_immutable/strings.h"

namespace qir::http {
namespace {

using string_immutable::eqlCaseInsensitiveAscii;

// Fixed by the websocket standard: the client hashes its key with the same text, so any other
// value here makes it reject the accept key.
constexpr std::string_view kHandshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Connection is a comma-separated list. For "keep-alive, Upgrade" the first pass compares
// "keep-alive", the second compares " Upgrade" with its space trimmed, and that one matches.
bool connectionAsksUpgrade(std::string_view value) {
  while (true) {
    size_t comma = value.find(',');
    // Without a comma, substr takes all that is left, so the last item is compared before the loop
    // gives up.
    if (eqlCaseInsensitiveAscii(trimSpaces(value.substr(0, comma)), "Upgrade")) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

// An unsigned 8-bit decimal: an optional "+", digits with "_" between them.
std::optional<uint8_t> parseVersion(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Runs after the sign is dropped, so a lone "+" is refused as empty. Inner underscores pass:
  // "1_3" reads as 13.
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  unsigned value = 0;
  char previous = 0;
  for (char c : text) {
    if (c == '_') {
      if (previous == '_') return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Checked after each digit, so value never exceeds 2559 (255 * 10 + 9) and a long run of
      // digits cannot overflow it.
      if (value > 255) return std::nullopt;
    } else {
      return std::nullopt;
    }
    previous = c;
  }
  return static_cast<uint8_t>(value);
}

// A key is 16 bytes in base64: 22 digits of the alphabet, then "==".
bool isHandshakeKey(std::string_view key) {
  // Sixteen bytes are five groups of three, giving 20 digits, and one byte left over, giving two
  // digits and "==": 24 characters in all.
  if (key.size() != 24 || !key.ends_with("==")) return false;
  for (char c : key.substr(0, 22)) {
    const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!digit) return false;
  }
  return true;
}

// Whether one of the request's Sec-WebSocket-Protocol headers lists
// `protocol` (names are compared exactly).
bool offersProtocol(const Request& request, std::string_view protocol) {
  // The header may be repeated, and each occurrence may hold a list, so the search goes on past a
  // header that lacks the name.
  for (size_t i = 0; i < request.headerCount(); ++i) {
    const Request::Header header = request.headerAt(i);
    if (!eqlCaseInsensitiveAscii(header.name, "Sec-WebSocket-Protocol")) continue;
    std::string_view list = header.value;
    while (true) {
      const size_t comma = list.find(',');
      std::string_view name = list.substr(0, comma);
      while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
      if (name == protocol) return true;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  return false;
}

// The first byte ends up most significant: 0x01 0x2C gives 300. The result has room for at most 8
// bytes.
uint64_t readBigEndian(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::string_view opcodeName(uint8_t opcode) {
  static constexpr std::string_view kNames[16] = {"Continue", "Text", "Binary", "Res3", "Res4", "Res5", "Res6", "Res7",
                                                  "Close",    "Ping", "Pong",   "ResB", "ResC", "ResD", "ResE", "ResF"};
  return kNames[opcode & 0x0f];
}

// Picks the shortest form, as the protocol demands: 125 is its own code, 126 to 65535 give code
// 126, and 65536 upward gives 127.
uint8_t lengthCode(uint64_t length) {
  if (length <= 125) return static_cast<uint8_t>(length);
  return length <= 0xffff ? 126 : 127;
}

size_t encodeFrameHeader(const FrameHeader& h, uint64_t length, uint8_t out[10]) {
  // The final flag is the top bit and the opcode the low four, so a final text frame without
  // reserved bits starts with 0x81.
  out[0] = static_cast<uint8_t>((h.final ? 0x80 : 0) | (h.rsv1 ? 0x40 : 0) | (h.rsv2 ? 0x20 : 0) | (h.rsv3 ? 0x10 : 0) |
                                (h.opcode & 0x0f));
  uint8_t code = lengthCode(length);
  out[1] = static_cast<uint8_t>((h.mask ? 0x80 : 0) | code);
  int extra = code == 126 ? 2 : code == 127 ? 8 : 0;
  // Most significant byte first. A length of 300 (0x012C) has code 126 and two extra bytes: out[2]
  // is 0x01, out[3] is 0x2C, and the header is 4 bytes long.
  for (int i = 0; i < extra; ++i) out[2 + i] = static_cast<uint8_t>(length >> (8 * (extra - 1 - i)));
  return 2 + static_cast<size_t>(extra);
}

// The status starts as incomplete, so each plain early return means that more bytes are needed;
// the caller tries again from the start of the same frame once they have arrived. For a masked
// two-byte text the offsets are 2 for the key, 6 for the payload and 8 for the frame's end.
ParsedFrame parseClientFrame(std::span<const uint8_t> bytes, size_t capacity) {
  ParsedFrame f;
  auto invalid = [&f](Error e) {
    f.status = ParsedFrame::Status::invalid;
    f.error = e;
    return f;
  };
  if (bytes.size() < 2) return f;
  f.header.final = bytes[0] & 0x80;
  f.header.rsv1 = bytes[0] & 0x40;
  f.header.rsv2 = bytes[0] & 0x20;
  f.header.rsv3 = bytes[0] & 0x10;
  f.header.opcode = bytes[0] & 0x0f;
  f.header.mask = bytes[1] & 0x80;
  f.header.length_code = bytes[1] & 0x7f;
  // Clients must mask every frame; an unmasked one is not from a browser.
  if (!f.header.mask) return invalid(Error::InvalidMessage);
  size_t offset = 2;
  if (f.header.length_code == 126) {
    if (bytes.size() < 4) return f;
    f.payload_length = readBigEndian(&bytes[2], 2);
    offset = 4;
  } else if (f.header.length_code == 127) {
    if (bytes.size() < 10) return f;
    f.payload_length = readBigEndian(&bytes[2], 8);
    if (f.payload_length >> 63) return invalid(Error::InvalidMessage);
    offset = 10;
  } else {
    f.payload_length = f.header.length_code;
  }
  // The bound is checked before any sum that could overflow.
  if (f.payload_length > capacity || offset + 4 + f.payload_length > capacity) return invalid(Error::MessageTooLarge);
  f.payload_offset = offset + 4;
  f.frame_length = f.payload_offset + static_cast<size_t>(f.payload_length);
  // The lengths are already set here although the frame is incomplete; the mask key is not, and
  // must not be used until the status is complete.
  if (bytes.size() < f.frame_length) return f;
  std::memcpy(f.mask_key, &bytes[offset], 4);
  f.status = ParsedFrame::Status::complete;
  return f;
}

// XOR undoes itself, so a second run over the same payload would mask it again: call it once per
// frame. The key index restarts at 0, so the span must begin at the payload's first byte.
void unmask(std::span<uint8_t> payload, const uint8_t key[4]) {
  for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= key[i & 3];
}

void acceptKey(std::string_view key, char out[28]) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  EVP_MD_CTX* sha = EVP_MD_CTX_new();
  EVP_DigestInit_ex(sha, EVP_sha1(), nullptr);
  EVP_DigestUpdate(sha, key.data(), key.size());
  EVP_DigestUpdate(sha, kHandshakeGuid.data(), kHandshakeGuid.size());
  EVP_DigestFinal_ex(sha, digest, &digest_length);
  EVP_MD_CTX_free(sha);
  // The 20 digest bytes encode to 28 characters, and EVP_EncodeBlock adds a terminating zero,
  // hence 29. Only the 28 are copied out, so `out` is not a C string.
  unsigned char encoded[29];
  EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_length));
  std::memcpy(out, encoded, 28);
}

bool websocketHandshake(const Request& request, Response& answer, char accept_key[28]) {
  // Returns false so that each failed check can leave the handshake with the refusal already
  // filled in.
  auto refuse = [&answer](std::string_view reason) {
    fillRefusal(answer, 400, reason);
    answer.setConnection(Response::ConnectionHeader::close);
    return false;
  };
  std::optional<std::string_view> upgrade = request.header("Upgrade");
  std::optional<std::string_view> connection = request.header("Connection");
  if (!upgrade || !eqlCaseInsensitiveAscii(*upgrade, "websocket") || !connection || !connectionAsksUpgrade(*connection))
    return refuse("This path is the hot-reload websocket; the request asks for no websocket upgrade.");
  if (request.minor_version < 1) return refuse("A websocket upgrade is a request of HTTP/1.1.");
  // A missing or unreadable version is answered like an unknown one: the
  // client learns the versions this server speaks.
  std::optional<std::string_view> version_text = request.header("Sec-WebSocket-Version");
  std::optional<uint8_t> version = version_text ? parseVersion(*version_text) : std::nullopt;
  if (!version || (*version != 7 && *version != 8 && *version != 13)) {
    answer.addHeader("Sec-WebSocket-Version", "7,8,13");
    answer.setStatus(426);
    return false;
  }
  // Two keys leave it open which one the accept key answers.
  std::optional<std::string_view> key = request.header("Sec-WebSocket-Key");
  // The test for a missing header comes first because the last test dereferences it.
  if (!key || request.headersNamed("Sec-WebSocket-Key") > 1 || !isHandshakeKey(*key))
    return refuse("The websocket upgrade carries no usable Sec-WebSocket-Key.");
  acceptKey(*key, accept_key);
  // Drops what the answer held before, so that the 101 carries just the headers added below.
  answer.clearHeaders();
  answer.addHeader("Connection", "Upgrade");
  answer.addHeader("Upgrade", "websocket");
  answer.addHeader("Sec-WebSocket-Accept", std::string_view(accept_key, 28));
  // A client that did not ask for the protocol fails a connection that
  // names one.
  if (offersProtocol(request, kHotReloadProtocol)) answer.addHeader("Sec-WebSocket-Protocol", kHotReloadProtocol);
  answer.setStatus(101);
  return true;
}

// High byte first, as on the wire: 1002 is 0x03EA and gives 0x03, 0xEA.
std::array<uint8_t, 2> closePayload(CloseCode code) {
  const auto value = static_cast<uint16_t>(code);
  return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xff)};
}

namespace {

// The status codes a peer may put in a close frame: the defined ones that
// are not reserved for the endpoints' own use, and those of applications.
bool closeCodeAllowed(uint16_t code) {
  // 3000 to 4999 belong to libraries and applications. Below that only 1000 to 1014 can pass, less
  // the three excluded further down; 1005, for one, means that no code was received and may not be
  // sent.
  if (code >= 3000 && code <= 4999) return true;
  if (code < 1000 || code > 1014) return false;
  return code != 1004 && code != 1005 && code != 1006;
}

bool isControl(uint8_t opcode) { return opcode >= 8; }

}  // namespace

// Serves parser errors and the reader's own: too large closes with 1009, bad UTF-8 with 1007,
// anything else with 1002.
MessageReader::Event MessageReader::refused(Error error) {
  Event e;
  e.kind = Event::Kind::fail;
  e.error = error;
  switch (error) {
    case Error::MessageTooLarge: e.close_code = CloseCode::message_too_big; break;
    case Error::InvalidUtf8: e.close_code = CloseCode::invalid_payload; break;
    default: e.close_code = CloseCode::protocol_error; break;
  }
  return e;
}

// Text is checked only once it is whole, because a fragment may end in the middle of a multi-byte
// character.
MessageReader::Event MessageReader::message(uint8_t opcode, std::span<const uint8_t> payload) {
  if (opcode == static_cast<uint8_t>(FrameOpcode::text) &&
      !string_immutable::isValidUtf8(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())))
    return refused(Error::InvalidUtf8);
  Event e;
  e.kind = Event::Kind::message;
  e.opcode = opcode;
  e.payload = payload;
  return e;
}

MessageReader::Event MessageReader::take(const ParsedFrame& frame, std::span<const uint8_t> payload) {
  const FrameHeader& h = frame.header;
  // No extension is ever agreed on, so no reserved bit may be set.
  if (h.rsv1 || h.rsv2 || h.rsv3) return refused(Error::InvalidMessage);
  Event e;
  e.opcode = h.opcode;
  // Control frames may arrive between the fragments of a message, so this branch returns without
  // touching the joining state.
  if (isControl(h.opcode)) {
    if (!h.final || payload.size() > 125) return refused(Error::InvalidMessage);
    switch (h.opcode) {
      case static_cast<uint8_t>(FrameOpcode::ping):
        e.kind = Event::Kind::ping;
        e.payload = payload;
        return e;
      case static_cast<uint8_t>(FrameOpcode::close): {
        // A close payload is either empty or starts with a two-byte code, so a single byte is
        // malformed.
        if (payload.size() == 1) return refused(Error::InvalidMessage);
        if (payload.size() >= 2 && !closeCodeAllowed(static_cast<uint16_t>(payload[0] << 8 | payload[1])))
          return refused(Error::InvalidMessage);
        const std::span<const uint8_t> reason = payload.size() > 2 ? payload.subspan(2) : payload.first(0);
        if (!string_immutable::isValidUtf8(std::string_view(reinterpret_cast<const char*>(reason.data()), reason.size())))
          return refused(Error::InvalidUtf8);
        e.kind = Event::Kind::close;
        // The answer carries the peer's status code, without its reason.
        e.payload = payload.first(payload.size() >= 2 ? 2 : 0);
        return e;
      }
      case static_cast<uint8_t>(FrameOpcode::pong):
        e.kind = Event::Kind::unknown;
        return e;
      default:
        // 0xB to 0xF mean nothing yet: a peer that sends one speaks another
        // protocol.
        return refused(Error::InvalidMessage);
    }
  }
  switch (h.opcode) {
    case static_cast<uint8_t>(FrameOpcode::continuation): {
      if (message_opcode_ == 0) return refused(Error::InvalidMessage);
      // Written as a subtraction, which cannot wrap because message_length_ never exceeds
      // kMaxMessage. With 4000 bytes held, a fragment of 96 fits and one of 97 is refused.
      if (payload.size() > kMaxMessage - message_length_) return refused(Error::MessageTooLarge);
      std::memcpy(message_ + message_length_, payload.data(), payload.size());
      message_length_ += payload.size();
      if (!h.final) return e;
      // The state is cleared before the message is checked, so the next one can start whatever the
      // outcome. The bytes stay in message_, which the returned payload points into until a later
      // fragment overwrites them.
      const uint8_t opcode = message_opcode_;
      message_opcode_ = 0;
      const size_t length = message_length_;
      message_length_ = 0;
      return message(opcode, std::span<const uint8_t>(message_, length));
    }
    case static_cast<uint8_t>(FrameOpcode::text):
    case static_cast<uint8_t>(FrameOpcode::binary):
      // A new message may not start inside a fragmented one.
      if (message_opcode_ != 0) return refused(Error::InvalidMessage);
      // A whole message in one frame is read where it was received.
      if (h.final) return message(h.opcode, payload);
      if (payload.size() > kMaxMessage) return refused(Error::MessageTooLarge);
      // Continuation frames carry opcode 0, so the message's type has to be kept from its first
      // frame. It is 1 or 2 here, which leaves 0 free to mean that nothing is being joined.
      message_opcode_ = h.opcode;
      std::memcpy(message_, payload.data(), payload.size());
      message_length_ = payload.size();
      return e;
    default:
      // 3 to 7 mean nothing yet.
      return refused(Error::InvalidMessage);
  }
}

}  // namespace qir::http
