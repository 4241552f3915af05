// `qir qir`: the node_modules bundle of the project's entry points, router
// pages and framework; for a framework with a server entry, first the
// server's bundle (node_modules.server.qir).

#include "bundler/build_session.h"
#include "bundler/generate_bundle.h"
#include "cli/build_command.h"
#include "global/output.h"
#include "logger/logger.h"
#include "node_module_bundle/node_module_bundle.h"
#include "options/framework.h"
#include "platform/files.h"
#include "platform/time.h"

namespace qir::cli {
namespace {

constexpr std::string_view kClientBundle = "node_modules.qir";
constexpr std::string_view kServerBundle = "node_modules.server.qir";

/// Where a bundle goes: the file --qirfile (or --server-qirfile) names,
/// else the default name in the top-level directory.
std::string destinationOf(const std::optional<std::string>& given, std::string_view fallback) {
  return given && !given->empty() ? *given : std::string(fallback);
}

/// `path` as the summary shows it: from the top-level directory when below
/// it ("./node_modules.qir"), else as it is.
std::string shownPath(std::string_view top, const std::string& path) {
  std::string_view p = path;
  if (p.starts_with(top)) p.remove_prefix(top.size());
  if (p.starts_with('/')) return std::string(p);
  return "./" + std::string(p);
}

/// The server's bundle. Its messages are printed at once; its failure
/// leaves the client's bundle to be written and fails the command after.
Result<void> generateServerBundle(Command::Context& ctx, const bundler::BuildSession& client,
                                  const bundler::GenerateSettings& base) {
  // A log of its own: its errors must not keep the client's bundle from
  // being written.
  logger::Log log(ctx.log->level);
  auto made = bundler::BuildSession::Setup::begin(log, ctx.args, options::OptionsUse::generate_server_bundle);
  Result<void> outcome = success();
  std::unique_ptr<const bundler::BuildSession> server;
  if (!made.ok()) {
    outcome = made.error();
  } else {
    bundler::BuildSession::Setup& setup = *made;
    if (client.router()) setup.router().emplace(*client.router());
    setup.setRoutesFromEntryPoint(client.routesFromEntryPoint());
    setup.options().routes = client.options().routes;
    setup.options().framework = client.options().framework;
    // The server side's defines: its environment settings (the
    // framework's server defaults, .env values) on the embedded platform.
    setup.options().env = client.options().framework->server_env;
    if (auto defined = setup.configureDefines(); !defined.ok()) outcome = defined.error();
    server = std::move(setup).finish();
  }
  if (outcome.ok()) {
    bundler::GenerateSettings settings = base;
    const std::string destination = destinationOf(ctx.args.server_bundle_path, kServerBundle);
    settings.destination = destination;
    const options::Framework& framework = *client.options().framework;
    // Shortened against the top-level directory: a package path for an
    // entry under node_modules.
    const std::string entry =
        options::Framework::normalizedPath(client.fs().top_level_dir, framework.server_entry_point);
    settings.framework = framework.loadedFramework(false, entry);
    auto generated = bundler::generateNodeModuleBundle(*server, log, ctx.args.entry_points, settings);
    if (!generated.ok()) outcome = generated.error();
    else if (!*generated) outcome = Error::BuildFailed;
  }
  Output::flush();
  (void)log.printForLogLevelFd(2);
  return outcome;
}

}  // namespace

Result<void> BundleCommand::exec(Command::Context& ctx) {
  auto made = bundler::BuildSession::Setup::begin(*ctx.log, ctx.args, options::OptionsUse::generate_bundle);
  if (!made.ok()) {
    (void)ctx.log->printForLogLevelFd(2);
    return made.error();
  }
  // The bundle goes on without defines that fail to load; it injects
  // nothing.
  if (auto routed = made->configure({.defines_must_load = false, .inject = false}); !routed.ok()) {
    (void)ctx.log->printForLogLevelFd(2);
    return routed.error();
  }
  const std::unique_ptr<const bundler::BuildSession> session = std::move(*made).finish();
  const options::BundleOptions& opts = session->options();
  const std::string_view top = session->fs().top_level_dir;

  bundler::GenerateSettings settings;
  std::vector<std::string_view> extensions;
  if (opts.routes.has_routes) {
    node_module_bundle::LoadedRoutes& routes = settings.routes.emplace();
    routes.dir = opts.routes.dir;
    extensions.assign(opts.routes.extensions->begin(), opts.routes.extensions->end());
    routes.extensions = extensions;
    routes.static_dir = opts.routes.static_dir_enabled ? std::string_view(opts.routes.static_dir) : std::string_view();
    routes.asset_prefix = opts.routes.asset_prefix;
  }

  // The server's bundle first, then the client's.
  bool server_written = false;
  Result<void> server_outcome = success();
  if (opts.framework && !opts.framework->server_entry_point.empty()) {
    server_outcome = generateServerBundle(ctx, *session, settings);
    server_written = server_outcome.ok();
    if (!server_outcome.ok())
      Output::prettyError<"<r><red>error<r>: {s} was not written: {s}\n">(
          std::string_view(destinationOf(ctx.args.server_bundle_path, kServerBundle)), errorName(server_outcome.error()));
    Output::flush();
  }

  std::string client_entry;
  if (opts.framework && !opts.framework->client_entry_point.empty()) {
    client_entry = options::Framework::normalizedPath(top, opts.framework->client_entry_point);
    settings.framework = opts.framework->loadedFramework(true, client_entry);
  }
  const std::string destination = destinationOf(ctx.args.bundle_path, kClientBundle);
  const std::string server_destination = destinationOf(ctx.args.server_bundle_path, kServerBundle);
  settings.destination = destination;
  // With the server's bundle written, a client side without packages is
  // no failure: its bundle is just not written.
  settings.report_nothing_to_pack = !server_written;
  auto generated = bundler::generateNodeModuleBundle(*session, *ctx.log, ctx.args.entry_points, settings);
  if (!generated.ok()) {
    Output::flush();
    (void)ctx.log->printForLogLevelFd(2);
    return generated.error();
  }
  const std::string shown = shownPath(top, QIR_TRY(session->fs().absAlloc({std::string_view(destination)})));
  const std::string server_shown =
      shownPath(top, QIR_TRY(session->fs().absAlloc({std::string_view(server_destination)})));
  if (!*generated && server_written && ctx.log->errors == 0) {
    Output::prettyln<" <r>Saved to {s}\n">(std::string_view(server_shown));
    Output::flush();
    return success();
  }
  if (!*generated) {
    // Nothing was written: the messages say why, and the run fails.
    Output::flush();
    (void)ctx.log->printForLogLevelFd(2);
    return Error::BuildFailed;
  }

  uint32_t elapsed = static_cast<uint32_t>((platform::wallClockNanos() - ctx.start_time) / 1000000);
  // The summary is of the file as written, read back.
  std::string path = QIR_TRY(session->fs().absAlloc({std::string_view(destination)}));
  auto opened = platform::openFileAt(platform::kNoFd, path);
  if (!opened.ok()) return Error::FileNotFound;
  auto loaded = node_module_bundle::NodeModuleBundle::loadBundle(*opened);
  platform::closeFd(*opened);
  if (!loaded.ok()) return loaded.error();
  loaded->printSummary();
  Output::prettyln<" <d>{d:6}ms elapsed\n">(elapsed);
  if (server_written)
    Output::prettyln<" <r>Saved to {s}, {s}\n">(std::string_view(shown), std::string_view(server_shown));
  else
    Output::prettyln<" <r>Saved to {s}\n">(std::string_view(shown));
  Output::flush();
  QIR_TRY_VOID(ctx.log->printForLogLevelFd(2));
  return server_outcome;
}

}  // namespace qir::cli
