#pragma once
// Generation of the node_modules bundle file: the project's entry files are
// queued, worker threads follow their imports, and every module of an
// installed package that they reach is printed in the CommonJS form and
// appended to a temporary file next to the destination; the sorted index
// follows, and the finished file is renamed into place.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundler/build_session.h"
#include "global/error.h"
#include "node_module_bundle/container.h"

namespace qir::bundler {

/// A package file's identity inside the bundle.
struct BundledModuleData {
  /// The path relative to the package directory ("lib/index.js").
  std::string_view base_path;
  /// The package name, then '/', then `base_path`.
  std::string import_path;
  const resolver::PackageJSON* package = nullptr;
  uint32_t module_id = 0;

  /// None for a file that is not in a package directory with its own
  /// package.json (`@scope/name` is one package directory). What reading
  /// the directory meets goes to `log`.
  static std::optional<BundledModuleData> get(resolver::Resolver& resolver, std::string_view path, logger::Log& log);
  /// Low 32 bits of Wyhash (seed 0) over `base_path` and the package hash's
  /// four little-endian bytes.
  static uint32_t moduleIdOf(std::string_view base_path, uint32_t package_hash);
};

/// What a generation wrote: the container and the texts it refers to.
struct GeneratedBundle {
  node_module_bundle::JavascriptBundleContainer container;
  std::string string_table;
  std::string etag;
  std::string url_path;
};

struct GenerateSettings {
  /// The file written: a path from the top-level directory, or absolute
  /// ("node_modules.qir"); its name without ".qir" starts the bundle's URL.
  std::string_view destination = "node_modules.qir";
  /// Worker threads; 0 for (logical CPUs + 1) / 2.
  unsigned workers = 0;
  std::optional<node_module_bundle::LoadedFramework> framework;
  std::optional<node_module_bundle::LoadedRoutes> routes;
  /// A bundle with no module, framework or routes is not written; it is
  /// an error unless this is off (the log then stays as it was).
  bool report_nothing_to_pack = true;
};

/// Writes the bundle of every package module that `entry_points` (and the
/// session's router) reach; messages go to `log`.
/// None when the log holds errors once the workers are done, or when there
/// is nothing to pack (nothing is written then); an error when a file cannot be written, an entry point
/// does not resolve or a worker fails. On every failure the destination is
/// left as it was and no temporary file stays behind.
Result<std::optional<std::unique_ptr<GeneratedBundle>>> generateNodeModuleBundle(
    const BuildSession& session, logger::Log& log, const std::vector<std::string>& entry_points,
    const GenerateSettings& settings);

/// (logical CPUs + 1) / 2, at least 1 and at most 512.
unsigned defaultWorkerCount();

}  // namespace qir::bundler
