// Recording messages: counters, level filtering, formatted and resolve
// texts, and merging logs (also from recycled source buffers).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "logger/logger.h"

namespace qir::logger {
namespace {

// Which kinds a log of the given level stores. Errors have no flag because the test expects both
// of them to be kept at every level.
struct LevelCase {
  LogLevel level;
  bool warning_kept;
  bool debug_kept;
  bool verbose_kept;
};

TEST(LoggerLog, CountsAndLevels) {
  // Debug messages are still kept at info and are dropped from warn upwards, while verbose
  // messages survive only at verbose.
  const std::vector<LevelCase> cases = {
      {LogLevel::verbose, true, true, true},
      {LogLevel::debug, true, true, false},
      {LogLevel::info, true, true, false},
      {LogLevel::warn, true, false, false},
      {LogLevel::err, false, false, false},
  };
  Source src = Source::initPathString("a.js", "let x = 1;\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    Log log(c.level);
    // The order of these calls fixes the indices checked below: errors at 0 and 1, then warnings
    // at 2 and 3 if kept, then debug, then verbose.
    ASSERT_TRUE(log.addError(&src, Loc{4}, "e1").ok());
    ASSERT_TRUE(log.addRangeError(&src, Range{Loc{4}, 1}, "e2").ok());
    ASSERT_TRUE(log.addWarning(&src, Loc{0}, "w").ok());
    ASSERT_TRUE(log.addRangeWarningFmt(&src, Range{Loc{0}, 3}, "w {s}", std::string_view("fmt")).ok());
    log.addRangeDebug(&src, Range{Loc{0}, 3}, "d");
    log.addVerbose(&src, Loc{0}, "v");
    EXPECT_EQ(log.errors, 2u);
    // A filtered warning is not counted either, so at err the counter stays 0 rather than 2.
    EXPECT_EQ(log.warnings, c.warning_kept ? 2u : 0u);
    // At debug this gives 2 + 2 + 1 + 0 = 5, at err just the 2 errors.
    size_t expected = 2 + (c.warning_kept ? 2 : 0) + (c.debug_kept ? 1 : 0) + (c.verbose_kept ? 1 : 0);
    ASSERT_EQ(log.msgs.size(), expected);
    EXPECT_EQ(log.msgs[0].kind, MsgKind::err);
    EXPECT_EQ(log.msgs[0].data.text, "e1");
    // Loc is a zero-based offset while columns start at 1, so offset 4 on the first line is column
    // 5.
    EXPECT_EQ(log.msgs[0].data.location->column, 5);
    EXPECT_EQ(log.msgs[0].metadata.kind, Metadata::Kind::build);
    if (c.warning_kept) {
      EXPECT_EQ(log.msgs[2].kind, MsgKind::warn);
      EXPECT_EQ(log.msgs[3].data.text, "w fmt");
    }
    if (c.debug_kept) {
      // The debug message is last unless a verbose one follows it. At verbose that is 6 - 2 = 4,
      // at debug 5 - 1 = 4.
      EXPECT_EQ(log.msgs[expected - (c.verbose_kept ? 2 : 1)].kind, MsgKind::debug);
    }
  }
}

TEST(LoggerLog, NewLogIsEmptyAtWarn) {
  Log log;
  EXPECT_EQ(log.level, LogLevel::warn);
  EXPECT_EQ(log.errors, 0u);
  EXPECT_EQ(log.warnings, 0u);
  EXPECT_FALSE(log.debug_flag);
  EXPECT_TRUE(log.msgs.empty());
}

TEST(LoggerLog, NoSourceMeansNoLocation) {
  Log log;
  // With a null source the Loc is accepted but has no effect: the message is stored and counted,
  // and its location stays empty.
  ASSERT_TRUE(log.addError(nullptr, Loc{3}, "plain").ok());
  ASSERT_TRUE(log.addErrorFmt(nullptr, Loc{3}, "bad {s}: {d}", std::string_view("x"), 42).ok());
  ASSERT_EQ(log.msgs.size(), 2u);
  EXPECT_FALSE(log.msgs[0].data.location.has_value());
  EXPECT_EQ(log.msgs[1].data.text, "bad x: 42");
  EXPECT_EQ(log.errors, 2u);
}

TEST(LoggerLog, NotesAreKeptByReference) {
  Source src = Source::initPathString("a.js", "class A { x }");
  // Declared before the log because the log keeps a span over this array instead of a copy; the
  // array has to live as long as the messages are read.
  const Data notes[] = {{"first note", Location::initOrNil(&src, Range{Loc{0}, 5})}, {"second", std::nullopt}};
  Log log;
  ASSERT_TRUE(log.addRangeErrorWithNotes(&src, Range{Loc{10}, 1}, "main", notes).ok());
  ASSERT_EQ(log.msgs[0].notes.size(), 2u);
  // Comparing addresses, not contents, is what proves that nothing was copied.
  EXPECT_EQ(log.msgs[0].notes.data(), notes);
  // Notes belong to their message and do not raise the error count.
  EXPECT_EQ(log.errors, 1u);
}

// One resolve error: the format and specifier that go in, the text that must come out, and the
// byte offset in that text where the specifier is first found.
struct ResolveCase {
  const char* fmt;
  const char* specifier;
  std::string text;
  uint16_t offset;
};

TEST(LoggerLog, ResolveErrors) {
  // Offsets count bytes of the finished text. The prefix up to and including the opening quote is
  // 36 bytes for the builtin message and 20 for the others; the specifier "o" is already found at
  // 1, inside "Could".
  const std::vector<ResolveCase> cases = {
      {"Could not resolve Node.js builtin: \"{s}\".", "fs", "Could not resolve Node.js builtin: \"fs\".", 36},
      {"Could not resolve: \"{s}\". Maybe you need to \"npm install\" (or yarn/pnpm)?", "react",
       "Could not resolve: \"react\". Maybe you need to \"npm install\" (or yarn/pnpm)?", 20},
      {"Could not resolve: \"{s}\"", "./x", "Could not resolve: \"./x\"", 20},
      // The first occurrence of the specifier in the text is the one recorded.
      {"Could not resolve: \"{s}\"", "o", "Could not resolve: \"o\"", 1},
  };
  Source src = Source::initPathString("a.js", "import 'x'");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Log log;
    // The last argument is the import kind, which must come back unchanged in the metadata.
    ASSERT_TRUE(log.addResolveError(&src, Range{Loc{7}, 3}, c.fmt, c.specifier, 3).ok());
    ASSERT_EQ(log.msgs.size(), 1u);
    const Msg& m = log.msgs[0];
    EXPECT_EQ(std::string(m.data.text), c.text);
    EXPECT_EQ(m.metadata.kind, Metadata::Kind::resolve);
    EXPECT_EQ(m.metadata.specifier_offset, c.offset);
    EXPECT_EQ(m.metadata.specifier_len, std::string_view(c.specifier).size());
    EXPECT_EQ(m.metadata.import_kind, 3);
    EXPECT_EQ(log.errors, 1u);
  }
}

TEST(LoggerLog, ResolveErrorPositionNeverPointsOutsideTheText) {
  Log log;
  // A format whose specifier lands past 16 bits: no position, not a cut one.
  std::string long_fmt = std::string(70000, '.') + "\"{s}\"";
  // The specifier starts after 70000 dots and a quote, at 70001, which is above the 16-bit maximum
  // of 65535. Offset and length are then both 0, since a truncated offset would point at unrelated
  // text.
  ASSERT_TRUE(log.addResolveError(nullptr, Range{}, long_fmt, "pkg", 1).ok());
  EXPECT_EQ(log.msgs[0].metadata.specifier_offset, 0);
  EXPECT_EQ(log.msgs[0].metadata.specifier_len, 0);
  // A huge specifier near the start is cut to 16 bits and stays inside.
  std::string huge(70000, 'x');
  // Here the start, 20, fits, and only the length of 70000 has to be cut to 65535.
  ASSERT_TRUE(log.addResolveError(nullptr, Range{}, "Could not resolve: \"{s}\"", huge, 1).ok());
  const Msg& m = log.msgs[1];
  EXPECT_EQ(m.metadata.specifier_offset, 20);
  EXPECT_EQ(m.metadata.specifier_len, 0xFFFF);
  // 20 + 65535 = 65555 stays below the text's 70021 bytes, so a reader can slice the text with
  // these two numbers.
  EXPECT_LE(size_t{m.metadata.specifier_offset} + m.metadata.specifier_len, m.data.text.size());
  EXPECT_EQ(log.errors, 2u);
}

TEST(LoggerLog, OwnedNotesOutliveTheCallersList) {
  Log log;
  {
    // Only the array is at risk when this block ends: the texts are literals and outlive it.
    std::vector<Data> temp = {{"n1", std::nullopt}, {"n2", std::nullopt}};
    // Copies the list into storage held by the log. The message below must be given this result,
    // not the temporary vector, because adding a message only borrows its notes.
    auto notes = log.ownNotes(temp);
    ASSERT_TRUE(notes.ok());
    ASSERT_TRUE(log.addRangeErrorWithNotes(nullptr, Range{}, "e", *notes).ok());
  }
  Log to;
  ASSERT_TRUE(log.appendTo(to).ok());
  ASSERT_EQ(to.msgs[0].notes.size(), 2u);
  EXPECT_EQ(to.msgs[0].notes[1].text, "n2");
}

TEST(LoggerLog, CopiedMessagesCanKeepTheirTexts) {
  // Copying a Msg copies the view of its text, not the characters, so the copy alone would dangle
  // once the log is gone.
  Msg copy;
  std::vector<std::unique_ptr<char[]>> keep;
  {
    Log log;
    ASSERT_TRUE(log.addErrorFmt(nullptr, Loc{}, "Cannot find module \"{s}\"", std::string_view("x")).ok());
    copy = log.msgs[0];
    // Takes over the buffers behind the formatted texts, so they now live as long as `keep` and
    // the view in `copy` stays valid after the block.
    keep = log.takeOwnedTexts();
  }
  EXPECT_EQ(copy.data.text, "Cannot find module \"x\"");
}

TEST(LoggerLog, AppendToMovesInOrderAndKeepsOwnedTexts) {
  Log to;
  ASSERT_TRUE(to.addError(nullptr, Loc{}, "first").ok());
  {
    // Destroyed at the end of the block, so the checks after it read texts whose first owner no
    // longer exists.
    auto from = std::make_unique<Log>();
    ASSERT_TRUE(from->addErrorFmt(nullptr, Loc{}, "second {d}", 2).ok());
    ASSERT_TRUE(from->addWarningFmt(nullptr, Loc{}, "third {s}", std::string("x")).ok());
    ASSERT_TRUE(from->appendTo(to).ok());
    EXPECT_TRUE(from->msgs.empty());
    // The formatted texts now belong to `to`: destroying `from` frees none.
  }
  // Appended messages go after those already present and keep their own order; the counters are
  // added, here 1 + 1 errors.
  ASSERT_EQ(to.msgs.size(), 3u);
  EXPECT_EQ(to.msgs[0].data.text, "first");
  EXPECT_EQ(to.msgs[1].data.text, "second 2");
  EXPECT_EQ(to.msgs[2].data.text, "third x");
  EXPECT_EQ(to.errors, 2u);
  EXPECT_EQ(to.warnings, 1u);

  Log empty;
  ASSERT_TRUE(empty.appendTo(to).ok());
  EXPECT_EQ(to.msgs.size(), 3u);
  EXPECT_EQ(to.errors, 2u);
  EXPECT_EQ(to.warnings, 1u);
}

// A capped log keeps its first messages and counts the rest; merged into
// another log, the rest become one message with their count.
TEST(LoggerLog, MessageLimitKeepsTheFirstAndCountsTheRest) {
  Source src = Source::initPathString("a.js", "let a;\n");
  for (bool recycled : {false, true}) {
    SCOPED_TRACE(recycled);
    // The flag decides whether merging copies or borrows, and the limit has to give the same
    // result both ways.
    src.contents_is_recycled = recycled;
    Log from;
    from.msg_limit = 3;
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(from.addErrorFmt(&src, Loc{i}, "error {d}", i).ok());
    // The limit covers all kinds together: this warning raises its counter but is not stored. With
    // 7 errors and 1 warning against 3 places, 5 are dropped.
    ASSERT_TRUE(from.addWarning(&src, Loc{0}, "late warning").ok());
    EXPECT_EQ(from.msgs.size(), 3u);
    EXPECT_EQ(from.errors, 7u);
    EXPECT_EQ(from.warnings, 1u);
    EXPECT_EQ(from.dropped, 5u);
    Log to;
    from.appendToMaybeRecycled(to, src);
    ASSERT_EQ(to.msgs.size(), 4u);
    EXPECT_EQ(to.msgs[2].data.text, "error 2");
    EXPECT_EQ(to.msgs[3].data.text, "5 more messages are not shown");
    EXPECT_FALSE(to.msgs[3].data.location);
    // The summary message is not counted as an error itself; the total remains the 7 that were
    // reported.
    EXPECT_EQ(to.errors, 7u);
    // The count was handed over with the merge, and resetting it keeps a second merge from
    // reporting it again.
    EXPECT_EQ(from.dropped, 0u);
  }
}

TEST(LoggerLog, AppendToMaybeRecycledCopiesWhatPointsIntoTheBuffer) {
  std::string buffer = "let a = 1;\nlet b = ;\n";
  Source src = *Source::initRecycledFile(fs::Path("/p/a.js"), buffer);
  static const std::string kNoteText = "declared here";
  // Allocated on the heap so that the array can be freed before the checks, which shows that the
  // list of notes was copied too.
  auto notes = std::make_unique<Data[]>(1);
  notes[0] = Data{kNoteText, Location::initOrNil(&src, Range{Loc{4}, 1})};

  Log to;
  {
    Log from;
    // Offset 19 is the stray semicolon: the first line takes 11 bytes and the semicolon is the
    // ninth of the second.
    ASSERT_TRUE(from.addRangeErrorWithNotes(&src, Range{Loc{19}, 1}, "Unexpected \";\"",
                                            std::span<const Data>(notes.get(), 1))
                    .ok());
    // A text that is itself a slice of the contents.
    ASSERT_TRUE(from.addWarning(&src, Loc{0}, src.textForRange(Range{Loc{0}, 3})).ok());
    // Has to run while the buffer still holds the file, because this is where the line texts and
    // the sliced warning text are copied.
    from.appendToMaybeRecycled(to, src);
  }
  // The buffer is reused for the next file; nothing in `to` may change.
  std::fill(buffer.begin(), buffer.end(), '#');
  notes.reset();
  ASSERT_EQ(to.msgs.size(), 2u);
  EXPECT_EQ(std::string(*to.msgs[0].data.location->line_text), "let b = ;\n");
  ASSERT_EQ(to.msgs[0].notes.size(), 1u);
  EXPECT_EQ(to.msgs[0].notes[0].text, "declared here");
  EXPECT_EQ(std::string(*to.msgs[0].notes[0].location->line_text), "let a = 1;\n");
  EXPECT_EQ(to.msgs[1].data.text, "let");
  EXPECT_EQ(to.errors, 1u);
  EXPECT_EQ(to.warnings, 1u);
}

TEST(LoggerLog, AppendToMaybeRecycledBorrowsWhenNotRecycled) {
  std::string buffer = "x\n";
  Source src = *Source::initFile(fs::Path("/p/a.js"), buffer);
  Log from, to;
  ASSERT_TRUE(from.addError(&src, Loc{0}, "e").ok());
  from.appendToMaybeRecycled(to, src);
  ASSERT_EQ(to.msgs.size(), 1u);
  // Without recycling the line text points straight into the caller's buffer, which therefore has
  // to outlive the target log.
  EXPECT_EQ(to.msgs[0].data.location->line_text->data(), buffer.data());
}

TEST(LoggerLog, DumpOfRecords) {
  Source src = Source::initPathString("a.js", "ab\ncd");
  Log log;
  ASSERT_TRUE(log.addRangeError(&src, Range{Loc{4}, 1}, "oops").ok());
  ASSERT_TRUE(log.addError(nullptr, Loc{}, "bare").ok());
  EXPECT_EQ(log.dump(),
            "error: Data{ .text = oops, .location = Location{ .file = a.js, .namespace = file, .line = 2, "
            ".column = 2, .length = 1, .line_text = cd, .suggestion = null, .offset = 4 } }\n"
            "error: Data{ .text = bare, .location = null }\n");
}

}  // namespace
}  // namespace qir::logger
