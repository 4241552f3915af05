// The file caches and the parse front end.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "cache/cache.h"
#include "fs/fs.h"
#include "support/support.h"

namespace qir::cache {
namespace {

fs::FileSystem& fileSystem() {
  auto fs = fs::FileSystem::init1();
  EXPECT_TRUE(fs.ok());
  return **fs;
}

TEST(CacheFs, ContentMapReadsEachPathOnce) {
  qir::test::TempDir dir;
  std::string path = dir.write("a.js", "first");
  Fs cache(FsForm::content_map);
  auto one = cache.readFile(fileSystem(), path);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->contents, "first");
  EXPECT_TRUE(one->mod_key.has_value());
  // The rewrite changes both the text and its length, so a second read that went back to the disk
  // could not return "first". The unchanged result shows that the kept entry is handed out without
  // being checked against the file again.
  dir.write("a.js", "second, longer");
  auto two = cache.readFile(fileSystem(), path);
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->contents, "first");
}

TEST(CacheFs, FormsAndFailures) {
  qir::test::TempDir dir;
  std::string path = dir.write("b.ts", "let b = 1;");
  std::string empty = dir.write("empty.js", "");
  // Each pass creates its missing file before it ends, so every form needs a name of its own:
  // later0.js, later1.js, later2.js. With one shared name, the second form would find the file
  // already there and the failure check would not hold.
  int n = 0;
  for (FsForm form : {FsForm::content_map, FsForm::shared_buffer, FsForm::fresh_allocation}) {
    Fs cache(form);
    std::string laterName = "later" + std::to_string(n++) + ".js";
    auto e = cache.readFile(fileSystem(), path);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->contents, "let b = 1;");
    auto z = cache.readFile(fileSystem(), empty);
    ASSERT_TRUE(z.ok());
    EXPECT_EQ(z->contents, "");
    // A missing file is an error and is not remembered.
    std::string missing = dir / laterName;
    auto m = cache.readFile(fileSystem(), missing);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error(), Error::FileNotFound);
    dir.write(laterName, "now");
    auto later = cache.readFile(fileSystem(), missing);
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->contents, "now");
  }
  Fs cache(FsForm::fresh_allocation);
  // The slash and 1023 letters make 1024 bytes in a single segment. No directory descriptor is
  // passed here, unlike in the next test, where an even longer path succeeds.
  std::string tooLong = "/" + std::string(1023, 'a');
  auto t = cache.readFile(fileSystem(), tooLong);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), Error::NameTooLong);
  std::string shared;
  auto s = Fs::readFileShared(fileSystem(), path, 0, std::nullopt, shared);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->contents, "let b = 1;");
}

TEST(CacheFs, DirectoryDescriptorOpensTheLastSegment) {
  qir::test::TempDir dir;
  dir.write("c.js", "see");
  int dirfd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirfd, 1);
  Fs cache(FsForm::fresh_allocation);
  // A long path whose last segment fits, and a trailing separator.
  std::string longPath = "/" + std::string(1100, 'x') + "/c.js";
  // The directory named in this path does not exist, and at 1106 bytes the whole is longer than
  // the path rejected above. Reading "see" therefore shows that just c.js is opened, relative to
  // dirfd.
  auto a = cache.readFile(fileSystem(), longPath, dirfd);
  ASSERT_TRUE(a.ok()) << errorName(a.error());
  EXPECT_EQ(a->contents, "see");
  // After the final slash there is nothing left, so the last segment has to be found by skipping
  // the separator.
  auto b = cache.readFile(fileSystem(), dir.path() + "/c.js/", dirfd);
  ASSERT_TRUE(b.ok()) << errorName(b.error());
  EXPECT_EQ(b->contents, "see");
  ::close(dirfd);
}

TEST(CacheFs, KeysOfFilesFromTheFuture) {
  constexpr __int128 s = 1000000000;
  struct Case {
    __int128 mtime, now;
    bool trusted;
  };
  // Times are in nanoseconds, with s as one second. A key is refused when mtime and now share a
  // whole second and mtime has the larger remainder: 500 against 400 within second 100. In the
  // third case mtime is also ahead, but it falls in second 101, so the key is accepted.
  const Case cases[] = {
      {100 * s + 500, 100 * s + 400, false},  // later, same second
      {100 * s + 100, 100 * s + 400, true},   // earlier, same second
      {101 * s + 1, 100 * s + 400, true},     // a later second
      {99 * s, 100 * s, true},
  };
  for (const Case& c : cases) EXPECT_EQ(modKeyIsTrustworthy(c.mtime, c.now), c.trusted);
}

}  // namespace
}  // namespace qir::cache
