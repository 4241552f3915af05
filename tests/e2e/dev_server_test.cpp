// `qir dev` as a browser meets it: the public folder with its fallbacks,
// entity tags and 304 answers, files outside the project never served,
// redirects of page routes, malformed, split and unknown requests, and the
// request log line. The projects are folders under tests/fixtures/dev that
// name their tests in `read-by`; a test adds what a folder cannot hold.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/dev_server.h"
#include "support/fixtures.h"
#include "support/support.h"

namespace qir::test {
namespace {

constexpr const char* k404 = "HTTP/1.1 404 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT";

/// The public folder's project with the links a folder of the source tree
/// cannot hold: absolute ones, out of the project and into it.
struct Project {
  Project() {
    copyFixtureProject("dev", "a-public-folder-with-links", tmp);
    outside.write("outside.txt", "outside\n");
    tmp.symlink(outside / "outside.txt", "public/out.txt");
    tmp.symlink(tmp / "secret.txt", "public/inside.txt");
    // A directory beside the project whose name starts with the project's.
    std::filesystem::create_directories(sibling);
    std::ofstream(sibling + "/next.txt") << "next door\n";
    tmp.symlink(sibling + "/next.txt", "public/next.txt");
  }
  ~Project() { std::filesystem::remove_all(sibling); }
  TempDir outside;
  TempDir tmp;
  const std::string sibling = tmp.path() + "-sibling";
};

TEST(DevServer, PublicFolder) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();

  struct Case {
    const char* target;
    const char* status;
    const char* type;
    const char* body;
  };
  const Case cases[] = {
      {"/", "HTTP/1.1 200 OK", "text/html;charset=utf-8", "<h1>hi</h1>\n"},
      {"/about", "HTTP/1.1 200 OK", "text/html;charset=utf-8", "about\n"},
      {"/about.html", "HTTP/1.1 200 OK", "text/html;charset=utf-8", "about\n"},
      {"/docs/guide/index.html", "HTTP/1.1 200 OK", "text/html;charset=utf-8", "guide\n"},
      {"/docs/x.txt?v=1", "HTTP/1.1 200 OK", "text/plain", "x\n"},
      {"/logo.png", "HTTP/1.1 200 OK", "image/png", "PNG"},
      {"/LICENSE", "HTTP/1.1 200 OK", "application/octet-stream", "text"},
      {"/empty.txt", "HTTP/1.1 204 OK", "text/plain", ""},
      // A directory is never a file of the public folder, whatever it holds.
      {"/docs", k404, "", ""},
      {"/docs/guide", k404, "", ""},
      // Nothing outside the public folder, and nothing outside the project.
      {"/../secret.txt", k404, "", ""},
      {"/%2e%2e/secret.txt", k404, "", ""},
      {"//etc/passwd", k404, "", ""},
      {"/out.txt", k404, "", ""},
      {"/next.txt", k404, "", ""},
      // A link that stays inside the project is served.
      {"/inside.txt", "HTTP/1.1 200 OK", "text/plain", "secret\n"},
      {"/relative.txt", "HTTP/1.1 200 OK", "text/plain", "secret\n"},
      {"/alias.html", "HTTP/1.1 200 OK", "text/html;charset=utf-8", "about\n"},
  };
  for (const Case& c : cases) {
    std::string response = httpGet(server.port(), c.target);
    EXPECT_EQ(statusLine(response), c.status) << c.target;
    EXPECT_EQ(headerValue(response, "Content-Type"), c.type) << c.target;
    EXPECT_EQ(body(response), c.body) << c.target;
  }

  // HEAD gets the headers of the whole body and no body.
  std::string head = httpGet(server.port(), "/", {}, "HEAD");
  EXPECT_EQ(statusLine(head), "HTTP/1.1 200 OK");
  EXPECT_EQ(headerValue(head, "Content-Length"), "12");
  EXPECT_EQ(body(head), "");

  EXPECT_TRUE(server.waitForOutput("200 GET / as text/html;charset=utf-8\n")) << server.out();
  EXPECT_TRUE(server.waitForOutput("404 GET /docs as application/octet-stream\n")) << server.out();
  EXPECT_TRUE(server.waitForOutput("200 HEAD / as text/html;charset=utf-8\n")) << server.out();
}

TEST(DevServer, EntityTagsFollowTheFile) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();

