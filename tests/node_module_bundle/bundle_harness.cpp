/*
 * Runs a test script in Node.js against a bundle or against the packages' own files, so that the
 * two outputs can be compared. Both ways bind L0, L1 and so on to loaders and put the script after
 * them, in harness/ under the tree. The bundle route first loads the file to map package/path to
 * module id, since the bundle's exports are named by id.
 */
#include "bundle_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>

namespace qir::node_module_bundle::test {

using qir::test::run;
using qir::test::runQir;
using qir::test::TempDir;

std::string hexId(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", id);
  return buf;
}

std::optional<NodeModuleBundle> load(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto b = NodeModuleBundle::loadBundle(fd);
  ::close(fd);
  if (!b.ok()) return std::nullopt;
  return std::move(*b);
}

std::map<std::string, uint32_t> moduleIds(const NodeModuleBundle& b) {
  std::map<std::string, uint32_t> ids;
  // Two packages with the same name and module path share a key, and the later one wins.
  for (const JavascriptBundledModule& m : b.bundle.modules)
    ids[std::string(b.str(b.bundle.packages[m.package_id].name)) + "/" + std::string(b.str(m.path))] = m.id;
  return ids;
}

qir::test::RunResult runWithLoaders(const TempDir& dir, const std::vector<std::string>& modules, const std::string& main) {
  std::optional<NodeModuleBundle> b = load(dir / "node_modules.qir");
  qir::test::RunResult failed;
  if (!b) {
    failed.err = "no bundle";
    return failed;
  }
  std::map<std::string, uint32_t> ids = moduleIds(*b);
  auto js = runQir({"node_modules.qir"}, {.cwd = dir.path()});
  if (js.status != 0) return js;
  dir.write("harness/node_modules.mjs", js.out);
  std::string imports;
  for (size_t i = 0; i < modules.size(); i++) {
    // Checked first because operator[] would insert id 0 for an unknown name and import $0.
    if (!ids.contains(modules[i])) {
      failed.err = "not bundled: " + modules[i];
      return failed;
    }
    // Ids 0x1234 and 0xab give "$1234 as L0, $ab as L1".
    imports += (i ? ", $" : "$") + hexId(ids[modules[i]]) + " as L" + std::to_string(i);
  }
  dir.write("harness/main.mjs", "import { " + imports + " } from './node_modules.mjs';\n" + main);
  return run("/usr/bin/env", {"node", dir / "harness/main.mjs"}, {.cwd = dir.path()});
}

namespace {

/// Whether Node.js takes `file` (under `root`) as an ES module: a .mjs
/// file, or the nearest package.json says "type": "module".
bool isESModule(const std::filesystem::path& root, const std::filesystem::path& file) {
  if (file.extension() == ".mjs") return true;
  if (file.extension() == ".cjs") return false;
  static const std::regex kModuleType("\"type\"\\s*:\\s*\"module\"");
  for (std::filesystem::path dir = file.parent_path(); dir.string().size() >= root.string().size();
       dir = dir.parent_path()) {
    // The nearest package.json settles it, even when it states no type; folders further up are not
    // consulted.
    if (std::optional<std::string> text = qir::test::readFile(dir / "package.json"))
      return std::regex_search(*text, kModuleType);
    // The filesystem root is its own parent, so the walk might not end there by itself.
    if (dir == dir.parent_path()) break;
  }
  return false;
}

}  // namespace

qir::test::RunResult runNatively(const TempDir& dir, const std::vector<std::string>& modules, const std::string& main) {
  // An .mjs file has no require of its own.
  std::string head = "import { createRequire } from 'node:module';\nconst require = createRequire(import.meta.url);\n";
  for (size_t i = 0; i < modules.size(); i++) {
    const std::filesystem::path file = std::filesystem::path(dir.path()) / "node_modules" / modules[i];
    const std::string n = std::to_string(i), quoted = "'" + file.string() + "'";
    // A namespace import is evaluated as the script loads, before main; a require waits until its
    // L function is called.
    if (isESModule(dir.path(), file))
      head += "import * as ns" + n + " from " + quoted + ";\nconst L" + n + " = () => ns" + n + ";\n";
    else
      head += "const L" + n + " = () => require(" + quoted + ");\n";
  }
  dir.write("harness/native.mjs", head + main);
  return run("/usr/bin/env", {"node", dir / "harness/native.mjs"}, {.cwd = dir.path()});
}

}  // namespace qir::node_module_bundle::test
