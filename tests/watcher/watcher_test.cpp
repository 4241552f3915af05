// The watcher's item list: directories in one form with those above them,
// no descriptor held per watched file, and what looking at a path again
// finds.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

TEST(Watcher, ProjectDirectoriesAreWatchedOnceOutsideNodeModules) {
  qir::test::TempDir tmp;
  Watcher watcher(tmp.path() + "/", [](Watcher&, const WatchEvent&) {});
  for (const char* rel : {"src/a.ts", "src/b.ts", "node_modules/x/index.js", "src/a.ts"}) {
    std::string path = tmp.write(rel, "x");
    ASSERT_TRUE(watcher.addFile(path, watchId(path), options::Loader::ts).ok());
  }
  // The top and src once, src's two files (a listed id adds nothing), the
  // package file without its directory.
  ASSERT_EQ(watcher.size(), 5u);
  for (const std::string& dir : {tmp.path(), tmp / "src"}) {
    auto at = watcher.indexOf(watchId(dir));
    ASSERT_TRUE(at.has_value()) << dir;
    EXPECT_EQ(watcher.kind(*at), WatchKind::directory);
    EXPECT_FALSE(watcher.lost(*at));
  }
  EXPECT_EQ(watcher.parentId(*watcher.indexOf(watchId(tmp / "src/a.ts"))), watchId(tmp / "src"));
  EXPECT_EQ(watcher.parentId(*watcher.indexOf(watchId(tmp / "src"))), watchId(tmp.path()));

  // Directories about to be listed: project directories only, each with
  // those above it, once whatever its form.
  tmp.mkdir("lib/deep");
  watcher.watchDirectory(tmp / "lib/deep/");
  watcher.watchDirectory(tmp / "lib");
  watcher.watchDirectory(tmp.path() + "/");
  watcher.watchDirectory(tmp / "node_modules/x");
  watcher.watchDirectory(tmp.path() + "-sibling/src");
  EXPECT_EQ(watcher.size(), 7u);
  EXPECT_TRUE(watcher.indexOf(watchId(tmp / "lib")).has_value());
  EXPECT_TRUE(watcher.indexOf(watchId(tmp / "lib/deep")).has_value());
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
  EXPECT_EQ(watcher.size(), 202u);  // with src and the top
  EXPECT_EQ(openDescriptors(), before);

  // A reader opens the file by its path, and gets what it names now.
  tmp.write("src/f7.ts", "edited");
  auto opened = watcher.openFile(watchId(paths[7]));
  ASSERT_TRUE(opened.has_value());
  char buf[16] = {};
  EXPECT_EQ(::read(opened->fd, buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf), "edited");
  ::close(opened->fd);
  EXPECT_FALSE(watcher.openFile(watchId(tmp / "src")).has_value()) << "a directory is no file to read";
}

// Looking at a path again tells what became of it: nothing (the same file
// or directory is there), lost (nothing of its kind is), or watched again
// (another one, or the lost one back); a directory that changed takes
// everything below it along. Items stay listed under their ids throughout.
TEST(Watcher, LookingAgainTellsWhatBecameOfAPath) {
  qir::test::TempDir tmp;
  Watcher watcher(tmp.path() + "/", [](Watcher&, const WatchEvent&) {});
  const std::string app = tmp.write("src/app.ts", "x"), deep = tmp.write("src/sub/deep.ts", "y");
  for (const std::string& path : {app, deep}) ASSERT_TRUE(watcher.addFile(path, watchId(path), options::Loader::ts).ok());
  const size_t size = watcher.size();
  const std::string src = tmp / "src", sub = tmp / "src/sub";
  auto run = [&](const std::string& path) {
    std::vector<PathChange> changes;
    watcher.reconcile(watchId(path), changes);
    std::string out;
    for (const PathChange& c : changes) {
      out += (out.empty() ? "" : " ") + c.path.substr(tmp.path().size() + 1) + (c.lost ? ":lost" : ":watched");
    }
    return out;
  };
  auto sh = [&](const std::string& command) { ASSERT_EQ(std::system(("cd " + tmp.path() + " && " + command).c_str()), 0); };

  struct Case {
    const char* what;
    const char* command;
    std::string looked_at;
    const char* changes;
  };
  const Case cases[] = {
      {"nothing happened", "true", app, ""},
      {"written in place", "echo z > src/app.ts", app, ""},
      {"deleted", "rm src/app.ts", app, "src/app.ts:lost"},
      {"still gone", "true", app, ""},
      {"a directory where the file was", "mkdir src/app.ts", app, ""},
      {"a file again", "rmdir src/app.ts && echo a > src/app.ts", app, "src/app.ts:watched"},
      {"renamed over", "echo b > src/.app.ts.swp && mv src/.app.ts.swp src/app.ts", app, "src/app.ts:watched"},
      {"an unknown id", "true", tmp / "src/other.ts", ""},
      {"the folder moved away", "mv src away", src, "src:lost src/app.ts:lost src/sub:lost src/sub/deep.ts:lost"},
      {"and back", "mv away src", src, "src:watched src/app.ts:watched src/sub:watched src/sub/deep.ts:watched"},
      {"replaced by a checkout", "rm -rf src && mkdir -p src/sub && echo c > src/sub/deep.ts", src,
       "src:watched src/app.ts:lost src/sub:watched src/sub/deep.ts:watched"},
      {"a folder below it", "rm -rf src/sub && mkdir src/sub", sub, "src/sub:watched src/sub/deep.ts:lost"},
      {"then the folder, unchanged", "true", src, ""},
  };
  for (const Case& c : cases) {
    sh(c.command);
    EXPECT_EQ(run(c.looked_at), c.changes) << c.what;
    EXPECT_EQ(watcher.size(), size) << c.what;
  }
  EXPECT_FALSE(watcher.lost(*watcher.indexOf(watchId(src))));
  EXPECT_TRUE(watcher.lost(*watcher.indexOf(watchId(deep))));
  // A lost file is looked at again when it is served.
  ASSERT_TRUE(watcher.lost(*watcher.indexOf(watchId(app))));
  tmp.write("src/app.ts", "e");
  ASSERT_TRUE(watcher.addFile(app, watchId(app), options::Loader::ts).ok());
  EXPECT_FALSE(watcher.lost(*watcher.indexOf(watchId(app))));
}

}  // namespace
}  // namespace qir::watcher
