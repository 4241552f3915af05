// The hot-reload websocket of `qir dev`: the opening handshake and its
// refusals, the welcome message, echo and ping, commands, file changes
// pushed to every client, and peers that break the protocol (unmasked,
// oversized, cut off mid-frame). Protocol faults are sent as raw bytes;
// the client side of a browser is the `ws` package from npm, run by node.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/dev_server.h"
#include "support/hot_reload.h"
#include "support/support.h"

namespace qir::test {
namespace {

constexpr const char* kRfcKey = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr const char* kRfcAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

std::string upgradeRequest(int port, const std::vector<std::string>& headers) {
  std::string request = "GET /_api.hmr HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& h : headers) request += h + "\r\n";
  return request + "\r\n";
}

std::string goodUpgrade(int port) {
  return upgradeRequest(port, {"Upgrade: websocket", "Connection: keep-alive, Upgrade", "Sec-WebSocket-Version: 13",
                         std::string("Sec-WebSocket-Key: ") + kRfcKey});
}

// A client frame with its first byte as given (the final bit, the reserved
// bits, the opcode), masked with a fixed key.
std::string maskedFrameWith(uint8_t first_byte, const std::string& payload) {
  std::string frame;
  frame.push_back(static_cast<char>(first_byte));
  const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
  if (payload.size() <= 125) {
    frame.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xff));
  }
  frame.append(reinterpret_cast<const char*>(key), 4);
  for (size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<char>(payload[i] ^ key[i % 4]));
  return frame;
}

// A client frame: final, masked with a fixed key.
std::string maskedFrame(uint8_t opcode, const std::string& payload) { return maskedFrameWith(0x80 | opcode, payload); }

const std::string kCloseFrame = maskedFrame(8, "");
// The server's answer to it: a close frame without a code.
const std::string kCloseAnswer("\x88\x00", 2);

// The status line and headers of an answer.
std::string headOf(const std::string& response) { return response.substr(0, response.find("\r\n\r\n")); }

// The bytes after the handshake's answer.
std::string framesOf(const std::string& response) {
  size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

/// The suite's projects, and its node client's scenarios.
class HotReload : public HotReloadTest {
 protected:
  /// A page alone.
  void writePage() const { project().write("public/index.html", "<h1>hi</h1>\n"); }
  /// The page and sources beside it.
  void writeSources() const {
    writePage();
    project().write("src/app.ts", "export const a: number = 1;\n");
    project().write("src/data.json", "{\"n\": 1}\n");
  }
  /// a.css importing b.css.
  void addStylesheets() const {
    project().write("src/a.css", "@import \"./b.css\";\n.a { color: red }\n");
    project().write("src/b.css", ".b { color: blue }\n");
  }
  /// Runs one scenario of the client script (see there).
  RunResult runScenario(const std::string& scenario, const std::string& file = "") const;
  /// Runs a list of steps in one client: each step is [op, a, b] (see the
  /// client script); the lines it printed.
  std::string runSteps(const std::string& steps) const;
};

TEST_F(HotReload, HandshakeAnswers) {
  writePage();
  ASSERT_TRUE(open());

  std::string accepted = httpExchange(port(), {goodUpgrade(port()), kCloseFrame}, 200);
  EXPECT_EQ(statusLine(accepted), "HTTP/1.1 101 ACTIVATING WEBSOCKET");
  EXPECT_EQ(headerValue(accepted, "Sec-WebSocket-Accept"), kRfcAccept);
  EXPECT_EQ(headerValue(accepted, "Upgrade"), "websocket");
  EXPECT_EQ(headerValue(accepted, "Connection"), "Upgrade");
  // A client that asks for no protocol is named none: it would fail the
  // connection (it once got "qir-hmr" whatever it asked for).
  EXPECT_EQ(headOf(accepted).find("Sec-WebSocket-Protocol"), std::string::npos) << accepted;
  // The welcome: one unmasked binary frame of 10 bytes, kind 1, reloader
  // live (hot reload on, no fast refresh).
  // The close is answered with a close.
  std::string frames = framesOf(accepted);
  ASSERT_EQ(frames.size(), 14u) << hex(frames);
  EXPECT_EQ(hex(frames.substr(12)), hex(kCloseAnswer));
  EXPECT_EQ(hex(frames.substr(0, 2)), "820a");
  EXPECT_EQ(frames[2 + 4], 1);
  EXPECT_EQ(frames[2 + 9], 2);
  EXPECT_TRUE(server().waitForOutput("101 Hot Module Reloading connected.\n")) << server().out();
  EXPECT_TRUE(server().waitForOutput("Websocket closed.\n")) << server().out();

  struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::string expected;  // the whole answer
  };
  const std::string key = std::string("Sec-WebSocket-Key: ") + kRfcKey;
  // Every refusal is a whole answer. Once: the failed upgrade check got "the
  // status line alone, with no headers and no blank line", and a missing
  // version or key got "no answer".
  const std::string no_upgrade =
      "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\nConnection: close\r\n"
      "Content-Type: text/plain;charset=utf-8\r\nContent-Length: 82\r\n\r\n"
      "This path is the hot-reload websocket; the request asks for no websocket upgrade.\n";
  const std::string versions =
      "HTTP/1.1 426 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\nSec-WebSocket-Version: 7,8,13\r\n\r\n";
  const std::string no_key =
      "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\nConnection: close\r\n"
      "Content-Type: text/plain;charset=utf-8\r\nContent-Length: 59\r\n\r\n"
      "The websocket upgrade carries no usable Sec-WebSocket-Key.\n";
  const Case refused[] = {
      {"Connection part that is not Upgrade",
       {"Upgrade: websocket", "Connection: keep-alive, Upgrade2", "Sec-WebSocket-Version: 13", key}, no_upgrade},
      {"no Upgrade header", {"Connection: Upgrade", "Sec-WebSocket-Version: 13", key}, no_upgrade},
      {"no upgrade at all", {}, no_upgrade},
      {"unsupported version", {"Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 12", key}, versions},
      {"version that is no number", {"Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: abc", key},
       versions},
      {"no version", {"Upgrade: websocket", "Connection: Upgrade", key}, versions},
      {"no key", {"Upgrade: WebSocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13"}, no_key},
      {"short key", {"Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13", "Sec-WebSocket-Key: abc"},
       no_key},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(httpExchange(port(), {upgradeRequest(port(), c.headers)}), c.expected) << c.name;
  }
  // Once accepted: an upgrade in HTTP/1.0, two keys (which one the accept
  // key answers is a guess), and keys that are not 16 bytes in base64.
  const std::vector<std::string> upgrade = {"Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13"};
  auto with = [&](const std::vector<std::string>& more) {
    std::vector<std::string> headers = upgrade;
    headers.insert(headers.end(), more.begin(), more.end());
    return headers;
  };
  std::string in_http_1_0 = upgradeRequest(port(), with({key}));
  in_http_1_0.replace(in_http_1_0.find("HTTP/1.1"), 8, "HTTP/1.0");
  EXPECT_EQ(httpExchange(port(), {in_http_1_0}),
            "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\nConnection: close\r\n"
            "Content-Type: text/plain;charset=utf-8\r\nContent-Length: 46\r\n\r\n"
            "A websocket upgrade is a request of HTTP/1.1.\n");
  const Case bad_keys[] = {
      {"two keys", with({key, "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA=="}), no_key},
      {"a key of 6 bytes", with({"Sec-WebSocket-Key: AAAAAAAA"}), no_key},
      {"a key that is no base64", with({"Sec-WebSocket-Key: not base64 at all!!"}), no_key},
      {"a key of 20 bytes", with({"Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAAAAAAA="}), no_key},
      {"a key without its padding", with({"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ"}), no_key},
      {"a key with a digit outside base64", with({"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZ-=="}), no_key},
  };
  for (const Case& c : bad_keys) {
    EXPECT_EQ(httpExchange(port(), {upgradeRequest(port(), c.headers)}), c.expected) << c.name;
  }
  // The protocol is named when the client offers it, among others or not.
  struct Offer {
    std::vector<std::string> headers;
    const char* named;  // the answer's Sec-WebSocket-Protocol, "" for none
  };
  const Offer offers[] = {
      {{"Sec-WebSocket-Protocol: qir-hmr"}, "qir-hmr"},
      {{"Sec-WebSocket-Protocol: other"}, ""},
      {{"Sec-WebSocket-Protocol: other, qir-hmr"}, "qir-hmr"},
      {{"Sec-WebSocket-Protocol: other", "Sec-WebSocket-Protocol: qir-hmr"}, "qir-hmr"},
      {{"Sec-WebSocket-Protocol: QIR-HMR"}, ""},
      {{"Sec-WebSocket-Protocol: qir-hmr2"}, ""},
  };
  for (const Offer& o : offers) {
    std::vector<std::string> headers = with({key});
    headers.insert(headers.end(), o.headers.begin(), o.headers.end());
    const std::string answer = httpExchange(port(), {upgradeRequest(port(), headers), kCloseFrame}, 200);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 101 ACTIVATING WEBSOCKET") << o.headers.back();
    EXPECT_EQ(headerValue(answer, "Sec-WebSocket-Protocol"), o.named) << o.headers.back();
    EXPECT_EQ(headOf(answer).find("Sec-WebSocket-Protocol") != std::string::npos, *o.named != 0) << o.headers.back();
  }
  // Header names are matched in any case, as HTTP defines them. Once: "A
  // request whose upgrade header name is written in lower case fails the
  // upgrade check and gets the 400 status line."
  std::string lower = httpExchange(
      port(),
      {upgradeRequest(port(), {"upgrade: websocket", "connection: Upgrade", "sec-websocket-version: 13", "sec-websocket-key: " +
                                                                                                  std::string(kRfcKey)}),
       kCloseFrame},
      200);
  EXPECT_EQ(statusLine(lower), "HTTP/1.1 101 ACTIVATING WEBSOCKET");
  EXPECT_EQ(headerValue(lower, "Sec-WebSocket-Accept"), kRfcAccept);
  // A trailing slash is another path: not the websocket.
  EXPECT_NE(statusLine(httpGet(port(), "/_api.hmr/")), "HTTP/1.1 101 ACTIVATING WEBSOCKET");
}

