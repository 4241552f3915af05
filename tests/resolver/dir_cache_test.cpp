// The directory-record cache: records and their parents, missing
// directories, keys, the watcher's removal, records that never move past the
// static slots, the directory-watch hook, debug notes, and resolutions from
// several threads at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "resolver_fixture.h"

namespace qir::resolver::test {
namespace {

using js_ast::ImportKind;

TEST(DirCache, RecordsAndTheirParents) {
  Tree tree;
  tree.files({{"a/b/c/x.js", ""},
              {"a/node_modules/p/index.js", ""},
              {"a/b/node_modules", "a file, not a directory"},
              {"a/node_modules/node_modules/q/index.js", ""},
              {"a/b/package.json", R"({"name":"b","browser":{"./x.js":false}})"},
              {"a/b/c/package.json", R"({"name":"c","browser":{}})"}});
  auto c = tree.resolver->dirInfoCached(tree / "a/b/c", *tree.log);
  ASSERT_TRUE(c.ok() && *c);
  const DirInfo* b = tree.resolver->dirInfoAt((*c)->parent_index);
  ASSERT_NE(b, nullptr);
  const DirInfo* a = tree.resolver->dirInfoAt(b->parent_index);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ((*c)->path, tree / "a/b/c");
  EXPECT_EQ(b->path, tree / "a/b");
  EXPECT_EQ(a->path, tree / "a");
  // The walk reaches the root.
  const DirInfo* top = a;
  while (const DirInfo* up = tree.resolver->dirInfoAt(top->parent_index)) top = up;
  EXPECT_EQ(top->path, "/");
  EXPECT_TRUE(a->has_node_modules);
  EXPECT_FALSE(b->has_node_modules);  // a file named node_modules
  auto nm = tree.resolver->dirInfoCached(tree / "a/node_modules", *tree.log);
  ASSERT_TRUE(nm.ok() && *nm);
  EXPECT_FALSE((*nm)->has_node_modules);  // itself named node_modules
  // Browser scope: b's map governs c, whose own map is empty.
  EXPECT_EQ(b->browser_scope_index, b->index);
  EXPECT_EQ((*c)->browser_scope_index, b->index);
  EXPECT_EQ(a->browser_scope_index, allocators::IndexType::notFound());
  EXPECT_EQ((*c)->package_json->name, "c");
  EXPECT_EQ(a->package_json, nullptr);
  // Asked again: the same record.
  auto again = tree.resolver->dirInfoCached(tree / "a/b/c", *tree.log);
  EXPECT_EQ(*again, *c);
}

TEST(DirCache, MissingDirectoriesAndKeys) {
  Tree tree;
  tree.files({{"a/x.js", ""}});
  auto missing = tree.resolver->dirInfoCached(tree / "a/missing", *tree.log);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, nullptr);
  EXPECT_EQ(tree.messages(), "");
  // Made later: found, since nothing was marked.
  tree.files({{"a/missing/y.js", ""}});
  auto made = tree.resolver->dirInfoCached(tree / "a/missing", *tree.log);
  ASSERT_TRUE(made.ok() && *made);
  // A file is no directory.
  auto file = tree.resolver->dirInfoCached(tree / "a/x.js", *tree.log);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*file, nullptr);
  // With and without a trailing slash: two keys.
  auto plain = tree.resolver->dirInfoCached(tree / "a", *tree.log);
  auto slashed = tree.resolver->dirInfoCached(tree / "a/", *tree.log);
  ASSERT_TRUE(plain.ok() && slashed.ok() && *plain && *slashed);
  EXPECT_NE(*plain, *slashed);
  EXPECT_EQ((*slashed)->path, tree / "a/");
  // Relative paths are not directories of the cache.
  auto rel = tree.resolver->dirInfoCached("a", *tree.log);
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(*rel, nullptr);
  // Paths too long to open: an error, reported once, then none.
  std::string tooLong = tree / std::string(1100, 'z');
  auto longDir = tree.resolver->dirInfoCached(tooLong, *tree.log);
  ASSERT_TRUE(longDir.ok());
  EXPECT_EQ(*longDir, nullptr);
  EXPECT_NE(tree.messages().find("NameTooLong"), std::string::npos);
}

TEST(DirCache, WatcherRemovalRebuildsTheRecord) {
  Tree tree;
  tree.files({{"src/a.js", ""}});
  EXPECT_EQ(tree.resolveText(tree / "src", "./b"), "error: ModuleNotFound");
  tree.files({{"src/b.js", ""}});
  // The listing is cached: the new file is not seen yet.
  EXPECT_EQ(tree.resolveText(tree / "src", "./b"), "error: ModuleNotFound");
  Resolver::forgetDirectory(*tree.fs, tree / "src", tree.map.get());
  EXPECT_EQ(tree.resolveText(tree / "src", "./b"), tree / "src/b.js");
}

