// The file-system layer: the keep-open policy (also under a lowered
// open-file limit), whole-file reads, the singleton's top-level directory
// and the path methods of FileSystem.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "fs/fs.h"
#include "support/support.h"

namespace {

using qir::Error;
using qir::fs::FileSystem;
using qir::fs::kNoFd;
using qir::fs::RealFS;
using qir::test::TempDir;

// The rows fit one rule: a limit of 254 or less closes in every case, and above that closing
// starts once maxFd + 1 reaches half the limit. For 256 the half is 128, so 127 closes and 126
// keeps; for 1024 the switch lies between 510 and 511. A maxFd of -1 stands below any descriptor,
// so 255 keeps. The row with INT32_MAX needs the addition done in a type wider than 32 bits.
TEST(KeepOpenPolicy, Table) {
  struct Case {
    uint64_t limit;
    int32_t maxFd;
    bool close;
  };
  const Case cases[] = {
      {254, 3, true},     {254, -1, true},     {255, -1, false},   {256, 127, true},
      {256, 126, false},  {1024, 511, true},   {1024, 510, false}, {32, 0, true},
      {UINT64_MAX, 1 << 30, false},             {1 << 20, INT32_MAX, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " / " + std::to_string(c.maxFd));
    EXPECT_EQ(qir::fs::needToCloseFiles(c.limit, c.maxFd), c.close);
  }
}

// Runs only in a death-test child and ends with _exit, so destructors and exit handlers inherited
// from the parent do not run there. The exit code tells which check failed: 1 for a lost maximum,
// 2 for a maximum that was lowered.
void raiseFromManyThreads() {
  const int base = 100000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([t] {
      // 7 shares no factor with 2000, so each thread hits all 2000 slots once, in an order that
      // keeps rising and falling. Slots are 8 apart and t is below 8, so no two threads submit the
      // same number. The largest is 100000 + 1999 * 8 + 7 = 115999, from thread 7 alone; a plain
      // load, compare and store could lose it.
      for (int i = 0; i < 2000; i++) qir::fs::raiseMaxFd(base + ((i * 7 + t) % 2000) * 8 + t);
    });
  for (auto& th : threads) th.join();
  if (qir::fs::max_fd.load() != base + 1999 * 8 + 7) _exit(1);
  qir::fs::raiseMaxFd(3);  // never lowered
  if (qir::fs::max_fd.load() != base + 1999 * 8 + 7) _exit(2);
  _exit(0);
}

TEST(KeepOpenPolicyDeathTest, MaxFdIsAnAtomicMaximum) {
  // In a child: a huge max_fd would make this process close everything.
  EXPECT_EXIT(raiseFromManyThreads(), ::testing::ExitedWithCode(0), "");
}

// The count includes ".", ".." and the descriptor opendir itself holds. That surplus is the same
// in every call, so only the difference between two counts means anything.
size_t openDescriptors() {
  size_t n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (::readdir(d)) n++;
  ::closedir(d);
  return n;
}

// Runs in a child process: the open-file limit is lowered there only.
void listUnderLimit(rlim_t soft, rlim_t hard, const std::string& dir, bool expectKept) {
  // Lowering the hard limit cannot be undone without privilege, which is why the caller must be a
  // throwaway process. Every check below has its own exit code, since a failure in the child is
  // seen by the parent only through that code.
  struct rlimit lim = {soft, hard};
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(10);
  RealFS fs("/");
  // Constructing RealFS must already have raised the soft limit to the hard one. Both the recorded
  // file_limit and what the kernel reports are compared with hard, so the two cannot drift apart.
  if (fs.file_limit != hard) _exit(11);
  struct rlimit now;
  ::getrlimit(RLIMIT_NOFILE, &now);
  if (now.rlim_cur != hard) _exit(12);
  // Taken after the constructor, so that anything RealFS opens while being built is not blamed on
  // readDirectory.
  size_t before = openDescriptors();
  auto r = fs.readDirectory(dir);
  if (!r.ok() || !(*r)->ok()) _exit(13);
  if (((*r)->entries->fd != kNoFd) != expectKept) _exit(14);
  // The fd field alone could say kNoFd while the descriptor leaked, so the real number of open
  // descriptors is compared too: one more when kept, none when closed.
  if ((openDescriptors() - before) != (expectKept ? 1u : 0u)) _exit(15);
  std::string shared;
  auto f = fs.readFile(shared, dir + "/f.txt");
  if (!f.ok() || f->contents != "content") _exit(16);
  // The file read follows the same policy as the directory listing, so a single expectKept covers
  // both.
  if ((f->fd != kNoFd) != expectKept) _exit(17);
  _exit(0);
}

TEST(KeepOpenPolicyDeathTest, LoweredLimitClosesEveryDescriptor) {
  TempDir tmp;
  tmp.write("f.txt", "content");
  // 64 and 200 are both within the range where everything is closed, whatever the highest
  // descriptor is. With 4096 descriptors stay open as long as the highest one is below 2047.
  EXPECT_EXIT(listUnderLimit(64, 64, tmp.path(), false), ::testing::ExitedWithCode(0), "");
  // A soft limit below the hard one is raised to it.
  EXPECT_EXIT(listUnderLimit(40, 200, tmp.path(), false), ::testing::ExitedWithCode(0), "");
  // An unprivileged process cannot raise its hard limit, so this row needs the test run to start
  // with a hard limit of at least 4096; otherwise the child exits with 10.
  EXPECT_EXIT(listUnderLimit(100, 4096, tmp.path(), true), ::testing::ExitedWithCode(0), "");
}

void listManyUnderLimit(const TempDir& tmp) {
  struct rlimit lim = {128, 128};
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(10);
  RealFS fs("/");
  std::string shared;
  // Nothing here closes a descriptor, so the file layer has to. A directory and a file left open
  // per round would use up 128 descriptors after about 64 of the 300 rounds, and the child would
  // exit with 20 or 21.
  for (int i = 0; i < 300; i++) {
    std::string dir = tmp / ("d" + std::to_string(i));
    auto r = fs.readDirectory(dir);
    if (!r.ok() || !(*r)->ok()) _exit(20);
    if (!fs.readFile(shared, dir + "/x").ok()) _exit(21);
  }
  _exit(0);
}

TEST(KeepOpenPolicyDeathTest, ManyFilesUnderTheLimitNeverExhaustIt) {
  // Reading more directories and files than the limit has descriptors.
  TempDir tmp;
  for (int i = 0; i < 300; i++) tmp.write("d" + std::to_string(i) + "/x", "x");
  EXPECT_EXIT(listManyUnderLimit(tmp), ::testing::ExitedWithCode(0), "");
}

TEST(ReadFile, FreshContents) {
  TempDir tmp;
  std::string body(100000, 'q');
  // The odd last byte makes a lost or misplaced tail show up in the comparison.
  body[99999] = 'z';
  std::string path = tmp.write("big.txt", body);
  // One descriptor serves every row, so each read has to start at the beginning of the file
  // wherever the row before left off, and must leave the descriptor open for the next.
  auto fd = qir::platform::openFileAt(kNoFd, path);
  ASSERT_TRUE(fd.ok());
  RealFS& fs = FileSystem::init1().value()->fs;
  struct Case {
    std::optional<size_t> size;
    size_t expected;
  };
  const Case cases[] = {
      {std::nullopt, body.size()},
      {0, 0},             // a known size of 0 reads nothing
      {10, body.size()},  // a stale size does not cut the file
      {body.size(), body.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size ? std::to_string(*c.size) : "none");
    auto f = fs.readFileWithHandle(path, c.size, *fd);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->contents.size(), c.expected);
    if (c.expected) {
      EXPECT_EQ(f->contents, body);
    }
    EXPECT_EQ(f->path.text, path);
    EXPECT_EQ(f->path.pretty, path);
    EXPECT_EQ(f->path.namespace_, "file");
    EXPECT_EQ(f->path.name.ext, ".txt");
  }
  qir::platform::closeFd(*fd);
}