// How the welcome tells the page to reload: not at all without hot
// reloading, fast refresh only when the node_modules bundle holds the
// refresh runtime, a full reload otherwise.
TEST_F(HotReload, WelcomeNamesTheReloader) {
  struct Case {
    const char* name;
    bool refresh_bundle;
    std::vector<std::string> args;
    int reloader;
  };
  const Case cases[] = {
      {"hot reload without a bundle", false, {}, 2},
      {"no hot reload", false, {"--platform", "node"}, 1},
      {"a bundle with react-refresh", true, {}, 3},
  };
  for (const Case& c : cases) {
    freshProject();
    writePage();
    if (c.refresh_bundle) {
      project().write("node_modules/react-refresh/package.json",
                      "{\"name\": \"react-refresh\", \"version\": \"0.14.2\", \"main\": \"runtime.js\"}");
      project().write("node_modules/react-refresh/runtime.js", "exports.injectIntoGlobalHook = function () {};\n");
      RunOptions in;
      in.cwd = project().path();
      RunResult bundled = runQir({"qir", "./node_modules/react-refresh/runtime.js"}, in);
      ASSERT_EQ(bundled.status, 0) << bundled.err;
    }
    ASSERT_TRUE(open(HotReloadClient::raw_socket, c.args)) << c.name;
    std::string frames = framesOf(httpExchange(port(), {goodUpgrade(port()), kCloseFrame}, 200));
    ASSERT_EQ(frames.size(), 14u) << c.name << " " << hex(frames);
    EXPECT_EQ(frames[2 + 9], c.reloader) << c.name;
  }
}

TEST_F(HotReload, FramesOfOneReceiveAndSplitFrames) {
  writePage();
  ASSERT_TRUE(open());

  // Two text frames and a ping in one send, then a frame cut in two sends:
  // every complete frame is answered, the partial one once it is whole.
  std::string split = maskedFrame(1, "split");
  std::string response = httpExchange(
      port(),
      {goodUpgrade(port()), maskedFrame(1, "ab") + maskedFrame(1, "cd") + maskedFrame(9, "xyz") + split.substr(0, 4),
       split.substr(4), kCloseFrame},
      200);
  std::string frames = framesOf(response);
  ASSERT_GE(frames.size(), 12u);
  EXPECT_EQ(hex(frames.substr(12)), hex(std::string("\x81\x02"
                                                    "ab"
                                                    "\x81\x02"
                                                    "cd"
                                                    "\x8a\x03"
                                                    "xyz"
                                                    "\x81\x05"
                                                    "split") +
                                        kCloseAnswer));
}

TEST_F(HotReload, ProtocolFaultsEndOnlyThatClient) {
  writePage();
  ASSERT_TRUE(open());

  struct Case {
    const char* name;
    std::string frame;
    std::string close;  // the close frame the server answers with
    const char* error;
  };
  const std::string protocol_error("\x88\x02\x03\xea", 4);  // 1002
  const std::string too_big("\x88\x02\x03\xf1", 4);         // 1009
  const std::string unmasked = std::string("\x81\x02", 2) + "hi";
  // 2^63 bytes: the top bit of the 64-bit length.
  const std::string top_bit = std::string("\x82\xff\x80\x00\x00\x00\x00\x00\x00\x00", 10) + "abcd";
  const std::string huge = std::string("\x82\xff\x00\x00\x00\x01\x00\x00\x00\x00", 10) + "abcd";
  const std::string too_long = maskedFrame(2, std::string(5000, 'x'));
  const Case cases[] = {
      {"unmasked frame", unmasked, protocol_error, "ERR: error.InvalidMessage\n"},
      {"length with the top bit set", top_bit, protocol_error, "ERR: error.InvalidMessage\n"},
      {"4 GiB frame", huge, too_big, "ERR: error.MessageTooLarge\n"},
      {"frame longer than the receive buffer", too_long, too_big, "ERR: error.MessageTooLarge\n"},
  };
  for (const Case& c : cases) {
    std::string before = server().err();
    std::string response = httpExchange(port(), {goodUpgrade(port()), c.frame}, 200);
    // The welcome, then a close frame with the fault's code: nothing echoed.
    EXPECT_EQ(hex(framesOf(response).substr(12)), hex(c.close)) << c.name;
    for (int i = 0; i < 200 && server().err().size() == before.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server().err().substr(before.size()), c.error) << c.name;
  }

  // 4 MB in fragments of 64 KB, sent at once: the server ends the client at
  // the first with the rest unread. Once it closed the socket so, which
  // reset the connection: the client's send failed and a client that stops
  // at that (a browser) never read the close frame. Now all of it is read
  // away and the connection ends in order after the close frame.
  {
    int fd = connectTo(port());
    ASSERT_GE(fd, 0);
    std::string upgrade = goodUpgrade(port());
    ASSERT_EQ(::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), static_cast<ssize_t>(upgrade.size()));
    std::string fragments = maskedFrameWith(0x02, std::string(64000, 'x'));
    for (int i = 1; i < 64; ++i) fragments += maskedFrameWith(i == 63 ? 0x80 : 0x00, std::string(64000, 'x'));
    size_t sent = 0;
    while (sent < fragments.size()) {
      ssize_t n = ::send(fd, fragments.data() + sent, fragments.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    EXPECT_EQ(sent, fragments.size()) << "the send failed: " << std::strerror(errno);
    std::string received;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) received.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(n, 0) << "the connection ended with " << std::strerror(errno);
    EXPECT_EQ(hex(framesOf(received).substr(12)), hex(too_big));
    ::close(fd);
  }

  // A client that vanishes in the middle of a frame.
  {
    int fd = connectTo(port());
    ASSERT_GE(fd, 0);
    std::string upgrade = goodUpgrade(port());
    ASSERT_EQ(::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), static_cast<ssize_t>(upgrade.size()));
    std::string received;
    char buf[4096];
    while (framesOf(received).size() < 12) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      received.append(buf, static_cast<size_t>(n));
    }
    std::string partial = maskedFrame(1, "hello").substr(0, 8);
    (void)::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
    ::close(fd);
  }
  EXPECT_TRUE(server().waitForOutput("Websocket closed.\n")) << server().out();

  // The server still serves requests and clients.
  EXPECT_EQ(statusLine(httpGet(port(), "/index.html")), "HTTP/1.1 200 OK");
  std::string again = httpExchange(port(), {goodUpgrade(port()), maskedFrame(1, "ok") + kCloseFrame}, 200);
  EXPECT_EQ(hex(framesOf(again).substr(12)), hex("\x81\x02ok" + kCloseAnswer));
}

