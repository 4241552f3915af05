#pragma once
// What the fixture runners share (tests/fixtures/transform, build, dev):
// one folder a case, read the same way, and the command that reproduces a
// failing case.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/support.h"

namespace qir::test {

/// The case folders under `dir` that its runner runs, sorted: all but the
/// folders that hold a `read-by` file (see copyFixtureProject).
std::vector<std::string> fixtureCases(const std::string& dir);

/// Copies the project of the fixture folder tests/fixtures/<kind>/<name>
/// (its `project/` under dev, its `src/` under build) into `into`: for an
/// e2e test that checks what a runner's table cannot say (a log line, every
/// resolve mode, a bundle made first, an edit). The folder's `read-by` file
/// names the tests that read it, one a line; another test reading it fails.
void copyFixtureProject(const std::string& kind, const std::string& name, const TempDir& into);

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

/// Whether QIR_UPDATE_FIXTURES=1 is set: the runners then write what the
/// command gave as a case's expected files, for a new case or a changed
/// output (read them before keeping them).
bool updatingFixtures();

/// The expected file at `path`, nothing when there is none. When updating,
/// it is first made to hold `actual`, or removed where `actual` is nothing
/// (the case's format reads a missing file as its default).
std::optional<std::string> expectedFile(const std::string& path, const std::optional<std::string>& actual);

/// When updating, makes the directory `dir` of expected files a copy of the
/// regular files below `actual` (none when it does not exist).
void updateExpectedTree(const std::string& dir, const std::string& actual);

}  // namespace qir::test
