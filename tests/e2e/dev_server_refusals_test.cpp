// What `qir dev` answers to requests it does not serve as asked, as raw
// requests and their whole answers: hosts that are not the server's (a
// rebinding name), targets with a NUL or a malformed escape, methods it does
// not serve, absolute-form targets, upgrades from other origins, bodies
// framed two ways at once, folded header lines, targets and paths too long,
// HEAD, and files that vanished or became directories since they were
// served.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <span>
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

// A refusal: the status line, the Connection header (`connection`), the
// extra headers, the plain-text reason.
std::string refusal(const std::string& status_line, const std::string& reason,
                    const std::vector<std::string>& extra = {}, const std::string& connection = "close") {
  std::string head = status_line + "\r\nConnection: " + connection + "\r\nContent-Type: text/plain;charset=utf-8\r\n";
  for (const std::string& h : extra) head += h + "\r\n";
  return head + "Content-Length: " + std::to_string(reason.size() + 1) + "\r\n\r\n" + reason + "\n";
}

// A packet sent on a fresh connection: the whole answer of its first
// request, then the whole answer of the request after it, or kClosed when
// the server closes the connection instead.
inline constexpr const char* kClosed = "(closed)";
struct KeptCase {
  const char* name;
  std::string packet;
  std::string first;
  std::string second;
};

void expectKeptAnswers(int port, std::span<const KeptCase> cases) {
  for (const KeptCase& c : cases) {
    HttpConnection connection(port);
    connection.send(c.packet);
    EXPECT_EQ(connection.readResponse(), c.first) << c.name;
    if (c.second == kClosed) {
      EXPECT_TRUE(connection.closedByServer()) << c.name;
    } else {
      EXPECT_EQ(connection.readResponse(), c.second) << c.name;
    }
  }
}

// The two requests the kept-connection cases pair, and what each gets on a
// kept connection of its own.
struct ReferenceRequests {
  std::string own;  // the Host header that names the server
  std::string get_page, get_app;
  std::string page, app;
};

ReferenceRequests referenceRequests(int port) {
  ReferenceRequests r;
  r.own = "Host: 127.0.0.1:" + std::to_string(port);
  r.get_page = "GET /index.html HTTP/1.1\r\n" + r.own + "\r\n\r\n";
  r.get_app = "GET /src/app.js HTTP/1.1\r\n" + r.own + "\r\n\r\n";
  HttpConnection reference(port);
  reference.send(r.get_page + r.get_app);
  r.page = reference.readResponse();
  r.app = reference.readResponse();
  return r;
}