// The protocol's frame rules, frame by frame over a raw socket: what the
// server sends after the welcome. Once the reserved bits were ignored, a
// continuation without a start was passed over as an unknown opcode, a
// non-final text fragment was echoed as a whole frame, a fragmented ping
// and a 126-byte one were answered or read, and "no close frame is sent
// back".
TEST_F(HotReload, FrameRules) {
  writePage();
  ASSERT_TRUE(open());
  const std::string protocol_error("\x88\x02\x03\xea", 4);
  const std::string invalid_payload("\x88\x02\x03\xef", 4);  // 1007
  const std::string two_kib(2048, 'x');
  struct Case {
    const char* name;
    std::string frames;
    std::string answer;
    const char* error;  // what standard error says, "" for nothing
  };
  const Case cases[] = {
      {"a close with a code is answered with that code", maskedFrameWith(0x88, std::string("\x03\xe8", 2) + "bye"),
       std::string("\x88\x02\x03\xe8", 4), ""},
      {"a text message in three fragments is echoed whole",
       maskedFrameWith(0x01, "he") + maskedFrameWith(0x00, "l") + maskedFrameWith(0x80, "lo") + kCloseFrame,
       "\x81\x05hello" + kCloseAnswer, ""},
      {"a ping between fragments is answered at once",
       maskedFrameWith(0x01, "ab") + maskedFrameWith(0x89, "p") + maskedFrameWith(0x80, "cd") + kCloseFrame,
       "\x8a\x01p\x81\x04" "abcd" + kCloseAnswer, ""},
      {"fragments up to the bound", maskedFrameWith(0x01, two_kib) + maskedFrameWith(0x80, two_kib) + kCloseFrame,
       std::string("\x81\x7e\x10\x00", 4) + std::string(4096, 'x') + kCloseAnswer, ""},
      {"a fragment alone is no message", maskedFrameWith(0x01, "half") + kCloseFrame, kCloseAnswer, ""},
      {"RSV1 without an extension", maskedFrameWith(0xc1, "hi"), protocol_error, "ERR: error.InvalidMessage\n"},
      {"RSV3 on a ping", maskedFrameWith(0x99, "p"), protocol_error, "ERR: error.InvalidMessage\n"},
      {"a continuation without a start", maskedFrameWith(0x80, "x"), protocol_error, "ERR: error.InvalidMessage\n"},
      {"a new message inside a fragmented one", maskedFrameWith(0x01, "a") + maskedFrameWith(0x81, "b"), protocol_error,
       "ERR: error.InvalidMessage\n"},
      {"a fragmented ping", maskedFrameWith(0x09, "p"), protocol_error, "ERR: error.InvalidMessage\n"},
      {"a 126-byte ping", maskedFrameWith(0x89, std::string(126, 'p')), protocol_error, "ERR: error.InvalidMessage\n"},
      {"a close of one byte", maskedFrameWith(0x88, "\x03"), protocol_error, "ERR: error.InvalidMessage\n"},
      {"a message past the bound",
       maskedFrameWith(0x02, two_kib) + maskedFrameWith(0x00, two_kib) + maskedFrameWith(0x80, "y"),
       std::string("\x88\x02\x03\xf1", 4), "ERR: error.MessageTooLarge\n"},
      // Once: reserved opcodes were passed over ("Websocket unknown opcode:
      // Res3"), text that is no UTF-8 was echoed, and a close with such a
      // reason was answered 1000.
      {"reserved opcode 3", maskedFrameWith(0x83, "y"), protocol_error, "ERR: error.InvalidMessage\n"},
      {"reserved opcode 0xB", maskedFrameWith(0x8b, "y"), protocol_error, "ERR: error.InvalidMessage\n"},
      {"text that is no UTF-8", maskedFrameWith(0x81, "\xff\xfe"), invalid_payload, "ERR: error.InvalidUtf8\n"},
      {"text with an overlong form", maskedFrameWith(0x81, "\xc0\xaf"), invalid_payload, "ERR: error.InvalidUtf8\n"},
      {"text with a surrogate", maskedFrameWith(0x81, "\xed\xa0\x80"), invalid_payload, "ERR: error.InvalidUtf8\n"},
      {"a close reason that is no UTF-8", maskedFrameWith(0x88, "\x03\xe8\xff\xfe"), invalid_payload,
       "ERR: error.InvalidUtf8\n"},
      {"text in UTF-8 is echoed", maskedFrameWith(0x81, "\xc3\xa9") + kCloseFrame, "\x81\x02\xc3\xa9" + kCloseAnswer, ""},
      // Commands that are no commands: once the connection closed with no
      // close frame.
      {"a command of one byte", maskedFrameWith(0x82, "\x01"), protocol_error, ""},
      {"a build command of 8 bytes", maskedFrameWith(0x82, std::string("\x01\x07\0\0\0\x04\x03\x02", 8)), protocol_error,
       ""},
      {"a command of a kind the server does not know", maskedFrameWith(0x82, std::string("\x63\0\0\0\0\0\0\0\0", 9)),
       std::string("\x88\x02\x03\xeb", 4), ""},
  };
  for (const Case& c : cases) {
    std::string before = server().err();
    std::string response = httpExchange(port(), {goodUpgrade(port()), c.frames}, 200);
    ASSERT_GE(framesOf(response).size(), 12u) << c.name;
    EXPECT_EQ(hex(framesOf(response).substr(12)), hex(c.answer)) << c.name;
    for (int i = 0; i < 100 && *c.error && server().err().size() == before.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server().err().substr(before.size()), c.error) << c.name;
  }
}

// The node script: a `ws` client that runs one scenario and prints what it
// received as hex lines.
constexpr const char* kClientScript = R"JS(
const WebSocket = require(process.argv[2]);
const fs = require('fs');
const [, , , port, scenario, file] = process.argv;
const url = `ws://127.0.0.1:${port}/_api.hmr`;
const hex = (data) => Buffer.from(data).toString('hex');
const fail = (why) => { console.log('FAIL ' + why); process.exit(1); };
// Only to tell a hang: a loaded machine under a sanitizer is slow.
// What the client waits for, said when it times out.
let waitingFor = 'the start';
setTimeout(() => fail('timeout waiting for ' + waitingFor), 60000);

function client() {
  const ws = new WebSocket(url, 'qir-hmr');
  const queue = [], waiting = [];
  ws.on('message', (data, isBinary) => {
    const item = (isBinary ? 'bin ' : 'text ') + hex(data);
    if (waiting.length) waiting.shift()(item); else queue.push(item);
  });
  ws.on('error', (e) => fail('error ' + e.message));
  ws.next = () => new Promise((r) => queue.length ? r(queue.shift()) : waiting.push(r));
  ws.opened = new Promise((r) => ws.on('open', r));
  return ws;
}

