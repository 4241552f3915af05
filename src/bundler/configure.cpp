// Configuring a bundler before its first build: the framework package named
// by the options, the filesystem router (a routes directory, or a single
// entry point that names one), and the resolution of a framework entry.

#include <cstdlib>

#include "bundler/bundler.h"
#include "fs/resolve_path.h"
#include "global/output.h"
#include "js_ast/store.h"

namespace qir::bundler {
namespace {

// A bare package name is first looked up with this prefix, then as given.
constexpr std::string_view kFrameworkPrefix = "qir-framework-";

}  // namespace

Result<void> Bundler::configureFramework(bool load_defines) {
  // A framework already resolved is left as it is, so a later call with another load_defines
  // changes nothing.
  if (!options.framework || options.framework->resolved) return success();
  js_ast::StoreScope nodes;
  options::Framework& framework = *options.framework;
  if (framework.package.empty()) {
    Output::printError<"directly passing framework path is not implemented yet!\n">();
    Output::flush();
    std::exit(1);
  }
  // The resolver works on a copy, which options.routes takes over only when has_route_dir is set,
  // so a failed lookup leaves the configured routes alone.
  options::RouteConfig routes = options.routes;
  resolver::FrameworkLoadTarget target{&framework, &routes, false};
  auto preference =
      framework.development ? resolver::FrameworkPreference::development : resolver::FrameworkPreference::production;
  // A bare name is first the framework package of that name.
  std::string package = framework.package;
  // Starting as not found makes the plain lookup below run also when the prefixed one is skipped.
  Result<void> found = Error::ModuleNotFound;
  // The prefix takes 14 bytes, so names of up to 497 bytes get the prefixed lookup: "abc" is tried
  // as "qir-framework-abc".
  if (!fs::isPathSpecifier(package) && !package.starts_with(kFrameworkPrefix) &&
      package.size() <= 512 - kFrameworkPrefix.size() - 1) {
    found = resolver->resolveFramework(std::string(kFrameworkPrefix) + package, target, preference, load_defines);
    if (!found.ok() && found.error() != Error::ModuleNotFound) return found.error();
  }
  if (!found.ok()) QIR_TRY_VOID(resolver->resolveFramework(package, target, preference, load_defines));

  if (!options.defines_loaded)
    options.env = options.platform == options::Platform::embedded ? framework.server_env : framework.client_env;
  if (target.has_route_dir) options.routes = std::move(routes);
  // Set last: a failed lookup has returned by now, so the next call tries again.
  framework.resolved = true;
  return success();
}

Result<void> Bundler::loadRouter(const resolver::DirInfo& dir) {
  // The router is built from options.routes, so the directory goes in first; emplace replaces a
  // router made earlier.
  options.routes.dir = std::string(dir.path);
  router.emplace(*fs, options.routes);
  return router->loadRoutes(dir, *resolver);
}

Result<void> Bundler::configureDefines() {
  js_ast::StoreScope nodes;
  return options.configureDefines(*fs, env_loader_);
}

Result<void> Bundler::configureRouter(bool load_defines) {
  // The framework comes first because it can replace options.routes, which configureRoutes reads.
  // Its failure ends the call before routes and defines; a failure of the routes still lets the
  // defines be configured.
  QIR_TRY_VOID(configureFramework(load_defines));
  Result<void> routed = configureRoutes();
  // The router's failure is the one returned; the defines' own is not.
  if (load_defines) (void)configureDefines();
  return routed;
}

Result<void> Bundler::configureRoutes() {
  js_ast::StoreScope nodes;
  options::RouteConfig& routes = options.routes;
  if (routes.has_routes) {
    std::string dir_path = QIR_TRY(fs->absAlloc({routes.dir}));
    resolver::DirInfo* dir = QIR_TRY(resolver->readDirInfo(dir_path));
    if (dir == nullptr) return Error::MissingRouteDir;
    QIR_TRY_VOID(loadRouter(*dir));
  } else if (options.entry_points.size() == 1) {
    // A single entry point may name the pages directory.
    std::string_view entry = options.entry_points[0];
    // Leading dots and slashes are dropped: "./pages" gives "pages", which may be a directory,
    // while "./index.tsx" gives "index.tsx", whose remaining dot marks it as a file.
    size_t lead = entry.find_first_not_of("./");
    std::string_view rest = lead == std::string_view::npos ? std::string_view() : entry.substr(lead);
    if (rest.find('.') != std::string_view::npos) {
      routes.has_routes = false;
    } else {
      std::string joined = QIR_TRY(fs->absAlloc({rest}));
      std::string_view last = std::string_view(joined).substr(joined.rfind('/') + 1);
      if (size_t dot = last.rfind('.'); dot != std::string_view::npos && dot > 0) {
        // A directory that cannot be read is no error here: no router is made and the entry stays
        // an ordinary entry point.
        routes.has_routes = false;
      } else if (auto dir = resolver->readDirInfo(joined); dir.ok() && *dir != nullptr) {
        routes.extensions = options::defaultRouteExtensions();
        routes.has_routes = true;
        routes_from_entry_point = true;
        QIR_TRY_VOID(loadRouter(**dir));
      }
    }
  } else if (options.entry_points.size() >= 2) {
    routes.has_routes = false;
  }
  if (router) {
    const std::optional<options::Framework>& framework = options.framework;
    router->client_entry_enabled = framework && framework->resolved && !framework->client_entry_point.empty();
  }
  return success();
}

Result<std::optional<resolver::Result>> Bundler::configureFrameworkWithResolveResult(bool client) {
  using Found = std::optional<resolver::Result>;
  if (!options.framework) return Found();
  QIR_TRY_VOID(configureFramework(true));
  const options::Framework& framework = *options.framework;
  const std::string& entry = client ? framework.client_entry_point : framework.server_entry_point;
  // A framework that names no entry for the asked side gives an empty result; one that is named
  // but does not resolve is an error.
  if (entry.empty()) return Found();
  js_ast::StoreScope nodes;
  resolver::Result result = QIR_TRY(resolver->resolve(fs->top_level_dir, entry, js_ast::ImportKind::stmt));
  return Found(std::move(result));
}

}  // namespace qir::bundler
