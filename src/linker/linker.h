#pragma once
// The import linker: turns every import record of a parsed file into the
// path under which its target will be loaded, in the bundler's import-path
// format. It resolves each import from the importing file's directory,
// reports imports that lead nowhere, redirects imports of packages that the
// loaded node_modules bundle holds, queues every file it sees for the first
// time, and makes content-hashed names for files copied as assets.
//
// The linker owns no file: the queue, the set of queued files, the resolver
// and the options belong to its owner and must outlive it; the logs its
// messages go to are given to each call. It takes no lock; one thread uses
// a linker (with its queue and set) at a time.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "fs/fs.h"
#include "fs/path.h"
#include "global/error.h"
#include "js_ast/arena.h"
#include "js_ast/import_record.h"
#include "linker/module_form.h"
#include "linker/parse_result.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "resolver/resolver.h"

namespace qir::linker {

using options::ImportPathFormat;

/// Files still to be built, oldest first.
using ResolveQueue = std::deque<resolver::Result>;
/// Keys of the files already queued (see Linker::queueKey).
using ResolveResults = std::unordered_set<uint64_t>;

/// Told about every stylesheet a module imports: the resolution, the
/// rewritten record and the importing file's directory with its slash.
using CssImportCallback =
    std::function<void(const resolver::Result&, const js_ast::ImportRecord&, std::string_view)>;

/// Successful resolutions by importing directory, import path and kind,
/// shared by threads: in shards by the key's hash, each under a lock of its
/// own (held shared to look up), so that threads seldom meet on one. A lock
/// is held only to find or link an entry; results are copied and entries
/// made outside it (a lock held through a copy kept a busy shard's writers
/// waiting behind its readers).
class ResolveCache {
 public:
  std::optional<resolver::Result> find(const std::string& key) const;
  void add(const std::string& key, const resolver::Result& result);

 private:
  using Results = std::unordered_map<std::string, std::shared_ptr<const resolver::Result>>;
  struct Shard {
    mutable std::shared_mutex lock;
    Results results;
  };
  static constexpr size_t kShards = 64;
  const Shard& shardOf(const std::string& key) const { return shards_[std::hash<std::string>{}(key) % kShards]; }
  Shard& shardOf(const std::string& key) { return shards_[std::hash<std::string>{}(key) % kShards]; }
  Shard shards_[kShards];
};

/// Puts `import "<path>";` for each of `paths`, in order, in front of the
/// module's own statements (the modules --inject names).
Result<void> prependImports(ParseResult& result, std::span<const std::string> paths);

class Linker {
 public:
  /// The linker of one bundler; every reference must outlive it.
  Linker(const options::BundleOptions& options, fs::FileSystem& fs, ResolveQueue& resolve_queue,
         resolver::Resolver& resolver, ResolveResults& resolve_results);

  const options::BundleOptions* options;
  fs::FileSystem* fs;
  ResolveQueue* resolve_queue;
  resolver::Resolver* resolver;
  ResolveResults* resolve_results;
  /// The runtime script "__runtime.js" in the top-level directory.
  std::string runtime_file_path;
  /// Hashed names by path key (the caching bundler only).
  std::unordered_map<uint64_t, std::string> hashed_name_cache;
  CssImportCallback css_import_callback;
  /// Resolutions that the linkers of one build's threads share: an import
  /// seen before does not wait for the process-wide resolver lock again.
  /// Off (null) unless the owner sets it; valid while the files do not change.
  ResolveCache* resolve_cache = nullptr;
  /// The module forms of the project's files that the linkers of one
  /// build's threads share. Off (null) unless the owner sets it; valid
  /// while the files do not change.
  SourceFormCache* source_forms = nullptr;

  /// Rewrites the import records of `result` in place, with its runtime and
  /// external fields, and queues the files found for the first time.
  /// `file_path` is the importing file's path record (its text absolute).
  /// An import that finds no file is reported and linking goes on; the
  /// caller learns of it from the log. RebuildJSB when the node_modules
  /// bundle is out of date (the messages say why), OutOfMemory, or the error
  /// of making the runtime's import path.
  /// The messages of the file's imports go to `log`; what the resolutions
  /// meet on the way (a directory that cannot be read, a faulty
  /// package.json: records every file shares) to `resolution_log`, which
  /// other threads may share.
  Result<void> link(const fs::Path& file_path, ParseResult& result, logger::Log& log, logger::Log& resolution_log);
  Result<void> link(const fs::Path& file_path, ParseResult& result, logger::Log& log) {
    return link(file_path, result, log, log);
  }

