#pragma once
// Bundle files made by the tests through the codec, laid out as the
// generator lays them out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "node_module_bundle/container.h"

namespace qir::node_module_bundle::test {

struct ModuleSpec {
  std::string path;
  std::string code;
  uint32_t id = 0;
};

struct PackageSpec {
  std::string name;
  std::string version;
  uint32_t hash = 0;
  std::vector<ModuleSpec> modules;
};

struct BundleSpec {
  /// In index order; their modules are laid out in the same order.
  std::vector<PackageSpec> packages;
  std::optional<LoadedFramework> framework;
  std::optional<LoadedRoutes> routes;
  /// The runtime copy (two line feeds are added after it).
  std::string runtime = "var QIR_RUNTIME = 1;\n";
};

/// The bytes of a bundle file: header, runtime copy, every module's code,
/// then the container, whose offset the header carries.
std::string buildBundle(const BundleSpec& spec);

/// The offset of the container in a file made by buildBundle.
uint32_t containerOffset(const std::string& file);

/// A container with every field present and non-trivial values (its texts
/// live in static storage).
JavascriptBundleContainer sampleContainer();

}  // namespace qir::node_module_bundle::test
