/*
 * Finds the file that an import names, starting from the importing directory, by the rules of
 * Node.js, tsconfig.json and "browser" maps. resolvePath settles externals and data URLs,
 * resolveWithoutSymlinks tries the lookups in order, the loading steps test names against
 * directory listings, and finalizeResult follows symlinks and settles the module type. These steps
 * rest on directory records, which dirInfoCachedMaybeLog builds from the root down, so that each
 * one inherits its parent's browser scope, tsconfig.json and real path. Threads share the record
 * map and possibly the log, so changes to either are made under ExclusiveRecords.
 */
#include "resolver/resolver.h"

#include <time.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "resolver/config_store.h"
#include "resolver/json_util.h"

namespace qir::resolver {

using allocators::IndexType;

namespace {

// ----------------------------------------------------------------- locks
//
// Resolutions run side by side on every thread. What they share and may
// change is the directory-record map, and the logs they write to (a build's
// threads share one): both are read under the records lock held shared, and
// changed under it held exclusive (a directory being recorded, its
// package.json and tsconfig.json read, a message written, a changed
// directory forgotten). A record never changes once the lock is released,
// so the lookups of a resolution (listings, parents, package records) read
// it without the lock. A thread holding the lock exclusive takes it again
// without waiting. What a resolution writes as it goes is its own (Trace).

/// A directory-watch call waiting for the lock to be released. It keeps
/// its own copy of the path: the caller's text (a join buffer on its stack)
/// is gone by the time the outermost holder runs the call.
struct PendingWatch {
  DirectoryWatchHook hook;
  std::string dir;
};

// How many ExclusiveRecords this thread has open. Both lock classes read it, because a
// std::shared_mutex must not be locked again by the thread that owns it.
thread_local int tExclusiveDepth = 0;
thread_local std::vector<PendingWatch> tPendingWatches;

std::shared_mutex& recordsLock() {
  // Allocated once and not freed, so a thread that still resolves during exit finds a live lock.
  static std::shared_mutex* lock = new std::shared_mutex();
  return *lock;
}

/// Holds the records lock exclusive; re-entrant on one thread. The
/// outermost holder runs the directory-watch calls queued meanwhile once
/// the lock is free.
class ExclusiveRecords {
 public:
  ExclusiveRecords() {
    // Just the outermost holder locks; inner ones merely raise the count. The thread must not hold
    // the lock shared at this point: the count does not show that, and the thread would wait for
    // itself.
    if (tExclusiveDepth++ == 0) recordsLock().lock();
  }
  ~ExclusiveRecords() {
    if (--tExclusiveDepth != 0) return;
    recordsLock().unlock();
    // The queue is moved into a local before the calls are made. A callback may then take the lock
    // or queue further watches itself without disturbing this loop or having an entry run twice.
    std::vector<PendingWatch> pending;
    pending.swap(tPendingWatches);
    for (const PendingWatch& p : pending) p.hook.callback(p.hook.context, p.dir);
  }
  ExclusiveRecords(const ExclusiveRecords&) = delete;
  ExclusiveRecords& operator=(const ExclusiveRecords&) = delete;
};

/// Holds the records lock shared, unless the thread holds it exclusive.
class SharedRecords {
 public:
  // Remembered in held_, so the destructor undoes exactly what was done here. Under an exclusive
  // hold of the same thread nothing is locked, since that hold already covers reading.
  SharedRecords() : held_(tExclusiveDepth == 0) {
    if (held_) recordsLock().lock_shared();
  }
  ~SharedRecords() {
    if (held_) recordsLock().unlock_shared();
  }
  SharedRecords(const SharedRecords&) = delete;
  SharedRecords& operator=(const SharedRecords&) = delete;

