// Every folder under tests/fixtures/build is one case of `qir build` run in
// a copy of the case's project, exactly as a user would run it (see the
// README there): adding a case is adding a folder.
#include <gtest/gtest.h>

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
  const int status = std::stoi(readFile(dir + "/expected.status").value_or("0"));
  EXPECT_EQ(r.status, status) << command << "\n" << r.out << r.err;
  if (std::optional<std::string> out = readFile(dir + "/expected.out")) {
    EXPECT_EQ(withoutDurations(r.out), *out) << command;
  }
  EXPECT_EQ(withoutDurations(r.err), readFile(dir + "/expected.err").value_or("")) << command;

  // Exactly the expected files below out/, each with its expected text.
  const std::string expected_dir = dir + "/expected";
  EXPECT_EQ(relativeFilesUnder(project / "out"), relativeFilesUnder(expected_dir)) << command;
  for (const std::string& file : relativeFilesUnder(expected_dir))
    EXPECT_EQ(readFile(project / ("out/" + file)), readFile(expected_dir + "/" + file)) << command << "\n  out/" << file;

  // The output runs in Node.js as an ES module program.
  std::vector<std::string> run_lines = fixtureLines(dir + "/run");
  if (!run_lines.empty()) {
    project.write("out/package.json", R"({"type":"module"})");
    auto ran = run("/usr/bin/env", {"node", project / ("out/" + run_lines.front())});
    EXPECT_EQ(ran.status, 0) << command << "\nnode out/" << run_lines.front() << "\n" << ran.err;
    EXPECT_EQ(ran.out, readFile(dir + "/expected.node").value_or("")) << command << "\nnode out/" << run_lines.front();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildFixture, testing::ValuesIn(fixtureCases(kCasesDir)), fixtureTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BuildFixture);

}  // namespace
