// Command words, the help text's two forms, the opener search and the
// output listing's common directory and sizes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli/build_command.h"
#include "cli/command.h"
#include "cli/discord.h"
#include "cli/help_command.h"
#include "support/support.h"

namespace {

using namespace qir::cli;
using Tag = Command::Tag;

// No word and an unknown word both give automatic. Prefixes ("buil"), longer words ("builds",
// "helpful") and other capitals ("Build") are unknown, and only build, dev and run have a
// one-letter form.
TEST(Command, WordsMatchExactly) {
  struct Row {
    std::optional<std::string_view> word;
    Tag tag;
  };
  std::vector<Row> rows = {
      {std::nullopt, Tag::automatic}, {"init", Tag::init},       {"b", Tag::build},
      {"build", Tag::build},          {"d", Tag::dev},           {"dev", Tag::dev},
      {"r", Tag::run},                {"run", Tag::run},         {"qir", Tag::qir},
      {"discord", Tag::discord},      {"help", Tag::help},       {"Build", Tag::automatic},
      {"buil", Tag::automatic},       {"builds", Tag::automatic}, {"--help", Tag::automatic},
      {"", Tag::automatic},           {"i", Tag::automatic},     {"q", Tag::automatic},
      {"a.ts", Tag::automatic},       {"helpful", Tag::automatic},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Command::which(row.word), row.tag) << (row.word ? *row.word : "(none)");
  }
  EXPECT_TRUE(Command::isWord(Tag::build, "b"));
  EXPECT_TRUE(Command::isWord(Tag::qir, "qir"));
  EXPECT_FALSE(Command::isWord(Tag::qir, "q"));
  // automatic has no word of its own, so even the empty string does not name it.
  EXPECT_FALSE(Command::isWord(Tag::automatic, ""));
}

// Drops each run from the escape character through the next 'm', the way colour codes end. Every
// escape in the input must have that 'm'.
std::string stripEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b') {
      // i stops on the 'm' itself, and the loop's own increment then steps past it.
      i = s.find('m', i);
      continue;
    }
    out += s[i];
  }
  return out;
}

TEST(HelpCommand, ColouredAndPlainShowTheSameCharacters) {
  // The empty name is included because the root directory has no name, and its line then shows
  // empty quotes.
  for (std::string_view name : {"", "site", "my project"}) {
    std::string plain = HelpCommand::text(name, false);
    std::string coloured = HelpCommand::text(name, true);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    EXPECT_NE(coloured, plain);
    EXPECT_EQ(stripEscapes(coloured), plain);
    EXPECT_NE(plain.find("Setup Qir in \"" + std::string(name) + "\"\n"), std::string::npos);
  }
  // Every command line has the same columns: marker 2, word 9, arguments 22.
  std::string plain = HelpCommand::text("x", false);
  // The command list starts after the first blank line, so both newlines are skipped.
  size_t line_start = plain.find("\n\n") + 2;
  while (line_start < plain.size()) {
    size_t end = plain.find('\n', line_start);
    std::string line = plain.substr(line_start, end - line_start);
    // The columns add up to 2 + 9 + 22 = 33, so the description starts at index 33, and index 32
    // must be the space before it.
    EXPECT_NE(line[33], ' ') << line;
    EXPECT_EQ(line[32], ' ') << line;
    // The step forward relies on every line, the last included, ending in a newline.
    line_start = end + 1;
  }
}