TEST(DirCache, RecordsNeverMovePastTheStaticSlots) {
  Tree tree;
  constexpr int kDirs = 700;
  for (int i = 0; i < kDirs; i++) tree.files({{"d" + std::to_string(i) + "/index.js", ""}});
  auto first = tree.resolver->dirInfoCached(tree / "d0", *tree.log);
  ASSERT_TRUE(first.ok() && *first);
  DirInfo* firstRecord = *first;
  std::string firstPath(firstRecord->path);
  for (int i = 0; i < kDirs; i++) {
    std::string dir = "d" + std::to_string(i);
    ASSERT_EQ(tree.resolveText(tree.tmp.path(), "./" + dir), tree / (dir + "/index.js"));
  }
  EXPECT_TRUE(tree.map->overflowCreated());
  EXPECT_GT(tree.map->overflowCount(), 0u);
  auto again = tree.resolver->dirInfoCached(tree / "d0", *tree.log);
  EXPECT_EQ(*again, firstRecord);
  EXPECT_EQ(firstRecord->path, firstPath);
  auto last = tree.resolver->dirInfoCached(tree / ("d" + std::to_string(kDirs - 1)), *tree.log);
  ASSERT_TRUE(last.ok() && *last);
  EXPECT_EQ(tree.resolver->dirInfoAt((*last)->parent_index)->path, tree.tmp.path());
}

struct HookCalls {
  std::vector<std::string> dirs;
  fs::FileSystem* fs = nullptr;
  DirInfoMap* map = nullptr;
  bool lockFree = true;
};

// The hook runs with no lock of the resolver held: another thread may
// change the records meanwhile (the watcher forgets a directory).
void recordHook(void* context, std::string_view dir) {
  auto* calls = static_cast<HookCalls*>(context);
  calls->dirs.emplace_back(dir);
  auto other = std::async(std::launch::async, [calls] {
    Resolver::forgetDirectory(*calls->fs, "/no-such-directory-of-the-test", calls->map);
  });
  if (other.wait_for(std::chrono::seconds(10)) != std::future_status::ready) calls->lockFree = false;
}

// Each directory is handed to the hook before it is read, once per record
// made: a directory forgotten is handed over again, one recorded is not.
TEST(DirCache, DirectoryWatchHook) {
  Tree tree;
  tree.files({{"src/a.js", ""}, {"src/lib/b.js", ""}});
  HookCalls calls;
  calls.fs = tree.resolver->fs;
  calls.map = tree.map.get();
  tree.resolver->directory_watch_hook = DirectoryWatchHook{recordHook, &calls};
  EXPECT_EQ(tree.resolveText(tree / "src", "./a"), tree / "src/a.js");
  // From the top down, the tree's own directory and src last.
  ASSERT_GE(calls.dirs.size(), 2u);
  EXPECT_EQ(calls.dirs.front(), "/");
  EXPECT_EQ(calls.dirs[calls.dirs.size() - 2], tree.tmp.path());
  EXPECT_EQ(calls.dirs.back(), tree / "src");
  EXPECT_TRUE(calls.lockFree);
  calls.dirs.clear();
  // The file step finds nothing, then the directory step reads none.
  EXPECT_EQ(tree.resolveText(tree / "src", "./nope"), "error: ModuleNotFound");
  EXPECT_EQ(tree.resolveText(tree / "src", "./lib/b"), tree / "src/lib/b.js");
  EXPECT_EQ(calls.dirs, (std::vector<std::string>{tree / "src/nope", tree / "src/lib"}));
  calls.dirs.clear();
  Resolver::forgetDirectory(*tree.fs, tree / "src", tree.map.get());
  EXPECT_EQ(tree.resolveText(tree / "src", "./a"), tree / "src/a.js");
  EXPECT_EQ(calls.dirs, std::vector<std::string>{tree / "src"});
  // Without a context nothing is called.
  tree.resolver->directory_watch_hook = DirectoryWatchHook{recordHook, nullptr};
  Resolver::forgetDirectory(*tree.fs, tree / "src", tree.map.get());
  EXPECT_EQ(tree.resolveText(tree / "src", "./a"), tree / "src/a.js");
  EXPECT_EQ(calls.dirs.size(), 1u);
}

