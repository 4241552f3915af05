#pragma once
// The process-wide file-system layer: one FileSystem that knows the
// project's top-level directory, and its RealFS that lists each directory
// once, tells the kind of a symbolic link's target when asked, reads whole
// files and keeps descriptors open while the open-file limit allows it.
//
// Names are kept in their own spelling: Linux file systems are
// case-sensitive, so a lookup finds exact names only; a name that differs
// only in case is offered as a hint (CaseDifference), never as the file.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "allocators/bss.h"
#include "fs/path.h"
#include "fs/resolve_path.h"
#include "global/error.h"
#include "lock/mutex.h"
#include "platform/dir_iterator.h"
#include "platform/files.h"
#include "string_immutable/wyhash.h"

namespace qir::fs {

using platform::kNoFd;

class FileSystem;
class RealFS;

/// Longest directory path (in bytes) that the layer opens by name.
inline constexpr size_t kMaxPathLength = 1023;
/// Size of the path buffers of the layer (with the terminating zero).
inline constexpr size_t kPathBufferSize = 1024;

/// The highest file descriptor the layer has seen (-1 before the first).
inline std::atomic<int32_t> max_fd{-1};

/// Raises max_fd to at least `fd`.
inline void raiseMaxFd(int fd) {
  int32_t cur = max_fd.load(std::memory_order_relaxed);
  while (fd > cur && !max_fd.compare_exchange_weak(cur, fd, std::memory_order_relaxed)) {
  }
}

/// The keep-open policy: whether a descriptor the layer opened must be
/// closed after use, for an open-file limit and the highest descriptor seen.
constexpr bool needToCloseFiles(uint64_t fileLimit, int32_t maxFd) {
  if (fileLimit < 255) return true;
  int64_t used = 2 * static_cast<int64_t>(maxFd < -1 ? -1 : maxFd) + 2;  // >= 0, no overflow
  return static_cast<uint64_t>(used) >= fileLimit;
}

/// What a directory member is, as far as the resolver cares.
enum class EntryKind : uint8_t { Dir, File };

/// What is known of a member's kind: for a symbolic link, after RealFS::kind,
/// the kind of its target and its target's real path.
struct EntryCache {
  std::string_view symlink;
  EntryKind kind = EntryKind::File;
};

/// One kept member of a listed directory. Entries never move and are never
/// freed.
class Entry {
 public:
  /// What an entry is made of.
  struct Init {
    std::string_view dir;
    std::string_view name;  ///< the listed name; copied inline or already stored
    EntryKind kind;
    bool need_stat;
  };
  /// Names shorter than this are kept inside the entry.
  static constexpr size_t kInlineName = 31;

  explicit Entry(const Init& init);
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  /// The member's name as listed (its own spelling).
  std::string_view base() const { return base_; }

  /// The kind, examining a symbolic link's target the first time. Takes the
  /// entry's lock; any thread may call it.
  EntryKind kind(RealFS& fs);
  /// The real path of a symbolic link's target ("" for anything else).
  std::string_view symlink(RealFS& fs);

  /// Kind and link target; for a link, valid once need_stat is clear.
  EntryCache cache;
  /// The listing's directory path.
  std::string_view dir;
  /// Guards the lazy examination of a link.
  Mutex mutex;
  /// A symbolic link whose target's kind is still to be found. Cleared
  /// (after `cache` is written) once, under `mutex`.
  std::atomic<bool> need_stat;

 private:
  void ensureKind(RealFS& fs);

  std::string_view base_;
  char inline_[kInlineName];
};

/// The process-wide store of entries.
using EntryStore = allocators::BSSList<Entry, 2048>;
/// The store of directory paths (and other paths callers keep).
using DirnameStore = allocators::BSSStringList<512, 128>;
/// The store of long member names (and resolved file paths callers keep).
using FilenameStore = allocators::BSSStringList<1024, 64>;

/// A name found in a listing only when case is ignored: a hint for messages.
struct CaseDifference {
  std::string_view dir;     ///< the listing's directory
  std::string_view query;   ///< the name as asked for
  std::string_view actual;  ///< the name as listed
};

/// What DirEntry::get finds. `diff` is always empty: get matches exact
/// names only; see DirEntry::caseDifference.
struct Lookup {
  Entry* entry;
  std::optional<CaseDifference> diff;
};

/// A fixed name whose hash is computed when the program is built.
struct FixedName {
  std::string_view name;
  uint64_t hash;
  constexpr explicit FixedName(std::string_view n) : name(n), hash(wyhash(0, n)) {}
};
inline constexpr FixedName kPackageJson{"package.json"};
inline constexpr FixedName kTsconfigJson{"tsconfig.json"};
inline constexpr FixedName kJsconfigJson{"jsconfig.json"};
inline constexpr FixedName kNodeModules{"node_modules"};

/// The listing of one directory: its path, its descriptor when one is kept,
/// and its members by name.
class DirEntry {
 public:
  DirEntry(std::string_view dir, int fd) : dir(dir), fd(fd) {}
  DirEntry(const DirEntry&) = delete;
  DirEntry& operator=(const DirEntry&) = delete;

