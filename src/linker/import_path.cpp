// The import-path formats: the text the printer writes for an import of a
// resolved file, for each way the printed module will be loaded (a build's
// output directory, the development server, the script runtime), and the
// content-hashed names of files copied as assets.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/mod_key.h"
#include "fs/resolve_path.h"
#include "linker/linker.h"
#include "options/output_path.h"
#include "platform/files.h"
#include "platform/time.h"
#include "string_immutable/wyhash.h"

namespace qir::linker {

namespace {

/// A path record over `text` (already in the arena) with its own pretty
/// text, namespace "file".
fs::Path pathRecord(std::string_view text, std::string_view pretty, std::string_view name_of) {
  fs::Path p;
  p.text = text;
  p.pretty = pretty;
  p.namespace_ = "file";
  p.name = fs::PathName::init(name_of);
  return p;
}

/// `rel` as an import path of a relative file: always "./" or "../" in
/// front, since a bare "util.js" names a package to browsers and Node.js.
Result<std::string_view> relativeImportText(std::string_view rel, js_ast::Arena& arena) {
  if (rel.starts_with("../")) return arena.copyString(rel);
  size_t n = rel.size() + 2;
  char* out = arena.allocArray<char>(n);
  out[0] = '.';
  out[1] = '/';
  std::memcpy(out + 2, rel.data(), rel.size());
  return std::string_view(out, n);
}

}  // namespace

Result<std::string> Linker::outputPathOf(std::string_view target, std::optional<std::string_view> hashed_name) {
  if (!hashed_name) return options::outputPathFor(fs->top_level_dir, target, options->output_extensions);
  // A copied asset keeps its extension; only its base name changes.
  options::OutExtensionMap none;
  std::string placed = QIR_TRY(options::outputPathFor(fs->top_level_dir, target, none));
  fs::PathName name = fs::PathName::init(placed);
  std::string out;
  if (name.dir && !name.dir->empty()) {
    out.append(*name.dir);
    out.push_back('/');
  }
  out.append(*hashed_name);
  out.append(name.ext);
  return out;
}

Result<std::string_view> Linker::getHashedFilename(const fs::Path& path, std::optional<int> fd) {
  uint64_t key = 0;
  if (cachesFiles()) {
    key = wyhash(0, path.text);
    if (auto it = hashed_name_cache.find(key); it != hashed_name_cache.end()) return std::string_view(it->second);
  }
  int file = -1;
  bool opened = false;
  if (fd) {
    file = *fd;
  } else {
    if (path.text.size() > fs::kMaxPathLength) return Error::NameTooLong;
    file = QIR_TRY(platform::openFileAt(platform::kNoFd, path.text));
    opened = true;
  }
  fs::raiseMaxFd(file);
  Result<struct stat> status = platform::fstatFd(file);
  if (opened && fs->fs.needToCloseFiles()) platform::closeFd(file);
  const struct stat st = QIR_TRY(status);

  fs::ModKey mod = fs::ModKey::fromStat(st);
  __int128 now = platform::wallClockNanos();
  // A file written later within this very second can keep its stamp: a name
  // made from it now could stay while the contents change.
  if (mod.mtime > now && mod.mtime / 1000000000 == now / 1000000000) return Error::Unusable;
  std::string_view name = QIR_TRY(mod.hashName(path.name.base));
  if (cachesFiles()) {
    try {
      auto [it, inserted] = hashed_name_cache.emplace(key, std::string(name));
      (void)inserted;
      return std::string_view(it->second);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
  }
  return name;
}

Result<fs::Path> Linker::generateImportPath(std::string_view source_dir, std::string_view target, bool use_hashed_name,
                                            js_ast::Arena& arena) {
  bool hashed = use_hashed_name && cachesFiles();
  std::optional<std::string_view> hashed_name;
  if (hashed && options->import_path_format != ImportPathFormat::absolute_path &&
      options->import_path_format != ImportPathFormat::package_path) {
    fs::Path target_path(target);
    hashed_name = QIR_TRY(getHashedFilename(target_path));
  }
  try {
    switch (options->import_path_format) {
      case ImportPathFormat::relative:
      case ImportPathFormat::relative_nodejs: {
        // Both ends where the build writes them: the importing file's
        // directory and the target's output path, below the output directory.
        std::string dir_probe(source_dir);
        if (!dir_probe.ends_with('/')) dir_probe.push_back('/');
        dir_probe.push_back('_');
        std::string from = "/" + QIR_TRY(outputPathOf(dir_probe));
        from.resize(from.rfind('/') + 1);
        std::string to = "/" + QIR_TRY(outputPathOf(target, hashed_name));
        std::string_view text = QIR_TRY(relativeImportText(QIR_TRY(resolve_path::relative(from, to)), arena));
        std::string_view pretty = text;
        if (hashed_name) {
          std::string plain = "/" + QIR_TRY(outputPathOf(target));
          pretty = QIR_TRY(relativeImportText(QIR_TRY(resolve_path::relative(from, plain)), arena));
        }
        // The Node.js form keeps the extension too: its ES module loader
        // finds a file only by its whole name, and so do stylesheets.
        return pathRecord(text, pretty, text);
      }
      case ImportPathFormat::absolute_url: {
        std::string_view ext = fs::PathName::init(target).ext;
        std::string out_ext(ext);
        if (!options->serve) {
          if (auto it = options->output_extensions.find(out_ext); it != options->output_extensions.end())
            out_ext = it->second;
        }
        std::string below(QIR_TRY(fs->relativeTo(target)));
        below.resize(below.size() - ext.size());
        size_t slash = below.rfind('/');
        std::string_view dir = slash == std::string::npos ? std::string_view() : std::string_view(below).substr(0, slash);
        std::string_view name = slash == std::string::npos ? std::string_view(below) : std::string_view(below).substr(slash + 1);
        if (hashed_name) name = *hashed_name;
        // An origin of a path alone puts its path in front.
        std::string prefix = options->origin.hostname.empty()
                                 ? std::string(options->origin.pathname) + "/" + options->routes.asset_prefix
                                 : options->routes.asset_prefix;
        std::string url = options->root_relative_urls
                              ? QIR_TRY(options::URL::joinRootRelative(prefix, dir, name, out_ext))
                              : QIR_TRY(options->origin.joinAlloc(prefix, dir, name, out_ext));
        std::string_view text = arena.copyString(url);
        return pathRecord(text, text, text);
      }
      case ImportPathFormat::absolute_path: {
        std::string_view pretty = arena.copyString(QIR_TRY(resolve_path::relative(source_dir, target)));
        return pathRecord(target, pretty, target);
      }
      case ImportPathFormat::package_path:
        // No configuration selects this format and it has no rule.
        return Error::NotImplemented;
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return Error::NotImplemented;
}

}  // namespace qir::linker
