// The import-path formats row by row, for the importing file /p/src/index.ts
// in the top-level directory /p/: what the printer writes and what messages
// show. Relative paths name the files the build writes (out/src/b.js for
// src/b.ts) and always start with "./" or "../".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "link_tree.h"

namespace qir::linker::test {
namespace {

struct Row {
  ImportPathFormat format;
  // The directory of the importing file. Most rows end it with a slash; the rows for the runtime
  // leave it off, and both forms must give correct relative paths.
  std::string dir;
  std::string target;
  std::string text;
  // The path as messages show it. It differs from text where text is no help to a reader: for
  // absolute_path it is still the relative path, as with ../lib/a.js for /p/lib/a.js.
  std::string pretty;
  // Goes into opts.serve. With it App.tsx keeps its name in the URL; without it the URL ends in
  // App.js, the name of the built file.
  bool keep_extensions = false;
  // Put between the origin and the path: "static" turns /src/App.js into /static/src/App.js.
  std::string asset_prefix;
  std::string origin = "http://localhost:3000";
};

// A linker with what it depends on, set up from one row. The resolver, queue, results and options
// are handed to it from this object, so the members have to outlive it.
class FormatTable {
 public:
  // The parameter hides the member of the same name, so fs is given this->top on purpose. A view
  // of the parameter would dangle once the constructor returns, as the default "/p/" is a
  // temporary.
  explicit FormatTable(const Row& row, const std::string& top = "/p/")
      : top(top), fs(this->top), log(logger::LogLevel::warn) {
    opts.loaders = *options::loadersFromTransformOptions(std::nullopt);
    opts.output_extensions = options::outExtensions(options::Platform::browser);
    opts.import_path_format = row.format;
    opts.serve = row.keep_extensions;
    opts.routes.asset_prefix = row.asset_prefix;
    // The URL is parsed from the member and not from the row, so the text it came from lives as
    // long as opts does.
    origin = row.origin;
    opts.origin = options::URL::parse(origin);
    // The options are complete before the resolver and the linker are made from them, and the
    // linker comes second because it needs the resolver.
    resolver = std::make_unique<resolver::Resolver>(opts, &fs, false, &map);
    linker = std::make_unique<Linker>(opts, fs, queue, *resolver, results);
  }
  /// The file system keeps a view of it.
  std::string top;
  // Must stay below top: members are initialised in the order of declaration, and this one reads
  // top.
  fs::FileSystem fs;
  logger::Log log;
  resolver::DirInfoMap map;
  std::string origin;
  options::BundleOptions opts;
  // A pointer, so that it can be made in the constructor's body after opts is filled in.
  std::unique_ptr<resolver::Resolver> resolver;
  ResolveQueue queue;
  ResolveResults results;
  // Declared after the resolver, queue and results, and therefore destroyed before them.
  std::unique_ptr<Linker> linker;
  js_ast::Arena arena;
};

TEST(ImportPathFormats, EveryRuleRowByRow) {
  using F = ImportPathFormat;
  const std::string d = "/p/src/";
  const std::vector<Row> rows = {
      {F::relative, d, "/p/src/util.ts", "./util.js", "./util.js"},
      {F::relative, d, "/p/lib/a.js", "../lib/a.js", "../lib/a.js"},
      {F::relative, d, "/p/src/c/d.tsx", "./c/d.js", "./c/d.js"},
      {F::relative, d, "/p/src/styles.css", "./styles.css", "./styles.css"},
      // Node.js's ES module loader needs the whole file name. Old behaviour,
      // replaced: "the relative rule, after which the text loses its
      // extension" (written for CommonJS `require`).
      {F::relative_nodejs, d, "/p/lib/a.js", "../lib/a.js", "../lib/a.js"},
      {F::relative_nodejs, d, "/p/src/LICENSE", "./LICENSE", "./LICENSE"},
      {F::relative_nodejs, d, "/p/src/a.b/x.ts", "./a.b/x.js", "./a.b/x.js"},
      {F::relative_nodejs, d, "/p/src/b.css", "./b.css", "./b.css"},
      {F::absolute_url, d, "/p/src/App.tsx", "http://localhost:3000/src/App.js", "http://localhost:3000/src/App.js"},
      {F::absolute_url, d, "/p/src/App.tsx", "http://localhost:3000/src/App.tsx", "http://localhost:3000/src/App.tsx",
       true},
      {F::absolute_url, d, "/p/main.ts", "http://localhost:3000/main.js", "http://localhost:3000/main.js"},
      {F::absolute_url, d, "/p/src/styles.css", "http://localhost:3000/src/styles.css",
       "http://localhost:3000/src/styles.css"},
      {F::absolute_url, d, "/q/x.js", "http://localhost:3000/q/x.js", "http://localhost:3000/q/x.js"},
      {F::absolute_url, d, "/p/src/App.tsx", "http://localhost:3000/static/src/App.js",
       "http://localhost:3000/static/src/App.js", false, "static"},
      {F::absolute_url, d, "/p/a.b/README", "http://localhost:3000/a.b/README", "http://localhost:3000/a.b/README"},
      {F::absolute_url, d, "/p/src/App.tsx", "http://localhost:3000/src/App.js", "http://localhost:3000/src/App.js",
       false, "", "http://localhost:3000/app"},
      {F::absolute_path, d, "/p/lib/a.js", "/p/lib/a.js", "../lib/a.js"},
      // The runtime records, from the directory without its slash.
      {F::relative, "/p/src", "/p/__runtime.js", "../__runtime.js", "../__runtime.js"},
      {F::relative_nodejs, "/p/src", "/p/__runtime.js", "../__runtime.js", "../__runtime.js"},
      {F::absolute_url, "/p/src", "/p/__runtime.js", "http://localhost:3000/__runtime.js",
       "http://localhost:3000/__runtime.js"},
      {F::absolute_path, "/p/src", "/p/__runtime.js", "/p/__runtime.js", "../__runtime.js"},
      {F::relative, "/p", "/p/__runtime.js", "./__runtime.js", "./__runtime.js"},
      // Above the top-level directory the build places files under "_.._".
      {F::relative, d, "/q/x.js", "../_.._/q/x.js", "../_.._/q/x.js"},
  };
  for (const Row& row : rows) {
    // A new table for each row, because the format, prefix and origin are fixed when it is built.
    FormatTable t(row);
    // The false asks for plain names, so these made-up paths need no files on disk.
    auto p = t.linker->generateImportPath(row.dir, row.target, false, t.arena);
    ASSERT_TRUE(p.ok()) << row.target;
    EXPECT_EQ(p->text, row.text) << static_cast<int>(row.format) << " " << row.target;
    EXPECT_EQ(p->pretty, row.pretty) << static_cast<int>(row.format) << " " << row.target;
    EXPECT_EQ(p->namespace_, "file");
  }
  // Kept out of the table because the loop requires a path, and this format returns an error in
  // place of one.
  Row package{F::package_path, d, "/p/lib/a.js", "", ""};
  FormatTable t(package);
  EXPECT_EQ(t.linker->generateImportPath(d, "/p/lib/a.js", false, t.arena).error(), Error::NotImplemented);
}

TEST(ImportPathFormats, HashedNamesPointAtTheBuiltCopyInTheCachingBundlerOnly) {
  TempDir tmp;
  std::string top = tmp.path() + "/";
  // A real file is needed here: the hashed name depends on the file's state on disk, including its
  // modification time.
  std::string logo = tmp.write("src/logo.png", "png bytes");
  // A stamp well in the past, so the name is usable.
  struct utimbuf old{1000000000, 1000000000};
  ASSERT_EQ(::utime(logo.c_str(), &old), 0);
  for (ImportPathFormat format : {ImportPathFormat::relative, ImportPathFormat::relative_nodejs,
                                  ImportPathFormat::absolute_url, ImportPathFormat::absolute_path}) {
    // The temporary directory has to be the top-level directory as well; under the default /p/ the
    // file would lie outside the tree.
    Row row{format, top + "src/", logo, "", ""};
    FormatTable t(row, top);
    // One of two conditions for a hashed name, the other being the true passed to
    // generateImportPath. The end of the loop turns this one off and leaves the other on.
    t.resolver->caches_files = true;
    auto name = t.linker->getHashedFilename(fs::Path(logo));
    ASSERT_TRUE(name.ok());
    // The name comes without its extension, "logo-" and a suffix, and the checks below add ".png"
    // themselves. It is copied because it is needed after further calls to the linker.
    std::string hashed(*name);
    EXPECT_TRUE(hashed.starts_with("logo-")) << hashed;
    EXPECT_EQ(*t.linker->getHashedFilename(fs::Path(logo)), hashed) << "the same file, the same name";
    auto p = t.linker->generateImportPath(top + "src/", logo, true, t.arena);
    ASSERT_TRUE(p.ok());
    switch (format) {
      case ImportPathFormat::relative:
        EXPECT_EQ(p->text, "./" + hashed + ".png");
        // Messages keep the name the user wrote, even where the printed path is hashed.
        EXPECT_EQ(p->pretty, "./logo.png");
        break;
      case ImportPathFormat::relative_nodejs: EXPECT_EQ(p->text, "./" + hashed + ".png"); break;
      case ImportPathFormat::absolute_url: EXPECT_EQ(p->text, "http://localhost:3000/src/" + hashed + ".png"); break;
      default: EXPECT_EQ(p->text, logo) << "the absolute path has no hashed form";
    }
    // The runtime records and the bundler without the cache: plain names.
    t.resolver->caches_files = false;
    auto plain = t.linker->generateImportPath(top + "src/", logo, true, t.arena);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->text.find("logo-"), std::string_view::npos) << plain->text;
  }
}

TEST(ImportPathFormats, HashedNameErrors) {
  TempDir tmp;
  std::string top = tmp.path() + "/";
  Row row{ImportPathFormat::relative, top, "", "", ""};
  FormatTable t(row, top);
  t.resolver->caches_files = true;
  // The slash and 1023 letters make 1024 characters. The file does not exist either, so the length
  // has to be rejected before the lookup, or the error would be FileNotFound.
  std::string too_long = "/" + std::string(1023, 'a');
  EXPECT_EQ(t.linker->getHashedFilename(fs::Path(too_long)).error(), Error::NameTooLong);
  std::string missing = top + "missing.png";
  // Asked through generateImportPath, to show that it passes on the error from the hashing and
  // does not fall back to a plain name.
  EXPECT_EQ(t.linker->generateImportPath(top, missing, true, t.arena).error(), Error::FileNotFound);
  // Modified a moment after now, within this second: the name could change unseen.
  std::string fresh = tmp.write("fresh.png", "x");
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Leaves more than a tenth of a second before the chosen stamp is reached. Later in the second
  // the clock could pass it before the call below, and the file would no longer count as fresh, so
  // the check is skipped.
  if (now.tv_nsec < 900000000) {
    // The first entry is the access time and the second the modification time, set to the last
    // nanosecond of the current second.
    struct timespec times[2] = {now, {now.tv_sec, 999999999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, fresh.c_str(), times, 0), 0);
    EXPECT_EQ(t.linker->getHashedFilename(fs::Path(fresh)).error(), Error::Unusable);
    // This table has seen nothing but failures, so the cache must still be empty after all three.
    // A kept failure would be returned even when the file has become usable.
    EXPECT_TRUE(t.linker->hashed_name_cache.empty()) << "a failed name is not kept";
  }
}

}  // namespace
}  // namespace qir::linker::test