// Contents read through the shared buffer last only until the next read into it, so each result is
// checked before the following call. The files go from 5000 bytes to 5 to 0, so leftovers of a
// longer file would show in a shorter one.
TEST(ReadFile, SharedBuffer) {
  TempDir tmp;
  std::string a = tmp.write("a.js", std::string(5000, 'a'));
  std::string b = tmp.write("b.js", "short");
  std::string e = tmp.write("e.js", "");
  RealFS& fs = FileSystem::init1().value()->fs;
  std::string shared;
  auto ra = fs.readFile(shared, a);
  ASSERT_TRUE(ra.ok());
  EXPECT_EQ(ra->contents, std::string(5000, 'a'));
  auto rb = fs.readFile(shared, b);
  ASSERT_TRUE(rb.ok());
  EXPECT_EQ(rb->contents, "short");
  // Equal pointers prove that the contents are a view into shared and not a copy.
  EXPECT_EQ(rb->contents.data(), shared.data());
  auto re = fs.readFile(shared, e);
  ASSERT_TRUE(re.ok());
  EXPECT_EQ(re->contents, "");
  for (int fd : {ra->fd, rb->fd, re->fd}) qir::platform::closeFd(fd);

  // A stale size smaller than the file: read to the end anyway.
  auto fd = qir::platform::openFileAt(kNoFd, a);
  ASSERT_TRUE(fd.ok());
  auto stale = fs.readFileWithHandle(shared, a, 3, *fd);
  ASSERT_TRUE(stale.ok());
  EXPECT_EQ(stale->contents.size(), 5000u);
  qir::platform::closeFd(*fd);
}