(async () => {
  if (scenario === 'session') {
    const ws = client();
    await ws.opened;
    console.log('protocol ' + ws.protocol);
    console.log('welcome ' + (await ws.next()));
    ws.send('echo me');
    console.log('echo ' + (await ws.next()));
    const pong = new Promise((r) => ws.on('pong', (d) => r(hex(d))));
    ws.ping(Buffer.from('abc'));
    console.log('pong ' + (await pong));
    // A manifest command: not built, the connection stays open.
    ws.send(Buffer.from([2, 0, 0, 0, 0]));
    // A build command: timestamp 7, id 0x01020304.
    ws.send(Buffer.from([1, 7, 0, 0, 0, 4, 3, 2, 1]));
    console.log('build ' + (await ws.next()));
    ws.close();
    await new Promise((r) => ws.on('close', r));
    console.log('closed');
  } else if (scenario === 'broadcast') {
    const a = client(), b = client();
    await Promise.all([a.opened, b.opened]);
    await Promise.all([a.next(), b.next()]);
    fs.writeFileSync(file, '<h1>changed</h1>\n');
    const [ma, mb] = await Promise.all([a.next(), b.next()]);
    console.log('a ' + ma);
    console.log('b ' + mb);
    a.close(); b.close();
  } else if (scenario === 'steps') {
    // Steps from a JSON file: edits, requests and build commands in order,
    // each result printed as one line.
    const [steps, serverOut] = JSON.parse(fs.readFileSync(file, 'utf8'));
    const ws = client();
    await ws.opened;
    await ws.next();
    let change = null, mark = 0;
    const logText = () => fs.readFileSync(serverOut, 'utf8');
    const isChange = (m) => Buffer.from(m.slice(4, 14), 'hex')[4] === 2;
    // The answer to a build command: a file may be announced more than once
    // meanwhile (when it is created, then when it is written).
    const reply = async (onChange = () => {}) => {
      let m = await ws.next();
      while (isChange(m)) {
        onChange();
        m = await ws.next();
      }
      return m;
    };
    for (const [op, a, b] of steps) {
      if (op === 'write') fs.writeFileSync(a, b);
      else if (op === 'unlink') fs.unlinkSync(a);
      else if (op === 'rename') fs.renameSync(a, b);
      else if (op === 'rmrf') fs.rmSync(a, { recursive: true, force: true });
      else if (op === 'mkdir') fs.mkdirSync(a, { recursive: true });
      else if (op === 'mark') mark = logText().length;
      else if (op === 'waitlog') {
        while (!logText().slice(mark).includes(a)) await new Promise((r) => setTimeout(r, 5));
      } else if (op === 'get') {
        const res = await fetch(`http://127.0.0.1:${port}${a}`);
        console.log(`${b} ${res.status} ${hex(Buffer.from(await res.arrayBuffer()))}`);
      } else if (op === 'change') {
        const m = await ws.next();
        const bytes = Buffer.from(m.slice(4), 'hex');
        if (bytes[4] !== 2) fail('not a change: ' + m);
        change = { timestamp: bytes.readUInt32LE(0), id: bytes.readUInt32LE(5) };
        console.log(`${a} ${m}`);
      } else if (op === 'build') {
        const command = Buffer.alloc(9);
        command[0] = 1;
        command.writeUInt32LE(change ? change.timestamp : 0, 1);
        command.writeUInt32LE(b === undefined ? change.id : Number(b), 5);
        ws.send(command);
        console.log(`${a} ${await reply()}`);
      } else if (op === 'fds') {
        // The server's open descriptors: [fds, pid, label].
        console.log(`${b} ${fs.readdirSync(`/proc/${a}/fd`).length}`);
      } else if (op === 'saves' || op === 'rewrites') {
        // [saves, file, count]: each save a new file renamed over the old
        // one; [rewrites, file, count]: each a delete and a new file (which
        // may get the deleted one's inode number). Each is announced and
        // rebuilt with its own text.
        const count = Number(b);
        let changes = 0;
        for (let i = 0; i < count; i++) {
          const text = `export const saved${i} = ${i};\n`;
          if (op === 'rewrites') {
            fs.unlinkSync(a);
            fs.writeFileSync(a, text);
          } else {
            fs.writeFileSync(a + '.tmp', text);
            fs.renameSync(a + '.tmp', a);
          }
          waitingFor = `the change of save ${i}`;
          let m = await ws.next();
          while (!isChange(m)) m = await ws.next();
          changes++;
          waitingFor = `the rebuild of save ${i}`;
          const bytes = Buffer.from(m.slice(4), 'hex');
          const command = Buffer.alloc(9);
          command[0] = 1;
          bytes.copy(command, 1, 0, 4);
          bytes.copy(command, 5, 5, 9);
          ws.send(command);
          const built = await reply(() => changes++);
          if (!Buffer.from(built.slice(4), 'hex').includes(`var saved${i} = ${i};`)) fail(`save ${i}: ${built}`);
        }
        console.log(`${op} ${count} ${changes >= count ? 'all announced' : changes}`);
      }
    }
    ws.close();
  }
  process.exit(0);
})();
)JS";

RunResult HotReload::runScenario(const std::string& scenario, const std::string& file) const {
  return runClient(kClientScript, {std::to_string(port()), scenario, file});
}

/// What a request for a file gets, with its root-relative imports made
/// absolute for the host the websocket client connected to: a rebuilt
/// module runs from memory, where a root-relative import has no base.
std::string servedForClient(const std::string& served, int port) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  std::string out;
  for (size_t i = 0; i < served.size(); i++) {
    if (served.compare(i, 7, "from \"/") == 0) {
      out += "from \"" + origin;
      i += 5;
    } else if (served.compare(i, 5, "url(/") == 0) {
      out += "url(" + origin;
      i += 3;
    } else {
      out += served[i];
    }
  }
  return out;
}

std::string lineStartingWith(const std::string& out, const std::string& prefix) {
  size_t at = out.find(prefix);
  if (at == std::string::npos) return "";
  return out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size());
}

TEST_F(HotReload, BrowserClientSession) {
  QIR_SKIP_WITHOUT_WS();
  writePage();
  ASSERT_TRUE(open(HotReloadClient::ws));

  RunResult client = runScenario("session");
  ASSERT_EQ(client.status, 0) << client.out << client.err << server().err();
  EXPECT_EQ(lineStartingWith(client.out, "protocol "), "qir-hmr");
  std::string welcome = lineStartingWith(client.out, "welcome bin ");
  ASSERT_EQ(welcome.size(), 20u) << client.out;
  EXPECT_EQ(welcome.substr(8, 2), "01");   // kind: welcome
  EXPECT_EQ(welcome.substr(18, 2), "02");  // reloader: live
  EXPECT_EQ(lineStartingWith(client.out, "echo "), "text " + hex("echo me"));
  EXPECT_EQ(lineStartingWith(client.out, "pong "), hex("abc"));
  // Build failure (kind 4): id, the command's timestamp, no loader, no
  // path, an empty log: 30 bytes.
  std::string build = lineStartingWith(client.out, "build bin ");
  ASSERT_EQ(build.size(), 60u) << client.out;
  EXPECT_EQ(build.substr(8), "04" "04030201" "07000000" "00" "00000000" "000000000000000000000000");
  // The terminal says why (once it said "Error: " and nothing more).
  EXPECT_NE(server().err().find("Error: no watched file has the id 16909060\n"), std::string::npos) << server().err();
  EXPECT_NE(client.out.find("closed\n"), std::string::npos);
  EXPECT_NE(server().err().find("[Websocket]: Unknown cmd: 2. This might be a version mismatch. Try updating your "
                              "node_modules.qir\n"),
            std::string::npos)
      << server().err();
}

