#include "options/loader.h"

namespace qir::options {

std::string_view loaderName(Loader loader) {
  switch (loader) {
#define QIR_LOADER_NAME(name) \
  case Loader::name:          \
    return #name;
    QIR_LOADERS(QIR_LOADER_NAME)
#undef QIR_LOADER_NAME
  }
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
  };
  for (const Row& r : kRows)
    if (r.ext == ext) return r.loader;
  return std::nullopt;
}

Result<LoaderMap> loadersFromTransformOptions(const std::optional<api::LoaderMap>& pairs) {
  LoaderMap map;
  if (pairs) {
    // The lists are made in pairs; a longer list's extra entries pair with
    // nothing and are ignored.
    size_t n = std::min(pairs->extensions.size(), pairs->loaders.size());
    map.reserve(n + 7);
    for (size_t i = 0; i < n; ++i) map[pairs->extensions[i]] = loaderFromApi(pairs->loaders[i]);
  }
  static constexpr std::string_view kDefaultOrder[] = {".jsx", ".json", ".js", ".mjs", ".css", ".ts", ".tsx"};
  for (std::string_view ext : kDefaultOrder) map.try_emplace(std::string(ext), *defaultLoader(ext));
  return map;
}

const StringList& defaultMainFields(Platform platform) {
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
  return map;
}

}  // namespace qir::options
