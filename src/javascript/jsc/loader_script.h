#pragma once
// The module registry's own script: run once per engine start, it returns
// the registry's functions. The registry map lives in its closure, out of
// reach of the modules.

#include <string_view>

namespace qir::jsc {

/// A function expression of two arguments, the hooks object
/// (`resolve(specifier, referrer)` gives a module key, `fetch(key)` the
/// module's generator function) and the function the modules' awaits go
/// through (identity when undefined); it returns { load, snapshot, reset,
/// has }.
extern const std::string_view kLoaderScript;
/// The URL the loader script runs under (its frames are the runtime's own).
inline constexpr std::string_view kLoaderUrl = "qir:loader";

}  // namespace qir::jsc
