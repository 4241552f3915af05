// PathName: splitting a path into directory, base, extension and file name.

#include "fs/path.h"

#include "string_mutable/mutable_string.h"

namespace qir::fs {

PathName PathName::init(std::string_view path) {
  PathName r;
  r.path = path;
  std::string_view base = path;
  std::optional<std::string_view> dir;

  // Find the separator before the last segment, skipping trailing ones.
  std::string_view rest = path;
  size_t trailingStart = path.size();
  while (!rest.empty()) {
    size_t slash = rest.rfind('/');
    if (slash == std::string_view::npos) break;
    if (slash + 1 < rest.size()) {
      base = path.substr(slash + 1, trailingStart - (slash + 1));
      dir = path.substr(0, slash);
      break;
    }
    // A trailing separator: search again in the text before it.
    trailingStart = slash;
    rest = rest.substr(0, slash);
  }

  // No dot: the extension is empty (not the whole path, which callers
  // comparing extensions would mistake for one).
  size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    r.ext = base.substr(dot);
    base = base.substr(0, dot);
  }
  r.base = base;
  r.dir = dir;
  if (dir && !dir->empty())
    r.filename = path.substr(dir->size() + 1);
  else
    r.filename = path;
  return r;
}

std::string_view PathName::dirWithTrailingSlash() const {
  if (!dir || dir->empty()) return "./";
  if (dir->back() == '/') return *dir;
  // The directory is a prefix of `path`; its separator follows it there.
  size_t end = dir->size();
  if (dir->data() == path.data() && end < path.size() && path[end] == '/' &&
      base.data() == path.data() + end + 1)
    return path.substr(0, end + 1);
  return *dir;
}

Result<std::string> PathName::nonUniqueNameString() const {
  std::string_view chosen = base;
  // An index file is named after its directory (lodash/index.js: lodash).
  if (base == "index" && dir && !dir->empty()) {
    std::string_view d = *dir;
    while (!d.empty() && d.back() == '/') d.remove_suffix(1);
    size_t slash = d.rfind('/');
    chosen = slash == std::string_view::npos ? d : d.substr(slash + 1);
  }
  return MutableString::ensureValidIdentifier(chosen);
}

}  // namespace qir::fs
