#pragma once
// The module resolver: turns the path text of an import, written in some
// source directory, into the file it names, or decides that the import is
// external or a data URL. Relative and absolute paths, node_modules
// directories, package.json main fields and browser maps, tsconfig.json
// paths and base URL, extensions and index files, with a process-wide cache
// of per-directory records.
//
// Every call writes its messages to the log it is given, which other
// threads may share.
//
// Thread safety: resolutions run side by side from every thread, sharing
// one resolver or not. The directory-record map is read under a
// process-wide records lock held shared and changed under it held
// exclusive (one directory recorded at a time, with its package.json and
// tsconfig.json; the watcher's removal of a directory key; a message
// written to a log). Records never change once made. The directory-watch
// hook is called with no lock held.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/fs.h"
#include "global/error.h"
#include "js_ast/import_record.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "resolver/data_url.h"
#include "resolver/debug_logs.h"
#include "resolver/dir_info.h"
#include "resolver/package_json.h"
#include "resolver/tsconfig_json.h"

namespace qir::resolver {

using js_ast::ImportKind;

/// The primary path of a resolution and, for the automatic choice between
/// "module" and "main", the "main" path to fall back on for `require`.
struct ResolvedPaths {
  fs::Path primary;
  std::optional<fs::Path> secondary;
};

/// What a loading step found.
struct PathMatch {
  ResolvedPaths paths;
  /// The descriptor of the file's directory; kNoFd when none is known.
  int dirname_fd = fs::kNoFd;
  bool found_in_node_modules = false;
  const PackageJSON* package_json = nullptr;
  /// A listed name that differs from the request only in letter case. Lookups
  /// are exact (Linux file names are case-sensitive), so this is a hint only.
  std::optional<fs::CaseDifference> diff_case;
  /// The primary (secondary) path is a browser-map replacement already; the
  /// map is not applied to it a second time.
  bool primary_remapped = false;
  bool secondary_remapped = false;
};

/// A file found in a directory listing.
struct FileMatch {
  /// Absolute, interned, spelled as the listing spells it.
  std::string_view path;
  std::optional<fs::CaseDifference> diff_case;
  int dirname_fd = fs::kNoFd;
};

/// The outcome of a successful resolution. Copying it copies no text: file
/// paths live in the file system's stores for the process, while external
/// and data URL results keep the caller's import text, which the caller
/// keeps alive.
struct Result {
  ResolvedPaths paths;
  /// JSX settings of the file: always the defaults.
  const options::Pragma* jsx = nullptr;
  const PackageJSON* package_json = nullptr;
  /// The import stays as written for the runtime.
  bool is_external = false;
  bool found_in_node_modules = false;
  std::optional<fs::CaseDifference> diff_case;
  ModuleType module_type = ModuleType::unknown;
  int dirname_fd = fs::kNoFd;
  /// Always kNoFd: no file is kept open.
  int file_fd = fs::kNoFd;
  ImportKind import_kind = ImportKind::stmt;
};

/// Called with each directory before it is listed, with no lock of the
/// resolver held, so that any change of it later is noticed and its listing
/// forgotten: (context, directory path).
struct DirectoryWatchHook {
  void (*callback)(void* context, std::string_view dir) = nullptr;
  void* context = nullptr;
};

/// The path of a file of a package that a link in the project's
/// node_modules leads to outside the project (a workspace's package): its
/// path as found below `top_level_dir`'s node_modules folder, by which the
/// development server knows it. Empty for every other file.
std::string_view pathFoundInNodeModules(const fs::Path& path, std::string_view top_level_dir);

/// The path of a file found in the node_modules folder of a directory above
/// `top_level_dir` (a workspace's root, where npm puts its links), as if it
/// were in the project's own: `top_level_dir` + "node_modules/..." written
/// into `out`, by which the development server knows it. Empty for every
/// other file.
std::string_view pathFromAncestorNodeModules(const fs::Path& path, std::string_view top_level_dir, std::string& out);

/// The directories above `top_level_dir` (which ends in '/'), nearest
/// first, each with its trailing '/': where Node.js looks for node_modules
/// after the project's own.
std::vector<std::string_view> ancestorDirectories(std::string_view top_level_dir);

/// Preference of the framework lookup.
enum class FrameworkPreference : uint8_t { development, production };

/// What one resolution writes as it goes, handed down its steps: its
/// messages, and at level verbose the notes of every step it tried.
struct Trace {
  logger::Log& log;
  std::optional<DebugLogs> notes;
};

class Resolver {
 public:
  /// A resolver on `opts`, sharing `fs` and the process-wide lock and
  /// directory-record map (`dir_cache` for a private map in tests).
  /// `caches_files` marks the build command's instance; either instance
  /// reads each package.json and tsconfig.json once per directory record.
  Resolver(options::BundleOptions opts, fs::FileSystem* fs, bool caches_files = false, DirInfoMap* dir_cache = nullptr);

