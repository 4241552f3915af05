// The answers of the development server as they go on the wire: the
// entity tag rules of a printed module (204, tag, 304, 200), the header
// block's one writer, bodies from memory and from files, and a peer that
// went away. A responder fills the response for a request; the response's
// own sender writes it to one end of a socket pair, as the loop does to a
// client's socket.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "http/answer.h"
#include "http/on_demand.h"
#include "http/request.h"
#include "http/response.h"
#include "string_immutable/wyhash.h"
#include "support/support.h"

namespace qir::http {
namespace {

struct Answer {
  Result<void> result = success();
  std::string bytes;
  bool answered = false;
  uint16_t status = 0;
};

// Runs `respond` on a request with `headers`, sends the response on one
// end of a socket pair, and collects what the other end receives until the
// close.
template <class Respond>
Answer exchange(std::vector<std::pair<std::string, std::string>> headers, Respond&& respond,
                std::string_view method = "GET") {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ParsedRequest parsed;
  parsed.method = method;
  parsed.target = "/m.js";
  for (const auto& [n, v] : headers) parsed.headers.push_back({n, v});
  auto request = Request::admit(parsed);
  EXPECT_TRUE(request.ok());
  Response response;
  std::string received;
  std::thread reader([&] {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fds[1], buf, sizeof buf);
      if (n <= 0) break;
      received.append(buf, static_cast<size_t>(n));
    }
  });
  Answer a;
  respond(*request, response);
  a.answered = response.hasStatus();
  a.status = response.status();
  a.result = response.sendAll(fds[0]);
  ::close(fds[0]);
  reader.join();
  ::close(fds[1]);
  a.bytes = received;
  return a;
}

TEST(Answers, PrintedModules) {
  std::string body = "let a = 1;\n";
  std::string tag = etagFor(body);
  struct Case {
    const char* name;
    std::string body;
    options::Loader loader;
    std::vector<std::pair<std::string, std::string>> headers;
    uint16_t status;
    std::string expected;
  };
  std::string big(65536, 'x');
  std::string justBelow(65535, 'x');
  const std::string fresh = "HTTP/1.1 200 OK\r\nETag: " + tag + "\r\nContent-Length: 11\r\n\r\n" + body;
  std::vector<Case> cases = {
      {"empty", "", options::Loader::js, {}, 204, "HTTP/1.1 204 OK\r\n\r\n"},
      {"fresh", body, options::Loader::js, {}, 200, fresh},
      {"matching tag", body, options::Loader::js, {{"If-None-Match", tag}}, 304,
       "HTTP/1.1 304 =>\r\nETag: " + tag + "\r\n\r\n"},
      {"other tag", body, options::Loader::js, {{"If-None-Match", "ABC"}}, 200, fresh},
      // Header names are matched in any case, as HTTP defines them. Once:
      // "`If-None-Match` (13 bytes, compared case-sensitively)".
      {"name in another case", body, options::Loader::js, {{"if-none-match", tag}}, 304,
       "HTTP/1.1 304 =>\r\nETag: " + tag + "\r\n\r\n"},
      {"only the first header counts", body, options::Loader::js, {{"If-None-Match", "X"}, {"If-None-Match", tag}},
       200, fresh},
      {"65536 bytes of script: no tag", big, options::Loader::js, {}, 200,
       "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n" + big},
      {"65535 bytes: tagged", justBelow, options::Loader::js, {}, 200,
       "HTTP/1.1 200 OK\r\nETag: " + etagFor(justBelow) + "\r\nContent-Length: 65535\r\n\r\n" + justBelow},
      {"stylesheet of any size: tagged", big, options::Loader::css, {{"If-None-Match", etagFor(big)}}, 304,
       "HTTP/1.1 304 =>\r\nETag: " + etagFor(big) + "\r\n\r\n"},
      {"JSON of any size: tagged", big, options::Loader::json, {}, 200,
       "HTTP/1.1 200 OK\r\nETag: " + etagFor(big) + "\r\nContent-Length: 65536\r\n\r\n" + big},
  };
  for (const Case& c : cases) {
    Answer a = exchange(c.headers,
                        [&](const Request& q, Response& r) { answerPrintedModule(q, r, c.body, c.loader); });
    EXPECT_TRUE(a.result.ok()) << c.name;
    EXPECT_TRUE(a.answered) << c.name;
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.bytes, c.expected) << c.name;
  }
}

TEST(Answers, TagIsUpperCaseHexWithoutLeadingZeros) {
  std::string body = "x";
  uint64_t h = wyhash(1, body);
  char buf[32];
  snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(h));
  EXPECT_EQ(etagFor(body), buf);
  EXPECT_EQ(upperHex(0x0fa), "FA");
  EXPECT_EQ(upperHex(0), "0");
}

