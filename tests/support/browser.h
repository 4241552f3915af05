#pragma once
// Headless Chromium for tests, driven by playwright-core from node.

#include <string>

namespace qir::test {

/// The Chromium the tests drive.
inline constexpr const char* kChromium = "/usr/bin/chromium";

/// playwright-core: the copy the set-up installs among the test tools, else
/// fetched from npm; empty (and the test skipped or failed) when neither can
/// be had.
std::string playwrightCore();

/// Whether Chromium and node are installed; when not, the current test is
/// skipped (the caller ends it on false).
bool browserAtHand();

}  // namespace qir::test
