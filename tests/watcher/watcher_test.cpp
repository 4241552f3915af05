// The watcher's item list: directories in one form, evictions that move the
// last item into each freed place, ids that survive the moves, and no
// descriptor held per watched file.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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
    ASSERT_TRUE(watcher.addFile(paths.back(), watchId(paths.back()), options::Loader::file).ok());
  }
  // A listed id adds nothing.
  ASSERT_TRUE(watcher.addFile(paths[0], watchId(paths[0]), options::Loader::file).ok());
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
    ASSERT_TRUE(watcher.addFile(path, watchId(path), options::Loader::ts).ok());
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

size_t openDescriptors() { return qir::test::filesUnder("/proc/self/fd", {""}).size(); }

TEST(Watcher, WatchedFilesHoldNoDescriptor) {
  qir::test::TempDir tmp;
  Watcher watcher(tmp.path() + "/", [](Watcher&, const WatchEvent&) {});
  std::vector<std::string> paths;
  for (int i = 0; i < 200; ++i) paths.push_back(tmp.write("src/f" + std::to_string(i) + ".ts", "x"));
  ASSERT_TRUE(watcher.addFile(paths[0], watchId(paths[0]), options::Loader::ts).ok());
  // The kernel's queue is open now; the other files add nothing to it.
  const size_t before = openDescriptors();
  for (const std::string& path : paths) ASSERT_TRUE(watcher.addFile(path, watchId(path), options::Loader::ts).ok());
  EXPECT_EQ(watcher.size(), 201u);
  EXPECT_EQ(openDescriptors(), before);

  // A reader opens the file by its path, and gets what it names now.
  tmp.write("src/f7.ts", "edited");
  auto opened = watcher.openFile(watchId(paths[7]));
  ASSERT_TRUE(opened.has_value());
  char buf[16] = {};
  EXPECT_EQ(::read(opened->fd, buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf), "edited");
  ::close(opened->fd);
  EXPECT_EQ(watcher.identity(*watcher.indexOf(watchId(paths[7]))), platform::FileIdentity::of(paths[7]));
  EXPECT_FALSE(watcher.openFile(watchId(tmp / "src")).has_value()) << "a directory is no file to read";
}

// A file that left its path keeps its id and place in the list, and is
// watched again once its path names a file: not while a directory stands
// there, not for a file of another directory.
TEST(Watcher, LostFilesComeBackOnlyAsFilesOfTheirDirectory) {
  qir::test::TempDir tmp;
  Watcher watcher(tmp.path() + "/", [](Watcher&, const WatchEvent&) {});
  const std::string app = tmp.write("src/app.ts", "x"), other = tmp.write("lib/other.ts", "y");
  for (const std::string& path : {app, other}) ASSERT_TRUE(watcher.addFile(path, watchId(path), options::Loader::ts).ok());
  const size_t size = watcher.size();
  const uint32_t src = watchId(tmp / "src"), lib = watchId(tmp / "lib");

  ASSERT_EQ(::unlink(app.c_str()), 0);
  watcher.lose(watchId(app));
  ASSERT_EQ(watcher.size(), size);
  const size_t at = *watcher.indexOf(watchId(app));
  EXPECT_TRUE(watcher.lost(at));
  EXPECT_EQ(watcher.identity(at), platform::FileIdentity{});

  std::vector<uint32_t> back;
  watcher.findReturned(src, back);
  EXPECT_TRUE(back.empty()) << "nothing at the path yet";
  ASSERT_EQ(::mkdir(app.c_str(), 0755), 0);
  watcher.findReturned(src, back);
  EXPECT_TRUE(back.empty()) << "a directory where the file was";
  ASSERT_EQ(::rmdir(app.c_str()), 0);
  tmp.write("src/app.ts", "again");
  watcher.findReturned(lib, back);
  EXPECT_TRUE(back.empty()) << "another directory's change";
  watcher.findReturned(src, back);
  EXPECT_EQ(back, std::vector<uint32_t>{watchId(app)});
  EXPECT_FALSE(watcher.lost(at));
  EXPECT_EQ(watcher.identity(at), platform::FileIdentity::of(app));
  back.clear();
  watcher.findReturned(src, back);
  EXPECT_TRUE(back.empty()) << "watched already";
}

}  // namespace
}  // namespace qir::watcher
