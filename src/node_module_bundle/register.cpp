// The bundle options load the project's bundle through the entry points
// registered here (the options do not depend on the reader).

#include "node_module_bundle/node_module_bundle.h"
#include "options/bundle_options.h"

namespace qir::node_module_bundle {

namespace {

// Makes owned strings, so the lists stay valid after the bundle and its container_bytes are gone.
std::vector<std::string> copyTexts(const std::vector<std::string_view>& texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

// Moving the record to the heap keeps its texts valid, since they view a separately allocated
// buffer that only changes owner. If loading fails, the error is passed on and `fd` is left open.
Result<std::shared_ptr<NodeModuleBundle>> load(int fd) {
  NodeModuleBundle bundle = QIR_TRY(NodeModuleBundle::loadBundle(fd));
  return std::make_shared<NodeModuleBundle>(std::move(bundle));
}

options::LoadedBundleInfo describe(const NodeModuleBundle& bundle) {
  options::LoadedBundleInfo info;
  info.module_count = static_cast<uint32_t>(bundle.bundle.modules.size());
  info.package_count = static_cast<uint32_t>(bundle.bundle.packages.size());
  info.url_path = std::string(bundle.bundle.url_path);
  // Framework and routes come from the container, not the index, and each is optional: one that is
  // absent leaves its field in `info` unset.
  if (const auto& f = bundle.container.framework) {
    options::LoadedFramework& out = info.framework.emplace();
    out.entry_point = f->entry_point;
    out.package = f->package;
    out.development = f->development;
    out.client = f->client;
    out.env_behavior = f->env_behavior;
    out.env_default_keys = copyTexts(f->env_default_keys);
    out.env_default_values = copyTexts(f->env_default_values);
    out.env_prefix = f->env_prefix;
    out.css_mode = f->css_mode;
  }
  if (const auto& r = bundle.container.routes) {
    options::LoadedRouteConfig& out = info.routes.emplace();
    out.dir = r->dir;
    out.extensions = copyTexts(r->extensions);
    out.static_dir = r->static_dir;
    out.asset_prefix = r->asset_prefix;
  }
  return info;
}

}  // namespace

// Must run before the options ask for a bundle through these entry points. Running it again stores
// the same two functions.
void registerBundleReader() { options::bundleReader() = options::BundleReader{load, describe}; }

}  // namespace qir::node_module_bundle
