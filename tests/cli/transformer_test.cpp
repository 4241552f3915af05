// The single-file transform's path rules: which extension picks the
// loader, and where an entry point's output lands in the output directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/transformer.h"

namespace {

using namespace qir;

TEST(Transformer, ExtensionOfTheLastComponent) {
  struct Row {
    std::string_view path;
    std::string_view ext;
  };
  // A dot that opens the last component belongs to the name, so ".env" has no extension while
  // ".a.js" has ".js". A final dot counts as none, and dots in directory names are ignored.
  std::vector<Row> rows = {
      {"a.ts", ".ts"},       {"src/a.tsx", ".tsx"}, {"./a.js", ".js"},  {"a.b.c", ".c"},
      {"../x/.a.js", ".js"}, {".env", ""},          {"src/.env", ""},   {"a.", ""},
      {"a", ""},             {"dir.d/a", ""},       {"", ""},           {"/x.y/z.css", ".css"},
  };
  for (const Row& row : rows) EXPECT_EQ(bundler::extensionOf(row.path), row.ext) << row.path;
}

TEST(Transformer, OutputPathsStayInsideTheOutputDirectory) {
  logger::Log log;
  bundler::Transformer t;
  t.log = &log;
  t.cwd = "/p";
  t.out_extensions = options::outExtensions(options::Platform::browser);
  struct Row {
    std::string_view entry;
    std::optional<std::string> out;  // nullopt: refused
  };
  // Entries are resolved against cwd first, so "x/../y.jsx" becomes "y.js" and "src/../../a.ts"
  // falls outside. "/pa/a.ts" begins with the text "/p" but is not in that directory. "/p" and "."
  // are the directory itself and leave no file name to write.
  std::vector<Row> rows = {
      {"src/a.ts", "src/a.js"},
      {"/p/src/a.tsx", "src/a.js"},
      {"./a.css", "a.css"},
      {"x/../y.jsx", "y.js"},
      {"lib/m.mjs", "lib/m.js"},
      {"README", "README"},
      {"../a.ts", std::nullopt},
      {"src/../../a.ts", std::nullopt},
      {"/q/a.ts", std::nullopt},
      {"/pa/a.ts", std::nullopt},
      {"/p", std::nullopt},
      {".", std::nullopt},
  };
  // Counted from the rows as they run, so a new refused row needs no change to the log check
  // below.
  size_t refused = 0;
  for (const Row& row : rows) {
    auto out = t.outputPathFor(row.entry);
    if (row.out) {
      ASSERT_TRUE(out.ok()) << row.entry;
      EXPECT_EQ(*out, *row.out) << row.entry;
    } else {
      ASSERT_FALSE(out.ok()) << row.entry << " -> " << *out;
      EXPECT_EQ(out.error(), Error::BadPathName);
      ++refused;
    }
  }
  // Every refusal says why in the log.
  EXPECT_EQ(log.errors, refused);

  // On node, .mjs keeps its extension.
  t.out_extensions = options::outExtensions(options::Platform::node);
  // Only the extension table was replaced, so the same entry that gave "lib/m.js" for the browser
  // now differs.
  EXPECT_EQ(*t.outputPathFor("lib/m.mjs"), "lib/m.mjs");
}

}  // namespace
