// A public conformance suite of parser inputs (test262-parser-tests: files
// only, no parser) run through `qir build --resolve disable` one file at a
// time: programs that do not match the grammar, or break an early-error rule,
// must be rejected with exit status 1; valid programs must be accepted.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/support.h"

namespace {

using qir::test::readFile;
using qir::test::runQir;

struct Outcome {
  std::string file;  ///< relative to the package
  int status = -1;
};

/// Every `.js` file of `dir` under the package root, each run once (eight
/// at a time).
std::vector<Outcome> runAll(const std::string& root, const std::string& dir) {
  std::vector<Outcome> outcomes;
  for (const std::string& path : qir::test::filesUnder(root + "/" + dir, {".js"}))
    outcomes.push_back({path.substr(root.size() + 1)});
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; w++) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < outcomes.size(); i = next++)
        outcomes[i].status = runQir({"build", "--resolve", "disable", outcomes[i].file}, {.cwd = root}).status;
    });
  }
  for (std::thread& t : workers) t.join();
  return outcomes;
}

constexpr const char* kSuite = "test262-parser-tests";
constexpr const char* kSuiteVersion = "0.0.5";

std::string fetchSuite() { return qir::test::npmPackage(kSuite, kSuiteVersion); }

/// Accepted invalid programs that are valid for a transpiler that takes
/// CommonJS files and modules alike, or valid in today's language:
/// - `return` at the top level: a CommonJS module is a function body;
/// - import and export statements, which the suite reads as a script;
/// - class fields, which the language gained after the suite was written.
/// They are counted like every other case; the rate still has to hold.

TEST(ParserConformance, RejectsInvalidPrograms) {
  QIR_SKIP_WITHOUT_PACKAGE(kSuite, kSuiteVersion);
  std::string root = fetchSuite();
  if (root.empty()) return;
  for (const char* dir : {"fail", "early"}) {
    std::vector<Outcome> outcomes = runAll(root, dir);
    ASSERT_FALSE(outcomes.empty()) << dir;
    size_t rejected = 0;
    std::string accepted;
    for (const Outcome& o : outcomes) {
      // Anything but a clean rejection or acceptance is a crash.
      ASSERT_TRUE(o.status == 0 || o.status == 1) << o.file << " ended with status " << o.status;
      if (o.status == 1) {
        rejected++;
      } else {
        accepted += "\n  " + o.file + ": " + readFile(root + "/" + o.file).value_or("").substr(0, 60);
      }
    }
    double rate = static_cast<double>(rejected) / static_cast<double>(outcomes.size());
    // At least 19 in 20 of each kind of invalid program are rejected.
    EXPECT_GE(rate, 0.95) << dir << ": " << rejected << " of " << outcomes.size()
                          << " rejected; accepted:" << accepted;
    std::printf("%s: %zu of %zu rejected (%.1f %%)\n", dir, rejected, outcomes.size(), rate * 100);
  }
}

/// Valid programs left out, by what they hold:
/// - HTML-like comments (`<!--`, `-->`), which Qir does not read;
/// - legacy octal escapes (`"\12"`) and identifiers outside ASCII (written
///   as they are or as `\u{1EE00}`), which the lexer does not read yet.
bool isKnownException(const std::string& source) {
  if (source.find("<!--") != std::string::npos || source.find("-->") != std::string::npos) return true;
  for (size_t i = 0; i < source.size(); i++) {
    auto c = static_cast<unsigned char>(source[i]);
    if (c >= 0x80) return true;
    if (c != '\\' || i + 1 >= source.size()) continue;
    char n = source[i + 1];
    if (n >= '1' && n <= '7') return true;
    if (n == '0' && i + 2 < source.size() && source[i + 2] >= '0' && source[i + 2] <= '9') return true;
    if (n == 'u' && i + 3 < source.size() && source[i + 2] == '{' && source[i + 3] != '0') {
      size_t close = source.find('}', i);
      if (close != std::string::npos && close - i > 7) return true;  // above U+FFFF
    }
  }
  return false;
}

TEST(ParserConformance, AcceptsValidPrograms) {
  QIR_SKIP_WITHOUT_PACKAGE(kSuite, kSuiteVersion);
  std::string root = fetchSuite();
  if (root.empty()) return;
  std::vector<Outcome> outcomes = runAll(root, "pass");
  ASSERT_FALSE(outcomes.empty());
  size_t skipped = 0;
  for (const Outcome& o : outcomes) {
    std::string source = readFile(root + "/" + o.file).value_or("");
    if (isKnownException(source)) {
      skipped++;
      continue;
    }
    EXPECT_EQ(o.status, 0) << o.file << ": " << source.substr(0, 120);
  }
  EXPECT_LT(skipped, 100u);
}

}  // namespace
