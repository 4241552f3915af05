// The development server command: the project's settings, the public folder
// and the page routes, then the server loop until the process is killed.

#include <unistd.h>

#include <optional>

#include "cli/build_command.h"
#include "fs/fs.h"
#include "fs/resolve_path.h"
#include "http/file_changes.h"
#include "http/reserved_routes.h"
#include "http/server.h"
#include "node_module_bundle/node_module_bundle.h"
#include "platform/time.h"
#include "watcher/watcher.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "platform/files.h"
#include "resolver/resolver.h"
#include "router/router.h"

namespace qir::cli {

Result<void> DevCommand::exec(Command::Context& ctx) {
  std::string process_dir = QIR_TRY(resolve_path::currentWorkingDirectory());
  std::string cwd = ctx.args.working_dir.value_or(process_dir);
  char real[resolve_path::kJoinBufferSize * 4];
  if (auto resolved = platform::realPath(cwd, real); resolved.ok()) cwd = std::string(*resolved);
  fs::FileSystem* fs = QIR_TRY(fs::FileSystem::init1(cwd));

  api::TransformOptions settings = ctx.args;
  settings.serve = true;
  options::BundleOptions opts = QIR_TRY(options::BundleOptions::fromApi(*fs, *ctx.log, settings));
  resolver::Resolver resolver(opts, fs, ctx.log);

  // Pages are routed when the project has a pages directory.
  std::optional<router::Router> router;
  auto pages = fs->absAlloc({opts.routes.dir});
  if (pages.ok()) {
    if (resolver::DirInfo* dir = resolver.readDirInfoIgnoreError(*pages)) {
      router.emplace(*fs, opts.routes);
      QIR_TRY_VOID(router->loadRoutes(*dir, resolver));
    }
  }

  // Every served file is watched; changes reach the handler on the
  // watcher's thread.
  http::FileChanges changes(*fs, opts.loaders, platform::monotonicNanos());
  watcher::Watcher watcher(fs->top_level_dir,
                           [&changes](watcher::Watcher& w, const watcher::WatchEvent& e) { changes.onFileUpdate(w, e); });
  resolver.directory_watch_hook = {[](void* context, std::string_view dir, int) {
                                     static_cast<watcher::Watcher*>(context)->watchDirectory(dir);
                                   },
                                   &watcher};

  std::string origin = ctx.args.origin.value_or("");
  http::ServerHooks hooks;
  const node_module_bundle::NodeModuleBundle* bundle = opts.node_modules_bundle.get();
  hooks.reserved_routes = [bundle](http::RequestContext& request, logger::Log&) -> Result<http::Handled> {
    bool served = QIR_TRY(http::serveNodeModuleBundle(request, bundle));
    return served ? http::Handled::yes : http::Handled::no;
  };
  http::Server server(origin, opts.routes, fs->top_level_dir, router ? &*router : nullptr, &watcher,
                      std::move(hooks));
  QIR_TRY_VOID(server.listen());
  server.serve();
}

}  // namespace qir::cli
