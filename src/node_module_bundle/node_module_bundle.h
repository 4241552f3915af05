#pragma once
// A loaded node_modules bundle file: its decoded container and the maps from
// package hash and package name to package indices. Built on one thread and
// afterwards only read, so several threads may look names up at once.
//
// Every text of the container (and the keys of `packages_by_name`) is a view
// of `container_bytes`, which the record owns: the record can be moved but
// not copied.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "global/error.h"
#include "node_module_bundle/container.h"
#include "options/bundle_options.h"

namespace qir::node_module_bundle {

/// Where a file of an installed package lies: the package's folder (the
/// name's one or two components after the path's last "/node_modules/") and
/// the file's path inside it, as the bundle records it. Both empty for a path
/// in no package. The bundle's writer and its readers split paths with this
/// one rule, so that a package reached through a symlinked node_modules is
/// named the same way on both sides.
struct PackagePath {
  std::string_view package_dir;
  std::string_view inside;
};
PackagePath splitPackagePath(std::string_view path);

/// The indices of the packages that bear one name, in package order.
using PackageIDList = std::span<const uint32_t>;

class NodeModuleBundle {
 public:
  NodeModuleBundle() = default;
  NodeModuleBundle(NodeModuleBundle&&) = default;
  NodeModuleBundle& operator=(NodeModuleBundle&&) = default;
  NodeModuleBundle(const NodeModuleBundle&) = delete;
  NodeModuleBundle& operator=(const NodeModuleBundle&) = delete;

  JavascriptBundleContainer container;
  /// The container's index (an empty one when the container has none).
  JavascriptBundleIndex bundle;
  /// The bytes the container was decoded from.
  std::unique_ptr<char[]> container_bytes;
  size_t container_size = 0;
  /// The bundle file, left open.
  int fd = -1;
  /// The container offset minus the header: the runtime copy and the code.
  uint32_t code_length = 0;
  /// Package hash to package index.
  std::unordered_map<uint32_t, uint32_t> packages_by_hash;
  /// A run of `package_ids`.
  struct IdRun {
    uint32_t start = 0;
    uint32_t count = 0;
  };
  struct NameHash {
    size_t operator()(std::string_view name) const;
  };
  std::unordered_map<std::string_view, IdRun, NameHash> packages_by_name;
  /// One slot per package; the list of a name is a run of consecutive slots.
  std::vector<uint32_t> package_ids;

  /// Reads a bundle from an open file (reading at explicit offsets, so its
  /// own offset does not matter). Errors: JSBundleBadHeaderTooShort (fewer
  /// than 25 bytes), JSBundleBadHeader (not a bundle's first line),
  /// JSBundleBadOffset (a container offset outside 25 … file size), the
  /// codec's errors for a container that does not decode, JSBundleCorrupt
  /// for an index whose lengths and indices disagree with the file or each
  /// other (same-name packages apart included), and read errors.
  static Result<NodeModuleBundle> loadBundle(int fd);

  /// Fills the package maps from `bundle`. JSBundleCorrupt when packages of
  /// one name are not adjacent (no file this system writes has them).
  Result<void> loadPackageMap();

  /// The packages named `name`; none when no package bears it.
  std::optional<PackageIDList> getPackageIDByName(std::string_view name) const;

  /// A text of the string table (empty for a span outside it, which a loaded
  /// bundle never has).
  std::string_view str(ByteSpan span) const;

  /// Copies the JavaScript part of a bundle file (bytes 25 up to the
  /// container offset) from `in` to `out` without decoding the container.
  /// Errors, before anything is written: JSBundleBadHeaderTooShort,
  /// JSBundleBadHeader, JSBundleBadOffset (an offset below 25, or a file
  /// that ends before its container); then read and write errors.
  static Result<void> printBundle(int in, int out);

  /// The packages with their modules and sizes, then the totals, to
  /// standard output.
  void printSummary() const;

  /// A byte count as "{d: >6.2} KB" (or MB above 1 MiB) to standard output;
  /// coloured by `level`: 0 green, 1 plain, 2 and 3 red.
  static void prettySize(uint32_t bytes, int level);
};

/// Opens and reads the project's bundle file for the bundle options, and
/// says so on standard error: the time it took and how many modules and
/// packages it holds, or why it is not used (it cannot be opened, or it is
/// no bundle: then it is refused and left in place).
options::LoadedBundle openProjectBundle(const options::BundleFile& file);

}  // namespace qir::node_module_bundle
