// The file-system layer: listings, lazy kinds of symbolic links, whole-file
// reads and the keep-open policy.

#include "fs/fs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

namespace qir::fs {

using allocators::IndexType;

// ---------------------------------------------------------------- Entry

Entry::Entry(const Init& init) : dir(init.dir), need_stat(init.need_stat) {
  cache.kind = init.kind;
  if (init.name.size() < kInlineName) {
    std::memcpy(inline_, init.name.data(), init.name.size());
    base_ = std::string_view(inline_, init.name.size());
  } else {
    base_ = init.name;
  }
}

void Entry::ensureKind(RealFS& fs) {
  if (!need_stat.load(std::memory_order_acquire)) return;
  MutexGuard hold(mutex);
  if (!need_stat.load(std::memory_order_relaxed)) return;
  // A link that cannot be examined (dangling, a loop, no permission) stays
  // a file without a target; opening it later reports the real error.
  if (auto r = fs.kind(dir, base_); r.ok()) cache = *r;
  need_stat.store(false, std::memory_order_release);
}

EntryKind Entry::kind(RealFS& fs) {
  ensureKind(fs);
  return cache.kind;
}

std::string_view Entry::symlink(RealFS& fs) {
  ensureKind(fs);
  return cache.symlink;
}

// ------------------------------------------------------------- DirEntry

Result<void> DirEntry::addEntry(std::string_view name, platform::EntryKind type) {
  EntryKind kind;
  bool needStat = false;
  switch (type) {
    case platform::EntryKind::Directory: kind = EntryKind::Dir; break;
    case platform::EntryKind::File: kind = EntryKind::File; break;
    case platform::EntryKind::SymLink:
      kind = EntryKind::File;
      needStat = true;
      break;
    default: return success();  // devices, pipes, sockets
  }
  std::string_view stored = name;
  if (name.size() >= Entry::kInlineName) stored = QIR_TRY(FilenameStore::instance().append(name));
  // Listings are read on many threads at once; the store's entries never
  // move, so only appending takes its lock.
  static std::mutex* store_lock = new std::mutex();
  IndexType index;
  {
    std::lock_guard hold(*store_lock);
    index = QIR_TRY(EntryStore::instance().append(Entry::Init{dir, stored, kind, needStat}));
  }
  order_.push_back(index);
  insert(wyhash(0, name), index);
  return success();
}

void DirEntry::insert(uint64_t hash, IndexType index) {
  if ((order_.size()) * 2 > slots_.size()) {
    // Rebuild at double size; the load stays at or below one half.
    size_t cap = slots_.empty() ? 16 : slots_.size() * 2;
    while (cap < order_.size() * 2) cap *= 2;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(cap, Slot{0, IndexType::unassigned()});
    for (const Slot& s : old)
      if (!s.index.isMarker()) insert(s.hash, s.index);
  }
  size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    if (slots_[i].index.isMarker()) {
      slots_[i] = Slot{hash, index};
      return;
    }
  }
}

Entry* DirEntry::find(std::string_view name, uint64_t hash) const {
  if (name.empty() || slots_.empty()) return nullptr;
  size_t mask = slots_.size() - 1;
  EntryStore& store = EntryStore::instance();
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.index.isMarker()) return nullptr;
    if (s.hash == hash) {
      Entry* e = store.at(s.index);
      if (e->base() == name) return e;
    }
  }
}

std::optional<Lookup> DirEntry::get(std::string_view name) const {
  if (Entry* e = find(name, wyhash(0, name))) return Lookup{e, std::nullopt};
  return std::nullopt;
}

std::optional<Lookup> DirEntry::getComptimeQuery(const FixedName& query) const {
  if (Entry* e = find(query.name, query.hash)) return Lookup{e, std::nullopt};
  return std::nullopt;
}

static bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::optional<CaseDifference> DirEntry::caseDifference(std::string_view name) const {
  if (name.empty() || get(name)) return std::nullopt;
  // Only asked for when a name is missing, to word a message: a scan is fine.
  for (size_t i = 0; i < order_.size(); i++) {
    Entry* e = at(i);
    if (equalsIgnoringAsciiCase(e->base(), name)) return CaseDifference{dir, name, e->base()};
  }
  return std::nullopt;
}

