// The output writer: files appear whole under their names, directories are
// made on the way, nothing of a failed write stays, and inputs are known by
// identity.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>

#include "fs/output_writer.h"
#include "support/support.h"

namespace {

using qir::test::filesUnder;
using qir::test::readFile;
using qir::test::TempDir;

struct OutDir {
  TempDir dir;
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ~OutDir() { ::close(fd); }
};

TEST(OutputWriter, WritesReplacesAndLeavesNoTemporaryFile) {
  OutDir out;
  out.dir.write("a/old.js", "old contents, longer than the new\n");
  qir::fs::OutputWriter writer(out.fd);
  ASSERT_TRUE(writer.write("a/old.js", "new\n").ok());
  ASSERT_TRUE(writer.write("b/c/d.js", "deep\n").ok());
  ASSERT_TRUE(writer.write("top.js", "").ok());
  ASSERT_TRUE(writer.write("a/again.js", "x").ok());
  EXPECT_EQ(readFile(out.dir / "a/old.js").value_or(""), "new\n");
  EXPECT_EQ(readFile(out.dir / "b/c/d.js").value_or(""), "deep\n");
  EXPECT_EQ(filesUnder(out.dir.path(), {""}),
            (std::vector<std::string>{out.dir / "a/again.js", out.dir / "a/old.js", out.dir / "b/c/d.js",
                                      out.dir / "top.js"}));
}

TEST(OutputWriter, FailedWritesLeaveNothing) {
  OutDir out;
  TempDir elsewhere;
  out.dir.mkdir("taken.js");                       // a directory where the file would go
  out.dir.symlink(elsewhere.path(), "linked");     // a link to a directory outside
  out.dir.symlink(out.dir / "nowhere", "dangling");  // a link to nothing
  std::string plain = out.dir.write("plain", "");  // a file where a directory would go
  qir::fs::OutputWriter writer(out.fd);
  EXPECT_FALSE(writer.write("taken.js", "x").ok());
  EXPECT_FALSE(writer.write("linked/x.js", "x").ok());
  EXPECT_FALSE(writer.write("dangling/x.js", "x").ok());
  EXPECT_FALSE(writer.write("plain/x.js", "x").ok());
  writer.makeDirectoryOf("plain/deeper/x.js");  // fails quietly; the stage says so
  EXPECT_FALSE(writer.stage("plain/deeper/x.js", "x").ok());
  EXPECT_FALSE(writer.write("..", "x").ok());
  EXPECT_EQ(filesUnder(out.dir.path(), {""}), std::vector<std::string>{plain});
  EXPECT_FALSE(std::filesystem::exists(out.dir / "nowhere"));
  EXPECT_EQ(filesUnder(elsewhere.path(), {""}), std::vector<std::string>{});
}

// A staged output has no name until its commit, which gives it a new name or
// replaces the old file whole; a discarded one leaves nothing.
TEST(OutputWriter, StagedOutputsAreNamedOnlyByTheirCommit) {
  OutDir out;
  out.dir.write("a/old.js", "old contents\n");
  qir::fs::OutputWriter writer(out.fd);
  auto fresh = writer.stage("a/new.js", "fresh\n");
  auto replacing = writer.stage("a/old.js", "replaced\n");
  auto dropped = writer.stage("b/dropped.js", "dropped\n");
  ASSERT_TRUE(fresh.ok() && replacing.ok() && dropped.ok());
  EXPECT_EQ(filesUnder(out.dir.path(), {""}), std::vector<std::string>{out.dir / "a/old.js"});
  EXPECT_EQ(readFile(out.dir / "a/old.js").value_or(""), "old contents\n");
  ASSERT_TRUE(writer.commit(*fresh).ok());
  ASSERT_TRUE(writer.commit(*replacing).ok());
  writer.discard(*dropped);
  EXPECT_EQ(readFile(out.dir / "a/new.js").value_or(""), "fresh\n");
  EXPECT_EQ(readFile(out.dir / "a/old.js").value_or(""), "replaced\n");
  EXPECT_EQ(filesUnder(out.dir.path(), {""}),
            (std::vector<std::string>{out.dir / "a/new.js", out.dir / "a/old.js"}));
}

// Outputs named together: each takes its name when free, or a hidden one
// beside the old file, and only `replace` puts it over the old one; until
// then discarding every one leaves the directory as it was, the
// directories made for them removed too. A directory where a file would go
// is refused before anything is replaced.
TEST(OutputWriter, OutputsNamedTogetherAppearTogetherOrNotAtAll) {
  OutDir out;
  out.dir.write("a/old.js", "old contents\n");
  out.dir.mkdir("a/taken.js");
  qir::fs::OutputWriter writer(out.fd);
  auto tree = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out.dir.path()))
      names.push_back(std::filesystem::relative(entry.path(), out.dir.path()).string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = tree();
  for (bool blocked : {false, true}) {
    std::vector<qir::fs::OutputWriter::Staged> staged;
    // The second time round, into directories made and removed the first.
    for (const char* path : {"a/new.js", "a/old.js", "b/c/deep.js", "a/taken.js"}) {
      if (!blocked && std::string_view(path) == "a/taken.js") continue;
      auto made = writer.stage(path, path);
      ASSERT_TRUE(made.ok()) << path;
      staged.push_back(std::move(*made));
    }
    bool linked = true;
    for (auto& one : staged) linked = writer.link(one).ok() && linked;
    EXPECT_EQ(linked, !blocked);
    EXPECT_EQ(readFile(out.dir / "a/old.js").value_or(""), "old contents\n");
    for (auto& one : staged) writer.discard(one);
    writer.removeMadeDirectories();
    EXPECT_EQ(tree(), before) << blocked;
  }
  std::vector<qir::fs::OutputWriter::Staged> staged;
  for (const char* path : {"a/new.js", "a/old.js"}) {
    auto made = writer.stage(path, path);
    ASSERT_TRUE(made.ok()) << path;
    staged.push_back(std::move(*made));
  }
  for (auto& one : staged) ASSERT_TRUE(writer.link(one).ok());
  for (auto& one : staged) ASSERT_TRUE(writer.replace(one).ok());
  EXPECT_EQ(readFile(out.dir / "a/new.js").value_or(""), "a/new.js");
  EXPECT_EQ(readFile(out.dir / "a/old.js").value_or(""), "a/old.js");
  EXPECT_EQ(filesUnder(out.dir.path(), {""}), (std::vector<std::string>{out.dir / "a/new.js", out.dir / "a/old.js"}));
}