  std::string first = httpGet(server.port(), "/about.html");
  std::string tag = headerValue(first, "ETag");
  ASSERT_EQ(tag.substr(0, 2), "W/");
  std::string again = httpGet(server.port(), "/about.html", {"If-None-Match: " + tag});
  EXPECT_EQ(statusLine(again), "HTTP/1.1 304 =>");
  EXPECT_EQ(body(again), "");
  EXPECT_EQ(statusLine(httpGet(server.port(), "/about.html", {"If-None-Match: \"" + tag + "\""})), "HTTP/1.1 200 OK");

  // An edit of the same size is a new file to the browser.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  project.tmp.write("public/about.html", "ABOUT\n");
  std::string edited = httpGet(server.port(), "/about.html", {"If-None-Match: " + tag});
  EXPECT_EQ(statusLine(edited), "HTTP/1.1 200 OK");
  EXPECT_EQ(body(edited), "ABOUT\n");
  EXPECT_NE(headerValue(edited, "ETag"), tag);
}

TEST(DevServer, MalformedSplitAndUnknownRequests) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string k400 =
      "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\nContent-Length: 0\r\nConnection: "
      "close\r\n\r\n";

  EXPECT_EQ(httpExchange(server.port(), {"GARBAGE\r\n\r\n"}), k400);
  std::string many = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 101; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
  EXPECT_EQ(httpExchange(server.port(), {many + "\r\n"}), k400);
  // Headers that never end within the receive buffer (a bare 400 once).
  EXPECT_EQ(httpExchange(server.port(), {"GET / HTTP/1.1\r\nX: " + std::string(40000, 'a')}),
            "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Type: "
            "text/plain;charset=utf-8\r\nContent-Length: 49\r\n\r\nThe request's header lines run past 32000 bytes.\n");
  // A buffer of bytes that holds no request line.
  EXPECT_EQ(httpExchange(server.port(), {"GARBAGE" + std::string(40000, 'a')}), k400);

  // A request that arrives in pieces is read to the end of its headers.
  const std::string port = std::to_string(server.port());
  std::string split =
      httpExchange(server.port(), {"GET /about", ".html HTTP/1.1\r\nHo", "st: 127.0.0.1:" + port + "\r\n\r\n"}, 50);
  EXPECT_EQ(statusLine(split), "HTTP/1.1 200 OK");
  EXPECT_EQ(body(split), "about\n");

  // "An unknown method: no answer, the connection is closed" used to hold,
  // and other methods passed the public folder like GET. DELETE, known
  // now, is refused here as POST is.
  EXPECT_EQ(statusLine(httpGet(server.port(), "/", {}, "BREW")), "HTTP/1.1 501 Not Implemented");
  EXPECT_EQ(statusLine(httpGet(server.port(), "/", {}, "POST")), "HTTP/1.1 405 Method Not Allowed");
  EXPECT_EQ(statusLine(httpGet(server.port(), "/", {}, "DELETE")), "HTTP/1.1 405 Method Not Allowed");
  // A body is never read, and the whole answer still arrives.
  std::string posted = httpExchange(server.port(), {"GET /about.html HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                                        "\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x')});
  EXPECT_EQ(statusLine(posted), "HTTP/1.1 200 OK");
  EXPECT_EQ(body(posted), "about\n");
  std::string refused = httpExchange(server.port(), {"POST /about.html HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                                         "\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x')});
  EXPECT_EQ(statusLine(refused), "HTTP/1.1 405 Method Not Allowed");
  EXPECT_EQ(body(refused), "This server answers GET and HEAD here.\n");

  // A peer that goes away before its answer does not stop the server.
  abandonRequest(server.port(), "GET / HTTP/1.1\r\n");
  EXPECT_EQ(statusLine(httpGet(server.port(), "/")), "HTTP/1.1 200 OK");

  std::string err = server.err();
  EXPECT_NE(err.find("ERR: BadRequest\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ERR: ShortRead\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Refused BREW /: This server does not implement the method.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Refused DELETE /: This server answers GET and HEAD here.\n"), std::string::npos) << err;
}

TEST(DevServer, PageRoutesRedirectTheirLongForms) {
  TempDir tmp;
  copyFixtureProject("dev", "page-routes-with-long-forms", tmp);
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  for (const char* target : {"/about/", "/about/index"}) {
    std::string response = httpGet(server.port(), target);
    EXPECT_EQ(statusLine(response), "HTTP/1.1 302 =>") << target;
    EXPECT_EQ(headerValue(response, "Location"), "/about") << target;
  }
  EXPECT_TRUE(server.waitForOutput("302 GET /about/ as application/octet-stream\n")) << server.out();
}

TEST(DevServer, ServedFilesAreWatched) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  ASSERT_EQ(statusLine(httpGet(server.port(), "/docs/x.txt")), "HTTP/1.1 200 OK");
  ASSERT_EQ(statusLine(httpGet(server.port(), "/about.html")), "HTTP/1.1 200 OK");
  EXPECT_TRUE(server.waitForOutput("Added ./public/docs/x.txt to watch list.\n")) << server.out();
  EXPECT_TRUE(server.waitForOutput("Watcher started\n")) << server.out();

  project.tmp.write("public/docs/x.txt", "edited\n");
  EXPECT_TRUE(server.waitForOutput("   File change: public/docs/x.txt\n")) << server.out();

  // An editor's atomic save (a new file renamed over the old) is a change,
  // and the file stays watched.
  std::string out_before = server.out();
  project.tmp.write("public/docs/x.tmp", "saved\n");
  ASSERT_EQ(::rename((project.tmp / "public/docs/x.tmp").c_str(), (project.tmp / "public/docs/x.txt").c_str()), 0);
  EXPECT_TRUE(server.waitForOutput("Dir change: public/docs\n")) << server.out();
  auto changes = [&] {
    std::string out = server.out();
    size_t n = 0;
    for (size_t at = out.find("File change: public/docs/x.txt"); at != std::string::npos;
         at = out.find("File change: public/docs/x.txt", at + 1))
      ++n;
    return n;
  };
  for (int i = 0; i < 1000 && changes() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(changes(), 2u) << server.out();
  project.tmp.write("public/docs/x.txt", "again\n");
  for (int i = 0; i < 1000 && changes() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(changes(), 3u) << server.out();

  // A deleted file stops being watched; a new file in a watched directory
  // is a change of that directory.
  ASSERT_EQ(::unlink((project.tmp / "public/about.html").c_str()), 0);
  EXPECT_TRUE(server.waitForOutput("File changed: public/about.html\n")) << server.out();
  project.tmp.write("public/docs/new.txt", "n\n");
  EXPECT_TRUE(server.waitForOutput("    Dir change: public/docs\n")) << server.out();
}

// A framework with a client entry: a ".entry" path of a page is the module
// that starts the page through the framework's client.
// (What an entry path answers, and the page, a stylesheet and an entry of
// no page beside it, is the case
// tests/fixtures/dev/a-page-entry-is-the-module-that-starts-the-page.)
TEST(DevServer, EntryPathsServeTheModuleThatStartsThePage) {
  TempDir tmp;
  copyFixtureProject("dev", "a-framework-with-a-client-entry", tmp);
  DevServer server(tmp.path(), {"--use", "mini"});
  ASSERT_NE(server.port(), 0) << server.err();
  // Tagged like any small module.
  for (const char* target : {"/pages/index.entry.tsx", "/pages/it's.entry.tsx"}) {
    std::string entry = httpGet(server.port(), target);
    EXPECT_EQ(statusLine(entry), "HTTP/1.1 200 OK") << target;
    std::string tag = headerValue(entry, "ETag");
    ASSERT_FALSE(tag.empty()) << target;
    EXPECT_EQ(statusLine(httpGet(server.port(), target, {"If-None-Match: " + tag})), "HTTP/1.1 304 =>");
  }

  // Without a framework the path names a file like any other.
  DevServer plain(tmp.path());
  ASSERT_NE(plain.port(), 0) << plain.err();
  EXPECT_EQ(statusLine(httpGet(plain.port(), "/pages/index.entry.tsx")), k404);
}

// The framework's client environment settings take the variables with its
// prefix from the process and the `.env` files into the defines of served
// sources, and no other variable.
TEST(DevServer, TheFrameworksPrefixedVariablesBecomeDefines) {
  TempDir tmp;
  copyFixtureProject("dev", "a-framework-with-prefixed-variables", tmp);
  ::setenv("QIR_PUBLIC_SHELL", "from-process", 1);
  DevServer server(tmp.path(), {"--use", "envy"});
  ::unsetenv("QIR_PUBLIC_SHELL");
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string code = body(httpGet(server.port(), "/src/a.js"));
  EXPECT_NE(code.find("console.log(\"from-dotenv\", \"from-process\", process.env.SECRET_TOKEN)"), std::string::npos)
      << code;
  EXPECT_EQ(code.find("hidden"), std::string::npos) << code;
}

// (What each kind of source is answered with is the case
// tests/fixtures/dev/sources-transpiled-on-request.)
TEST(DevServer, SourcesAreTranspiledOnRequest) {
  TempDir outside;
  outside.write("secret.ts", "export const s = 1;\n");
  TempDir tmp;
  copyFixtureProject("dev", "sources-an-import-and-a-syntax-error", tmp);
  tmp.symlink(outside / "secret.ts", "src/secret.ts");
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();

  std::string a = httpGet(server.port(), "/src/a.ts");
  EXPECT_EQ(statusLine(a), "HTTP/1.1 200 OK");
  std::string tag = headerValue(a, "ETag");
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(statusLine(httpGet(server.port(), "/src/a.ts", {"If-None-Match: " + tag})), "HTTP/1.1 304 =>");

  std::string runtime = httpGet(server.port(), "/__runtime.js");
  EXPECT_EQ(statusLine(runtime), "HTTP/1.1 200 OK");
  EXPECT_EQ(headerValue(runtime, "Content-Type"), "text/javascript;charset=utf-8");
  EXPECT_NE(body(runtime).find("QIR_RUNTIME"), std::string::npos);
  // A link out of the project is not followed.
  EXPECT_EQ(statusLine(httpGet(server.port(), "/src/secret.ts")), k404);
  // "A POST, PUT or PATCH to any path that reaches this Part is answered
  // 404" used to hold; the server answers GET and HEAD.
  EXPECT_EQ(statusLine(httpGet(server.port(), "/src/a.ts", {}, "POST")), "HTTP/1.1 405 Method Not Allowed");

  // A syntax error is answered with the message, which the terminal shows too.
  std::string broken = httpGet(server.port(), "/src/broken.ts");
  EXPECT_EQ(statusLine(broken), "HTTP/1.1 500 ERR");
  // One Content-Type, the message's (the module's type gives way).
  EXPECT_EQ(headerValue(broken, "Content-Type"), "text/plain");
  EXPECT_EQ(broken.find("Content-Type", broken.find("Content-Type") + 1), std::string::npos) << broken;
  // The answer goes out first, then the terminal's copy.
  EXPECT_TRUE(server.waitForError("src/broken.ts:1:")) << server.err();

  // An edit is served at once, with a new tag.
  tmp.write("src/a.ts", "export default 3;\n");
  std::string edited = httpGet(server.port(), "/src/a.ts", {"If-None-Match: " + tag});
  EXPECT_EQ(statusLine(edited), "HTTP/1.1 200 OK");
  EXPECT_NE(body(edited).find("_default = 3;"), std::string::npos) << body(edited);
}

// A module is transformed once and kept: a repeat is the same bytes under
// the same entity tag (a module of more than 64 KiB too, which is answered
// 304 when revalidated), until its file changes or one of its imports
// resolves to another file.
TEST(DevServer, KeptModulesFollowTheirFilesAndImports) {
  TempDir tmp;
  auto rows = [](char digit) {
    std::string text = "export const rows = [\n";
    for (int i = 0; i < 3000; i++) text += "  { id: " + std::to_string(i) + ", label: \"row " + digit + "\" },\n";
    return text + "];\n";
  };
  copyFixtureProject("dev", "a-module-and-its-import", tmp);
  tmp.write("src/big.ts", rows('1'));
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();

  const std::string first = httpGet(server.port(), "/src/big.ts");
  ASSERT_EQ(statusLine(first), "HTTP/1.1 200 OK");
  ASSERT_GT(body(first).size(), 65536u);
  const std::string tag = headerValue(first, "ETag");
  ASSERT_FALSE(tag.empty());
  const std::string again = httpGet(server.port(), "/src/big.ts");
  EXPECT_EQ(body(again), body(first));
  EXPECT_EQ(headerValue(again, "ETag"), tag);
  const std::string revalidated = httpGet(server.port(), "/src/big.ts", {"If-None-Match: " + tag});
  EXPECT_EQ(statusLine(revalidated), "HTTP/1.1 304 =>");
  EXPECT_EQ(body(revalidated), "");

  // An edit of the same size is a new module.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  tmp.write("src/big.ts", rows('2'));
  const std::string edited = httpGet(server.port(), "/src/big.ts", {"If-None-Match: " + tag});
  EXPECT_EQ(statusLine(edited), "HTTP/1.1 200 OK");
  EXPECT_NE(body(edited).find("row 2"), std::string::npos);
  EXPECT_EQ(body(edited).find("row 1"), std::string::npos);
  EXPECT_NE(headerValue(edited, "ETag"), tag);
  EXPECT_EQ(body(httpGet(server.port(), "/src/big.ts")), body(edited));

  // A new file that an import now resolves to (.ts before .js).
  EXPECT_NE(body(httpGet(server.port(), "/src/a.ts")).find("\"/src/dep.js\""), std::string::npos);
  tmp.write("src/dep.ts", "export const b: number = 2;\n");
  ASSERT_TRUE(server.waitForOutput("Dir change:")) << server.out();
  const std::string moved = body(httpGet(server.port(), "/src/a.ts"));
  EXPECT_NE(moved.find("\"/src/dep.ts\""), std::string::npos) << moved;
}

// The descriptors the process holds open.
size_t openDescriptors(int pid) { return filesUnder("/proc/" + std::to_string(pid) + "/fd", {""}).size(); }

TEST(DevServer, ALoadRunLeavesNoErrorAndNoDescriptorBehind) {
  if (::access("/usr/bin/wrk", X_OK) != 0) GTEST_SKIP() << "wrk is not installed";
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  // The first answers hand their files to the watcher, which keeps them open.
  ASSERT_EQ(statusLine(httpGet(server.port(), "/about.html")), "HTTP/1.1 200 OK");
  ASSERT_EQ(statusLine(httpGet(server.port(), "/nothing.ts")), k404);
  // Once the server has closed the connections those requests left open.
  size_t before = openDescriptors(server.pid());
  for (int i = 0, same = 0; i < 50 && same < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t now = openDescriptors(server.pid());
    same = now == before ? same + 1 : 0;
    before = now;
  }

  auto load = run("/usr/bin/wrk", {"-t2", "-c32", "-d3s", url + "/about.html"});
  ASSERT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(load.out.find("Socket errors"), std::string::npos) << load.out;
  EXPECT_EQ(load.out.find("Non-2xx"), std::string::npos) << load.out;
  EXPECT_NE(load.out.find("requests in"), std::string::npos) << load.out;
  auto missing = run("/usr/bin/wrk", {"-t1", "-c8", "-d1s", url + "/nothing.ts"});
  ASSERT_EQ(missing.status, 0) << missing.err;

  EXPECT_EQ(statusLine(httpGet(server.port(), "/about.html")), "HTTP/1.1 200 OK");
  // Connections wrk left in the listen queue are accepted and closed after
  // it ends; a leak would leave thousands, not one for a moment.
  size_t after = openDescriptors(server.pid());
  for (int i = 0; i < 300 && after != before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    after = openDescriptors(server.pid());
  }
  EXPECT_EQ(after, before);
}

// The second server says which address is taken, also when the origin
// names it as localhost.
TEST(DevServer, SecondServerOnTheSamePortFails) {
  Project project;
  DevServer first(project.tmp.path());
  ASSERT_NE(first.port(), 0);
  const std::string port = std::to_string(first.port());
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    auto second = runQir({"dev", "--origin", "http://" + host + ":" + port}, {.cwd = project.tmp.path()});
    EXPECT_EQ(second.status, 1) << host;
    EXPECT_NE(second.err.find("127.0.0.1:" + port +
                              " is in use by another server: stop it, or give qir dev another port (--origin "
                              "http://localhost:3001)\nerror: AddressInUse"),
              std::string::npos)
        << host << second.err;
  }
}

}  // namespace
}  // namespace qir::test
