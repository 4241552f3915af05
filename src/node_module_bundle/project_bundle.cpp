// The project's node_modules bundle file, opened and read for the bundle
// options: what they take from it, and the messages of the step.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "global/output.h"
#include "node_module_bundle/node_module_bundle.h"
#include "options/bundle_options.h"

namespace qir::node_module_bundle {

namespace {

int64_t monotonicNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::vector<std::string> copyTexts(const std::vector<std::string_view>& texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

/// What the options take from a bundle.
void describe(const NodeModuleBundle& bundle, options::LoadedBundle& out) {
  out.url_path = std::string(bundle.bundle.url_path);
  out.framework = bundle.container.framework;
  if (const auto& r = bundle.container.routes) {
    options::LoadedRouteConfig& routes = out.routes.emplace();
    routes.dir = r->dir;
    routes.extensions = copyTexts(r->extensions);
    routes.static_dir = r->static_dir;
    routes.asset_prefix = r->asset_prefix;
  }
}

}  // namespace

options::LoadedBundle openProjectBundle(const options::BundleFile& file) {
  options::LoadedBundle out;
  std::string_view shown = file.shown;
  int fd = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
  // A bundle the user may only read is still used.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Error err = errorFromErrno(errno);
    Output::flush();
    Output::prettyError<"<r>error opening <b>\"{s}\"<r>: <b><red>{s}<r>\n">(shown, errorName(err));
    return out;
  }
  int64_t start = monotonicNs();
  auto loaded = NodeModuleBundle::loadBundle(fd);
  if (!loaded.ok()) {
    Output::flush();
    // The file is left in place: the path may name any file of the user's.
    if (file.serving) {
      Output::prettyError<"<r>error reading <b>\"{s}\"<r>: <b><red>{s}<r>; the server runs without it.\n">(
          shown, errorName(loaded.error()));
    } else {
      Output::prettyError<"<r>error reading <b>\"{s}\"<r>: <b><red>{s}<r>; going on without it.\n">(
          shown, errorName(loaded.error()));
    }
    out.refused = true;
    ::close(fd);
    return out;
  }
  out.bundle = std::make_shared<NodeModuleBundle>(std::move(*loaded));
  describe(*out.bundle, out);
  Output::flush();
  Output::printElapsed(static_cast<double>(monotonicNs() - start) / 1e6);
  Output::prettyError<"<r><d> <b>\"{s}\"<r><d> - {d} modules, {d} packages<r>\n">(
      shown, out.bundle->bundle.modules.size(), out.bundle->bundle.packages.size());
  Output::flush();
  return out;
}

}  // namespace qir::node_module_bundle
