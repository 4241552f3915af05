// The development server command: the project's settings, the public folder
// and the page routes, then the server loop until the process is killed.

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include <sys/stat.h>

#include "cli/build_command.h"

#include "bundler/build_session.h"
#include "bundler/bundler.h"
#include "fs/fs.h"
#include "fs/resolve_path.h"
#include "http/crypto_library.h"
#include "http/file_changes.h"
#include "http/on_demand.h"
#include "http/picohttpparser.h"
#include "http/reserved_routes.h"
#include "http/server.h"
#include "http/websocket_handler.h"
#include "javascript/jsc/script_thread.h"
#include "global/output.h"
#include "logger/logger.h"
#include "node_module_bundle/node_module_bundle.h"
#include "options/bundle_options.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/shared_library.h"
#include "platform/time.h"
#include "resolver/resolver.h"
#include "router/router.h"
#include "watcher/watcher.h"

namespace qir::cli {
namespace {

// The source size of module the loop is made ready to build without fresh
// memory: a large hand-written one (the build memory it takes is some 37
// times its size).
constexpr size_t kPreparedSourceBytes = 128 * 1024;

// How the browsers reload: fast refresh only when the page can load the
// refresh runtime from the node_modules bundle.
http::Reloader reloaderOf(const options::BundleOptions& opts) {
  if (!opts.hot_reload) return http::Reloader::disable;
  if (!opts.jsx.fast_refresh_capable) return http::Reloader::live;
  const auto* bundle = opts.node_modules_bundle.get();
  if (bundle && bundle->packages_by_name.count("react-refresh")) return http::Reloader::fast_refresh;
  return http::Reloader::live;
}

// The framework that node_modules.server.qir was made with, when it names a
// server entry: what answers routed pages when no --use names a framework.
std::optional<options::Framework> serverBundleFramework(const api::TransformOptions& args, fs::FileSystem& fs) {
  if (!args.server_bundle_path || args.server_bundle_path->empty()) return std::nullopt;
  auto path = fs.absAlloc({std::string_view(*args.server_bundle_path)});
  if (!path.ok()) return std::nullopt;
  auto fd = platform::openFileAt(platform::kNoFd, *path);
  if (!fd.ok()) return std::nullopt;
  // Only the index is read here; the script thread loads the bundle for
  // itself (and reports what is wrong with it).
  auto bundle = node_module_bundle::NodeModuleBundle::loadBundle(*fd);
  platform::closeFd(*fd);
  if (!bundle.ok()) return std::nullopt;
  const std::optional<node_module_bundle::LoadedFramework>& framework = bundle->container.framework;
  if (!framework || framework->client || framework->entry_point.empty()) return std::nullopt;
  return options::Framework::fromLoadedFramework(*framework);
}

}  // namespace

Result<void> DevCommand::exec(Command::Context& ctx) {
  // The libraries that serving needs and other commands do not load: one
  // that is missing fails the command here, not at the first request.
  for (auto open : {platform::openLibrary<http::RequestParserLibrary>, platform::openLibrary<http::CryptoLibrary>}) {
    std::string why;
    if (Result<void> opened = open(why); !opened.ok()) {
      (void)ctx.log->addErrorFmt(nullptr, logger::Loc::empty(), "{s}", why);
      (void)ctx.log->printForLogLevelFd(2);
      return opened.error();
    }
  }
  // Files are built one by one as browsers ask for them: nothing is queued.
  auto made = bundler::BuildSession::Setup::begin(*ctx.log, ctx.args, options::OptionsUse::serve);
  if (!made.ok()) {
    (void)ctx.log->printForLogLevelFd(2);
    return made.error();
  }
  bundler::BuildSession::Setup& setup = *made;
  fs::FileSystem* fs = &setup.fs();
  // The settings as the setup settles them (read-only once it is done).
  options::BundleOptions& opts = setup.options();
  resolver::Resolver& resolver = setup.resolver();

  // The framework named by the options: its client entry starts the pages
  // served under ".entry" paths, its server entry answers routed requests;
  // loaded before the routes, whose directory it may name.
  if (auto loaded = setup.configureFramework(true); !loaded.ok()) {
    (void)ctx.log->printForLogLevelFd(2);
    Output::prettyErrorln<"<r><red>error<r>: the framework <b>{s}<r> did not load: {s}">(
        std::string_view(opts.framework->package), errorName(loaded.error()));
    return loaded.error();
  }
  // The routes the framework names (MissingRouteDir when its directory is
  // missing), or the directory a single entry point names.
  if (auto routed = setup.configureRouter(false); !routed.ok()) {
    (void)ctx.log->printForLogLevelFd(2);
    return routed.error();
  }
  if (auto defined = setup.configureDefines(); !defined.ok()) {
    (void)ctx.log->printForLogLevelFd(2);
    return defined.error();
  }
  if (auto injected = setup.configureInject(); !injected.ok()) {
    (void)ctx.log->printForLogLevelFd(2);
    return injected.error();
  }

  // Otherwise pages are routed when the project has a pages directory.
  std::optional<router::Router>& router = setup.router();
  if (!router && !opts.routes.has_routes) {
    auto pages = fs->absAlloc({opts.routes.dir});
    if (pages.ok()) {
      if (resolver::DirInfo* dir = resolver.readDirInfoIgnoreError(*pages, *ctx.log)) {
        router.emplace(*fs, opts.routes);
        QIR_TRY_VOID(router->loadRoutes(*dir, resolver, *ctx.log));
        router->client_entry_enabled = opts.framework && !opts.framework->client_entry_point.empty();
      }
    }
  }

  // Installed packages are served from the bundle: without one the page
  // loads them file by file, which CommonJS packages do not survive.
  if (!opts.node_modules_bundle && !opts.node_modules_bundle_refused) {
    std::string dir(fs->top_level_dir);
    if (!dir.ends_with('/')) dir += '/';
    dir += "node_modules";
    if (auto node_modules = platform::statPath(dir); node_modules.ok() && S_ISDIR(node_modules->st_mode))
      Output::prettyErrorln<"<r><yellow>warn<r>: no node_modules.qir: run <b>qir qir ./src/your-entry.tsx<r> (the page's entry file) to bundle its packages (again after installing packages), then start qir dev again">();
  }

  // Every served file is watched; changes reach the handler on the
  // watcher's thread.
  const uint64_t start_ns = platform::monotonicNanos();
  http::FileChanges changes(*fs, setup.directoryRecords(), opts.loaders, start_ns);
  // Transformed modules, kept while their files stay the same.
  http::ModuleCache modules;
  changes.modules = &modules;
  watcher::Watcher watcher(fs->top_level_dir,
                           [&changes](watcher::Watcher& w, const watcher::WatchEvent& e) { changes.onFileUpdate(w, e); });
  resolver.directory_watch_hook = {[](void* context, std::string_view dir, int) {
                                     static_cast<watcher::Watcher*>(context)->watchDirectory(dir);
                                   },
                                   &watcher};

  const http::Reloader reloader = reloaderOf(opts);
  // Modules import the refresh runtime only where the page can load it;
  // without it an edit reloads the page.
  opts.jsx.fast_refresh_capable = reloader == http::Reloader::fast_refresh;
  const std::unique_ptr<const bundler::BuildSession> session = std::move(setup).finish();
  std::unique_ptr<bundler::Bundler> serving = QIR_TRY(bundler::Bundler::make(*session, *ctx.log));
  bundler::Bundler& bundler = *serving;
  const options::BundleOptions& settled = session->options();
  const std::optional<router::Router>& served_router = session->router();

  std::string origin = ctx.args.origin.value_or("");
  http::ServerHooks hooks;
  const node_module_bundle::NodeModuleBundle* bundle = settled.node_modules_bundle.get();
  // Each hot-reload client rebuilds requested files with its own bundler on
  // this one's settings, made at its first build command (after the origin
  // is known).
  http::HotReloadSettings hot_reload{reloader, start_ns, &bundler, &watcher};
  const bool bundle_refused = settled.node_modules_bundle_refused;
  hooks.reserved_routes = [bundle, bundle_refused](const http::Request& request, http::Response& response,
                                                   logger::Log&) -> Result<http::Outcome> {
    http::Outcome served = http::serveNodeModuleBundle(request, response, bundle, bundle_refused);
    if (served == http::Outcome::declined) served = http::acceptHotReload(request, response);
    return served;
  };
  hooks.handle_request = [&bundler, &watcher, &modules](const http::Request& request, http::Response& response,
                                                        logger::Log& log) {
    return http::handleRequest(request, response, log, bundler, &watcher, &modules);
  };
  // Routed pages go to the framework's server scripts when it has a server
  // entry (without --use, the one the server's bundle was made with);
  // otherwise they are served on demand like any file.
  std::optional<options::Framework> server_framework;
  if (settled.framework && !settled.framework->server_entry_point.empty()) {
    server_framework = *settled.framework;
  } else if (!ctx.args.framework) {
    server_framework = serverBundleFramework(ctx.args, *fs);
  }
  std::optional<jsc::JavaScriptHandler> scripts;
  if (served_router && server_framework) {
    hooks.serve_page = [&scripts](const http::Request& request, http::Response& response,
                                  logger::Log&) -> Result<http::Outcome> { return scripts->handOff(request, response); };
  }
  const bool routes_to_scripts = static_cast<bool>(hooks.serve_page);
  http::Server server(origin, settled.routes, session->fs().top_level_dir,
                      served_router ? &*served_router : nullptr, &watcher, std::move(hooks));
  server.setHotReload(&hot_reload);
  changes.broadcast = [&server](std::string_view message) { server.broadcast(message); };
  QIR_TRY_VOID(server.listen());
  if (routes_to_scripts) {
    jsc::ScriptSettings script;
    script.args = ctx.args;
    script.framework = *server_framework;
    script.origin = server.address();
    script.bundle = settled.node_modules_bundle;
    script.watcher = &watcher;
    script.router = served_router ? &*served_router : nullptr;
    script.server_session = session.get();
    if (ctx.args.script_memory_limit) script.limits.memory = *ctx.args.script_memory_limit;
    if (ctx.args.script_time_limit) script.limits.time = std::chrono::milliseconds(*ctx.args.script_time_limit);
    scripts.emplace(std::move(script), server.mailbox());
  }

  // Imports become root-relative URLs: a page loaded as localhost, as
  // 127.0.0.1 or by the origin's host name imports from where it came.
  options::BundleOptions& linked = bundler.linkOptions();
  linked.origin_text = std::make_shared<const std::string>(server.address());
  linked.origin = options::URL::parse(*linked.origin_text);
  linked.import_path_format = options::ImportPathFormat::absolute_url;
  linked.root_relative_urls = true;
  if (bundle && !linked.node_modules_bundle_url.empty())
    linked.node_modules_bundle_url =
        QIR_TRY(options::URL::joinRootRelative("", "", linked.node_modules_bundle_path, ""));
  // The loop builds requested modules on this thread. Its build memory is
  // made now for a large module, and its pages are entered on the side
  // while the loop waits, rather than one at a time during the first
  // requests (a thousand such faults were most of a large module's first
  // answer).
  std::vector<platform::MemoryRange> fresh;
  bundler.prepareServing(kPreparedSourceBytes, fresh);
  platform::enterPagesSoon(std::move(fresh));
  server.serve();
}

}  // namespace qir::cli