  /// The import path of `target` (absolute) from a file in `source_dir`, in
  /// the options' format; texts that it makes go into `arena`.
  /// `use_hashed_name` puts the target's content-hashed name in place of its
  /// base name (honoured by the caching bundler only).
  Result<fs::Path> generateImportPath(std::string_view source_dir, std::string_view target, bool use_hashed_name,
                                      js_ast::Arena& arena);

  /// The file an import of `target` names (for generateImportPath): its
  /// path, but for the server a file of a package linked into the
  /// project's node_modules from outside it is named as found there.
  std::string_view importedPathOf(const resolver::Result& target) const;

  /// The content-hashed file name of `path` ("logo-1f2e3d"): its base name
  /// and the hash of its size and modification time. `fd` is an open
  /// descriptor of the file, which is never closed here. NameTooLong for a
  /// path over 1023 bytes, Unusable for a file modified after now within
  /// the current second (its name could still change unseen), or the error
  /// of opening or examining it. Valid until the next hashed name on this
  /// thread (the caching bundler's names live as long as the linker).
  Result<std::string_view> getHashedFilename(const fs::Path& path, std::optional<int> fd = std::nullopt);

  /// Where the build writes `target` below the output directory: its place
  /// relative to the top-level directory with the output extension, and with
  /// `hashed_name` (when given) in place of its base name.
  Result<std::string> outputPathOf(std::string_view target, std::optional<std::string_view> hashed_name = {});

  /// The key of a file in `resolve_results`: the Wyhash of its path with the
  /// top-level directory cut from its front.
  uint64_t queueKey(std::string_view path) const;
  /// Queues `result` unless its file was queued before; false when memory
  /// ran out (nothing changed then).
  bool enqueue(const resolver::Result& result);

  /// Whether this linker belongs to the bundler with the file-content cache
  /// (the only one that makes hashed names).
  bool cachesFiles() const { return resolver->caches_files; }

 private:
  enum class RecordOutcome : uint8_t { done, next_record };
  Result<RecordOutcome> linkRecord(const fs::Path& file_path, ParseResult& result, uint32_t index,
                                   std::vector<uint32_t>& externals, std::string_view dir,
                                   std::string_view dir_with_slash, logger::Log& log, logger::Log& resolution_log);
  /// "Could not resolve" for `record` of `ast`, imported from the
  /// directory `dir`, with what the user can do.
  Result<void> reportNotFound(const logger::Source& source, std::string_view dir, const js_ast::ModuleAst& ast,
                              const js_ast::ImportRecord& record, uint32_t index, logger::Log& log);
  /// The folder (relative to the project) of the package `specifier` names,
  /// in the node_modules of `dir` or of a folder above; empty when none is
  /// installed.
  std::string installedPackageDir(std::string_view dir, std::string_view specifier) const;
  /// The module form of the project's file at `path` as its text shows it
  /// (through `source_forms` when there is one).
  SourceForm sourceFormOf(std::string_view path);
  std::string form_buffer_;
  /// importedPathOf's text for a file above the project.
  mutable std::string imported_path_;
  /// The resolver's answer, through `resolve_cache` when there is one;
  /// what resolving meets goes to `log`.
  Result<resolver::Result> resolveImport(std::string_view dir, std::string_view path, js_ast::ImportKind kind,
                                         logger::Log& log);
  std::string cache_key_;
  /// The CommonJS files that the linked file's `export *` statements name,
  /// by record.
  std::vector<std::pair<uint32_t, std::string>> commonjs_star_targets_;
  /// The text that names the node_modules bundle in import paths.
  std::string_view bundleUrl() const;
  /// The import of the `__require` helper that CommonJS-wrapped imports
  /// call, added when the module lacks one.
  Result<void> addRequireHelperImport(ParseResult& result, std::string_view dir);
  /// The runtime record's path record from `dir`.
  Result<fs::Path> runtimeImportPath(std::string_view dir, js_ast::Arena& arena);
};

}  // namespace qir::linker
