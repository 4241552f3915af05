#pragma once
// A resolver over a fresh temporary tree: its own file system rooted at the
// tree (made with realpath), its own log and its own directory-record map,
// so every table starts from nothing cached.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fs/fs.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "resolver/resolver.h"
#include "support/support.h"

namespace qir::resolver::test {

using qir::test::TempDir;

struct ResolverSetup {
  options::Platform platform = options::Platform::browser;
  std::vector<std::string> externals;
  /// Main fields given by the user (else the platform's default row).
  std::optional<std::vector<std::string>> main_fields;
  std::optional<std::vector<std::string>> extension_order;
  logger::LogLevel level = logger::LogLevel::warn;
};

class Tree {
 public:
  explicit Tree(const ResolverSetup& setup = {}) { reset(setup); }

  /// A new resolver on the same tree with a fresh record map and log.
  void reset(const ResolverSetup& setup) {
    top = tmp.path() + "/";
    fs = std::make_unique<fs::FileSystem>(top);
    log = std::make_unique<logger::Log>(setup.level);
    map = std::make_unique<DirInfoMap>();
    options::BundleOptions opts;
    opts.platform = setup.platform;
    opts.main_fields = setup.main_fields
                           ? std::make_shared<const std::vector<std::string>>(*setup.main_fields)
                           : options::defaultMainFields(setup.platform);
    if (setup.extension_order) {
      opts.extension_order = std::make_shared<const std::vector<std::string>>(*setup.extension_order);
    }
    opts.external = options::ExternalModules::init(top, setup.externals, *log, setup.platform);
    resolver = std::make_unique<Resolver>(std::move(opts), fs.get(), false, map.get());
  }

  /// Writes files: path to contents.
  void files(const std::vector<std::pair<std::string, std::string>>& list) {
    for (const auto& [path, contents] : list) tmp.write(path, contents);
  }

  std::string operator/(const std::string& rel) const { return tmp / rel; }

  /// The resolved primary text, or "error: <name>".
  std::string resolveText(const std::string& from_dir, const std::string& path,
                          js_ast::ImportKind kind = js_ast::ImportKind::stmt) {
    auto r = resolver->resolve(from_dir, path, kind, *log);
    if (!r.ok()) return "error: " + std::string(errorName(r.error()));
    return std::string(r->paths.primary.text);
  }

  /// Every message of the log as "kind: text", one per line.
  std::string messages() const {
    std::string out;
    for (const auto& m : log->msgs) {
      out += std::string(logger::msgKindName(m.kind)) + ": " + std::string(m.data.text) + "\n";
    }
    return out;
  }

  TempDir tmp;
  std::string top;
  std::unique_ptr<fs::FileSystem> fs;
  std::unique_ptr<logger::Log> log;
  std::unique_ptr<DirInfoMap> map;
  std::unique_ptr<Resolver> resolver;
};

}  // namespace qir::resolver::test
