#pragma once
// The runtime script: the module helpers that printed modules import. The
// same text is served to browsers and written beside build outputs as
// `__runtime.js`, is the module "<RUNTIME" of the script engine, and is
// copied into every node_modules bundle file right after its header. It is
// joined at build time from the JavaScript files of this folder.

#include <string_view>

namespace qir::runtime {

/// The whole text; it ends with a line feed.
std::string_view script();

/// 16 lower-case hex digits that change whenever the text does.
std::string_view buildHash();

}  // namespace qir::runtime
