/*
 * Gives a test its own copy of the example app, with packages taken from the source tree when they
 * are there and installed by npm otherwise. A test asks exampleAppOutOfReach first so that it can
 * skip itself; copyExampleApp asks again and fails the test that did not.
 */
#include "support/example_app.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qir::test {

namespace stdfs = std::filesystem;

std::string exampleAppDir() { return std::string(QIR_SOURCE_DIR) + "/examples/app"; }

std::optional<std::string> exampleAppOutOfReach() {
  if (stdfs::exists(exampleAppDir() + "/node_modules/react-refresh/package.json") || npmRegistryReachable())
    return std::nullopt;
  return "the example's packages are not installed and the npm registry cannot be reached";
}

bool copyExampleApp(const TempDir& dir) {
  const std::string app = exampleAppDir();
  for (const char* part : {"package.json", "package-lock.json", "public", "src"})
    stdfs::copy(app + "/" + part, dir / part, stdfs::copy_options::recursive);
  // This one package.json stands for the whole install: when it exists, node_modules is copied as
  // it is and npm never runs.
  if (stdfs::exists(app + "/node_modules/react-refresh/package.json")) {
    stdfs::copy(app + "/node_modules", dir / "node_modules", stdfs::copy_options::recursive);
    return true;
  }
  if (auto why = exampleAppOutOfReach()) {
    ADD_FAILURE() << *why << " (skip the test at its top)";
    return false;
  }
  // `npm ci` installs what the lock file pins, so package-lock.json has to be in `dir` by now.
  RunResult installed = run("/bin/sh", {"-c", "npm ci --no-audit --no-fund --silent"}, {.cwd = dir.path()});
  EXPECT_EQ(installed.status, 0) << installed.err;
  return installed.status == 0;
}

}  // namespace qir::test
