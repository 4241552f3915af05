// The text layouts of messages: terminal layout, level filter, console
// layout, memory-buffer printing and write errors.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "logger/logger.h"

namespace qir::logger {
namespace {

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

std::string printed(const Log& log, bool for_level) {
  std::string out;
  StringWriter w(out);
  Result<void> r = for_level ? log.printForLogLevel(w) : log.print(w);
  EXPECT_TRUE(r.ok());
  return out;
}

struct LayoutCase {
  const char* name;
  Data data;
  MsgKind kind;
  std::string terminal;  // writeFormat
  std::string console;   // Msg::formatWriter
};

TEST(LoggerPrint, Layouts) {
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
  const Data notes[] = {{"\"a\" was originally declared here", Location::initOrNil(&src, Range{Loc{4}, 1})}};
  Log log;
  ASSERT_TRUE(log.addRangeErrorWithNotes(&src, Range{Loc{11}, 1}, "\"a\" has already been declared", notes).ok());
  const std::string expected =
      "\n\nerror: \"a\" has already been declared\nlet a;\n\nsrc/a.js:2:5 11"
      "\n\nerror: \"a\" was originally declared here\nlet a;\n\nsrc/a.js:1:5 4";
  EXPECT_EQ(printed(log, false), expected);
  EXPECT_EQ(printed(log, true), expected + "\n");
}

struct FilterCase {
  LogLevel level;
  std::string kinds;  // the kinds printed, by initial
};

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
  filtered.msgs.push_back(Msg{MsgKind::warn, Data{"w", std::nullopt}, {}, {}});
  EXPECT_EQ(printed(filtered, true), "");
  EXPECT_EQ(printed(filtered, false), "\n\nwarn: w\n");
}

TEST(LoggerPrint, EmptyTextStillPrintsItsNotes) {
  const Data notes[] = {{"the note", std::nullopt}};
  Log log;
  ASSERT_TRUE(log.addRangeErrorWithNotes(nullptr, Range{}, "", notes).ok());
  EXPECT_EQ(printed(log, false), "\n\nerror: the note\n");
  EXPECT_EQ(printed(log, true), "\n\nerror: the note\n\n");
}

TEST(LoggerPrint, FixedBufferStopsWhenFull) {
  Log log;
  ASSERT_TRUE(log.addError(nullptr, Loc{}, "0123456789").ok());
  char buf[64];
  auto fits = log.printToBuffer(buf, sizeof buf);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(std::string(buf, *fits), "\n\nerror: 0123456789\n");
  char small[8];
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
  ASSERT_TRUE(log.msgs[0].formatFd(fds[1]).ok());
  close(fds[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_EQ(got, "\n\nerror: to a pipe\n\nerror: to a pipe");

  // A closed descriptor: the first write fails and the error comes back.
  EXPECT_FALSE(log.printFd(fds[1]).ok());
  EXPECT_FALSE(writeFormatFd(log.msgs[0].data, fds[1], MsgKind::err).ok());
}

}  // namespace
}  // namespace qir::logger