// An output whose bytes are those of the file at its name stages nothing:
// that file stays (the same file, its time too); one that differs, or a link
// at the name, is replaced.
TEST(OutputWriter, AnUnchangedOutputLeavesItsFileAsItIs) {
  OutDir out;
  out.dir.write("a/same.js", "same\n");
  out.dir.write("a/other.js", "old\n");
  out.dir.write("target.js", "linked\n");
  out.dir.symlink(out.dir / "target.js", "a/link.js");
  struct stat before;
  ASSERT_EQ(::stat((out.dir / "a/same.js").c_str(), &before), 0);
  qir::fs::OutputWriter writer(out.fd);
  for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>>{
           {"a/same.js", "same\n"}, {"a/other.js", "new\n"}, {"a/link.js", "linked\n"}}) {
    auto staged = writer.stage(path, text);
    ASSERT_TRUE(staged.ok()) << path;
    EXPECT_EQ(staged->dir_fd < 0, path == "a/same.js") << path;
    ASSERT_TRUE(writer.commit(*staged).ok()) << path;
  }
  struct stat after;
  ASSERT_EQ(::stat((out.dir / "a/same.js").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(readFile(out.dir / "a/other.js").value_or(""), "new\n");
  EXPECT_FALSE(std::filesystem::is_symlink(out.dir / "a/link.js"));
  EXPECT_EQ(readFile(out.dir / "a/link.js").value_or(""), "linked\n");
}

// Past half the open-file limit of unnamed files held, outputs are staged
// under hidden names, which their commit or discard removes all the same.
TEST(OutputWriter, StagesPastHalfTheFileLimitUnderHiddenNames) {
  OutDir out;
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  struct rlimit low = limit;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  qir::fs::OutputWriter writer(out.fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  for (bool kept : {false, true}) {
    std::vector<qir::fs::OutputWriter::Staged> staged;
    for (int i = 0; i < 100; i++) {
      auto made = writer.stage("f" + std::to_string(i) + ".js", "x");
      ASSERT_TRUE(made.ok()) << i;
      staged.push_back(std::move(*made));
    }
    size_t hidden = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out.dir.path()))
      hidden += entry.path().filename().string().starts_with(".") ? 1 : 0;
    EXPECT_EQ(hidden, 100u - 32u);
    for (auto& one : staged) {
      if (kept) {
        ASSERT_TRUE(writer.commit(one).ok());
      } else {
        writer.discard(one);
      }
    }
    EXPECT_EQ(filesUnder(out.dir.path(), {""}).size(), kept ? 100u : 0u);
  }
}

