// The websocket frame header and parser: length codes at their limits,
// frames cut at every byte, and the message reader's frame rules over
// sequences of client frames.

#include "http/websocket.h"

#include <gtest/gtest.h>

#include <string>

namespace qir::http {
namespace {

// Gives two lowercase digits per byte, high four bits first, so byte 0x7e reads "7e" and n bytes
// give 2n characters. Zero bytes give an empty string, which is how a close without a code comes
// out as "close:" in readAll.
std::string hex(const uint8_t* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

TEST(WebsocketFrames, HeaderLengthForms) {
  struct Case {
    uint64_t length;
    const char* bytes;
  };
  // The expected bytes show the three length forms and where they change: 125 still fits the seven
  // bits (0x7d), 126 switches to 0x7e and two bytes, and 65536 switches to 0x7f and eight bytes,
  // high byte first. The second byte stays below 0x80, so no mask bit is set.
  const Case cases[] = {
      {0, "8100"},
      {125, "817d"},
      {126, "817e007e"},
      {65535, "817effff"},
      {65536, "817f0000000000010000"},
  };
  for (const Case& c : cases) {
    FrameHeader header;
    header.opcode = 1;
    // Ten bytes hold the longest header here: two fixed bytes and an eight-byte length. Only the
    // first n are compared, since the shorter forms leave the rest unwritten.
    uint8_t out[10];
    size_t n = encodeFrameHeader(header, c.length, out);
    EXPECT_EQ(hex(out, n), c.bytes) << c.length;
  }
}

TEST(WebsocketFrames, ParserWaitsForEveryByteOfAFrame) {
  // A masked 126-byte binary frame with a 16-bit length, then a 7-bit one
  // spelled with a 64-bit length (accepted: only the bound matters).
  std::string payload(126, 'p');
  // The explicit lengths 4 and 10 are needed because the literals hold zero bytes, at which a
  // plain C string would end. The first frame is 4 + 4 + 126 = 134 bytes, the second 10 + 4 + 2 =
  // 16.
  std::string frames[2];
  frames[0] = std::string("\x82\xfe\x00\x7e", 4) + "abcd" + payload;
  frames[1] = std::string("\x81\xff\x00\x00\x00\x00\x00\x00\x00\x02", 10) + "abcd" + "xy";
  for (const std::string& frame : frames) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    // Runs over each proper prefix, the empty one included, so a cut inside the length or the mask
    // key must give incomplete, not an error or a short frame.
    for (size_t cut = 0; cut < frame.size(); ++cut) {
      EXPECT_EQ(parseClientFrame(bytes.first(cut), 4096).status, ParsedFrame::Status::incomplete) << cut;
    }
    ParsedFrame whole = parseClientFrame(bytes, 4096);
    ASSERT_EQ(whole.status, ParsedFrame::Status::complete);
    EXPECT_EQ(whole.frame_length, frame.size());
    EXPECT_EQ(whole.payload_offset + whole.payload_length, frame.size());
    EXPECT_EQ(hex(whole.mask_key, 4), "61626364");
  }
}

// A client frame as the parser gives it (masked with a zero key, so the
// payload reads as sent).
struct ClientFrame {
  // Holds the final bit (0x80), the three reserved bits (0x40, 0x20, 0x10) and the opcode in the
  // low four. 0x01 thus starts a fragmented text message, 0x00 continues it and 0x80 ends it.
  uint8_t first_byte;
  std::string payload;
};

// Writes only the 7-bit and 16-bit length forms, so a payload must stay within 65535 bytes. One of
// 2048 bytes gets 0xfe, 0x08, 0x00 after the first byte.
std::string wire(const ClientFrame& f) {
  std::string bytes(1, static_cast<char>(f.first_byte));
  if (f.payload.size() <= 125) {
    bytes.push_back(static_cast<char>(0x80 | f.payload.size()));
  } else {
    bytes.push_back(static_cast<char>(0x80 | 126));
    bytes.push_back(static_cast<char>(f.payload.size() >> 8));
    bytes.push_back(static_cast<char>(f.payload.size() & 0xff));
  }
  bytes.append(4, '\0');
  return bytes + f.payload;
}

// What the reader makes of a sequence of frames: one word per frame.
std::string readAll(const std::vector<ClientFrame>& frames) {
  // One reader takes all frames of a case, because it carries the unfinished message from one call
  // to the next.
  MessageReader reader;
  std::string out;
  for (const ClientFrame& f : frames) {
    std::string bytes = wire(f);
    std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // The bound is 8192 here, so the two-KiB frames pass the parser and it is the reader's own
    // bound on the joined message that gives 1009.
    ParsedFrame parsed = parseClientFrame(view, 8192);
    EXPECT_EQ(parsed.status, ParsedFrame::Status::complete);
    auto e = reader.take(parsed, view.subspan(parsed.payload_offset, static_cast<size_t>(parsed.payload_length)));
    std::string payload(reinterpret_cast<const char*>(e.payload.data()), e.payload.size());
    if (!out.empty()) out += " ";
    switch (e.kind) {
      case MessageReader::Event::Kind::none: out += "-"; break;
      case MessageReader::Event::Kind::message:
        // Payloads longer than 16 bytes are shown by their size, hence "binary:4096". The opcode
        // is that of the first fragment: 0x01 followed by 0x80 reads "text:", though the last
        // frame has opcode 0.
        out += (e.opcode == 1 ? "text:" : "binary:") + (payload.size() > 16 ? std::to_string(payload.size()) : payload);
        break;
      case MessageReader::Event::Kind::ping: out += "ping:" + payload; break;
      case MessageReader::Event::Kind::unknown: out += std::string("unknown:") + std::string(opcodeName(e.opcode)); break;
      case MessageReader::Event::Kind::close: out += "close:" + hex(e.payload.data(), e.payload.size()); break;
      case MessageReader::Event::Kind::fail:
        out += "fail:" + std::to_string(static_cast<int>(e.close_code));
        // A failure ends the sequence, so frames listed after it in a case would not reach the
        // reader.
        return out;
    }
  }
  return out;
}

TEST(WebsocketMessages, FrameRulesAndReassembly) {
  const std::string two_kib(2048, 'x');
  struct Case {
    const char* name;
    std::vector<ClientFrame> frames;
    std::string events;
  };
  // Close payloads start with the code, high byte first: 0x0fa0 is 4000, 0x03e8 is 1000 and 0x03ed
  // is 1005. The event carries the code without the reason, so "bye" is missing from "close:0fa0".
  // Literals are split after some hex escapes, as in "\xa0" "bye", because an escape would
  // otherwise take the b as another hex digit.
  const Case cases[] = {
      {"whole messages", {{0x81, "hi"}, {0x82, "\x01\x02"}}, "text:hi binary:\x01\x02"},
      {"a text message in three fragments", {{0x01, "he"}, {0x00, "l"}, {0x80, "lo"}}, "- - text:hello"},
      {"a ping between fragments", {{0x02, "ab"}, {0x89, "p"}, {0x80, "cd"}}, "- ping:p binary:abcd"},
      {"an empty final continuation", {{0x01, "ab"}, {0x80, ""}}, "- text:ab"},
      {"fragments up to the bound", {{0x02, two_kib}, {0x80, two_kib}}, "- binary:4096"},
      {"fragments past the bound", {{0x02, two_kib}, {0x00, two_kib}, {0x80, "y"}}, "- - fail:1009"},
      {"a continuation without a start", {{0x80, "x"}}, "fail:1002"},
      {"a new message inside a fragmented one", {{0x01, "a"}, {0x81, "b"}}, "- fail:1002"},
      {"RSV1 without an extension", {{0xc1, "hi"}}, "fail:1002"},
      {"RSV2", {{0xa2, "hi"}}, "fail:1002"},
      {"RSV3 on a ping", {{0x99, ""}}, "fail:1002"},
      {"a fragmented ping", {{0x09, "p"}}, "fail:1002"},
      {"a 126-byte ping", {{0x89, std::string(126, 'p')}}, "fail:1002"},
      {"a 125-byte ping", {{0x89, std::string(125, 'p')}}, "ping:" + std::string(125, 'p')},
      {"a close without a code", {{0x88, ""}}, "close:"},
      {"a close with a code and reason", {{0x88, "\x0f\xa0" "bye"}}, "close:0fa0"},
      {"a close of one byte", {{0x88, "\x03"}}, "fail:1002"},
      {"a close with a code peers may not send", {{0x88, "\x03\xed"}}, "fail:1002"},
      {"a close with code 999", {{0x88, "\x03\xe7"}}, "fail:1002"},
      {"a close with an unassigned code", {{0x88, "\x07\xd0"}}, "fail:1002"},
      {"a pong is passed over", {{0x8a, "x"}, {0x81, "z"}}, "unknown:Pong text:z"},
      // Opcodes that mean nothing yet: once passed over as unknown.
      {"reserved data opcode 3", {{0x83, "y"}}, "fail:1002"},
      {"reserved data opcode 7", {{0x87, ""}}, "fail:1002"},
      {"reserved control opcode 0xB", {{0x8b, "y"}}, "fail:1002"},
      {"reserved control opcode 0xF", {{0x8f, ""}}, "fail:1002"},
      {"a reserved opcode inside a fragmented message", {{0x01, "a"}, {0x84, "b"}}, "- fail:1002"},
      // Text and close reasons are UTF-8: once taken and echoed as they came.
      {"text in UTF-8", {{0x81, "caf\xc3\xa9 \xf0\x9f\x98\x80"}}, "text:caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"text with bytes that are no UTF-8", {{0x81, "\xff\xfe"}}, "fail:1007"},
      {"text with an overlong form", {{0x81, "\xc0\xaf"}}, "fail:1007"},
      {"text with a surrogate", {{0x81, "\xed\xa0\x80"}}, "fail:1007"},
      {"text cut in a sequence", {{0x81, "ab\xe2\x82"}}, "fail:1007"},
      {"a sequence split over fragments is whole", {{0x01, "\xe2\x82"}, {0x80, "\xac"}}, "- text:\xe2\x82\xac"},
      {"fragments that end in half a sequence", {{0x01, "\xe2\x82"}, {0x80, "x"}}, "- fail:1007"},
      {"binary is any bytes", {{0x82, "\xff\xfe"}}, "binary:\xff\xfe"},
      {"a close reason in UTF-8", {{0x88, "\x03\xe8" "caf\xc3\xa9"}}, "close:03e8"},
      {"a close reason that is no UTF-8", {{0x88, "\x03\xe8\xff"}}, "fail:1007"},
  };
  for (const Case& c : cases) EXPECT_EQ(readAll(c.frames), c.events) << c.name;

  // Frames the parser refuses close with the code of their fault.
  EXPECT_EQ(MessageReader::refused(Error::MessageTooLarge).close_code, CloseCode::message_too_big);
  EXPECT_EQ(MessageReader::refused(Error::InvalidMessage).close_code, CloseCode::protocol_error);
  EXPECT_EQ(MessageReader::refused(Error::InvalidUtf8).close_code, CloseCode::invalid_payload);
  // 0x03ea is 1002, the protocol error code, in the byte order a close frame carries.
  EXPECT_EQ(hex(closePayload(CloseCode::protocol_error).data(), 2), "03ea");
}

}  // namespace
}  // namespace qir::http
