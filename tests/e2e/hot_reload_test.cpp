// The hot-reload websocket of `qir dev`: the opening handshake and its
// refusals, the welcome message, echo and ping, commands, file changes
// pushed to every client, and peers that break the protocol (unmasked,
// oversized, cut off mid-frame). Protocol faults are sent as raw bytes;
// the client side of a browser is the `ws` package from npm, run by node.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {
namespace {

constexpr const char* kRfcKey = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr const char* kRfcAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

std::string upgradeRequest(const std::vector<std::string>& headers) {
  std::string request = "GET /_api.hmr HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& h : headers) request += h + "\r\n";
  return request + "\r\n";
}

std::string goodUpgrade() {
  return upgradeRequest({"Upgrade: websocket", "Connection: keep-alive, Upgrade", "Sec-WebSocket-Version: 13",
                         std::string("Sec-WebSocket-Key: ") + kRfcKey});
}

// A client frame: final, masked with a fixed key.
std::string maskedFrame(uint8_t opcode, const std::string& payload) {
  std::string frame;
  frame.push_back(static_cast<char>(0x80 | opcode));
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

const std::string kCloseFrame = maskedFrame(8, "");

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

struct Project {
  Project() { tmp.write("public/index.html", "<h1>hi</h1>\n"); }
  TempDir tmp;
};

TEST(HotReload, HandshakeAnswers) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();

  std::string accepted = httpExchange(server.port(), {goodUpgrade(), kCloseFrame}, 200);
  EXPECT_EQ(statusLine(accepted), "HTTP/1.1 101 ACTIVATING WEBSOCKET");
  EXPECT_EQ(headerValue(accepted, "Sec-WebSocket-Accept"), kRfcAccept);
  EXPECT_EQ(headerValue(accepted, "Upgrade"), "websocket");
  EXPECT_EQ(headerValue(accepted, "Connection"), "Upgrade");
  EXPECT_EQ(headerValue(accepted, "Sec-WebSocket-Protocol"), "qir-hmr");
  // The welcome: one unmasked binary frame of 10 bytes, kind 1, reloader
  // live (hot reload on, no fast refresh).
  std::string frames = framesOf(accepted);
  ASSERT_EQ(frames.size(), 12u) << hex(frames);
  EXPECT_EQ(hex(frames.substr(0, 2)), "820a");
  EXPECT_EQ(frames[2 + 4], 1);
  EXPECT_EQ(frames[2 + 9], 2);
  EXPECT_TRUE(server.waitForOutput("101 Hot Module Reloading connected.\n")) << server.out();
  EXPECT_TRUE(server.waitForOutput("Websocket closed.\n")) << server.out();

  struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::string expected;  // the whole answer
  };
  const std::string key = std::string("Sec-WebSocket-Key: ") + kRfcKey;
  const Case refused[] = {
      {"header name in lower case",
       {"upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13", key},
       "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\n"},
      {"Connection part that is not Upgrade",
       {"Upgrade: websocket", "Connection: keep-alive, Upgrade2", "Sec-WebSocket-Version: 13", key},
       "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\n"},
      {"unsupported version",
       {"Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 12", key},
       "HTTP/1.1 426 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\nSec-WebSocket-Version: 7,8,13\r\n\r\n"},
      {"version that is no number", {"Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: abc", key}, ""},
      {"no key", {"Upgrade: WebSocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13"}, ""},
      {"short key", {"Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13", "Sec-WebSocket-Key: abc"}, ""},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(httpExchange(server.port(), {upgradeRequest(c.headers)}), c.expected) << c.name;
  }
  // A trailing slash is another path: not the websocket.
  EXPECT_NE(statusLine(httpGet(server.port(), "/_api.hmr/")), "HTTP/1.1 101 ACTIVATING WEBSOCKET");
}

TEST(HotReload, FramesOfOneReceiveAndSplitFrames) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();

  // Two text frames and a ping in one send, then a frame cut in two sends:
  // every complete frame is answered, the partial one once it is whole.
  std::string split = maskedFrame(1, "split");
  std::string response = httpExchange(
      server.port(),
      {goodUpgrade(), maskedFrame(1, "ab") + maskedFrame(1, "cd") + maskedFrame(9, "xyz") + split.substr(0, 4),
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
                                                    "split")));
}

