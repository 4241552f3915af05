// `qir x.qir` and `qir x.qir --summary` on bundle files made through the
// codec: the code part byte for byte, the summary in its plain and coloured
// forms, and the errors of files that are no bundle.

#include <gtest/gtest.h>

#include <string>

#include "bundle_builder.h"
#include "support/support.h"

namespace qir::node_module_bundle::test {
namespace {

using qir::test::runQir;
using qir::test::TempDir;

/// Two packages whose module sizes hit each size form: 5,000 bytes (green,
/// two spaces), 75,000 (red), exactly 1 MiB (still KB); the runtime copy
/// makes the JavaScript part exactly 2 MiB.
std::string summaryBundle() {
  BundleSpec spec;
  spec.packages = {
      PackageSpec{"react", "18.2.0", 7, {{"index.js", std::string(5000, 'a'), 1}, {"cjs/react.development.js", std::string(75000, 'b'), 2}}},
      PackageSpec{"react-dom", "18.2.0", 9, {{"index.js", std::string(1048576, 'c'), 3}}},
  };
  const size_t code = 5000 + 75000 + 1048576;
  spec.runtime = std::string(2097152 - code - 2, ' ');
  return buildBundle(spec);
}

constexpr const char* kPlainSummary =
    "react v18.2.0\n"
    "     4.88 KB   react/index.js [0]\n"
    "    73.24 KB   react/cjs/react.development.js [1]\n"
    "\n"
    "react-dom v18.2.0\n"
    "   1024.00 KB   react-dom/index.js [2]\n"
    "\n"
    "  2.00 MB JavaScript\n"
    "        3 modules\n"
    "        2 packages\n";

constexpr const char* kColouredSummary =
    "\x1b[0m\x1b[1m\x1b[34mreact\x1b[0m v18.2.0\n"
    "   \x1b[32m  4.88 KB\x1b[0m   \x1b[2mreact\x1b[0m/index.js \x1b[0m\x1b[2m[0]\x1b[0m\n"
    "   \x1b[31m 73.24 KB\x1b[0m   \x1b[2mreact\x1b[0m/cjs/react.development.js \x1b[0m\x1b[2m[1]\x1b[0m\n"
    "\n"
    "\x1b[0m\x1b[1m\x1b[34mreact-dom\x1b[0m v18.2.0\n"
    "   \x1b[31m1024.00 KB\x1b[0m   \x1b[2mreact-dom\x1b[0m/index.js \x1b[0m\x1b[2m[2]\x1b[0m\n"
    "\n"
    "\x1b[1m  2.00 MB\x1b[0m\x1b[1m JavaScript\x1b[0m\n"
    "   \x1b[1m     3 modules\n"
    "   \x1b[1m     2 packages\n";

TEST(PrintBundleCommand, PrintsTheCodeOrTheSummary) {
  TempDir dir;
  const std::string bytes = summaryBundle();
  dir.write("node_modules.qir", bytes);
  auto code = runQir({"node_modules.qir"}, {.cwd = dir.path()});
  EXPECT_EQ(code.status, 0) << code.err;
  EXPECT_TRUE(code.out == bytes.substr(25, containerOffset(bytes) - 25)) << code.out.size();

  for (auto args : {std::vector<std::string>{"node_modules.qir", "--summary"},
                    std::vector<std::string>{"--summary", "./node_modules.qir"}}) {
    auto summary = runQir(args, {.cwd = dir.path()});
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_EQ(summary.out, kPlainSummary);
  }
  auto coloured = runQir({"node_modules.qir", "--summary"},
                         {.cwd = dir.path(), .env = {{"TERM", "xterm"}}, .pseudoTerminalStderr = true});
  EXPECT_EQ(coloured.status, 0) << coloured.err;
  EXPECT_EQ(coloured.out, kColouredSummary);
}

TEST(PrintBundleCommand, FilesThatAreNoBundle) {
  TempDir dir;
  const std::string whole = summaryBundle();
  const uint32_t offset = containerOffset(whole);
  dir.write("short.qir", "#!/usr/bin/env qir\n");
  dir.write("empty.qir", "");
  dir.write("script.qir", "console.log('not a bundle, but long enough to hold a header');\n");
  // Cut inside the code, and right where the container would start.
  dir.write("cut_in_code.qir", whole.substr(0, offset / 2));
  dir.write("cut_at_container.qir", whole.substr(0, offset));
  dir.write("cut_in_container.qir", whole.substr(0, offset + (whole.size() - offset) / 2));
  dir.mkdir("folder.qir");
  struct Case {
    const char* file;
    const char* code_error;     // printing the code
    const char* summary_error;  // printing the summary
  };
  // "a bundle that cannot be loaded for the summary ends the command quietly
  // with success" used to hold: an empty or truncated file printed nothing
  // and passed for a bundle without packages.
  const Case cases[] = {
      {"short.qir", "JSBundleBadHeaderTooShort", "JSBundleBadHeaderTooShort"},
      {"empty.qir", "JSBundleBadHeaderTooShort", "JSBundleBadHeaderTooShort"},
      {"script.qir", "JSBundleBadHeader", "JSBundleBadHeader"},
      {"cut_in_code.qir", "JSBundleBadOffset", "JSBundleBadOffset"},
      {"cut_at_container.qir", "JSBundleBadOffset", "EndOfStream"},
      {"missing.qir", "FileNotFound", "FileNotFound"},
      {"folder.qir", "IsDir", "IsDir"},
  };
  for (const Case& c : cases) {
    auto code = runQir({c.file}, {.cwd = dir.path()});
    EXPECT_EQ(code.status, 1) << c.file;
    EXPECT_EQ(code.out, "") << c.file;
    EXPECT_EQ(code.err, "error: " + std::string(c.code_error) + "\n") << c.file;
    auto summary = runQir({c.file, "--summary"}, {.cwd = dir.path()});
    EXPECT_EQ(summary.status, 1) << c.file;
    EXPECT_EQ(summary.out, "") << c.file;
    EXPECT_EQ(summary.err, "error: " + std::string(c.summary_error) + "\n") << c.file;
  }
  // A container cut short: the code is whole and prints; the index is not
  // and has no summary.
  auto code = runQir({"cut_in_container.qir"}, {.cwd = dir.path()});
  EXPECT_EQ(code.status, 0) << code.err;
  EXPECT_TRUE(code.out == whole.substr(25, offset - 25)) << code.out.size();
  auto summary = runQir({"cut_in_container.qir", "--summary"}, {.cwd = dir.path()});
  EXPECT_EQ(summary.status, 1);
  EXPECT_EQ(summary.out, "");
  EXPECT_TRUE(summary.err.starts_with("error: ")) << summary.err;
}

TEST(PrintBundleCommand, ABundleThatDoesNotLoadHasNoSummary) {
  TempDir dir;
  BundleSpec spec;
  // Packages of one name apart: no generator writes that.
  spec.packages = {PackageSpec{"react", "1.0.0", 1, {{"index.js", "a", 1}}},
                   PackageSpec{"other", "1.0.0", 2, {{"index.js", "b", 2}}},
                   PackageSpec{"react", "2.0.0", 3, {{"index.js", "c", 3}}}};
  dir.write("x.qir", buildBundle(spec));
  auto r = runQir({"x.qir", "--summary"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: JSBundleCorrupt\n");
  // Its code is whole and still prints.
  auto code = runQir({"x.qir"}, {.cwd = dir.path()});
  EXPECT_EQ(code.status, 0);
  EXPECT_NE(code.out.find("var QIR_RUNTIME = 1;\n\n\nabc"), std::string::npos) << code.out;
}

}  // namespace
}  // namespace qir::node_module_bundle::test
