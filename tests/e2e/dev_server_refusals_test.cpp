// What `qir dev` answers to requests it does not serve as asked, as raw
// requests and their whole answers: HEAD, malformed websocket upgrades, and
// files that vanished or became directories since they were served.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {
namespace {

namespace stdfs = std::filesystem;

// The framework package: its server script answers every routed page.
constexpr const char* kFrameworkServer = R"JS(
addEventListener("fetch", (event) => {
  const route = Qir.match(event);
  event.respondWith(new Response("page " + route.name));
});
)JS";

struct Project {
  Project() {
    tmp.write("public/index.html", "<h1>hi</h1>\n");
    tmp.write("src/app.js", "export const answer = 42;\n");
    tmp.write("src/logo.png", "png bytes\n");
    tmp.write("pages/hello.js", "export default 1;\n");
    tmp.write("node_modules/qir-framework-test/package.json",
              R"({"name": "qir-framework-test", "version": "1.0.0", "type": "module", "framework": {"server": "server.js"}})");
    tmp.write("node_modules/qir-framework-test/server.js", kFrameworkServer);
    tmp.write("node_modules/qir-framework-test/index.js", "export {};\n");
    tmp.write("node_modules/left-pad/package.json", R"({"name": "left-pad", "version": "1.3.0", "main": "index.js"})");
    tmp.write("node_modules/left-pad/index.js", "module.exports = (s) => ' ' + s;\n");
  }
  TempDir tmp;
};

std::string request(int port, const std::string& method, const std::string& target) {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// The status line and headers of an answer, with the blank line.
std::string headOf(const std::string& answer) {
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? answer : answer.substr(0, end + 4);
}

TEST(DevServerRefusals, HeadAnswersNeverCarryTheBody) {
  Project project;
  RunResult bundled = runQir({"qir", "./node_modules/left-pad/index.js"}, {.cwd = project.tmp.path()});
  ASSERT_EQ(bundled.status, 0) << bundled.err;
  DevServer server(project.tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();
  // "a HEAD request for a transpiled module gets the body as well" used to
  // hold, for routed pages and the bundle too.
  for (const char* target : {"/index.html", "/src/app.js", "/src/logo.png", "/__runtime.js", "/node_modules.qir",
                             "/hello", "/missing.js"}) {
    const std::string got = httpExchange(server.port(), {request(server.port(), "GET", target)});
    const std::string head = httpExchange(server.port(), {request(server.port(), "HEAD", target)});
    ASSERT_FALSE(body(got).empty() && statusLine(got) == "HTTP/1.1 200 OK") << target;
    EXPECT_EQ(headOf(head), headOf(got)) << target;
    EXPECT_EQ(head.size(), headOf(got).size()) << target << ": a body of " << head.size() - headOf(head).size();
  }
  EXPECT_EQ(body(httpExchange(server.port(), {request(server.port(), "GET", "/hello")})), "page hello");
}

TEST(DevServerRefusals, FilesThatVanishedOrBecameDirectoriesAreNotFound) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string not_found = "HTTP/1.1 404 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT";
  struct Case {
    const char* file;
    const char* target;
  };
  // A source, a plain file and a public file. Each is served, then replaced
  // by a directory and asked for at once (before the watcher may have seen
  // it: the server once answered 500, or 200 with a broken body), then
  // removed.
  const Case cases[] = {{"src/app.js", "/src/app.js"}, {"src/logo.png", "/src/logo.png"}, {"public/index.html", "/index.html"}};
  for (const Case& c : cases) {
    const std::string path = project.tmp / c.file;
    for (int round = 0; round < 10; ++round) {
      project.tmp.write(c.file, "export const round = " + std::to_string(round) + ";\n");
      // A file made again is found once the watcher has seen its directory.
      std::string served;
      for (int i = 0; i < 500 && statusLine(served) != "HTTP/1.1 200 OK"; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        served = httpExchange(server.port(), {request(server.port(), "GET", c.target)});
      }
      ASSERT_EQ(statusLine(served), "HTTP/1.1 200 OK") << c.file << " " << round;
      ASSERT_EQ(::unlink(path.c_str()), 0);
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      EXPECT_EQ(statusLine(httpExchange(server.port(), {request(server.port(), "GET", c.target)})), not_found)
          << c.file << " as a directory, round " << round;
      ASSERT_EQ(::rmdir(path.c_str()), 0);
      EXPECT_EQ(statusLine(httpExchange(server.port(), {request(server.port(), "GET", c.target)})), not_found)
          << c.file << " removed, round " << round;
    }
  }
  EXPECT_EQ(server.err().find("FAIL ["), std::string::npos) << server.err();
}

}  // namespace
}  // namespace qir::test
