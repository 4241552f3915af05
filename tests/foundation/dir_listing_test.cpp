// Directory listings of real temporary trees: member kinds, symbolic links
// (to directories, files, nothing, a FIFO), names that differ only in case,
// long names, and the outcomes the layer remembers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <thread>
#include <vector>
#include <string>

#include "fs/fs.h"
#include "support/support.h"

namespace {

using qir::Error;
using qir::fs::DirEntry;
using qir::fs::Entry;
using qir::fs::EntryKind;
using qir::fs::RealFS;
using qir::test::TempDir;

// Lists real temporary trees through RealFS and checks both the entries and what is remembered
// about them. readDirectory has two levels of result: an outer error when the directory cannot be
// opened, which is not kept, and a ListingResult that is kept per path and may itself hold a read
// error. Until forgetDirectory is called the same pointer comes back, even after the directory
// changed. The RealFS returned here is shared between tests, so each works on a temporary tree of
// its own. Kinds of symbolic links are found later, on demand.
RealFS& realFS() {
  static RealFS fs("/");
  return fs;
}

std::map<std::string, Entry*> members(const DirEntry& d) {
  std::map<std::string, Entry*> out;
  for (size_t i = 0; i < d.size(); i++) out[std::string(d.at(i)->base())] = d.at(i);
  return out;
}

// Builds the tree that the fixture tests list: plain members, two names that differ only in case,
// and links to a directory, a file, a FIFO, nothing, and each other. It needs a file system that
// tells README from readme.
class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.write("file.js", "x");
    tmp.mkdir("sub");
    tmp.write("sub/inner.ts", "y");
    tmp.write("README", "upper");
    tmp.write("readme", "lower");
    tmp.write(longName, "long");
    tmp.symlink(tmp / "sub", "link-to-dir");
    tmp.symlink("file.js", "link-to-file");
    tmp.symlink(tmp / "missing", "dangling");
    ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
    tmp.symlink(tmp / "pipe", "link-to-pipe");
    tmp.symlink("loop-b", "loop-a");
    tmp.symlink("loop-a", "loop-b");
  }
  TempDir tmp;
  const std::string longName = "a-member-name-of-forty-one-bytes-long.js";
};

TEST_F(Listing, MembersAndKinds) {
  auto r = realFS().readDirectory(tmp.path());
  ASSERT_TRUE(r.ok()) << qir::errorName(r.error());
  ASSERT_TRUE((*r)->ok());
  const DirEntry& d = *(*r)->entries;
  EXPECT_EQ(d.dir, tmp.path());
  auto m = members(d);

  struct Case {
    std::string name;
    EntryKind listedKind;
    bool needStat;
  };
  // Links are not followed while listing, so a link is first recorded as File with need_stat set,
  // whatever it points to; even link-to-dir is a File at this stage.
  const Case cases[] = {
      {"file.js", EntryKind::File, false},      {"sub", EntryKind::Dir, false},
      {"README", EntryKind::File, false},       {"readme", EntryKind::File, false},
      {longName, EntryKind::File, false},       {"link-to-dir", EntryKind::File, true},
      {"link-to-file", EntryKind::File, true},  {"dangling", EntryKind::File, true},
      {"link-to-pipe", EntryKind::File, true},  {"loop-a", EntryKind::File, true},
  };
  // The FIFO itself is not kept; everything else is.
  EXPECT_EQ(m.count("pipe"), 0u);
  EXPECT_EQ(m.size(), std::size(cases) + 1);  // + loop-b
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(m.count(c.name), 1u);
    Entry* e = m[c.name];
    // The cached field is read directly, because calling kind() would examine the link and clear
    // need_stat before the next check.
    EXPECT_EQ(e->cache.kind, c.listedKind);
    EXPECT_EQ(e->need_stat.load(), c.needStat);
    EXPECT_EQ(e->dir, tmp.path());
    auto found = d.get(c.name);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->entry, e);
    EXPECT_FALSE(found->diff.has_value());
  }
}

