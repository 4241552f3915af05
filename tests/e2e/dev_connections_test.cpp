// `qir dev` under clients that misbehave, as a browser's own habits can
// (speculative connections, a frozen tab, a large asset): each runs while
// another client is answered, the stalled ones are closed at their
// deadlines, and the server ends with the descriptors and memory it had.
// Kept connections carry several requests; served files cost no
// descriptor.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>

#include "string_immutable/wyhash.h"
#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kRfcKey = "dGhlIHNhbXBsZSBub25jZQ==";

size_t openDescriptors(int pid) { return filesUnder("/proc/" + std::to_string(pid) + "/fd", {""}).size(); }

// The descriptor count once the server has closed what its clients left
// (the same for a third of a second).
size_t settledDescriptors(int pid) {
  size_t last = openDescriptors(pid);
  for (int same = 0, i = 0; same < 3 && i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    size_t now = openDescriptors(pid);
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

// Resident memory of the process in KiB.
size_t residentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

// Waits (a few seconds at most) until `done` holds.
template <class Done>
bool eventually(Done&& done, milliseconds limit = milliseconds(8000)) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return done();
}

std::string upgradeRequest(int port) {
  return "GET /_api.hmr HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + kRfcKey + "\r\n\r\n";
}

// Reads until `bytes` have arrived after the head, or `limit` passes.
std::string readAtLeast(int fd, size_t bytes, milliseconds limit) {
  timeval timeout{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string got;
  const auto end = Clock::now() + limit;
  char buf[4096];
  while (Clock::now() < end) {
    size_t head = got.find("\r\n\r\n");
    if (head != std::string::npos && got.size() >= head + 4 + bytes) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Whether the server has ended the connection: what it sent is read away
// until the end of the stream (or a reset) shows, within `limit`.
bool endedByServer(int fd, milliseconds limit) {
  timeval timeout{0, 200000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const auto end = Clock::now() + limit;
  char buf[65536];
  while (Clock::now() < end) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
  }
  return false;
}

// A client frame: final, masked with a fixed key.
std::string maskedFrame(uint8_t opcode, const std::string& payload) {
  std::string frame;
  frame.push_back(static_cast<char>(0x80 | opcode));
  frame.push_back(static_cast<char>(0x80 | payload.size()));
  const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
  frame.append(reinterpret_cast<const char*>(key), 4);
  for (size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<char>(payload[i] ^ key[i % 4]));
  return frame;
}

// A build command for the file watched under `id`.
std::string buildCommand(uint32_t id) {
  std::string payload(1, '\x01');
  const uint32_t fields[2] = {0, id};
  for (uint32_t v : fields)
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return maskedFrame(2, payload);
}

struct Project {
  Project() {
    tmp.write("public/index.html", "<h1>hi</h1>\n");
    // A module of about 200 KB, rebuilt for a client that reads nothing.
    std::string big_module;
    for (int i = 0; i < 4000; ++i) big_module += "export const value" + std::to_string(i) + ": number = " + std::to_string(i) + ";\n";
    tmp.write("src/big.ts", big_module);
    // A 64 MB file without the disk space: a hole.
    std::string big = tmp.write("public/big.bin", "");
    int fd = ::open(big.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(::ftruncate(fd, 64 << 20), 0);
    ::close(fd);
  }
  TempDir tmp;
};

// Fetches /index.html every tenth of a second (a fresh connection each
// time) while other clients are at work: each is answered within a second,
// whole, with one of `bodies` (the page's contents before and after a save).
struct Prober {
  Prober(int port, std::vector<std::string> bodies) : port(port), bodies(std::move(bodies)) {
    thread = std::thread([this] {
      const auto begun = Clock::now();
      while (!stop) {
        const auto start = Clock::now();
        std::string answer = httpGet(this->port, "/index.html");
        const auto took = Clock::now() - start;
        ++probes;
        const bool right = statusLine(answer) == "HTTP/1.1 200 OK" &&
                           std::ranges::find(this->bodies, body(answer)) != this->bodies.end();
        // The first wrong answer, and when it came, for the report.
        if (!right && failures++ == 0)
          first_failure = "after " + std::to_string(std::chrono::duration_cast<milliseconds>(start - begun).count()) +
                          " ms: " + answer.substr(0, 400);
        if (took > slowest) slowest = std::chrono::duration_cast<milliseconds>(took);
        std::this_thread::sleep_for(milliseconds(100));
      }
    });
  }
  ~Prober() { finish(); }
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  int port;
  std::vector<std::string> bodies;
  std::atomic<bool> stop{false};
  int probes = 0, failures = 0;
  std::string first_failure;
  milliseconds slowest{0};
  std::thread thread;
};

TEST(DevConnections, NoClientHoldsUpAnother) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const int port = server.port();
  // The watcher and the first answers are in place before the count.
  ASSERT_EQ(statusLine(httpGet(port, "/index.html")), "HTTP/1.1 200 OK");
  ASSERT_TRUE(server.waitForOutput("Watcher started\n")) << server.out();
  // The large module once, so that the count starts with the server's
  // buffers grown to it.
  ASSERT_EQ(statusLine(httpGet(port, "/src/big.ts")), "HTTP/1.1 200 OK");
  const size_t descriptors_before = settledDescriptors(server.pid());
  Prober prober(port, {"<h1>hi</h1>\n", "<h1>hi again</h1>\n"});

  // A request sent a byte at a time, slower than it may take.
  const std::string slow_request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: 1\r\n\r\n";
  std::atomic<int64_t> dribble_ended_ms{-1};
  std::string dribble_answer;
  std::thread dribbler([&] {
    int fd = connectTo(port);
    const auto first = Clock::now();
    for (char c : slow_request) {
      if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
      char buf[512];
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) dribble_answer.append(buf, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN)) break;
      std::this_thread::sleep_for(milliseconds(400));
    }
    dribble_ended_ms = std::chrono::duration_cast<milliseconds>(Clock::now() - first).count();
    ::close(fd);
  });

  // Five clients that connect and send nothing.
  std::vector<int> silent;
  for (int i = 0; i < 5; ++i) silent.push_back(connectTo(port));

  // A client that asks for the large file and does not read it.
  int non_reader = connectTo(port);
  const std::string big = "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  ASSERT_EQ(::send(non_reader, big.data(), big.size(), MSG_NOSIGNAL), static_cast<ssize_t>(big.size()));

  // A hot-reload client that reads nothing, a change of a served file, then
  // a second hot-reload client: it is welcomed at once.
  int frozen = connectTo(port);
  const std::string upgrade = upgradeRequest(port);
  ASSERT_EQ(::send(frozen, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), static_cast<ssize_t>(upgrade.size()));
  // A third asks for many rebuilds of a large module and reads none: its
  // answers pile up beyond what its socket takes.
  int greedy = connectTo(port, 4096);
  std::string commands = upgrade;
  const uint32_t big_id =
      static_cast<uint32_t>(wyhash(0, std::filesystem::canonical(project.tmp.path()).string() + "/src/big.ts"));
  for (int i = 0; i < 20; ++i) commands += buildCommand(big_id);
  ASSERT_EQ(::send(greedy, commands.data(), commands.size(), MSG_NOSIGNAL), static_cast<ssize_t>(commands.size()));
  // A fourth asks for so many that its queue passes the bound at once
  // (builds under a sanitizer are too slow to get there in the time).
  int greedier = connectTo(port);
#ifndef QIR_SANITIZED
  for (int i = 0; i < 80; ++i) commands += buildCommand(big_id);
  ASSERT_EQ(::send(greedier, commands.data(), commands.size(), MSG_NOSIGNAL), static_cast<ssize_t>(commands.size()));
#endif
  std::this_thread::sleep_for(milliseconds(200));
  // The page is saved as an editor saves it: whole under another name, then
  // renamed over the old one. (Written in place, it is empty for a moment,
  // and a probe then rightly gets the empty file's 204.)
  project.tmp.write("public/index.html.saving", "<h1>hi again</h1>\n");
  ASSERT_EQ(::rename((project.tmp / "public/index.html.saving").c_str(), (project.tmp / "public/index.html").c_str()), 0);
  ASSERT_TRUE(server.waitForOutput("File change: public/index.html")) << server.out();
  int second = connectTo(port);
  const auto upgrade_start = Clock::now();
  ASSERT_EQ(::send(second, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), static_cast<ssize_t>(upgrade.size()));
  std::string welcomed = readAtLeast(second, 12, milliseconds(5000));
  EXPECT_LT(Clock::now() - upgrade_start, seconds(1));
  EXPECT_EQ(statusLine(welcomed), "HTTP/1.1 101 ACTIVATING WEBSOCKET");
  EXPECT_GE(welcomed.size() - welcomed.find("\r\n\r\n") - 4, 12u) << "the welcome frame";

  // The request that never came whole is closed at its deadline, 10 s after
  // its first byte, with the refusal.
  dribbler.join();
  EXPECT_GE(dribble_ended_ms.load(), 9500) << dribble_answer;
  EXPECT_LE(dribble_ended_ms.load(), 12500) << dribble_answer;
  EXPECT_EQ(statusLine(dribble_answer), "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT");
  EXPECT_TRUE(server.waitForError("Closed a stalled connection: its request did not arrive within 10s"))
      << server.err();

  // The answer nobody reads is given up once it has not moved for 10 s; so
  // are the rebuilt modules the greedy client does not read, 10 s after its
  // socket took the last bytes. The kernel takes some megabytes of them
  // first, a dozen modules or so: with a sanitizer's slow builds on a loaded
  // machine, that is long after the first.
  EXPECT_TRUE(server.waitForError("Closed a stalled connection: its answer was not read for 10s")) << server.err();
  EXPECT_TRUE(endedByServer(non_reader, milliseconds(20000)));
  EXPECT_TRUE(server.waitForError("Closed a stalled connection: a hot-reload client did not read for 10s", seconds(120)))
      << server.err();
  EXPECT_TRUE(endedByServer(greedy, milliseconds(20000)));
#ifndef QIR_SANITIZED
  EXPECT_TRUE(server.waitForError("Closed a stalled connection: a hot-reload client fell too far behind"))
      << server.err();
  EXPECT_TRUE(endedByServer(greedier, milliseconds(20000)));
#endif

  prober.finish();
  EXPECT_GT(prober.probes, 20);
  EXPECT_EQ(prober.failures, 0) << prober.first_failure;
  EXPECT_LT(prober.slowest, milliseconds(1000));

  for (int fd : silent) ::close(fd);
  for (int fd : {non_reader, frozen, second, greedy, greedier}) ::close(fd);
  EXPECT_TRUE(eventually([&] { return openDescriptors(server.pid()) == descriptors_before; }))
      << openDescriptors(server.pid()) << " descriptors, " << descriptors_before << " before";
  // What the server holds once these clients are gone is measured by
  // bench/hot_reload (its resident memory at the end of each flood): how
  // much the allocator keeps depends on the machine's load.
  EXPECT_EQ(statusLine(httpGet(port, "/index.html")), "HTTP/1.1 200 OK");
}

TEST(DevConnections, AKeptConnectionCarriesSeveralRequestsAndA304) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string get = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";

  HttpConnection kept(server.port());
  ASSERT_TRUE(kept.connected());
  kept.send(get);
  std::string first = kept.readResponse();
  EXPECT_EQ(statusLine(first), "HTTP/1.1 200 OK");
  EXPECT_EQ(headerValue(first, "Connection"), "keep-alive");
  EXPECT_EQ(body(first), "<h1>hi</h1>\n");
  const std::string tag = headerValue(first, "ETag");

  // In any case of the header's name.
  kept.send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\nif-none-match: " + tag + "\r\n\r\n");
  std::string not_modified = kept.readResponse();
  EXPECT_EQ(statusLine(not_modified), "HTTP/1.1 304 =>");
  EXPECT_EQ(body(not_modified), "");

  // A bodiless answer says where it ends; HEAD gets the length and no body.
  kept.send("GET /missing.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
  std::string missing = kept.readResponse();
  EXPECT_EQ(statusLine(missing).substr(0, 12), "HTTP/1.1 404");
  EXPECT_EQ(headerValue(missing, "Content-Length"), "0");
  kept.send("HEAD /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
  std::string head = kept.readResponse(true);
  EXPECT_EQ(headerValue(head, "Content-Length"), "12");
  EXPECT_EQ(body(head), "");

  // Two requests in one send are answered in order; a body that came
  // along is passed over.
  kept.send(get + "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\nContent-Length: 5\r\n\r\nhello" + get);
  for (int i = 0; i < 3; ++i) {
    std::string answer = kept.readResponse();
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK") << i;
    EXPECT_EQ(body(answer), "<h1>hi</h1>\n") << i;
  }

  // "Connection: close" (in any case) is the last request.
  kept.send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\nconnection: Close\r\n\r\n");
  std::string last = kept.readResponse();
  EXPECT_EQ(headerValue(last, "Connection"), "close");
  EXPECT_EQ(body(last), "<h1>hi</h1>\n");
  EXPECT_TRUE(kept.closedByServer());

  struct Case {
    const char* name;
    std::string request;
    const char* connection;
  };
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
  const Case cases[] = {
      {"HTTP/1.0", "GET /index.html HTTP/1.0\r\n\r\n", "close"},
      {"HTTP/1.0 asking to keep it", "GET /index.html HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "keep-alive"},
      {"a body still to come", "GET /index.html HTTP/1.1\r\n" + host + "\r\nContent-Length: 100\r\n\r\nabc", "close"},
      {"a body in chunks", "GET /index.html HTTP/1.1\r\n" + host + "\r\nTransfer-Encoding: chunked\r\n\r\n", "close"},
  };
  for (const Case& c : cases) {
    HttpConnection one(server.port());
    one.send(c.request);
    std::string answer = one.readResponse();
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK") << c.name;
    EXPECT_EQ(headerValue(answer, "Connection"), c.connection) << c.name;
    if (std::string_view(c.connection) == "close") {
      EXPECT_TRUE(one.closedByServer()) << c.name;
    }
  }

  // A kept connection carries at most 1000 requests; the last one's answer
  // says so.
  HttpConnection many(server.port());
  std::string answer;
  int answered = 0;
  for (int i = 0; i < 1000; ++i) {
    many.send(get);
    answer = many.readResponse();
    if (statusLine(answer) != "HTTP/1.1 200 OK") break;
    ++answered;
  }
  EXPECT_EQ(answered, 1000);
  EXPECT_EQ(headerValue(answer, "Connection"), "close");
  EXPECT_TRUE(many.closedByServer());

  // An idle kept connection is closed after a few seconds.
  HttpConnection idle(server.port());
  idle.send(get);
  EXPECT_EQ(statusLine(idle.readResponse()), "HTTP/1.1 200 OK");
  const auto start = Clock::now();
  EXPECT_TRUE(idle.closedByServer());
  EXPECT_LT(Clock::now() - start, seconds(9));
  EXPECT_GE(Clock::now() - start, seconds(4));
}

// A kept connection lets go of an answer once it is sent: a large one that
// had to wait for its reader is not held until the connection ends.
// A client that pipelines hundreds of requests in one write gets a share
// of each of the loop's turns, and another client's request is served
// between them: the loop once served every request of a 32,000-byte read
// before it looked at any other connection, so 200 such clients held up
// every other client for seconds. The order of the log shows it, with both
// sent while the loop builds a large module for a third client.
TEST(DevConnections, AnotherClientIsServedBetweenTheRequestsOnePipelined) {
  Project project;
  std::string huge;
  for (int i = 0; i < 40000; ++i) huge += "export function f" + std::to_string(i) + "(a: number): number { return a + " + std::to_string(i) + "; }\n";
  project.tmp.write("src/huge.ts", huge);
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const int port = server.port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  ASSERT_EQ(statusLine(httpGet(port, "/index.html")), "HTTP/1.1 200 OK");
  HttpConnection builder(port), pipeliner(port), other(port);
  ASSERT_TRUE(builder.connected() && pipeliner.connected() && other.connected());
  constexpr int kPipelined = 900;
  std::string pipelined;
  for (int i = 0; i < kPipelined; ++i) pipelined += "GET /index.html?a=" + std::to_string(i) + " HTTP/1.1\r\n" + host + "\r\n";
  builder.send("GET /src/huge.ts HTTP/1.1\r\n" + host + "\r\n");
  pipeliner.send(pipelined);
  other.send("GET /index.html?b HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(statusLine(builder.readResponse()), "HTTP/1.1 200 OK");
  EXPECT_EQ(statusLine(other.readResponse()), "HTTP/1.1 200 OK");
  // Every pipelined request is answered, in order.
  for (int i = 0; i < kPipelined; ++i) {
    const std::string answer = pipeliner.readResponse();
    ASSERT_EQ(statusLine(answer), "HTTP/1.1 200 OK") << i;
    ASSERT_EQ(body(answer), "<h1>hi</h1>\n") << i;
  }
  const std::string last = "200 GET /index.html?a=" + std::to_string(kPipelined - 1) + " as";
  ASSERT_TRUE(server.waitForOutput(last)) << server.out().substr(0, 2000);
  const std::string out = server.out();
  const size_t served_other = out.find("200 GET /index.html?b as");
  ASSERT_NE(served_other, std::string::npos);
  // The pipelined requests served before the other one: a turn's share
  // for each turn it waited for, far fewer than the 500 or so of one read.
  size_t before = 0;
  for (size_t at = out.find("GET /index.html?a="); at < served_other; at = out.find("GET /index.html?a=", at + 1)) ++before;
  EXPECT_LT(before, 400u) << out.substr(0, 4000);
}

TEST(DevConnections, KeptConnectionsLetGoOfLargeAnswers) {
#ifdef QIR_SANITIZED
  GTEST_SKIP() << "a sanitizer's allocator holds freed memory back";
#endif
  TempDir tmp;
  std::string css;
  for (int i = 0; css.size() < (8u << 20); ++i) css += ".rule" + std::to_string(i) + " { color: red; }\n";
  tmp.write("src/large.css", css);
  tmp.write("public/index.html", "<h1>hi</h1>\n");
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const int port = server.port();
  auto request = [&](const char* target) {
    return std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  };
  // Once, so that the count starts with the server's buffers grown to it.
  const std::string first = httpGet(port, "/src/large.css");
  ASSERT_EQ(statusLine(first), "HTTP/1.1 200 OK");
  ASSERT_GT(body(first).size(), 4u << 20);
  const size_t memory_before = residentKiB(server.pid());

  // Every answer waits for its reader: none is read before all are asked.
  constexpr int kConnections = 16;
  std::vector<std::unique_ptr<HttpConnection>> kept;
  for (int i = 0; i < kConnections; ++i) {
    kept.push_back(std::make_unique<HttpConnection>(port));
    kept.back()->send(request("/src/large.css"));
  }
  std::this_thread::sleep_for(milliseconds(300));
  for (auto& connection : kept) {
    std::string answer = connection->readResponse();
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(body(answer).size(), body(first).size());
  }
  // The connections go on with small requests (never idle long enough to
  // be closed), and the large answers' memory is the server's again.
  size_t memory_now = 0;
  EXPECT_TRUE(eventually([&] {
    for (auto& connection : kept) {
      connection->send(request("/index.html"));
      if (statusLine(connection->readResponse()) != "HTTP/1.1 200 OK") return false;
    }
    memory_now = residentKiB(server.pid());
    return memory_now < memory_before + 48 * 1024;
  }, milliseconds(30000))) << memory_now << " KiB, " << memory_before << " KiB before";
}

// One frame from the server (unmasked), read within `limit`: its opcode
// and payload; opcode -1 when the connection ended or nothing came.
struct ServerFrame {
  int opcode = -1;
  std::string payload;
};

ServerFrame readFrame(int fd, std::string& pending, milliseconds limit) {
  timeval timeout{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const auto end = Clock::now() + limit;
  char buf[65536];
  while (true) {
    if (pending.size() >= 2) {
      const uint8_t code = static_cast<uint8_t>(pending[1]) & 0x7f;
      const size_t head = code == 126 ? 4 : code == 127 ? 10 : 2;
      if (pending.size() >= head) {
        uint64_t length = code;
        if (code >= 126) {
          length = 0;
          for (size_t i = 2; i < head; ++i) length = (length << 8) | static_cast<uint8_t>(pending[i]);
        }
        if (pending.size() >= head + length) {
          ServerFrame frame{static_cast<uint8_t>(pending[0]) & 0x0f, pending.substr(head, length)};
          pending.erase(0, head + length);
          return frame;
        }
      }
    }
    if (Clock::now() >= end) return {};
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return {};
    if (n > 0) pending.append(buf, static_cast<size_t>(n));
  }
}

// Hot-reload clients that ask for rebuilds of a 1 MB module and read none:
// each stays within its own queue's bound, but together they pass the bound
// of all queues, and the server closes the clients furthest behind first.
// The clients that asked for little stay connected and served. Once there
// was no bound over all clients: 100 of them took the server to 2 GB.
TEST(DevConnections, HotReloadQueuesTogetherHaveABoundThatClosesTheLargestFirst) {
#ifdef QIR_SANITIZED
  GTEST_SKIP() << "a sanitizer's builds are too slow to fill the queues before their clients' deadlines";
#endif
  TempDir tmp;
  tmp.write("public/index.html", "<h1>hi</h1>\n");
  std::string huge;
  for (int i = 0; i < 16; ++i) huge += "export const part" + std::to_string(i) + " = \"" + std::string(65536, 'x') + "\";\n";
  tmp.write("src/huge.ts", huge);
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const int port = server.port();
  ASSERT_EQ(statusLine(httpGet(port, "/src/huge.ts")), "HTTP/1.1 200 OK");
  const uint32_t id = static_cast<uint32_t>(wyhash(0, std::filesystem::canonical(tmp.path()).string() + "/src/huge.ts"));
  auto client = [&](int builds) {
    int fd = connectTo(port, 4096);
    std::string bytes = upgradeRequest(port);
    for (int i = 0; i < builds; ++i) bytes += buildCommand(id);
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    return fd;
  };
  // Two modest clients (2 MB each), then seven greedy ones (28 MB each, under
  // the 32 MiB of one queue; together past the 128 MiB of all).
  std::vector<int> modest = {client(2), client(2)};
  std::vector<int> greedy;
  for (int i = 0; i < 7; ++i) greedy.push_back(client(28));
  ASSERT_TRUE(server.waitForError(
      "Closed a stalled connection: the hot-reload clients' queues together passed 128 MiB, and this one's was the "
      "largest",
      seconds(60)))
      << server.err();

  // The modest clients get their rebuilt modules, a pong, and the change of
  // a served file.
  for (int fd : modest) {
    std::string head = readAtLeast(fd, 0, milliseconds(5000));
    ASSERT_EQ(statusLine(head), "HTTP/1.1 101 ACTIVATING WEBSOCKET");
    std::string pending = head.substr(head.find("\r\n\r\n") + 4);
    int built = 0;
    while (built < 2) {
      ServerFrame f = readFrame(fd, pending, milliseconds(10000));
      if (f.opcode == -1) break;
      if (f.opcode == 2 && f.payload.size() > 4 && f.payload[4] == 3) ++built;
    }
    EXPECT_EQ(built, 2) << "the modest client's rebuilt modules";
    const std::string ping = maskedFrame(9, "still");
    ASSERT_EQ(::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ping.size()));
    ServerFrame pong = readFrame(fd, pending, milliseconds(10000));
    EXPECT_EQ(pong.opcode, 10);
    EXPECT_EQ(pong.payload, "still");
  }
  tmp.write("src/huge.ts", huge + "// saved\n");
  for (int fd : modest) {
    std::string pending;
    ServerFrame change = readFrame(fd, pending, milliseconds(10000));
    while (change.opcode == 2 && change.payload.size() > 4 && change.payload[4] != 2)
      change = readFrame(fd, pending, milliseconds(10000));
    EXPECT_EQ(change.opcode, 2);
    ASSERT_EQ(change.payload.size(), 10u);
    EXPECT_EQ(change.payload[4], 2) << "a file-change message";
  }
  // Only greedy clients were closed for the bound, and not all of them.
  const std::string err = server.err();
  EXPECT_EQ(err.find("fell too far behind"), std::string::npos) << err;
  size_t closed = 0;
  for (size_t at = err.find("queues together passed"); at != std::string::npos; at = err.find("queues together passed", at + 1))
    ++closed;
  EXPECT_GE(closed, 1u);
  EXPECT_LT(closed, greedy.size()) << err;
  for (int fd : modest) ::close(fd);
  for (int fd : greedy) ::close(fd);
  EXPECT_EQ(statusLine(httpGet(port, "/index.html")), "HTTP/1.1 200 OK");
}

// Processor time the process has used (user and system).
std::chrono::milliseconds processorTime(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's name, which ends with the last ')'.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return milliseconds((utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK));
}

// When the process runs out of descriptors, connections that keep coming
// are taken and closed rather than left to wake the loop again and again;
// once descriptors are free the server serves as before.
TEST(DevConnections, RunningOutOfDescriptorsDoesNotSpinAndIsRecovered) {
  TempDir tmp;
  tmp.write("public/index.html", "<h1>hi</h1>\n");
  tmp.write("src/a.ts", "export const a: number = 1;\n");
  constexpr int kLimit = 64;
  DevServer server(tmp.path(), {}, kLimit);
  ASSERT_NE(server.port(), 0) << server.err();
  const int port = server.port();
  ASSERT_EQ(statusLine(httpGet(port, "/src/a.ts")), "HTTP/1.1 200 OK");
  ASSERT_TRUE(server.waitForOutput("Watcher started\n")) << server.out();

  // Hot-reload clients hold a descriptor each (for as long as they stay),
  // until none is left.
  const std::string upgrade = upgradeRequest(port);
  std::vector<int> holders;
  for (int i = 0; i < kLimit; ++i) {
    int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), static_cast<ssize_t>(upgrade.size()));
    holders.push_back(fd);
  }
  ASSERT_TRUE(server.waitForError("a connection was refused: ProcessFdQuotaExceeded")) << server.err();

  // More clients keep coming: each is closed without an answer, and the
  // loop stays nearly idle meanwhile (spinning on a waiting connection, it
  // would take a core).
  const std::string request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  int refused = 0;
  const auto cpu_before = processorTime(server.pid());
  const auto wall_before = Clock::now();
  for (int i = 0; i < 10; ++i) {
    int fd = connectTo(port);
    if (fd >= 0) {
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(milliseconds(200));
      if (endedByServer(fd, milliseconds(3000))) ++refused;
      ::close(fd);
    }
  }
  const auto wall = Clock::now() - wall_before;
  const auto cpu = processorTime(server.pid()) - cpu_before;
  EXPECT_EQ(refused, 10);
  EXPECT_LT(cpu * 2, wall) << cpu.count() << " ms of processor time in "
                           << std::chrono::duration_cast<milliseconds>(wall).count() << " ms";
  // Said when the refusals begin, not for each (a descriptor freed for a
  // moment may let one connection in between).
  const std::string err = server.err();
  int said = 0;
  for (size_t at = err.find("a connection was refused"); at != std::string::npos;
       at = err.find("a connection was refused", at + 1))
    ++said;
  EXPECT_LT(said, refused / 2) << err;

  // The holders go; everything is served again, and the watcher still
  // follows the files.
  for (int fd : holders) ::close(fd);
  EXPECT_TRUE(eventually([&] { return statusLine(httpGet(port, "/index.html")) == "HTTP/1.1 200 OK"; }))
      << server.err();
  EXPECT_EQ(statusLine(httpGet(port, "/src/a.ts")), "HTTP/1.1 200 OK");
  tmp.write("src/a.ts", "export const a: number = 2;\n");
  EXPECT_TRUE(server.waitForOutput("File change: src/a.ts")) << server.out();
  EXPECT_NE(body(httpGet(port, "/src/a.ts")).find("2"), std::string::npos);
}

TEST(DevConnections, TwentyThousandServedFilesLeaveDescriptorsFlat) {
  TempDir tmp;
  constexpr int kFiles = 20000;
  for (int i = 0; i < kFiles; ++i) tmp.write("public/f/" + std::to_string(i) + ".txt", std::to_string(i));
  tmp.write("public/index.html", "<h1>hi</h1>\n");
  tmp.write("src/a.ts", "export const a: number = 1;\n");
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  ASSERT_EQ(statusLine(httpGet(server.port(), "/f/0.txt")), "HTTP/1.1 200 OK");
  ASSERT_TRUE(server.waitForOutput("Watcher started\n")) << server.out();
  const size_t before = settledDescriptors(server.pid());

  // Another client is answered all along.
  Prober prober(server.port(), {"<h1>hi</h1>\n"});
  int wrong = 0;
  std::unique_ptr<HttpConnection> connection;
  for (int i = 0; i < kFiles; ++i) {
    // A new connection when the last one ended (after its 1000th request).
    if (!connection || i % 1000 == 0) connection = std::make_unique<HttpConnection>(server.port());
    connection->send("GET /f/" + std::to_string(i) + ".txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
    std::string answer = connection->readResponse();
    if (body(answer) != std::to_string(i)) ++wrong;
  }
  connection.reset();
  prober.finish();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(prober.probes, 0);
  EXPECT_EQ(prober.failures, 0) << prober.first_failure;
  EXPECT_LT(prober.slowest, milliseconds(1000));
  EXPECT_TRUE(eventually([&] { return openDescriptors(server.pid()) == before; }))
      << openDescriptors(server.pid()) << " descriptors, " << before << " before";
  // Public files and sources are still served.
  EXPECT_EQ(statusLine(httpGet(server.port(), "/f/7.txt")), "HTTP/1.1 200 OK");
  EXPECT_EQ(statusLine(httpGet(server.port(), "/src/a.ts")), "HTTP/1.1 200 OK");
  // And every one is watched: an edit of the last is announced.
  tmp.write("public/f/19999.txt", "edited");
  EXPECT_TRUE(server.waitForOutput("File change: public/f/19999.txt")) << server.err();
}

}  // namespace
}  // namespace qir::test
