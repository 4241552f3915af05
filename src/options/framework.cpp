/*
 * Converts framework, environment and router settings between the options' records, the records of
 * a node_modules bundle and the types the build works with. Framework goes both ways:
 * loadedFramework writes one side into a record, and fromLoadedFramework reads such a record back
 * into that side. The router's chosen directories lose their trailing slashes when they come from
 * the options, but are taken as written from a loaded bundle.
 */
#include "options/framework.h"

namespace qir::options {

Result<void> Env::setFromAPI(const api::EnvConfig& config) {
  // Mode and prefix start over on each call, but defaults already held survive a config that
  // brings none.
  mode = EnvMode::disabled;
  prefix.clear();
  if (config.prefix && !config.prefix->empty()) {
    // The "*" itself is not stored: prefix stays empty in `all` mode, while a text such as
    // "PUBLIC_" gives `prefixed` and is kept.
    if (*config.prefix == "*") {
      mode = EnvMode::all;
    } else {
      mode = EnvMode::prefixed;
      prefix = *config.prefix;
    }
  }
  if (config.defaults) {
    defaults.clear();
    const auto& keys = config.defaults->keys;
    const auto& values = config.defaults->values;
    // Lists of different lengths pair up as far as both go.
    size_t n = std::min(keys.size(), values.size());
    defaults.reserve(n);
    for (size_t i = 0; i < n; ++i) defaults.emplace_back(keys[i], values[i]);
  }
  return success();
}

Framework Framework::fromLoadedFramework(const api::LoadedFramework& loaded) {
  Framework f;
  if (loaded.client)
    f.client_entry_point = loaded.entry_point;
  else
    f.server_entry_point = loaded.entry_point;
  f.package = loaded.package;
  f.development = loaded.development;
  f.resolved = false;
  f.from_bundle = true;
  f.css_mode = loaded.css_mode;
  // Only this side is filled in; the other keeps the initial state of Env, disabled with no prefix
  // and no defaults.
  Env& side = loaded.client ? f.client_env : f.server_env;
  // The numbers are the values of EnvMode, which loadedFramework writes with a cast. Anything but
  // 2 or 3 reads as disabled, so an unknown value selects no variables.
  side.mode = loaded.env_behavior == 2   ? EnvMode::prefixed
              : loaded.env_behavior == 3 ? EnvMode::all
                                         : EnvMode::disabled;
  side.prefix = loaded.env_prefix;
  size_t n = std::min(loaded.env_default_keys.size(), loaded.env_default_values.size());
  side.defaults.reserve(n);
  for (size_t i = 0; i < n; ++i) side.defaults.emplace_back(loaded.env_default_keys[i], loaded.env_default_values[i]);
  return f;
}

api::LoadedFramework Framework::loadedFramework(bool client, std::string_view entry_point) const {
  const Env& env = client ? client_env : server_env;
  api::LoadedFramework loaded;
  loaded.entry_point = entry_point;
  loaded.package = package;
  loaded.development = development;
  loaded.client = client;
  loaded.env_behavior = static_cast<uint32_t>(env.mode);
  loaded.env_default_keys.reserve(env.defaults.size());
  loaded.env_default_values.reserve(env.defaults.size());
  for (const auto& [key, value] : env.defaults) {
    loaded.env_default_keys.push_back(key);
    loaded.env_default_values.push_back(value);
  }
  loaded.env_prefix = env.prefix;
  loaded.css_mode = css_mode;
  return loaded;
}

std::string Framework::normalizedPath(std::string_view dir, std::string_view path) {
  std::string_view rest = path;
  // With dir "/app/", "/app/src/client.js" becomes "./src/client.js" and
  // "/app/node_modules/pkg/client.js" becomes "pkg/client.js". If dir is empty or not found, the
  // whole path goes on to the next step.
  if (!dir.empty()) {
    if (size_t at = rest.find(dir); at != std::string_view::npos) rest = rest.substr(at + dir.size());
  }
  constexpr std::string_view kNodeModules = "node_modules/";
  // The first match counts, so "node_modules/a/node_modules/b/x.js" keeps its outer package and
  // gives "a/node_modules/b/x.js".
  if (size_t at = rest.find(kNodeModules); at != std::string_view::npos)
    return std::string(rest.substr(at + kNodeModules.size()));
  std::string out = "./";
  out += rest;
  return out;
}

std::shared_ptr<const std::vector<std::string>> defaultRouteExtensions() {
  // One list is shared by the configurations that name no extensions. It is const, so fromApi
  // builds a new list instead of changing this one.
  static const auto list = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"tsx", "ts", "mjs", "jsx", "js"});
  return list;
}

std::string_view trimTrailingSlashes(std::string_view text) {
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
  return text;
}

Result<RouteConfig> RouteConfig::fromApi(const api::RouteSettings& router) {
  RouteConfig r;
  if (router.static_dir) {
    std::string_view s = trimTrailingSlashes(*router.static_dir);
    // A folder made of slashes alone trims to nothing and falls back to "public".
    r.static_dir = s.empty() ? std::string("public") : std::string(s);
  }
  if (router.asset_prefix) r.asset_prefix = std::string(trimTrailingSlashes(*router.asset_prefix));

  if (router.dir.empty()) {
    r.dir = "pages";
    r.has_routes = false;
  } else if (router.dir.size() == 1) {
    // A lone "/" trims to an empty text, which leaves has_routes false.
    r.dir = std::string(trimTrailingSlashes(router.dir[0]));
    r.has_routes = !r.dir.empty();
  } else {
    r.all_dirs = router.dir;
    r.dir = "pages";
    // Walks from the back so that the last directory with any text left wins: {"app",
    // "src/pages/", "/"} gives "src/pages", while all_dirs keeps the three as written.
    for (auto it = router.dir.rbegin(); it != router.dir.rend(); ++it) {
      std::string_view d = trimTrailingSlashes(*it);
      if (!d.empty()) {
        r.dir = std::string(d);
        break;
      }
    }
    r.has_routes = !r.dir.empty();
  }

  if (!router.extensions.empty()) {
    auto list = std::make_shared<std::vector<std::string>>();
    list->reserve(router.extensions.size());
    for (std::string_view ext : router.extensions) {
      while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
      // ".tsx" is stored as "tsx"; an entry of dots alone has no text left and is dropped.
      if (!ext.empty()) list->emplace_back(ext);
    }
    r.extensions = std::move(list);
  }
  r.static_dir_handle = -1;
  r.static_dir_enabled = false;
  return r;
}

RouteConfig RouteConfig::fromLoadedRoutes(const LoadedRouteConfig& loaded) {
  RouteConfig r;
  r.dir = loaded.dir;
  if (!loaded.extensions.empty()) r.extensions = std::make_shared<const std::vector<std::string>>(loaded.extensions);
  r.static_dir = loaded.static_dir;
  r.asset_prefix = loaded.asset_prefix;
  r.all_dirs.clear();
  r.has_routes = !r.dir.empty();
  // A non-empty folder turns serving on here, whereas fromApi leaves it off.
  r.static_dir_enabled = !r.static_dir.empty();
  r.static_dir_handle = -1;
  return r;
}

}  // namespace qir::options
