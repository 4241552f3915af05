// `qir qir`: the node_modules bundle of the project's entry points.

#include <fcntl.h>
#include <unistd.h>

#include "bundler/bundler.h"
#include "bundler/generate_bundle.h"
#include "cli/build_command.h"
#include "global/output.h"
#include "logger/logger.h"
#include "node_module_bundle/node_module_bundle.h"
#include "platform/time.h"

namespace qir::cli {

Result<void> BundleCommand::exec(Command::Context& ctx) {
  auto made = bundler::Bundler::init(*ctx.log, ctx.args, false);
  if (!made.ok()) {
    (void)ctx.log->printForLogLevelFd(2);
    return made.error();
  }
  bundler::Bundler& bundler = **made;
  bundler::GenerateSettings settings;
  settings.destination = "node_modules.qir";
  auto generated = bundler::generateNodeModuleBundle(bundler, ctx.args.entry_points, settings);
  if (!generated.ok()) {
    Output::flush();
    (void)ctx.log->printForLogLevelFd(2);
    return generated.error();
  }
  if (!*generated) {
    // Nothing was written: the messages say why, and the run fails.
    Output::flush();
    (void)ctx.log->printForLogLevelFd(2);
    return Error::BuildFailed;
  }

  uint32_t elapsed = static_cast<uint32_t>((platform::wallClockNanos() - ctx.start_time) / 1000000);
  // The summary is of the file as written, read back.
  std::string path = std::string(bundler.fs->top_level_dir) + "/" + std::string(settings.destination);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::FileNotFound;
  auto loaded = node_module_bundle::NodeModuleBundle::loadBundle(fd);
  ::close(fd);
  if (!loaded.ok()) return loaded.error();
  loaded->printSummary();
  Output::prettyln<" <d>{d:6}ms elapsed\n">(elapsed);
  Output::prettyln<" <r>Saved to ./{s}\n">(settings.destination);
  Output::flush();
  return ctx.log->printForLogLevelFd(2);
}

}  // namespace qir::cli
