#pragma once
// Loaders (how a file is parsed and printed, chosen by its extension),
// platforms (what the output targets, which decides the package.json main
// fields and the output extensions) and the output-extension map.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/schema.h"
#include "global/error.h"

namespace qir::options {

#define QIR_LOADERS(X) \
  X(jsx)               \
  X(js)                \
  X(ts)                \
  X(tsx)               \
  X(css)               \
  X(file)              \
  X(json)

/// How a file is parsed and printed. The wire form (api::Loader) is the
/// same order, one higher.
enum class Loader : uint8_t {
#define QIR_LOADER_ENUM(name) name,
  QIR_LOADERS(QIR_LOADER_ENUM)
#undef QIR_LOADER_ENUM
};

/// "jsx", "js", ...
std::string_view loaderName(Loader loader);

/// The loaders whose files are JavaScript-like (jsx, js, ts, tsx).
constexpr bool isJavaScriptLike(Loader loader) { return static_cast<uint8_t>(loader) <= 3; }

/// The internal loader of a wire loader: the same loader (`file` included,
/// so that a loader named with --loader acts as it does for the extensions
/// it has by default); jsx for a value that names none.
constexpr Loader loaderFromApi(api::Loader wire) {
  uint8_t v = static_cast<uint8_t>(wire);
  if (v < 1 || v > 7) return Loader::jsx;
  return static_cast<Loader>(v - 1);
}

/// The wire form of a loader.
constexpr api::Loader loaderToApi(Loader loader) { return static_cast<api::Loader>(static_cast<uint8_t>(loader) + 1); }

/// Extension (with its dot) to loader.
using LoaderMap = std::unordered_map<std::string, Loader>;

/// The default rows: ".js" jsx, ".ts" ts, ".jsx" jsx, ".mjs" js,
/// ".css" css, ".tsx" tsx, ".json" json, ".cjs" js, ".mts" ts, ".cts" ts.
std::optional<Loader> defaultLoader(std::string_view ext);

/// The loader map of a build: the option's pairs (a later pair for the same
/// extension wins) and then the defaults for extensions not named.
Result<LoaderMap> loadersFromTransformOptions(const std::optional<api::LoaderMap>& pairs);

/// The target platform. Stored values differ from the transform options':
/// node and embedded are swapped.
enum class Platform : uint8_t {
  browser = 1,
  /// Code run by the system's own script engine.
  embedded = 2,
  node = 3,
};

/// A list of texts shared by value; identity tells a default list apart
/// from an equal list the user gave.
using StringList = std::shared_ptr<const std::vector<std::string>>;

/// The platform of the options' byte: 2 node, 3 embedded, anything else or
/// absent browser.
constexpr Platform platformFromApi(std::optional<api::Platform> p) {
  if (!p) return Platform::browser;
  switch (static_cast<uint8_t>(*p)) {
    case 2: return Platform::node;
    case 3: return Platform::embedded;
    default: return Platform::browser;
  }
}

/// The default package.json main fields of a platform: the row itself, so
/// that `isDefaultMainFields` can tell it from an equal list. Browser and
/// embedded share one row.
const StringList& defaultMainFields(Platform platform);
/// Whether `fields` is the default row of `platform` (by identity).
inline bool isDefaultMainFields(Platform platform, const StringList& fields) {
  return fields.get() == defaultMainFields(platform).get();
}

/// The JavaScript-like source extensions: ".js", ".ts", ".tsx", ".jsx", ".json".
inline constexpr std::string_view kJavaScriptExtensions[] = {".js", ".ts", ".tsx", ".jsx", ".json"};

/// Source extension to output extension.
using OutExtensionMap = std::unordered_map<std::string, std::string>;

/// Every JavaScript-like extension maps to ".js"; ".mjs" and ".mts" too
/// except on node, where ".mts" maps to ".mjs"; ".cts" maps to ".cjs".
OutExtensionMap outExtensions(Platform platform);

/// Gives every extension of `loaders` that has no loader by default (one
/// a --loader pair named) the output extension of its loader's own
/// extension: a ".es" file of the js loader prints as an ".mjs" file does,
/// a ".scss" of the css loader to ".css". The file loader's keep theirs.
void addOutExtensionsOfNamedLoaders(OutExtensionMap& out, const LoaderMap& loaders);

}  // namespace qir::options
