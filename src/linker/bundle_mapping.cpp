#include "linker/bundle_mapping.h"

#include "node_module_bundle/node_module_bundle.h"

namespace qir::linker {

Result<BundleOutcome> mapIntoBundle(Linker& linker, ParseResult& result, uint32_t index,
                                    const resolver::Result& target) {
  return mapIntoBundleOf(*linker.options->node_modules_bundle, linker, result, index, target);
}

std::string_view bundleUrlPath(const node_module_bundle::NodeModuleBundle& bundle) { return bundle.bundle.url_path; }

std::optional<uint32_t> findBundledModule(const node_module_bundle::NodeModuleBundle& bundle,
                                          resolver::Resolver& resolver, fs::FileSystem& fs,
                                          const resolver::Result& target) {
  std::string_view path = target.paths.primary.text;
  fs::PathName name = fs::PathName::init(path);
  if (name.dirWithTrailingSlash().find("/node_modules/") == std::string_view::npos) return std::nullopt;
  const resolver::PackageJSON* package_json = target.package_json;
  if (!package_json) {
    auto info = resolver.dirInfoCached(name.dirOrEmpty());
    const resolver::DirInfo* dir = info.ok() ? *info : nullptr;
    while (dir && !dir->package_json) dir = resolver.dirInfoAt(dir->parent_index);
    if (dir) package_json = dir->package_json;
  }
  if (!package_json) return std::nullopt;
  auto ids = bundle.getPackageIDByName(package_json->name);
  if (!ids || ids->empty()) return std::nullopt;
  const auto& index = bundle.bundle;
  auto text = [&](const auto& span) {
    return std::string_view(reinterpret_cast<const char*>(index.string_table.data()) + span.offset, span.length);
  };
  // Only the first package of that name and version is looked in.
  decltype(&index.packages[0]) package = nullptr;
  for (uint32_t id : *ids) {
    if (index.packages[id].hash == package_json->hash) {
      package = &index.packages[id];
      break;
    }
  }
  if (!package) return std::nullopt;
  auto inside = fs.relative(package_json->dirWithTrailingSlash(), path);
  if (!inside.ok()) return std::nullopt;
  auto first = index.modules.begin() + package->first_module;
  auto last = first + package->module_count;
  auto found = std::lower_bound(first, last, *inside, [&](const auto& module, std::string_view key) {
    return text(module.path) < key;
  });
  if (found == last || text(found->path) != *inside) return std::nullopt;
  return found->id;
}

}  // namespace qir::linker
