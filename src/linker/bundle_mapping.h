#pragma once
// Imports of installed packages that the loaded node_modules bundle holds are
// pointed at the bundle: the record names the bundle's URL and the module's
// id. A package that changed since the bundle was made stops the link with
// RebuildJSB and a message that asks to make the bundle again.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "global/error.h"
#include "linker/linker.h"
#include "node_module_bundle/node_module_bundle.h"

namespace qir::linker {

enum class BundleOutcome : uint8_t {
  /// The record now points into the bundle.
  mapped,
  /// Not a package of the bundle: link the file like the project's own.
  not_in_bundle,
};

/// Maps record `index` of `result`, resolved to `target`, into the loaded
/// bundle of the linker's options.
Result<BundleOutcome> mapIntoBundle(Linker& linker, ParseResult& result, uint32_t index,
                                    const resolver::Result& target);
/// The URL path the bundle records for itself.
std::string_view bundleUrlPath(const node_module_bundle::NodeModuleBundle& bundle);
/// The id of the module of the loaded bundle that `target` is: a file of a
/// package the bundle holds at the same version (package.json hash) and
/// path. None for anything else; nothing is reported.
std::optional<uint32_t> findBundledModule(const node_module_bundle::NodeModuleBundle& bundle,
                                          resolver::Resolver& resolver, fs::FileSystem& fs,
                                          const resolver::Result& target);

/// The mapping over the reader's index: packages by name, each package's
/// modules contiguous and sorted by path byte by byte.
template <class Bundle>
Result<BundleOutcome> mapIntoBundleOf(const Bundle& bundle, Linker& linker, ParseResult& result, uint32_t index,
                                      const resolver::Result& target) {
  js_ast::ModuleAst& ast = result.ast;
  js_ast::ImportRecord& record = ast.import_records[index];
  std::string_view path = target.paths.primary.text;
  fs::PathName name = fs::PathName::init(path);

  // The package is the one the bundle's writer names: the folder below the
  // path's last node_modules, not a subfolder with a package.json of its own
  // (@mui/material/styles, preact/hooks).
  const resolver::PackageJSON* package_json = nullptr;
  if (std::string_view top = node_module_bundle::splitPackagePath(path).package_dir; !top.empty()) {
    auto info = linker.resolver->dirInfoCached(top);
    if (info.ok() && *info) package_json = (*info)->package_json;
  }
  if (!package_json) package_json = target.package_json;
  if (!package_json && name.dirWithTrailingSlash().find("/node_modules/") != std::string_view::npos) {
    auto info = linker.resolver->dirInfoCached(name.dirOrEmpty());
    const resolver::DirInfo* dir = info.ok() ? *info : nullptr;
    while (dir && !dir->package_json) dir = linker.resolver->dirInfoAt(dir->parent_index);
    if (dir) package_json = dir->package_json;
  }
  if (!package_json) return BundleOutcome::not_in_bundle;
  std::string_view package_dir = package_json->dirWithTrailingSlash();
  if (package_dir.find("node_modules") == std::string_view::npos) return BundleOutcome::not_in_bundle;

  auto ids = bundle.getPackageIDByName(package_json->name);
  if (!ids || ids->empty()) return BundleOutcome::not_in_bundle;
  const auto& index_record = bundle.bundle;
  auto text = [&](const auto& span) {
    return std::string_view(reinterpret_cast<const char*>(index_record.string_table.data()) + span.offset,
                            span.length);
  };
  decltype(&index_record.packages[0]) package = nullptr;
  for (uint32_t id : *ids) {
    if (index_record.packages[id].hash == package_json->hash) {
      package = &index_record.packages[id];
      break;
    }
  }
  if (!package) {
    (void)linker.log->addErrorFmt(
        nullptr, logger::Loc::empty(),
        "\"{s}\" version changed, please regenerate the .qir.\nOld version: \"{s}\"\nNew version: \"{s}\"\nRun this "
        "command:\nqir qir",
        package_json->name, text(index_record.packages[(*ids)[0]].version), package_json->version);
    return Error::RebuildJSB;
  }

  // Split as the bundle's writer splits it: the resolved path is the real
  // one (through a symlinked node_modules too), whichever directory the
  // package.json was read from.
  std::string_view inside = node_module_bundle::splitPackagePath(path).inside;
  if (inside.empty()) inside = QIR_TRY(linker.fs->relative(package_dir, path));
  auto first = index_record.modules.begin() + package->first_module;
  auto last = first + package->module_count;
  auto found = std::lower_bound(first, last, inside, [&](const auto& module, std::string_view key) {
    return text(module.path) < key;
  });
  if (found == last || text(found->path) != inside) {
    (void)linker.log->addErrorFmt(nullptr, logger::Loc::empty(),
                                  "New dependency import: \"{s}/{s}\"\nPlease run `qir qir` to update the .qir.",
                                  package_json->name, inside);
    return Error::RebuildJSB;
  }
  for (uint32_t star : ast.export_star_records) {
    if (star == index) {
      // The bundle hands out a module's exports through its loader call,
      // which an `export * from` statement cannot name.
      (void)linker.log->addRangeErrorFmt(&result.source, record.range,
                                         "Cannot re-export all names of \"{s}\" from the node_modules bundle",
                                         record.path.text);
      return BundleOutcome::mapped;
    }
  }
  record.in_bundle = true;
  record.path.text = linker.options->node_modules_bundle_url.empty() ? std::string_view(index_record.url_path)
                                                                     : linker.options->node_modules_bundle_url;
  record.path.name = fs::PathName::init(record.path.text);
  record.bundle_module_id = found->id;
  return BundleOutcome::mapped;
}

}  // namespace qir::linker