TEST(DebugNotes, OneMessagePerResolution) {
  struct Case {
    logger::LogLevel level;
    const char* import;
    size_t messages;
    logger::MsgKind kind;
  };
  const Case cases[] = {
      {logger::LogLevel::warn, "pkg", 0, logger::MsgKind::verbose},
      {logger::LogLevel::warn, "missing", 0, logger::MsgKind::verbose},
      {logger::LogLevel::verbose, "pkg", 1, logger::MsgKind::verbose},
      {logger::LogLevel::verbose, "missing", 1, logger::MsgKind::debug},
      {logger::LogLevel::debug, "missing", 0, logger::MsgKind::debug},  // notes are kept at verbose only
      {logger::LogLevel::debug, "pkg", 0, logger::MsgKind::verbose},
  };
  Tree tree;
  tree.files({{"node_modules/pkg/package.json", R"({"main":"main.js"})"}, {"node_modules/pkg/main.js", ""}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.import) + " at level " + std::to_string(static_cast<int>(c.level)));
    ResolverSetup setup;
    setup.level = c.level;
    tree.reset(setup);
    (void)tree.resolver->resolve(tree.tmp.path(), c.import, ImportKind::stmt, *tree.log);
    ASSERT_EQ(tree.log->msgs.size(), c.messages);
    EXPECT_EQ(tree.log->errors + tree.log->warnings, 0u);
    if (!c.messages) continue;
    const logger::Msg& m = tree.log->msgs[0];
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.data.text, "");
    ASSERT_FALSE(m.notes.empty());
    EXPECT_EQ(m.notes[0].text, "Searching for " + std::string(c.import) + " in \"node_modules\" directories starting from \"" +
                                   tree.tmp.path() + "\"");
    EXPECT_EQ(m.notes[1].text, " Checking for a package in the directory \"" + (tree / "node_modules/") + c.import + "\"");
    // The package's own folder is read first, for its "exports".
    bool attempted = false;
    for (size_t i = 2; i < m.notes.size(); i++)
      attempted = attempted || m.notes[i].text == " Attempting to load \"" + (tree / "node_modules/") + c.import + "\" as a file";
    EXPECT_TRUE(attempted);
  }
  // Two resolutions: two messages, each with its own notes.
  ResolverSetup verbose;
  verbose.level = logger::LogLevel::verbose;
  tree.reset(verbose);
  ASSERT_TRUE(tree.resolver->resolve(tree.tmp.path(), "pkg", ImportKind::stmt, *tree.log).ok());
  ASSERT_TRUE(tree.resolver->resolve(tree.tmp.path(), "https://x", ImportKind::stmt, *tree.log).ok());
  ASSERT_EQ(tree.log->msgs.size(), 2u);
  ASSERT_EQ(tree.log->msgs[1].notes.size(), 1u);
  EXPECT_EQ(tree.log->msgs[1].notes[0].text, "Marking this path as implicitly external");
  // The main-field notes, in order.
  std::vector<std::string> notes;
  for (const auto& n : tree.log->msgs[0].notes) notes.emplace_back(n.text);
  std::string joined;
  for (const auto& n : notes) joined += n + "\n";
  EXPECT_NE(joined.find("  Searching for main fields in \"" + (tree / "node_modules/pkg/package.json") + "\"\n"
                        "  Did not find main field \"browser\"\n"
                        "  Did not find main field \"module\"\n"
                        "  Found main field \"main\" with path \"main.js\"\n"),
            std::string::npos)
      << joined;
  // The indent is back at zero after the resolution: the next one's notes
  // start where the first one's did.
  ASSERT_TRUE(tree.resolver->resolve(tree.tmp.path(), "pkg", ImportKind::stmt, *tree.log).ok());
  ASSERT_EQ(tree.log->msgs.size(), 3u);
  ASSERT_FALSE(tree.log->msgs[2].notes.empty());
  EXPECT_EQ(tree.log->msgs[2].notes[0].text, tree.log->msgs[0].notes[0].text);
}

// Resolutions run side by side: threads with resolvers of their own over
// one record map, and threads sharing one resolver (as a build's do).
TEST(DirCache, ResolvesFromManyThreads) {
  for (bool one_resolver : {false, true}) {
    Tree tree;
    constexpr int kPackages = 40;
    for (int i = 0; i < kPackages; i++) {
      std::string p = "node_modules/p" + std::to_string(i);
      tree.files({{p + "/package.json", R"({"name":"p)" + std::to_string(i) + R"(","main":"lib/main"})"},
                  {p + "/lib/main.js", ""},
                  {"src/s" + std::to_string(i) + "/index.ts", ""}});
    }
    logger::Log shared_log;
    Resolver shared(options::BundleOptions{}, tree.fs.get(), false, tree.map.get());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
      threads.emplace_back([&, t] {
        logger::Log log;
        Resolver own(options::BundleOptions{}, tree.fs.get(), false, tree.map.get());
        Resolver& r = one_resolver ? shared : own;
        logger::Log& messages = one_resolver ? shared_log : log;
        for (int round = 0; round < 3; round++) {
          for (int i = 0; i < kPackages; i++) {
            int k = (i + t * 5) % kPackages;
            auto pkg =
                r.resolve(tree / ("src/s" + std::to_string(k)), "p" + std::to_string(k), ImportKind::stmt, messages);
            if (!pkg.ok() ||
                pkg->paths.primary.text != tree / ("node_modules/p" + std::to_string(k) + "/lib/main.js") ||
                !pkg->package_json || pkg->package_json->name != "p" + std::to_string(k)) {
              wrong++;
            }
            auto local = r.resolve(tree / "src", "./s" + std::to_string(k), ImportKind::stmt, messages);
            if (!local.ok() || local->paths.primary.text != tree / ("src/s" + std::to_string(k) + "/index.ts")) wrong++;
          }
        }
        if (!log.msgs.empty()) wrong++;
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0) << (one_resolver ? "one resolver" : "a resolver each");
    EXPECT_TRUE(shared_log.msgs.empty());
  }
}

}  // namespace
}  // namespace qir::resolver::test