TEST_F(HotReload, FileChangeReachesEveryClient) {
  QIR_SKIP_WITHOUT_WS();
  writePage();
  // A served file is watched.
  ASSERT_TRUE(open(HotReloadClient::ws, {}, {"/index.html"}));
  ASSERT_TRUE(server().waitForOutput("Watcher started\n")) << server().out();

  RunResult client = runScenario("broadcast", project() / "public/index.html");
  ASSERT_EQ(client.status, 0) << client.out << client.err << server().err();
  std::string a = lineStartingWith(client.out, "a bin "), b = lineStartingWith(client.out, "b bin ");
  ASSERT_EQ(a.size(), 20u) << client.out;
  EXPECT_EQ(a.substr(8, 2), "02");  // kind: file change
  EXPECT_EQ(a.substr(10), b.substr(10));
}

// The hot-reload messages, read back field by field.
struct Message {
  uint32_t timestamp = 0;
  uint8_t kind = 0;
  uint32_t id = 0;
  uint32_t from_timestamp = 0;
  uint8_t loader = 0;
  std::string path;
  /// Build success: the module text after the structure.
  std::string text;
  /// Build failure: the log.
  uint32_t warnings = 0, errors = 0;
  struct Msg {
    uint32_t kind = 0;
    std::string text, file, line_text;
    int32_t line = 0, column = 0;
  };
  std::vector<Msg> msgs;
  bool complete = false;
};

class Bytes {
 public:
  explicit Bytes(std::string b) : b_(std::move(b)) {}
  bool ok() const { return ok_; }
  bool done() const { return at_ == b_.size(); }
  uint8_t u8() { return need(1) ? static_cast<uint8_t>(b_[at_++]) : 0; }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b_[at_ + i])) << (8 * i);
    at_ += 4;
    return v;
  }
  std::string str() { return take(u32()); }
  std::string take(size_t n) {
    if (!need(n)) return "";
    std::string out = b_.substr(at_, n);
    at_ += n;
    return out;
  }

 private:
  bool need(size_t n) {
    if (b_.size() - at_ < n) ok_ = false;
    return ok_;
  }
  std::string b_;
  size_t at_ = 0;
  bool ok_ = true;
};

std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// Decodes one message printed by the client as "bin <hex>".
Message decode(const std::string& line) {
  Message m;
  if (!line.starts_with("bin ")) return m;
  Bytes in(unhex(line.substr(4)));
  m.timestamp = in.u32();
  m.kind = in.u8();
  m.id = in.u32();
  if (m.kind == 2) {
    m.loader = in.u8();
  } else if (m.kind == 3 || m.kind == 4) {
    m.from_timestamp = in.u32();
    m.loader = in.u8();
    m.path = in.str();
    if (m.kind == 3) {
      m.text = in.take(in.u32());
    } else {
      m.warnings = in.u32();
      m.errors = in.u32();
      uint32_t count = in.u32();
      for (uint32_t i = 0; i < count && in.ok(); ++i) {
        Message::Msg msg;
        msg.kind = in.u32();
        // The message data: tagged fields up to a 0 tag.
        for (uint8_t tag = in.u8(); tag != 0 && in.ok(); tag = in.u8()) {
          if (tag == 1) {
            msg.text = in.str();
          } else if (tag == 2) {
            msg.file = in.str();
            (void)in.str();  // namespace
            msg.line = static_cast<int32_t>(in.u32());
            msg.column = static_cast<int32_t>(in.u32());
            msg.line_text = in.str();
            (void)in.str();  // suggestion
            (void)in.u32();  // offset
          } else {
            return m;
          }
        }
        uint32_t notes = in.u32();
        if (notes != 0) return m;
        m.msgs.push_back(msg);
      }
    }
  }
  m.complete = in.ok() && in.done();
  return m;
}

std::string HotReload::runSteps(const std::string& steps) const {
  TempDir dir;
  std::string file = dir.write("steps.json", "[" + steps + ", \"" + server().outPath() + "\"]");
  RunResult client = runScenario("steps", file);
  EXPECT_EQ(client.status, 0) << client.out << client.err << server().err();
  return client.out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out + "\"";
}

std::string step(const std::string& op, const std::string& a = "", const std::string& b = "") {
  std::string out = "[" + quoted(op);
  if (!a.empty() || !b.empty()) out += ", " + quoted(a);
  if (!b.empty()) out += ", " + quoted(b);
  return out + "]";
}

std::string steps(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i];
  return out + "]";
}

TEST_F(HotReload, BuildCommandsAnswerWithTheRebuiltModuleOrTheLog) {
  QIR_SKIP_WITHOUT_WS();
  writeSources();
  ASSERT_TRUE(open(HotReloadClient::ws, {}, {"/src/app.ts", "/src/data.json"}));
  const std::string app = project() / "src/app.ts", data = project() / "src/data.json";
  std::string out = runSteps(steps({step("write", app, "export const a: number = 41 + 1;\n"), step("change", "c1"),
                                    step("build", "ok"), step("get", "/src/app.ts", "ok-served"),
                                    step("write", data, "{\"n\": [2]}\n"), step("change", "c2"), step("build", "json"),
                                    step("get", "/src/data.json", "json-served"),
                                    step("write", app, "export const a: number = ;\n"), step("change", "c3"),
                                    step("build", "broken")}));

  struct Case {
    const char* change;
    const char* build;
    uint8_t loader;
    const char* path;
    const char* text;
  };
  // The rebuilt text is what a request for the file gets.
  const Case cases[] = {
      // Printed for hot reloading: the module's code runs inside its record.
      {"c1", "ok", 3, "src/app.ts", "var a = 41 + 1;"},
      {"c2", "json", 7, "src/data.json", "export default {n: ["},
  };
  for (const Case& c : cases) {
    Message change = decode(lineStartingWith(out, std::string(c.change) + " "));
    Message built = decode(lineStartingWith(out, std::string(c.build) + " "));
    ASSERT_TRUE(built.complete) << c.build << "\n" << out;
    EXPECT_EQ(built.kind, 3) << c.build;
    EXPECT_EQ(built.id, change.id) << c.build;
    EXPECT_EQ(built.from_timestamp, change.timestamp) << c.build;
    EXPECT_EQ(built.loader, c.loader) << c.build;
    EXPECT_EQ(built.path, c.path) << c.build;
    EXPECT_NE(built.text.find(c.text), std::string::npos) << built.text;
    EXPECT_EQ(built.text, servedForClient(unhex(lineStartingWith(out, std::string(c.build) + "-served 200 ")), port()))
        << c.build;
  }
  EXPECT_NE(server().out().find("built src/app.ts (1+ LOC)\n"), std::string::npos) << server().out();

  // A syntax error: the failure names the module and carries its log,
  // which the terminal shows too.
  Message change = decode(lineStartingWith(out, "c3 "));
  Message broken = decode(lineStartingWith(out, "broken "));
  ASSERT_TRUE(broken.complete) << out;
  EXPECT_EQ(broken.kind, 4);
  EXPECT_EQ(broken.id, change.id);
  EXPECT_EQ(broken.from_timestamp, change.timestamp);
  EXPECT_EQ(broken.loader, 3);
  EXPECT_EQ(broken.path, "src/app.ts");
  EXPECT_EQ(broken.warnings, 0u);
  ASSERT_GE(broken.errors, 1u);
  ASSERT_FALSE(broken.msgs.empty());
  EXPECT_EQ(broken.msgs[0].kind, 1u);
  EXPECT_EQ(broken.msgs[0].text, "Unexpected ;");
  EXPECT_EQ(broken.msgs[0].file, "src/app.ts");
  EXPECT_EQ(broken.msgs[0].line, 1);
  EXPECT_EQ(broken.msgs[0].column, 26);
  EXPECT_EQ(broken.msgs[0].line_text, "export const a: number = ;\n");
  EXPECT_NE(server().err().find("Error: src/app.ts\n"), std::string::npos) << server().err();
  EXPECT_NE(server().err().find("error: Unexpected ;\nexport const a: number = ;\n"), std::string::npos) << server().err();
}

