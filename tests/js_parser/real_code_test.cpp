// Real packages parse without a single error: three (JavaScript), zod
// (TypeScript) and tldraw (TSX), pinned versions fetched with npm pack.
// Files with decorators are rejected with the decorator message alone.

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
  QIR_SKIP_WITHOUT_PACKAGE(c.package, c.version);
  std::string root = qir::test::npmPackage(c.package, c.version);
  if (root.empty()) return;
  auto files = qir::test::filesUnder(root + "/" + c.dir, c.extensions);
  ASSERT_GE(files.size(), c.minimumFiles) << c.package;
  size_t failures = 0;
  for (const std::string& file : files) {
    auto text = qir::test::readFile(file);
    ASSERT_TRUE(text.has_value()) << file;
    auto p = parseText(*text, langFor(file));
    if (qir::test::rejectedForDecorators(p->log)) continue;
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

namespace qir::js_parser::test {
namespace {

// Every prefix of a real file, and the file with punctuation dropped in
// here and there, parses or fails with a message: no crash, no hang, and a
// failure always leaves an error in the log.
TEST(ParserRealCode, DamagedSourcesFailCleanly) {
  struct File {
    const char* package;
    const char* version;
    const char* path;
    Lang lang;
  };
  const File files[] = {
      {"three", "0.160.0", "src/math/Matrix4.js", Lang::js},
      {"zod", "4.1.12", "src/v4/core/util.ts", Lang::ts},
      {"tldraw", "3.4.0", "src/lib/shapes/arrow/ArrowShapeUtil.tsx", Lang::tsx},
  };
  static const char kSymbols[] = "(){}[]<>=,;:?.`'\"/@#!&|*+-";
  for (const File& f : files) QIR_SKIP_WITHOUT_PACKAGE(f.package, f.version);
  for (const File& f : files) {
    std::string root = qir::test::npmPackage(f.package, f.version);
    if (root.empty()) return;
    auto full = qir::test::readFile(root + "/" + f.path);
    ASSERT_TRUE(full.has_value()) << f.path;
    for (size_t cut = 0; cut < full->size(); cut += 89) {
      for (int mode = 0; mode < 2; mode++) {
        std::string text = *full;
        if (mode == 0) {
          text.resize(cut);
        } else {
          text[cut] = kSymbols[(cut * 7) % (sizeof(kSymbols) - 1)];
        }
        auto p = parseText(text, f.lang);
        if (p->error != Error::None) {
          EXPECT_GT(p->log.errors, 0u) << f.path << " at " << cut;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qir::js_parser::test
