// The generated client entry module of a framework page: its text, its
// path, and paths holding quotes, backslashes and line breaks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bundler/client_entry.h"
#include "js_parser/parser.h"
#include "js_ast/store.h"

using namespace qir;
using bundler::ClientEntryPoint;

namespace {

/// The import paths of `code` as the parser reads their values.
std::vector<std::string> importPaths(const logger::Source& source) {
  // The store is set up before the parser and reset after the walk. The paths are copied into
  // strings first, so the returned list needs neither the store nor the arena, which ends with
  // this call.
  js_ast::Store::create();
  js_ast::Arena arena;
  logger::Log log(logger::LogLevel::warn);
  js_parser::ParserOptions opts;
  auto parser = js_parser::Parser::init(opts, log, source, nullptr, arena);
  EXPECT_TRUE(parser.ok());
  if (!parser.ok()) return {};
  auto ast = parser->parse();
  std::vector<std::string> paths;
  EXPECT_TRUE(ast.ok()) << source.contents;
  EXPECT_EQ(log.errors, 0u);
  if (ast.ok())
    for (const auto& record : ast->import_records) paths.emplace_back(record.path.text);
  js_ast::Store::reset();
  return paths;
}

}  // namespace

// The import keeps the page's path as given, while the entry's own path is made absolute under
// "/app". So "index.tsx", which has no directory, is imported as './index.tsx' and its entry is
// "/app/index.entry.tsx".
TEST(ClientEntryPoint, ImportsTheFrameworkAndThePageAndIsNamedAfterThePage) {
  struct Case {
    std::string page, client, dir_arg, path;
  };
  const Case cases[] = {
      {"pages/about.jsx", "framework/client.js", "pages/", "/app/pages/about.entry.jsx"},
      {"/app/pages/index.tsx", "/app/fw/client.tsx", "/app/pages/", "/app/pages/index.entry.tsx"},
      {"index.tsx", "/fw.js", "./", "/app/index.entry.tsx"},
  };
  for (const Case& c : cases) {
    auto entry = std::make_unique<ClientEntryPoint>();
    fs::PathName name = fs::PathName::init(c.page);
    ASSERT_TRUE(entry->generate("/app", name, c.client).ok()) << c.page;
    EXPECT_EQ(entry->path(), c.path);
    EXPECT_EQ(entry->source.path.text, c.path);
    EXPECT_EQ(entry->source.path.namespace_, "client-entry");
    // The source is what gets parsed, so it must hold the same text that code() reports.
    EXPECT_EQ(entry->source.contents, entry->code());
    EXPECT_NE(entry->code().find("import boot from '" + c.client + "';\n"), std::string_view::npos);
    EXPECT_NE(entry->code().find("import * as EntryPoint from '" + c.dir_arg + std::string(name.filename) + "';\n"),
              std::string_view::npos);
    EXPECT_TRUE(entry->code().ends_with("\nboot(EntryPoint, loaded);"));
    EXPECT_NE(entry->code().find("var loaded = {boot: false, entry: false, onError: null};\n"), std::string_view::npos);
    // The checks above compare spelling; this one proves that the text parses, and that the client
    // is imported before the page.
    EXPECT_EQ(importPaths(entry->source), (std::vector<std::string>{c.client, c.dir_arg + std::string(name.filename)}));
  }
}

// A path is pasted into a string literal: its quote, backslash or line
// break must not end the literal or change the module.
TEST(ClientEntryPoint, PathsWithQuotesBackslashesAndLineBreaksStayOneLiteral) {
  // The fourth directory mixes a quote, a backslash, a carriage return, U+2028 and a double quote.
  // The last would, if pasted unescaped, close the literal and add a call to the module.
  const std::string dirs[] = {"pa'ges", "pa\\ges", "pa\nges", "p'a\\g\re\u2028s\"", "x');alert(1);('"};
  for (const std::string& dir : dirs) {
    auto entry = std::make_unique<ClientEntryPoint>();
    // The file name holds a quote and a backslash too, so escaping the directory alone would not
    // be enough.
    std::string page = "/app/" + dir + "/in'dex\\.tsx";
    std::string client = "/app/" + dir + "/client.js";
    ASSERT_TRUE(entry->generate("/app", fs::PathName::init(page), client).ok());
    // Reading the literals back must give the original text, so escaping that loses or doubles a
    // character fails here as well.
    EXPECT_EQ(importPaths(entry->source), (std::vector<std::string>{client, page})) << entry->code();
  }
}

// Two limits are tested apart: the long directory overflows the entry's path, while the
// 9000-character client next to the short page "a.tsx" overflows only the generated code. Each has
// its own error.
TEST(ClientEntryPoint, TooLongPathsAreErrorsNotTruncations) {
  auto entry = std::make_unique<ClientEntryPoint>();
  std::string long_dir(1100, 'd');
  auto path = entry->generate("/app", fs::PathName::init(long_dir + "/a.tsx"), "/c.js");
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), Error::NameTooLong);
  std::string huge(9000, 'c');
  auto code = entry->generate("/app", fs::PathName::init("a.tsx"), huge);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error(), Error::NoSpaceLeft);
}

TEST(ClientEntryPoint, EntryPathsNameTheirPage) {
  struct Case {
    std::string path;
    std::optional<std::string> page;
  };
  // The ".entry" before the extension is taken out again. A bare name gains "./", as in the
  // generated import. "/app/entry.tsx" has no ".entry" after a page name, so it names no page.
  const Case cases[] = {
      {"/app/pages/index.entry.tsx", "/app/pages/index.tsx"},
      {"pages/blog/[slug].entry.jsx", "pages/blog/[slug].jsx"},
      {"about.entry.js", "./about.js"},
      {"/app/pages/index.tsx", std::nullopt},
      {"/app/entry.tsx", std::nullopt},
  };
  char buf[1024];
  // One buffer serves every case, so a result is compared before the next call may overwrite it.
  for (const Case& c : cases) {
    auto page = ClientEntryPoint::pagePathOf(fs::PathName::init(c.path), buf);
    ASSERT_TRUE(page.ok());
    // A path that is no entry path is a success without a value, not an error.
    EXPECT_EQ(page->has_value(), c.page.has_value()) << c.path;
    if (*page && c.page) {
      EXPECT_EQ(**page, *c.page);
    }
  }
}
