#pragma once
// What the fixture runners share (tests/fixtures/transform, build, dev):
// one folder a case, read the same way, and the command that reproduces a
// failing case.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qir::test {

/// The case folders under `dir`, sorted.
std::vector<std::string> fixtureCases(const std::string& dir);

/// The non-empty lines of the file `path` (none when it does not exist).
std::vector<std::string> fixtureLines(const std::string& path);

/// `word` as a shell reads it back: quoted when it holds anything but
/// letters, digits and a few punctuation characters.
std::string shellWord(const std::string& word);

/// `cd <dir> && qir <args...>`, every word as a shell reads it back.
std::string qirCommand(const std::string& dir, const std::vector<std::string>& args);

/// The test name of a case: characters other than letters and digits
/// become '_'.
std::string fixtureTestName(const testing::TestParamInfo<std::string>& info);

/// Copies the tree `from` (files, directories and symbolic links as they
/// are) into the directory `to`, which exists.
void copyTree(const std::string& from, const std::string& to);

/// Every regular file below `dir`, as paths relative to it, sorted.
std::vector<std::string> relativeFilesUnder(const std::string& dir);

}  // namespace qir::test