TEST(DevServerRefusals, RawRequestsAndTheirAnswers) {
  Project project;
  project.tmp.write(".git/config", "[remote \"origin\"]\n\turl = git@example.com:secret.git\n");
  project.tmp.write("package.json", R"({"name": "p", "private": true})");
  RunResult bundled = runQir({"qir", "./node_modules/left-pad/index.js"}, {.cwd = project.tmp.path()});
  ASSERT_EQ(bundled.status, 0) << bundled.err;
  DevServer server(project.tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string port = std::to_string(server.port());
  const std::string own = "Host: 127.0.0.1:" + port;
  const std::string upgrade =
      "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==";
  const std::string forbidden = "HTTP/1.1 403 Forbidden";
  const std::string bad = "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT";
  const std::string not_implemented = refusal("HTTP/1.1 501 Not Implemented", "This server does not implement the method.");
  // A request the server reads whole leaves the connection open after its
  // refusal; one that named another host or that it cannot read closes it.
  const std::string not_allowed = refusal("HTTP/1.1 405 Method Not Allowed", "This server answers GET and HEAD here.",
                                          {"Allow: GET, HEAD"}, "keep-alive");
  const std::string bad_target = refusal(bad, "The request target is not a well-formed path.");
  auto foreign = [&](const std::string& host) {
    return refusal(forbidden, "\"" + host + "\" is not a name of this server; open http://127.0.0.1:" + port + ".");
  };
  const std::string page = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Type: text/html;charset=utf-8\r\n";

  struct Case {
    const char* name;
    std::string request;
    // The whole answer, or (when `starts` is set) how it begins.
    std::string answer;
    bool starts = false;
    // Bytes sent once the answer has had time to arrive.
    std::string then;
  };
  const Case cases[] = {
      // DNS rebinding: the browser sends the attacker's name to the loopback
      // address. The server once answered 200 with the file.
      {"a foreign host asks for a source", "GET /src/app.js HTTP/1.1\r\nHost: attacker.example\r\n\r\n",
       foreign("attacker.example")},
      {"for the package file", "GET /package.json HTTP/1.1\r\nHost: attacker.example:" + port + "\r\n\r\n",
       foreign("attacker.example:" + port)},
      {"for the repository's settings", "GET /.git/config HTTP/1.1\r\nHost: attacker.example\r\n\r\n",
       foreign("attacker.example")},
      {"for a package", "GET /node_modules/left-pad/index.js HTTP/1.1\r\nHost: attacker.example\r\n\r\n",
       foreign("attacker.example")},
      {"for the bundle", "GET /node_modules.qir HTTP/1.1\r\nHost: attacker.example\r\n\r\n",
       foreign("attacker.example")},
      {"for a routed page", "GET /hello HTTP/1.1\r\nHost: attacker.example\r\n\r\n", foreign("attacker.example")},
      {"for the hot-reload socket", "GET /_api.hmr HTTP/1.1\r\nHost: attacker.example\r\n" + upgrade + "\r\n\r\n",
       foreign("attacker.example")},
      {"a loopback name without the port", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", foreign("127.0.0.1")},
      {"another loopback address", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.2:" + port + "\r\n\r\n",
       foreign("127.0.0.2:" + port)},
      {"two hosts", "GET /index.html HTTP/1.1\r\n" + own + "\r\nHost: attacker.example\r\n\r\n",
       refusal(bad, "The request names more than one host.")},
      {"no host", "GET /index.html HTTP/1.1\r\n\r\n", refusal(bad, "The request names no host.")},
      {"localhost", "GET /index.html HTTP/1.1\r\nHost: LocalHost:" + port + "\r\n\r\n", page, true},
      {"the loopback address of IPv6", "GET /index.html HTTP/1.1\r\nHost: [::1]:" + port + "\r\n\r\n", page, true},
      {"no host in HTTP/1.0", "GET /index.html HTTP/1.0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html;charset=utf-8\r\n", true},
      // A NUL ended the file name but not the extension: the page was
      // served as JavaScript. "/x%ZZy decodes to /x and nothing after" used
      // to hold, so /index.html%zz served the page.
      {"a NUL", "GET /index.html%00.js HTTP/1.1\r\n" + own + "\r\n\r\n", bad_target},
      {"a malformed escape", "GET /index.html%zz HTTP/1.1\r\n" + own + "\r\n\r\n", bad_target},
      {"a cut escape", "GET /index.html%4 HTTP/1.1\r\n" + own + "\r\n\r\n", bad_target},
      {"an escaped name", "GET /ind%65x.html HTTP/1.1\r\n" + own + "\r\n\r\n", page, true},
      // "its first two bytes decide … The rest of the method text is not
      // looked at" used to hold: POTATO was POST, GEX GET and HEX HEAD;
      // "An unknown method: no answer, the connection is closed".
      {"POTATO", "POTATO /index.html HTTP/1.1\r\n" + own + "\r\n\r\n", not_implemented},
      {"GEX", "GEX /index.html HTTP/1.1\r\n" + own + "\r\n\r\n", not_implemented},
      {"HEX", "HEX /index.html HTTP/1.1\r\n" + own + "\r\n\r\n", not_implemented},
      {"get", "get /index.html HTTP/1.1\r\n" + own + "\r\n\r\n", not_implemented},
      // DELETE was an unknown method too (501); it is refused as POST is.
      {"DELETE", "DELETE /index.html HTTP/1.1\r\n" + own + "\r\n\r\n", not_allowed},
      {"BREW", "BREW /index.html HTTP/1.1\r\n" + own + "\r\n\r\n", not_implemented},
      // POST, PUT and TRACE were answered as GET.
      {"POST", "POST /index.html HTTP/1.1\r\n" + own + "\r\nContent-Length: 2\r\n\r\nab", not_allowed},
      {"PUT", "PUT /src/app.js HTTP/1.1\r\n" + own + "\r\nContent-Length: 0\r\n\r\n", not_allowed},
      {"TRACE", "TRACE /index.html HTTP/1.1\r\n" + own + "\r\n\r\n", not_allowed},
      {"OPTIONS", "OPTIONS /index.html HTTP/1.1\r\n" + own + "\r\n\r\n", not_allowed},
      {"OPTIONS *", "OPTIONS * HTTP/1.1\r\n" + own + "\r\n\r\n", not_allowed},
      {"PATCH of the bundle", "PATCH /node_modules.qir HTTP/1.1\r\n" + own + "\r\n\r\n", not_allowed},
      {"a routed page takes the methods it knows to its script",
       "POST /hello HTTP/1.1\r\n" + own + "\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 200 HM\r\n", true},
      {"a routed page takes DELETE to its script", "DELETE /hello HTTP/1.1\r\n" + own + "\r\n\r\n",
       "HTTP/1.1 200 HM\r\n", true},
      {"a routed page refuses a name it does not know", "BREW /hello HTTP/1.1\r\n" + own + "\r\n\r\n",
       not_implemented},
      // The absolute form was 404; its host is checked like a Host header.
      {"an absolute target", "GET http://127.0.0.1:" + port + "/index.html HTTP/1.1\r\nHost: x.example\r\n\r\n", page,
       true},
      {"an absolute target of the root", "GET http://localhost:" + port + " HTTP/1.1\r\nHost: x.example\r\n\r\n", page,
       true},
      {"an absolute target of another host", "GET http://attacker.example/index.html HTTP/1.1\r\n" + own + "\r\n\r\n",
       foreign("attacker.example")},
      {"an absolute target with user information",
       "GET http://me@127.0.0.1:" + port + "/index.html HTTP/1.1\r\n" + own + "\r\n\r\n",
       refusal(bad, "The request target is not a URL of this server.")},
      // The hot-reload socket, from a page of another site: the page got
      // the welcome, the change messages and rebuilt modules.
      {"an upgrade from another origin",
       "GET /_api.hmr HTTP/1.1\r\n" + own + "\r\nOrigin: http://127.0.0.2:8099\r\n" + upgrade + "\r\n\r\n",
       refusal(forbidden, "The hot-reload socket is not open to http://127.0.0.2:8099.", {}, "keep-alive")},
      // Once the first of two origins decided.
      {"an upgrade from the server's origin and another",
       "GET /_api.hmr HTTP/1.1\r\n" + own + "\r\nOrigin: http://localhost:" + port + "\r\nOrigin: http://127.0.0.2:8099\r\n" +
           upgrade + "\r\n\r\n",
       refusal(bad, "The request names more than one origin.", {}, "keep-alive")},
      {"an upgrade from another origin and the server's",
       "GET /_api.hmr HTTP/1.1\r\n" + own + "\r\nOrigin: http://127.0.0.2:8099\r\nOrigin: http://localhost:" + port +
           "\r\n" + upgrade + "\r\n\r\n",
       refusal(bad, "The request names more than one origin.", {}, "keep-alive")},
      {"an upgrade from an opaque origin", "GET /_api.hmr HTTP/1.1\r\n" + own + "\r\nOrigin: null\r\n" + upgrade + "\r\n\r\n",
       refusal(forbidden, "The hot-reload socket is not open to null.", {}, "keep-alive")},
      {"an upgrade from the server's origin",
       "GET /_api.hmr HTTP/1.1\r\n" + own + "\r\nOrigin: http://localhost:" + port + "\r\n" + upgrade + "\r\n\r\n",
       "HTTP/1.1 101 ACTIVATING WEBSOCKET\r\n", true, std::string("\x88\x80\x37\xfa\x21\x3d", 6)},
      {"an upgrade by POST", "POST /_api.hmr HTTP/1.1\r\n" + own + "\r\n" + upgrade + "\r\n\r\n",
       refusal("HTTP/1.1 405 Method Not Allowed", "The hot-reload socket opens with GET.", {"Allow: GET"}, "keep-alive")},
      {"an upgrade by HEAD", "HEAD /_api.hmr HTTP/1.1\r\n" + own + "\r\n" + upgrade + "\r\n\r\n",
       headOf(refusal("HTTP/1.1 405 Method Not Allowed", "The hot-reload socket opens with GET.", {"Allow: GET"},
                      "keep-alive"))},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces{c.request};
    // A websocket client sends frames once it has the handshake's answer.
    if (!c.then.empty()) pieces.push_back(c.then);
    std::string answer = httpExchange(server.port(), pieces, 200);
    if (c.starts) {
      EXPECT_TRUE(answer.starts_with(c.answer)) << c.name << "\n" << answer.substr(0, 400);
    } else {
      EXPECT_EQ(answer, c.answer) << c.name;
    }
    // No answer lets another origin read it.
    EXPECT_EQ(headOf(answer).find("Access-Control-Allow-Origin"), std::string::npos) << c.name;
  }
  const std::string err = server.err();
  EXPECT_NE(err.find("Refused GET /src/app.js: \"attacker.example\" is not a name of this server; open http://127.0.0.1:" +
                     port + ".\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Refused POTATO /index.html: This server does not implement the method.\n"), std::string::npos) << err;
  // The log reaches a file when the loop has nothing more to do.
  for (const char* line : {"403 GET /src/app.js as text/plain;charset=utf-8\n",
                           "501 POTATO /index.html as text/plain;charset=utf-8\n",
                           "405 POST /index.html as text/plain;charset=utf-8\n"})
    EXPECT_TRUE(server.waitForOutput(line)) << line << server.out();
}

// Where a request ends on a kept connection: each case is one packet, a
// request and then another, and says what the first gets and what the
// second does. Once a length followed by chunks was framed by the length
// and the rest of the chunks answered as a request (with the headers the
// other way round the server closed: framing hung on their order), two
// lengths took the first, and empty lines before a request line were 400.
TEST(DevServerRefusals, FramingOfRequestsOnAKeptConnection) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const ReferenceRequests reference = referenceRequests(server.port());
  const std::string &own = reference.own, &get_page = reference.get_page, &get_app = reference.get_app;
  const std::string &page = reference.page, &app = reference.app;
  ASSERT_EQ(statusLine(page), "HTTP/1.1 200 OK") << page;
  ASSERT_EQ(headerValue(page, "Connection"), "keep-alive");
  ASSERT_EQ(statusLine(app), "HTTP/1.1 200 OK") << app;
  const std::string bad = "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT";
  const std::string not_allowed = refusal("HTTP/1.1 405 Method Not Allowed", "This server answers GET and HEAD here.",
                                          {"Allow: GET, HEAD"}, "keep-alive");
  const std::string post = "POST /index.html HTTP/1.1\r\n" + own + "\r\n";
  // The smuggled request: what a server that frames by the length reads
  // after the body's first bytes.
  const std::string chunks = "0\r\n\r\n" + get_app;
  const std::string closed = kClosed;

  const KeptCase cases[] = {
      {"a length, then chunks", post + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks,
       refusal(bad, "The request gives both a Content-Length and a Transfer-Encoding."), closed},
      {"chunks, then a length", post + "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n" + chunks,
       refusal(bad, "The request gives both a Content-Length and a Transfer-Encoding."), closed},
      {"two lengths that differ", post + "Content-Length: 0\r\nContent-Length: 5\r\n\r\nhello" + get_app,
       refusal(bad, "The request gives differing lengths."), closed},
      {"a list of lengths that differ", post + "Content-Length: 0, 5\r\n\r\nhello" + get_app,
       refusal(bad, "The request gives differing lengths."), closed},
      {"a length that is no number", post + "Content-Length: 0x5\r\n\r\nhello" + get_app,
       refusal(bad, "The request's Content-Length is not a length."), closed},
      {"codings that do not end in chunked", post + "Transfer-Encoding: chunked, gzip\r\n\r\n" + chunks,
       refusal(bad, "The request's Transfer-Encoding does not end in chunked."), closed},
      // A body the server does not read: skipped by its length, or, sent in
      // chunks, the connection closes after the answer.
      {"one length given twice", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello" + get_app,
       not_allowed, app},
      {"a body in chunks", post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n" + chunks,
       refusal("HTTP/1.1 405 Method Not Allowed", "This server answers GET and HEAD here.", {"Allow: GET, HEAD"}),
       closed},
      // A client may end a body with a line end of its own.
      {"a line end after a body", post + "Content-Length: 5\r\n\r\nhello\r\n" + get_app, not_allowed, app},
      {"empty lines before a request line", "\r\n\r\n" + get_page + "\n\r\n" + get_app, page, app},
      {"four empty lines", "\r\n\r\n\r\n\n" + get_page + get_app, page, app},
      {"five empty lines", "\r\n\r\n\r\n\r\n\r\n" + get_page + get_app,
       bad + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", closed},
      {"pipelined requests in one packet", get_page + get_app, page, app},
  };
  expectKeptAnswers(server.port(), cases);
  // Past the connection's request limit: the limit's last request is
  // answered "close" and the connection closed, every answer before it
  // whole. The server once closed with the requests after it unread, and
  // the reset took the answers still on their way with it.
  {
    HttpConnection pipelined(server.port());
    std::string packet;
    for (int i = 0; i < 1100; ++i) packet += get_page;
    pipelined.send(packet);
    for (int i = 0; i < 999; ++i) ASSERT_EQ(pipelined.readResponse(), page) << i;
    std::string page_then_close = page;
    page_then_close.replace(page_then_close.find("keep-alive"), 10, "close");
    EXPECT_EQ(pipelined.readResponse(), page_then_close);
    EXPECT_TRUE(pipelined.closedByServer());
  }
  const std::string err = server.err();
  EXPECT_NE(err.find("Refused POST /index.html: The request gives both a Content-Length and a Transfer-Encoding.\n"),
            std::string::npos)
      << err;
  // The server goes on serving.
  EXPECT_EQ(httpExchange(server.port(), {get_page}), page);
}

// Header lines, hosts and targets, each case a request and then another on
// the same connection. Once a Host with a space after it was a foreign name
// (403), a line that continues a header (obs-fold) was taken as a header of
// its own (the request served, or a Host of "" refused 403), an HTTP/1.1
// request without Host was served when its target was absolute, and a long
// target was a 500 "InternalError" (the whole target printed again in the
// log's failure line), as was an existing file at a path too long to name;
// a target or header lines longer than the server reads of a request got a
// bare 400 and a close with the rest unread.
TEST(DevServerRefusals, HeaderLinesHostsAndTargetsOnAKeptConnection) {
  Project project;
  // A file whose absolute path is longer than the server names.
  std::string deep = "src";
  for (char c : {'b', 'c', 'd', 'e', 'f'}) deep += "/" + std::string(200, c);
  project.tmp.write(deep + "/x.js", "export const x = 1;\n");
  ASSERT_GT((project.tmp / deep).size(), 1024u);
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string port = std::to_string(server.port());
  const ReferenceRequests reference = referenceRequests(server.port());
  const std::string &own = reference.own, &get_app = reference.get_app;
  const std::string &page = reference.page, &app = reference.app;
  ASSERT_EQ(statusLine(page), "HTTP/1.1 200 OK") << page;
  ASSERT_EQ(statusLine(app), "HTTP/1.1 200 OK") << app;
  const std::string bad = "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT";
  const std::string folded = refusal(bad, "The request continues a header on a line of its own.");
  const std::string not_found =
      "HTTP/1.1 404 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\nConnection: keep-alive\r\nContent-Length: "
      "0\r\n\r\n";
  std::string page_then_close = page;
  page_then_close.replace(page_then_close.find("keep-alive"), 10, "close");
  const std::string longest = "/" + std::string(16383, 'y');
  const std::string too_long = "/" + std::string(16384, 'z');
  const std::string past_buffer = "/" + std::string(40000, 'w');

  const KeptCase cases[] = {
      {"a space after the host", "GET /index.html HTTP/1.1\r\n" + own + " \r\n\r\n" + get_app, page, app},
      {"tabs around the host", "GET /index.html HTTP/1.1\r\nHost:\t127.0.0.1:" + port + "\t\t\r\n\r\n" + get_app, page,
       app},
      {"a folded header", "GET /index.html HTTP/1.1\r\n" + own + "\r\nX-A: a\r\n b\r\n\r\n" + get_app, folded, kClosed},
      {"a folded host", "GET /index.html HTTP/1.1\r\nHost:\r\n 127.0.0.1:" + port + "\r\n\r\n" + get_app, folded,
       kClosed},
      {"a length folded behind its header",
       "POST /index.html HTTP/1.1\r\n" + own + "\r\nContent-Length:\r\n\t5\r\n\r\nhello" + get_app, folded, kClosed},
      {"an absolute target without Host", "GET http://127.0.0.1:" + port + "/index.html HTTP/1.1\r\n\r\n" + get_app,
       refusal(bad, "The request names no host."), kClosed},
      {"an absolute target without Host in HTTP/1.0", "GET http://127.0.0.1:" + port + "/index.html HTTP/1.0\r\n\r\n",
       page_then_close, kClosed},
      {"the longest target", "GET " + longest + " HTTP/1.1\r\n" + own + "\r\n\r\n" + get_app, not_found, app},
      {"a longer target", "GET " + too_long + " HTTP/1.1\r\n" + own + "\r\n\r\n" + get_app,
       refusal("HTTP/1.1 414 URI Too Long", "The request target is longer than 16384 bytes."), kClosed},
      {"a target longer than the server reads of a request", "GET " + past_buffer + " HTTP/1.1\r\n" + own + "\r\n\r\n" + get_app,
       refusal("HTTP/1.1 414 URI Too Long", "The request target is longer than 16384 bytes."), kClosed},
      {"header lines longer than the server reads of a request",
       "GET /index.html HTTP/1.1\r\n" + own + "\r\nX-A: " + std::string(40000, 'v') + "\r\n\r\n" + get_app,
       refusal("HTTP/1.1 431 Request Header Fields Too Large", "The request's header lines run past 32000 bytes."),
       kClosed},
      {"a path longer than a file's", "GET /src/" + std::string(1100, 'x') + ".js HTTP/1.1\r\n" + own + "\r\n\r\n" + get_app,
       not_found, app},
      {"a name longer than a file's", "GET /src/" + std::string(300, 'x') + ".js HTTP/1.1\r\n" + own + "\r\n\r\n" + get_app,
       not_found, app},
      {"a public file of a name longer than a file's",
       "GET /" + std::string(300, 'x') + ".html HTTP/1.1\r\n" + own + "\r\n\r\n" + get_app, not_found, app},
      {"a file at a path too long to name", "GET /" + deep + "/x.js HTTP/1.1\r\n" + own + "\r\n\r\n" + get_app, not_found,
       app},
  };
  expectKeptAnswers(server.port(), cases);
  // The refused target is shown by its start, in both lines. A file or pipe
  // gets the log when the loop has nothing more to do: wait for it.
  const std::string shown = "/" + std::string(63, 'z') + "…";
  EXPECT_TRUE(server.waitForOutput("414 GET " + shown + " as text/plain;charset=utf-8\n"));
  const std::string out = server.out(), err = server.err();
  EXPECT_EQ(err.find("FAIL ["), std::string::npos) << err;
  EXPECT_EQ(out.find("500 "), std::string::npos) << out;
  EXPECT_NE(err.find("Refused GET " + shown + ": The request target is longer than 16384 bytes.\n"), std::string::npos)
      << err.substr(0, 2000);
  EXPECT_NE(out.find("414 GET " + shown + " as text/plain;charset=utf-8\n"), std::string::npos) << out.substr(0, 2000);
  EXPECT_EQ((out + err).find(std::string(100, 'z')), std::string::npos);
  const std::string shown_past = "/" + std::string(63, 'w') + "…";
  EXPECT_NE(err.find("Refused GET " + shown_past + ": The request target is longer than 16384 bytes.\n"),
            std::string::npos)
      << err.substr(0, 2000);
  EXPECT_EQ((out + err).find(std::string(100, 'w')), std::string::npos);
  EXPECT_NE(err.find("Refused GET /index.html: The request's header lines run past 32000 bytes.\n"), std::string::npos)
      << err.substr(0, 2000);
  // The longest target is logged once.
  const size_t logged = out.find(longest);
  ASSERT_NE(logged, std::string::npos);
  EXPECT_EQ((out + err).find(longest, logged + 1), std::string::npos);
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
