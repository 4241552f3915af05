#include "options/bundle_options.h"

#include <time.h>
#include <unistd.h>

#include "env_loader/env_loader.h"
#include "fs/fs.h"
#include "fs/resolve_path.h"
#include "global/fmt.h"
#include "global/output.h"
#include "global/panic.h"
#include "logger/logger.h"
#include "options/output_file.h"
#include "platform/files.h"

namespace qir::options {

const StringList& defaultExtensionOrder() {
  static const StringList list = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{".tsx", ".ts", ".jsx", ".js", ".json", ".css"});
  return list;
}

namespace {

/// Parses `text` into `opts.origin`, keeping the text alive with the options.
void setOrigin(BundleOptions& opts, std::string text) {
  opts.origin_text = std::make_shared<const std::string>(std::move(text));
  opts.origin = URL::parse(*opts.origin_text);
}

bool hasHostAndPath(const URL& u) { return !u.hostname.empty() && !u.pathname.empty(); }

/// An origin of a path alone ("/", "/app/"): import paths start with it, on
/// whatever host serves them.
bool isPathOrigin(const BundleOptions& opts) {
  return opts.origin.hostname.empty() && opts.origin_text && opts.origin_text->starts_with('/');
}

/// The bundle the caller opened, with the framework and routes it carries
/// when the command line names none.
Result<void> applyBundle(BundleOptions& opts, const LoadedBundle& loaded, const BundleFile& file,
                         const api::TransformOptions& options) {
  opts.node_modules_bundle_refused = loaded.refused;
  if (!loaded.bundle) return success();
  opts.node_modules_bundle = loaded.bundle;
  if (isPathOrigin(opts)) {
    opts.node_modules_bundle_url = QIR_TRY(opts.origin.joinAlloc(opts.origin.pathname, "", loaded.url_path, ""));
    opts.node_modules_bundle_path = file.shown;
  } else if (hasHostAndPath(opts.origin)) {
    opts.node_modules_bundle_url = QIR_TRY(opts.origin.joinAlloc("", "", loaded.url_path, ""));
    // The recorded URL path already starts with its slash.
    opts.node_modules_bundle_path = loaded.url_path.starts_with('/') ? loaded.url_path : "/" + loaded.url_path;
  } else {
    opts.node_modules_bundle_path = file.shown;
  }
  if (!options.framework && loaded.framework) {
    opts.framework = Framework::fromLoadedFramework(*loaded.framework);
    if (!options.define)
      opts.env = opts.platform == Platform::embedded ? opts.framework->server_env : opts.framework->client_env;
  }
  if (!options.router && loaded.routes) opts.routes = RouteConfig::fromLoadedRoutes(*loaded.routes);
  return success();
}

/// Opens the public folder when serving; missing folders are warned about
/// and turned off, other failures end the process.
Result<void> openPublicFolder(BundleOptions& opts, fs::FileSystem& fs) {
  const std::string configured = opts.routes.static_dir;
  opts.routes.static_dir = QIR_TRY(fs.absAlloc({configured}));
  auto opened = platform::openDirAt(platform::kNoFd, opts.routes.static_dir);
  if (opened.ok()) {
    opts.routes.static_dir_handle = *opened;
    // A public folder that exists is served.
    opts.routes.static_dir_enabled = true;
    return success();
  }
  const Error err = opened.error();
  std::string_view shown = configured;
  if (err == Error::FileNotFound || err == Error::NotDir) {
    bool static_exists = false;
    if (!opts.routes.static_dir_enabled) {
      auto static_path = fs.absAlloc({"static"});
      static_exists = static_path.ok() && platform::accessPath(*static_path, F_OK).ok();
    }
    Output::flush();
    if (opts.routes.static_dir_enabled || static_exists)
      Output::printError<
          "warn: \"{s}\" folder missing. If you want to use \"static\" as the public folder, pass "
          "--static-dir=\"static\".\n">(shown);
    else
      Output::printError<
          "warn: \"{s}\" folder missing. If there are external assets used in your project, pass "
          "--static-dir=\"public-folder-name\"\n">(shown);
    opts.routes.static_dir_enabled = false;
    opts.routes.static_dir_handle = -1;
    return success();
  }
  Output::flush();
  if (err == Error::AccessDenied) {
    Output::printError<
        "error: access denied when trying to open dir: \"{s}\".\nPlease re-open Qir with access to this folder or "
        "pass a different folder via \"--static-dir\". Note: --static-dir is relative to --cwd (or the process' "
        "current working directory).\n\nThe public folder is where static assets such as images, fonts, and .html "
        "files go.\n">(shown);
  } else {
    Output::printError<"error: \"{s}\" when accessing public folder: \"{s}\"\n">(errorName(err),
                                                                                 std::string_view(opts.routes.static_dir));
  }
  Global::crash();
}

}  // namespace

