#pragma once
// The names messages and outputs give files: each path relative to the
// working directory (the whole path outside it), made once per file and
// kept as long as their owner, which names the same files build after
// build.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "fs/fs.h"

namespace qir::bundler {

class RelativeNames {
 public:
  explicit RelativeNames(const fs::FileSystem& fs) : fs_(fs) {}

  /// The kept name of `path`.
  std::string_view of(std::string_view path) {
    auto relative = fs_.relativeTo(path);
    std::string_view name = relative.ok() ? *relative : path;
    // Looked up first: a name met before costs no copy.
    auto found = names_.find(name);
    if (found == names_.end()) found = names_.emplace(name).first;
    return *found;
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  const fs::FileSystem& fs_;
  std::unordered_set<std::string, Hash, std::equal_to<>> names_;
};

}  // namespace qir::bundler