TEST(ReadFile, RelativeToDirectoryAndErrors) {
  TempDir tmp;
  tmp.write("sub/x.ts", "let x");
  tmp.mkdir("sub/d");
  RealFS& fs = FileSystem::init1().value()->fs;
  auto dirfd = qir::platform::openDirAt(kNoFd, tmp / "sub");
  ASSERT_TRUE(dirfd.ok());
  std::string shared;
  // With a directory descriptor only the last segment is opened.
  auto r = fs.readFile(shared, "/elsewhere/entirely/x.ts", *dirfd);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->contents, "let x");
  qir::platform::closeFd(r->fd);
  // Trailing separators are dropped from the last segment.
  auto trailing = fs.readFile(shared, "/elsewhere/x.ts//", *dirfd);
  ASSERT_TRUE(trailing.ok());
  EXPECT_EQ(trailing->contents, "let x");
  qir::platform::closeFd(trailing->fd);

  struct Case {
    std::string path;
    int dirfd;
    Error error;
  };
  // With kNoFd the whole path is opened; with a descriptor only the last segment is, so
  // "/x/none.ts///" becomes "none.ts" and reports FileNotFound. The two long rows expect the same
  // error in both modes.
  const Case cases[] = {
      {tmp / "sub/none.ts", kNoFd, Error::FileNotFound},
      {tmp / "sub/d", kNoFd, Error::IsDir},
      {tmp / "sub/x.ts/y", kNoFd, Error::NotDir},
      {"/" + std::string(1023, 'p'), kNoFd, Error::NameTooLong},
      {"/a/" + std::string(1024, 'p'), *dirfd, Error::NameTooLong},
      {"none.ts", *dirfd, Error::FileNotFound},
      {"/x/none.ts///", *dirfd, Error::FileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 60));
    auto f = fs.readFile(shared, c.path, c.dirfd);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error(), c.error);
  }
  qir::platform::closeFd(*dirfd);
}

// In a child: the singleton is made once per process.
void initAndCheck(std::optional<std::string> given, const std::string& expected, const std::string& second) {
  auto fs = FileSystem::init1(given ? std::optional<std::string_view>(*given) : std::nullopt);
  if (!fs.ok()) _exit(10);
  if ((*fs)->top_level_dir != expected) _exit(11);
  if ((*fs)->fs.cwd != expected) _exit(12);
  // A later init1 hands back the existing object and ignores its argument; the pointers are
  // compared to make sure that no second object was made.
  auto again = FileSystem::init1(std::string_view(second));
  if (!again.ok() || *again != *fs || (*again)->top_level_dir != expected) _exit(13);
  if (FileSystem::instance() != *fs) _exit(14);
  _exit(0);
}

