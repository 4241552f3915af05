// The text layouts of messages: terminal layout, level filter, console
// layout, memory-buffer printing and write errors.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "logger/logger.h"

namespace qir::logger {
namespace {

// Builds a location by hand, without a source, so the layouts can be tried with values such as
// negative lines or an absent line text. Fields not set here keep their defaults.
Location at(std::string_view file, int32_t line, int32_t column, uint64_t offset,
            std::optional<std::string_view> line_text) {
  Location l;
  l.file = file;
  l.line = line;
  l.column = column;
  l.offset = offset;
  l.line_text = line_text;
  return l;
}

// Prints a log into a string, through the level filter or without it. The check is an EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
std::string printed(const Log& log, bool for_level) {
  std::string out;
  StringWriter w(out);
  Result<void> r = for_level ? log.printForLogLevel(w) : log.print(w);
  EXPECT_TRUE(r.ok());
  return out;
}

// One message with the text wanted from each of the two layouts. The terminal layout starts with
// two line breaks and ends with a bare offset; the console layout has no leading breaks and puts
// the offset in parentheses.
struct LayoutCase {
  const char* name;
  Data data;
  MsgKind kind;
  std::string terminal;  // writeFormat
  std::string console;   // Msg::formatWriter
};

TEST(LoggerPrint, Layouts) {
  // The edge rows: an absent line text prints as "null" while an empty one leaves an empty line,
  // and an empty message prints nothing on the terminal but still gives its kind on the console.
  const std::vector<LayoutCase> cases = {
      {"located error", Data{"Unexpected", at("a.js", 3, 5, 20, "x = 1")}, MsgKind::err,
       "\n\nerror: Unexpected\nx = 1\na.js:3:5 20", "error: Unexpected\nx = 1\na.js:3:5 (20)"},
      {"located warning, line text with its break", Data{"w", at("b.ts", 1, 1, 0, "let\n")}, MsgKind::warn,
       "\n\nwarn: w\nlet\n\nb.ts:1:1 0", "warn: w\nlet\n\nb.ts:1:1 (0)"},
      {"absent line text", Data{"n", at("c.js", 2, 0, 7, std::nullopt)}, MsgKind::note,
       "\n\nnote: n\nnull\nc.js:2:0 7", "note: n\nnull\nc.js:2:0 (7)"},
      {"negative numbers", Data{"d", at("d.js", -1, -2, 0, "")}, MsgKind::debug, "\n\ndebug: d\n\nd.js:-1:-2 0",
       "debug: d\n\nd.js:-1:-2 (0)"},
      {"no location", Data{"bare text", std::nullopt}, MsgKind::verbose, "\n\nverbose: bare text\n",
       "verbose: bare text"},
      {"empty text", Data{"", std::nullopt}, MsgKind::err, "", "error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string term, cons;
    StringWriter tw(term), cw(cons);
    ASSERT_TRUE(writeFormat(c.data, tw, c.kind).ok());
    EXPECT_EQ(term, c.terminal);
    Msg m{c.kind, c.data, {}, {}};
    ASSERT_TRUE(m.formatWriter(cw).ok());
    EXPECT_EQ(cons, c.console);
  }
}

TEST(LoggerPrint, LogFromSourceWithNotes) {
  Source src = Source::initPathString("src/a.js", "let a;\nlet a;\n");
  // The first "a" is at offset 4. The second is at 7 + 4 = 11, as the first line takes 7 bytes, so
  // both are in column 5.
  const Data notes[] = {{"\"a\" was originally declared here", Location::initOrNil(&src, Range{Loc{4}, 1})}};
  Log log;
  ASSERT_TRUE(log.addRangeErrorWithNotes(&src, Range{Loc{11}, 1}, "\"a\" has already been declared", notes).ok());
  // Each note follows the main message as a block of its own and carries the message's kind,
  // "error", not "note". The blank line before the position comes from the break kept in the line
  // text.
  const std::string expected =
      "\n\nerror: \"a\" has already been declared\nlet a;\n\nsrc/a.js:2:5 11"
      "\n\nerror: \"a\" was originally declared here\nlet a;\n\nsrc/a.js:1:5 4";
  EXPECT_EQ(printed(log, false), expected);
  // The filtered form closes the whole output with one more line break.
  EXPECT_EQ(printed(log, true), expected + "\n");
}

// A long line is cut to a window around the column, on code point
// boundaries; control characters are escaped, the line's break is kept.
TEST(LoggerPrint, LongLinesAreClippedAroundTheColumnAndControlsEscaped) {
  std::string wide(200, 'x');
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\xc3\xa9";  // 200 bytes, 100 columns
  struct ClipCase {
    const char* name;
    std::string line;
    int32_t column;
    std::string want;  // the quoted line as printed
  };
  // In the middle case the window holds 80 bytes before the column and 79 after it, with dots on
  // both cut sides. In the last case tab, carriage return and line feed pass through, while the
  // other control bytes become \x escapes.
  const std::vector<ClipCase> cases = {
      {"short line kept", "let x = 1;\n", 5, "let x = 1;\n"},
      {"column at the start", wide + "\n", 1, std::string(kQuotedLineLimit, 'x') + "...\n"},
      {"column at the end", wide, 200, "..." + std::string(kQuotedLineLimit, 'x')},
      {"column in the middle", std::string(100, 'a') + "X" + std::string(100, 'b'), 101,
       "..." + std::string(80, 'a') + "X" + std::string(79, 'b') + "..."},
      {"multi-byte characters are not split", accents, 50, accents.substr(0, kQuotedLineLimit)},
      {"controls escaped", "a\x01\tb\x1b[0m\x7f\r\n", 1, "a\\x01\tb\\x1b[0m\\x7f\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    StringWriter w(out);
    // The message text carries a control byte as well, since it is escaped like the quoted line.
    Data d{"m\x07", at("a.js", 1, c.column, 0, c.line)};
    ASSERT_TRUE(writeFormat(d, w, MsgKind::err).ok());
    std::string head = "\n\nerror: m\\x07\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    // Takes what lies between the heading and the position line. Searching from the end leaves a
    // line break that belongs to the quoted line inside the result.
    std::string quoted = out.substr(head.size(), out.rfind("\na.js:") - head.size());
    // Checked by its properties instead of an exact text, as the cut may move to reach a character
    // boundary.
    if (c.name == std::string("multi-byte characters are not split")) {
      ASSERT_GT(quoted.size(), 6u);
      EXPECT_EQ(quoted.substr(0, 3), "...");
      EXPECT_EQ(quoted.substr(quoted.size() - 3), "...");
      std::string cut = quoted.substr(3, quoted.size() - 6);
      // Each character here is two bytes long, so an odd size would mean that one was cut in half.
      EXPECT_EQ(cut.size() % 2, 0u);
      EXPECT_EQ(cut.substr(0, 2), "\xc3\xa9");
      // Two bytes of slack allow for moving the cut to whole characters.
      EXPECT_LE(cut.size(), kQuotedLineLimit + 2);
    } else {
      EXPECT_EQ(quoted, c.want);
    }
  }
}

TEST(MessagePrinting, AMessageOfTwoLinesKeepsItsLineBreak) {
  // The linker's messages on an out-of-date bundle are two lines; other
  // controls in a message (a quoted import path) stay escaped.
  std::string out;
  StringWriter w(out);
  // The line break has to survive while the escape byte in the same text is replaced.
  Data d{"New dependency import: \"a/b\"\nPlease run `qir qir`\x1b[0m", std::nullopt};
  ASSERT_TRUE(writeFormat(d, w, MsgKind::err).ok());
  EXPECT_EQ(out, "\n\nerror: New dependency import: \"a/b\"\nPlease run `qir qir`\\x1b[0m\n");
}

struct FilterCase {
  LogLevel level;
  std::string kinds;  // the kinds printed, by initial
};

// Notes are printed at every level, even at err, where warnings are left out.
TEST(LoggerPrint, LevelFilter) {
  const std::vector<FilterCase> cases = {
      {LogLevel::verbose, "ewndv"}, {LogLevel::debug, "ewnd"}, {LogLevel::info, "ewnd"},
      {LogLevel::warn, "ewn"},      {LogLevel::err, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    Log log(c.level);
    // Stored directly so that every kind is present whatever the level.
    const MsgKind kinds[] = {MsgKind::err, MsgKind::warn, MsgKind::note, MsgKind::debug, MsgKind::verbose};
    const char* texts[] = {"e", "w", "n", "d", "v"};
    for (int i = 0; i < 5; ++i) log.msgs.push_back(Msg{kinds[i], Data{texts[i], std::nullopt}, {}, {}});
    std::string expected;
    for (char k : c.kinds) {
      // Turns an initial into an index, for example 'd' into 3. The string "ewndv", `kinds` and
      // `texts` must therefore stay in the same order.
      int i = static_cast<int>(std::string("ewndv").find(k));
      expected += "\n\n" + std::string(msgKindName(kinds[i])) + ": " + texts[i] + "\n";
    }
    expected += "\n";
    EXPECT_EQ(printed(log, true), expected);
  }
}

TEST(LoggerPrint, EmptyOrFilteredLogPrintsNothing) {
  Log empty;
  EXPECT_EQ(printed(empty, true), "");
  Log filtered(LogLevel::err);
  // Pushed directly, because addWarning on a log at err would not store it.
  filtered.msgs.push_back(Msg{MsgKind::warn, Data{"w", std::nullopt}, {}, {}});
  // When nothing passes the filter, the closing line break is left out too.
  EXPECT_EQ(printed(filtered, true), "");
  // The plain print ignores the level and shows whatever is stored.
  EXPECT_EQ(printed(filtered, false), "\n\nwarn: w\n");
}

TEST(LoggerPrint, EmptyTextStillPrintsItsNotes) {
  const Data notes[] = {{"the note", std::nullopt}};
  Log log;
  ASSERT_TRUE(log.addRangeErrorWithNotes(nullptr, Range{}, "", notes).ok());
  // The message itself writes nothing for an empty text, yet its note is still printed under the
  // message's kind.
  EXPECT_EQ(printed(log, false), "\n\nerror: the note\n");
  EXPECT_EQ(printed(log, true), "\n\nerror: the note\n\n");
}

TEST(LoggerPrint, FixedBufferStopsWhenFull) {
  Log log;
  ASSERT_TRUE(log.addError(nullptr, Loc{}, "0123456789").ok());
  char buf[64];
  // On success the result is the number of bytes written, here 20, and the check below builds its
  // string from that length instead of relying on a terminator.
  auto fits = log.printToBuffer(buf, sizeof buf);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(std::string(buf, *fits), "\n\nerror: 0123456789\n");
  char small[8];
  // Eight bytes cannot hold the 20, so the call must return an error and not a shortened text.
  auto full = log.printToBuffer(small, sizeof small);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), Error::NoSpaceLeft);
}

TEST(LoggerPrint, DescriptorFormsWriteAndReportErrors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Log log;
  ASSERT_TRUE(log.addError(nullptr, Loc{}, "to a pipe").ok());
  ASSERT_TRUE(log.printForLogLevelFd(fds[1]).ok());
  // The console layout goes out second and has no leading or trailing breaks, so the expected text
  // ends right after "pipe".
  ASSERT_TRUE(log.msgs[0].formatFd(fds[1]).ok());
  // The write end must be closed before reading; otherwise read would wait for more data instead
  // of returning 0 at the end.
  close(fds[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_EQ(got, "\n\nerror: to a pipe\n\nerror: to a pipe");

  // A closed descriptor: the first write fails and the error comes back.
  EXPECT_FALSE(log.printFd(fds[1]).ok());
  // `fds[1]` was closed above, so both calls get a descriptor that cannot be written to.
  EXPECT_FALSE(writeFormatFd(log.msgs[0].data, fds[1], MsgKind::err).ok());
}

}  // namespace
}  // namespace qir::logger