// An edit that imports a file of a package the node_modules bundle lacks:
// the client and the terminal are told to run `qir qir` (and, since the
// server keeps its bundle, to start it again), and the client stays, so
// the next edit is rebuilt.
TEST_F(HotReload, AnImportTheBundleLacksIsAFailureThatSaysWhatToRun) {
  QIR_SKIP_WITHOUT_WS();
  writeSources();
  project().write("src/app.ts", "import { x } from \"pkg\";\nexport const a = x;\n");
  project().write("node_modules/pkg/package.json", R"({"name":"pkg","version":"1.0.0","main":"index.js"})");
  project().write("node_modules/pkg/index.js", "exports.x = 1;\n");
  project().write("node_modules/pkg/extra.js", "exports.y = 2;\n");
  RunResult bundled = runQir({"qir", "./src/app.ts"}, {.cwd = project().path()});
  ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;
  ASSERT_TRUE(open(HotReloadClient::ws, {}, {"/src/app.ts"}));
  const std::string app = project() / "src/app.ts";
  std::string out = runSteps(steps({step("write", app, "import { y } from \"pkg/extra.js\";\nexport const a = y;\n"),
                                    step("change", "c1"), step("build", "stale"),
                                    step("get", "/src/app.ts", "stale-served"),
                                    step("write", app, "import { x } from \"pkg\";\nexport const a = x + 1;\n"),
                                    step("change", "c2"), step("build", "after")}));
  const char* message = "New dependency import: \"pkg/extra.js\"\nPlease run `qir qir` to update the .qir.";
  Message stale = decode(lineStartingWith(out, "stale "));
  ASSERT_TRUE(stale.complete) << out;
  EXPECT_EQ(stale.kind, 4);
  EXPECT_EQ(stale.id, decode(lineStartingWith(out, "c1 ")).id);
  EXPECT_EQ(stale.path, "src/app.ts");
  ASSERT_EQ(stale.msgs.size(), 1u) << out;
  EXPECT_EQ(stale.msgs[0].text, message);
  EXPECT_NE(server().err().find(message), std::string::npos) << server().err();
  // A request for the module is refused the same way, and the terminal says
  // that the server keeps the bundle it started with.
  EXPECT_TRUE(lineStartingWith(out, "stale-served 500 ").size() > 0) << out;
  EXPECT_NE(server().err().find("Then start qir dev again: open pages reload with the new bundle.\n"), std::string::npos)
      << server().err();
  Message after = decode(lineStartingWith(out, "after "));
  ASSERT_TRUE(after.complete) << out;
  EXPECT_EQ(after.kind, 3);
  EXPECT_NE(after.text.find(" + 1"), std::string::npos) << after.text;
}

// An editor's atomic save (a new file renamed over the old one) is a change
// of the same id, and the rebuild reads the new file; so does the next
// save in place.
TEST_F(HotReload, FileSavedByRenameIsRebuiltFromTheNewFile) {
  QIR_SKIP_WITHOUT_WS();
  writeSources();
  ASSERT_TRUE(open(HotReloadClient::ws, {}, {"/src/app.ts"}));
  const std::string app = project() / "src/app.ts", tmp = project() / "src/.app.ts.swp";
  std::string out = runSteps(steps({step("write", tmp, "export const renamed = 1;\n"), step("rename", tmp, app),
                                    step("change", "c1"), step("build", "b1"),
                                    step("write", app, "export const inPlace = 2;\n"), step("change", "c2"),
                                    step("build", "b2")}));
  Message c1 = decode(lineStartingWith(out, "c1 ")), c2 = decode(lineStartingWith(out, "c2 "));
  EXPECT_EQ(c1.id, c2.id) << out;
  const std::string b1 = decode(lineStartingWith(out, "b1 ")).text, b2 = decode(lineStartingWith(out, "b2 ")).text;
  EXPECT_NE(b1.find("var renamed = 1;\n"), std::string::npos) << out;
  EXPECT_NE(b2.find("var inPlace = 2;\n"), std::string::npos) << out;
}

// A file that leaves its path stays watched: once a file of that path is
// back it is announced and rebuilt, and so is its next edit, with no
// request for it in between. Once a deleted file was dropped from the
// watch list and its edits sent nothing until it was served again.
TEST_F(HotReload, FileThatLeavesItsPathIsWatchedWhenItComesBack) {
  QIR_SKIP_WITHOUT_WS();
  struct Case {
    const char* name;
    bool moved;  // moved away and back, else deleted and created again
  };
  for (const Case& c : {Case{"deleted and created again", false}, Case{"moved away and back", true}}) {
    freshProject();
    writeSources();
    ASSERT_TRUE(open(HotReloadClient::ws, {}, {"/src/app.ts"})) << c.name;
    const std::string app = project() / "src/app.ts", away = project() / "away.ts";
    std::vector<std::string> back;
    if (c.moved) {
      back = {step("rename", app, away), step("waitlog", "File changed: src/app.ts"),
              step("write", away, "export const again = 2;\n"), step("rename", away, app)};
    } else {
      // A build of the file while it is gone names it and the cause.
      back = {step("unlink", app), step("waitlog", "File changed: src/app.ts"),
              step("build", "gone", std::to_string(watchId("src/app.ts"))),
              step("write", app, "export const again = 2;\n")};
    }
    std::vector<std::string> list = {step("mark")};
    list.insert(list.end(), back.begin(), back.end());
    for (const std::string& then : {step("change", "c1"), step("build", "b1"),
                                    step("write", app, "export const next = 3;\n"), step("change", "c2"),
                                    step("build", "b2")}) {
      list.push_back(then);
    }
    std::string out = runSteps(steps(list));
    const uint32_t id = watchId("src/app.ts");
    EXPECT_EQ(decode(lineStartingWith(out, "c1 ")).id, id) << c.name << "\n" << out;
    EXPECT_EQ(decode(lineStartingWith(out, "c2 ")).id, id) << c.name << "\n" << out;
    Message b1 = decode(lineStartingWith(out, "b1 ")), b2 = decode(lineStartingWith(out, "b2 "));
    ASSERT_TRUE(b1.complete && b2.complete) << c.name << "\n" << out;
    EXPECT_EQ(b1.kind, 3) << c.name;
    EXPECT_NE(b1.text.find("var again = 2;\n"), std::string::npos) << c.name << "\n" << b1.text;
    EXPECT_NE(b2.text.find("var next = 3;\n"), std::string::npos) << c.name << "\n" << b2.text;
    if (!c.moved) {
      Message gone = decode(lineStartingWith(out, "gone "));
      ASSERT_TRUE(gone.complete) << out;
      EXPECT_EQ(gone.kind, 4);
      EXPECT_EQ(gone.path, "src/app.ts");
      ASSERT_EQ(gone.msgs.size(), 1u) << out;
      EXPECT_EQ(gone.msgs[0].text, "Cannot read \"src/app.ts\": FileNotFound");
      EXPECT_NE(server().err().find("Error: src/app.ts\n"), std::string::npos) << server().err();
      EXPECT_NE(server().err().find("error: Cannot read \"src/app.ts\": FileNotFound\n"), std::string::npos)
          << server().err();
    }
  }
}

