// Locations of messages (line, column, line text, offset) and the range of
// a string literal.

#include <gtest/gtest.h>

#include <string>

#include "logger/logger.h"

namespace qir::logger {
namespace {

// start and offset count bytes from the beginning of contents, while column counts code points.
struct LocationCase {
  const char* name;
  std::string contents;
  int32_t start;
  int32_t line;
  int32_t column;
  std::string line_text;
  uint64_t offset;
};

TEST(LoggerLocation, LineColumnAndLineText) {
  const std::vector<LocationCase> cases = {
      {"after LF", "a\nb", 2, 2, 1, "b", 2},
      {"CRLF counts once", "a\r\nb", 3, 2, 1, "b", 3},
      {"after lone CR column 0", "a\rb", 2, 2, 0, "b", 2},
      {"line text keeps its break", "ab\ncd", 1, 1, 2, "ab\n", 1},
      {"last line without break", "ab\ncd", 4, 2, 2, "cd", 4},
      {"start of text", "abc", 0, 1, 1, "abc", 0},
      {"after U+2028", "a\xE2\x80\xA8" "bc", 4, 2, 1, "bc", 4},
      {"after U+2029", "a\xE2\x80\xA9" "bc", 5, 2, 2, "bc", 5},
      {"U+2028 ends a line text", "ab\xE2\x80\xA8" "c", 0, 1, 1, "ab\xE2\x80\xA8", 0},
      {"two-byte code point is one column", "\xC3\xA9 = 1", 2, 1, 2, "\xC3\xA9 = 1", 2},
      {"four-byte code point is one column", "\xF0\x9F\x98\x80x", 4, 1, 2, "\xF0\x9F\x98\x80x", 4},
      {"past the end: last byte", "ab\ncd", 10, 2, 2, "cd", 10},
      {"at the end: last byte", "ab\ncd", 5, 2, 2, "cd", 5},
      {"negative: offset 0", "ab", -1, 1, 1, "ab", 0},
      {"empty contents", "", 0, 1, 1, "", 0},
      {"two CRLF", "a\r\n\r\nb", 5, 3, 1, "b", 5},
      {"LF LF", "\n\nx", 2, 3, 1, "x", 2},
      {"CR CR", "\r\rx", 2, 3, 0, "x", 2},
      {"on the LF of a CRLF", "a\r\nb", 2, 2, 0, "\n", 2},
      {"on a line break", "ab\ncd", 2, 1, 3, "ab\n", 2},
      {"invalid byte is one column", "\xFFz", 1, 1, 2, "\xFFz", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Source src = Source::initPathString("dir/a.js", c.contents);
    auto loc = Location::initOrNil(&src, Range{Loc{c.start}, 0});
    ASSERT_TRUE(loc.has_value());
    EXPECT_EQ(loc->line, c.line);
    EXPECT_EQ(loc->column, c.column);
    ASSERT_TRUE(loc->line_text.has_value());
    EXPECT_EQ(std::string(*loc->line_text), c.line_text);
    EXPECT_EQ(loc->offset, c.offset);
    EXPECT_EQ(loc->file, "dir/a.js");
    EXPECT_EQ(loc->namespace_, "file");
    EXPECT_FALSE(loc->suggestion.has_value());
  }
}

TEST(LoggerLocation, BorrowsTheContents) {
  std::string contents = "one\ntwo\n";
  Source src = Source::initPathString("x.ts", contents);
  // Offset 5 is the "w" of "two", whose line starts at offset 4.
  auto loc = Location::initOrNil(&src, Range{Loc{5}, 3});
  ASSERT_TRUE(loc && loc->line_text);
  // The line text points into the caller's string, so a Location must not outlive the contents it
  // was made from.
  EXPECT_EQ(loc->line_text->data(), contents.data() + 4);
  EXPECT_EQ(loc->length, 3u);
}

TEST(LoggerLocation, NoSourceNoLocation) {
  EXPECT_FALSE(Location::initOrNil(nullptr, Range{Loc{3}, 1}).has_value());
}

TEST(LoggerLocation, FileIsTheDisplayPath) {
  fs::Path p("/abs/src/a.js");
  // text and pretty are made to differ, so the check on file shows which of the two is reported.
  p.pretty = "src/a.js";
  p.namespace_ = "other";
  Source src = *Source::initFile(p, "x");
  auto loc = Location::initOrNil(&src, Range{Loc{0}, 0});
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc->file, "src/a.js");
  // A file source is always in the "file" namespace.
  EXPECT_EQ(loc->namespace_, "file");
}

struct RangeCase {
  const char* name;
  std::string contents;
  int32_t start;
  Range expected;
};

TEST(LoggerSource, RangeOfString) {
  // The length includes both quotes: "a\"b" with its backslash is 6 bytes. A start outside the
  // text, including one equal to its size, gives Range::none(). A start inside the text that finds
  // no complete literal keeps its position with length 0. A backslash skips the byte after it, so
  // a pair of backslashes leaves the next quote free to close the literal.
  const std::vector<RangeCase> cases = {
      {"escaped quote inside", "\"a\\\"b\"", 0, Range{Loc{0}, 6}},
      {"unterminated", "'abc", 0, Range{Loc{0}, 0}},
      {"at the end", "x", 1, Range::none()},
      {"past the end", "x", 7, Range::none()},
      {"negative", "'a'", -1, Range::none()},
      {"single quotes", "x = 'ab';", 4, Range{Loc{4}, 4}},
      {"other quote inside", "\"a'b\"", 0, Range{Loc{0}, 5}},
      {"not a quote", "abc", 1, Range{Loc{1}, 0}},
      {"backslash at the end", "\"\\", 0, Range{Loc{0}, 0}},
      {"escaped backslash then quote", "'\\\\'", 0, Range{Loc{0}, 4}},
      {"empty literal", "''", 0, Range{Loc{0}, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Source src = Source::initPathString("a.js", c.contents);
    Range r = src.rangeOfString(Loc{c.start});
    EXPECT_EQ(r.loc.start, c.expected.loc.start);
    EXPECT_EQ(r.len, c.expected.len);
  }
}

struct SourceCase {
  const char* path;
  std::string identifier;
};

TEST(LoggerSource, InitRecords) {
  // The identifier is the base name without extension, with "-" turned into "_" so that it can be
  // used as a name in code. "index.js" has no directory to borrow a name from and stays "index".
  const std::vector<SourceCase> from_text = {
      {"src/react.js", "react"},
      {"foo-bar.ts", "foo_bar"},
      {"index.js", "index"},
  };
  for (const auto& c : from_text) {
    SCOPED_TRACE(c.path);
    Source s = Source::initPathString(c.path, "x");
    EXPECT_EQ(s.path.text, c.path);
    EXPECT_EQ(s.path.pretty, c.path);
    EXPECT_EQ(s.key_path.text, c.path);
    EXPECT_EQ(s.key_path.namespace_, "file");
    EXPECT_EQ(s.identifier_name, c.identifier);
    EXPECT_EQ(s.index, 0u);
    EXPECT_FALSE(s.contents_is_recycled);
  }
  // A file is named after its directory when it is an index file.
  Source f = *Source::initFile(fs::Path("/x/node_modules/lodash/index.js"), "y");
  EXPECT_EQ(f.identifier_name, "lodash");
  EXPECT_FALSE(f.contents_is_recycled);
  // Same kind of input as initFile, but the source is marked as having contents in a reused
  // buffer.
  EXPECT_TRUE(Source::initRecycledFile(fs::Path("/a/b.js"), "y")->contents_is_recycled);
}

}  // namespace
}  // namespace qir::logger
