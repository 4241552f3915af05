// Real packages, fetched at pinned versions: every file lexes without an
// error, token counts stay as measured, and decoded JSON strings agree with
// JSON.parse.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "lex_helpers.h"
#include "support/support.h"
#include "token_walker.h"

namespace qir::js_lexer {
namespace {

// Runs the lexer over the files of npm packages in two tests. The first walks the tokens of source
// packages and compares file and token totals with a table whose rows have this type. The second
// lexes JSON files and compares the decoded strings, unit by unit, with what node makes of the
// same bytes, both sides written as hexadecimal so that unpaired surrogates survive the trip. Both
// tests make a new log, source and arena for each file, so a message or error count belongs to one
// file.
struct Corpus {
  std::string name, version;
  std::vector<std::string> extensions;
  uint64_t expectedTokens;  // all files together, as measured; a change means
                            // a literal, comment or punctuator is cut differently
  size_t expectedFiles;
};

TEST(Corpus, RealPackagesLexWithoutErrors) {
  const Corpus corpora[] = {
      {"three", "0.160.0", {".js"}, 4664664, 925},
      {"zod", "3.23.8", {".ts", ".js", ".mjs"}, 97222, 47},
      {"react-dom", "18.3.1", {".js"}, 731672, 29},
      {"@types/node", "20.11.30", {".d.ts"}, 112486, 54},
      {"rxjs", "7.8.1", {".ts"}, 88652, 501},
  };
  // The whole table is checked for missing packages before the first file is lexed, so the test
  // doesn't break off halfway through it.
  for (const auto& c : corpora) QIR_SKIP_WITHOUT_PACKAGE(c.name, c.version);
  for (const auto& c : corpora) {
    std::string dir = qir::test::npmPackage(c.name, c.version);
    if (dir.empty()) return;
    auto files = qir::test::filesUnder(dir, c.extensions);
    ASSERT_FALSE(files.empty()) << c.name;
    uint64_t total = 0;
    for (const auto& path : files) {
      auto text = qir::test::readFile(path);
      ASSERT_TRUE(text.has_value()) << path;
      logger::Log log;
      auto source = logger::Source::initPathString(path, *text);
      js_ast::Arena arena;
      auto lex = Lexer::init(log, source, arena);
      ASSERT_TRUE(lex.ok()) << path << "\n" << log.dump();
      auto walked = test::walkTokens(*lex);
      // An expectation, not an assertion: one bad file is reported and the remaining files are
      // still lexed. The count then falls short, so the total below usually fails as well.
      EXPECT_EQ(walked.error, Error::None) << path << " at offset " << lex->start << "\n" << log.dump();
      EXPECT_EQ(log.errors, 0u) << path;
      total += walked.tokens;
    }
    // Printed on success too, which gives the figures to put in the table when a version changes.
    // The cast is needed because uint64_t isn't unsigned long long on every platform.
    std::printf("%s@%s: %zu files, %llu tokens\n", c.name.c_str(), c.version.c_str(), files.size(),
                static_cast<unsigned long long>(total));
    // Compared before the tokens: if this fails, the set of files has changed and the token total
    // says nothing about the lexer.
    EXPECT_EQ(files.size(), c.expectedFiles) << c.name;
    EXPECT_EQ(total, c.expectedTokens) << c.name;
  }
}

/// Every string literal of a JSON text, decoded by node's JSON.parse, as
/// lines of hexadecimal UTF-16 units.
std::vector<std::string> nodeDecodedStrings(const std::string& path) {
  // The pattern takes a quote, then plain characters or backslash pairs, up to the closing quote,
  // so an escaped quote doesn't end a match. Object keys match as well as values. An e with an
  // acute accent becomes "e9 ", and an empty string an empty line.
  std::string script =
      "const t=require('fs').readFileSync(process.argv[1],'utf8');"
      "const m=t.match(/\"(?:[^\"\\\\]|\\\\.)*\"/g)||[];"
      "process.stdout.write(m.map(s=>{const v=JSON.parse(s);let o='';"
      "for(let i=0;i<v.length;i++)o+=v.charCodeAt(i).toString(16)+' ';return o;}).join('\\n'));";
  auto r = qir::test::run("/usr/bin/env", {"node", "-e", script, path});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out;
  std::stringstream ss(r.out);
  std::string line;
  while (std::getline(ss, line)) out.push_back(line);
  // getline yields nothing after a final newline, so a last literal that is empty would be lost:
  // for "a" and "" node prints "61 ", a newline and nothing more.
  if (!r.out.empty() && r.out.back() == '\n') out.push_back("");
  return out;
}

// Must write what the node script writes: lower-case hexadecimal, no leading zeros, a space after
// each unit.
std::string hexUnits(std::u16string_view s) {
  std::string o;
  char buf[8];
  for (char16_t c : s) {
    std::snprintf(buf, sizeof buf, "%x ", static_cast<unsigned>(c));
    o += buf;
  }
  return o;
}

TEST(Corpus, JSONStringsAgreeWithJSONParse) {
  QIR_SKIP_WITHOUT_PACKAGE("i18n-iso-countries", "7.11.0");
  std::string dir = qir::test::npmPackage("i18n-iso-countries", "7.11.0");
  if (dir.empty()) return;
  auto files = qir::test::filesUnder(dir, {".json"});
  ASSERT_GE(files.size(), 10u);
  // A hand-made file with every escape form and non-ASCII text too.
  qir::test::TempDir tmp;
  files.push_back(tmp.write("escapes.json",
                            "{\"a\\\"b\": [\"\\u00e9\\ud83d\\ude00\\n\\t\\/\\\\\", \"caf\xC3\xA9 \xF0\x9F\x98\x80\", "
                            "\"\\b\\f\\r\\u0000\\uDC00x\"]}"));
  size_t compared = 0;
  for (const auto& path : files) {
    auto text = qir::test::readFile(path);
    ASSERT_TRUE(text.has_value()) << path;
    logger::Log log;
    auto source = logger::Source::initPathString(path, *text);
    js_ast::Arena arena;
    auto lex = Lexer::init(log, source, arena, JSONOptions{false, false, true});
    ASSERT_TRUE(lex.ok()) << path << "\n" << log.dump();
    std::vector<std::string> ours;
    while (lex->token != T::t_end_of_file) {
      if (lex->token == T::t_string_literal) {
        // Raw literals are widened byte by byte, which is right for ASCII only. A raw literal
        // holding UTF-8 would give wrong units and fail the comparison with node.
        ours.push_back(lex->string_literal_is_raw
                           ? hexUnits(std::u16string(lex->string_literal_raw.begin(), lex->string_literal_raw.end()))
                           : hexUnits(lex->string_literal_utf16));
      }
      ASSERT_TRUE(lex->next().ok()) << path << "\n" << log.dump();
    }
    EXPECT_EQ(ours, nodeDecodedStrings(path)) << path;
    compared += ours.size();
  }
  // Keeps the test from passing on next to nothing, since two empty lists would also be equal.
  EXPECT_GT(compared, 1000u);
}

}  // namespace
}  // namespace qir::js_lexer