TEST(HotReload, ProtocolFaultsEndOnlyThatClient) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();

  struct Case {
    const char* name;
    std::string frame;
    const char* error;
  };
  const std::string unmasked = std::string("\x81\x02", 2) + "hi";
  // 2^63 bytes: the top bit of the 64-bit length.
  const std::string top_bit = std::string("\x82\xff\x80\x00\x00\x00\x00\x00\x00\x00", 10) + "abcd";
  const std::string huge = std::string("\x82\xff\x00\x00\x00\x01\x00\x00\x00\x00", 10) + "abcd";
  const std::string too_long = maskedFrame(2, std::string(5000, 'x'));
  const Case cases[] = {
      {"unmasked frame", unmasked, "ERR: error.InvalidMessage\n"},
      {"length with the top bit set", top_bit, "ERR: error.InvalidMessage\n"},
      {"4 GiB frame", huge, "ERR: error.MessageTooLarge\n"},
      {"frame longer than the receive buffer", too_long, "ERR: error.MessageTooLarge\n"},
  };
  for (const Case& c : cases) {
    std::string before = server.err();
    std::string response = httpExchange(server.port(), {goodUpgrade(), c.frame}, 200);
    // The welcome, then the server closes the connection: nothing echoed.
    EXPECT_EQ(framesOf(response).size(), 12u) << c.name;
    for (int i = 0; i < 200 && server.err().size() == before.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.err().substr(before.size()), c.error) << c.name;
  }

  // A client that vanishes in the middle of a frame.
  {
    int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    std::string upgrade = goodUpgrade();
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
  EXPECT_TRUE(server.waitForOutput("Websocket closed.\n")) << server.out();

  // The server still serves requests and clients.
  EXPECT_EQ(statusLine(httpGet(server.port(), "/index.html")), "HTTP/1.1 200 OK");
  std::string again = httpExchange(server.port(), {goodUpgrade(), maskedFrame(1, "ok") + kCloseFrame}, 200);
  EXPECT_EQ(hex(framesOf(again).substr(12)), hex("\x81\x02ok"));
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
setTimeout(() => fail('timeout'), 10000);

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
  }
  process.exit(0);
})();
)JS";

std::string wsClient() {
  std::string dir = npmPackage("ws", "8.18.0");
  return dir;
}

RunResult runClient(const std::string& ws, const TempDir& dir, int port, const std::string& scenario,
                    const std::string& file = "") {
  std::string script = dir.write("client.js", kClientScript);
  return run("/usr/bin/env", {"node", script, ws, std::to_string(port), scenario, file});
}

std::string lineStartingWith(const std::string& out, const std::string& prefix) {
  size_t at = out.find(prefix);
  if (at == std::string::npos) return "";
  return out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size());
}

TEST(HotReload, BrowserClientSession) {
  std::string ws = wsClient();
  if (ws.empty()) return;
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();

  RunResult client = runClient(ws, project.tmp, server.port(), "session");
  ASSERT_EQ(client.status, 0) << client.out << client.err << server.err();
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
  EXPECT_NE(client.out.find("closed\n"), std::string::npos);
  EXPECT_NE(server.err().find("[Websocket]: Unknown cmd: 2. This might be a version mismatch. Try updating your "
                              "node_modules.qir\n"),
            std::string::npos)
      << server.err();
}

TEST(HotReload, FileChangeReachesEveryClient) {
  std::string ws = wsClient();
  if (ws.empty()) return;
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  // A served file is watched.
  ASSERT_EQ(statusLine(httpGet(server.port(), "/index.html")), "HTTP/1.1 200 OK");
  ASSERT_TRUE(server.waitForOutput("Watcher started\n")) << server.out();

  RunResult client = runClient(ws, project.tmp, server.port(), "broadcast", project.tmp / "public/index.html");
  ASSERT_EQ(client.status, 0) << client.out << client.err << server.err();
  std::string a = lineStartingWith(client.out, "a bin "), b = lineStartingWith(client.out, "b bin ");
  ASSERT_EQ(a.size(), 20u) << client.out;
  EXPECT_EQ(a.substr(8, 2), "02");  // kind: file change
  EXPECT_EQ(a.substr(10), b.substr(10));
}

}  // namespace
}  // namespace qir::test
