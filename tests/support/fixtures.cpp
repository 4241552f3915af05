/*
 * Lists fixture cases, copies their projects into temporary directories, and reads or rewrites
 * their expected files. A `read-by` file splits the folders in two: fixtureCases leaves out those
 * that have one, and copyFixtureProject opens them for the tests it names. Expected files change
 * only while updatingFixtures holds; otherwise expectedFile just reads and updateExpectedTree does
 * nothing.
 */
#include "support/fixtures.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "support/support.h"

namespace qir::test {

namespace fs = std::filesystem;

std::vector<std::string> fixtureCases(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code, a missing `dir` gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_directory() && !fs::exists(entry.path() / "read-by")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void copyFixtureProject(const std::string& kind, const std::string& name, const TempDir& into) {
  const std::string folder = std::string(QIR_SOURCE_DIR) + "/tests/fixtures/" + kind + "/" + name;
  // Null outside a running test, so this is called from a test's body or fixture. A reader is
  // written as gtest names it, `Suite.Name`.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string reader = std::string(test->test_suite_name()) + "." + test->name();
  const std::vector<std::string> readers = fixtureLines(folder + "/read-by");
  if (std::find(readers.begin(), readers.end(), reader) == readers.end()) {
    ADD_FAILURE() << folder << "/read-by does not name " << reader;
    return;
  }
  copyTree(folder + (kind == "dev" ? "/project" : "/src"), into.path());
}

std::vector<std::string> fixtureLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(readFile(path).value_or(""));
  for (std::string line; std::getline(text, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string shellWord(const std::string& word) {
  // An empty word is not plain: it becomes '' and so keeps its place among the arguments.
  bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-_./:=@,+").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and opens them
  // again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string qirCommand(const std::string& dir, const std::vector<std::string>& args) {
  std::string command = "cd " + shellWord(dir) + " && qir";
  for (const std::string& arg : args) command += " " + shellWord(arg);
  return command;
}

std::string fixtureTestName(const testing::TestParamInfo<std::string>& info) {
  // Folders `a-b` and `a.b` both give `a_b`, and gtest wants unique names, so cases must differ in
  // more than punctuation.
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

void copyTree(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::vector<std::string> relativeFilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

bool updatingFixtures() {
  const char* value = std::getenv("QIR_UPDATE_FIXTURES");
  return value != nullptr && std::string_view(value) == "1";
}

std::optional<std::string> expectedFile(const std::string& path, const std::optional<std::string>& actual) {
  if (updatingFixtures()) {
    if (actual) {
      fs::create_directories(fs::path(path).parent_path());
      std::ofstream(path, std::ios::binary) << *actual;
    } else {
      fs::remove(path);
    }
  }
  // Read back even after an update, so the caller's comparison then sees what was just written.
  return readFile(path);
}

void updateExpectedTree(const std::string& dir, const std::string& actual) {
  if (!updatingFixtures()) return;
  // Cleared first so that files the command no longer writes disappear, and because copy_file
  // fails on a target that exists.
  fs::remove_all(dir);
  for (const std::string& file : relativeFilesUnder(actual)) {
    fs::create_directories(fs::path(dir + "/" + file).parent_path());
    fs::copy_file(actual + "/" + file, dir + "/" + file);
  }
}

}  // namespace qir::test
