#pragma once
// The example project of examples/app, copied for a test with its packages.

#include <string>

#include "support/support.h"

namespace qir::test {

/// The example's folder in the source tree.
std::string exampleAppDir();

/// A copy of the example in `dir` with its packages: those the set-up
/// installed, else installed here with npm (the test is skipped when the
/// registry cannot be reached). False when the test is to end.
bool copyExampleApp(const TempDir& dir);

}  // namespace qir::test
