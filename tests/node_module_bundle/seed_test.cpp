// What `qir qir` starts its walk from besides the command line: the router's
// pages, a framework's client entry (and, for its server entry, a second
// bundle, node_modules.server.qir), the JSX runtime and the Fast Refresh
// runtime; and the framework and routes records the bundles carry, read back
// from the files.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "node_module_bundle/node_module_bundle.h"
#include "support/dev_server.h"
#include "support/support.h"

namespace qir::node_module_bundle::test {
namespace {

using qir::test::runQir;
using qir::test::TempDir;

// The package.json names index.js as main, so an import by bare package name resolves only when
// "index.js" is among `files`. Each module exports its own "package/file" text; react with
// jsx-runtime.js, for instance, gets node_modules/react/jsx-runtime.js exporting
// 'react/jsx-runtime.js'.
void writePackage(const TempDir& dir, const std::string& name, const std::vector<std::string>& files) {
  dir.write("node_modules/" + name + "/package.json",
            R"({"name": ")" + name + R"(", "version": "1.0.0", "main": "index.js"})");
  for (const std::string& file : files)
    dir.write("node_modules/" + name + "/" + file, "module.exports = '" + name + "/" + file + "';\n");
}

/// A framework package with a router, a client and a server entry; pages
/// that reach a package each; the JSX and refresh runtimes installed.
void writeFrameworkProject(const TempDir& dir, const std::string& server_entry_code) {
  dir.write("node_modules/qir-framework-local/package.json",
            R"({"name": "qir-framework-local", "version": "2.0.0", "main": "index.js",
                "framework": {"router": {"dir": "pages"}, "client": "client.js", "server": "server.js"}})");
  dir.write("node_modules/qir-framework-local/index.js", "export {};\n");
  dir.write("node_modules/qir-framework-local/client.js", "import lib from 'client-lib';\nexport default lib;\n");
  // The caller chooses what the server entry imports, so a test can make the server bundle fail
  // while the client entry and the pages stay resolvable.
  dir.write("node_modules/qir-framework-local/server.js", server_entry_code);
  // unused-lib is installed but no source imports it. Its absence from the exact module sets below
  // shows that a bundle holds what the walk reached and not what node_modules contains.
  for (std::string name : {"client-lib", "server-lib", "page-lib", "blog-lib", "unused-lib"})
    writePackage(dir, name, {"index.js"});
  // No source in this project imports react or react-refresh, so when their modules turn up in a
  // bundle they came from the command's own starting points.
  writePackage(dir, "react", {"index.js", "jsx-dev-runtime.js", "jsx-runtime.js"});
  writePackage(dir, "react-refresh", {"index.js", "runtime.js"});
  dir.write("pages/index.js", "import p from 'page-lib';\nexport default p;\n");
  dir.write("pages/blog/[slug].js", "import b from 'blog-lib';\nexport default b;\n");
}

// An empty result means either that the file could not be opened or that loadBundle rejected it. A
// test that expects no bundle therefore accepts both outcomes.
std::optional<NodeModuleBundle> load(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The descriptor is closed before the result is looked at, so a rejected bundle does not leak
  // it.
  auto b = NodeModuleBundle::loadBundle(fd);
  ::close(fd);
  if (!b.ok()) return std::nullopt;
  return std::move(*b);
}

/// "package/path" of every module.
std::set<std::string> modulesOf(const NodeModuleBundle& b) {
  std::set<std::string> out;
  // A module names its package by index into `packages`, and both names are stored as references
  // that `str` turns into text. Collecting them in a set makes the comparisons independent of the
  // order in the bundle.
  for (const JavascriptBundledModule& m : b.bundle.modules)
    out.insert(std::string(b.str(b.bundle.packages[m.package_id].name)) + "/" + std::string(b.str(m.path)));
  return out;
}

TEST(BundleSeeds, AFrameworkGivesTwoBundlesFromItsEntriesAndTheRoutedPages) {
  TempDir dir;
  writeFrameworkProject(dir, "import lib from 'server-lib';\nexport default lib;\n");
  auto r = runQir({"qir", "--use", "local"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // The whole line is matched, from the leading space to the newline, so a message that lists only
  // one of the two files does not pass.
  EXPECT_NE(r.out.find(" Saved to ./node_modules.qir, ./node_modules.server.qir\n"), std::string::npos) << r.out;

  std::optional<NodeModuleBundle> client = load(dir / "node_modules.qir");
  std::optional<NodeModuleBundle> server = load(dir / "node_modules.server.qir");
  // Both optionals are dereferenced from here on, so the test has to stop if either file did not
  // load.
  ASSERT_TRUE(client && server);
  // The refresh runtime is the browser's only; each side has its own entry.
  EXPECT_EQ(modulesOf(*client),
            (std::set<std::string>{"blog-lib/index.js", "client-lib/index.js", "page-lib/index.js",
                                   "qir-framework-local/client.js", "react/jsx-dev-runtime.js",
                                   "react-refresh/runtime.js"}));
  EXPECT_EQ(modulesOf(*server), (std::set<std::string>{"blog-lib/index.js", "page-lib/index.js",
                                                       "qir-framework-local/server.js", "react/jsx-dev-runtime.js",
                                                       "server-lib/index.js"}));

  ASSERT_TRUE(client->container.framework && server->container.framework);
  const LoadedFramework& cf = *client->container.framework;
  EXPECT_EQ(cf.entry_point, "qir-framework-local/client.js");
  EXPECT_EQ(cf.package, "qir-framework-local");
  EXPECT_TRUE(cf.client);
  EXPECT_FALSE(cf.development);  // the entries are not of a "development" section
  const LoadedFramework& sf = *server->container.framework;
  EXPECT_EQ(sf.entry_point, "qir-framework-local/server.js");
  EXPECT_FALSE(sf.client);

  // Both bundles must carry the same routes record, because each one is loaded by itself.
  for (const NodeModuleBundle* b : {&*client, &*server}) {
    ASSERT_TRUE(b->container.routes);
    const LoadedRoutes& routes = *b->container.routes;
    // The package.json says just "pages", while the record is expected to hold the full path below
    // the project directory.
    EXPECT_EQ(std::string(routes.dir), dir / "pages");
    EXPECT_EQ(routes.extensions, (std::vector<std::string_view>{"tsx", "ts", "mjs", "jsx", "js"}));
    EXPECT_EQ(routes.static_dir, "");  // no public folder
  }

  // Without development settings the browser gets no refresh runtime.
  for (const char* flag : {"--production", "--disable-react-fast-refresh", "--jsx-production"}) {
    // Each run writes over the node_modules.qir of the run before. The status check comes before
    // the load so that a failed run is not judged by a leftover file.
    auto again = runQir({"qir", "--use", "local", flag}, {.cwd = dir.path()});
    ASSERT_EQ(again.status, 0) << flag << again.err;
    std::optional<NodeModuleBundle> b = load(dir / "node_modules.qir");
    ASSERT_TRUE(b);
    std::set<std::string> modules = modulesOf(*b);
    // Only membership is tested here, not the whole set, so a flag may change which other modules
    // are bundled without failing this loop.
    EXPECT_FALSE(modules.contains("react-refresh/runtime.js")) << flag;
    EXPECT_TRUE(modules.contains("qir-framework-local/client.js")) << flag;
  }
}

TEST(BundleSeeds, APagesDirectoryAsTheOnlyEntryPointRoutesItsFiles) {
  TempDir dir;
  writePackage(dir, "page-lib", {"index.js"});
  writePackage(dir, "blog-lib", {"index.js"});
  // No index page, no refresh runtime installed: neither is an error.
  dir.write("pages/about.tsx", "import p from 'page-lib';\nexport default () => <p>{p}</p>;\n");
  dir.write("pages/blog/[slug].js", "import b from 'blog-lib';\nexport default b;\n");
  writePackage(dir, "react", {"index.js", "jsx-dev-runtime.js"});
  // Two spellings of one directory. The leading "./" and the trailing slash must not reach the
  // record: both runs are expected to give the same modules and the same routes directory.
  for (const char* entry : {"pages", "./pages/"}) {
    auto r = runQir({"qir", entry}, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << entry << r.err << r.out;
    // The newline right after the file name rules out the two-file message, since no framework
    // means no server bundle.
    EXPECT_NE(r.out.find(" Saved to ./node_modules.qir\n"), std::string::npos) << r.out;
    std::optional<NodeModuleBundle> b = load(dir / "node_modules.qir");
    ASSERT_TRUE(b);
    EXPECT_EQ(modulesOf(*b), (std::set<std::string>{"blog-lib/index.js", "page-lib/index.js", "react/index.js",
                                                    "react/jsx-dev-runtime.js"}));
    // A routes directory given as entry point fills the routes record alone; the framework record
    // stays empty because no framework was named.
    EXPECT_FALSE(b->container.framework);
    ASSERT_TRUE(b->container.routes);
    EXPECT_EQ(b->container.routes->dir, dir / "pages");
  }
}

TEST(BundleSeeds, AFailedServerBundleIsReportedAndTheClientBundleStillWritten) {
  TempDir dir;
  // Only server.js imports this missing package, so the walk from the client entry never meets it.
  writeFrameworkProject(dir, "import lib from 'not-installed';\nexport default lib;\n");
  auto r = runQir({"qir", "--use", "local"}, {.cwd = dir.path()});
  // One failed bundle is enough for exit status 1, even though the other one is saved.
  EXPECT_EQ(r.status, 1) << r.err << r.out;
  EXPECT_NE(r.err.find("Could not resolve: \"not-installed\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("node_modules.server.qir was not written"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(" Saved to ./node_modules.qir\n"), std::string::npos) << r.out;
  EXPECT_FALSE(load(dir / "node_modules.server.qir"));
  std::optional<NodeModuleBundle> client = load(dir / "node_modules.qir");
  ASSERT_TRUE(client);
  EXPECT_TRUE(modulesOf(*client).contains("qir-framework-local/client.js"));
}

TEST(BundleSeeds, AMissingFrameworkOrRoutesDirectoryFailsTheCommand) {
  // A null framework_json means that no framework package is written at all.
  struct Case {
    const char* name;
    const char* framework_json;
    const char* error;
  };
  for (const Case& c : {
           Case{"no such framework", nullptr, "error: ModuleNotFound"},
           Case{"routes directory missing",
                R"({"name": "qir-framework-local", "version": "1.0.0", "main": "index.js",
                    "framework": {"router": {"dir": "nope"}, "client": "client.js"}})",
                "error: MissingRouteDir"},
       }) {
    TempDir dir;
    if (c.framework_json) {
      // The entry files exist, though empty, so in the second case the missing "nope" directory is
      // the only thing for the command to stumble over.
      dir.write("node_modules/qir-framework-local/package.json", c.framework_json);
      dir.write("node_modules/qir-framework-local/index.js", "");
      dir.write("node_modules/qir-framework-local/client.js", "");
    }
    auto r = runQir({"qir", "--use", "local"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 1) << c.name << r.out;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(load(dir / "node_modules.qir")) << c.name;
  }
}

// The refresh runtime is what makes `qir dev` offer Fast Refresh: the
// welcome message names the reloader, fast refresh (3) only when the loaded
// bundle lists react-refresh, though no source imports it.
TEST(BundleSeeds, TheRefreshRuntimeInTheBundleTurnsOnFastRefreshInQirDev) {
  // A WebSocket opening handshake. The blank line at its end completes the request, so the close
  // frame sent after it is already read as WebSocket data.
  auto upgrade = [](int port) {
    return "GET /_api.hmr HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  };
  // A close frame from a client: opcode 8 with the final bit set, then the mask bit with length 0,
  // then the four mask bytes. A client must mask even an empty frame, hence 2 + 4 = 6 bytes.
  const std::string close_frame = std::string("\x88\x80\x37\xfa\x21\x3d", 6);
  struct Case {
    std::vector<std::string> args;
    int reloader;
  };
  // Both runs install the same packages and differ only in the flag, so a different reloader can
  // only come from what the bundle lists.
  for (const Case& c : {Case{{"qir", "./src/index.jsx"}, 3},
                        Case{{"qir", "./src/index.jsx", "--disable-react-fast-refresh"}, 2}}) {
    TempDir dir;
    writePackage(dir, "react", {"index.js", "jsx-dev-runtime.js"});
    writePackage(dir, "react-refresh", {"index.js", "runtime.js"});
    dir.write("src/index.jsx", "export const App = () => <div />;\n");
    dir.write("public/index.html", "<script type=module src=/src/index.jsx></script>\n");
    auto r = runQir(c.args, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err << r.out;

    // The server is started after the bundle has been written, so that it finds the file when it
    // comes up.
    qir::test::DevServer server(dir.path());
    ASSERT_NE(server.port(), 0) << server.err();
    std::string answer = qir::test::httpExchange(server.port(), {upgrade(server.port()), close_frame}, 200);
    // The first blank line ends the HTTP response head; the bytes after it are WebSocket frames.
    size_t end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << answer;
    std::string frames = answer.substr(end + 4);
    // The last byte read below is at index 2 + 9 = 11, so at least 12 bytes are needed.
    ASSERT_GE(frames.size(), 12u) << c.args.back();
    // A server frame is unmasked and, with a payload under 126 bytes, has a two-byte header. Index
    // 2 + 4 is therefore byte 4 of the payload, and 2 + 9 below is byte 9.
    EXPECT_EQ(frames[2 + 4], 1) << "welcome";
    EXPECT_EQ(frames[2 + 9], c.reloader) << c.args.back();
  }
}

}  // namespace
}  // namespace qir::node_module_bundle::test
