// The development server command: the project's session and the socket the
// served modules link to, then the server with its responders, then the
// server loop until the process is killed.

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
#include "http/listener.h"
#include "http/mailbox.h"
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

// The libraries that serving needs and other commands do not load: one
// that is missing fails the command at its start, not at the first request.
Result<void> openServingLibraries(logger::Log& log) {
  for (auto open : {platform::openLibrary<http::RequestParserLibrary>, platform::openLibrary<http::CryptoLibrary>}) {
    std::string why;
    if (Result<void> opened = open(why); !opened.ok()) {
      (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "{s}", why);
      (void)log.printForLogLevelFd(2);
      return opened.error();
    }
  }
  return success();
}

// Without a routes setting, pages are routed when the project has a pages
// directory.
Result<void> routePagesDirectory(bundler::BuildSession::Setup& setup, logger::Log& log) {
  const options::BundleOptions& opts = setup.options();
  std::optional<router::Router>& router = setup.router();
  if (router || opts.routes.has_routes) return success();
  auto pages = setup.fs().absAlloc({opts.routes.dir});
  if (!pages.ok()) return success();
  resolver::DirInfo* dir = setup.resolver().readDirInfoIgnoreError(*pages, log);
  if (!dir) return success();
  router.emplace(setup.fs(), opts.routes);
  QIR_TRY_VOID(router->loadRoutes(*dir, setup.resolver(), log));
  router->client_entry_enabled = opts.framework && !opts.framework->client_entry_point.empty();
  return success();
}

// Installed packages are served from the bundle: without one the page loads
// them file by file, which CommonJS packages do not survive.
void warnWithoutBundle(const options::BundleOptions& opts, const fs::FileSystem& fs) {
  if (opts.node_modules_bundle || opts.node_modules_bundle_refused) return;
  std::string dir(fs.top_level_dir);
  if (!dir.ends_with('/')) dir += '/';
  dir += "node_modules";
  if (auto node_modules = platform::statPath(dir); node_modules.ok() && S_ISDIR(node_modules->st_mode))
    Output::prettyErrorln<"<r><yellow>warn<r>: no node_modules.qir: run <b>qir qir ./src/your-entry.tsx<r> (the page's entry file) to bundle its packages (again after installing packages), then start qir dev again">();
}

// What qir dev serves with, made in this order and kept until the process
// ends.
struct Serving {
  std::unique_ptr<const bundler::BuildSession> session;
  http::Reloader reloader = http::Reloader::live;
  /// The monotonic clock when the server was made.
  uint64_t start_ns = 0;
  std::optional<http::Listener> listener;
  std::unique_ptr<http::FileChanges> changes;
  /// Every served file is watched; changes reach `changes` on the
  /// watcher's thread.
  std::unique_ptr<watcher::Watcher> watcher;
  http::Mailbox mailbox;
  /// The project's files, built on the loop's thread as they are asked for.
  std::unique_ptr<http::OnDemand> on_demand;
  /// Each hot-reload client rebuilds requested files with its own bundler
  /// on this one's settings.
  http::HotReloadSettings hot_reload;
  std::optional<http::ReservedRoutes> reserved_routes;
  std::optional<jsc::JavaScriptHandler> scripts;
  std::optional<http::Server> server;
};

// The watcher of the project, watching from the start every directory the
// session lists (the project's top too), so that no listing outlives a
// change of its directory: made before the session reads anything.
void watchTheProject(Serving& serving, bundler::BuildSession::Setup& setup) {
  serving.start_ns = platform::monotonicNanos();
  serving.changes = std::make_unique<http::FileChanges>(setup.fs(), setup.directoryRecords(), setup.options().loaders,
                                                        serving.start_ns);
  http::FileChanges* changes = serving.changes.get();
  serving.watcher = std::make_unique<watcher::Watcher>(
      setup.fs().top_level_dir, [changes](watcher::Watcher& w, const watcher::WatchEvent& e) { changes->onFileUpdate(w, e); });
  setup.resolver().directory_watch_hook = {[](void* context, std::string_view dir) {
                                             static_cast<watcher::Watcher*>(context)->watchDirectory(dir);
                                           },
                                           serving.watcher.get()};
  serving.watcher->watchDirectory(setup.fs().top_level_dir);
}

// The watcher's thread reads the changes that came since the project was
// first watched. It is started once the server is open: it runs until the
// process ends, so nothing it uses may be let go by a failed start (a port
// in use).
void startWatching(Serving& serving) {
  // A server that cannot watch still serves.
  if (auto started = serving.watcher->start(); !started.ok())
    Output::printError<"Failed to start watcher: {s}\n">(errorName(started.error()));
}

