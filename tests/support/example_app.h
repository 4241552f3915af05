#pragma once
// The example project of examples/app, copied for a test with its packages.

#include <optional>
#include <string>

#include "support/support.h"

namespace qir::test {

/// The example's folder in the source tree.
std::string exampleAppDir();

/// Why the example's packages cannot be had: the set-up did not install
/// them and the npm registry cannot be reached. Nothing when they can.
std::optional<std::string> exampleAppOutOfReach();

/// A copy of the example in `dir` with its packages: those the set-up
/// installed, else installed here with npm (ask `exampleAppOutOfReach` at
/// the test's top). False, the test failed, when they cannot be installed.
bool copyExampleApp(const TempDir& dir);

}  // namespace qir::test