// One writer of the header block: a header set twice is sent once, the
// connection's header comes first, the length last.
TEST(Answers, OneHeaderBlock) {
  Answer a = exchange({}, [](const Request&, Response& r) {
    r.addHeader("Content-Type", "text/javascript");
    r.addHeader("X-Kept", "1");
    r.setConnection(Response::ConnectionHeader::close);
    r.setHeader("content-type", "text/plain");
    r.setStatus(500);
    r.setOwnedBody("Error: X");
  });
  EXPECT_EQ(a.bytes,
            "HTTP/1.1 500 ERR\r\nConnection: close\r\nX-Kept: 1\r\ncontent-type: text/plain\r\nContent-Length: 8\r\n\r\n"
            "Error: X");

  // A failure after a module's type was queued is answered as text, never
  // as a script a page would run.
  Answer failed = exchange({}, [](const Request&, Response& r) {
    r.addHeader("Content-Type", "text/javascript;charset=utf-8");
    r.setConnection(Response::ConnectionHeader::close);
    sendInternalError(r, "LinkError");
  });
  EXPECT_EQ(failed.bytes,
            "HTTP/1.1 500 ERR\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n\r\n"
            "Error: LinkError");

  Response r;
  r.addHeader("A", "1");
  r.addHeader("b", "2");
  r.addHeader("B", "3");
  EXPECT_EQ(r.header("a"), "1");
  EXPECT_EQ(r.header("B"), "2");
  r.removeHeader("b");
  EXPECT_EQ(r.headerCount(), 1u);
  EXPECT_FALSE(r.header("b"));
}

TEST(Answers, FileBodies) {
  test::TempDir tmp;
  tmp.write("f.txt", "0123456789");
  auto open_file = [&] { return ::open((tmp / "f.txt").c_str(), O_RDONLY | O_CLOEXEC); };
  struct Case {
    const char* name;
    std::string_view method;
    uint64_t offset, length;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string expected;
  };
  const Case cases[] = {
      {"whole file", "GET", 0, 10, {}, "HTTP/1.1 200 OK\r\nETag: W/1\r\nContent-Length: 10\r\n\r\n0123456789"},
      {"a range", "GET", 3, 4, {}, "HTTP/1.1 200 OK\r\nETag: W/1\r\nContent-Length: 4\r\n\r\n3456"},
      {"HEAD: the length, no body", "HEAD", 0, 10, {}, "HTTP/1.1 200 OK\r\nETag: W/1\r\nContent-Length: 10\r\n\r\n"},
      {"matching tag", "GET", 0, 10, {{"If-None-Match", "W/1"}}, "HTTP/1.1 304 =>\r\nETag: W/1\r\n\r\n"},
      {"empty", "GET", 0, 0, {}, "HTTP/1.1 204 OK\r\nETag: W/1\r\n\r\n"},
  };
  // Read into the room its loop lends the answer, or sent from the file.
  FileBodyRoom room;
  for (const Case& c : cases) {
    for (FileBodyRoom* lent : {&room, static_cast<FileBodyRoom*>(nullptr)}) {
      bool from_file = false;
      Answer a = exchange(
          c.headers,
          [&](const Request& q, Response& r) {
            r.lendFileRoom(lent);
            answerFile(q, r, open_file(), c.offset, c.length, true, "W/1", c.method == "GET");
            from_file = r.isFileBody();
          },
          c.method);
      EXPECT_TRUE(a.result.ok()) << c.name;
      EXPECT_EQ(a.bytes, c.expected) << c.name << (lent ? " (from the room)" : " (from the file)");
      const bool sends_bytes = c.method == "GET" && c.length > 0 && c.headers.empty();
      if (sends_bytes) EXPECT_EQ(from_file, lent == nullptr) << c.name;
    }
  }
}

TEST(Answers, APeerThatWentAwayIsAnErrorNotASignal) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ::close(fds[1]);
  // With SIGPIPE at its default action a plain write would end the process.
  struct sigaction old{};
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  ParsedRequest parsed;
  parsed.method = "GET";
  parsed.target = "/";
  auto request = Request::admit(parsed);
  ASSERT_TRUE(request.ok());
  Response response;
  answerPrintedModule(*request, response, "let a;\n", options::Loader::js);
  Result<void> r = response.sendAll(fds[0]);
  sigaction(SIGPIPE, &old, nullptr);
  ::close(fds[0]);
  EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace qir::http
