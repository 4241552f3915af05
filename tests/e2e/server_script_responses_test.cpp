// Responses of server scripts as the web defines them, on the wire of
// `qir dev --use`: the init's status, statusCode and statusText, statuses
// outside 200-599 refused in the script, 204 and 304 without a body, the
// same Connection handling as every other answer, and a large body sent
// from one copy that is let go once sent.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {
namespace {

void writeFramework(const TempDir& tmp) {
  tmp.write("node_modules/qir-framework-test/package.json",
            R"({"name": "qir-framework-test", "version": "1.0.0", "type": "module", "framework": {"server": "server.js"}})");
  tmp.write("node_modules/qir-framework-test/index.js", "export {};\n");
  // What the constructor throws becomes the answer, so the test sees it.
  tmp.write("node_modules/qir-framework-test/server.js", R"JS(
addEventListener("fetch", (event) => {
  let response;
  try {
    response = Qir.match(event).import().default();
  } catch (e) {
    response = new Response(e.name + ": " + e.message, { status: 500 });
  }
  event.respondWith(response);
});
)JS");
  tmp.write("public/file.txt", "a file\n");
}

uint64_t memoryOf(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

TEST(ServerScriptResponses, TheInitOnTheWire) {
  struct Case {
    const char* page;
    const char* response;  // the page's Response
    const char* status_line;
    const char* body;
    bool has_length = true;
  };
  const Case cases[] = {
      {"created", "new Response('made', {status: 201})", "HTTP/1.1 201 HM", "made"},
      {"older-name", "new Response('made', {statusCode: 202})", "HTTP/1.1 202 HM", "made"},
      {"both-names", "new Response('x', {status: 203, statusCode: 500})", "HTTP/1.1 203 HM", "x"},
      {"reason", "new Response('no', {status: 404, statusText: 'Not Found'})", "HTTP/1.1 404 Not Found", "no"},
      {"highest", "new Response('down', {status: 599})", "HTTP/1.1 599 HM", "down"},
      // Old behaviour: codes were "reduced modulo 65536" and "a status below
      // 200 is replaced by 200" (-1 went out as 65535, 1e9 as 51712).
      {"below", "new Response('x', {status: 199})", "HTTP/1.1 500 HM",
       "RangeError: The status provided (199) is outside the range [200, 599]"},
      {"above", "new Response('x', {status: 600})", "HTTP/1.1 500 HM",
       "RangeError: The status provided (600) is outside the range [200, 599]"},
      {"negative", "new Response('x', {statusCode: -1})", "HTTP/1.1 500 HM",
       "RangeError: The status provided (-1) is outside the range [200, 599]"},
      {"huge", "new Response('x', {status: 1e9})", "HTTP/1.1 500 HM",
       "RangeError: The status provided (1000000000) is outside the range [200, 599]"},
      {"not-a-number", "new Response('x', {status: 'soon'})", "HTTP/1.1 500 HM",
       "RangeError: The status provided (NaN) is outside the range [200, 599]"},
      {"bad-reason", "new Response('x', {statusText: 'a\\r\\nX-Injected: 1'})", "HTTP/1.1 500 HM",
       "TypeError: Invalid statusText: it must be a reason phrase of an HTTP status line"},
      // A body the status cannot carry is left out, and so is its length.
      {"no-content", "new Response('dropped', {status: 204})", "HTTP/1.1 204 OK", "", false},
      {"not-modified", "new Response('dropped', {status: 304})", "HTTP/1.1 304 HM", "", false},
      {"empty-found", "new Response('', {status: 302, headers: {Location: '/file.txt'}})", "HTTP/1.1 302 HM", ""},
  };
  TempDir tmp;
  writeFramework(tmp);
  for (const Case& c : cases) tmp.write(std::string("pages/") + c.page + ".js", std::string("export default () => ") + c.response + ";\n");
  DevServer server(tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();

  const std::string file = httpGet(server.port(), "/file.txt");
  ASSERT_EQ(body(file), "a file\n");
  const std::string connection = headerValue(file, "Connection");
  for (const Case& c : cases) {
    std::string response = httpGet(server.port(), std::string("/") + c.page);
    EXPECT_EQ(statusLine(response), c.status_line) << c.page << "\n" << response << server.err();
    EXPECT_EQ(headerValue(response, "Content-Length"), c.has_length ? std::to_string(body(response).size()) : "")
        << c.page;
    EXPECT_EQ(body(response), c.body) << c.page;
    // Routed answers say of the connection what the others say.
    EXPECT_EQ(headerValue(response, "Connection"), connection) << c.page;
  }
  EXPECT_EQ(headerValue(httpGet(server.port(), "/no-content"), "Content-Type"), "");
}

TEST(ServerScriptResponses, ALargeBodyIsSentFromOneCopyAndLetGo) {
  constexpr uint64_t kBody = uint64_t{64} << 20;
  TempDir tmp;
  writeFramework(tmp);
  tmp.write("pages/large.js", "export default () => new Response('x'.repeat(64 << 20));\n");
  tmp.write("pages/bytes.js", "export default () => new Response(new Uint8Array(64 << 20).fill(65));\n");
  tmp.write("pages/small.js", "export default () => new Response('small');\n");
  // Time enough to build the bodies on a loaded machine under a sanitizer.
  DevServer server(tmp.path(), {"--use", "test", "--script-time", "300"});
  ASSERT_NE(server.port(), 0) << server.err();
  ASSERT_EQ(body(httpGet(server.port(), "/small")), "small") << server.err();
  const uint64_t before = memoryOf(server.pid(), "VmRSS");

  for (const char* page : {"/large", "/bytes", "/large"}) {
    std::string response = httpGet(server.port(), page);
    EXPECT_EQ(statusLine(response), "HTTP/1.1 200 HM") << page << server.err();
    EXPECT_EQ(headerValue(response, "Content-Length"), std::to_string(kBody)) << page;
    const std::string sent = body(response);
    EXPECT_EQ(sent.size(), kBody) << page;
    EXPECT_EQ(sent.find_first_not_of(page[1] == 'l' ? 'x' : 'A'), std::string::npos) << page;
  }
#if defined(QIR_SANITIZED)
  GTEST_SKIP() << "the sanitizer's allocator holds freed memory back: sizes say nothing here";
#endif
  // The engine's string and the one copy sent, never more; and none of it
  // kept once sent.
  EXPECT_LT(memoryOf(server.pid(), "VmHWM"), before + 2 * kBody + (uint64_t{64} << 20));
  uint64_t after = 0;
  for (int i = 0; i < 100; ++i) {
    after = memoryOf(server.pid(), "VmRSS");
    if (after < before + kBody / 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LT(after, before + kBody / 2);
  EXPECT_EQ(body(httpGet(server.port(), "/small")), "small");
}

}  // namespace
}  // namespace qir::test
