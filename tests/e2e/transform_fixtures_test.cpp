// Every folder under tests/fixtures/transform is one case of
// `qir build --resolve disable`, run in that folder exactly as a user would
// run it (see the README there): adding a case is adding a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

namespace fs = std::filesystem;
using qir::test::readFile;
using qir::test::runQir;

const std::string kCasesDir = std::string(QIR_SOURCE_DIR) + "/tests/fixtures/transform";

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kCasesDir, ec))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// The case's entry point: its one file named input.<extension>.
std::vector<std::string> inputsOf(const std::string& dir) {
  std::vector<std::string> inputs;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string().starts_with("input."))
      inputs.push_back(entry.path().filename().string());
  return inputs;
}

/// The lines of the case's `args` file: arguments given before the entry point.
std::vector<std::string> argsOf(const std::string& dir) {
  std::vector<std::string> args;
  std::istringstream lines(readFile(dir + "/args").value_or(""));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) args.push_back(line);
  return args;
}

/// `word` as a shell reads it back: quoted when it holds anything but
/// letters, digits and a few punctuation characters.
std::string shellWord(const std::string& word) {
  bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-_./:=@,+").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class TransformFixture : public testing::TestWithParam<std::string> {};

TEST_P(TransformFixture, PrintsWhatItExpects) {
  const std::string dir = kCasesDir + "/" + GetParam();
  std::vector<std::string> inputs = inputsOf(dir);
  ASSERT_EQ(inputs.size(), 1u) << dir << ": a case holds exactly one input.<extension>";
  std::vector<std::string> args = {"build", "--resolve", "disable"};
  for (std::string& arg : argsOf(dir)) args.push_back(std::move(arg));
  args.push_back(inputs.front());

  std::optional<std::string> expected_out = readFile(dir + "/expected.js");
  std::string expected_err = readFile(dir + "/expected.err").value_or("");
  auto r = runQir(args, {.cwd = dir});
  std::string command = "cd " + shellWord(dir) + " && qir";
  for (const std::string& arg : args) command += " " + shellWord(arg);
  // Without expected.js the case is one that fails, and prints no code.
  EXPECT_EQ(r.status, expected_out ? 0 : 1) << command << "\n" << r.err;
  EXPECT_EQ(r.out, expected_out.value_or("")) << command;
  EXPECT_EQ(r.err, expected_err) << command;
}

std::string caseTestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, TransformFixture, testing::ValuesIn(caseNames()), caseTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TransformFixture);

}  // namespace