TEST(HelpCommand, DirectoryName) {
  struct Row {
    std::string_view cwd;
    std::string_view name;
  };
  // Trailing slashes are ignored, however many there are. A path of slashes alone has no last
  // component and gives an empty name.
  std::vector<Row> rows = {
      {"/srv/web/site", "site"}, {"/srv/web/site/", "site"}, {"/srv/web/site//", "site"},
      {"/", ""},                 {"", ""},                   {"/a", "a"},
      {"//", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(HelpCommand::directoryName(row.cwd), row.name) << row.cwd;
}

TEST(Discord, FindsTheOpenerOnAbsolutePathEntriesOnly) {
  qir::test::TempDir dir;
  dir.write("a/xdg-open", "#!/bin/sh\n");
  // The execute permission is what sets this file apart from the one in b.
  chmod((dir / "a/xdg-open").c_str(), 0755);
  dir.write("b/xdg-open", "not executable");
  // A directory normally has execute permission too, so a permission check alone would accept this
  // one.
  dir.mkdir("c/xdg-open");
  struct Row {
    std::string path;
    std::optional<std::string> found;
  };
  // The third row has to pass over b and c before it finds the file in a. An entry that ends in a
  // slash gets no second one. An empty PATH finds nothing, unlike an unset one.
  std::vector<Row> rows = {
      {dir / "a", dir / "a/xdg-open"},
      {dir / "a/", dir / "a/xdg-open"},
      {dir / "b:" + dir / "c:" + dir / "a", dir / "a/xdg-open"},
      {dir / "b", std::nullopt},
      {"", std::nullopt},
      {"a:relative", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(findExecutable("xdg-open", row.path.c_str()), row.found) << row.path;
  // Unset PATH searches the standard directories.
  EXPECT_EQ(findExecutable("sh", nullptr).has_value(), true);
}

TEST(BuildListing, CommonDirectory) {
  struct Row {
    std::vector<std::string_view> paths;
    std::string_view common;
  };
  // The shared text is cut back to its last separator: a.js and ab.js share "/p/src/a", which
  // gives "/p/src/". A path that is itself a directory of the other counts whole, as "/a/b/"
  // shows. A single path comes back unchanged, and paths with nothing in common give "/".
  std::vector<Row> rows = {
      {{}, ""},
      {{"/p/src/index.js"}, "/p/src/index.js"},
      {{"/p/src/index.js", "/p/src/App.js", "/p/__runtime.js"}, "/p/"},
      {{"/p/src/a.js", "/p/src/b.js"}, "/p/src/"},
      {{"/p/src/a.js", "/p/src/ab.js"}, "/p/src/"},
      {{"/a/b", "/a/b/x.js"}, "/a/b/"},
      {{"/a/bc/x.js", "/a/b"}, "/a/"},
      {{"/x/a.js", "/y/b.js"}, "/"},
      {{"a.js", "/b.js"}, "/"},
      {{"", "/b.js"}, "/"},
      {{"C:\\p\\a.js", "C:\\p\\b.js"}, "C:\\p\\"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(BuildCommand::commonDirectory(row.paths), row.common) << (row.paths.empty() ? "" : row.paths[0]);
  }
}

TEST(BuildListing, SizesAndLines) {
  struct Row {
    uint64_t bytes;
    std::string kb;
  };
  // A kilobyte is 1000 bytes here, and halves round up at the second decimal: 1004 gives 1.00 and
  // 1005 gives 1.01. Printing 1.005 as a double would give 1.00, because its binary value lies
  // just below the half.
  std::vector<Row> rows = {
      {0, "0.00"},     {4, "0.00"},      {5, "0.01"},        {999, "1.00"},          {1000, "1.00"},
      {1005, "1.01"},  {1004, "1.00"},   {1234, "1.23"},     {1235, "1.24"},         {99995, "100.00"},
      {123456789, "123456.79"},
  };
  for (const Row& row : rows) EXPECT_EQ(BuildCommand::kilobytes(row.bytes), row.kb) << row.bytes;

  // The name is padded to the given width and followed by two spaces: 8 characters padded to 10,
  // plus 2, leaves four spaces before the size. A name longer than the width is not cut and keeps
  // the two spaces.
  EXPECT_EQ(BuildCommand::listingLine("src/a.js", 10, 1234), "\n  src/a.js    1.23 KB\n");
  EXPECT_EQ(BuildCommand::listingLine("a-very-long-name.js", 4, 0), "\n  a-very-long-name.js  0.00 KB\n");
}

}  // namespace