// Each row gets its own child, so each starts without a singleton. That also needs the parent to
// have none yet: GoogleTest runs suites whose names end in DeathTest before the others, and the
// ReadFile tests create the singleton in the parent. Keep the suffix when renaming.
TEST(FileSystemInitDeathTest, TopLevelDirectory) {
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  std::string here = cwd;
  // The stored directory ends in exactly one slash. getcwd gives none except for the root, where
  // adding another would yield "//".
  if (here.back() != '/') here += '/';
  struct Case {
    std::optional<std::string> given;
    std::string expected;
  };
  const Case cases[] = {
      {"/srv/project", "/srv/project/"},
      {"/srv/project/", "/srv/project/"},
      {"/", "/"},
      {"/srv/./a/../project", "/srv/project/"},
      {std::nullopt, here},
      {"", here},
      {"rel/dir", here + "rel/dir/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.value_or("(none)"));
    EXPECT_EXIT(initAndCheck(c.given, c.expected, "/other/"), ::testing::ExitedWithCode(0), "");
  }
}

TEST(FileSystemPaths, PlainJoinTable) {
  struct Case {
    std::vector<std::string_view> parts;
    std::string expected;
  };
  // A plain join knows no base directory. A later part with a leading slash does not start over,
  // so "/a" and "/b" give "/a/b". Surplus ".." segments are dropped: "a/../.." ends as the empty
  // string, and an absolute path stops at "/".
  const std::vector<Case> cases = {
      {{"a", "b/"}, "a/b"},
      {{".", "b"}, "b"},
      {{"/a", "/b"}, "/a/b"},
      {{"", "/a", "b"}, "/a/b"},
      {{"a", "..", ".."}, ""},
      {{"/a", "../../.."}, "/"},
      {{"", "."}, ""},
      {{"x", "./y/./z"}, "x/y/z"},
  };
  char buf[64];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto span = std::span<const std::string_view>(c.parts);
    EXPECT_EQ(FileSystem::join(span).valueOr("?"), c.expected);
    EXPECT_EQ(FileSystem::joinBuf(span, buf).valueOr("?"), c.expected);
    EXPECT_EQ(FileSystem::joinAlloc(span).valueOr("?"), c.expected);
  }
  // Three bytes hold "a/b" exactly, so no room is needed for a terminator, while "/a/b" needs four
  // and fails.
  char tiny[3];
  EXPECT_EQ(FileSystem::joinBuf({"/a", "b"}, tiny).error(), Error::NameTooLong);
  EXPECT_EQ(FileSystem::joinBuf({"a", "b"}, tiny).valueOr("?"), "a/b");
  // The joined length is 2000 + 1 + 2000 = 4001 bytes here and 6001 on the next line; both must
  // give an error and not a shortened path.
  EXPECT_EQ(FileSystem::join({std::string(2000, 'a'), std::string(2000, 'b')}).error(), Error::NameTooLong);
  EXPECT_EQ(FileSystem::join({std::string(3000, 'a'), std::string(3000, 'b')}).error(), Error::NameTooLong);
}

TEST(FileSystemPaths, AgainstTheTopLevelDirectory) {
  FileSystem fs("/proj/app/");
  struct Case {
    std::vector<std::string_view> parts;
    std::string abs;
  };
  // Unlike the plain join, an absolute first part replaces the base: "/etc" and "x" give "/etc/x".
  // An empty part yields the base itself without its trailing slash.
  const std::vector<Case> cases = {
      {{"src", "a.ts"}, "/proj/app/src/a.ts"},
      {{"../lib"}, "/proj/lib"},
      {{"/etc", "x"}, "/etc/x"},
      {{""}, "/proj/app"},
  };
  char buf[128];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.abs);
    auto span = std::span<const std::string_view>(c.parts);
    EXPECT_EQ(fs.absBuf(span, buf).valueOr("?"), c.abs);
    EXPECT_EQ(fs.absAlloc(span).valueOr("?"), c.abs);
  }
  EXPECT_EQ(fs.relativeTo("/proj/app/src/a.ts").valueOr("?"), "src/a.ts");
  EXPECT_EQ(fs.relativeTo("/proj/other/b.ts").valueOr("?"), "../other/b.ts");
  EXPECT_EQ(fs.relativeTo("/proj/app/").valueOr("?"), "");
  EXPECT_EQ(fs.relative("/x/y", "/x/z").valueOr("?"), "../z");
  // The result carries neither a leading nor a trailing slash, and a ".." with nothing before it
  // vanishes, so "../x" becomes "x".
  EXPECT_EQ(FileSystem::normalize("/a/./b/../c/").valueOr("?"), "a/c");
  EXPECT_EQ(FileSystem::normalize("../x").valueOr("?"), "x");
  char tiny[8];
  EXPECT_EQ(fs.absBuf({"src"}, tiny).error(), Error::NameTooLong);
}

}  // namespace
