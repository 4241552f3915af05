// The websocket frame writer and parser: length codes at their limits, the
// writer's refusals (nothing written), masking, and frames cut at every
// byte.

#include "http/websocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace qir::http {
namespace {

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
    uint8_t out[10];
    size_t n = encodeFrameHeader(header, c.length, out);
    EXPECT_EQ(hex(out, n), c.bytes) << c.length;
  }
}

struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // What the other end received so far.
  std::string received() {
    char buf[1024];
    ssize_t n = ::recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }
  int fds[2];
};

TEST(WebsocketFrames, WriterRefusesBadFramesAndMasks) {
  struct Case {
    const char* name;
    FrameHeader header;
    size_t length;
  };
  auto header = [](uint8_t opcode, bool final, uint8_t code, bool rsv1) {
    FrameHeader h;
    h.opcode = opcode;
    h.final = final;
    h.length_code = code;
    h.rsv1 = rsv1;
    return h;
  };
  const Case refused[] = {
      {"ping over 125 bytes", header(9, true, 126, false), 126},
      {"control frame not final", header(10, false, 3, false), 3},
      {"length code of another length", header(2, true, 126, false), 125},
      {"compressed", header(2, true, 3, true), 3},
  };
  for (const Case& c : refused) {
    SocketPair pair;
    Websocket socket(pair.fds[0]);
    auto written = socket.writeDataFrame(c.header, std::string(c.length, 'x'));
    ASSERT_FALSE(written.ok()) << c.name;
    EXPECT_EQ(written.error(), Error::InvalidMessage) << c.name;
    EXPECT_EQ(pair.received(), "") << c.name;
  }

  SocketPair pair;
  Websocket socket(pair.fds[0]);
  FrameHeader masked = header(1, true, 5, false);
  masked.mask = true;
  const uint8_t key[4] = {1, 2, 3, 4};
  auto written = socket.writeDataFrame(masked, "hello", key);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, 5u);
  std::string bytes = pair.received();
  EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "8185" "01020304" "69676f686e");
}

TEST(WebsocketFrames, ParserWaitsForEveryByteOfAFrame) {
  // A masked 126-byte binary frame with a 16-bit length, then a 7-bit one
  // spelled with a 64-bit length (accepted: only the bound matters).
  std::string payload(126, 'p');
  std::string frames[2];
  frames[0] = std::string("\x82\xfe\x00\x7e", 4) + "abcd" + payload;
  frames[1] = std::string("\x81\xff\x00\x00\x00\x00\x00\x00\x00\x02", 10) + "abcd" + "xy";
  for (const std::string& frame : frames) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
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

}  // namespace
}  // namespace qir::http
