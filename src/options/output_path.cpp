/*
 * Turns a source path into the path of its output below the output directory. The input is made
 * absolute, expressed relative to the working directory, rewritten so that leading parent steps
 * become ordinary segments, and only then given its new extension. One case asks the file system,
 * so the result can depend on which files exist.
 */
#include "options/output_path.h"

#include <sys/stat.h>

#include "fs/resolve_path.h"
#include "platform/files.h"

namespace qir::options {

std::string_view extensionOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  // "a.test.ts" gives ".ts"; ".env" and "a." give nothing.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= base.size()) return {};
  return base.substr(dot);
}

namespace {

/// Whether a file named as `absolute` with `ext` replaced by `out_ext` exists.
bool besideItsOutputName(const std::string& absolute, std::string_view ext, std::string_view out_ext) {
  std::string other = absolute.substr(0, absolute.size() - ext.size());
  other.append(out_ext);
  auto info = platform::statPath(other);
  return info.ok() && S_ISREG(info->st_mode);
}

}  // namespace

Result<std::string> outputPathFor(std::string_view cwd, std::string_view input, const OutExtensionMap& out_extensions) {
  std::string absolute(QIR_TRY(resolve_path::joinAbsString(cwd, input)));
  std::string_view rel = QIR_TRY(resolve_path::relative(cwd, absolute));
  std::string placed;
  while (rel == ".." || rel.starts_with("../")) {
    // "../../x/a.ts" becomes "_.._/_.._/x/a.ts"; a bare ".." leaves rel empty and is refused
    // below.
    placed.append(kParentDirSegment).push_back('/');
    rel.remove_prefix(rel.size() == 2 ? 2 : 3);
  }
  placed.append(rel);
  if (placed.empty() || placed.ends_with('/') || rel.empty()) return Error::BadPathName;
  std::string_view ext = extensionOf(placed);
  if (!ext.empty()) {
    auto it = out_extensions.find(std::string(ext));
    // With ".mjs" mapped to ".js", a.mjs keeps its name if a.js lies beside it.
    if (it != out_extensions.end() && !(ext == ".mjs" && besideItsOutputName(absolute, ext, it->second)))
      placed.replace(placed.size() - ext.size(), ext.size(), it->second);
  }
  return placed;
}

}  // namespace qir::options
