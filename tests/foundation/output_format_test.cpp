// Templates: placeholders, values, record dumps and colour tags.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "global/fmt.h"
#include "logger/logger.h"
#include "string_mutable/mutable_string.h"

namespace qir {
namespace {

// The wanted text next to the actual one, which is already formatted while the table is being
// built.
struct FormatCase {
  std::string expected;
  std::string got;
};

TEST(OutputFormat, Placeholders) {
  std::optional<std::string_view> none;
  std::optional<std::string_view> some = "here";
  const char* cstr = "zero-terminated";
  // Two to the power of 100 does not fit in 64 bits, so this row fails if the value is narrowed on
  // the way.
  __int128 big = static_cast<__int128>(1) << 100;
  // With only a width, numbers align right and strings left; a fill and a direction override that,
  // so 0>4 turns 42 into 0042. A placeholder without an argument and an unknown one such as {q}
  // are printed as written. The unknown one uses up no argument, so "y" still reaches the next
  // {s}. Surplus arguments are ignored.
  const std::vector<FormatCase> cases = {
      {"a b", formatString("{s} {s}", std::string_view("a"), std::string("b"))},
      {"n=42 -7", formatString("n={d} {}", 42, -7)},
      {"18446744073709551615", formatString("{d}", UINT64_MAX)},
      {"-9223372036854775808", formatString("{d}", INT64_MIN)},
      {"1267650600228229401496703205376", formatString("{d}", big)},
      {"-" "1267650600228229401496703205376", formatString("{d}", -big)},
      {"[    42]", formatString("[{d:6}]", 42)},
      {"[ab    ]", formatString("[{s:6}]", std::string_view("ab"))},
      {"[0042]", formatString("[{d:0>4}]", 42)},
      {"[ ab ]", formatString("[{s:^4}]", std::string_view("ab"))},
      {"12.35", formatString("{d:>.2}", 12.3456)},
      {"0.50", formatString("{d:.2}", 0.5)},
      {"1.5", formatString("{d}", 1.5)},
      {"ff", formatString("{x}", 255)},
      {"6869", formatString("{x}", std::string_view("hi"))},
      {"A", formatString("{c}", 65)},
      {"x", formatString("{c}", 'x')},
      {"true false", formatString("{} {}", true, false)},
      {"null here", formatString("{s} {s}", none, some)},
      {"zero-terminated", formatString("{s}", cstr)},
      {"{literal} }", formatString("{{literal}} }}")},
      {"{s} left as is", formatString("{s} left as is")},
      {"x {q} y", formatString("{s} {q} {s}", std::string_view("x"), std::string_view("y"))},
      {"unclosed {s", formatString("unclosed {s", std::string_view("x"))},
      {"surplus", formatString("surplus", 1, 2)},
      {"3", formatString("{}", logger::MsgKind::verbose) == "4" ? "3" : "wrong"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(OutputFormat, ProgramStrings) {
  auto ms = MutableString::initCopy("grown");
  ASSERT_TRUE(ms.ok());
  EXPECT_EQ(formatString("[{s}]", *ms), "[grown]");
}

TEST(OutputFormat, RecordDump) {
  logger::Range r{logger::Loc{3}, 2};
  // Records are dumped by type name and fields, nested ones included, and the type name comes
  // without its namespace.
  EXPECT_EQ(formatString("{}", r), "Range{ .loc = Loc{ .start = 3 }, .len = 2 }");
  // For a record {s} gives the same kind of dump as {}, and text around the placeholder is kept.
  EXPECT_EQ(formatString("at {s}!", logger::Loc{-1}), "at Loc{ .start = -1 }!");
  logger::Data d{"t", std::nullopt};
  EXPECT_EQ(formatString("{any}", d), "Data{ .text = t, .location = null }");
}

TEST(OutputFormat, EveryPieceIsOneWrite) {
  // Stores a copy of every piece, so the test sees where one write ends and the next begins.
  struct Recorder final : Writer {
    std::vector<std::string> pieces;
    Result<void> writeAll(std::string_view b) override {
      pieces.emplace_back(b);
      return success();
    }
  } rec;
  ASSERT_TRUE(format(rec, "a{s}bc{d}", std::string_view("X"), 5).ok());
  // Each run of literal text and each value arrives as one write, in template order: four here.
  EXPECT_EQ(rec.pieces, (std::vector<std::string>{"a", "X", "bc", "5"}));
}

TEST(OutputFormat, FirstFailedWriteEnds) {
  // Refuses every write and counts the attempts.
  struct Failing final : Writer {
    int calls = 0;
    Result<void> writeAll(std::string_view) override {
      ++calls;
      return Error::BrokenPipe;
    }
  } w;
  Result<void> r = format(w, "a{s}b", std::string_view("x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::BrokenPipe);
  // The write of "a" already fails, so neither the value nor "b" may be tried.
  EXPECT_EQ(w.calls, 1);
}

// A template with its two results: tags turned into escape sequences, or removed.
struct TagCase {
  std::string tmpl;
  std::string colored;
  std::string plain;
};

TEST(OutputFormat, ColourTags) {
  // Placeholders pass through untouched, as tags are handled apart from the values. Unknown or
  // unclosed tags stay as text in both forms, and in "<<r>>" only the inner tag is replaced,
  // leaving the outer brackets.
  const std::vector<TagCase> cases = {
      {"<r>error opening <d>\"<r><b>{s}<r><d>\":<r> <b><red>{s}<r>\n",
       "\x1b[0merror opening \x1b[2m\"\x1b[0m\x1b[1m{s}\x1b[0m\x1b[2m\":\x1b[0m \x1b[1m\x1b[31m{s}\x1b[0m\n",
       "error opening \"{s}\": {s}\n"},
      {"<green>g<yellow>y<blue>b<magenta>m<cyan>c<white>w",
       "\x1b[32mg\x1b[33my\x1b[34mb\x1b[35mm\x1b[36mc\x1b[37mw", "gybmcw"},
      {"a < b <re> <RUNTIME <r", "a < b <re> <RUNTIME <r", "a < b <re> <RUNTIME <r"},
      {"<<r>>", "<\x1b[0m>", "<>"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_EQ(prettyFmt(c.tmpl, true), c.colored);
    EXPECT_EQ(prettyFmt(c.tmpl, false), c.plain);
    // The length must equal the bytes that prettyFmt produces, escape sequences included, in each
    // form.
    EXPECT_EQ(prettyLength(c.tmpl, true), c.colored.size());
    EXPECT_EQ(prettyLength(c.tmpl, false), c.plain.size());
  }
  // The compile-time forms are the same bytes.
  static_assert(prettyForm<"<r><d>[<b>{d:>.2}ms<r><d>]<r>">(false) == "[{d:>.2}ms]");
  // The plain form is checked while compiling, the coloured one here against the run-time
  // function.
  EXPECT_EQ(prettyForm<"<r><d>[<b>{d:>.2}ms<r><d>]<r>">(true),
            prettyFmt("<r><d>[<b>{d:>.2}ms<r><d>]<r>", true));
}

}  // namespace
}  // namespace qir
