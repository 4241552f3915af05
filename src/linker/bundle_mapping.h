#pragma once
// Imports of installed packages that the loaded node_modules bundle holds are
// pointed at the bundle: the record names the bundle's URL and the module's
// id. A package that changed since the bundle was made stops the link with
// RebuildJSB and a message that asks to make the bundle again. The server
// scripts' resolve hook asks the same question of a file with the same rule,
// so a file is the bundle's module there exactly when it is here.

#include <cstdint>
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

/// What the loaded bundle holds of one resolved file.
struct BundledModule {
  enum class Kind : uint8_t {
    /// `id` is the file's module in the bundle.
    found,
    /// The file is in no package the bundle holds.
    not_in_bundle,
    /// The bundle holds the package at another version: `packed_version`.
    other_version,
    /// The bundle holds the package, but not the file `inside` it.
    not_packed,
  };
  Kind kind = Kind::not_in_bundle;
  uint32_t id = 0;
  /// The package's package.json, for every kind but not_in_bundle.
  const resolver::PackageJSON* package_json = nullptr;
  std::string_view packed_version;
  std::string_view inside;
};

/// The module of `bundle` that `target` is: a file of a package the bundle
/// holds at the same version (package.json hash) and path. The package is
/// the folder below the path's last node_modules, as the bundle's writer
/// names it. Nothing is reported of the bundle; what reading the package's
/// directories meets goes to `log`.
Result<BundledModule> findBundledModule(const node_module_bundle::NodeModuleBundle& bundle,
                                        resolver::Resolver& resolver, fs::FileSystem& fs,
                                        const resolver::Result& target, logger::Log& log);

/// Maps record `index` of `result`, resolved to `target`, into the loaded
/// bundle of the linker's options; what is out of date is reported to
/// `log`, what reading directories meets to `resolution_log`.
Result<BundleOutcome> mapIntoBundle(Linker& linker, ParseResult& result, uint32_t index,
                                    const resolver::Result& target, logger::Log& log, logger::Log& resolution_log);
/// The URL path the bundle records for itself.
std::string_view bundleUrlPath(const node_module_bundle::NodeModuleBundle& bundle);

}  // namespace qir::linker
