/*
 * Locates playwright-core for browser tests and tells beforehand whether they can run. Both public
 * functions look for an installed copy's package.json first and turn to npm only when it is
 * absent.
 */
#include "support/browser.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/support.h"

namespace qir::test {

namespace {

// Applies to the npm copy alone; an installed copy is taken whatever its version.
constexpr const char* kPlaywrightVersion = "1.66.1";

std::string installedPlaywright() {
  return std::string(QIR_SOURCE_DIR) + "/build/test-tools/node_modules/playwright-core";
}

}  // namespace

std::string playwrightCore() {
  if (std::filesystem::exists(installedPlaywright() + "/package.json")) return installedPlaywright();
  return npmPackage("playwright-core", kPlaywrightVersion);
}

std::optional<std::string> browserOutOfReach() {
  if (!std::filesystem::exists(kChromium)) return std::string(kChromium) + " is not installed";
  if (run("/usr/bin/env", {"node", "--version"}).status != 0) return "node is not installed";
  if (std::filesystem::exists(installedPlaywright() + "/package.json")) return std::nullopt;
  return packageOutOfReach("playwright-core", kPlaywrightVersion);
}

}  // namespace qir::test
