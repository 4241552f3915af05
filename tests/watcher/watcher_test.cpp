// The watcher's item list: directories in one form, evictions that move the
// last item into each freed place, and ids that survive the moves.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "support/support.h"
#include "watcher/watcher.h"

namespace qir::watcher {
namespace {

TEST(Watcher, ParentDirectoriesInOneForm) {
  struct Case {
    const char* path;
    const char* parent;
  };
  const Case cases[] = {
      {"/p/src/index.ts", "/p/src"}, {"/p/src/", "/p"}, {"/p//src//a.ts", "/p//src"},
      {"/a.ts", "/"},                {"a.ts", "."},     {"/p/src", "/p"},
  };
  for (const Case& c : cases) EXPECT_EQ(parentDir(c.path), c.parent) << c.path;
}

TEST(Watcher, EvictionsMoveTheLastItemIntoEachPlace) {
  qir::test::TempDir tmp;
  // A top-level directory elsewhere: only the files themselves are listed.
  Watcher watcher("/elsewhere/", [](Watcher&, const WatchEvent&) {});
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    paths.push_back(tmp.write("f" + std::to_string(i) + ".txt", "x"));
    int fd = ::open(paths.back().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(watcher.addFile(fd, paths.back(), watchId(paths.back()), options::Loader::file).ok());
  }
  // A listed id adds nothing.
  int again = ::open(paths[0].c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(watcher.addFile(again, paths[0], watchId(paths[0]), options::Loader::file).ok());
  ::close(again);
  ASSERT_EQ(watcher.size(), 5u);

  watcher.evict(3);
  watcher.evict(3);
  watcher.evict(1);
  watcher.flushEvictions();
  ASSERT_EQ(watcher.size(), 3u);
  EXPECT_EQ(watcher.path(0), paths[0]);
  EXPECT_EQ(watcher.path(1), paths[4]);
  EXPECT_EQ(watcher.path(2), paths[2]);
  EXPECT_EQ(watcher.indexOf(watchId(paths[4])), 1u);
  EXPECT_FALSE(watcher.indexOf(watchId(paths[3])).has_value());
  watcher.flushEvictions();  // nothing left to evict
  EXPECT_EQ(watcher.size(), 3u);
}

TEST(Watcher, ProjectDirectoriesAreWatchedOnceOutsideNodeModules) {
  qir::test::TempDir tmp;
  Watcher watcher(tmp.path() + "/", [](Watcher&, const WatchEvent&) {});
  for (const char* rel : {"src/a.ts", "src/b.ts", "node_modules/x/index.js"}) {
    std::string path = tmp.write(rel, "x");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(watcher.addFile(fd, path, watchId(path), options::Loader::ts).ok());
  }
  // src once, its two files, the package file without its directory.
  ASSERT_EQ(watcher.size(), 4u);
  auto src = watcher.indexOf(watchId(tmp / "src"));
  ASSERT_TRUE(src.has_value());
  EXPECT_EQ(watcher.kind(*src), WatchKind::directory);
  EXPECT_EQ(watcher.parentId(*watcher.indexOf(watchId(tmp / "src/a.ts"))), watchId(tmp / "src"));

  // The hook: project directories only, never the top directory itself.
  watcher.watchDirectory(tmp / "lib/");
  tmp.mkdir("lib");
  watcher.watchDirectory(tmp / "lib/");
  watcher.watchDirectory(tmp / "lib");
  watcher.watchDirectory(tmp.path());
  watcher.watchDirectory(tmp / "node_modules/x");
  EXPECT_EQ(watcher.size(), 5u);
  EXPECT_TRUE(watcher.indexOf(watchId(tmp / "lib")).has_value());
}

}  // namespace
}  // namespace qir::watcher
