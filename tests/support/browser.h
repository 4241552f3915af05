#pragma once
// Headless Chromium for tests, driven by playwright-core from node.

#include <optional>
#include <string>

namespace qir::test {

/// The Chromium the tests drive.
inline constexpr const char* kChromium = "/usr/bin/chromium";

/// playwright-core: the copy the set-up installs among the test tools, else
/// fetched from npm; empty (and the test failed) when it cannot be had.
std::string playwrightCore();

/// Why a test cannot drive Chromium here: Chromium or node is not installed,
/// or playwright-core is neither installed nor fetchable. Nothing when it can.
std::optional<std::string> browserOutOfReach();

/// At the top of a test: skips it, with the reason, when Chromium cannot be
/// driven here.
#define QIR_SKIP_WITHOUT_BROWSER() \
  if (auto qir_out_of_reach = ::qir::test::browserOutOfReach()) GTEST_SKIP() << *qir_out_of_reach

}  // namespace qir::test