Result<std::string> workingDirectoryOf(const api::TransformOptions& options) {
  std::string process_dir = QIR_TRY(resolve_path::currentWorkingDirectory());
  std::string_view dir = options.working_dir ? std::string_view(*options.working_dir) : std::string_view(process_dir);
  char buf[platform::kMaxPathBytes];
  auto real = platform::realPath(dir, buf);
  return real.ok() ? std::string(*real) : std::string(dir);
}

namespace {

/// The settings that `use` settles over the command line's record; the
/// others are the record's own. (Not a settled copy of the record: it holds
/// every entry point, thousands of paths for a large transform.)
struct Settled {
  std::optional<api::ResolveMode> resolve;
  std::optional<api::Platform> platform;
  bool serve = false;
  /// The node_modules bundle to read, if any.
  std::optional<std::string_view> bundle_path;
};

Settled settledFor(const api::TransformOptions& given, OptionsUse use) {
  Settled settled;
  settled.resolve = given.resolve;
  settled.platform = given.platform;
  settled.serve = given.serve.value_or(false);
  if (given.bundle_path) settled.bundle_path = *given.bundle_path;
  switch (use) {
    case OptionsUse::build:
    case OptionsUse::generate_bundle:
      break;
    case OptionsUse::transform:
      // Nothing is read but the entry points and their tsconfig files.
      settled.bundle_path.reset();
      break;
    case OptionsUse::serve:
      settled.serve = true;
      break;
    case OptionsUse::generate_server_bundle:
      settled.platform = api::Platform::embedded;
      break;
    case OptionsUse::script_runtime:
      settled.serve = true;
      settled.platform = api::Platform::embedded;
      settled.resolve = api::ResolveMode::lazy;
      // The server's own node_modules bundle, when there is one, is the
      // engine's bundle.
      if (given.server_bundle_path && !given.server_bundle_path->empty()) settled.bundle_path = *given.server_bundle_path;
      break;
  }
  return settled;
}

}  // namespace

Result<std::optional<BundleFile>> bundleFileFor(fs::FileSystem& fs, const api::TransformOptions& given,
                                                OptionsUse use) {
  const Settled settled = settledFor(given, use);
  if (given.generate_bundle.value_or(false) || !settled.bundle_path || settled.bundle_path->empty())
    return std::optional<BundleFile>();
  BundleFile file;
  file.path = std::string(*settled.bundle_path);
  if (file.path.front() != '/') file.path = QIR_TRY(fs.absAlloc({std::string_view(file.path)}));
  file.shown = std::string(QIR_TRY(fs.relativeTo(file.path)));
  file.serving = settled.serve;
  return std::optional<BundleFile>(std::move(file));
}

