// Where a source file's output lands below the output directory.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "options/output_path.h"

namespace {

using namespace qir;

TEST(OutputPath, ExtensionOfTheLastComponent) {
  struct Row {
    std::string_view path;
    std::string_view ext;
  };
  std::vector<Row> rows = {
      {"a.ts", ".ts"},       {"src/a.tsx", ".tsx"}, {"./a.js", ".js"},  {"a.b.c", ".c"},
      {"../x/.a.js", ".js"}, {".env", ""},          {"src/.env", ""},   {"a.", ""},
      {"a", ""},             {"dir.d/a", ""},       {"", ""},           {"/x.y/z.css", ".css"},
  };
  for (const Row& row : rows) EXPECT_EQ(options::extensionOf(row.path), row.ext) << row.path;
}

TEST(OutputPath, StaysInsideTheOutputDirectory) {
  auto browser = options::outExtensions(options::Platform::browser);
  struct Row {
    std::string_view input;
    std::optional<std::string> out;  // nullopt: refused
  };
  std::vector<Row> rows = {
      {"src/a.ts", "src/a.js"},
      {"/p/src/a.tsx", "src/a.js"},
      {"./a.css", "a.css"},
      {"x/../y.jsx", "y.js"},
      {"lib/m.mjs", "lib/m.js"},
      {"README", "README"},
      {"a.d.ts", "a.d.js"},
      // Outside the working directory: placed inside, never above it.
      {"../a.ts", "_.._/a.js"},
      {"src/../../a.ts", "_.._/a.js"},
      {"/q/a.ts", "_.._/q/a.js"},
      {"/pa/a.ts", "_.._/pa/a.js"},
      {"/a.ts", "_.._/a.js"},
      {"../../../../../../a.ts", "_.._/a.js"},
      // The working directory itself, or above it, is no file.
      {"/p", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"/", std::nullopt},
  };
  for (const Row& row : rows) {
    auto out = options::outputPathFor("/p", row.input, browser);
    if (row.out) {
      ASSERT_TRUE(out.ok()) << row.input;
      EXPECT_EQ(*out, *row.out) << row.input;
    } else {
      ASSERT_FALSE(out.ok()) << row.input << " -> " << *out;
      EXPECT_EQ(out.error(), Error::BadPathName) << row.input;
    }
  }
  // From the root every absolute path is inside.
  EXPECT_EQ(*options::outputPathFor("/", "/q/a.ts", browser), "q/a.js");
  // On node, .mjs keeps its extension.
  EXPECT_EQ(*options::outputPathFor("/p", "lib/m.mjs", options::outExtensions(options::Platform::node)), "lib/m.mjs");
}

}  // namespace
