#include "support/browser.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/support.h"

namespace qir::test {

namespace {
constexpr const char* kPlaywrightVersion = "1.66.1";
}  // namespace

std::string playwrightCore() {
  const std::string installed = std::string(QIR_SOURCE_DIR) + "/build/test-tools/node_modules/playwright-core";
  if (std::filesystem::exists(installed + "/package.json")) return installed;
  return npmPackage("playwright-core", kPlaywrightVersion);
}

bool browserAtHand() {
  if (!std::filesystem::exists(kChromium)) {
    [] { GTEST_SKIP() << kChromium << " is not installed"; }();
    return false;
  }
  if (run("/usr/bin/env", {"node", "--version"}).status != 0) {
    [] { GTEST_SKIP() << "node is not installed"; }();
    return false;
  }
  return true;
}

}  // namespace qir::test
