// Stylesheets as `qir dev` serves them: joined with every stylesheet they
// import (each once, imported ones first), `@import` statements left out,
// `url()` references rewritten to the server's URLs, and with hot reloading
// on the `@supports` markers that name the sheet and each file in it by
// watch id. Every joined file is watched.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "string_immutable/wyhash.h"
#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {
namespace {

struct Project {
  Project() {
    tmp.write("public/index.html", "<h1>hi</h1>\n");
    // a imports b, c and a remote sheet; b and c both import d; d imports a
    // (a cycle); an @import after the first rule is not followed.
    tmp.write("src/a.css",
              "@import \"./b.css\";\n@import url(\"./c.css\") screen;\n@import \"https://fonts.example/f.css\";\n"
              "body { background: url(./img/bg.png); }\n@import \"./late.css\";\n");
    tmp.write("src/b.css", "@import \"./d.css\";\n.b { color: blue }\n");
    tmp.write("src/c.css", "@import './d.css';\n.c { color: red }\n");
    tmp.write("src/d.css", "@import \"./a.css\";\n.d { margin: 0 }\n");
    tmp.write("src/late.css", ".late {}\n");
    tmp.write("src/img/bg.png", "PNG");
    tmp.write("src/broken.css", "@import \"./missing.css\";\n.x {}\n");
    // Its messages outlive the join: its name is longer than a string keeps
    // in place, its text is the read buffer's until the next file.
    tmp.write("src/sheets-of-the-page/broken-import.css", "@import \"./fine.css\";\n@import \"./gone.css\";\n");
    tmp.write("src/sheets-of-the-page/fine.css", ".fine {}\n");
    root = std::filesystem::canonical(tmp.path()).string() + "/";
  }
  uint32_t id(const std::string& relative) const { return static_cast<uint32_t>(wyhash(0, root + relative)); }
  TempDir tmp;
  std::string root;
};

std::string fileMarker(const Project& p, const std::string& relative) {
  return "\n@supports (hmr-wid:" + std::to_string(p.id(relative)) + ") and (hmr-file:\"" + relative + "\") {}\n";
}

TEST(DevStylesheets, ImportsAreJoinedWithTheHotReloadMarkers) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  // Served modules and sheets import by root-relative URLs.
  const std::string origin;

  std::string response = httpGet(server.port(), "/src/a.css");
  ASSERT_EQ(statusLine(response), "HTTP/1.1 200 OK") << response;
  EXPECT_EQ(headerValue(response, "Content-Type"), "text/css");
  const std::string expected =
      "\n@supports (hmr-bid:" + std::to_string(project.id("src/a.css")) + ") {}\n" +
      fileMarker(project, "src/d.css") + "/* src/d.css*/\n\n.d { margin: 0 }\n" +
      fileMarker(project, "src/c.css") + "/* src/c.css*/\n\n.c { color: red }\n" +
      fileMarker(project, "src/b.css") + "/* src/b.css*/\n\n.b { color: blue }\n" +
      fileMarker(project, "src/a.css") + "/* src/a.css*/\n\n\n\nbody { background: url(" + origin +
      "/src/img/bg.png); }\n\n";
  EXPECT_EQ(body(response), expected);
  // Every joined file is watched, so its edits reach the browsers.
  for (const char* file : {"b", "c", "d"}) {
    EXPECT_TRUE(server.waitForOutput(std::string("Added ./src/") + file + ".css to watch list.\n")) << server.out();
  }

  // A sheet whose import leads nowhere: the message, not a half sheet.
  std::string broken = httpGet(server.port(), "/src/broken.css");
  EXPECT_EQ(statusLine(broken), "HTTP/1.1 500 ERR") << broken;
  EXPECT_NE(body(broken).find("Could not resolve: \"./missing.css\""), std::string::npos) << broken;
  // The message shows the line and names the file where it is.
  std::string nested = httpGet(server.port(), "/src/sheets-of-the-page/broken-import.css");
  EXPECT_EQ(statusLine(nested), "HTTP/1.1 500 ERR") << nested;
  EXPECT_NE(body(nested).find("error: Could not resolve: \"./gone.css\"\n@import \"./gone.css\";\n\n"
                              "src/sheets-of-the-page/broken-import.css:2:1"),
            std::string::npos)
      << nested;
}

// The joined sheet is tagged as one body: an edit of a file it imports is a
// new tag, so a browser that revalidates gets the new sheet.
TEST(DevStylesheets, AnImportedFileEditChangesTheSheetsTag) {
  Project project;
  DevServer server(project.tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  std::string first = httpGet(server.port(), "/src/b.css");
  const std::string tag = headerValue(first, "ETag");
  ASSERT_FALSE(tag.empty()) << first;
  EXPECT_EQ(statusLine(httpGet(server.port(), "/src/b.css", {"If-None-Match: " + tag})), "HTTP/1.1 304 =>");
  project.tmp.write("src/d.css", "@import \"./a.css\";\n.d { margin: 1px }\n");
  std::string edited = httpGet(server.port(), "/src/b.css", {"If-None-Match: " + tag});
  EXPECT_EQ(statusLine(edited), "HTTP/1.1 200 OK");
  EXPECT_NE(body(edited).find(".d { margin: 1px }"), std::string::npos) << edited;
}

TEST(DevStylesheets, ReferencesResolveFromTheirOwnSheet) {
  Project project;
  project.tmp.write("src/main.css", "@import \"./theme/t.css\";\nmain { background: url(icon.svg) }\n");
  project.tmp.write("src/theme/t.css", ".t { background: url(icon.svg) }\n");
  project.tmp.write("src/theme/icon.svg", "<svg/>");
  project.tmp.write("src/icon.svg", "<svg/>");
  DevServer server(project.tmp.path(), {"--platform", "node"});
  ASSERT_NE(server.port(), 0) << server.err();
  // Served modules and sheets import by root-relative URLs.
  const std::string origin;
  EXPECT_EQ(body(httpGet(server.port(), "/src/main.css")),
            "/* src/theme/t.css*/\n.t { background: url(" + origin + "/src/theme/icon.svg) }\n/* src/main.css*/\n\n"
            "main { background: url(" + origin + "/src/icon.svg) }\n");
}

TEST(DevStylesheets, WithoutHotReloadingNoMarkers) {
  Project project;
  DevServer server(project.tmp.path(), {"--platform", "node"});
  ASSERT_NE(server.port(), 0) << server.err();
  std::string response = httpGet(server.port(), "/src/b.css");
  ASSERT_EQ(statusLine(response), "HTTP/1.1 200 OK") << response;
  // Served modules and sheets import by root-relative URLs.
  const std::string origin;
  // Found from b breadth first: b, d, a, c; written the other way round.
  EXPECT_EQ(body(response), "/* src/c.css*/\n\n.c { color: red }\n/* src/a.css*/\n\n\n\nbody { background: url(" + origin +
                                "/src/img/bg.png); }\n\n/* src/d.css*/\n\n.d { margin: 0 }\n"
                                "/* src/b.css*/\n\n.b { color: blue }\n");
}

}  // namespace
}  // namespace qir::test