// The session with its watcher, and the socket whose address the served
// modules link to.
Result<std::unique_ptr<Serving>> setUp(Command::Context& ctx) {
  auto serving = std::make_unique<Serving>();
  // Files are built one by one as browsers ask for them: nothing is queued.
  auto made = bundler::BuildSession::Setup::begin(*ctx.log, ctx.args, options::OptionsUse::serve);
  if (!made.ok()) {
    (void)ctx.log->printForLogLevelFd(2);
    return made.error();
  }
  bundler::BuildSession::Setup& setup = *made;
  options::BundleOptions& opts = setup.options();
  watchTheProject(*serving, setup);
  // The framework's client entry starts the pages served under ".entry"
  // paths, its server entry answers routed requests.
  bundler::BuildSession::Setup::Step failed = bundler::BuildSession::Setup::Step::framework;
  if (auto configured = setup.configure({}, &failed); !configured.ok()) {
    (void)ctx.log->printForLogLevelFd(2);
    if (failed == bundler::BuildSession::Setup::Step::framework)
      Output::prettyErrorln<"<r><red>error<r>: the framework <b>{s}<r> did not load: {s}">(
          std::string_view(opts.framework->package), errorName(configured.error()));
    return configured.error();
  }
  QIR_TRY_VOID(routePagesDirectory(setup, *ctx.log));
  warnWithoutBundle(opts, setup.fs());

  serving->reloader = reloaderOf(opts);
  // Modules import the refresh runtime only where the page can load it;
  // without it an edit reloads the page.
  opts.jsx.fast_refresh_capable = serving->reloader == http::Reloader::fast_refresh;
  // The URL views the text.
  const std::string origin_text = ctx.args.origin.value_or("");
  const options::URL origin = options::URL::parse(origin_text);
  Result<http::Listener> listener = http::Listener::open(origin);
  if (!listener.ok() && listener.error() == Error::AddressInUse) {
    Output::printError<"{s} is in use by another server: stop it, or give qir dev another port (--origin "
                       "http://localhost:3001)\n">(http::Listener::bindTarget(origin));
  }
  serving->listener.emplace(QIR_TRY(std::move(listener)));
  // Imports become root-relative URLs: a page loaded as localhost, as
  // 127.0.0.1 or by the origin's host name imports from where it came.
  QIR_TRY_VOID(opts.linkAsServedFrom(serving->listener->address(), true));
  serving->session = std::move(setup).finish();
  serving->on_demand = QIR_TRY(http::OnDemand::make(*serving->session, *ctx.log, serving->watcher.get()));
  serving->changes->modules = &serving->on_demand->modules();
  serving->hot_reload = {serving->reloader, serving->start_ns, &serving->on_demand->bundler(), serving->watcher.get()};
  return serving;
}

// The framework whose server scripts answer routed pages: the one the
// options name when it has a server entry, else (without --use) the one
// the server's bundle was made with; none: pages are served on demand like
// any file.
std::optional<options::Framework> scriptFramework(const api::TransformOptions& args,
                                                  const bundler::BuildSession& session) {
  const std::optional<options::Framework>& framework = session.options().framework;
  if (framework && !framework->server_entry_point.empty()) return *framework;
  if (!args.framework) return serverBundleFramework(args, session.fs());
  return std::nullopt;
}

// The responders and the server over them.
Result<void> makeServer(Command::Context& ctx, Serving& serving) {
  const bundler::BuildSession& session = *serving.session;
  const options::BundleOptions& settled = session.options();
  const router::Router* router = session.router() ? &*session.router() : nullptr;
  serving.reserved_routes.emplace(settled.node_modules_bundle.get(), settled.node_modules_bundle_refused);
  if (std::optional<options::Framework> framework = router ? scriptFramework(ctx.args, session) : std::nullopt) {
    jsc::ScriptSettings script;
    script.args = ctx.args;
    script.framework = std::move(*framework);
    script.origin = serving.listener->address();
    script.bundle = settled.node_modules_bundle;
    script.watcher = serving.watcher.get();
    script.router = router;
    script.server_session = &session;
    if (ctx.args.script_memory_limit) script.limits.memory = *ctx.args.script_memory_limit;
    if (ctx.args.script_time_limit) script.limits.time = std::chrono::milliseconds(*ctx.args.script_time_limit);
    serving.scripts.emplace(std::move(script), serving.mailbox);
  }

  http::ServerSettings settings;
  settings.origin = ctx.args.origin.value_or("");
  settings.routes = settled.routes;
  settings.top_level_dir = session.fs().top_level_dir;
  settings.router = router;
  settings.watcher = serving.watcher.get();
  settings.hot_reload = &serving.hot_reload;
  settings.responders.reserved_routes = &*serving.reserved_routes;
  settings.responders.script_pages = serving.scripts ? &*serving.scripts : nullptr;
  settings.responders.on_demand = serving.on_demand.get();
  http::Server& server = serving.server.emplace(std::move(*serving.listener), serving.mailbox, std::move(settings));
  serving.changes->broadcast = [&server](std::string_view message) { server.broadcast(message); };
  return server.open();
}

[[noreturn]] void serve(Serving& serving) {
  // The loop builds requested modules on this thread. Its build memory is
  // made now for a large module, and its pages are entered on the side
  // while the loop waits, rather than one at a time during the first
  // requests (a thousand such faults were most of a large module's first
  // answer).
  std::vector<platform::MemoryRange> fresh;
  serving.on_demand->builds().prepare(kPreparedSourceBytes, fresh);
  platform::enterPagesSoon(std::move(fresh));
  serving.server->serve();
}

}  // namespace

Result<void> DevCommand::exec(Command::Context& ctx) {
  QIR_TRY_VOID(openServingLibraries(*ctx.log));
  std::unique_ptr<Serving> serving = QIR_TRY(setUp(ctx));
  QIR_TRY_VOID(makeServer(ctx, *serving));
  startWatching(*serving);
  serve(*serving);
}

}  // namespace qir::cli
