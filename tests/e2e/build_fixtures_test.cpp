// Every folder under tests/fixtures/build is one case of `qir build` run in
// a copy of the case's project, exactly as a user would run it (see the
// README there): adding a case is adding a folder. (A folder with a
// `read-by` file is the project of the e2e tests it names.)
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/support.h"

namespace {

using namespace qir::test;

const std::string kCasesDir = std::string(QIR_SOURCE_DIR) + "/tests/fixtures/build";

/// What the build printed with its durations as "…": the completion line
/// and the tracing block.
std::string withoutDurations(const std::string& text) {
  static const std::regex completed("Completed in [0-9]+ms");
  static const std::regex traced("(Resolve|Parsing) time: +[0-9]+");
  return std::regex_replace(std::regex_replace(text, completed, "Completed in …ms"), traced, "$1 time: …");
}

class BuildFixture : public testing::TestWithParam<std::string> {};

TEST_P(BuildFixture, WritesWhatItExpects) {
  const std::string dir = kCasesDir + "/" + GetParam();
  TempDir project;
  copyTree(dir + "/src", project.path());
  std::vector<std::string> args = {"build"};
  for (std::string& arg : fixtureLines(dir + "/args")) args.push_back(std::move(arg));
  const std::string command = "cp -r " + shellWord(dir + "/src") + " /tmp/" + shellWord(GetParam()) + " && " +
                              qirCommand("/tmp/" + GetParam(), args);

  auto r = runQir(args, {.cwd = project.path()});
  // Each expected file is absent where it holds its default.
  const std::optional<std::string> status =
      expectedFile(dir + "/expected.status", r.status == 0 ? std::nullopt : std::optional(std::to_string(r.status) + "\n"));
  EXPECT_EQ(r.status, std::stoi(status.value_or("0"))) << command << "\n" << r.out << r.err;
  if (std::optional<std::string> out = expectedFile(dir + "/expected.out", withoutDurations(r.out))) {
    EXPECT_EQ(withoutDurations(r.out), *out) << command;
  }
  const std::string err = withoutDurations(r.err);
  EXPECT_EQ(err, expectedFile(dir + "/expected.err", err.empty() ? std::nullopt : std::optional(err)).value_or(""))
      << command;

  // Exactly the expected files below out/, each with its expected text.
  const std::string expected_dir = dir + "/expected";
  updateExpectedTree(expected_dir, project / "out");
  EXPECT_EQ(relativeFilesUnder(project / "out"), relativeFilesUnder(expected_dir)) << command;
  for (const std::string& file : relativeFilesUnder(expected_dir))
    EXPECT_EQ(readFile(project / ("out/" + file)), readFile(expected_dir + "/" + file)) << command << "\n  out/" << file;

  // The output runs in Node.js as an ES module program.
  std::vector<std::string> run_lines = fixtureLines(dir + "/run");
  if (!run_lines.empty()) {
    project.write("out/package.json", R"({"type":"module"})");
    auto ran = run("/usr/bin/env", {"node", project / ("out/" + run_lines.front())});
    EXPECT_EQ(ran.status, 0) << command << "\nnode out/" << run_lines.front() << "\n" << ran.err;
    EXPECT_EQ(ran.out, expectedFile(dir + "/expected.node", ran.out).value_or(""))
        << command << "\nnode out/" << run_lines.front();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildFixture, testing::ValuesIn(fixtureCases(kCasesDir)), fixtureTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BuildFixture);

}  // namespace
