#pragma once
// Reading back a bundle that `qir qir` wrote, and running its code in Node.js.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "node_module_bundle/node_module_bundle.h"
#include "support/support.h"

namespace qir::node_module_bundle::test {

/// The module id as the bundle's code names its loader (without the "$").
std::string hexId(uint32_t id);

/// The bundle file at `path`, read through the reader.
std::optional<NodeModuleBundle> load(const std::string& path);

/// "package/path" => module id of every module of a loaded bundle.
std::map<std::string, uint32_t> moduleIds(const NodeModuleBundle& b);

/// Runs `main` in Node.js beside the JavaScript part of the bundle in `dir`
/// (the runtime helpers, then one loader export per bundled module), with
/// the loaders of `modules` imported as L0, L1, … in that order.
qir::test::RunResult runWithLoaders(const qir::test::TempDir& dir, const std::vector<std::string>& modules,
                                    const std::string& main);

/// Runs the same `main` in Node.js on the packages' own files, without the
/// bundle: L0, L1, … give what Node.js makes of each module of `modules`
/// (the namespace of an ES module, the exports of a CommonJS one).
qir::test::RunResult runNatively(const qir::test::TempDir& dir, const std::vector<std::string>& modules,
                                 const std::string& main);

}  // namespace qir::node_module_bundle::test