TEST_F(Listing, SymbolicLinkKindsAreFoundLazily) {
  auto r = realFS().readDirectory(tmp.path());
  ASSERT_TRUE(r.ok());
  const DirEntry& d = *(*r)->entries;
  struct Case {
    std::string name;
    EntryKind kind;
    std::string target;  // "" when none
  };
  // Targets come back as full paths: the link made with the relative text file.js reports the path
  // below tmp. A link that cannot be followed falls back to File with an empty target, and
  // ordinary members have an empty target too.
  const Case cases[] = {
      {"link-to-dir", EntryKind::Dir, tmp / "sub"},
      {"link-to-file", EntryKind::File, tmp / "file.js"},
      // Examined with stat: a FIFO behind a link is never opened.
      {"link-to-pipe", EntryKind::File, tmp / "pipe"},
      {"dangling", EntryKind::File, ""},
      {"loop-a", EntryKind::File, ""},
      {"sub", EntryKind::Dir, ""},
      {"file.js", EntryKind::File, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Entry* e = d.get(c.name)->entry;
    EXPECT_EQ(e->kind(realFS()), c.kind);
    EXPECT_EQ(e->symlink(realFS()), c.target);
    EXPECT_FALSE(e->need_stat.load());
  }
}

TEST_F(Listing, KindErrors) {
  struct Case {
    std::string base;
    Error error;
  };
  // Unlike Entry::kind, which falls back to File, this call passes on why the link could not be
  // followed. A name that is not on disk gives Unexpected rather than FileNotFound, so it can be
  // told from a dangling link.
  const Case cases[] = {
      {"dangling", Error::FileNotFound},
      {"loop-a", Error::SymLinkLoop},
      {"no-such-member", Error::Unexpected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    auto k = realFS().kind(tmp.path(), c.base);
    ASSERT_FALSE(k.ok());
    EXPECT_EQ(k.error(), c.error);
  }
  auto rel = RealFS("/").kind(tmp.path() + "/sub", "../link-to-dir");
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(rel->kind, EntryKind::Dir);
  EXPECT_EQ(realFS().kind(tmp.path(), std::string(1100, 'n')).error(), Error::NameTooLong);
}

TEST_F(Listing, NamesKeepTheirOwnSpelling) {
  auto r = realFS().readDirectory(tmp.path());
  ASSERT_TRUE(r.ok());
  const DirEntry& d = *(*r)->entries;
  // README and readme are two members, each found only by its own name.
  Entry* upper = d.get("README")->entry;
  Entry* lower = d.get("readme")->entry;
  EXPECT_NE(upper, lower);
  EXPECT_EQ(upper->base(), "README");
  EXPECT_EQ(lower->base(), "readme");

  struct Case {
    std::string query;
    bool exact;
    std::string hint;  // "" when none
  };
  // A hint is given when a member differs from the query only in case; an exact match gives none,
  // and neither does a prefix such as file.j or a longer file.jsx.
  const Case cases[] = {
      {"README", true, ""},
      {"readme", true, ""},
      {"Readme", false, "README"},
      {"FILE.JS", false, "file.js"},
      {"Sub", false, "sub"},
      {"nothing", false, ""},
      {"", false, ""},
      {"file.j", false, ""},
      {"file.jsx", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto found = d.get(c.query);
    EXPECT_EQ(found.has_value(), c.exact);
    auto hint = d.caseDifference(c.query);
    if (c.hint.empty()) {
      EXPECT_FALSE(hint.has_value());
    } else {
      ASSERT_TRUE(hint.has_value());
      // Either README or readme may be offered for "Readme".
      if (c.query == "Readme")
        EXPECT_TRUE(hint->actual == "README" || hint->actual == "readme");
      else
        EXPECT_EQ(hint->actual, c.hint);
      EXPECT_EQ(hint->query, c.query);
      EXPECT_EQ(hint->dir, tmp.path());
    }
  }
}

TEST_F(Listing, LongNamesAndFixedQueries) {
  tmp.write("package.json", "{}");
  tmp.write("TSCONFIG.json", "{}");
  auto r = realFS().readDirectory(tmp.path());
  ASSERT_TRUE(r.ok());
  const DirEntry& d = *(*r)->entries;
  auto longFound = d.get(longName);
  ASSERT_TRUE(longFound.has_value());
  EXPECT_EQ(longFound->entry->base(), longName);
  EXPECT_FALSE(d.get(longName.substr(0, 30)).has_value());

  EXPECT_TRUE(d.getComptimeQuery(qir::fs::kPackageJson).has_value());
  EXPECT_FALSE(d.getComptimeQuery(qir::fs::kTsconfigJson).has_value());
  EXPECT_FALSE(d.getComptimeQuery(qir::fs::kJsconfigJson).has_value());
  EXPECT_EQ(d.caseDifference("tsconfig.json")->actual, "TSCONFIG.json");
}

TEST(ListingOutcomes, ListedOnceAndForgotten) {
  TempDir tmp;
  tmp.write("a.js", "");
  auto first = realFS().readDirectory(tmp.path());
  ASSERT_TRUE(first.ok());
  tmp.write("b.js", "");
  auto second = realFS().readDirectory(tmp.path());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);
  EXPECT_FALSE((*second)->entries->get("b.js").has_value());

  // The caller's text may go away: the listing keeps its own copy.
  std::string key = tmp.path();
  auto viaCopy = realFS().readDirectory(std::string(key));
  EXPECT_EQ(*viaCopy, *first);
  EXPECT_NE((*first)->entries->dir.data(), key.data());

  realFS().forgetDirectory(tmp.path());
  auto fresh = realFS().readDirectory(tmp.path());
  ASSERT_TRUE(fresh.ok());
  EXPECT_NE(*fresh, *first);
  EXPECT_TRUE((*fresh)->entries->get("b.js").has_value());
  // Forgetting what was never listed does nothing.
  realFS().forgetDirectory(tmp / "never");
}

// A directory forgotten after a change is listed again through the one
// descriptor its path has, whatever became of it: changed, replaced by a
// new directory (the descriptor is pointed at that one, not kept on the
// deleted one), moved away (nothing to list until a directory is there
// again). However often that happens, the path holds one descriptor.
TEST(ListingOutcomes, AForgottenDirectoryIsListedThroughItsOneDescriptor) {
  TempDir tmp;
  const std::string dir = tmp / "src";
  tmp.write("src/first.js", "");
  auto first = realFS().readDirectory(dir);
  ASSERT_TRUE(first.ok() && (*first)->ok());
  const int fd = (*first)->entries->fd;
  ASSERT_NE(fd, qir::fs::kNoFd);
  // Asks the kernel which path a descriptor refers to now. For a removed directory Linux adds "
  // (deleted)" to the path, so the comparison with dir also fails for a descriptor left on the old
  // directory.
  auto named = [](int descriptor) {
    char buf[4096];
    ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
  };
  auto sh = [&](const std::string& command) {
    ASSERT_EQ(std::system(("cd " + tmp.path() + " && " + command).c_str()), 0) << command;
  };
  // Taken after the first listing, so the descriptor for src is already counted; the number has to
  // be the same after 20 rounds of 5 changes.
  const size_t open_before = qir::test::filesUnder("/proc/self/fd", {""}).size();
  struct Case {
    const char* what;
    const char* command;
    const char* member;  // what the listing holds now; null: nothing to list
  };
  // Each command starts from what the one before left behind, so the order matters: "moved away"
  // leaves no src, and the last case makes it again for the next round.
  const Case cases[] = {
      {"changed", "touch src/changed.js", "changed.js"},
      {"replaced", "rm -rf src && mkdir src && touch src/replaced.js", "replaced.js"},
      {"renamed over", "mkdir other && touch other/renamed.js && mv src gone && mv other src && rm -rf gone",
       "renamed.js"},
      {"moved away", "mv src away", nullptr},
      {"a directory again", "mkdir src && touch src/again.js", "again.js"},
  };
  for (int round = 0; round < 20; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // From the second round on, away already exists and mv would put src inside it instead of
      // renaming it, so the old one is removed first.
      if (round > 0 && c.member == nullptr) sh("rm -rf away");
      sh(c.command);
      realFS().forgetDirectory(dir);
      auto listed = realFS().readDirectory(dir);
      if (!c.member) {
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error(), Error::FileNotFound);
        continue;
      }
      ASSERT_TRUE(listed.ok() && (*listed)->ok());
      EXPECT_TRUE((*listed)->entries->get(c.member).has_value());
      EXPECT_EQ((*listed)->entries->fd, fd);
      EXPECT_EQ(named(fd), dir);
    }
  }
  EXPECT_EQ(qir::test::filesUnder("/proc/self/fd", {""}).size(), open_before);
}

