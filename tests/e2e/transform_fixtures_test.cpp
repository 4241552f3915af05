// Every folder under tests/fixtures/transform is one case of
// `qir build --resolve disable`, run in that folder exactly as a user would
// run it (see the README there): adding a case is adding a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using namespace qir::test;

const std::string kCasesDir = std::string(QIR_SOURCE_DIR) + "/tests/fixtures/transform";

/// The case's entry point: its one file named input.<extension>.
std::vector<std::string> inputsOf(const std::string& dir) {
  std::vector<std::string> inputs;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string().starts_with("input."))
      inputs.push_back(entry.path().filename().string());
  return inputs;
}

class TransformFixture : public testing::TestWithParam<std::string> {};

TEST_P(TransformFixture, PrintsWhatItExpects) {
  const std::string dir = kCasesDir + "/" + GetParam();
  std::vector<std::string> inputs = inputsOf(dir);
  ASSERT_EQ(inputs.size(), 1u) << dir << ": a case holds exactly one input.<extension>";
  std::vector<std::string> args = {"build", "--resolve", "disable"};
  // The lines of the case's `args` file: arguments given before the entry point.
  for (std::string& arg : fixtureLines(dir + "/args")) args.push_back(std::move(arg));
  args.push_back(inputs.front());

  auto r = runQir(args, {.cwd = dir});
  const std::string command = qirCommand(dir, args);
  // A case that fails has no expected.js; one that prints no warning, no
  // expected.err.
  std::optional<std::string> expected_out = expectedFile(dir + "/expected.js", r.status == 0 ? std::optional(r.out) : std::nullopt);
  std::string expected_err = expectedFile(dir + "/expected.err", r.err.empty() ? std::nullopt : std::optional(r.err)).value_or("");
  // Without expected.js the case is one that fails, and prints no code.
  EXPECT_EQ(r.status, expected_out ? 0 : 1) << command << "\n" << r.err;
  EXPECT_EQ(r.out, expected_out.value_or("")) << command;
  EXPECT_EQ(r.err, expected_err) << command;
}

INSTANTIATE_TEST_SUITE_P(Cases, TransformFixture, testing::ValuesIn(fixtureCases(kCasesDir)), fixtureTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TransformFixture);

}  // namespace
