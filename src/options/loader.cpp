/*
 * Decides which loader an extension gets, which package.json fields a platform reads and which
 * extension an output file receives. The loader map takes the user's pairs first and fills the
 * gaps from one table of defaults. addOutExtensionsOfNamedLoaders copies entries that
 * outExtensions made, so it has to run on that finished map.
 */
#include "options/loader.h"

#include <iterator>

namespace qir::options {

std::string_view loaderName(Loader loader) {
  switch (loader) {
#define QIR_LOADER_NAME(name) \
  case Loader::name:          \
    return #name;
    QIR_LOADERS(QIR_LOADER_NAME)
#undef QIR_LOADER_NAME
  }
  // Reached only by a value outside the enumeration, such as one made by a cast.
  return "jsx";
}

std::optional<Loader> defaultLoader(std::string_view ext) {
  struct Row {
    std::string_view ext;
    Loader loader;
  };
  static constexpr Row kRows[] = {
      {".js", Loader::jsx},   {".ts", Loader::ts},   {".jsx", Loader::jsx},   {".mjs", Loader::js},
      {".css", Loader::css},  {".tsx", Loader::tsx}, {".json", Loader::json},
      // The module-kind variants, which Node.js and TypeScript take as their
      // own.
      {".cjs", Loader::js},   {".mts", Loader::ts},  {".cts", Loader::ts},
  };
  for (const Row& r : kRows)
    if (r.ext == ext) return r.loader;
  return std::nullopt;
}

namespace {
// Each extension here needs a row in defaultLoader, because loadersFromTransformOptions
// dereferences that result without a test.
constexpr std::string_view kDefaultOrder[] = {".jsx", ".json", ".js", ".mjs", ".css", ".ts", ".tsx", ".cjs", ".mts", ".cts"};
}  // namespace

Result<LoaderMap> loadersFromTransformOptions(const std::optional<api::LoaderMap>& pairs) {
  LoaderMap map;
  if (pairs) {
    // The lists are made in pairs; a longer list's extra entries pair with
    // nothing and are ignored.
    size_t n = std::min(pairs->extensions.size(), pairs->loaders.size());
    map.reserve(n + std::size(kDefaultOrder));
    for (size_t i = 0; i < n; ++i) map[pairs->extensions[i]] = loaderFromApi(pairs->loaders[i]);
  }
  // try_emplace leaves the user's pairs alone, so ".js" given as js stays js instead of the
  // default jsx.
  for (std::string_view ext : kDefaultOrder) map.try_emplace(std::string(ext), *defaultLoader(ext));
  return map;
}

const StringList& defaultMainFields(Platform platform) {
  // Static because isDefaultMainFields compares pointers; a list made afresh on each call would
  // never match.
  static const StringList kBrowser =
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"browser", "module", "main"});
  static const StringList kNode =
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"module", "main"});
  return platform == Platform::node ? kNode : kBrowser;
}

OutExtensionMap outExtensions(Platform platform) {
  OutExtensionMap map;
  if (platform != Platform::node) map[".mjs"] = ".js";
  for (std::string_view ext : kJavaScriptExtensions) map[std::string(ext)] = ".js";
  // TypeScript's module-kind variants print as their JavaScript kin;
  // ".cjs" itself stays as it is.
  map[".mts"] = platform == Platform::node ? ".mjs" : ".js";
  map[".cts"] = ".cjs";
  return map;
}

void addOutExtensionsOfNamedLoaders(OutExtensionMap& out, const LoaderMap& loaders) {
  for (const auto& [ext, loader] : loaders) {
    if (defaultLoader(ext) || out.contains(ext)) continue;
    std::string_view own;
    switch (loader) {
      case Loader::jsx: own = ".jsx"; break;
      case Loader::js: own = ".mjs"; break;
      case Loader::ts: own = ".ts"; break;
      case Loader::tsx: own = ".tsx"; break;
      case Loader::css: own = ".css"; break;
      case Loader::json: own = ".json"; break;
      case Loader::file: continue;
    }
    // For the browser, ".es" with the js loader finds ".mjs" mapped to ".js" and takes ".js"; on
    // node ".mjs" has no entry, so it takes ".mjs". The loop never adds a default extension, so
    // the order of the loaders does not matter.
    auto it = out.find(std::string(own));
    // The right side is a finished string before out[ext] inserts, so a rehash that invalidates
    // `it` does no harm.
    out[ext] = it == out.end() ? std::string(own) : it->second;
  }
}

}  // namespace qir::options