TEST(ListingOutcomes, OpenErrorsAreNotRemembered) {
  TempDir tmp;
  tmp.write("plain", "x");
  struct Case {
    std::string path;
    Error error;
  };
  // The long path is a slash and 1023 letters, 1024 bytes in all. The text of the last case is
  // built with an explicit length of 4, since the embedded NUL would otherwise end it at /a.
  const Case cases[] = {
      {tmp / "missing", Error::FileNotFound},
      {tmp / "plain", Error::NotDir},
      {tmp / "plain/below", Error::NotDir},
      {"/" + std::string(1023, 'd'), Error::NameTooLong},
      {tmp.path() + std::string("/a\0b", 4), Error::BadPathName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 80));
    // The second round would differ if the failure had been stored as a listing, because
    // readDirectory would then succeed with an error inside.
    for (int round = 0; round < 2; round++) {
      auto r = realFS().readDirectory(c.path);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // A directory made after a failed attempt is listed.
  tmp.mkdir("missing");
  tmp.write("missing/now.js", "");
  auto later = realFS().readDirectory(tmp / "missing");
  ASSERT_TRUE(later.ok());
  EXPECT_TRUE((*later)->entries->get("now.js").has_value());
}

// Runs in a child process and reports through its exit code: 10 to 13 name the step that failed,
// and 0 means that both calls gave AccessDenied. The group is changed before the user, because a
// process that has given up root may no longer change its group. _exit leaves without running the
// exit handlers inherited from the parent.
void listAsUnprivileged(const std::string& dir) {
  // Root reads every directory: drop to an ordinary user first.
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(10);
  RealFS fs("/");
  auto r = fs.readDirectory(dir);
  if (r.ok()) _exit(11);
  if (r.error() != Error::AccessDenied) _exit(12);
  auto k = fs.kind(dir, "x");
  if (k.ok() || k.error() != Error::AccessDenied) _exit(13);
  _exit(0);
}

TEST(ListingOutcomesDeathTest, PermissionDenied) {
  TempDir tmp;
  tmp.mkdir("closed");
  tmp.write("closed/x", "");
  // With mode 0 an ordinary user cannot open the directory, while the parent gets 0755 so that the
  // refusal comes from closed and not from the way to it.
  ASSERT_EQ(::chmod((tmp / "closed").c_str(), 0), 0);
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  // The exit test runs the call in a child, so giving up root does not affect this process, which
  // can still restore the mode afterwards.
  EXPECT_EXIT(listAsUnprivileged(tmp / "closed"), ::testing::ExitedWithCode(0), "");
  ::chmod((tmp / "closed").c_str(), 0700);
}

TEST(ListingOutcomes, FailureWhileReadingIsRemembered) {
  TempDir tmp;
  std::string file = tmp.write("not-a-dir", "x");
  // A descriptor of a regular file opens fine but cannot be read as a
  // directory: the failure becomes the listing.
  auto fd = qir::platform::openFileAt(qir::fs::kNoFd, file);
  ASSERT_TRUE(fd.ok());
  auto r1 = realFS().readDirectory(file, *fd);
  ASSERT_TRUE(r1.ok());
  EXPECT_FALSE((*r1)->ok());
  EXPECT_EQ((*r1)->err, Error::NotDir);
  // Without a descriptor, opening a regular file as a directory would fail in the outer result, as
  // for plain above. Getting ok and the same pointer shows that the stored failure was returned.
  auto r2 = realFS().readDirectory(file);
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(*r1, *r2);
  // The caller's descriptor is left open.
  EXPECT_EQ(::fcntl(*fd, F_GETFD), FD_CLOEXEC);
  qir::platform::closeFd(*fd);
}

TEST(ListingOutcomes, CallersDescriptorIsUsedAndKept) {
  TempDir tmp;
  tmp.write("x.js", "");
  auto fd = qir::platform::openDirAt(qir::fs::kNoFd, tmp.path());
  ASSERT_TRUE(fd.ok());
  auto r = realFS().readDirectory(tmp.path(), *fd);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE((*r)->ok());
  // The listing holds on to the caller's descriptor instead of opening another, so the test does
  // not close it while the listing is remembered.
  EXPECT_EQ((*r)->entries->fd, *fd);
  EXPECT_TRUE((*r)->entries->get("x.js").has_value());
  EXPECT_GE(qir::fs::max_fd.load(), *fd);
}

TEST(ListingOutcomes, ManyMembersAndEmptyDirectory) {
  TempDir tmp;
  tmp.mkdir("empty");
  auto empty = realFS().readDirectory(tmp / "empty");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)->entries->size(), 0u);
  EXPECT_FALSE((*empty)->entries->get("x").has_value());

  // More members than the static entry slots and one getdents batch.
  tmp.mkdir("many");
  const int n = 2600;
  for (int i = 0; i < n; i++) tmp.write("many/m" + std::to_string(i) + (i % 2 ? ".JS" : ".js"), "");
  auto many = realFS().readDirectory(tmp / "many");
  ASSERT_TRUE(many.ok());
  const DirEntry& d = *(*many)->entries;
  EXPECT_EQ(d.size(), static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    std::string name = "m" + std::to_string(i) + (i % 2 ? ".JS" : ".js");
    auto f = d.get(name);
    ASSERT_TRUE(f.has_value()) << name;
    EXPECT_EQ(f->entry->base(), name);
  }
}

}  // namespace

