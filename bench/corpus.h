#pragma once
// Benchmark inputs: the source files of the corpora that bench/fetch-corpora
// unpacks (QIR_CORPORA overrides the configured folder).

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qir::bench {

struct File {
  std::string path, text;
};

inline std::string corporaDir() {
  const char* env = std::getenv("QIR_CORPORA");
  return env ? env : QIR_CORPORA_DIR;
}

inline bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/// Every regular file under `sub` of the corpora whose name ends with one of
/// `exts`, sorted by path. Declaration files (`.d.ts`) count only when an
/// extension asks for them.
inline std::vector<File> loadFiles(const std::string& sub, const std::vector<std::string>& exts) {
  bool declarations = std::any_of(exts.begin(), exts.end(), [](const std::string& e) { return endsWith(e, ".d.ts"); });
  std::vector<File> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(std::filesystem::path(corporaDir()) / sub, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string p = it->path().string();
    if (!declarations && endsWith(p, ".d.ts")) continue;
    if (std::none_of(exts.begin(), exts.end(), [&](const std::string& e) { return endsWith(p, e); })) continue;
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files.push_back({p, ss.str()});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
  return files;
}

}  // namespace qir::bench
