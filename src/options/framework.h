#pragma once
// A project's framework (its client and server entry points and the
// environment settings of each side), the filesystem router's settings with
// the public folder, and which environment variables become defines. They
// come from the transform options or from a loaded node_modules bundle.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/loaded_framework.h"
#include "api/schema.h"
#include "global/error.h"

namespace qir::options {

/// Which environment variables become `process.env` defines.
enum class EnvMode : uint8_t {
  /// None (the default).
  disabled = 1,
  /// Those whose name begins with the prefix.
  prefixed = 2,
  /// Every variable.
  all = 3,
};

/// Environment settings of one side of a build.
struct Env {
  EnvMode mode = EnvMode::disabled;
  std::string prefix;
  /// Define key and value text that apply when the environment does not
  /// give the variable.
  std::vector<std::pair<std::string, std::string>> defaults;

  /// Mode, prefix and defaults from the options' record: the prefix "*"
  /// gives `all`, any other non-empty prefix `prefixed`.
  Result<void> setFromAPI(const api::EnvConfig& config);
};

/// The routes record of a node_modules bundle.
struct LoadedRouteConfig {
  std::string dir;
  std::vector<std::string> extensions;
  std::string static_dir;
  std::string asset_prefix;
};

/// The framework of a build.
struct Framework {
  std::string client_entry_point;
  std::string server_entry_point;
  /// The package name as given.
  std::string package;
  /// Use the framework's development entry points.
  bool development = true;
  /// The package has been looked up (set by the bundler).
  bool resolved = false;
  /// Came from a loaded node_modules bundle.
  bool from_bundle = false;
  Env client_env;
  Env server_env;
  /// CSS handling: 1 or 2 (api::CssInJsBehavior).
  uint8_t css_mode = 1;

  /// The framework a bundle was made with: the record's side gets its
  /// entry point and environment settings, the other side none.
  static Framework fromLoadedFramework(const api::LoadedFramework& loaded);
  /// The record of one side for a bundle, with `entry_point` (shortened by
  /// the caller); its texts view this framework and `entry_point`.
  api::LoadedFramework loadedFramework(bool client, std::string_view entry_point) const;

  /// A framework entry path shortened for a bundle: cut after the first
  /// occurrence of `dir`, then after "node_modules/" when present, else
  /// "./" prefixed.
  static std::string normalizedPath(std::string_view dir, std::string_view path);
};

/// The page extensions of the router when none are given.
std::shared_ptr<const std::vector<std::string>> defaultRouteExtensions();

/// The filesystem router and public folder.
struct RouteConfig {
  /// The pages directory.
  std::string dir = "pages";
  /// Every directory the options named, when they named more than one.
  std::vector<std::string> all_dirs;
  std::string asset_prefix;
  /// Page file extensions without dots.
  std::shared_ptr<const std::vector<std::string>> extensions = defaultRouteExtensions();
  bool has_routes = false;
  /// The public folder (absolute once served).
  std::string static_dir = "public";
  /// The opened public folder, or -1.
  int static_dir_handle = -1;
  /// Whether the opened public folder lies inside the project's top-level
  /// directory (asked once).
  std::optional<bool> static_dir_inside_project;
  /// The development server serves the public folder.
  bool static_dir_enabled = false;

  static Result<RouteConfig> fromApi(const api::RouteSettings& router);
  static RouteConfig fromLoadedRoutes(const LoadedRouteConfig& loaded);
};

/// `text` without its trailing '/' and '\\' characters.
std::string_view trimTrailingSlashes(std::string_view text);

}  // namespace qir::options