namespace {

TEST(ListingThreads, EveryThreadSeesTheOneListing) {
  TempDir tmp;
  const int dirs = 40, threads = 8;
  for (int i = 0; i < dirs; i++) {
    std::string d = "d" + std::to_string(i);
    tmp.write(d + "/a.js", "");
    tmp.mkdir(d + "/target");
    tmp.symlink(tmp / (d + "/target"), d + "/link");
  }
  // One row per thread and one cell per directory, allocated before the threads start, so they
  // write without a lock and the pointers can be compared cell by cell after join.
  std::vector<std::vector<qir::fs::ListingResult*>> seen(threads, std::vector<qir::fs::ListingResult*>(dirs));
  std::vector<int> linkDirs(threads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      for (int k = 0; k < dirs; k++) {
        // Threads start 5 apart and wrap around: thread 3 begins at d15 and ends at d14. Each goes
        // through all 40 directories, so the same path is listed and its link examined from
        // several threads.
        int i = (k + t * 5) % dirs;
        auto r = realFS().readDirectory(tmp / ("d" + std::to_string(i)));
        if (!r.ok() || !(*r)->ok()) continue;
        seen[t][i] = *r;
        auto link = (*r)->entries->get("link");
        if (link && link->entry->kind(realFS()) == EntryKind::Dir) linkDirs[t]++;
      }
    });
  for (auto& th : pool) th.join();
  for (int i = 0; i < dirs; i++) {
    ASSERT_NE(seen[0][i], nullptr);
    for (int t = 1; t < threads; t++) EXPECT_EQ(seen[t][i], seen[0][i]);
    EXPECT_EQ(seen[0][i]->entries->size(), 3u);
  }
  for (int t = 0; t < threads; t++) EXPECT_EQ(linkDirs[t], dirs);
}

}  // namespace
