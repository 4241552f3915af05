#pragma once
// Node.js takes a built ".js" file for an ES module only where the nearest
// package.json above it says "type": "module"; every module a build writes
// is one. Where a package.json above the output directory says otherwise
// (a project of "type": "commonjs", or of no type, which Node.js reads as
// CommonJS first), the directory gets a package.json of its own that says
// "type": "module". One already in the directory is the user's and stays
// as it is; a warning says what Node.js takes the outputs for.

#include <string_view>

#include "global/error.h"

namespace qir::logger {
class Log;
}
namespace qir::resolver {
class Resolver;
}

namespace qir::bundler {

/// After a build wrote its outputs into `output_dir` (absolute).
Result<void> keepOutputsESModules(std::string_view output_dir, resolver::Resolver& resolver, logger::Log& log);

}  // namespace qir::bundler
