#pragma once
// Helpers shared by the test suites: temporary trees, running the qir
// executable (or any program) and capturing what it prints, and real npm
// packages fetched at pinned versions into the build tree.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "logger/logger.h"

namespace qir::test {

/// What a finished child process printed and how it ended.
struct RunResult {
  std::string out;   ///< standard output
  std::string err;   ///< standard error
  int status = -1;   ///< exit status, or 128 + signal number
};

struct RunOptions {
  std::string cwd;                              ///< empty: the test's own
  std::map<std::string, std::string> env;       ///< set on top of the test's environment
  std::vector<std::string> unsetEnv;            ///< removed from the environment
  std::string input;                            ///< written to standard input
  bool pseudoTerminalStderr = false;            ///< standard error is a terminal
};

/// Runs `program` with `args` and waits for it.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

/// Runs the built qir executable.
RunResult runQir(const std::vector<std::string>& args, const RunOptions& options = {});

/// The path of the built qir executable.
std::string qirPath();

/// A fresh directory under the system temporary folder, its path resolved
/// through realpath, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// `path()/relative`.
  std::string operator/(const std::string& relative) const;
  /// Writes a file, creating its parent directories.
  std::string write(const std::string& relative, const std::string& contents) const;
  /// Creates a directory and its parents.
  std::string mkdir(const std::string& relative) const;
  /// Creates a symbolic link at `relative` pointing to `target`.
  std::string symlink(const std::string& target, const std::string& relative) const;

 private:
  std::string path_;
};

/// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

/// Fetches `name@version` from the npm registry with `npm pack` into the
/// build tree's test-data folder (once; later calls reuse it) and returns the
/// unpacked package directory. A test that needs a package asks
/// `packageOutOfReach` at its top (QIR_SKIP_WITHOUT_PACKAGE) and is skipped
/// when the registry cannot be reached; past that, "" means the fetch failed
/// and the test has failed with the reason (callers end it on "").
std::string npmPackage(const std::string& name, const std::string& version);

/// Why `npmPackage(name, version)` cannot give the package: it is not
/// fetched yet and the npm registry cannot be reached. Nothing when it can.
std::optional<std::string> packageOutOfReach(const std::string& name, const std::string& version);

/// At the top of a test (or of the helper that is its first step): skips
/// it, with the reason, when the pinned package cannot be had.
#define QIR_SKIP_WITHOUT_PACKAGE(name, version)                                     \
  if (auto qir_out_of_reach = ::qir::test::packageOutOfReach((name), (version))) \
  GTEST_SKIP() << *qir_out_of_reach

/// Whether the npm registry answers (asked once per process).
bool npmRegistryReachable();

/// Whether the log holds errors and each says that decorators are not
/// supported: a real source that uses them is rejected, not mistranslated.
bool rejectedForDecorators(const logger::Log& log);

/// Every regular file under `dir` whose name ends with one of `extensions`,
/// sorted.
std::vector<std::string> filesUnder(const std::string& dir, const std::vector<std::string>& extensions);

}  // namespace qir::test
