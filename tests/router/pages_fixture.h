#pragma once
// A router loaded from `pages/` of a fresh temporary tree of small page files.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/fs.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "resolver/resolver.h"
#include "router/router.h"
#include "support/support.h"

namespace qir::router {

// A router loaded from `pages/` of a fresh tree of empty files.
class Pages {
 public:
  explicit Pages(const std::vector<std::string>& files, const std::vector<std::string>& dirs = {}) {
    for (const auto& file : files) tmp.write("pages/" + file, "export default 1;\n");
    for (const auto& dir : dirs) tmp.mkdir("pages/" + dir);
    tmp.mkdir("pages");
    fs = std::make_unique<fs::FileSystem>(top);
    log = std::make_unique<logger::Log>(logger::LogLevel::warn);
    map = std::make_unique<resolver::DirInfoMap>();
    resolver = std::make_unique<resolver::Resolver>(options::BundleOptions{}, fs.get(), false, map.get());
    router = std::make_unique<Router>(*fs, options::RouteConfig{});
    resolver::DirInfo* root = resolver->readDirInfoIgnoreError(tmp / "pages", *log);
    EXPECT_NE(root, nullptr);
    if (root) {
      EXPECT_TRUE(router->loadRoutes(*root, *resolver, *log).ok());
    }
  }

  /// The index of the route whose entry is named `entry_name` under `parent_name`
  /// ("" for the top level).
  std::optional<size_t> find(std::string_view entry_name, std::string_view parent_name = "") const {
    const RouteList& list = router->routes();
    for (size_t i = 0; i < list.size(); ++i) {
      Route r = list.at(i);
      if (r.entry_name != entry_name) continue;
      std::string_view parent = r.parent == kTopLevel ? "" : list.at(r.parent).name;
      if (parent == parent_name) return i;
    }
    return std::nullopt;
  }

  std::vector<std::string> entryNames() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < router->routes().size(); ++i) names.emplace_back(router->routes().at(i).entry_name);
    std::sort(names.begin(), names.end());
    return names;
  }

  qir::test::TempDir tmp;
  // The file system views this text: it lives as long as the file system.
  const std::string top = tmp.path() + "/";
  std::unique_ptr<fs::FileSystem> fs;
  std::unique_ptr<logger::Log> log;
  std::unique_ptr<resolver::DirInfoMap> map;
  std::unique_ptr<resolver::Resolver> resolver;
  std::unique_ptr<Router> router;
};

}  // namespace qir::router
