// The build session and its setup: the settings the command line gives,
// then the configure steps before the session is made (the framework
// package named by the options, the filesystem router from a routes
// directory or a single entry point that names one, the defines, the
// injected modules).

#include "bundler/build_session.h"

#include <unistd.h>

#include <cstdlib>

#include "fs/resolve_path.h"
#include "global/output.h"
#include "js_ast/store.h"
#include "node_module_bundle/node_module_bundle.h"
#include "options/output_path.h"
#include "platform/files.h"

namespace qir::bundler {
namespace {

// Put in front of a bare framework name for the first lookup: "react" is tried as
// "qir-framework-react" and, when no such module is found, as plain "react".
constexpr std::string_view kFrameworkPrefix = "qir-framework-";

/// A bare name given on the command line is a file of the working
/// directory, not a package, when such a file exists.
std::string asPathFromTopLevel(const fs::FileSystem& fs, std::string_view given) {
  std::string path(given);
  if (path.starts_with('/') || path.starts_with("./") || path.starts_with("../")) return path;
  // The two parts are joined with no separator, so top_level_dir has to end in a slash. With
  // "/app/" and "shim.js" the file tested is "/app/shim.js", and a hit returns "./shim.js"; a miss
  // returns the name unchanged, to be resolved as a package.
  std::string local = std::string(fs.top_level_dir) + path;
  return platform::accessPath(local, F_OK).ok() ? "./" + path : path;
}

}  // namespace

// Unlike asPathFromTopLevel, this never looks at the disk: "index.ts" becomes "./index.ts" whether
// or not the file exists, so a missing entry point fails later as a path and not as a package
// name.
std::string entryPointPath(std::string_view entry) {
  if (entry.starts_with('/') || entry.starts_with("./") || entry.starts_with("../")) return std::string(entry);
  return "./" + std::string(entry);
}

// Builds the parts in the order they depend on each other: the file system, then the options read
// through it, then the resolver made from both, then the tsconfig reading on that resolver. The
// session is on the heap, so pointers to what it owns stay valid when the Setup is moved or finish
// hands the session over.
Result<BuildSession::Setup> BuildSession::Setup::begin(logger::Log& log, const api::TransformOptions& args,
                                                       options::OptionsUse use, bool caches_files,
                                                       const BuildSession* reading_with) {
  Setup setup;
  try {
    setup.session_.reset(new BuildSession());
    if (!reading_with) setup.session_->own_directories_ = std::make_unique<resolver::DirInfoMap>();
    setup.env_loader_ = std::make_unique<env_loader::Loader>();
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  setup.log_ = &log;
  BuildSession& session = *setup.session_;
  // Null when another session's records are to be used; the branch below then replaces it before
  // the resolver is made.
  resolver::DirInfoMap* directories = session.own_directories_.get();
  if (reading_with) {
    session.fs_ = &reading_with->fs();
    directories = &reading_with->directoryRecords();
  } else {
    session.own_fs_ = QIR_TRY(fs::FileSystem::make(QIR_TRY(options::workingDirectoryOf(args))));
    session.fs_ = session.own_fs_.get();
  }
  // Stays empty when no bundle file applies to this use, and is passed to fromApi either way.
  options::LoadedBundle bundle;
  if (std::optional<options::BundleFile> file = QIR_TRY(options::bundleFileFor(*session.fs_, args, use)))
    bundle = node_module_bundle::openProjectBundle(*file);
  session.options_ = QIR_TRY(options::BundleOptions::fromApi(*session.fs_, log, args, use, &bundle));
  (void)fs::RealFS::adjustUlimit();
  session.resolver_ = std::make_unique<resolver::Resolver>(session.options_, session.fs_, caches_files, directories);
  if (session.options_.tsconfig_override)
    session.resolver_->overrideTSConfig(*session.options_.tsconfig_override, log);
  session.tsconfig_ = std::make_unique<TsconfigReading>(*session.resolver_, log, args.jsx);
  // Left null otherwise, so callers of fileCache() must allow for a session without one.
  if (caches_files) session.file_cache_ = std::make_unique<cache::Fs>(cache::FsForm::content_map);
  return setup;
}

// Empties session_, so no accessor or configure step may be used on the Setup afterwards. The log
// pointer and the env loader stay behind with the Setup.
std::unique_ptr<const BuildSession> BuildSession::Setup::finish() && { return std::move(session_); }

// The new resolver reads through this session's file system and directory records without owning
// them, so it must not outlive the session.
Result<std::unique_ptr<resolver::Resolver>> BuildSession::resolverFor() const {
  try {
    auto made =
        std::make_unique<resolver::Resolver>(resolver_->opts, fs_, resolver_->caches_files, resolver_->dir_cache);
    // The constructor is given neither of these two settings; without the copies the new resolver
    // would lack the session's watch hook and tsconfig override.
    made->directory_watch_hook = resolver_->directory_watch_hook;
    made->tsconfig_override = resolver_->tsconfig_override;
    return made;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

options::Loader BuildSession::loaderOf(std::string_view path) const {
  return options_.loaderFor(options::extensionOf(path));
}

Result<void> BuildSession::Setup::configureInject() {
  options::BundleOptions& opts = options();
  // user_inject keeps the names as given and inject the resolved paths; clearing first means a
  // repeated run does not list a module twice.
  opts.inject.clear();
  for (const std::string& given : opts.user_inject) {
    js_ast::StoreScope nodes;
    auto result =
        resolver().resolve(fs().top_level_dir, asPathFromTopLevel(fs(), given), js_ast::ImportKind::stmt, *log_);
    // An external module or a primary path that is not a file counts as unresolved too, since
    // inject takes only the path text of a file.
    if (!result.ok() || result->is_external || !result->paths.primary.isFile()) {
      (void)log_->addErrorFmt(nullptr, logger::Loc::empty(), "Could not resolve the module to inject \"{s}\"",
                              std::string_view(given));
      return Error::ModuleNotFound;
    }
    opts.inject.emplace_back(result->paths.primary.text);
  }
  return success();
}

Result<void> BuildSession::Setup::configureFramework(bool load_defines) {
  options::BundleOptions& options = this->options();
  resolver::Resolver* resolver = &this->resolver();
  // Nothing to do without a framework, and a framework already resolved is not loaded a second
  // time.
  if (!options.framework || options.framework->resolved) return success();
  js_ast::StoreScope nodes;
  options::Framework& framework = *options.framework;
  if (framework.package.empty()) {
    Output::printError<"directly passing framework path is not implemented yet!\n">();
    Output::flush();
    std::exit(1);
  }
  // The package's routes are loaded into a copy, which replaces the options' routes only when the
  // package has a route directory. A failed lookup therefore leaves the command's own routes as
  // they were.
  options::RouteConfig routes = options.routes;
  resolver::FrameworkLoadTarget target{&framework, &routes, false};
  auto preference =
      framework.development ? resolver::FrameworkPreference::development : resolver::FrameworkPreference::production;
  // A bare name is first the framework package of that name.
  std::string package = framework.package;
  // Starting as not found lets a name that skips the prefixed lookup fall through to the plain one
  // below.
  Result<void> found = Error::ModuleNotFound;
  // The prefix has 14 characters, so names of up to 497 are tried with it, which keeps the joined
  // name within 511.
  if (!fs::isPathSpecifier(package) && !package.starts_with(kFrameworkPrefix) &&
      package.size() <= 512 - kFrameworkPrefix.size() - 1) {
    found = resolver->resolveFramework(std::string(kFrameworkPrefix) + package, target, preference, load_defines,
                                       *log_);
    // Only a missing package leads on to the plain name; any other error belongs to a package that
    // was found and is returned as it is.
    if (!found.ok() && found.error() != Error::ModuleNotFound) return found.error();
  }
  if (!found.ok()) QIR_TRY_VOID(resolver->resolveFramework(package, target, preference, load_defines, *log_));

  if (!options.defines_loaded)
    options.env = options.platform == options::Platform::embedded ? framework.server_env : framework.client_env;
  if (target.has_route_dir) options.routes = std::move(routes);
  // Set only after success: configureRoutes reads it to decide on the client entry, and it is what
  // makes a later call return early.
  framework.resolved = true;
  return success();
}

Result<void> BuildSession::Setup::loadRouter(const resolver::DirInfo& dir) {
  // The router is constructed from these route settings, so the directory must be stored before
  // emplace, which also replaces any earlier router.
  options().routes.dir = std::string(dir.path);
  router().emplace(fs(), options().routes);
  return router()->loadRoutes(dir, resolver(), *log_);
}

Result<void> BuildSession::Setup::configureDefines() {
  js_ast::StoreScope nodes;
  return options().configureDefines(fs(), *env_loader_);
}

// The framework goes first because it can supply the routes that the router reads and the env
// settings that apply to the defines. `failed` is written only on failure.
Result<void> BuildSession::Setup::configure(const Steps& steps, Step* failed) {
  auto fail = [&](Step step, Error error) -> Result<void> {
    if (failed) *failed = step;
    return error;
  };
  if (Result<void> loaded = configureFramework(steps.framework_defines); !loaded.ok())
    return fail(Step::framework, loaded.error());
  // Held, not returned at once, because one of the two modes below still makes the defines after a
  // router failure.
  Result<void> routed = configureRoutes();
  if (!steps.defines_must_load) {
    // The router's failure is the one returned; the defines' own is not.
    (void)configureDefines();
    if (!routed.ok()) return fail(Step::router, routed.error());
  } else {
    if (!routed.ok()) return fail(Step::router, routed.error());
    if (Result<void> defined = configureDefines(); !defined.ok()) return fail(Step::defines, defined.error());
  }
  if (steps.inject) {
    if (Result<void> injected = configureInject(); !injected.ok()) return fail(Step::inject, injected.error());
  }
  return success();
}

Result<void> BuildSession::Setup::configureRoutes() {
  js_ast::StoreScope nodes;
  const options::BundleOptions& options = this->options();
  options::RouteConfig& routes = this->options().routes;
  fs::FileSystem* fs = &this->fs();
  resolver::Resolver* resolver = &this->resolver();
  std::optional<router::Router>& router = this->router();
  if (routes.has_routes) {
    std::string dir_path = QIR_TRY(fs->absAlloc({routes.dir}));
    resolver::DirInfo* dir = QIR_TRY(resolver->readDirInfo(dir_path, *log_));
    // A null record means there is no such directory; an error while reading it has already been
    // returned as itself.
    if (dir == nullptr) return Error::MissingRouteDir;
    QIR_TRY_VOID(loadRouter(*dir));
  } else if (options.entry_points.size() == 1) {
    // A single entry point may name the pages directory.
    std::string_view entry = options.entry_points[0];
    // Strips the whole leading run of dots and slashes: "./pages" leaves "pages", while "." leaves
    // nothing and gives an empty rest.
    size_t lead = entry.find_first_not_of("./");
    std::string_view rest = lead == std::string_view::npos ? std::string_view() : entry.substr(lead);
    // A dot in what is left is taken as a file extension, so "./index.tsx" is ruled out as a pages
    // directory without reading the disk.
    if (rest.find('.') != std::string_view::npos) {
      routes.has_routes = false;
    } else {
      std::string joined = QIR_TRY(fs->absAlloc({rest}));
      std::string_view last = std::string_view(joined).substr(joined.rfind('/') + 1);
      // A dot at the very start is not an extension: a last part ".site" can still be a routes
      // directory, "site.v2" cannot.
      if (size_t dot = last.rfind('.'); dot != std::string_view::npos && dot > 0) {
        // If the directory cannot be read or does not exist, no error is returned: no router is
        // made, and the entry stays an ordinary one to build.
        routes.has_routes = false;
      } else if (auto dir = resolver->readDirInfo(joined, *log_); dir.ok() && *dir != nullptr) {
        // Extensions and has_routes are set before loadRouter, which constructs the router from
        // these settings.
        routes.extensions = options::defaultRouteExtensions();
        routes.has_routes = true;
        session_->routes_from_entry_point_ = true;
        QIR_TRY_VOID(loadRouter(**dir));
      }
    }
  } else if (options.entry_points.size() >= 2) {
    routes.has_routes = false;
  }
  // Reached with no router as well, when no routes were found. The client entry is enabled only
  // for a resolved framework that names one.
  if (router) {
    const std::optional<options::Framework>& framework = options.framework;
    router->client_entry_enabled = framework && framework->resolved && !framework->client_entry_point.empty();
  }
  return success();
}

// An empty optional means there is nothing to resolve; an entry that is named but does not resolve
// is returned as an error, so callers must tell the two apart.
Result<std::optional<resolver::Result>> BuildSession::frameworkEntry(bool client, logger::Log& log) const {
  using Found = std::optional<resolver::Result>;
  if (!options_.framework) return Found();
  const options::Framework& framework = *options_.framework;
  const std::string& entry = client ? framework.client_entry_point : framework.server_entry_point;
  if (entry.empty()) return Found();
  js_ast::StoreScope nodes;
  resolver::Result result = QIR_TRY(resolver_->resolve(fs_->top_level_dir, entry, js_ast::ImportKind::stmt, log));
  return Found(std::move(result));
}

}  // namespace qir::bundler