TEST(OutputWriter, KnowsInputsByIdentity) {
  OutDir out;
  std::string input = out.dir.write("src/a.js", "input\n");
  ASSERT_EQ(::link(input.c_str(), (out.dir / "hard.js").c_str()), 0);
  out.dir.symlink(input, "soft.js");
  out.dir.write("other.js", "other\n");
  qir::fs::OutputWriter writer(out.fd);
  writer.protect(input);
  writer.protect(out.dir / "missing.js");  // ignored
  for (const char* name : {"src/a.js", "hard.js", "soft.js", "./src/../src/a.js"})
    EXPECT_EQ(writer.inputAt(name).value_or(""), input) << name;
  EXPECT_FALSE(writer.inputAt("other.js").has_value());
  EXPECT_FALSE(writer.inputAt("missing.js").has_value());
  // Inputs recorded as the caller keeps them, one of them from the input base.
  std::string borrowed = out.dir.write("lib/b.js", "b\n");
  out.dir.write("lib/c.js", "c\n");
  const std::vector<std::string> inputs = {borrowed, "lib/c.js"};
  writer.setInputBase(out.dir.path());
  writer.protectAll(inputs);
  EXPECT_EQ(writer.inputAt("lib/b.js").value_or(""), borrowed);
  EXPECT_EQ(writer.inputAt("lib/c.js").value_or(""), out.dir / "lib/c.js");
}

// Writers of other threads share what one knows: inputs protected through
// one are refused through every sibling, and a directory that one made and
// keeps open serves the others, also after it was removed meanwhile.
TEST(OutputWriter, SiblingsShareInputsAndDirectories) {
  OutDir out;
  std::string input = out.dir.write("src/a.js", "input\n");
  qir::fs::OutputWriter first(out.fd);
  auto second = first.makeSibling();
  first.protect(input);
  EXPECT_EQ(second->inputAt("src/a.js").value_or(""), input);
  ASSERT_TRUE(first.write("lib/one.js", "1").ok());
  ASSERT_TRUE(second->write("lib/two.js", "2").ok());
  ASSERT_TRUE(first.write("lib/deep/er.js", "d").ok());
  std::filesystem::remove_all(out.dir / "lib");
  ASSERT_TRUE(second->write("lib/three.js", "3").ok());
  ASSERT_TRUE(first.write("lib/four.js", "4").ok());
  std::filesystem::remove_all(out.dir / "lib");
  ASSERT_TRUE(first.write("lib/deep/again.js", "a").ok());
  EXPECT_EQ(filesUnder(out.dir / "lib", {""}), (std::vector<std::string>{out.dir / "lib/deep/again.js"}));
}

// Directories can be made ahead of the outputs that go into them, and at the
// end the writers of a build close the directories they kept, each a share.
TEST(OutputWriter, MakesDirectoriesAheadAndClosesThemInShares) {
  OutDir out;
  auto openDescriptors = [] {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1 : 0;
    return n;
  };
  const size_t before = openDescriptors();
  qir::fs::OutputWriter first(out.fd);
  auto second = first.makeSibling();
  first.makeDirectoryOf("a/b/c.js");
  second->makeDirectoryOf("d/e.js");
  first.makeDirectoryOf("top.js");  // nothing to make
  EXPECT_TRUE(std::filesystem::is_directory(out.dir / "a/b"));
  EXPECT_TRUE(std::filesystem::is_directory(out.dir / "d"));
  EXPECT_EQ(filesUnder(out.dir.path(), {""}), std::vector<std::string>{});
  ASSERT_TRUE(second->write("a/b/c.js", "c").ok());
  ASSERT_TRUE(first.write("d/e.js", "e").ok());
  ASSERT_TRUE(first.write("f/g.js", "g").ok());
  EXPECT_GT(openDescriptors(), before);
  first.closeKeptDirectories(0, 2);
  second->closeKeptDirectories(1, 2);
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(readFile(out.dir / "a/b/c.js").value_or(""), "c");
  EXPECT_EQ(readFile(out.dir / "f/g.js").value_or(""), "g");
}

}  // namespace
