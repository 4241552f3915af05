// PathName: the split of a path, its directory with separator and the
// identifier stem of a file.

#include <gtest/gtest.h>

#include "fs/path.h"

namespace {

using qir::fs::Path;
using qir::fs::PathName;

// One row holds a path and the parts expected from it. A null dir means the split reports no
// directory, while an empty string means it reports one that is empty: "README" has the first,
// "/x.js" the second, and both still give "./" from dirWithTrailingSlash.
struct SplitCase {
  const char* path;
  const char* dir;  // nullptr: absent
  const char* base;
  const char* ext;
  const char* filename;
  const char* dirWithSlash;
};

// Trailing separators stay in filename but not in base, unless no separator precedes the name:
// "a/b/" has base "b", while "abc/" keeps "abc/" as its base. Of doubled separators the split
// takes one, so "a//b//" has dir "a/", to which no second slash is added.
TEST(PathName, SplitTable) {
  const SplitCase cases[] = {
      {"src/app/index.tsx", "src/app", "index", ".tsx", "index.tsx", "src/app/"},
      {"/x.js", "", "x", ".js", "/x.js", "./"},
      {"a/b/", "a", "b", "", "b/", "a/"},
      {"a//b//", "a/", "b", "", "b//", "a/"},
      {"abc/", nullptr, "abc/", "", "abc/", "./"},
      {"README", nullptr, "README", "", "README", "./"},
      {".env", nullptr, "", ".env", ".env", "./"},
      {"dir/.env", "dir", "", ".env", ".env", "dir/"},
      {"/p/lib.min.js", "/p", "lib.min", ".js", "lib.min.js", "/p/"},
      {"a.b/c", "a.b", "c", "", "c", "a.b/"},
      {"/", nullptr, "/", "", "/", "./"},
      {"", nullptr, "", "", "", "./"},
      {"back\\slash.js", nullptr, "back\\slash", ".js", "back\\slash.js", "./"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    PathName n = PathName::init(c.path);
    if (c.dir) {
      ASSERT_TRUE(n.dir.has_value());
      EXPECT_EQ(*n.dir, c.dir);
    } else {
      EXPECT_FALSE(n.dir.has_value());
    }
    EXPECT_EQ(n.base, c.base);
    EXPECT_EQ(n.ext, c.ext);
    EXPECT_EQ(n.filename, c.filename);
    EXPECT_EQ(n.dirWithTrailingSlash(), c.dirWithSlash);
  }
}

// The parts point into the caller's string, so it must outlive the PathName. In this text the name
// starts at byte 10 and the extension, dot included, at byte 14.
TEST(PathName, PartsAreSlicesOfThePath) {
  std::string text = "/root/src/main.ts";
  PathName n = PathName::init(text);
  EXPECT_EQ(n.base.data(), text.data() + 10);
  EXPECT_EQ(n.dir->data(), text.data());
  EXPECT_EQ(n.ext.data(), text.data() + 14);
}

// A file named index takes its directory's name, or stays "index" where there is none. A run of
// unusable bytes becomes one underscore: the two bytes of the accented letter and the hyphen after
// it give "caf_x". A leading digit gets an underscore in front.
TEST(PathName, NonUniqueNameTable) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"lib/util.js", "util"},
      {"react.js", "react"},
      {"/x/node_modules/lodash/index.js", "lodash"},
      {"/p/src/components/index.js", "components"},
      {"components/index.js", "components"},
      {"/index.js", "index"},
      {"index.js", "index"},
      {"/p/my-lib/index.js", "my_lib"},
      {"/p/lodash.merge/index.js", "lodash_merge"},
      {"/p/2d-array.js", "_2d_array"},
      {"/p/$jquery.js", "$jquery"},
      {"/p/.env", "_"},
      {"/p/caf\xc3\xa9-x.js", "caf_x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathName::init(c.path).nonUniqueNameString().valueOr("?"), c.name);
  }
}

TEST(PathRecord, FilePathRecord) {
  Path p("/a/b/c.ts");
  EXPECT_EQ(p.pretty, "/a/b/c.ts");
  EXPECT_EQ(p.text, "/a/b/c.ts");
  EXPECT_EQ(p.pre_symlink_text, "");
  EXPECT_EQ(p.namespace_, "file");
  EXPECT_TRUE(p.isFile());
  EXPECT_FALSE(p.is_disabled);
  EXPECT_EQ(p.name.base, "c");
  EXPECT_EQ(p.name.ext, ".ts");
  Path d = Path::initWithNamespace("data:text/plain,x", "dataurl");
  EXPECT_FALSE(d.isFile());
}

}  // namespace
