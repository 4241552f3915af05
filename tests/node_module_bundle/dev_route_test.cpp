// `qir dev` serves the loaded node_modules bundle at any ".qir" target: its
// runtime script and module code, never its header or container, with the
// bundle's entity tag and 304 answers. A bundle it cannot read is served
// under no name.

#include <gtest/gtest.h>

#include "node_module_bundle/bundle_builder.h"
#include "support/dev_server.h"
#include "support/support.h"

namespace qir::node_module_bundle::test {
namespace {

using qir::test::body;
using qir::test::DevServer;
using qir::test::headerValue;
using qir::test::httpGet;
using qir::test::statusLine;

TEST(DevBundleRoute, AnyQirTargetGetsTheBundleCode) {
  qir::test::TempDir project;
  BundleSpec spec;
  spec.packages.push_back({"react", "18.2.0", 0x1234, {{"index.js", "exports.a = 1;\n", 0}}});
  std::string file = buildBundle(spec);
  project.write("node_modules.qir", file);
  project.write("public/index.html", "<h1>hi</h1>\n");
  const std::string code = file.substr(25, containerOffset(file) - 25);

  DevServer server(project.path());
  ASSERT_NE(server.port(), 0) << server.err();
  for (const char* target : {"/node_modules.qir", "/x/y.qir?v=2"}) {
    std::string response = httpGet(server.port(), target);
    EXPECT_EQ(statusLine(response), "HTTP/1.1 200 OK") << target;
    EXPECT_EQ(headerValue(response, "Content-Type"), "text/javascript") << target;
    EXPECT_EQ(headerValue(response, "Cache-Control"), "immutable, max-age=99999") << target;
    EXPECT_EQ(headerValue(response, "Content-Length"), std::to_string(code.size())) << target;
    EXPECT_EQ(body(response), code) << target;
  }
  std::string tag = headerValue(httpGet(server.port(), "/node_modules.qir"), "ETag");
  ASSERT_FALSE(tag.empty());
  std::string again = httpGet(server.port(), "/node_modules.qir", {"If-None-Match: " + tag});
  EXPECT_EQ(statusLine(again), "HTTP/1.1 304 =>");
  EXPECT_EQ(body(again), "");
  // Other targets go on to the public folder.
  EXPECT_EQ(body(httpGet(server.port(), "/")), "<h1>hi</h1>\n");
}

TEST(DevBundleRoute, WithoutABundleQirTargetsGoOn) {
  qir::test::TempDir project;
  project.write("public/x.qir", "plain file");
  DevServer server(project.path());
  ASSERT_NE(server.port(), 0) << server.err();
  EXPECT_EQ(body(httpGet(server.port(), "/x.qir")), "plain file");
}

TEST(DevBundleRoute, ABundleRefusedAtStartIsNotServed) {
  qir::test::TempDir project;
  BundleSpec spec;
  spec.packages.push_back({"react", "18.2.0", 0x1234, {{"index.js", "exports.a = 1;\n", 0}}});
  std::string file = buildBundle(spec);
  // Cut before its container: the server refuses it at start.
  project.write("node_modules.qir", file.substr(0, containerOffset(file) - 3));
  project.write("public/index.html", "<h1>hi</h1>\n");

  DevServer server(project.path());
  ASSERT_NE(server.port(), 0) << server.err();
  EXPECT_NE(server.err().find("error reading \"node_modules.qir\": JSBundleBadOffset; the server runs without it.\n"),
            std::string::npos)
      << server.err();
  for (const char* target : {"/node_modules.qir", "/x/y.qir?v=2"}) {
    std::string response = httpGet(server.port(), target);
    EXPECT_EQ(statusLine(response), "HTTP/1.1 404 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT") << target;
    EXPECT_EQ(body(response), "") << target;
  }
  EXPECT_EQ(body(httpGet(server.port(), "/")), "<h1>hi</h1>\n");
}

}  // namespace
}  // namespace qir::node_module_bundle::test
