/*
 * Decides whether a resolved file is held by the loaded node_modules bundle and, if so, redirects
 * its import record there. findBundledModule settles which package.json governs the path, matches
 * the package by name and hash, then binary-searches that package's modules for the path inside
 * it. mapIntoBundle turns the answer into an action: leave the file to normal linking, stop with
 * RebuildJSB, or rewrite the record. Directory-reading messages and reports about the bundle go to
 * separate logs.
 */
#include "linker/bundle_mapping.h"

#include <algorithm>

#include "node_module_bundle/node_module_bundle.h"

namespace qir::linker {

Result<BundledModule> findBundledModule(const node_module_bundle::NodeModuleBundle& bundle,
                                        resolver::Resolver& resolver, fs::FileSystem& fs,
                                        const resolver::Result& target, logger::Log& log) {
  std::string_view path = target.paths.primary.text;
  fs::PathName name = fs::PathName::init(path);
  BundledModule out;

  // The package is the one the bundle's writer names: the folder below the
  // path's last node_modules, not a subfolder with a package.json of its own
  // (@mui/material/styles, preact/hooks).
  const resolver::PackageJSON* package_json = nullptr;
  const node_module_bundle::PackagePath split = node_module_bundle::splitPackagePath(path);
  if (!split.package_dir.empty()) {
    auto info = resolver.dirInfoCached(split.package_dir, log);
    // A failed or empty lookup is not an error: package_json stays null and the next sources are
    // tried, first the resolver's own answer, then the nearest parent directory that has one.
    if (info.ok() && *info) package_json = (*info)->package_json;
  }
  if (!package_json) package_json = target.package_json;
  if (!package_json && name.dirWithTrailingSlash().find("/node_modules/") != std::string_view::npos) {
    auto info = resolver.dirInfoCached(name.dirOrEmpty(), log);
    const resolver::DirInfo* dir = info.ok() ? *info : nullptr;
    while (dir && !dir->package_json) dir = resolver.dirInfoAt(dir->parent_index);
    if (dir) package_json = dir->package_json;
  }
  if (!package_json) return out;
  std::string_view package_dir = package_json->dirWithTrailingSlash();
  // A package whose real directory lies outside node_modules, such as a linked workspace folder,
  // is not looked up, even when the bundle holds a package of the same name.
  if (package_dir.find("node_modules") == std::string_view::npos) return out;

  auto ids = bundle.getPackageIDByName(package_json->name);
  if (!ids || ids->empty()) return out;
  const auto& index = bundle.bundle;
  // Bundle strings are an offset and a length into one string table, so the views made here,
  // packed_version among them, are valid only while the bundle stays loaded.
  auto text = [&](const auto& span) {
    return std::string_view(reinterpret_cast<const char*>(index.string_table.data()) + span.offset, span.length);
  };
  out.package_json = package_json;
  // Only the first package of that name and version is looked in.
  decltype(&index.packages[0]) package = nullptr;
  for (uint32_t id : *ids) {
    if (index.packages[id].hash == package_json->hash) {
      package = &index.packages[id];
      break;
    }
  }
  if (!package) {
    out.kind = BundledModule::Kind::other_version;
    // No hash matched, but ids is not empty here, so its first entry supplies the old version for
    // the message, even when several versions are packed.
    out.packed_version = text(index.packages[(*ids)[0]].version);
    return out;
  }

  // Split as the bundle's writer splits it: the resolved path is the real
  // one (through a symlinked node_modules too), whichever directory the
  // package.json was read from.
  std::string_view inside = split.inside;
  if (inside.empty()) inside = QIR_TRY(fs.relative(package_dir, path));
  out.inside = inside;
  // A package's modules lie side by side: first_module 10 and module_count 3 cover entries 10, 11
  // and 12. The binary search relies on that range being sorted by path.
  auto first = index.modules.begin() + package->first_module;
  auto last = first + package->module_count;
  auto found = std::lower_bound(first, last, inside, [&](const auto& module, std::string_view key) {
    return text(module.path) < key;
  });
  // lower_bound gives the first path not less than the wanted one: b.js sought among a.js and c.js
  // lands on c.js, so equality must be tested too. The end check comes first because last must not
  // be dereferenced.
  if (found == last || text(found->path) != inside) {
    out.kind = BundledModule::Kind::not_packed;
    return out;
  }
  out.kind = BundledModule::Kind::found;
  out.id = found->id;
  return out;
}

Result<BundleOutcome> mapIntoBundle(Linker& linker, ParseResult& result, uint32_t index,
                                    const resolver::Result& target, logger::Log& log, logger::Log& resolution_log) {
  const node_module_bundle::NodeModuleBundle& bundle = *linker.options->node_modules_bundle;
  const BundledModule module =
      QIR_TRY(findBundledModule(bundle, *linker.resolver, *linker.fs, target, resolution_log));
  switch (module.kind) {
    case BundledModule::Kind::not_in_bundle:
      return BundleOutcome::not_in_bundle;
    case BundledModule::Kind::other_version:
      (void)log.addErrorFmt(
          nullptr, logger::Loc::empty(),
          "\"{s}\" version changed, please regenerate the .qir.\nOld version: \"{s}\"\nNew version: \"{s}\"\nRun this "
          "command:\nqir qir",
          module.package_json->name, module.packed_version, module.package_json->version);
      return Error::RebuildJSB;
    case BundledModule::Kind::not_packed:
      (void)log.addErrorFmt(nullptr, logger::Loc::empty(),
                            "New dependency import: \"{s}/{s}\"\nPlease run `qir qir` to update the .qir.",
                            module.package_json->name, module.inside);
      return Error::RebuildJSB;
    case BundledModule::Kind::found:
      break;
  }

  js_ast::ModuleAst& ast = result.ast;
  js_ast::ImportRecord& record = ast.import_records[index];
  for (uint32_t star : ast.export_star_records) {
    if (star == index) {
      // The bundle hands out a module's exports through its loader call and
      // keeps no list of their names, which an ES module's `export *` needs
      // before anything runs.
      (void)log.addRangeErrorFmt(
          &result.source, record.range,
          "Cannot re-export all names of \"{s}\" from the node_modules bundle, which keeps no list of them: name "
          "them (export {{ a, b }} from \"{s}\") or export its namespace (export * as name from \"{s}\")",
          record.path.text, record.path.text, record.path.text);
      return BundleOutcome::mapped;
    }
  }
  record.in_bundle = true;
  record.path.text = linker.options->node_modules_bundle_url.empty() ? std::string_view(bundle.bundle.url_path)
                                                                     : linker.options->node_modules_bundle_url;
  // Derived from the text just assigned, so it must come after it; otherwise the name would still
  // describe the file's old path.
  record.path.name = fs::PathName::init(record.path.text);
  record.bundle_module_id = module.id;
  return BundleOutcome::mapped;
}

std::string_view bundleUrlPath(const node_module_bundle::NodeModuleBundle& bundle) { return bundle.bundle.url_path; }

}  // namespace qir::linker