Result<BundleOptions> BundleOptions::fromApi(fs::FileSystem& fs, logger::Log& log, const api::TransformOptions& given,
                                             OptionsUse use, const LoadedBundle* bundle) {
  const api::TransformOptions& options = given;
  const Settled settled = settledFor(given, use);
  BundleOptions opts;
  const std::string_view output_text = options.output_dir ? std::string_view(*options.output_dir) : "out";
  opts.resolve_mode = settled.resolve.value_or(api::ResolveMode::dev);
  opts.loaders = QIR_TRY(loadersFromTransformOptions(options.loaders));

  // A relative output directory is taken from the working directory, as
  // the entry points are: --cwd names the project it is written into.
  {
    char buf[resolve_path::kJoinBufferSize];
    std::string_view joined = QIR_TRY(resolve_path::joinAbsStringBuf(fs.top_level_dir, buf, {output_text}));
    opts.output_dir = std::string(joined);
  }
  opts.output_dir_given = options.output_dir.has_value();
  opts.tsconfig_override = options.tsconfig_override;
  opts.user_defines = options.define;
  opts.user_inject = options.inject;

  opts.platform = platformFromApi(settled.platform);
  opts.main_fields = defaultMainFields(opts.platform);
  opts.write = options.write.value_or(false);
  opts.entry_points = options.entry_points;
  opts.log = &log;
  opts.production = options.production.value_or(false);
  setOrigin(opts, "");

  if (options.origin) setOrigin(opts, *options.origin);
  if (options.jsx) opts.jsx = QIR_TRY(Pragma::fromApi(*options.jsx));
  if (!options.extension_order.empty())
    opts.extension_order = std::make_shared<const std::vector<std::string>>(options.extension_order);

  const bool serving = settled.serve;
  if (serving && (opts.origin.hostname.empty() || opts.origin.pathname.empty())) {
    std::string_view protocol =
        opts.origin.protocol == "http" || opts.origin.protocol == "https" ? opts.origin.protocol : "http";
    auto port_number = opts.origin.getPort();
    const bool keep_port = port_number && *port_number > 1;
    std::string_view port = keep_port ? opts.origin.port : "3000";
    std::string rebuilt;
    rebuilt.append(protocol).append("://localhost:").append(port).append(opts.origin.path);
    setOrigin(opts, std::move(rebuilt));
    opts.origin.port_was_automatically_set = !keep_port;
  }

  if (opts.platform == Platform::node) opts.import_path_format = ImportPathFormat::relative_nodejs;
  if (opts.platform == Platform::embedded) opts.import_path_format = ImportPathFormat::absolute_path;

  if (bundle) {
    if (std::optional<BundleFile> file = QIR_TRY(bundleFileFor(fs, given, use)))
      QIR_TRY_VOID(applyBundle(opts, *bundle, *file, options));
  }

  if (options.framework) {
    const api::FrameworkSettings& f = *options.framework;
    Framework fw;
    fw.package = f.package.value_or("");
    fw.client_entry_point = f.client.value_or("");
    fw.server_entry_point = f.server.value_or("");
    fw.development = f.development.value_or(true);
    fw.resolved = false;
    fw.from_bundle = false;
    fw.css_mode = f.client_css_in_js && *f.client_css_in_js == api::CssInJsBehavior::facade_onimportcss ? 2 : 1;
    if (f.client_env) QIR_TRY_VOID(fw.client_env.setFromAPI(*f.client_env));
    if (f.server_env) QIR_TRY_VOID(fw.server_env.setFromAPI(*f.server_env));
    opts.framework = std::move(fw);
  }
  if (options.router) opts.routes = QIR_TRY(RouteConfig::fromApi(*options.router));
  if (!options.main_fields.empty())
    opts.main_fields = std::make_shared<const std::vector<std::string>>(options.main_fields);

  opts.external = ExternalModules::init(fs.top_level_dir, options.external, log, opts.platform);
  opts.output_extensions = outExtensions(opts.platform);
  addOutExtensionsOfNamedLoaders(opts.output_extensions, opts.loaders);

  if (serving) {
    opts.serve = true;
    opts.resolve_mode = api::ResolveMode::lazy;
    // The engine serves no public files: the server opened the folder (and
    // warned of a missing one) already.
    if (use == OptionsUse::script_runtime) {
      opts.routes.static_dir_enabled = false;
      opts.routes.static_dir_handle = -1;
    } else {
      QIR_TRY_VOID(openPublicFolder(opts, fs));
    }
    opts.hot_reload = opts.platform == Platform::browser;
  }

  if (hasHostAndPath(opts.origin) || isPathOrigin(opts)) opts.import_path_format = ImportPathFormat::absolute_url;
  // The engine imports every module by its absolute path, which its
  // resolve hook takes back as it is.
  if (use == OptionsUse::script_runtime) opts.import_path_format = ImportPathFormat::absolute_path;
  // A build writes every file that its entry points reach, whatever the
  // resolve mode says: lazy linking (nothing queued) is for the dev server,
  // which builds each file when a browser asks for it.
  if (use == OptionsUse::build && opts.resolve_mode == api::ResolveMode::lazy) opts.resolve_mode = api::ResolveMode::dev;
  // A build prints every CommonJS file as an ES module (the form that
  // `__require` loads): under a ".cjs" name Node.js would load it as
  // CommonJS and a static server would give it no JavaScript type. The name
  // gains the extension of an ES module of the platform (".mjs" for Node.js,
  // whatever the package.json above it says), which also keeps it apart
  // from a ".js" or ".mjs" beside it.
  if (use == OptionsUse::build)
    opts.output_extensions[".cjs"] = opts.output_extensions[".cts"] =
        opts.platform == Platform::node ? ".cjs.mjs" : ".cjs.js";

  // The command line's defines, for owners that configure nothing more;
  // configureDefines makes the table again once the environment settings
  // are known.
  opts.define =
      QIR_TRY(definesFromTransformOptions(log, opts.user_defines, false, opts.platform, nullptr, nullptr, opts.production));
  // The transform reads no environment.
  if (use == OptionsUse::transform) opts.defines_loaded = true;
  return opts;
}

Result<void> BundleOptions::linkAsServedFrom(std::string_view served_from, bool root_relative) {
  try {
    setOrigin(*this, std::string(served_from));
    import_path_format = ImportPathFormat::absolute_url;
    root_relative_urls = root_relative;
    if (!node_modules_bundle_url.empty()) {
      node_modules_bundle_url = root_relative ? QIR_TRY(URL::joinRootRelative("", "", node_modules_bundle_path, ""))
                                              : QIR_TRY(origin.joinAlloc("", "", node_modules_bundle_path, ""));
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return success();
}

Result<void> BundleOptions::configureDefines(fs::FileSystem& fs, env_loader::Loader& loader,
                                            std::optional<Platform> platform_override) {
  if (defines_loaded) return success();
  const bool wants_env = env.mode == EnvMode::prefixed || env.mode == EnvMode::all;
  if (wants_env)
    QIR_TRY_VOID(loader.loadAll(fs, production ? env_loader::DotEnvKind::production : env_loader::DotEnvKind::development));
  define = QIR_TRY(definesFromTransformOptions(*log, user_defines, serve,
                                               platform_override.value_or(platform), wants_env ? &loader : nullptr,
                                               &env, production));
  defines_loaded = true;
  return success();
}

}  // namespace qir::options
