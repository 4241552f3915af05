// Outputs of `qir build --resolve disable --outdir` land in the right
// directories whatever order the entry points come in (the build keeps the
// last output directory open between files), and no output replaces an
// input, whichever path leads to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

using qir::test::filesUnder;
using qir::test::readFile;
using qir::test::runQir;
using qir::test::TempDir;

// Builds small temporary projects with qir and judges the result from the disk: which .js files
// exist, what they hold, and whether the sources survived. Every run starts from a fresh TempDir,
// writes its inputs, runs the command with a directory inside it as working directory, and reads
// the files back. The tests cover the order of entries, outputs that would land on an input, and
// inputs that lie above the working directory.
TEST(TransformOutputDirs, EveryOrderOfDirectories) {
  struct Case {
    std::string name;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"one directory", {"a/x.ts", "a/y.ts", "a/z.ts"}},
      {"back and forth", {"a/x.ts", "b/y.ts", "a/z.ts", "b/w.ts"}},
      {"deeper, shallower, top", {"a/b/c/x.ts", "a/y.ts", "top.ts", "a/b/c/z.ts", "a/b/w.ts"}},
      {"same names in sibling directories", {"a/m.ts", "b/m.ts", "a/b/m.ts", "m.ts"}},
      {"dot components", {"./a/x.ts", "a/./y.ts", "./z.ts"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.entries.size(); i++) {
      std::string entry = c.entries[i];
      // The position goes into the source, so an output stored under another entry's path shows
      // the wrong number; a/m.ts and b/m.ts would otherwise give equal text.
      dir.write(entry, "export const v: number = " + std::to_string(i) + ";\n");
    }
    std::vector<std::string> args = {"build", "--resolve", "disable", "--outdir", "dist"};
    args.insert(args.end(), c.entries.begin(), c.entries.end());
    auto r = runQir(args, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.out << r.err;
    for (size_t i = 0; i < c.entries.size(); i++) {
      std::string entry = c.entries[i];
      while (entry.starts_with("./")) entry = entry.substr(2);
      // Erasing two characters at the match drops "/." and keeps the second slash, so a/./y.ts
      // becomes a/y.ts, the form the output path is expected in.
      for (size_t dot; (dot = entry.find("/./")) != std::string::npos;) entry.erase(dot, 2);
      std::string out = dir / ("dist/" + entry.substr(0, entry.size() - 3) + ".js");
      expected.push_back(out);
      auto text = readFile(out);
      ASSERT_TRUE(text.has_value()) << c.name << ": no " << out;
      EXPECT_EQ(*text, "export const v = " + std::to_string(i) + ";\n") << c.name << ": " << out;
    }
    // The whole listing is compared, so a stray extra .js file fails the case too; the expected
    // paths are in entry order until sorted.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesUnder(dir / "dist", {".js"}), expected) << c.name;
  }
}

TEST(TransformOutputDirs, NoOutputReplacesAnInput) {
  struct Case {
    std::string name;
    std::string link;  // made before the build: "hard" or "symlink" to src/b.js at dist/src/b.js
    std::vector<std::string> args;
    int status;
  };
  // Outputs keep the input's directory below --outdir, so with "." src/b.js maps onto itself and
  // src/b.ts maps onto src/b.js as well.
  const std::vector<Case> cases = {
      {"output directory is the working directory", "", {"--outdir", ".", "src/b.js"}, 1},
      {"another input's name", "", {"--outdir", ".", "src/b.ts", "src/b.js"}, 1},
      {"hard link to the input", "hard", {"--outdir", "dist", "src/b.js"}, 1},
      {"symbolic link to the input", "symlink", {"--outdir", "dist", "src/b.js"}, 1},
      {"a separate output directory", "", {"--outdir", "dist", "src/b.js", "src/b.ts"}, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string input = "export const b = 2;\n";
    dir.write("src/b.js", input);
    dir.write("src/b.ts", "export const b: number = 3;\n");
    if (c.link == "hard") {
      dir.mkdir("dist/src");
      // A hard link has its own path but the same inode, so comparing path text would not find
      // that dist/src/b.js is the input.
      ASSERT_EQ(::link((dir / "src/b.js").c_str(), (dir / "dist/src/b.js").c_str()), 0);
    } else if (c.link == "symlink") {
      dir.mkdir("dist/src");
      dir.symlink(dir / "src/b.js", "dist/src/b.js");
    }
    std::vector<std::string> args = {"build", "--resolve", "disable"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = runQir(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.out << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.out.find("Refusing to overwrite the input file \"" + (dir / "src/b.js") + "\""), std::string::npos)
          << c.name << ": " << r.out;
    }
    // The input is intact either way.
    EXPECT_EQ(readFile(dir / "src/b.js").value_or(""), input) << c.name;
  }
}

// An input outside the working directory is placed inside the output
// directory, never above it.
TEST(TransformOutputDirs, InputsOutsideTheWorkingDirectory) {
  TempDir dir;
  std::string cwd = dir.mkdir("project");
  dir.write("elsewhere.ts", "export const x: number = 1;\n");
  dir.write("project/a.ts", "export const a: number = 2;\n");
  // The file above the working directory is named once by relative and once by absolute path; both
  // have to end in the one output below _.._, where ".." has become a directory name.
  auto r = runQir({"build", "--resolve", "disable", "--outdir", "dist", "../elsewhere.ts", dir / "elsewhere.ts", "a.ts"},
                  {.cwd = cwd});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readFile(dir / "project/dist/_.._/elsewhere.js").value_or(""), "export const x = 1;\n");
  EXPECT_EQ(readFile(dir / "project/dist/a.js").value_or(""), "export const a = 2;\n");
  // Listing from the temporary root rather than from dist also catches an output written beside
  // elsewhere.ts.
  EXPECT_EQ(filesUnder(dir.path(), {".js"}),
            (std::vector<std::string>{dir / "project/dist/_.._/elsewhere.js", dir / "project/dist/a.js"}));
}

}  // namespace
