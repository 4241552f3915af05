// Server scripts cannot take the server down: a listener that never ends,
// one that allocates without bound and a server entry that never finishes
// are stopped with a 500 that names the page, the terminal says why, and
// the server goes on answering routed requests and files; requests that
// would wait behind a stuck listener hear so at once.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The execution limit of a listener.
constexpr auto kLimit = 5s;

constexpr const char* kScriptError = "Error: JavaScriptErrorNeedARealErrorPageSorryAboutThisSeeTheTerminal";

void writeFramework(const TempDir& tmp) {
  tmp.write("node_modules/qir-framework-test/package.json",
            R"({"name": "qir-framework-test", "version": "1.0.0", "type": "module", "framework": {"server": "server.js"}})");
  tmp.write("node_modules/qir-framework-test/index.js", "export {};\n");
  tmp.write("node_modules/qir-framework-test/server.js", R"JS(
addEventListener("fetch", (event) => {
  event.respondWith(Qir.match(event).import().default());
});
)JS");
  tmp.write("pages/ok.js", "export default () => new Response('ok');\n");
  tmp.write("public/file.txt", "a file\n");
}

// Resident memory of a process in bytes: "VmRSS" now, "VmHWM" its peak.
uint64_t memoryOf(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// A GET that waits as long as a stopped script may take on a loaded
// machine (the limit is the script thread's processor time: the clock on
// the wall can run four times as fast).
std::string patientGet(int port, const std::string& target) {
  HttpConnection connection(port);
  timeval timeout{120, 0};
  setsockopt(connection.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  connection.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  return connection.readResponse();
}

// The names of a response's headers, in lower case, in order.
std::vector<std::string> headerNames(const std::string& response) {
  std::vector<std::string> names;
  const std::string head = response.substr(0, response.find("\r\n\r\n"));
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    const size_t colon = head.find(':', at + 2);
    if (colon == std::string::npos) break;
    std::string name = head.substr(at + 2, colon - at - 2);
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    names.push_back(name);
  }
  return names;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(ServerScriptLimits, AListenerThatNeverEndsIsStopped) {
  TempDir tmp;
  writeFramework(tmp);
  // A catch does not hold the stop back, nor does an await before the loop.
  tmp.write("pages/loop.js", "export default () => { try { while (true) {} } catch (e) { return new Response('caught'); } };\n");
  tmp.write("pages/later.js", "export default async () => { await null; for (;;) {} };\n");
  DevServer server(tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();
  ASSERT_EQ(body(httpGet(server.port(), "/ok")), "ok") << server.err();

  for (const char* page : {"/loop", "/later"}) {
    const Clock::time_point start = Clock::now();
    auto stuck = std::async(std::launch::async, [&] { return patientGet(server.port(), page); });
    // Past a second the thread counts as stuck: what comes meanwhile is
    // answered at once, routed requests 503, files as ever.
    std::this_thread::sleep_for(1500ms);
    const Clock::time_point asked = Clock::now();
    std::string parked = httpGet(server.port(), "/ok");
    EXPECT_EQ(statusLine(parked), "HTTP/1.1 503 ERR") << page << parked;
    EXPECT_EQ(body(httpGet(server.port(), "/file.txt")), "a file\n") << page;
    EXPECT_LT(secondsSince(asked), 3.0) << page;

    std::string stopped = stuck.get();
    const double took = secondsSince(start);
    EXPECT_EQ(statusLine(stopped), "HTTP/1.1 500 ERR") << page << stopped;
    const std::string message =
        std::string("The fetch listener for GET ") + page + " ran longer than 5 s and was stopped";
    EXPECT_EQ(body(stopped), "Error: " + message) << page;
    // The limit counts the thread's processor time: on a busy machine the
    // clock on the wall runs far ahead of it, so only a hang is caught here.
    EXPECT_GE(took, 4.9) << page;
    EXPECT_LT(took, 120.0) << page;
    EXPECT_TRUE(server.waitForError(message)) << server.err();

    // The next routed request is served at once.
    const Clock::time_point next = Clock::now();
    std::string after = httpGet(server.port(), "/ok");
    EXPECT_EQ(body(after), "ok") << page << after << server.err();
    EXPECT_LT(secondsSince(next), 3.0) << page;
  }
}

TEST(ServerScriptLimits, RequestsParkedBeforeTheListenerCountedAsStuckHearOfIt) {
  // Parked while the listener had not yet held the thread for a second,
  // they are answered once it has, not when the limit (here far away)
  // stops it; no request after them is needed to set that off.
  TempDir tmp;
  writeFramework(tmp);
  tmp.write("pages/loop.js", "export default () => { for (;;) {} };\n");
  DevServer server(tmp.path(), {"--use", "test", "--script-time", "600"});
  ASSERT_NE(server.port(), 0) << server.err();
  ASSERT_EQ(body(httpGet(server.port(), "/ok")), "ok") << server.err();
  HttpConnection stuck(server.port());
  stuck.send("GET /loop HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
  std::this_thread::sleep_for(300ms);
  std::vector<std::future<std::string>> parked;
  for (int i = 0; i < 3; ++i) parked.push_back(std::async(std::launch::async, [&] { return patientGet(server.port(), "/ok"); }));
  for (auto& answer : parked) {
    std::string response = answer.get();
    EXPECT_EQ(statusLine(response), "HTTP/1.1 503 ERR") << response << server.err();
    EXPECT_EQ(body(response), "Error: ScriptThreadBusy");
  }
  EXPECT_EQ(body(httpGet(server.port(), "/file.txt")), "a file\n");
}

TEST(ServerScriptLimits, AListenerOverTheMemoryCeilingIsStopped) {
  TempDir tmp;
  writeFramework(tmp);
  tmp.write("pages/grow.js", "export default () => { const a = []; while (true) a.push(new Array(1e6).fill(1)); };\n");
  tmp.write("pages/buffers.js", "export default () => { const a = []; for (;;) a.push(new Uint8Array(1 << 20).fill(7)); };\n");
  // Time enough for the memory to run out first, also under a sanitizer.
  DevServer server(tmp.path(), {"--use", "test", "--script-memory", "64", "--script-time", "300"});
  ASSERT_NE(server.port(), 0) << server.err();
  // Each is stopped near the ceiling (well within the time limit, also on
  // a busy machine), and what it held is let go: they do not add up.
  for (const char* page : {"/grow", "/buffers", "/grow", "/buffers"}) {
    std::string stopped = httpGet(server.port(), page);
    EXPECT_EQ(statusLine(stopped), "HTTP/1.1 500 ERR") << page << stopped << server.err();
    EXPECT_EQ(body(stopped), std::string("Error: The fetch listener for GET ") + page +
                                 " used more than 64 MiB of memory and was stopped")
        << page;
    EXPECT_EQ(body(httpGet(server.port(), "/ok")), "ok") << page << server.err();
    EXPECT_LT(memoryOf(server.pid(), "VmRSS"), uint64_t{1} << 30) << page;
  }
  EXPECT_LT(memoryOf(server.pid(), "VmHWM"), uint64_t{3} << 29);
}

TEST(ServerScriptLimits, HostileHandlersAreAnsweredAndTheServerGoesOn) {
  struct Case {
    const char* page;
    const char* module;  // the page module, whose default the listener answers with
    const char* status_line;
    const char* body;
    const char* terminal;  // what standard error then holds
  };
  const Case cases[] = {
      // First, while nothing else has raised the process's peak: buffers
      // many times larger than what the engine counts between its own
      // collections are stopped at the ceiling, not several times past it.
      {"typed-arrays", "export default () => { const a = []; for (;;) a.push(new Uint8Array(64 << 20).fill(7)); };",
       "HTTP/1.1 500 ERR", "Error: The fetch listener for GET /typed-arrays used more than 256 MiB of memory and was stopped",
       "The fetch listener for GET /typed-arrays used more than 256 MiB of memory and was stopped"},
      // Jobs queued without end, after the listener has answered or in the
      // promise it answers with, are work of the listener's: the limit ends
      // them (each job alone is short).
      {"chain-after-return",
       "export default () => { const f = () => Promise.resolve().then(f); f(); return new Response('x'); };",
       "HTTP/1.1 200 HM", "x", "The fetch listener for GET /chain-after-return ran longer than 2 s and was stopped"},
      {"chain-in-respond-with", "export default () => new Promise(() => { const f = () => Promise.resolve().then(f); f(); });",
       "HTTP/1.1 500 ERR", "Error: The fetch listener for GET /chain-in-respond-with ran longer than 2 s and was stopped",
       "The fetch listener for GET /chain-in-respond-with ran longer than 2 s and was stopped"},
      {"await-loop", "export default async () => { for (;;) await null; };", "HTTP/1.1 500 ERR",
       "Error: The fetch listener for GET /await-loop ran longer than 2 s and was stopped",
       "The fetch listener for GET /await-loop ran longer than 2 s and was stopped"},
      {"for-await", "export default async () => { for await (const x of { [Symbol.asyncIterator]: () => ({ next: async () => ({ done: false }) }) }); };",
       "HTTP/1.1 500 ERR", "Error: The fetch listener for GET /for-await ran longer than 2 s and was stopped",
       "The fetch listener for GET /for-await ran longer than 2 s and was stopped"},
      // A thenable whose `then` hands on a thenable again: the engine
      // follows each step as a job of its own, calling no `then` of a
      // promise (it held the thread for good, every routed request 503).
      {"thenable-in-respond-with", "export default () => { const t = { then(r) { r(t); } }; return new Promise((res) => res(t)); };",
       "HTTP/1.1 500 ERR", "Error: The fetch listener for GET /thenable-in-respond-with ran longer than 2 s and was stopped",
       "The fetch listener for GET /thenable-in-respond-with ran longer than 2 s and was stopped"},
      {"thenable-returned", "export default async () => { const t = { then(r) { r(t); } }; return t; };", "HTTP/1.1 500 ERR",
       "Error: The fetch listener for GET /thenable-returned ran longer than 2 s and was stopped",
       "The fetch listener for GET /thenable-returned ran longer than 2 s and was stopped"},
      {"thenable-awaited", "export default async () => { const t = { then(r) { r(t); } }; await t; };", "HTTP/1.1 500 ERR",
       "Error: The fetch listener for GET /thenable-awaited ran longer than 2 s and was stopped",
       "The fetch listener for GET /thenable-awaited ran longer than 2 s and was stopped"},
      {"thenable-from-then", "export default () => Promise.resolve().then(() => { const t = { then(r) { r(t); } }; return t; });",
       "HTTP/1.1 500 ERR", "Error: The fetch listener for GET /thenable-from-then ran longer than 2 s and was stopped",
       "The fetch listener for GET /thenable-from-then ran longer than 2 s and was stopped"},
      {"thenable-for-await", "export default async () => { const t = { then(r) { r(t); } }; for await (const x of [t]); };",
       "HTTP/1.1 500 ERR", "Error: The fetch listener for GET /thenable-for-await ran longer than 2 s and was stopped",
       "The fetch listener for GET /thenable-for-await ran longer than 2 s and was stopped"},
      {"thenable-next",
       "export default async () => { const t = { then(r) { r(t); } };\n"
       "  for await (const x of { [Symbol.asyncIterator]: () => ({ next: () => t }) }); };",
       "HTTP/1.1 500 ERR", "Error: The fetch listener for GET /thenable-next ran longer than 2 s and was stopped",
       "The fetch listener for GET /thenable-next ran longer than 2 s and was stopped"},
      // Thenables that settle are followed as the engine follows them.
      {"thenables-settle",
       "class P extends Promise {}\n"
       "export default async () => { const t = { then(r) { r(42); } };\n"
       "  const got = [await t, await new Promise((r) => r(t)), await Promise.resolve(t), await Promise.resolve().then(() => t),\n"
       "    await (async () => t)(), await P.resolve(t), (await Promise.all([t, 1])).join('+'), P.resolve(1) instanceof P,\n"
       "    (async () => {})() instanceof Promise, await new Promise((r) => r(1)).finally(() => t)];\n"
       "  async function* g() { yield t; } for await (const v of g()) got.push(v);\n"
       "  for await (const v of [t, 2]) got.push(v);\n"
       "  for await (const v of { [Symbol.asyncIterator]: () => ({ i: 0, next() { return { then: (r) => r({ done: this.i++ > 0, value: 'n' }) }; } }) }) got.push(v);\n"
       "  let closed = false;\n"
       "  for await (const v of { [Symbol.iterator]: () => ({ next: () => ({ value: 1, done: false }), return: () => { closed = true; return {}; } }) }) break;\n"
       "  got.push(closed);\n"
       "  try { await { get then() { throw new Error('getter'); } }; } catch (e) { got.push(e.message); }\n"
       "  return new Response(got.join(' ')); };",
       "HTTP/1.1 200 HM", "42 42 42 42 42 42 42+1 true true 1 42 42 2 n true getter", nullptr},
      // The server frames the answer: hop-by-hop headers the script set
      // are dropped (Transfer-Encoding beside the server's length made
      // clients read nothing; Connection came out twice).
      {"framing-headers",
       "export default () => new Response('framed', {headers: {'Transfer-Encoding': 'chunked', Connection: 'close', "
       "'Keep-Alive': 'timeout=1', Upgrade: 'h2c', TE: 'trailers', Trailer: 'X-After', 'X-Kept': 'yes'}});",
       "HTTP/1.1 200 HM", "framed", nullptr},
      // Reading the init runs the script's getters and traps: what they
      // throw is the listener's exception.
      {"header-getter", "export default () => new Response('x', {headers: {get 'X-A'() { throw new Error('getter threw'); }}});",
       "HTTP/1.1 500 ERR", kScriptError, "Error: getter threw"},
      {"header-keys", "export default () => new Response('x', {headers: new Proxy({}, {ownKeys() { throw new TypeError('keys threw'); }})});",
       "HTTP/1.1 500 ERR", kScriptError, "TypeError: keys threw"},
  };
  TempDir tmp;
  writeFramework(tmp);
  for (const Case& c : cases) tmp.write(std::string("pages/") + c.page + ".js", std::string(c.module) + "\n");
  DevServer server(tmp.path(), {"--use", "test", "--script-time", "2", "--script-memory", "256"});
  ASSERT_NE(server.port(), 0) << server.err();
  ASSERT_EQ(body(httpGet(server.port(), "/ok")), "ok") << server.err();
  const uint64_t resident = memoryOf(server.pid(), "VmRSS");
  for (const Case& c : cases) {
    const std::string target = std::string("/") + c.page;
    std::string response = patientGet(server.port(), target);
    EXPECT_EQ(statusLine(response), c.status_line) << c.page << "\n" << response << server.err();
    EXPECT_EQ(body(response), c.body) << c.page;
    if (std::string_view(c.page) == "chain-after-return") {
      // While the answered listener's jobs hold the thread, a routed
      // request is answered: 503 once they have held it for a second, or
      // as ever once they are stopped (it hung before).
      std::string meanwhile = patientGet(server.port(), "/ok");
      EXPECT_TRUE(body(meanwhile) == "ok" || body(meanwhile) == "Error: ScriptThreadBusy") << meanwhile;
    }
    if (c.terminal) EXPECT_TRUE(server.waitForError(c.terminal, std::chrono::seconds(120))) << c.page << "\n" << server.err();
    // Whatever the script set, the framing is the server's own.
    const std::vector<std::string> names = headerNames(response);
    EXPECT_EQ(std::count(names.begin(), names.end(), "connection"), 1) << c.page << "\n" << response;
    for (const char* hop : {"transfer-encoding", "keep-alive", "upgrade", "te", "trailer"})
      EXPECT_EQ(std::count(names.begin(), names.end(), hop), 0) << c.page << ": " << hop << "\n" << response;
    EXPECT_EQ(headerValue(response, "Content-Length"), std::to_string(body(response).size())) << c.page;
#if !defined(QIR_SANITIZED)
    // Old behaviour: about four times the ceiling before the stop.
    if (std::string_view(c.page) == "typed-arrays")
      EXPECT_LT(memoryOf(server.pid(), "VmHWM"), resident + (uint64_t{512} << 20)) << server.err();
#endif
    if (std::string_view(c.page) == "framing-headers") {
      EXPECT_EQ(headerValue(response, "x-kept"), "yes");
      // The script's "Connection: close" closes nothing: the connection
      // takes the next request.
      HttpConnection kept(server.port());
      const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
      kept.send("GET /framing-headers HTTP/1.1\r\n" + host);
      EXPECT_EQ(body(kept.readResponse()), "framed");
      kept.send("GET /ok HTTP/1.1\r\n" + host);
      EXPECT_EQ(body(kept.readResponse()), "ok");
    }
    // The next routed request and a file are answered as ever.
    EXPECT_EQ(body(patientGet(server.port(), "/ok")), "ok") << c.page << server.err();
    EXPECT_EQ(body(httpGet(server.port(), "/file.txt")), "a file\n") << c.page;
  }
}

TEST(ServerScriptLimits, AServerEntryThatNeverFinishesLoading) {
  TempDir tmp;
  writeFramework(tmp);
  tmp.write("node_modules/qir-framework-test/server.js", "while (true) {}\n");
  DevServer server(tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 2; ++i) {
    std::string response = patientGet(server.port(), "/ok");
    EXPECT_EQ(statusLine(response), "HTTP/1.1 500 ERR") << response;
    EXPECT_EQ(body(response), "Error: JSFailedToStart");
  }
  EXPECT_GE(secondsSince(start), std::chrono::duration<double>(kLimit).count() - 0.1);
  EXPECT_LT(secondsSince(start), 120.0);
  EXPECT_TRUE(server.waitForError("qir-framework-test/server.js ran longer than 5 s and was stopped")) << server.err();
}

TEST(ServerScriptLimits, TheTimeLimitIsTheOptions) {
  TempDir tmp;
  writeFramework(tmp);
  tmp.write("pages/loop.js", "export default () => { for (;;) {} };\n");
  DevServer server(tmp.path(), {"--use", "test", "--script-time", "0.5"});
  ASSERT_NE(server.port(), 0) << server.err();
  std::string stopped = patientGet(server.port(), "/loop");
  EXPECT_EQ(body(stopped), "Error: The fetch listener for GET /loop ran longer than 500 ms and was stopped") << stopped;
  EXPECT_EQ(body(httpGet(server.port(), "/ok")), "ok");
}

TEST(ServerScriptLimits, LimitsThatAreNoNumbers) {
  struct Case {
    const char* option;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"--script-memory", "lots", "--script-memory takes a number of MiB above 0, not \"lots\"\n"},
      {"--script-memory", "0", "--script-memory takes a number of MiB above 0, not \"0\"\n"},
      {"--script-memory", "-5", "--script-memory takes a number of MiB above 0, not \"-5\"\n"},
      {"--script-memory", "12MiB", "--script-memory takes a number of MiB above 0, not \"12MiB\"\n"},
      {"--script-time", "soon", "--script-time takes a number of seconds from 0.001 to 604800, not \"soon\"\n"},
      {"--script-time", "0", "--script-time takes a number of seconds from 0.001 to 604800, not \"0\"\n"},
      {"--script-time", "5s", "--script-time takes a number of seconds from 0.001 to 604800, not \"5s\"\n"},
      {"--script-time", "0.0001", "--script-time takes a number of seconds from 0.001 to 604800, not \"0.0001\"\n"},
      {"--script-time", "1e9", "--script-time takes a number of seconds from 0.001 to 604800, not \"1e9\"\n"},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    RunOptions in_project;
    in_project.cwd = tmp.path();
    RunResult run = runQir({"dev", c.option, c.value}, in_project);
    EXPECT_EQ(run.status, 1) << c.option << " " << c.value;
    EXPECT_EQ(run.err, c.message) << c.option << " " << c.value;
  }
}

}  // namespace
}  // namespace qir::test