// Editors save by writing a new file and renaming it over the old one;
// tools delete a file and write it again. Neither may cost the server a
// descriptor (once each save kept one more of the file's directory, until
// hot-reload clients and static requests were refused), and no save may go
// unheard (once a file written again with the deleted one's inode number
// was taken for the same file, and its watch was never made again).
TEST_F(HotReload, SavesKeepTheServersDescriptorsAndEveryEditReachesTheClient) {
  QIR_SKIP_WITHOUT_WS();
  writeSources();
  ASSERT_TRUE(open(HotReloadClient::ws, {}, {"/src/app.ts"}));
  const std::string app = project() / "src/app.ts", pid = std::to_string(server().pid());
  // The first save and build open what every later one shares (the
  // builder's thread, the directory's listing).
  std::string out = runSteps(steps({step("saves", app, "1"), step("fds", pid, "before"), step("saves", app, "200"),
                                    step("rewrites", app, "100"), step("fds", pid, "after")}));
  EXPECT_NE(out.find("saves 200 all announced\n"), std::string::npos) << out << server().err();
  EXPECT_NE(out.find("rewrites 100 all announced\n"), std::string::npos) << out << server().err();
  const std::string before = lineStartingWith(out, "before "), after = lineStartingWith(out, "after ");
  ASSERT_FALSE(before.empty()) << out;
  EXPECT_EQ(after, before) << out;
  // The server still answers.
  EXPECT_EQ(statusLine(httpGet(port(), "/src/app.ts")), "HTTP/1.1 200 OK");
}

TEST_F(HotReload, NewFileInAWatchedDirectoryResolvesWithoutRestart) {
  QIR_SKIP_WITHOUT_WS();
  writeSources();
  // src/lib holds no served file: only the failed lookup has it watched.
  project().write("src/lib/README.md", "later\n");
  const std::string importer = "import { later } from \"./lib/later\";\nexport const b = later;\n";
  project().write("src/app.ts", importer);
  ASSERT_TRUE(open(HotReloadClient::ws, {}, {"/src/app.ts"}));
  const std::string app = project() / "src/app.ts";
  std::string out = runSteps(
      steps({step("write", app, importer), step("change", "c1"), step("build", "missing"), step("mark"),
             step("write", project() / "src/lib/later.ts", "export const later = 1;\n"),
             step("waitlog", "Dir change: src/lib"), step("write", app, importer), step("change", "c2"),
             step("build", "found"), step("get", "/src/app.ts", "served")}));
  Message missing = decode(lineStartingWith(out, "missing "));
  ASSERT_TRUE(missing.complete) << out;
  EXPECT_EQ(missing.kind, 4);
  ASSERT_FALSE(missing.msgs.empty());
  EXPECT_EQ(missing.msgs[0].text, "Could not resolve: \"./lib/later\"");
  Message found = decode(lineStartingWith(out, "found "));
  ASSERT_TRUE(found.complete) << out;
  EXPECT_EQ(found.kind, 3);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port());
  EXPECT_NE(found.text.find("\nimport {later} from \"" + origin + "/src/lib/later.ts\";\n"), std::string::npos)
      << found.text;
  EXPECT_EQ(found.text, servedForClient(unhex(lineStartingWith(out, "served 200 ")), port()));
}

