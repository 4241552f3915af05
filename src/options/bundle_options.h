#pragma once
// The settled configuration of one bundler, made from the transform options
// once when the bundler is created: loaders, platform and main fields,
// origin, JSX settings, framework and routes, externals, output extensions
// and directory, the loaded node_modules bundle, and (filled later by the
// bundler) the define table.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/schema.h"
#include "global/error.h"
#include "options/defines.h"
#include "options/external.h"
#include "options/framework.h"
#include "options/jsx.h"
#include "options/loader.h"
#include "options/url.h"

namespace qir::fs {
class FileSystem;
}
namespace qir::logger {
class Log;
}
namespace qir::env_loader {
class Loader;
}
namespace qir::node_module_bundle {
/// A loaded node_modules bundle; defined by the bundle reader.
class NodeModuleBundle;
}  // namespace qir::node_module_bundle

namespace qir::options {

using node_module_bundle::NodeModuleBundle;

/// How import paths are written in the output.
enum class ImportPathFormat : uint8_t {
  relative = 0,
  relative_nodejs = 1,
  absolute_url = 2,
  absolute_path = 3,
  package_path = 4,
};


/// ".tsx", ".ts", ".jsx", ".js", ".json", ".css".
const StringList& defaultExtensionOrder();

/// What the options are made for. Each use settles a few settings over the
/// command line's.
enum class OptionsUse : uint8_t {
  /// `build`: every file the entry points reach is built (the lazy resolve
  /// mode queues them all the same).
  build,
  /// `build --resolve disable`: every entry point alone; no node_modules
  /// bundle is read.
  transform,
  /// `dev`: files served as browsers ask for them.
  serve,
  /// `qir`: the node_modules bundle.
  generate_bundle,
  /// `qir`: the server's node_modules bundle, for the embedded platform.
  generate_server_bundle,
  /// The development server's scripts: the embedded platform, lazy
  /// resolution, the server's node_modules bundle.
  script_runtime,
};

/// A node_modules bundle file as the caller opened it for the options (the
/// bundle reader fills it; the options do not depend on the reader).
struct LoadedBundle {
  /// The bundle; null when it could not be opened or read.
  std::shared_ptr<NodeModuleBundle> bundle;
  /// The file was named but could not be read: nothing stands in for it.
  bool refused = false;
  /// The URL path recorded in the bundle index.
  std::string url_path;
  /// The bundle's framework record; its texts view `bundle`.
  std::optional<api::LoadedFramework> framework;
  std::optional<LoadedRouteConfig> routes;
};

/// The node_modules bundle file that the options of `use` read.
struct BundleFile {
  /// Absolute.
  std::string path;
  /// Relative to the working directory: how messages name it.
  std::string shown;
  /// Read for the development server (whose messages say it runs without).
  bool serving = false;
};
/// The bundle file the command line names for `use`, if it is read at all
/// (not while one is generated, nor by the transform; the script runtime
/// reads the server's).
Result<std::optional<BundleFile>> bundleFileFor(fs::FileSystem& fs, const api::TransformOptions& options,
                                                OptionsUse use);

/// The real path of the working directory the command line names, else
/// of the process's: the top-level directory of the file system that the
/// options are then made with.
Result<std::string> workingDirectoryOf(const api::TransformOptions& options);

struct BundleOptions {
  /// The define table: the command line's defines, then (configureDefines)
  /// with the environment's.
  std::shared_ptr<DefineTable> define;
  LoaderMap loaders;
  Pragma jsx;
  bool hot_reload = false;
  /// The origin that absolute import URLs start with; its texts are views
  /// into `origin_text`.
  URL origin;
  std::shared_ptr<const std::string> origin_text;
  /// Absolute path of the output directory (a relative one is taken from
  /// the process's directory).
  std::string output_dir;
  /// The command line named the output directory.
  bool output_dir_given = false;
  /// The text of the tsconfig.json given in place of every project's own.
  std::optional<std::string> tsconfig_override;
  /// The command line's defines.
  std::optional<api::DefineMap> user_defines;
  std::string node_modules_bundle_url;
  /// The bundle's display path.
  std::string node_modules_bundle_path;
  /// The outputs go to files (an output directory, or two or more entry
  /// points); the commands open the directory once they write.
  bool write = false;
  /// Files are served as browsers ask for them: import paths keep their
  /// source extension.
  bool serve = false;
  std::shared_ptr<NodeModuleBundle> node_modules_bundle;
  /// A bundle file was named but could not be read: nothing stands in for
  /// it (the dev server does not serve the file as a plain one).
  bool node_modules_bundle_refused = false;
  api::ResolveMode resolve_mode = api::ResolveMode::dev;
  Platform platform = Platform::browser;
  /// The platform's default row until the options name their own list
  /// (see isDefaultMainFields).
  StringList main_fields = defaultMainFields(Platform::browser);
  logger::Log* log = nullptr;
  ExternalModules external;
  std::vector<std::string> entry_points;
  /// The modules --inject names, as the command line gives them.
  std::vector<std::string> user_inject;
  /// The modules that every module built imports first (--inject), as
  /// resolved files (absolute paths); filled by the bundler of a build or a
  /// server.
  std::vector<std::string> inject;
  StringList extension_order = defaultExtensionOrder();
  OutExtensionMap output_extensions;
  ImportPathFormat import_path_format = ImportPathFormat::relative;
  /// Absolute-URL imports leave the origin out ("/src/a.js"): a page then
  /// works under every host name that reaches the server (localhost,
  /// 127.0.0.1, the origin's host) without reading another origin.
  bool root_relative_urls = false;
  std::optional<Framework> framework;
  RouteConfig routes;
  bool defines_loaded = false;
  Env env;
  /// A production build: reads `.env.production` and defaults NODE_ENV to
  /// "production".
  bool production = false;

  /// The options of one bundler for `use`: with bundleFileFor, the only
  /// reader of the command line's record. `fs` is the file system of the
  /// working directory (workingDirectoryOf); `bundle` is the bundle file the
  /// caller opened (bundleFileFor), whose framework and routes apply when
  /// the command line names none. The define table is the command line's
  /// defines alone until configureDefines. Prints the public folder's
  /// messages itself, and ends the process when the public folder cannot be
  /// opened or an external path cannot be resolved.
  static Result<BundleOptions> fromApi(fs::FileSystem& fs, logger::Log& log, const api::TransformOptions& options,
                                       OptionsUse use, const LoadedBundle* bundle = nullptr);

  /// Builds `define` once: when the environment settings ask for
  /// variables, `loader` reads the process environment and the top-level
  /// `.env` files (production or development by `production`); then the
  /// define table from the options' defines, the serve flag as hot reload
  /// and `platform` (the options' own when absent; a framework's server
  /// build passes embedded).
  Result<void> configureDefines(fs::FileSystem& fs, env_loader::Loader& loader,
                                std::optional<Platform> platform = std::nullopt);

  /// Imports link to the modules a development server serves from `origin`
  /// ("http://127.0.0.1:3000"): as URLs, which leave the origin out when
  /// `root_relative` (see root_relative_urls); the node_modules bundle's
  /// URL likewise.
  Result<void> linkAsServedFrom(std::string_view origin, bool root_relative);

  /// Whether `main_fields` is still the platform's default row.
  bool mainFieldsAreDefault() const { return isDefaultMainFields(platform, main_fields); }

  /// The loader of a file extension (with its dot); `file` for extensions
  /// the map does not name.
  Loader loaderFor(std::string_view ext) const {
    auto it = loaders.find(std::string(ext));
    return it == loaders.end() ? Loader::file : it->second;
  }
};

}  // namespace qir::options