  /// Keeps one member: directories, regular files and symbolic links; other
  /// types are skipped. Call under the RealFS lock.
  Result<void> addEntry(std::string_view name, platform::EntryKind type);

  /// The member named exactly `name`, or nullopt.
  std::optional<Lookup> get(std::string_view name) const;
  /// get for a fixed name.
  std::optional<Lookup> getComptimeQuery(const FixedName& query) const;
  /// When no member is named exactly `name` but one is when ASCII case is
  /// ignored: that member's spelling, as a hint.
  std::optional<CaseDifference> caseDifference(std::string_view name) const;

  /// Members in listing order.
  size_t size() const { return order_.size(); }
  Entry* at(size_t i) const { return EntryStore::instance().at(order_[i]); }

  /// Releases the lookup map; entries and names stay in their stores.
  void deinit();

  /// The directory path as listed.
  std::string_view dir;
  /// The open descriptor of the directory, or kNoFd.
  int fd;
  /// The file-system layer opened `fd` (rather than a caller lending it).
  bool owns_fd = false;

 private:
  struct Slot {
    uint64_t hash;
    allocators::IndexType index;
  };
  Entry* find(std::string_view name, uint64_t hash) const;
  void insert(uint64_t hash, allocators::IndexType index);

  std::vector<allocators::IndexType> order_;
  std::vector<Slot> slots_;  // open addressing, power-of-two size
};

/// The stored outcome of listing one directory: the listing, or the error
/// that stopped it.
struct ListingResult {
  DirEntry* entries = nullptr;
  Error err = Error::None;
  bool ok() const { return entries != nullptr; }
};

/// The directory listing map: Wyhash (seed 999) of a path to its outcome.
using ListingMap = allocators::BSSMapType<ListingResult, 512>;

/// A whole file read into its own buffer.
struct File {
  Path path;
  std::string contents;
};
/// A whole file read into a caller's reusable buffer.
struct FileView {
  Path path;
  std::string_view contents;
};
/// A file opened and read by the layer, with the descriptor it kept open
/// (kNoFd when the keep-open policy closed it).
struct ReadFileResult {
  std::string_view contents;
  int fd;
};

/// The operating-system layer of FileSystem.
class RealFS {
 public:
  /// A layer working in `cwd` (absolute, ending in '/'), storing listings
  /// in `map`; the open-file limit is raised as far as allowed.
  explicit RealFS(std::string_view cwd, ListingMap& map = ListingMap::instance());
  RealFS(const RealFS&) = delete;
  RealFS& operator=(const RealFS&) = delete;

  /// Raises the soft open-file limit to the hard one; the limit in force
  /// (32 when it cannot be read).
  static uint64_t adjustUlimit();

  /// Whether descriptors opened now must be closed after use.
  bool needToCloseFiles() const { return fs::needToCloseFiles(file_limit, max_fd.load(std::memory_order_relaxed)); }
  /// Applies the keep-open policy to a descriptor the layer opened: returns
  /// it when it may stay open, else closes it and returns kNoFd.
  int closeOrKeep(int fd);

  /// The listing of `dir` (listed once per process). An open failure is
  /// returned and not remembered; a failure while reading the directory is
  /// remembered and returned as the listing from then on. `fd`, when given,
  /// is an open descriptor of the directory, never closed here.
  Result<ListingResult*> readDirectory(std::string_view dir, int fd = kNoFd);
  /// Forgets the listing of `dir`, so the next readDirectory reads it again
  /// (through the same descriptor: a directory that changes often, or is
  /// replaced often, holds one however often it is read). A listing being
  /// read meanwhile, of any directory, is not kept.
  void forgetDirectory(std::string_view dir);
  /// Whether `listing` is the kept listing of `dir` (it was not forgotten).
  bool holdsListing(std::string_view dir, const DirEntry* listing);

  /// The kind of `dir`/`base` without opening it: a symbolic link gives the
  /// kind of its target and the target's real path.
  Result<EntryCache> kind(std::string_view dir, std::string_view base);

  /// Reads a whole open file (never closed here) into a new buffer. `size`
  /// when known saves a stat; a file that grew since is read to its end.
  Result<File> readFileWithHandle(std::string_view path, std::optional<size_t> size, int fd);
  /// Reads a whole open file into `shared`, reused by the next read; the
  /// contents are valid until then. They are the first bytes of `shared`,
  /// which may be longer: a caller that keeps the string cuts it to them.
  Result<FileView> readFileWithHandle(std::string& shared, std::string_view path, std::optional<size_t> size,
                                      int fd);
  /// Opens `path` read-only: its last non-empty segment relative to `dirfd`
  /// when that is not kNoFd, else the whole path. NameTooLong for a name over
  /// kMaxPathLength bytes. Raises max_fd; the caller applies closeOrKeep.
  Result<int> openForRead(std::string_view path, int dirfd = kNoFd);
  /// Opens `path` (its last segment relative to `dirfd` when that is not
  /// kNoFd), reads it into `shared` and applies the keep-open policy.
  /// NameTooLong for a path over kMaxPathLength bytes.
  Result<ReadFileResult> readFile(std::string& shared, std::string_view path, int dirfd = kNoFd);