// What branch switches and checkouts do to a folder: every file served
// from it stays watched. The change is announced and rebuilt, so is every
// later save by any method, a file made in the folder afterwards is served
// and resolved, and the server holds no more descriptors than before. Once
// a re-created folder's files were dropped (nothing announced, later saves
// unheard) and its listing was read through the deleted folder's
// descriptor, which every such switch kept open.
TEST_F(HotReload, AFolderDeletedMovedOrReplacedKeepsItsFilesWatched) {
  QIR_SKIP_WITHOUT_WS();
  const std::string changed = "export const v = \"in the folder\";\n";
  struct Case {
    const char* name;
    /// The steps, for the project at `root`, that leave `text` in src/app.ts.
    std::vector<std::string> (*operation)(const std::string& root, const std::string& text);
  };
  const Case cases[] = {
      {"deleted and checked out again",
       [](const std::string& root, const std::string& text) {
         return std::vector<std::string>{step("rmrf", root + "/src"), step("mkdir", root + "/src"),
                                         step("write", root + "/src/data.json", "{\"n\": 2}\n"),
                                         step("write", root + "/src/app.ts", text)};
       }},
      {"moved away, edited and moved back",
       [](const std::string& root, const std::string& text) {
         return std::vector<std::string>{step("rename", root + "/src", root + "/away"),
                                         step("write", root + "/away/app.ts", text),
                                         step("rename", root + "/away", root + "/src")};
       }},
      {"replaced by a new folder",
       [](const std::string& root, const std::string& text) {
         return std::vector<std::string>{step("mkdir", root + "/src.new"), step("write", root + "/src.new/app.ts", text),
                                         step("rename", root + "/src", root + "/src.old"),
                                         step("rename", root + "/src.new", root + "/src"),
                                         step("rmrf", root + "/src.old")};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshProject();
    writeSources();
    ASSERT_TRUE(open(HotReloadClient::ws, {}, {"/src/app.ts"}));
    const std::string app = project() / "src/app.ts", pid = std::to_string(server().pid());
    const std::string importer = "import { extra } from \"./extra\";\nexport const e = extra;\n";
    // The first save and build open what every later one shares.
    std::vector<std::string> list = {step("saves", app, "1"), step("fds", pid, "before")};
    for (const std::string& op : c.operation(project().path(), changed)) list.push_back(op);
    for (const std::string& then :
         {step("change", "c1"), step("build", "b1"), step("write", app, "export const w = \"in place\";\n"),
          step("change", "c2"), step("build", "b2"), step("saves", app, "3"), step("rewrites", app, "3"),
          step("mark"), step("write", project() / "src/extra.ts", "export const extra = 1;\n"),
          step("waitlog", "Dir change: src\n"), step("write", app, importer), step("change", "c3"),
          step("build", "b3"), step("fds", pid, "after"), step("get", "/src/extra.ts", "extra")}) {
      list.push_back(then);
    }
    std::string out = runSteps(steps(list));
    const uint32_t id = watchId("src/app.ts");
    for (const char* change : {"c1 ", "c2 ", "c3 "}) EXPECT_EQ(decode(lineStartingWith(out, change)).id, id) << out;
    const struct {
      const char* build;
      std::string text;
    } builds[] = {
        {"b1 ", "var v = \"in the folder\";\n"},
        {"b2 ", "var w = \"in place\";\n"},
        {"b3 ", "\nimport {extra} from \"" + origin() + "/src/extra.ts\";\n"},
    };
    for (const auto& b : builds) {
      Message built = decode(lineStartingWith(out, b.build));
      ASSERT_TRUE(built.complete) << b.build << "\n" << out;
      EXPECT_EQ(built.kind, 3) << b.build << "\n" << out;
      EXPECT_NE(built.text.find(b.text), std::string::npos) << b.build << "\n" << built.text;
    }
    EXPECT_NE(out.find("saves 3 all announced\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rewrites 3 all announced\n"), std::string::npos) << out;
    EXPECT_EQ(lineStartingWith(out, "after "), lineStartingWith(out, "before ")) << out;
    EXPECT_FALSE(lineStartingWith(out, "extra 200 ").empty()) << out;
  }
}

// A file made anywhere in the project is served and resolved without a
// restart: in the project's top (asked for before it was there, or never),
// in a folder replaced by a new one, in a folder a lookup of an over-long
// name read, in a new folder. Once the top's listing, and those of folders
// read by such lookups, were kept until the server restarted.
TEST_F(HotReload, NewFilesAnywhereInTheProjectAreServedAndResolved) {
  QIR_SKIP_WITHOUT_WS();
  struct Case {
    const char* name;
    const char* file;       // the new file, from the project's top
    const char* folder;     // its folder as the terminal names it, when watched
    const char* specifier;  // how src/app.ts imports it
    std::vector<std::string> (*before)(const std::string& root);
  };
  const Case cases[] = {
      {"the top, never asked for", "shared.ts", ".", "../shared",
       [](const std::string&) { return std::vector<std::string>{}; }},
      {"the top, asked for before it was made", "shared.ts", ".", "../shared",
       [](const std::string&) { return std::vector<std::string>{step("get", "/shared.ts", "early")}; }},
      {"a folder replaced by a new one", "src/lib/shared.ts", "src/lib", "./lib/shared",
       [](const std::string& root) {
         return std::vector<std::string>{step("get", "/src/lib/old.ts", "early"), step("rmrf", root + "/src/lib"),
                                         step("mkdir", root + "/src/lib"),
                                         step("write", root + "/src/lib/old.ts", "export const old = 2;\n")};
       }},
      // A name longer than a file's is refused before its folder is read:
      // nothing to wait for.
      {"a folder an over-long name was looked up in", "src/lib/shared.ts", "", "./lib/shared",
       [](const std::string&) {
         return std::vector<std::string>{step("get", "/src/lib/" + std::string(600, 'n') + ".ts", "long")};
       }},
      // Never listed before the file is made in it: nothing to wait for.
      {"a new folder", "src/made/shared.ts", "", "./made/shared",
       [](const std::string& root) {
         return std::vector<std::string>{step("mkdir", root + "/src/made"), step("waitlog", "Dir change: src\n")};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshProject();
    writeSources();
    project().write("src/lib/old.ts", "export const old = 1;\n");
    ASSERT_TRUE(open(HotReloadClient::ws, {}, {"/src/app.ts"}));
    const std::string app = project() / "src/app.ts";
    const std::string importer = std::string("import { shared } from \"") + c.specifier + "\";\nexport const s = shared;\n";
    std::vector<std::string> list = c.before(project().path());
    list.push_back(step("mark"));
    list.push_back(step("write", project() / c.file, "export const shared = 1;\n"));
    if (*c.folder) list.push_back(step("waitlog", std::string("Dir change: ") + c.folder + "\n"));
    // Built by its id: a file of the replaced folder is announced too.
    for (const std::string& then : {step("get", "/" + std::string(c.file), "served"), step("write", app, importer),
                                    step("build", "built", std::to_string(watchId("src/app.ts")))}) {
      list.push_back(then);
    }
    std::string out = runSteps(steps(list));
    EXPECT_FALSE(lineStartingWith(out, "served 200 ").empty()) << out;
    Message built = decode(lineStartingWith(out, "built "));
    ASSERT_TRUE(built.complete) << out;
    EXPECT_EQ(built.kind, 3) << out << server().err();
    EXPECT_NE(built.text.find("\nimport {shared} from \"" + origin() + "/" + c.file + "\";\n"), std::string::npos)
        << built.text;
  }
}

TEST_F(HotReload, StylesheetRebuildIsTheJoinedSheet) {
  QIR_SKIP_WITHOUT_WS();
  writeSources();
  addStylesheets();
  ASSERT_TRUE(open(HotReloadClient::ws, {}, {"/src/a.css"}));
  const uint32_t a = watchId("src/a.css"), b = watchId("src/b.css");
  // An edit of the imported sheet names it; the page asks for the sheet
  // that holds it.
  std::string out = runSteps(steps({step("write", project() / "src/b.css", ".b { color: green }\n"),
                                    step("change", "c"), step("build", "built", std::to_string(a)),
                                    step("get", "/src/a.css", "served")}));
  Message change = decode(lineStartingWith(out, "c "));
  EXPECT_EQ(change.id, b);
  EXPECT_EQ(change.loader, 5);
  Message built = decode(lineStartingWith(out, "built "));
  ASSERT_TRUE(built.complete) << out;
  EXPECT_EQ(built.kind, 3);
  EXPECT_EQ(built.id, a);
  EXPECT_EQ(built.loader, 5);
  EXPECT_EQ(built.path, "src/a.css");
  EXPECT_EQ(built.text, "\n@supports (hmr-bid:" + std::to_string(a) + ") {}\n\n@supports (hmr-wid:" + std::to_string(b) +
                            ") and (hmr-file:\"src/b.css\") {}\n/* src/b.css*/\n.b { color: green }\n"
                            "\n@supports (hmr-wid:" + std::to_string(a) +
                            ") and (hmr-file:\"src/a.css\") {}\n/* src/a.css*/\n\n.a { color: red }\n");
  EXPECT_EQ(built.text, servedForClient(unhex(lineStartingWith(out, "served 200 ")), port()));
}

// A sheet whose import leads nowhere: the failure carries the message with
// the line and the file where it is (a name longer than a string keeps in
// place, a text the next file's read takes over).
TEST_F(HotReload, AStylesheetThatDoesNotJoinIsAFailureWithItsMessage) {
  QIR_SKIP_WITHOUT_WS();
  writeSources();
  const std::string sheet = "src/sheets-of-the-page/broken-import.css";
  const std::string text = "@import \"./fine.css\";\n@import \"./gone.css\";\n";
  project().write(sheet, text);
  project().write("src/sheets-of-the-page/fine.css", ".fine {}\n");
  ASSERT_TRUE(open(HotReloadClient::ws));
  // Served (and so watched) as the message of its import.
  ASSERT_EQ(statusLine(httpGet(port(), "/" + sheet)), "HTTP/1.1 500 ERR");
  std::string out = runSteps(
      steps({step("write", project() / sheet, text + ".page {}\n"), step("change", "c"), step("build", "broken")}));
  Message broken = decode(lineStartingWith(out, "broken "));
  ASSERT_TRUE(broken.complete) << out;
  EXPECT_EQ(broken.kind, 4);
  EXPECT_EQ(broken.path, sheet);
  ASSERT_EQ(broken.msgs.size(), 1u) << out;
  EXPECT_EQ(broken.msgs[0].text, "Could not resolve: \"./gone.css\"");
  EXPECT_EQ(broken.msgs[0].file, sheet);
  EXPECT_EQ(broken.msgs[0].line, 2);
  EXPECT_EQ(broken.msgs[0].line_text, "@import \"./gone.css\";\n");
}

// Two clients rebuild while the main thread answers requests for the same
// files: each answer is what it would be alone (and the ThreadSanitizer
// run of the set-up script sees the threads meet).
TEST_F(HotReload, RebuildsAndRequestsAtOnce) {
  QIR_SKIP_WITHOUT_WS();
  writeSources();
  addStylesheets();
  project().write("src/lib.ts", "export function twice(n: number): number { return 2 * n; }\n");
  project().write("src/app.ts", "import { twice } from \"./lib\";\nexport const a: number = twice(21);\n");
  ASSERT_TRUE(open(HotReloadClient::ws));
  const char* files[] = {"/src/app.ts", "/src/a.css", "/src/lib.ts"};
  std::string expected[3];
  std::vector<std::string> list;
  for (int i = 0; i < 3; ++i) {
    std::string response = httpGet(port(), files[i]);
    ASSERT_EQ(statusLine(response), "HTTP/1.1 200 OK") << files[i];
    expected[i] = body(response);
  }
  std::string rebuilt[3];
  for (int i = 0; i < 3; ++i) rebuilt[i] = servedForClient(expected[i], port());
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 3; ++i) {
      list.push_back(step("build", "b" + std::to_string(i), std::to_string(watchId(files[i] + 1))));
    }
  }
  std::atomic<bool> done{false};
  std::thread requests([&] {
    for (int n = 0; !done.load(); ++n) {
      std::string response = httpGet(port(), files[n % 3]);
      EXPECT_EQ(body(response), expected[n % 3]) << files[n % 3];
    }
  });
  std::string outs[2];
  {
    std::thread other([&] { outs[1] = runSteps(steps(list)); });
    outs[0] = runSteps(steps(list));
    other.join();
  }
  done = true;
  requests.join();
  for (const std::string& out : outs) {
    size_t lines = 0;
    for (size_t at = 0; (at = out.find('\n', at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, list.size()) << out;
    for (int i = 0; i < 3; ++i) {
      const std::string label = "b" + std::to_string(i) + " ";
      for (size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
        if (at != 0 && out[at - 1] != '\n') continue;
        Message built = decode(out.substr(at + label.size(), out.find('\n', at) - at - label.size()));
        EXPECT_EQ(built.kind, 3) << files[i];
        EXPECT_EQ(built.text, rebuilt[i]) << files[i];
      }
    }
  }
}

}  // namespace
}  // namespace qir::test