  /// The process-wide directory-record map.
  static DirInfoMap& processDirInfoMap();

  // -- Entries. Messages (an unreadable directory, a faulty package.json,
  // at level verbose the notes of the steps) go to `log`.

  /// Resolves `import_path` written in a file of `source_dir`.
  /// ModuleNotFound, MissingResolveDir or OutOfMemory on failure.
  qir::Result<Result> resolve(std::string_view source_dir, std::string_view import_path, ImportKind kind,
                              logger::Log& log);
  /// The module type that the nearest package.json above the absolute
  /// directory `dir` gives its files, as Node.js reads it ("type"); unknown
  /// without one or without a "type".
  ModuleType moduleTypeOfDir(std::string_view dir, logger::Log& log);
  /// The package.json nearest to the absolute directory `dir`, its own or
  /// an ancestor's (null without one).
  const PackageJSON* nearestPackageJSON(std::string_view dir, logger::Log& log);
  /// The record of an absolute directory path, building uncached ancestors;
  /// null for a directory that does not exist or cannot be read (the latter
  /// reported once as "Cannot read directory").
  qir::Result<DirInfo*> dirInfoCached(std::string_view path, logger::Log& log);
  /// dirInfoCached without the message of a directory that cannot be read
  /// (a faulty package.json or tsconfig.json is still said).
  qir::Result<DirInfo*> readDirInfo(std::string_view path, logger::Log& log);
  /// readDirInfo with errors as null.
  DirInfo* readDirInfoIgnoreError(std::string_view path, logger::Log& log);
  /// Finds the framework package `package` and reads its "framework" object
  /// into `target`.
  qir::Result<void> resolveFramework(std::string_view package, FrameworkLoadTarget& target,
                                     FrameworkPreference preference, bool load_defines, logger::Log& log);
  /// Reads `text` (the --tsconfig-override file) as the configuration of
  /// every directory in place of their own: it stands for the working
  /// directory's tsconfig.json, whose name its messages give and against
  /// which its relative paths are taken; its messages go to `log`. A text
  /// that does not parse leaves every directory without one.
  void overrideTSConfig(std::string_view text, logger::Log& log);
  /// The tsconfig.json settings that apply in `dir` (null when none does).
  const TSConfigJSON* tsconfigOf(const DirInfo* dir) const {
    if (tsconfig_override) return tsconfig_override;
    return dir ? dir->tsconfig_json : nullptr;
  }
  /// Forgets the record and listing of a changed directory (the watcher's
  /// call).
  static void forgetDirectory(fs::FileSystem& fs, std::string_view path, DirInfoMap* map = nullptr);

  /// The record at an index handed out before (null for markers).
  DirInfo* dirInfoAt(allocators::IndexType index) const;

  /// The browser-map entry of `path`: nullopt when none, "" when disabled,
  /// else the replacement.
  std::optional<std::string> checkBrowserMap(const PackageJSON& pkg, std::string_view path);
  /// The conditions "exports" and "imports" are read with for `kind`.
  ExportConditions exportConditions(ImportKind kind) const;

  /// Whether `path` is a package path (not '/', "./", "../", "." or "..").
  static bool isPackagePath(std::string_view path);
  /// Adds `messages` to `log` under the lock the resolver's own writes to
  /// a log take: a thread that merges its messages while others resolve
  /// shares the log with them.
  static void appendToLog(logger::Log& messages, logger::Log& log);

  // -- State.