  /// Guards the listing map: held shared to look a listing up, exclusive
  /// to store or forget one. A stored listing never changes (but for the
  /// kinds its entries find lazily, each under the entry's own lock).
  std::shared_mutex lock;
  ListingMap& entries;
  /// The top-level directory.
  std::string_view cwd;
  FileSystem* parent_fs = nullptr;
  uint64_t file_limit;
  uint64_t file_quota;

 private:
  /// The descriptor to list `dir` through: that of a forgotten listing of
  /// it (`reused`; pointed at the directory the path names now), taken so
  /// that one reader at a time lists through it, else a new one.
  Result<int> directoryDescriptor(std::string_view dir, bool& reused);
  void keepForgottenFd(std::string_view dir, int fd);
  /// forgetDirectory with `lock` held.
  void forgetLocked(std::string_view dir);

  /// Descriptors of forgotten listings by Wyhash (seed 999) of their path;
  /// guarded by `lock`.
  std::unordered_map<uint64_t, int> forgotten_fds_;
  /// Counts forgetDirectory calls: a listing read across one is not kept.
  std::atomic<uint64_t> forgets_{0};
};

/// The one file system of the process.
class FileSystem {
 public:
  /// The process file system, made by the first call: its top-level
  /// directory is `top_level_dir` (made absolute against the working
  /// directory) or the working directory, always ending in '/'. Later calls
  /// return the same instance and ignore their argument.
  static Result<FileSystem*> init1(std::optional<std::string_view> top_level_dir = std::nullopt);
  /// The instance made by init1, or null.
  static FileSystem* instance();
  /// A file system of its own on `top_level_dir`, as init1 takes it, with
  /// its own directory listings: for a command's session, so that two
  /// sessions live in one process and a later one lists directories as they
  /// are now (the append-only stores of names and entries stay shared).
  static Result<std::unique_ptr<FileSystem>> make(std::optional<std::string_view> top_level_dir);

  /// On the process-wide listings, or on `listings` (kept by the file system).
  /// It views the text of `top_level_dir`, which must outlive it.
  explicit FileSystem(std::string_view top_level_dir, std::unique_ptr<ListingMap> listings = nullptr);
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  /// Frees the listings of its own (the process-wide ones stay).
  ~FileSystem();

  /// Absolute, ends in '/'.
  std::string_view top_level_dir;

 private:
  std::unique_ptr<ListingMap> own_listings_;

 public:
  RealFS fs;
  DirnameStore& dirname_store;
  FilenameStore& filename_store;

  // Path arithmetic against the top-level directory. Results in thread-local
  // buffers stay valid until the next call of the same kind on the thread.

  /// The path from the directory `from` to `to`.
  Result<std::string_view> relative(std::string_view from, std::string_view to) const {
    return resolve_path::relative(from, to);
  }
  /// `to` relative to the top-level directory ("src/a.ts").
  Result<std::string_view> relativeTo(std::string_view to) const { return resolve_path::relative(top_level_dir, to); }
  /// The parts joined onto the top-level directory, in `buf`.
  Result<std::string_view> absBuf(std::span<const std::string_view> parts, std::span<char> buf) const;
  Result<std::string_view> absBuf(std::initializer_list<std::string_view> parts, std::span<char> buf) const {
    return absBuf(std::span<const std::string_view>(parts.begin(), parts.size()), buf);
  }
  /// absBuf into a new string.
  Result<std::string> absAlloc(std::span<const std::string_view> parts) const;
  Result<std::string> absAlloc(std::initializer_list<std::string_view> parts) const {
    return absAlloc(std::span<const std::string_view>(parts.begin(), parts.size()));
  }
  /// The top-level directory joined with the parts, in this thread's buffer.
  Result<std::string_view> abs(std::initializer_list<std::string_view> parts) const;

  /// Normalised into this thread's buffer; an absolute input loses its
  /// leading '/'.
  static Result<std::string_view> normalize(std::string_view path);
  /// Joins the parts with '/' ("" and "." skipped) and normalises; the result
  /// is absolute when the first part is. In this thread's join buffer.
  static Result<std::string_view> join(std::span<const std::string_view> parts);
  static Result<std::string_view> join(std::initializer_list<std::string_view> parts) {
    return join(std::span<const std::string_view>(parts.begin(), parts.size()));
  }
  /// join into `buf`.
  static Result<std::string_view> joinBuf(std::span<const std::string_view> parts, std::span<char> buf);
  static Result<std::string_view> joinBuf(std::initializer_list<std::string_view> parts, std::span<char> buf) {
    return joinBuf(std::span<const std::string_view>(parts.begin(), parts.size()), buf);
  }
  /// join into a new string.
  static Result<std::string> joinAlloc(std::span<const std::string_view> parts);
  static Result<std::string> joinAlloc(std::initializer_list<std::string_view> parts) {
    return joinAlloc(std::span<const std::string_view>(parts.begin(), parts.size()));
  }
};

}  // namespace qir::fs