void DirEntry::deinit() {
  std::vector<Slot>().swap(slots_);
  std::vector<IndexType>().swap(order_);
}

// --------------------------------------------------------------- RealFS

RealFS::RealFS(std::string_view cwd, ListingMap& map) : entries(map), cwd(cwd) {
  file_limit = adjustUlimit();
  file_quota = file_limit;
}

uint64_t RealFS::adjustUlimit() {
  struct rlimit lim;
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 32;
  if (lim.rlim_cur < lim.rlim_max) {
    struct rlimit raised = {lim.rlim_max, lim.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return lim.rlim_max;
    return lim.rlim_cur;
  }
  return lim.rlim_cur;
}

int RealFS::closeOrKeep(int fd) {
  if (fd == kNoFd) return kNoFd;
  raiseMaxFd(fd);
  if (needToCloseFiles()) {
    platform::closeFd(fd);
    return kNoFd;
  }
  return fd;
}

Result<ListingResult*> RealFS::readDirectory(std::string_view dir, int fd) {
  {
    std::shared_lock look(lock);
    auto [status, known] = entries.lookup(dir);
    if (status == ListingMap::Status::Exists) return known;
  }
  // Read with no lock held, so that threads listing other directories go
  // on; two that list one directory at once each read it, and the listing
  // stored first is everyone's. A directory forgotten meanwhile may have
  // changed after it was read: that listing is handed out but not kept.
  const uint64_t forgets = forgets_.load(std::memory_order_acquire);
  bool owned = fd == kNoFd;
  // A descriptor of a forgotten listing of this directory: records made
  // from that listing may still open files through it, so it is never
  // closed, and it is read again rather than a new one opened.
  bool reused = false;
  if (owned) {
    if (dir.size() > kMaxPathLength) return Error::NameTooLong;
    fd = QIR_TRY(directoryDescriptor(dir, reused));
  }
  if (!owned || reused) {
    // A descriptor may have been read from already.
    (void)::lseek(fd, 0, SEEK_SET);
  }
  raiseMaxFd(fd);
  // The listing keeps its own copy of the path: callers' texts come and go.
  // A descriptor this call opened is closed when its listing is not kept.
  auto letGo = [&](int descriptor) {
    if (!owned || descriptor == kNoFd) return;
    if (reused) {
      keepForgottenFd(dir, descriptor);
    } else {
      platform::closeFd(descriptor);
    }
  };
  auto interned = DirnameStore::instance().append(dir);
  if (!interned.ok()) {
    letGo(fd);
    return interned.error();
  }

  auto* listing = new (std::nothrow) DirEntry(*interned, fd);
  if (!listing) {
    letGo(fd);
    return Error::OutOfMemory;
  }
  listing->owns_fd = owned;
  Error failed = Error::None;
  {
    platform::DirIterator it(fd);
    while (true) {
      auto next = it.next();
      if (!next.ok()) {
        failed = next.error();
        break;
      }
      if (!*next) break;
      if (auto added = listing->addEntry((*next)->name, (*next)->kind); !added.ok()) {
        failed = added.error();
        break;
      }
    }
  }
  auto discard = [&] {
    letGo(listing->fd);
    listing->deinit();
    delete listing;
  };
  if (failed != Error::None) {
    listing->fd = owned ? fd : kNoFd;
    discard();
    std::unique_lock hold(lock);
    ListingMap::GetOrPutResult slot = QIR_TRY(entries.getOrPut(dir));
    if (slot.status == ListingMap::Status::Exists) return entries.at(slot.index);
    return QIR_TRY(entries.put(slot, ListingResult{nullptr, failed}));
  }
  if (owned && !reused) listing->fd = closeOrKeep(fd);
  std::unique_lock hold(lock);
  auto slot = entries.getOrPut(dir);
  if (!slot.ok() || slot->status == ListingMap::Status::Exists) {
    discard();
    if (!slot.ok()) return slot.error();
    return entries.at(slot->index);
  }
  auto stored = entries.put(*slot, ListingResult{listing, Error::None});
  if (!stored.ok()) {
    discard();
    return stored.error();
  }
  if (forgets_.load(std::memory_order_relaxed) != forgets) forgetLocked(dir);
  return *stored;
}

void RealFS::forgetDirectory(std::string_view dir) {
  std::unique_lock hold(lock);
  forgets_.fetch_add(1, std::memory_order_release);
  forgetLocked(dir);
}

void RealFS::forgetLocked(std::string_view dir) {
  auto [status, known] = entries.lookup(dir);
  if (status == ListingMap::Status::Exists && known->entries && known->entries->owns_fd &&
      known->entries->fd != kNoFd) {
    forgotten_fds_.emplace(wyhash(999, dir), known->entries->fd);
  }
  entries.remove(dir);
}

bool RealFS::holdsListing(std::string_view dir, const DirEntry* listing) {
  std::shared_lock look(lock);
  auto [status, known] = entries.lookup(dir);
  return status == ListingMap::Status::Exists && known->entries == listing;
}

Result<int> RealFS::directoryDescriptor(std::string_view dir, bool& reused) {
  int kept = kNoFd;
  {
    std::unique_lock hold(lock);
    auto found = forgotten_fds_.find(wyhash(999, dir));
    if (found != forgotten_fds_.end()) {
      kept = found->second;
      forgotten_fds_.erase(found);
    }
  }
  reused = kept != kNoFd;
  if (!reused) return platform::openDirAt(kNoFd, dir);
  auto held = platform::fstatFd(kept);
  auto named = platform::statPath(dir);
  if (held.ok() && named.ok() && held->st_dev == named->st_dev && held->st_ino == named->st_ino) return kept;
  // The path names another directory now (a checkout, a rename): the
  // forgotten descriptor is pointed at it, so that the records still using
  // its number reach what the path names, and the one number serves the
  // path however often the directory is replaced.
  auto fresh = platform::openDirAt(kNoFd, dir);
  if (!fresh.ok()) {
    keepForgottenFd(dir, kept);
    return fresh.error();
  }
  const bool moved = ::dup3(*fresh, kept, O_CLOEXEC) >= 0;
  const Error why = moved ? Error::None : errorFromErrno(errno);
  platform::closeFd(*fresh);
  if (!moved) {
    keepForgottenFd(dir, kept);
    return why;
  }
  return kept;
}

void RealFS::keepForgottenFd(std::string_view dir, int fd) {
  std::unique_lock hold(lock);
  forgotten_fds_.emplace(wyhash(999, dir), fd);
}

Result<EntryCache> RealFS::kind(std::string_view dir, std::string_view base) {
  char buf[kPathBufferSize];
  std::string_view path = QIR_TRY(resolve_path::joinAbsStringBuf(cwd, buf, {dir, base}));
  platform::PathZ z(path);
  if (!z.ok()) return z.error();

  struct stat st;
  if (::lstat(z.c_str(), &st) != 0) {
    switch (errno) {
      case ENOMEM: return Error::SystemResources;
      case EACCES:
      case EPERM: return Error::AccessDenied;
      default: return Error::Unexpected;
    }
  }
  if (S_ISDIR(st.st_mode)) return EntryCache{{}, EntryKind::Dir};
  if (!S_ISLNK(st.st_mode)) return EntryCache{{}, EntryKind::File};

  // The target is examined with stat, never opened: opening a FIFO for
  // reading would block until a writer comes.
  struct stat target;
  if (::stat(z.c_str(), &target) != 0) return platform::openError(errno);
  EntryCache out;
  out.kind = S_ISDIR(target.st_mode) ? EntryKind::Dir : EntryKind::File;
  char real[platform::kMaxPathBytes];
  std::string_view resolved = QIR_TRY(platform::realPath(path, real));
  if (!resolved.empty()) out.symlink = QIR_TRY(FilenameStore::instance().append(resolved));
  return out;
}

namespace {

/// Reads `fd` from offset 0 to its end into `buf`, which starts with room
/// for `hint` bytes; grows by half plus 8 when the file is longer.
Result<size_t> readWhole(int fd, std::string& buf, size_t hint) {
  if (buf.size() < hint) buf.resize(hint);
  size_t total = 0;
  while (true) {
    if (total == buf.size()) buf.resize(buf.size() + buf.size() / 2 + 8);
    size_t n = QIR_TRY(platform::preadFd(fd, std::span<char>(buf.data() + total, buf.size() - total), total));
    if (n == 0) return total;
    total += n;
  }
}

Result<size_t> sizeOf(int fd, std::optional<size_t> size) {
  if (size) return *size;
  struct stat st = QIR_TRY(platform::fstatFd(fd));
  return static_cast<size_t>(st.st_size);
}

}  // namespace

Result<File> RealFS::readFileWithHandle(std::string_view path, std::optional<size_t> size, int fd) {
  raiseMaxFd(fd);
  size_t n = QIR_TRY(sizeOf(fd, size));
  File file{Path(path), {}};
  if (n == 0) return file;
  size_t got = QIR_TRY(readWhole(fd, file.contents, n));
  file.contents.resize(got);
  return file;
}

Result<FileView> RealFS::readFileWithHandle(std::string& shared, std::string_view path, std::optional<size_t> size,
                                            int fd) {
  raiseMaxFd(fd);
  // The buffer keeps its length between reads, so only the bytes it grows
  // by are ever zeroed; it always has a byte more than the file is expected
  // to fill, which shows a file that grew. A reused buffer asks for the
  // file's size only when the file fills it; a new one is made to measure.
  // The size never cuts a read short.
  auto makeRoom = [&](size_t n) {
    if (shared.size() > n) return;
    if (shared.empty()) return shared.resize(n + 1);
    size_t len = std::max<size_t>(shared.size(), 8);
    while (len <= n) len += len / 2 + 8;
    shared.resize(len);
  };
  if (!size && shared.empty()) size = QIR_TRY(sizeOf(fd, size));
  constexpr size_t kFirstRoom = 64 * 1024;
  makeRoom(size ? *size : kFirstRoom - 1);
  bool sized = size.has_value();
  size_t total = 0;
  for (;;) {
    if (total == shared.size()) {
      size_t expected = total;
      if (!sized) {
        sized = true;
        expected = std::max(expected, QIR_TRY(sizeOf(fd, std::nullopt)));
      }
      makeRoom(expected);
    }
    size_t got = QIR_TRY(platform::preadFd(fd, std::span<char>(shared.data() + total, shared.size() - total), total));
    if (got == 0) break;
    total += got;
  }
  // Terminated like a string of exactly the file's length.
  shared[total] = '\0';
  return FileView{Path(path), std::string_view(shared.data(), total)};
}

Result<int> RealFS::openForRead(std::string_view path, int dirfd) {
  std::string_view name = path;
  if (dirfd != kNoFd) {
    // The last non-empty segment, relative to the directory.
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
  }
  if (name.size() > kMaxPathLength) return Error::NameTooLong;
  int fd = QIR_TRY(platform::openFileAt(dirfd, name));
  raiseMaxFd(fd);
  return fd;
}

Result<ReadFileResult> RealFS::readFile(std::string& shared, std::string_view path, int dirfd) {
  int fd = QIR_TRY(openForRead(path, dirfd));
  auto read = readFileWithHandle(shared, path, std::nullopt, fd);
  if (!read.ok()) {
    platform::closeFd(fd);
    return read.error();
  }
  return ReadFileResult{read->contents, closeOrKeep(fd)};
}

// ----------------------------------------------------------- FileSystem

namespace {
alignas(FileSystem) unsigned char g_storage[sizeof(FileSystem)];
std::atomic<FileSystem*> g_instance{nullptr};
Mutex g_initLock;
thread_local char join_buf[kPathBufferSize];
thread_local char parser_buffer[kPathBufferSize];
}  // namespace

FileSystem::FileSystem(std::string_view top, std::unique_ptr<ListingMap> listings)
    : top_level_dir(top),
      own_listings_(std::move(listings)),
      fs(top, own_listings_ ? *own_listings_ : ListingMap::instance()),
      dirname_store(DirnameStore::instance()), filename_store(FilenameStore::instance()) {
  fs.parent_fs = this;
}

FileSystem::~FileSystem() {
  if (!own_listings_) return;
  // Their descriptors stay as they were: a caller may have lent one.
  own_listings_->forEachRecord([](ListingResult& listed) {
    if (!listed.entries) return;
    listed.entries->deinit();
    delete listed.entries;
    listed.entries = nullptr;
  });
}

FileSystem* FileSystem::instance() { return g_instance.load(std::memory_order_acquire); }

namespace {

/// `top_level_dir` made absolute against the working directory (the
/// working directory when none), ending in '/', kept for the process.
Result<std::string_view> topLevelDirOf(std::optional<std::string_view> top_level_dir) {
  std::string_view dir;
  char cwdBuf[platform::kMaxPathBytes];
  if (!top_level_dir || top_level_dir->empty() || (*top_level_dir)[0] != '/') {
    if (!::getcwd(cwdBuf, sizeof cwdBuf)) return errorFromErrno(errno);
    dir = cwdBuf;
  }
  char joined[platform::kMaxPathBytes];
  if (top_level_dir && !top_level_dir->empty()) {
    // A relative directory is taken against the working directory.
    dir = QIR_TRY(resolve_path::joinAbsStringBuf(dir.empty() ? std::string_view("/") : dir, joined, {*top_level_dir}));
  }
  return dir.back() == '/' ? DirnameStore::instance().append(dir) : DirnameStore::instance().append(dir, "/");
}

}  // namespace

Result<FileSystem*> FileSystem::init1(std::optional<std::string_view> top_level_dir) {
  if (FileSystem* fs = instance()) return fs;
  MutexGuard hold(g_initLock);
  if (FileSystem* fs = instance()) return fs;
  std::string_view stored = QIR_TRY(topLevelDirOf(top_level_dir));
  auto* fs = new (g_storage) FileSystem(stored);
  g_instance.store(fs, std::memory_order_release);
  return fs;
}

Result<std::unique_ptr<FileSystem>> FileSystem::make(std::optional<std::string_view> top_level_dir) {
  std::string_view stored = QIR_TRY(topLevelDirOf(top_level_dir));
  try {
    return std::make_unique<FileSystem>(stored, std::make_unique<ListingMap>());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<std::string_view> FileSystem::absBuf(std::span<const std::string_view> parts, std::span<char> buf) const {
  return resolve_path::joinAbsStringBuf(top_level_dir, buf, parts);
}

Result<std::string> FileSystem::absAlloc(std::span<const std::string_view> parts) const {
  std::string_view joined = QIR_TRY(resolve_path::joinAbsString(top_level_dir, parts));
  return std::string(joined);
}

Result<std::string_view> FileSystem::abs(std::initializer_list<std::string_view> parts) const {
  return resolve_path::joinAbsString(top_level_dir, parts);
}

Result<std::string_view> FileSystem::normalize(std::string_view path) {
  return resolve_path::normalizeStringPosixBuf(path, parser_buffer);
}

Result<std::string_view> FileSystem::joinBuf(std::span<const std::string_view> parts, std::span<char> buf) {
  char assembled[platform::kMaxPathBytes];
  size_t len = 0;
  bool absolute = false, first = true;
  for (std::string_view p : parts) {
    if (p.empty() || p == ".") continue;
    if (first) absolute = p[0] == '/';
    size_t need = p.size() + (first ? 0 : 1);
    if (len + need > sizeof assembled) return Error::NameTooLong;
    if (!first) assembled[len++] = '/';
    std::memcpy(assembled + len, p.data(), p.size());
    len += p.size();
    first = false;
  }
  std::string_view text(assembled, len);
  if (!absolute) return resolve_path::normalizeStringPosixBuf(text, buf);
  if (buf.empty()) return Error::NameTooLong;
  std::string_view rest = QIR_TRY(resolve_path::normalizeStringPosixBuf(text, buf.subspan(1)));
  buf[0] = '/';
  return std::string_view(buf.data(), rest.size() + 1);
}

Result<std::string_view> FileSystem::join(std::span<const std::string_view> parts) {
  return joinBuf(parts, join_buf);
}

Result<std::string> FileSystem::joinAlloc(std::span<const std::string_view> parts) {
  std::string_view joined = QIR_TRY(join(parts));
  return std::string(joined);
}

}  // namespace qir::fs
