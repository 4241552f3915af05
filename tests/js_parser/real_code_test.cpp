// Real packages parse without a single error: three (JavaScript), zod
// (TypeScript) and tldraw (TSX), pinned versions fetched with npm pack.

#include <gtest/gtest.h>

#include "parse_helpers.h"
#include "support/support.h"

namespace qir::js_parser::test {
namespace {

struct Corpus {
  const char* package;
  const char* version;
  const char* dir;
  std::vector<std::string> extensions;
  size_t minimumFiles;
};

Lang langFor(const std::string& path) {
  auto ends = [&](std::string_view s) { return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0; };
  if (ends(".tsx")) return Lang::tsx;
  if (ends(".ts") || ends(".mts") || ends(".cts")) return Lang::ts;
  if (ends(".jsx")) return Lang::jsx;
  return Lang::js;
}

void parseCorpus(const Corpus& c) {
  std::string root = qir::test::npmPackage(c.package, c.version);
  ASSERT_FALSE(root.empty());
  auto files = qir::test::filesUnder(root + "/" + c.dir, c.extensions);
  ASSERT_GE(files.size(), c.minimumFiles) << c.package;
  size_t failures = 0;
  for (const std::string& file : files) {
    auto text = qir::test::readFile(file);
    ASSERT_TRUE(text.has_value()) << file;
    auto p = parseText(*text, langFor(file));
    bool clean = p->error == Error::None && p->log.errors == 0;
    if (!clean && ++failures <= 10) {
      ADD_FAILURE() << file << "\n" << p->messages.substr(0, 2000);
    }
  }
  EXPECT_EQ(failures, 0u) << c.package << ": " << failures << " of " << files.size() << " files failed";
}

TEST(ParserRealCode, ThreeJavaScriptSources) {
  parseCorpus({"three", "0.160.0", "src", {".js"}, 300});
}

TEST(ParserRealCode, ZodTypeScriptSources) {
  parseCorpus({"zod", "4.1.12", "src", {".ts"}, 200});
}

TEST(ParserRealCode, TldrawTsxSources) {
  parseCorpus({"tldraw", "3.4.0", "src", {".ts", ".tsx"}, 200});
}

}  // namespace
}  // namespace qir::js_parser::test