  options::BundleOptions opts;
  fs::FileSystem* fs;
  /// Nanoseconds spent in resolve, by every thread.
  std::atomic<int64_t> elapsed{0};
  DirectoryWatchHook directory_watch_hook;
  /// What overrideTSConfig read (kept for the process); null without one.
  const TSConfigJSON* tsconfig_override = nullptr;
  bool caches_files;
  DirInfoMap* dir_cache;

 private:
  enum class DirReport : uint8_t { message, silent };
  qir::Result<Result> resolvePath(Trace& trace, std::string_view source_dir, std::string_view import_path,
                                  ImportKind kind);
  /// Hands the notes to the log.
  void flushNotes(Trace& trace, bool success);
  /// Writes the error `message` to the resolution's log, which other
  /// threads may share.
  void report(Trace& trace, std::string_view message);

  // The steps of a resolution.
  std::optional<Result> resolveWithoutSymlinks(Trace& trace, std::string_view source_dir,
                                               std::string_view import_path, ImportKind kind);
  std::optional<PathMatch> resolveWithoutRemapping(Trace& trace, const DirInfo& dir, std::string_view import_path,
                                                   ImportKind kind);
  std::optional<PathMatch> loadNodeModules(Trace& trace, std::string_view import_path, ImportKind kind,
                                           const DirInfo& dir);
  /// A "#name" import through the "imports" of the nearest package.json
  /// above `dir`: a file of that package, or another package.
  std::optional<PathMatch> loadFromImports(Trace& trace, const DirInfo& dir, std::string_view import_path,
                                           ImportKind kind);
  /// The file that the "exports" field of the package in `node_modules_dir`
  /// maps the package path to; nullopt when the package has no such field
  /// or the field gives no file (the main fields and files are tried then).
  std::optional<PathMatch> loadFromExports(Trace& trace, std::string_view node_modules_dir,
                                           std::string_view import_path, ImportKind kind);
  qir::Result<void> finalizeResult(Trace& trace, Result& result);
  std::optional<PathMatch> loadAsFileOrDirectory(Trace& trace, std::string_view path, ImportKind kind);
  std::optional<PathMatch> loadFromMainField(Trace& trace, std::string_view path, const DirInfo& dir,
                                             std::string_view field_value, std::string_view field_name);
  std::optional<PathMatch> loadAsIndexWithBrowserRemapping(Trace& trace, const DirInfo& dir, std::string_view path);
  std::optional<PathMatch> loadAsIndex(Trace& trace, const DirInfo& dir, std::string_view path);
  std::optional<FileMatch> loadAsFile(Trace& trace, std::string_view path);
  std::optional<PathMatch> matchTSConfigPaths(Trace& trace, const TSConfigJSON& tsconfig, std::string_view path,
                                              ImportKind kind);
  /// The package.json and tsconfig.json of a directory, with their
  /// messages in `messages`.
  const PackageJSON* readPackageJSON(Trace& trace, std::string_view dir, int fd, logger::Log& messages);
  const TSConfigJSON* readTSConfigJSON(std::string_view path, int fd, logger::Log& messages);

  qir::Result<DirInfo*> dirInfoCachedMaybeLog(Trace& trace, std::string_view path, DirReport report);
  /// The record of the directory at `path` from its listing, below
  /// `parent`'s; its index (and a browser scope of its own) come when it
  /// is recorded. Messages go to `messages`.
  qir::Result<DirInfo> dirInfoUncached(Trace& trace, std::string_view path, const fs::DirEntry* listing,
                                       const DirInfo* parent, int fd, logger::Log& messages);
  /// The browser scope record of `dir` when it has a package.json.
  const DirInfo* browserScope(const DirInfo& dir) const;
  /// The key of `path` in `scope`'s browser map: `path` relative to the
  /// directory of its package.json.
  std::optional<std::string> checkBrowserMapFor(Trace& trace, const DirInfo& scope, std::string_view abs_path);
  std::optional<std::string> checkBrowserMap(Trace& trace, const PackageJSON& pkg, std::string_view path);
  void browserMapAfterLoading(Trace& trace, Result& result, ImportKind kind, bool primary_remapped,
                              bool secondary_remapped);
  std::optional<PathMatch> loadFileWithPackage(Trace& trace, std::string_view path);
};

}  // namespace qir::resolver