 private:
  bool held_;
};

void queueWatch(const DirectoryWatchHook& hook, std::string_view dir) {
  if (!hook.context || !hook.callback) return;
  // Without the lock the hook runs at once, on the caller's text. Under it the call waits for the
  // outermost ExclusiveRecords to end, so that the callback does not run inside the lock.
  if (tExclusiveDepth == 0) {
    hook.callback(hook.context, dir);
    return;
  }
  // When memory runs out the watch is dropped and the resolution goes on.
  try {
    tPendingWatches.push_back({hook, std::string(dir)});
  } catch (const std::bad_alloc&) {
  }
}

// ----------------------------------------------------------------- paths

/// The directory of a path: before its last '/', trailing '/' ignored; "/"
/// for "/x"; nullopt without a '/'.
std::optional<std::string_view> dirnameOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  // The root has no parent. This nullopt is what ends the climb in dirInfoCachedMaybeLog; "/a/b/"
  // gives "/a".
  if (slash == std::string_view::npos || path == "/") return std::nullopt;
  if (slash == 0) return std::string_view("/");
  return path.substr(0, slash);
}

/// The last component, trailing '/' ignored ("" for "/").
std::string_view basenameOf(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// Result paths are interned once: resolving the same file again hands out
/// the same text instead of storing another copy. In shards by the path's
/// hash, each under a lock of its own (held shared to look up): the threads'
/// resolutions seldom meet.
class PathInterner {
 public:
  template <class Store>
  qir::Result<std::string_view> intern(Store& store, std::string_view text) {
    // The shard and the entry within it depend on the text alone, so threads that ask for the same
    // path meet in the same shard.
    const size_t hash = std::hash<std::string_view>{}(text);
    Shard& shard = shards_[hash % kShards];
    {
      std::shared_lock hold(shard.lock);
      if (auto it = shard.known.find(text); it != shard.known.end()) return *it;
    }
    // Stored with no lock of the interner held (the store takes its own, and
    // a shard held through it kept the shard's readers waiting): of two
    // threads that store one text at once, the first to record it gives
    // everyone its copy.
    std::string_view kept = QIR_TRY(store.append(text));
    std::unique_lock hold(shard.lock);
    try {
      // insert leaves an equal text in place and returns that one, so the slower of two threads
      // hands out the first copy. If the set cannot grow, the stored text is still valid; it is
      // just not remembered for the next call.
      return *shard.known.insert(kept).first;
    } catch (const std::bad_alloc&) {
      return kept;
    }
  }

 private:
  static constexpr size_t kShards = 32;
  struct Shard {
    std::shared_mutex lock;
    // The views must point into the name store, not into a caller's buffer: they outlive the call
    // that added them.
    std::unordered_set<std::string_view> known;
  };
  Shard shards_[kShards];
};

template <class Store>
qir::Result<std::string_view> internPath(Store& store, std::string_view text) {
  // Process-wide like the name stores it indexes, which only grow and are
  // never freed: a path's text is the same for every session, so sharing
  // it carries nothing from one session to another.
  static PathInterner* interner = new PathInterner();
  return interner->intern(store, text);
}

int64_t realtimeNs() {
  struct timespec ts;
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  // The cast comes before the multiplication so that it is done in 64 bits: 2 s and 5 ns give
  // 2000000005.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

const options::Pragma& defaultPragma() {
  // Results hold a pointer to this object, so there is one for the process and it is not freed.
  static const options::Pragma* pragma = new options::Pragma();
  return *pragma;
}

/// A candidate name built behind a path never grows past this.
constexpr size_t kExtensionPathBufSize = 512;
constexpr size_t kJoinBufSize = fs::kPathBufferSize;

/// The extensions of the TypeScript files that an import spelled with `ext`
/// names, as TypeScript has them written: "./a.js" for a.ts (or a.tsx),
/// "./m.mjs" for m.mts, "./c.cjs" for c.cts.
std::span<const std::string_view> typeScriptFilesSpelled(std::string_view ext) {
  // The arrays are static because the returned span merely borrows them. Their order is the order
  // of trial: for "./a.js", a.ts comes before a.tsx.
  static constexpr std::string_view kOfJs[] = {".ts", ".tsx"};
  static constexpr std::string_view kOfMjs[] = {".mts"};
  static constexpr std::string_view kOfCjs[] = {".cts"};
  if (ext == ".js" || ext == ".jsx") return kOfJs;
  if (ext == ".mjs") return kOfMjs;
  if (ext == ".cjs") return kOfCjs;
  return {};
}

// The match's remapped flags have no place in a Result. Callers that still need them for
// browserMapAfterLoading copy them before they hand over the match.
Result resultFromMatch(PathMatch&& match) {
  Result r;
  r.paths = std::move(match.paths);
  r.jsx = &defaultPragma();
  r.package_json = match.package_json;
  r.found_in_node_modules = match.found_in_node_modules;
  r.diff_case = match.diff_case;
  r.dirname_fd = match.dirname_fd;
  return r;
}

// The text goes into the result as given. A caller whose text lies in a local buffer interns it
// first.
Result userExternalResult(std::string_view text) {
  Result r;
  r.paths.primary = fs::Path(text);
  r.jsx = &defaultPragma();
  r.is_external = true;
  return r;
}

Result disabledResult(std::string_view text) {
  Result r = userExternalResult(text);
  // Cleared again because finalizeResult returns at once for external results, while a disabled
  // path still passes through it.
  r.is_external = false;
  r.paths.primary.is_disabled = true;
  return r;
}

/// A file that a loading step found.
PathMatch fileMatch(const FileMatch& file, const PackageJSON* package_json = nullptr) {
  PathMatch m;
  m.paths.primary = fs::Path(file.path);
  m.dirname_fd = file.dirname_fd;
  m.diff_case = file.diff_case;
  // Null unless the caller knows the package. loadFileWithPackage looks it up from the path, and
  // loadAsFileOrDirectory fills it in from the directory.
  m.package_json = package_json;
  return m;
}

/// A path that a browser map turns off, credited to the map's package; none
/// when the path cannot be stored.
template <class Store>
std::optional<PathMatch> disabledMatch(Store& store, std::string_view path, const PackageJSON* package_json) {
  // The path usually lies in the caller's join buffer, which is gone before the match is used.
  auto kept = internPath(store, path);
  if (!kept.ok()) return std::nullopt;
  PathMatch m;
  m.paths.primary = fs::Path(*kept);
  m.paths.primary.is_disabled = true;
  m.package_json = package_json;
  return m;
}

}  // namespace

// Expects a variable named `trace` in scope. Its arguments are evaluated just when notes are kept,
// so they must not have side effects the code relies on. The do/while makes it a single statement,
// usable in an unbraced `if`.
#define QIR_NOTE(...)                                          \
  do {                                                         \
    if (trace.notes) trace.notes->addNoteFmt(__VA_ARGS__);     \
  } while (0)

/// Raises the notes' indent for a scope (when notes are kept).
class IndentScope {
 public:
  explicit IndentScope(std::optional<DebugLogs>& logs) : logs_(logs), raised_(logs.has_value()) {
    // raised_ records that this scope indented, so each increase has one decrease on whichever
    // return path the scope ends.
    if (raised_) logs_->increaseIndent();
  }
  ~IndentScope() {
    if (raised_ && logs_) logs_->decreaseIndent();
  }
  IndentScope(const IndentScope&) = delete;
  IndentScope& operator=(const IndentScope&) = delete;

 private:
  std::optional<DebugLogs>& logs_;
  bool raised_;
};

// Gives the path by which a linked package was found, when the link stands in the project's own
// node_modules and its target lies outside the project. With "/app/" as top,
// "/app/node_modules/dep/i.js" that resolved to "/src/dep/i.js" gives the former. In other cases
// the result is empty.
std::string_view pathFoundInNodeModules(const fs::Path& path, std::string_view top_level_dir) {
  const std::string_view found = path.pre_symlink_text;
  if (found.empty() || path.text.starts_with(top_level_dir) || !found.starts_with(top_level_dir)) return {};
  if (!found.substr(top_level_dir.size()).starts_with("node_modules/")) return {};
  return found;
}

std::vector<std::string_view> ancestorDirectories(std::string_view top_level_dir) {
  std::vector<std::string_view> dirs;
  std::string_view at = top_level_dir;
  while (at.size() > 1) {
    // Starting at size - 2 skips the trailing slash. "/a/b/c/" gives "/a/b/", "/a/" and "/",
    // nearest first and without the directory itself. The views point into the argument's text.
    size_t slash = at.rfind('/', at.size() - 2);
    if (slash == std::string_view::npos) break;
    at = at.substr(0, slash + 1);
    dirs.push_back(at);
  }
  return dirs;
}

// Rewrites a path found in the node_modules of a directory above the project as if it lay in the
// project's own: with "/w/app/" as top, "/w/node_modules/dep/i.js" becomes
// "/w/app/node_modules/dep/i.js". The result points into `out`, so it holds until `out` changes.
// Paths inside the project, or below no such folder, give an empty view.
std::string_view pathFromAncestorNodeModules(const fs::Path& path, std::string_view top_level_dir, std::string& out) {
  const std::string_view found = path.pre_symlink_text.empty() ? path.text : path.pre_symlink_text;
  if (found.starts_with(top_level_dir)) return {};
  for (std::string_view dir : ancestorDirectories(top_level_dir)) {
    if (!found.starts_with(dir) || !found.substr(dir.size()).starts_with("node_modules/")) continue;
    out.assign(top_level_dir).append(found.substr(dir.size()));
    return out;
  }
  return {};
}

// -------------------------------------------------------------- resolver

Resolver::Resolver(options::BundleOptions options, fs::FileSystem* file_system, bool caches, DirInfoMap* cache)
    : opts(std::move(options)),
      fs(file_system),
      caches_files(caches),
      dir_cache(cache ? cache : &processDirInfoMap()) {}

// The map used by each resolver that was given none of its own, so these resolvers share their
// records.
DirInfoMap& Resolver::processDirInfoMap() { return allocators::staticInstance<DirInfoMap>(); }

DirInfo* Resolver::dirInfoAt(IndexType index) const {
  // Markers such as notFound stand for "no directory". Turning them into null is what ends the
  // loops that follow parent_index upwards.
  if (index.isMarker()) return nullptr;
  return dir_cache->at(index);
}

bool Resolver::isPackagePath(std::string_view path) {
  return !fs::isPathSpecifier(path);
}

namespace {

/// A trace that keeps nothing: for the lookups made outside a resolution
/// that read no directory.
struct QuietTrace {
  // Declared before the trace, which refers to it: members are initialised in the order they are
  // declared.
  logger::Log log{logger::LogLevel::err};
  Trace trace{log, std::nullopt};
};

}  // namespace

qir::Result<Result> Resolver::resolve(std::string_view source_dir, std::string_view import_path, ImportKind kind,
                                      logger::Log& log) {
  Trace trace{log, std::nullopt};
  // Notes are collected just for a verbose log. At other levels the optional stays empty, and
  // QIR_NOTE costs one test.
  if (log.level == logger::LogLevel::verbose) trace.notes.emplace();
  return resolvePath(trace, source_dir, import_path, kind);
}

void Resolver::flushNotes(Trace& trace, bool succeeded) {
  if (!trace.notes) return;
  // The notes belong to this resolution, but the log they go to may be shared with other threads.
  ExclusiveRecords hold;
  trace.notes->flush(trace.log, succeeded);
}

void Resolver::report(Trace& trace, std::string_view message) {
  // The message is passed as an argument of "{s}", not as the format, so braces in a path are
  // printed as they are.
  ExclusiveRecords hold;
  (void)trace.log.addErrorFmt(nullptr, logger::Loc{}, "{s}", message);
}

void Resolver::appendToLog(logger::Log& messages, logger::Log& log) {
  // The caller fills `messages` on its own; the lock is needed just for the moment they join the
  // shared log.
  ExclusiveRecords hold;
  (void)messages.appendTo(log);
}

qir::Result<Result> Resolver::resolvePath(Trace& trace, std::string_view source_dir, std::string_view import_path,
                                          ImportKind kind) {
  struct Timer {
    Resolver& r;
    int64_t start;
    // A destructor, so the time is added on each way out of the function, errors included. Relaxed
    // order is enough, since the sum guards no other data.
    ~Timer() { r.elapsed.fetch_add(realtimeNs() - start, std::memory_order_relaxed); }
  } timer{*this, realtimeNs()};

  // Must come first: the tests below read import_path[0].
  if (import_path.empty()) return Error::ModuleNotFound;

  bool external = false;
  // The user's externals name imports: an entry point is always built.
  const bool user_externals = kind != ImportKind::entry_point;
  for (const options::WildcardPattern& w : opts.external.wildcards) {
    if (!user_externals) break;
    // The length test stops prefix and suffix from sharing characters. For "ab*ba" the import
    // "aba" starts and ends rightly, but its 3 characters are fewer than the 4 required.
    if (import_path.size() >= w.prefix.size() + w.suffix.size() && import_path.starts_with(w.prefix) &&
        import_path.ends_with(w.suffix)) {
      external = true;
      break;
    }
  }
  // In a stylesheet a fragment, and a root-relative URL (the server's to
  // answer, from its public folder or wherever), are a browser's to load.
  if (!external && js_ast::isImportKindFromCSS(kind) && (import_path[0] == '#' || import_path[0] == '/'))
    external = true;
  // A "//" import has to be caught here; later its leading slash would make it an absolute file
  // path.
  if (!external &&
      (import_path.starts_with("http://") || import_path.starts_with("https://") || import_path.starts_with("//"))) {
    external = true;
  }
  if (external) {
    if (trace.notes) QIR_TRY_VOID(trace.notes->addNote("Marking this path as implicitly external"));
    flushNotes(trace, true);
    // An external result keeps the import's text as written. It skips finalizeResult, as there is
    // no file whose links or package could be examined, and is taken to be an ES module.
    Result r = userExternalResult(import_path);
    r.module_type = ModuleType::esm;
    r.import_kind = kind;
    return r;
  }

  // Data URLs return here too, in their own namespace, because no directory or package has a part
  // in them. One whose MIME type is not supported is left external.
  if (auto url = DataURL::parse(import_path)) {
    Result r;
    r.paths.primary = fs::Path(import_path, "dataurl");
    r.jsx = &defaultPragma();
    r.import_kind = kind;
    if (url->decodeMimeType() != DataURL::MimeType::Unsupported) {
      QIR_NOTE("Putting this path in the \"dataurl\" namespace");
    } else {
      QIR_NOTE("Marking this \"dataurl\" as external");
      r.is_external = true;
    }
    flushNotes(trace, true);
    return r;
  }

  // One record per directory: "/a/b/" and "/a/b" are the same source.
  while (source_dir.size() > 1 && source_dir.back() == '/') source_dir.remove_suffix(1);
  if (source_dir.empty()) {
    QIR_NOTE("Cannot resolve this path without a directory");
    flushNotes(trace, false);
    return Error::MissingResolveDir;
  }

  // A relative source directory is taken against the top-level directory.
  char absDir[kJoinBufSize];
  if (source_dir[0] != '/') {
    auto joined = resolve_path::joinAbsStringBuf(fs->top_level_dir, absDir, {source_dir});
    if (!joined.ok()) {
      flushNotes(trace, false);
      return Error::ModuleNotFound;
    }
    // source_dir now points into absDir, which is therefore declared outside this block and must
    // live until the end of the function.
    source_dir = *joined;
  }

  auto found = resolveWithoutSymlinks(trace, source_dir, import_path, kind);
  if (!found) {
    flushNotes(trace, false);
    return Error::ModuleNotFound;
  }
  // Links are followed just after a file has been chosen, so the search itself works on the paths
  // as found. An error here is passed on as it is and is not turned into ModuleNotFound.
  if (auto finished = finalizeResult(trace, *found); !finished.ok()) {
    flushNotes(trace, false);
    return finished.error();
  }
  flushNotes(trace, true);
  found->import_kind = kind;
  return std::move(*found);
}

// ------------------------------------------------------ resolution order

const DirInfo* Resolver::browserScope(const DirInfo& dir) const {
  // The index is the directory's own when its package.json has a browser map, else inherited from
  // its parent. A non-null result has a package_json, and callers use it without a test.
  const DirInfo* scope = dirInfoAt(dir.browser_scope_index);
  return scope && scope->package_json ? scope : nullptr;
}

// Turns an absolute path into a key of the map: for "/app/package.json", the path "/app/lib/a.js"
// is looked up as "lib/a.js".
std::optional<std::string> Resolver::checkBrowserMapFor(Trace& trace, const DirInfo& scope,
                                                        std::string_view abs_path) {
  const PackageJSON& pkg = *scope.package_json;
  std::string_view pkgDir = pkg.source.path.name.dirOrEmpty();
  // A package.json in the root has an empty directory part, which stands for "/".
  if (pkgDir.empty()) pkgDir = "/";
  auto rel = fs->relative(pkgDir, abs_path);
  if (!rel.ok()) return std::nullopt;
  // A path outside the map's package is no key of it ("../x" would
  // normalise to "x").
  if (*rel == ".." || rel->starts_with("../")) return std::nullopt;
  std::string key(*rel);
  return checkBrowserMap(trace, pkg, key);
}

std::optional<std::string> Resolver::checkBrowserMap(const PackageJSON& pkg, std::string_view path) {
  QuietTrace quiet;
  return checkBrowserMap(quiet.trace, pkg, path);
}

// Three answers: nullopt when the map says nothing, an empty string when it disables the module,
// else the replacement text, which the caller resolves from the map's package.
std::optional<std::string> Resolver::checkBrowserMap(Trace& trace, const PackageJSON& pkg, std::string_view path) {
  if (pkg.browser_map.empty()) return std::nullopt;
  auto normalized = fs::FileSystem::normalize(path);
  if (!normalized.ok()) return std::nullopt;
  std::string key(*normalized);
  QIR_NOTE("Checking for \"{s}\" in the \"browser\" map in \"{s}\"", path, pkg.source.path.text);
  QIR_NOTE("Checking for \"{s}\" ", key);
  auto it = pkg.browser_map.find(key);
  // The key may have an extension that the import leaves out: "util" finds "util.js" when ".js" is
  // in the extension order. The exact key comes first, then the extensions in their configured
  // order.
  if (it == pkg.browser_map.end() && opts.extension_order) {
    std::string candidate;
    for (const std::string& ext : *opts.extension_order) {
      if (key.size() + ext.size() >= kExtensionPathBufSize) continue;
      candidate.assign(key).append(ext);
      QIR_NOTE("Checking for \"{s}\" ", candidate);
      it = pkg.browser_map.find(candidate);
      if (it != pkg.browser_map.end()) break;
    }
  }
  if (it == pkg.browser_map.end()) return std::nullopt;
  if (it->second.empty() || it->second == ".") {
    QIR_NOTE("Found \"{s}\" marked as disabled", key);
  } else {
    QIR_NOTE("Found \"{s}\" remapped to \"{s}\"", key, it->second);
  }
  return it->second;
}

std::optional<Result> Resolver::resolveWithoutSymlinks(Trace& trace, std::string_view source_dir,
                                                       std::string_view import_path, ImportKind kind) {
  const std::string_view top = fs->top_level_dir;
  const bool absolute = import_path.starts_with('/');
  const bool package = isPackagePath(import_path);
  // The user's externals name imports: an entry point is always built.
  const bool user_externals = kind != ImportKind::entry_point;

  if (absolute) {
    QIR_NOTE("The import \"{s}\" is being treated as an absolute path", import_path);
    // Aliases in "paths" may start with a slash, so the importer's tsconfig.json is asked before
    // the externals and the file itself.
    if (auto dir = dirInfoCachedMaybeLog(trace, source_dir, DirReport::message); dir.ok() && *dir) {
      const TSConfigJSON* tsconfig = tsconfigOf(*dir);
      if (tsconfig && !tsconfig->paths.empty()) {
        if (auto m = matchTSConfigPaths(trace, *tsconfig, import_path, kind)) {
          Result r = resultFromMatch(std::move(*m));
          r.dirname_fd = (*dir)->fd();
          return r;
        }
      }
    }
    if (user_externals && opts.external.absolute_paths.contains(std::string(import_path))) {
      QIR_NOTE("The path \"{s}\" is marked as external by the user", import_path);
      return userExternalResult(import_path);
    }
    // For an absolute import this is the last attempt: there is no node_modules search, and
    // browserMapAfterLoading is not run on the match.
    if (auto m = loadAsFileOrDirectory(trace, import_path, kind)) return resultFromMatch(std::move(*m));
    return std::nullopt;
  }

  // A stylesheet's @import and url() name URLs relative to the sheet, as a
  // browser loads them: "parts/p.css" is a file there before a package.
  if (!package || js_ast::isImportKindFromCSS(kind)) {
    char buf[kJoinBufSize];
    auto joined = resolve_path::joinAbsStringBuf(top, buf, {source_dir, import_path});
    if (!joined.ok()) return std::nullopt;
    // Points into buf. A result that keeps this path has to intern it first, as the branches below
    // do.
    std::string_view abs = *joined;

    if (user_externals && !opts.external.absolute_paths.empty() &&
        opts.external.absolute_paths.contains(std::string(abs))) {
      QIR_NOTE("The path \"{s}\" is marked as external by the user", abs);
      auto kept = internPath(fs->dirname_store, abs);
      if (!kept.ok()) return std::nullopt;
      return userExternalResult(*kept);
    }

    std::optional<Result> result;
    // For the primary and the secondary path, whether the browser map produced it.
    // browserMapAfterLoading leaves such a path alone: with "./a.js" mapped to "./b.js" and
    // "./b.js" to "./c.js", importing "./a.js" gives b.js and not c.js.
    bool remapped[2] = {false, false};
    if (auto dirPath = dirnameOf(abs)) {
      if (auto dir = dirInfoCachedMaybeLog(trace, *dirPath, DirReport::message); dir.ok() && *dir) {
        if (const DirInfo* scope = browserScope(**dir)) {
          // The map is asked before the disk, so a key may name a file that does not exist. A
          // relative replacement is resolved from the map's package and not from the importer. If
          // it is not found, the original path is loaded below.
          if (auto remap = checkBrowserMapFor(trace, *scope, abs)) {
            if (remap->empty()) {
              auto kept = internPath(fs->dirname_store, abs);
              if (!kept.ok()) return std::nullopt;
              Result r = disabledResult(*kept);
              r.package_json = scope->package_json;
              return r;
            }
            if (auto m = resolveWithoutRemapping(trace, *scope, *remap, kind)) {
              remapped[0] = true;
              remapped[1] = m->secondary_remapped;
              result = resultFromMatch(std::move(*m));
              result->package_json = scope->package_json;
              result->module_type = scope->package_json->module_type;
            }
          }
        }
      }
    }
    if (!result) {
      if (auto m = loadAsFileOrDirectory(trace, abs, kind)) {
        remapped[0] = m->primary_remapped;
        remapped[1] = m->secondary_remapped;
        result = resultFromMatch(std::move(*m));
      }
    }
    if (result) {
      // The map is asked again by the path of the file actually found. This catches keys the first
      // look could not match, for instance when a directory led to its main file.
      browserMapAfterLoading(trace, *result, kind, remapped[0], remapped[1]);
      return result;
    }
    if (!package) return std::nullopt;
    // A reference that names no file next to the stylesheet may name a
    // package.
  }

  if (user_externals && !opts.external.package_names.empty()) {
    // The import keeps its whole path: with "fs" external, "fs/promises"
    // stays "fs/promises".
    std::string_view name = import_path;
    // Cuts one path component per round: "@s/p/x" is looked up as "@s/p/x", then "@s/p", then
    // "@s". The loop ends when no slash is left.
    while (true) {
      if (opts.external.package_names.contains(std::string(name))) {
        // A built-in's name with a slash after it is the package of that
        // name in Node.js: "string_decoder/" (readable-stream's require),
        // "buffer/", "events/" name the polyfill, not the built-in.
        if (import_path.size() == name.size() + 1 && opts.platform == options::Platform::node &&
            options::ExternalModules::isNodeBuiltin(name))
          break;
        QIR_NOTE("The path \"{s}\" was marked as external by the user", name);
        return userExternalResult(import_path);
      }
      size_t slash = name.rfind('/');
      if (slash == std::string_view::npos) break;
      name = name.substr(0, slash);
    }
  }

  auto dirResult = dirInfoCachedMaybeLog(trace, source_dir, DirReport::message);
  // Without a record of the importing directory there is no place from which to start the package
  // search.
  if (!dirResult.ok() || !*dirResult) return std::nullopt;
  const DirInfo& dir = **dirResult;

  if (import_path.starts_with('#')) {
    // Node.js looks such a name up in the importer's package only. One
    // that it does not map may still be a tsconfig.json "paths" alias
    // ("#/components/*"), tried below as before.
    if (auto m = loadFromImports(trace, dir, import_path, kind)) {
      const bool primary_remapped = m->primary_remapped, secondary_remapped = m->secondary_remapped;
      Result r = resultFromMatch(std::move(*m));
      browserMapAfterLoading(trace, r, kind, primary_remapped, secondary_remapped);
      return r;
    }
  }

  if (const DirInfo* scope = browserScope(dir)) {
    // Here the key is the import as written, such as "fs" or "dep/sub", whereas checkBrowserMapFor
    // looks up file paths relative to the package.
    if (auto remap = checkBrowserMap(trace, *scope->package_json, import_path)) {
      if (remap->empty()) {
        // Disabled whether or not the package is installed (Node.js
        // built-ins in browser builds are the common case).
        Result r;
        // For an installed package the disabled result carries its real file. Otherwise the
        // import's own text becomes the path.
        if (auto m = loadNodeModules(trace, import_path, kind, dir)) {
          r = resultFromMatch(std::move(*m));
          r.paths.primary.is_disabled = true;
          r.found_in_node_modules = true;
        } else {
          auto kept = internPath(fs->dirname_store, import_path);
          if (!kept.ok()) return std::nullopt;
          r = disabledResult(*kept);
        }
        r.package_json = scope->package_json;
        return r;
      }
      // The replacement is resolved from the map's package and returned without
      // browserMapAfterLoading, so it is not mapped a second time there. One that leads nowhere
      // falls through to the usual search for the original name.
      if (auto m = resolveWithoutRemapping(trace, *scope, *remap, kind)) {
        Result r = resultFromMatch(std::move(*m));
        r.package_json = scope->package_json;
        r.module_type = scope->package_json->module_type;
        return r;
      }
    }
  }

  auto m = resolveWithoutRemapping(trace, dir, import_path, kind);
  if (!m) return std::nullopt;
  const bool primary_remapped = m->primary_remapped, secondary_remapped = m->secondary_remapped;
  Result r = resultFromMatch(std::move(*m));
  // The file found may belong to another package with a browser map of its own, which could not be
  // consulted before its location was known.
  browserMapAfterLoading(trace, r, kind, primary_remapped, secondary_remapped);
  return r;
}

void Resolver::browserMapAfterLoading(Trace& trace, Result& result, ImportKind kind, bool primary_remapped,
                                      bool secondary_remapped) {
  for (int i = 0; i < 2; i++) {
    // The first round handles the primary path and the second the secondary one, if there is one.
    // finalizeResult uses the same scheme.
    fs::Path* path = i == 0 ? &result.paths.primary : (result.paths.secondary ? &*result.paths.secondary : nullptr);
    if (!path) break;
    auto dirPath = dirnameOf(path->text);
    if (!dirPath) continue;
    auto dir = dirInfoCachedMaybeLog(trace, *dirPath, DirReport::message);
    if (!dir.ok() || !*dir) continue;
    // The scope is that of the file found, not of the importer.
    const DirInfo* scope = browserScope(**dir);
    if (!scope) continue;
    // Set before the remapped test, so a path that already came from a map still gets its
    // package's module type.
    result.module_type = scope->package_json->module_type;
    if (!result.package_json) result.package_json = scope->package_json;
    if (i == 0 ? primary_remapped : secondary_remapped) continue;
    auto remap = checkBrowserMapFor(trace, *scope, path->text);
    if (!remap) continue;
    if (remap->empty()) {
      // The path itself stays, so the result still tells which file was disabled.
      path->is_disabled = true;
      continue;
    }
    // The replacement is what a browser build loads: it takes the place of
    // the path it replaces.
    if (auto m = resolveWithoutRemapping(trace, *scope, *remap, kind)) *path = m->paths.primary;
  }
}

// Resolves an import as if written in a file of `dir`, without first looking the import itself up
// in the browser map. Replacements come through here, which keeps them from being looked up again
// straight away.
std::optional<PathMatch> Resolver::resolveWithoutRemapping(Trace& trace, const DirInfo& dir,
                                                           std::string_view import_path, ImportKind kind) {
  if (isPackagePath(import_path)) return loadNodeModules(trace, import_path, kind, dir);
  char buf[kJoinBufSize];
  auto joined = resolve_path::joinAbsStringBuf(fs->top_level_dir, buf, {dir.path, import_path});
  if (!joined.ok()) return std::nullopt;
  return loadAsFileOrDirectory(trace, *joined, kind);
}

std::optional<PathMatch> Resolver::loadNodeModules(Trace& trace, std::string_view import_path, ImportKind kind,
                                                   const DirInfo& dir) {
  QIR_NOTE("Searching for {s} in \"node_modules\" directories starting from \"{s}\"", import_path, dir.path);
  IndentScope indent(trace.notes);
  // Marks a match from any part of this search, so one that came through tsconfig.json "paths" or
  // "baseUrl" is also reported as found in node_modules.
  auto found = [](PathMatch m) {
    m.found_in_node_modules = true;
    return std::optional<PathMatch>(std::move(m));
  };

  // tsconfig.json comes before the node_modules folders, so an alias can take the place of an
  // installed package of the same name. With "/app/src" as base URL, "ui/button" is tried as
  // "/app/src/ui/button".
  if (const TSConfigJSON* tsconfig = tsconfigOf(&dir)) {
    if (!tsconfig->paths.empty()) {
      if (auto m = matchTSConfigPaths(trace, *tsconfig, import_path, kind)) return found(std::move(*m));
    }
    if (!tsconfig->base_url.empty()) {
      char buf[kJoinBufSize];
      auto joined = resolve_path::joinAbsStringBuf(fs->top_level_dir, buf, {tsconfig->base_url, import_path});
      if (joined.ok()) {
        if (auto m = loadAsFileOrDirectory(trace, *joined, kind)) return found(std::move(*m));
      }
    }
  }

  // Climbs from the importer to the root, so the nearest copy of a package wins: from "/a/b",
  // "/a/b/node_modules/dep" is tried before "/a/node_modules/dep". Folders without a node_modules
  // are skipped without building a path.
  for (const DirInfo* cur = &dir; cur; cur = dirInfoAt(cur->parent_index)) {
    if (!cur->has_node_modules) continue;
    char buf[kJoinBufSize];
    auto candidate = fs->absBuf({cur->path, "node_modules", import_path}, buf);
    if (!candidate.ok()) continue;
    QIR_NOTE("Checking for a package in the directory \"{s}\"", *candidate);
    // "exports" goes first. If it gives no file, the package's files and main fields are still
    // tried in the same folder before the search climbs on.
    if (auto m = loadFromExports(trace, *candidate, import_path, kind)) return found(std::move(*m));
    if (auto m = loadAsFileOrDirectory(trace, *candidate, kind)) return found(std::move(*m));
  }
  return std::nullopt;
}

std::optional<PathMatch> Resolver::loadFromExports(Trace& trace, std::string_view candidate,
                                                   std::string_view import_path, ImportKind kind) {
  // The package's own folder: "name" or "@scope/name" of the import path.
  size_t name_length = import_path.find('/');
  if (import_path.starts_with('@') && name_length != std::string_view::npos)
    name_length = import_path.find('/', name_length + 1);
  if (name_length == std::string_view::npos) name_length = import_path.size();
  // Cuts the subpath off the end of the candidate. For "@s/p/x/y" name_length is 4, so the last 8
  // - 4 characters, "/x/y", go and the package folder remains. The same offset gives the subpath
  // "./x/y" below, or "." for a bare package name.
  const std::string_view package_dir = candidate.substr(0, candidate.size() - (import_path.size() - name_length));
  auto dirResult = dirInfoCachedMaybeLog(trace, package_dir, DirReport::silent);
  if (!dirResult.ok() || !*dirResult) return std::nullopt;
  const DirInfo& dir = **dirResult;
  const PackageJSON* pkg = dir.package_json;
  if (!pkg || !pkg->exports) return std::nullopt;

  std::string subpath = ".";
  subpath.append(import_path.substr(name_length));
  ExportConditions conditions = exportConditions(kind);
  auto target = pkg->exports->resolve(subpath, conditions);
  if (!target) {
    QIR_NOTE("The \"exports\" field of \"{s}\" has no file for \"{s}\"", pkg->source.path.text, subpath);
    return std::nullopt;
  }
  char buf[kJoinBufSize];
  auto joined = resolve_path::joinAbsStringBuf(fs->top_level_dir, buf, {dir.path, *target});
  if (!joined.ok()) return std::nullopt;
  QIR_NOTE("The \"exports\" field of \"{s}\" maps \"{s}\" to \"{s}\"", pkg->source.path.text, subpath, *joined);
  // The target is taken as a file: loadAsFile may add an extension, but neither main fields nor an
  // index file of a folder are tried.
  auto file = loadAsFile(trace, *joined);
  if (!file) return std::nullopt;
  PathMatch m = fileMatch(*file, pkg);
  if (kind != ImportKind::require) {
    // As with "module" and "main": the file a `require` of the same path
    // would load, when it is another one, says the match is the ES module
    // form of the package.
    std::optional<PathMatch> required;
    conditions.require = true;
    // With {"import": "./m.mjs", "require": "./c.cjs"} an import gets m.mjs as primary and c.cjs
    // as secondary path. Where `require` leads to no different target and the package itself is
    // imported, the main fields are asked as a `require` would ask them.
    if (auto other = pkg->exports->resolve(subpath, conditions); other && *other != *target) {
      char other_buf[kJoinBufSize];
      auto other_path = resolve_path::joinAbsStringBuf(fs->top_level_dir, other_buf, {dir.path, *other});
      if (other_path.ok()) {
        if (auto f = loadAsFile(trace, *other_path)) required = fileMatch(*f, pkg);
      }
    } else if (subpath == ".") {
      required = loadAsFileOrDirectory(trace, package_dir, ImportKind::require);
    }
    // The same file under both forms is no alternative, so the secondary path then stays empty.
    if (required && required->paths.primary.text != m.paths.primary.text) m.paths.secondary = required->paths.primary;
  }
  return m;
}

ExportConditions Resolver::exportConditions(ImportKind kind) const {
  ExportConditions conditions;
  conditions.browser = opts.platform == options::Platform::browser;
  // Where this is false the "import" condition holds, so dynamic imports and stylesheets count as
  // imports here.
  conditions.require = kind == ImportKind::require;
  conditions.production = opts.production;
  conditions.style = kind == ImportKind::at || kind == ImportKind::at_conditional;
  return conditions;
}

std::optional<PathMatch> Resolver::loadFromImports(Trace& trace, const DirInfo& dir, std::string_view import_path,
                                                   ImportKind kind) {
  const DirInfo* scope = &dir;
  while (scope && !scope->package_json) scope = dirInfoAt(scope->parent_index);
  // The nearest package.json decides even if it has no "imports" field: the search does not go on
  // to a package further up.
  if (!scope || !scope->package_json->imports) return std::nullopt;
  const PackageJSON* pkg = scope->package_json;
  auto target = pkg->imports->resolveImport(import_path, exportConditions(kind));
  if (!target) {
    QIR_NOTE("The \"imports\" field of \"{s}\" has no file for \"{s}\"", pkg->source.path.text, import_path);
    return std::nullopt;
  }
  QIR_NOTE("The \"imports\" field of \"{s}\" maps \"{s}\" to \"{s}\"", pkg->source.path.text, import_path, *target);
  // "#dep": "dep/sub" names another package, found from this one.
  if (!target->starts_with("./")) return loadNodeModules(trace, *target, kind, *scope);
  char buf[kJoinBufSize];
  auto joined = resolve_path::joinAbsStringBuf(fs->top_level_dir, buf, {scope->path, *target});
  if (!joined.ok()) return std::nullopt;
  // As with "exports", the target names a file and not a folder to be searched.
  auto file = loadAsFile(trace, *joined);
  if (!file) return std::nullopt;
  PathMatch m = fileMatch(*file, pkg);
  // Judged from where the importing package lies, because a private name gives a file of that same
  // package.
  m.found_in_node_modules = scope->path.find("/node_modules/") != std::string_view::npos;
  return m;
}

ModuleType Resolver::moduleTypeOfDir(std::string_view dir, logger::Log& log) {
  const PackageJSON* nearest = nearestPackageJSON(dir, log);
  // Unknown can mean that there is no package.json above the directory, or that the nearest one
  // gives no valid "type".
  return nearest ? nearest->module_type : ModuleType::unknown;
}

const PackageJSON* Resolver::nearestPackageJSON(std::string_view dir, logger::Log& log) {
  auto info = readDirInfo(dir, log);
  if (!info.ok() || !*info) return nullptr;
  // Taken after readDirInfo has returned: that call may need the lock exclusive, and a thread that
  // already held it shared would block itself.
  SharedRecords look;
  for (const DirInfo* d = *info; d; d = dirInfoAt(d->parent_index))
    if (d->package_json) return d->package_json;
  return nullptr;
}

// --------------------------------------------------------- finalization

qir::Result<void> Resolver::finalizeResult(Trace& trace, Result& result) {
  if (result.is_external) return success();
  // A first answer from the package that the match was credited with; the walk below may replace
  // it for the primary path.
  if (result.package_json && result.package_json->module_type != ModuleType::unknown) {
    result.module_type = result.package_json->module_type;
  }
  for (int i = 0; i < 2; i++) {
    fs::Path* path = i == 0 ? &result.paths.primary : (result.paths.secondary ? &*result.paths.secondary : nullptr);
    if (!path) break;
    if (!path->isFile()) continue;
    auto dirPath = dirnameOf(path->text);
    if (!dirPath) continue;
    auto dir = dirInfoCachedMaybeLog(trace, *dirPath, DirReport::silent);
    if (i == 0 && result.package_json && dir.ok() && *dir) {
      // Node.js takes a package file's module type from the nearest
      // package.json above it: a package may mark a folder of ES modules
      // with its own (@babel/runtime's helpers/esm in a "commonjs" package).
      for (const DirInfo* d = *dir; d; d = dirInfoAt(d->parent_index)) {
        if (!d->package_json) continue;
        // The walk stops at the nearest package.json either way. If that one has no "type", the
        // value found earlier stays, and folders higher up are not asked.
        if (d->package_json->module_type != ModuleType::unknown) result.module_type = d->package_json->module_type;
        break;
      }
    }
    if (!dir.ok() || !*dir || !(*dir)->listing) continue;
    auto entry = (*dir)->listing->get(basenameOf(path->text));
    if (!entry) continue;
    // Covers a file that is itself a link. The branch below covers a plain file in a directory
    // reached through a link.
    std::string_view target = entry->entry->symlink(fs->fs);
    if (!target.empty()) {
      QIR_NOTE("Resolved symlink \"{s}\" to \"{s}\"", path->text, target);
      // Saved before the text is replaced: pathFoundInNodeModules and pathFromAncestorNodeModules
      // need the path by which the file was found. `name` is derived from the text, so it has to
      // be set anew with it.
      path->pre_symlink_text = path->text;
      path->text = target;
      path->name = fs::PathName::init(target);
    } else if (!(*dir)->real_path.empty()) {
      char buf[kJoinBufSize];
      // With "/app/node_modules/dep" linked to "/src/dep", the file "/app/node_modules/dep/i.js"
      // becomes "/src/dep/i.js". The base name comes from the directory entry and not from the
      // import.
      auto joined = resolve_path::joinAbsStringBuf(fs->top_level_dir, buf, {(*dir)->real_path, entry->entry->base()});
      if (!joined.ok()) continue;
      std::string_view stored = QIR_TRY(internPath(fs->filename_store, *joined));
      QIR_NOTE("Resolved symlink \"{s}\" to \"{s}\"", path->text, stored);
      path->pre_symlink_text = path->text;
      path->text = stored;
      path->name = fs::PathName::init(stored);
    }
  }
  return success();
}

// --------------------------------------------------------- loading steps

std::optional<PathMatch> Resolver::loadFileWithPackage(Trace& trace, std::string_view path) {
  auto file = loadAsFile(trace, path);
  if (!file) return std::nullopt;
  PathMatch m = fileMatch(*file);
  // The package of a file inside node_modules: node_modules/name or
  // node_modules/@scope/name.
  std::string_view text = file->path;
  // The last occurrence counts, since packages nest: in "/a/node_modules/x/node_modules/@s/p/i.js"
  // the file belongs to "@s/p".
  size_t at = text.rfind("node_modules/");
  if (at == std::string_view::npos) return m;
  // 13 is the length of "node_modules/". For a scoped package the end of the name is the second
  // slash, not the first.
  size_t start = at + 13;
  size_t slash = text.find('/', start);
  if (slash != std::string_view::npos && text[start] == '@') slash = text.find('/', slash + 1);
  // A file that lies directly in node_modules has no package folder, so the match is returned
  // without a package.
  if (slash == std::string_view::npos || slash == start) return m;
  auto dir = dirInfoCachedMaybeLog(trace, text.substr(0, slash), DirReport::message);
  if (dir.ok() && *dir && (*dir)->package_json) m.package_json = (*dir)->package_json;
  return m;
}

std::optional<PathMatch> Resolver::loadAsFileOrDirectory(Trace& trace, std::string_view path, ImportKind kind) {
  // A file wins over a directory of the same name: with both a.js and a/ present, "./a" gives
  // a.js.
  if (auto m = loadFileWithPackage(trace, path)) return m;

  QIR_NOTE("Attempting to load \"{s}\" as a directory", path);
  IndentScope indent(trace.notes);
  auto dirResult = dirInfoCachedMaybeLog(trace, path, DirReport::message);
  if (!dirResult.ok() || !*dirResult) return std::nullopt;
  const DirInfo& dir = **dirResult;
  const PackageJSON* pkg = dir.package_json;

  // A stylesheet's @import of a package loads its stylesheet.
  if (pkg && !pkg->style.empty() && (kind == ImportKind::at || kind == ImportKind::at_conditional)) {
    // If the stylesheet named by "style" does not exist, the main fields are tried as for other
    // imports.
    if (auto m = loadFromMainField(trace, path, dir, pkg->style, "style")) {
      if (!m->package_json) m->package_json = pkg;
      return m;
    }
  }
  if (pkg && !pkg->main_fields.empty() && opts.main_fields) {
    QIR_NOTE("Searching for main fields in \"{s}\"", pkg->source.path.text);
    const bool automatic = opts.mainFieldsAreDefault();
    for (const std::string& field : *opts.main_fields) {
      auto it = pkg->main_fields.find(field);
      if (it == pkg->main_fields.end()) {
        QIR_NOTE("Did not find main field \"{s}\"", field);
        continue;
      }
      auto m = loadFromMainField(trace, path, dir, it->second, field);
      // A field that names no existing file is passed over, and the next configured one is tried.
      if (!m) continue;
      // Applies just while the list of main fields is the default one; with a list set by the user
      // the first field that works is final. By default a package may offer both an ES module
      // ("module") and a `require` form ("main", or its index file), and the kind of import
      // decides between them.
      if (automatic && field == "module") {
        std::optional<PathMatch> main;
        if (auto mi = pkg->main_fields.find("main"); mi != pkg->main_fields.end()) {
          main = loadFromMainField(trace, path, dir, mi->second, "main");
        } else {
          main = loadAsIndexWithBrowserRemapping(trace, dir, path);
        }
        if (main) {
          // A `require` gets the "main" file at once. Other kinds get the "module" file, with
          // "main" as the secondary path.
          if (kind == ImportKind::require) {
            QIR_NOTE("Resolved to \"{s}\" using the \"{s}\" field in \"{s}\"", main->paths.primary.text, field,
                     pkg->source.path.text);
            main->package_json = pkg;
            return main;
          }
          QIR_NOTE("Resolved to \"{s}\" using the \"module\" field in \"{s}\"", m->paths.primary.text,
                   pkg->source.path.text);
          QIR_NOTE("The fallback path in case of \"require\" is {s}", main->paths.primary.text);
          PathMatch out;
          out.paths.primary = m->paths.primary;
          out.paths.secondary = main->paths.primary;
          out.dirname_fd = m->dirname_fd;
          out.diff_case = m->diff_case;
          out.package_json = pkg;
          out.primary_remapped = m->primary_remapped;
          // `main` was the primary path of its own match, so its primary flag becomes the
          // secondary one here.
          out.secondary_remapped = main->primary_remapped;
          return out;
        }
      }
      if (!m->package_json) m->package_json = pkg;
      return m;
    }
  }

  // Reached when there are no usable main fields; then the directory's index file is the package's
  // entry.
  auto index = loadAsIndexWithBrowserRemapping(trace, dir, path);
  if (!index) return std::nullopt;
  if (!index->package_json) index->package_json = pkg;
  return index;
}

// Loads what one field names, relative to the directory, after asking the browser map about that
// path. With "lib" as value, a file lib or lib.js comes first, then lib/index with an extension.
std::optional<PathMatch> Resolver::loadFromMainField(Trace& trace, std::string_view path, const DirInfo& dir,
                                                     std::string_view field_value, std::string_view field_name) {
  QIR_NOTE("Found main field \"{s}\" with path \"{s}\"", field_name, field_value);
  IndentScope indent(trace.notes);
  const std::string_view top = fs->top_level_dir;
  char buf[kJoinBufSize];
  auto joined = resolve_path::joinAbsStringBuf(top, buf, {path, field_value});
  if (!joined.ok()) return std::nullopt;
  std::string_view target = *joined;

  // Declared beside `buf` and outside the block below, because `target` may point into either
  // buffer until the loading is done.
  char remapBuf[kJoinBufSize];
  bool remapped = false;
  if (const DirInfo* scope = browserScope(dir)) {
    // The map's keys are relative to its own package.json, whichever
    // directory of its scope is being loaded.
    if (auto remap = checkBrowserMapFor(trace, *scope, target)) {
      if (remap->empty()) return disabledMatch(fs->dirname_store, target, scope->package_json);
      // The replacement is joined as a path to the map's own folder. It is not searched for as a
      // package name.
      auto replaced = resolve_path::joinAbsStringBuf(top, remapBuf, {scope->path, *remap});
      if (!replaced.ok()) return std::nullopt;
      target = *replaced;
      remapped = true;
    }
  }

  std::optional<PathMatch> m;
  if (auto file = loadAsFile(trace, target)) {
    m = fileMatch(*file, dir.package_json);
  } else if (auto sub = dirInfoCachedMaybeLog(trace, target, DirReport::message); sub.ok() && *sub) {
    m = loadAsIndexWithBrowserRemapping(trace, **sub, target);
  }
  // Tells browserMapAfterLoading that the map has already had its say about this path.
  if (m && remapped) m->primary_remapped = true;
  return m;
}

std::optional<PathMatch> Resolver::loadAsIndexWithBrowserRemapping(Trace& trace, const DirInfo& dir,
                                                                   std::string_view path) {
  if (const DirInfo* scope = browserScope(dir)) {
    const std::string_view top = fs->top_level_dir;
    char buf[kJoinBufSize];
    // The name is built without an extension. checkBrowserMap adds the configured ones, so a key
    // "lib/index.js" is found through "lib/index".
    auto joined = resolve_path::joinAbsStringBuf(top, buf, {path, "index"});
    if (joined.ok()) {
      if (auto remap = checkBrowserMapFor(trace, *scope, *joined)) {
        if (remap->empty()) return disabledMatch(fs->dirname_store, *joined, scope->package_json);
        char remapBuf[kJoinBufSize];
        auto target = resolve_path::joinAbsStringBuf(top, remapBuf, {scope->path, *remap});
        if (!target.ok()) return std::nullopt;
        std::optional<PathMatch> m;
        if (auto file = loadAsFile(trace, *target)) {
          m = fileMatch(*file);
        } else if (auto sub = dirInfoCachedMaybeLog(trace, *target, DirReport::message); sub.ok() && *sub) {
          // Uses loadAsIndex and not this method, so the replacement's own index file is not
          // mapped again.
          m = loadAsIndex(trace, **sub, *target);
        }
        if (m) m->primary_remapped = true;
        // Once the map has an entry its outcome is final: if the replacement cannot be loaded, the
        // directory's real index file is not used.
        return m;
      }
    }
  }
  return loadAsIndex(trace, dir, path);
}

std::optional<PathMatch> Resolver::loadAsIndex(Trace& trace, const DirInfo& dir, std::string_view path) {
  if (!opts.extension_order || opts.extension_order->empty()) return std::nullopt;
  std::string name;
  for (const std::string& ext : *opts.extension_order) {
    // 5 is the length of "index".
    if (5 + ext.size() >= kExtensionPathBufSize) continue;
    name.assign("index").append(ext);
    if (dir.listing) {
      // The kind test rejects a directory that is called, say, "index.js". Names are looked up in
      // the listing already read, so a missing one needs no file access.
      if (auto found = dir.listing->get(name); found && found->entry->kind(fs->fs) == fs::EntryKind::File) {
        char buf[kJoinBufSize];
        auto joined = resolve_path::joinAbsStringBuf(fs->top_level_dir, buf, {path, name});
        if (joined.ok()) {
          auto kept = internPath(fs->dirname_store, *joined);
          if (kept.ok()) {
            QIR_NOTE("Found file: \"{s}\"", *kept);
            PathMatch m;
            m.paths.primary = fs::Path(*kept);
            m.dirname_fd = dir.fd();
            m.diff_case = found->diff;
            m.package_json = dir.package_json;
            return m;
          }
        }
      }
    }
    QIR_NOTE("Failed to find file: \"{s}/{s}\"", path, name);
  }
  return std::nullopt;
}

// Reads the parent directory's listing and tests names in it: first the exact name, then the name
// with each configured extension added, then the TypeScript spellings of a JavaScript extension.
// The first hit is returned with its interned path and the listing's descriptor.
std::optional<FileMatch> Resolver::loadAsFile(Trace& trace, std::string_view path) {
  QIR_NOTE("Attempting to load \"{s}\" as a file", path);
  IndentScope indent(trace.notes);
  std::string_view dirPath = dirnameOf(path).value_or("/");

  auto listed = fs->fs.readDirectory(dirPath);
  if (!listed.ok()) {
    Error e = listed.error();
    // A missing parent directory is an ordinary miss, as many candidates of a search do not exist,
    // so it gives no message.
    if (e != Error::FileNotFound && e != Error::NotDir && e != Error::OutOfMemory)
      report(trace, formatString("Cannot read directory \"{s}\": {s}", dirPath, errorName(e)));
    return std::nullopt;
  }
  const fs::ListingResult* listing = *listed;
  // The call can succeed and still hand out a listing that holds an error, so both levels have to
  // be checked before `entries` is used.
  if (!listing->ok()) {
    if (listing->err != Error::FileNotFound)
      report(trace, formatString("Cannot read directory \"{s}\": {s}", dirPath, errorName(listing->err)));
    return std::nullopt;
  }
  const fs::DirEntry& entries = *listing->entries;
  const int fd = entries.fd;
  auto isFile = [&](const std::optional<fs::Lookup>& l) {
    return l && l->entry->kind(fs->fs) == fs::EntryKind::File;
  };

  std::string_view base = basenameOf(path);
  if (!base.empty()) {
    QIR_NOTE("Checking for file \"{s}\" ", base);
    // The exact name goes first, so an import of "a.js" takes that file even when a.js.ts or a.ts
    // lies next to it.
    if (auto found = entries.get(base); isFile(found)) {
      QIR_NOTE("Found file \"{s}\" ", base);
      char buf[kExtensionPathBufSize];
      auto joined = resolve_path::joinAbsStringBuf(fs->top_level_dir, buf, {entries.dir, found->entry->base()});
      if (joined.ok()) {
        if (auto kept = internPath(fs->dirname_store, *joined); kept.ok()) return FileMatch{*kept, found->diff, fd};
      }
    }

    // Candidates are built behind the path; one that does not fit is skipped.
    char buf[kExtensionPathBufSize];
    static const std::vector<std::string> kNoExtensions;
    const std::vector<std::string>& extensions = opts.extension_order ? *opts.extension_order : kNoExtensions;
    if (path.size() < sizeof buf) {
      std::memcpy(buf, path.data(), path.size());
      for (const std::string& ext : extensions) {
        if (path.size() + ext.size() > sizeof buf) continue;
        std::memcpy(buf + path.size(), ext.data(), ext.size());
        std::string_view candidate(buf, path.size() + ext.size());
        QIR_NOTE("Checking for file \"{s}\" ", candidate);
        // The last component of the candidate, which is what the listing is keyed by: for
        // "/s/a.ts", from base "a" and ".ts", it starts at 7 - 1 - 3 = 3 and is "a.ts".
        std::string_view name = candidate.substr(candidate.size() - base.size() - ext.size());
        if (auto found = entries.get(name); isFile(found)) {
          QIR_NOTE("Found file \"{s}\" ", candidate);
          if (auto kept = internPath(fs->dirname_store, candidate); kept.ok()) return FileMatch{*kept, found->diff, fd};
        }
      }

      // Reached when neither the name as written nor one with an added extension exists. For
      // "/s/a.js" the extension is cut off and "/s/a.ts", then "/s/a.tsx", are tried.
      size_t dot = base.rfind('.');
      std::string_view ext = dot == std::string_view::npos ? std::string_view() : base.substr(dot);
      if (std::span<const std::string_view> spellings = typeScriptFilesSpelled(ext); !spellings.empty()) {
        std::string_view stemPath = path.substr(0, path.size() - ext.size());
        for (std::string_view replacement : spellings) {
          if (stemPath.size() + replacement.size() <= sizeof buf) {
            std::memcpy(buf + stemPath.size(), replacement.data(), replacement.size());
            std::string_view candidate(buf, stemPath.size() + replacement.size());
            std::string_view name = candidate.substr(candidate.size() - (base.size() - ext.size()) - replacement.size());
            if (auto found = entries.get(name); isFile(found)) {
              QIR_NOTE("Rewrote to \"{s}\" ", candidate);
              if (auto kept = internPath(fs->dirname_store, candidate); kept.ok()) {
                return FileMatch{*kept, found->diff, fd};
              }
            }
          }
          QIR_NOTE("Failed to rewrite \"{s}\" ", base);
        }
      }
    }
  }

  QIR_NOTE("Failed to find \"{s}\" ", path);
  return std::nullopt;
}

std::optional<PathMatch> Resolver::matchTSConfigPaths(Trace& trace, const TSConfigJSON& tsconfig,
                                                      std::string_view path, ImportKind kind) {
  QIR_NOTE("Matching \"{s}\" against \"paths\" in \"{s}\"", path, tsconfig.path);
  // "paths" may be used without "baseUrl"; relative substitutions then start from paths_base_url.
  std::string_view base_url = tsconfig.base_url.empty() ? tsconfig.paths_base_url : tsconfig.base_url;
  QIR_NOTE("Using \"{s}\" as \"baseURL\"", base_url);
  const std::string_view top = fs->top_level_dir;

  auto tryCandidate = [&](std::string_view substituted) -> std::optional<PathMatch> {
    char buf[kJoinBufSize];
    std::string_view candidate = substituted;
    // An absolute substitution is used as it is. Others are joined to the base URL.
    if (substituted.empty() || substituted[0] != '/') {
      auto joined = resolve_path::joinAbsStringBuf(top, buf, {base_url, substituted});
      if (!joined.ok()) return std::nullopt;
      candidate = *joined;
    }
    return loadAsFileOrDirectory(trace, candidate, kind);
  };

  // An exact key has priority over patterns. If none of its substitutions loads, the match fails
  // here and no pattern is tried.
  for (const auto& [key, substitutions] : tsconfig.paths) {
    if (key != path) continue;
    for (const std::string& sub : substitutions) {
      if (auto m = tryCandidate(sub)) return m;
    }
    return std::nullopt;
  }

  const std::vector<std::string>* best = nullptr;
  std::string_view bestPrefix, bestSuffix;
  // Starts below zero so that the pattern "*", whose prefix and suffix are both empty, can still
  // be chosen.
  long bestPrefixLen = -1, bestSuffixLen = -1;
  for (const auto& [key, substitutions] : tsconfig.paths) {
    size_t star = key.find('*');
    if (key.empty() || star == std::string::npos) continue;
    std::string_view prefix = std::string_view(key).substr(0, star);
    std::string_view suffix = std::string_view(key).substr(star + 1);
    // Prefix and suffix must not overlap in the path.
    if (path.size() < prefix.size() + suffix.size()) continue;
    if (!path.starts_with(prefix) || !path.ends_with(suffix)) continue;
    long p = static_cast<long>(prefix.size()), s = static_cast<long>(suffix.size());
    if (p > bestPrefixLen || (p == bestPrefixLen && s > bestSuffixLen)) {
      bestPrefixLen = p;
      bestSuffixLen = s;
      bestPrefix = prefix;
      bestSuffix = suffix;
      best = &substitutions;
    }
  }
  if (!best) return std::nullopt;
  QIR_NOTE("Found a fuzzy match for \"{s}*{s}\" in \"paths\"", bestPrefix, bestSuffix);
  std::string_view matched = path.substr(bestPrefix.size(), path.size() - bestPrefix.size() - bestSuffix.size());
  for (const std::string& sub : *best) {
    char buf[kExtensionPathBufSize];
    size_t star = sub.find('*');
    std::string_view before = star == std::string::npos ? std::string_view(sub) : std::string_view(sub).substr(0, star);
    std::string_view after = star == std::string::npos ? std::string_view() : std::string_view(sub).substr(star + 1);
    // A substitution without a star is used whole, and the matched part is dropped.
    std::string_view middle = star == std::string::npos ? std::string_view() : matched;
    // The pieces are copied into a fixed buffer, so a longer result has to be skipped before the
    // copying starts.
    if (before.size() + middle.size() + after.size() > sizeof buf) continue;
    size_t n = 0;
    for (std::string_view piece : {before, middle, after}) {
      std::memcpy(buf + n, piece.data(), piece.size());
      n += piece.size();
    }
    if (auto m = tryCandidate(std::string_view(buf, n))) return m;
  }
  return std::nullopt;
}

// ------------------------------------------------- configuration files

const PackageJSON* Resolver::readPackageJSON(Trace& trace, std::string_view dir, int fd, logger::Log& messages) {
  char buf[kJoinBufSize];
  auto joined = resolve_path::joinAbsStringBuf(fs->top_level_dir, buf, {dir, "package.json"});
  if (!joined.ok()) return nullptr;
  // The path is stored for good, because the parsed record and the messages about it go on
  // referring to it.
  auto path = fs->dirname_store.append(*joined);
  if (!path.ok()) return nullptr;
  std::string contents;
  auto read = fs->fs.readFile(contents, *path, fd >= 0 ? fd : fs::kNoFd);
  if (!read.ok()) {
    // A directory named package.json counts as no package.json. Other failures give a message, and
    // in both cases the directory gets no record of a package.
    if (read.error() != Error::IsDir) {
      (void)messages.addErrorFmt(nullptr, logger::Loc{}, "Cannot read file \"{s}\": {s}", dir, errorName(read.error()));
    }
    return nullptr;
  }
  // The read hands back an open descriptor along with the contents, and closing it is up to this
  // method. readTSConfigJSON does the same.
  platform::closeFd(read->fd);
  QIR_NOTE("The file \"{s}\" exists", *path);
  contents.resize(read->contents.size());
  // The text goes to its permanent place before it is parsed, since the package's source and later
  // messages borrow it. Parsing the local string first would leave them pointing at freed memory.
  std::string_view kept = ConfigStore::instance().keepText(std::move(contents));
  auto pkg = PackageJSON::parse(messages, *path, kept, opts.main_fields, opts.platform == options::Platform::browser);
  if (!pkg) return nullptr;
  // The store takes ownership, so directory records and results can hold plain pointers to the
  // package.
  return ConfigStore::instance().keep(std::move(pkg));
}

const TSConfigJSON* Resolver::readTSConfigJSON(std::string_view file_path, int fd, logger::Log& messages) {
  auto path = fs->dirname_store.append(file_path);
  if (!path.ok()) return nullptr;
  std::string contents;
  auto read = fs->fs.readFile(contents, *path, fd >= 0 ? fd : fs::kNoFd);
  if (!read.ok()) {
    // A missing file gets a message of its own, and a directory of that name gets none.
    // dirInfoUncached calls this just for names it has seen as files in the listing.
    if (read.error() == Error::FileNotFound) {
      (void)messages.addErrorFmt(nullptr, logger::Loc{}, "Cannot find tsconfig file \"{s}\"", *path);
    } else if (read.error() != Error::IsDir) {
      (void)messages.addErrorFmt(nullptr, logger::Loc{}, "Cannot read file \"{s}\": {s}", *path, errorName(read.error()));
    }
    return nullptr;
  }
  platform::closeFd(read->fd);
  contents.resize(read->contents.size());
  std::string_view kept = ConfigStore::instance().keepText(std::move(contents));
  auto config = TSConfigJSON::parse(messages, *fs, *path, kept);
  if (!config) return nullptr;
  return ConfigStore::instance().keep(std::move(config));
}

void Resolver::overrideTSConfig(std::string_view text, logger::Log& log) {
  char buf[kJoinBufSize];
  // The text is treated as a tsconfig.json in the top-level directory, so its path is that file's
  // path whether or not the file exists.
  auto joined = resolve_path::joinAbsStringBuf(fs->top_level_dir, buf, {fs::kTsconfigJson.name});
  if (!joined.ok()) return;
  auto path = fs->dirname_store.append(*joined);
  if (!path.ok()) return;
  // Messages about the text show its lines for as long as they live.
  std::string_view kept = ConfigStore::instance().keepText(std::string(text));
  std::unique_ptr<TSConfigJSON> config;
  {
    ExclusiveRecords hold;
    config = TSConfigJSON::parse(log, *fs, *path, kept);
  }
  if (!config) {
    // Text that cannot be parsed still leaves an empty override. dirInfoUncached tests just
    // whether there is one, so the directories' own files stay unread in this case too.
    config = std::make_unique<TSConfigJSON>();
    config->path = *path;
  }
  tsconfig_override = ConfigStore::instance().keep(std::move(config));
}

// ------------------------------------------------ directory-record cache

qir::Result<DirInfo*> Resolver::dirInfoCached(std::string_view path, logger::Log& log) {
  Trace trace{log, std::nullopt};
  return dirInfoCachedMaybeLog(trace, path, DirReport::message);
}

// Silent concerns just a directory that cannot be read. Messages about a package.json or
// tsconfig.json read on the way still go to the log.
qir::Result<DirInfo*> Resolver::readDirInfo(std::string_view path, logger::Log& log) {
  Trace trace{log, std::nullopt};
  return dirInfoCachedMaybeLog(trace, path, DirReport::silent);
}

DirInfo* Resolver::readDirInfoIgnoreError(std::string_view path, logger::Log& log) {
  auto r = readDirInfo(path, log);
  return r.ok() ? *r : nullptr;
}

void Resolver::forgetDirectory(fs::FileSystem& file_system, std::string_view path, DirInfoMap* map) {
  // Record and listing are dropped under one hold. A thread that has just built a record from the
  // old listing checks holdsListing under the same lock, so it cannot leave an outdated record in
  // the map.
  ExclusiveRecords hold;
  (map ? *map : processDirInfoMap()).remove(path);
  file_system.fs.forgetDirectory(path);
}

qir::Result<DirInfo*> Resolver::dirInfoCachedMaybeLog(Trace& trace, std::string_view path, DirReport report) {
  // Records exist just for absolute paths. A null result means "no such directory" and is not an
  // error; callers test for both.
  if (!path.starts_with('/')) return nullptr;
  DirInfoMap& map = *dir_cache;
  // The requested directory and its unrecorded ancestors, nearest first,
  // looked up with the lock held shared: most directories were met before.
  constexpr size_t kMaxItems = 256;
  std::string_view items[kMaxItems];
  size_t count = 0;
  DirInfo* parent = nullptr;
  {
    SharedRecords look;
    auto [status, record] = map.lookup(path);
    if (status == DirInfoMap::Status::Exists) return record;
    if (status == DirInfoMap::Status::NotFound) return nullptr;
    items[count++] = path;
    // Climbs until an ancestor is recorded. For "/a/b/c" with "/a" known, items holds "/a/b/c" and
    // "/a/b", and parent is the record of "/a".
    for (std::string_view cur = path; auto up = dirnameOf(cur);) {
      auto [up_status, up_record] = map.lookup(*up);
      if (up_status != DirInfoMap::Status::Unassigned) {
        parent = up_record;
        break;
      }
      // Bounds the fixed array: a path with more than 256 unrecorded levels is refused.
      if (count == kMaxItems) return Error::NameTooLong;
      items[count++] = *up;
      cur = *up;
    }
  }

  // From the top down, each directory is read and built with no lock held,
  // then recorded. Two threads may build one directory at once: the record
  // made first is everyone's.
  for (size_t i = count; i-- > 0;) {
    // items has the nearest directory first, so it is read from its end: "/a/b" is recorded before
    // "/a/b/c", which needs it as its parent.
    std::string_view dir = items[i];
    // Watched before it is read: a change after the read is heard.
    queueWatch(directory_watch_hook, dir);
    auto listed = fs->fs.readDirectory(dir);
    if (!listed.ok()) {
      Error e = listed.error();
      // A missing directory leaves no marker in the map, so one that is created later can still be
      // recorded. The directories below it cannot exist either, so the loop ends.
      if (e == Error::FileNotFound || e == Error::NotDir || e == Error::IsDir) return nullptr;
      if (e == Error::OutOfMemory) return e;
      ExclusiveRecords hold;
      auto slot = QIR_TRY(map.getOrPut(dir));
      // Other failures are marked, so later lookups answer at once. Testing the slot under the
      // lock lets just the first of several threads report the failure.
      if (slot.status == DirInfoMap::Status::Unassigned) {
        (void)map.markNotFound(slot.hash);
        if (report == DirReport::message) {
          (void)trace.log.addErrorFmt(nullptr, logger::Loc{}, "Cannot read directory \"{s}\": {s}", dir,
                                      errorName(e));
        }
      }
      return nullptr;
    }
    const fs::ListingResult* listing = *listed;
    if (!listing->ok()) return listing->err;
    // Messages are gathered privately, because the shared log must not be written without the
    // lock. They are passed on just when this thread's record is the one kept, so two threads that
    // build the same directory do not report a problem twice.
    logger::Log messages(trace.log.level);
    DirInfo built = QIR_TRY(dirInfoUncached(trace, listing->entries->dir, listing->entries, parent,
                                            listing->entries->fd, messages));
    ExclusiveRecords hold;
    auto slot = QIR_TRY(map.getOrPut(dir));
    if (slot.status == DirInfoMap::Status::NotFound) return nullptr;
    // Another thread was faster: its record becomes the parent of the next directory, and what was
    // built here is dropped together with its messages.
    if (slot.status == DirInfoMap::Status::Exists) {
      parent = map.at(slot.index);
      continue;
    }
    DirInfo* record = QIR_TRY(map.put(slot, built));
    // The index is known just now. Directories below copy it as parent_index, so it must be set
    // before the next round.
    record->index = slot.index;
    // Done here and not in dirInfoUncached because it needs the index. From this directory down,
    // the map replaces the scope inherited from above.
    if (record->package_json && !record->package_json->browser_map.empty()) record->browser_scope_index = slot.index;
    // The directory changed since it was read (its listing was forgotten
    // meanwhile, or never kept): the record is handed out, not kept.
    if (!fs->fs.holdsListing(dir, listing->entries)) map.remove(dir);
    (void)messages.appendTo(trace.log);
    parent = record;
  }
  return parent;
}

// Builds the record without adding it to the map, so it runs without the lock and writes messages
// just to the log it is given. The caller must have the parent's record ready, because scope, real
// path and tsconfig.json are taken over from it.
qir::Result<DirInfo> Resolver::dirInfoUncached(Trace& trace, std::string_view path, const fs::DirEntry* listing,
                                               const DirInfo* parent, int fd, logger::Log& messages) {
  DirInfo info;
  info.parent_index = parent ? parent->index : IndexType::notFound();
  info.browser_scope_index = parent ? parent->browser_scope_index : IndexType::notFound();
  info.path = path;
  info.listing = listing;

  std::string_view base = basenameOf(path);
  // A node_modules folder is not searched for another one directly inside it, so loadNodeModules
  // passes it by.
  if (base != "node_modules") {
    if (auto nm = listing->getComptimeQuery(fs::kNodeModules)) {
      info.has_node_modules = nm->entry->kind(fs->fs) == fs::EntryKind::Dir;
    }
  }

  // Whether this directory is a link is known from its entry in the parent's listing. The root has
  // no parent and no base name, so it has no real path here.
  if (parent && parent->listing && !base.empty()) {
    if (auto entry = parent->listing->get(base)) {
      std::string_view target = entry->entry->symlink(fs->fs);
      if (!target.empty()) {
        info.real_path = target;
      } else if (!parent->real_path.empty()) {
        char buf[kJoinBufSize];
        auto joined = fs::FileSystem::joinBuf({parent->real_path, base}, buf);
        if (joined.ok()) info.real_path = QIR_TRY(fs->dirname_store.append(*joined));
      }
      if (!info.real_path.empty() && trace.notes) {
        QIR_TRY_VOID(trace.notes->addNote(formatString("Resolved symlink \"{s}\" to \"{s}\"", path, info.real_path)));
      }
    }
  }

  // The kind is checked as well as the name, so a directory called package.json is not read.
  if (auto pj = listing->getComptimeQuery(fs::kPackageJson); pj && pj->entry->kind(fs->fs) == fs::EntryKind::File) {
    // (A browser map makes the record its own browser scope once it has
    // an index.)
    if (const PackageJSON* pkg = readPackageJSON(trace, path, fd, messages)) {
      info.package_json = pkg;
      QIR_NOTE("Resolved package.json in \"{s}\"", path);
    }
  }

  // A package's own tsconfig.json is how its authors compiled it: its
  // published files are what that gave, and its settings ("extends" of a
  // package that is not installed, "paths") are not the app's.
  // (A project that itself lies below a node_modules folder keeps its own.)
  std::string_view below_project = path;
  // Just the part below the project counts. With "/x/node_modules/app/" as top,
  // "/x/node_modules/app/src" is left as "src" and is no package folder, while "node_modules/dep"
  // below it is one.
  if (below_project.starts_with(fs->top_level_dir)) below_project.remove_prefix(fs->top_level_dir.size());
  const bool in_package = below_project.find("/node_modules/") != std::string_view::npos ||
                          below_project.ends_with("/node_modules") || below_project.starts_with("node_modules/") ||
                          below_project == "node_modules";
  std::string_view configName;
  // An override is every directory's: their own files are not read.
  if (!in_package && !tsconfig_override) {
    // With both files present tsconfig.json is used, and jsconfig.json is not read.
    if (auto ts = listing->getComptimeQuery(fs::kTsconfigJson); ts && ts->entry->kind(fs->fs) == fs::EntryKind::File) {
      configName = fs::kTsconfigJson.name;
    } else if (auto js = listing->getComptimeQuery(fs::kJsconfigJson);
               js && js->entry->kind(fs->fs) == fs::EntryKind::File) {
      configName = fs::kJsconfigJson.name;
    }
  }
  if (!configName.empty()) {
    char buf[kJoinBufSize];
    auto joined = resolve_path::joinAbsStringBuf(fs->top_level_dir, buf, {path, configName});
    if (joined.ok()) info.tsconfig_json = readTSConfigJSON(*joined, fd, messages);
  }
  // A directory without a usable file of its own takes its parent's, so a configuration covers the
  // folders below it down to the next one. Package folders inside node_modules also inherit in
  // this way.
  if (!info.tsconfig_json && parent) info.tsconfig_json = parent->tsconfig_json;
  return info;
}

// ------------------------------------------------------------- framework

qir::Result<void> Resolver::resolveFramework(std::string_view package, FrameworkLoadTarget& target,
                                             FrameworkPreference preference, bool load_defines, logger::Log& log) {
  // Held for the whole call. The locks taken by the methods called below then just raise the
  // count, and directory watches wait until this one ends.
  ExclusiveRecords hold;
  Trace trace{log, std::nullopt};
  if (log.level == logger::LogLevel::verbose) trace.notes.emplace();
  Result r = QIR_TRY(resolvePath(trace, fs->top_level_dir, package, ImportKind::internal));
  const PackageJSON* pkg = r.package_json;
  // A match may come without a package, for instance a lone file of the project. The nearest
  // package.json above it is then used, and without one the call fails.
  if (!pkg) {
    DirInfo* dir = nullptr;
    if (auto dirPath = dirnameOf(r.paths.primary.text))
      dir = QIR_TRY(dirInfoCachedMaybeLog(trace, *dirPath, DirReport::message));
    while (dir && !dir->package_json) dir = dirInfoAt(dir->parent_index);
    if (!dir) return Error::MissingPackageJSON;
    pkg = dir->package_json;
  }
  js_ast::Arena arena;
  // Parsed again because the package's record keeps neither the tree nor the "framework" object.
  // The tree lives in the local arena, so all reading from it must finish within this call.
  auto json = parseJSONFile(log, pkg->source, arena, /*lenient=*/false);
  if (!json) return Error::JSONParseError;
  PackageJSON::loadFrameworkWithPreference(*json, target, arena, preference == FrameworkPreference::development,
                                           load_defines, pkg->nameForImport(fs->top_level_dir));

  std::string_view pkgDir = pkg->dirWithTrailingSlash();
  auto absolutize = [&](std::string& entry) -> qir::Result<void> {
    char buf[kJoinBufSize];
    std::string_view joined = QIR_TRY(resolve_path::joinAbsStringBuf(fs->top_level_dir, buf, {pkgDir, entry}));
    char real[platform::kMaxPathBytes];
    // Entry points are relative to the package's folder and become real paths. One that does not
    // exist makes the whole call fail, unlike a missing route directory candidate below.
    std::string_view resolved = QIR_TRY(platform::realPath(joined, real));
    entry.assign(resolved);
    target.framework->resolved = true;
    return success();
  };
  if (!target.framework->client_entry_point.empty()) QIR_TRY_VOID(absolutize(target.framework->client_entry_point));
  if (!target.framework->server_entry_point.empty()) QIR_TRY_VOID(absolutize(target.framework->server_entry_point));

  if (target.has_route_dir) {
    options::RouteConfig& routes = *target.routes;
    // Route directories are taken from the top-level directory and not from the package. With
    // "pages" and "src/pages" as candidates in "/app/", of which just the second exists, the
    // result is "/app/src/pages/".
    std::vector<std::string> candidates = routes.all_dirs.empty() ? std::vector<std::string>{routes.dir} : routes.all_dirs;
    std::optional<std::string> chosen;
    for (const std::string& candidate : candidates) {
      char buf[kJoinBufSize];
      auto joined = resolve_path::joinAbsStringBuf(fs->top_level_dir, buf, {candidate});
      if (!joined.ok()) continue;
      char real[platform::kMaxPathBytes];
      if (auto resolved = platform::realPath(*joined, real); resolved.ok()) {
        chosen = std::string(*resolved);
        break;
      }
    }
    if (!chosen) return Error::MissingRouteDir;
    if (chosen->empty() || chosen->back() != '/') chosen->push_back('/');
    routes.dir = std::move(*chosen);
    // Marks the routes as settled, so loadFrameworkWithPreference ignores the "router" of a
    // framework read later.
    routes.has_routes = true;
  }
  return success();
}

}  // namespace qir::resolver
