#include "cache/cache.h"

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/time.h"

namespace qir::cache {

bool modKeyIsTrustworthy(__int128 mtime, __int128 now) {
  constexpr __int128 kSecond = 1000000000;
  return !(mtime > now && mtime / kSecond == now / kSecond);
}

Result<Entry> Fs::read(fs::FileSystem& filesystem, std::string_view path, int dirfd, std::optional<int> callerFd,
                       std::string* shared) {
  fs::RealFS& real = filesystem.fs;
  bool ownFd = !callerFd.has_value();
  int fd;
  if (callerFd) {
    fd = *callerFd;
  } else {
    auto opened = real.openForRead(path, dirfd >= 1 ? dirfd : platform::kNoFd);
    if (!opened.ok()) return opened.error();
    fd = *opened;
  }
  // A descriptor of our own is closed once the file is read: nothing reads
  // it again, and keeping one per file grows the process's descriptor
  // table, which with several threads waits for every CPU each time it
  // doubles (the build's threads stalled there for tens of milliseconds).
  auto settle = [&] {
    if (ownFd) platform::closeFd(fd);
  };

  std::optional<fs::ModKey> key;
  auto st = platform::fstatFd(fd);
  if (!st.ok()) {
    if (st.error() == Error::FileNotFound || st.error() == Error::AccessDenied) {
      settle();
      return st.error();
    }
  } else {
    fs::ModKey k = fs::ModKey::fromStat(*st);
    __int128 now = platform::wallClockNanos();
    if (now < 0) now = 0;
    if (modKeyIsTrustworthy(k.mtime, now)) key = k;
  }

  std::optional<size_t> size;
  if (key) size = static_cast<size_t>(key->size);
  Entry entry;
  entry.mod_key = key;
  if (shared != nullptr) {
    auto view = real.readFileWithHandle(*shared, path, size, fd);
    if (!view.ok()) {
      settle();
      return view.error();
    }
    entry.contents = view->contents;
  } else {
    auto file = real.readFileWithHandle(path, size, fd);
    if (!file.ok()) {
      settle();
      return file.error();
    }
    auto storage = std::make_shared<const std::string>(std::move(file->contents));
    entry.contents = *storage;
    entry.storage = std::move(storage);
  }
  settle();
  return entry;
}

Result<Entry> Fs::readFile(fs::FileSystem& filesystem, std::string_view path, int dirfd, std::optional<int> fd) {
  if (form_ == FsForm::content_map) {
    Shard& shard = shardOf(path);
    {
      MutexGuard guard(shard.mutex);
      auto it = shard.entries.find(path);
      if (it != shard.entries.end()) return it->second;
    }
    Entry entry = QIR_TRY(read(filesystem, path, dirfd, fd, nullptr));
    // The entry is made before the lock is taken, so that linking it in is
    // all the lock covers.
    Entries made;
    try {
      made.emplace(std::string(path), entry);
    } catch (const std::bad_alloc&) {
      // Not kept, still read.
      return entry;
    }
    Entries::node_type node = made.extract(made.begin());
    MutexGuard guard(shard.mutex);
    // Another thread may have stored the path meanwhile: the first entry
    // stays, so contents already handed out remain the ones kept.
    try {
      return shard.entries.insert(std::move(node)).position->second;
    } catch (const std::bad_alloc&) {
      return entry;
    }
  }
  if (form_ == FsForm::shared_buffer) return read(filesystem, path, dirfd, fd, &shared_buffer_);
  return read(filesystem, path, dirfd, fd, nullptr);
}

Result<Entry> Fs::readFileShared(fs::FileSystem& filesystem, std::string_view path, int dirfd, std::optional<int> fd,
                                 std::string& shared) {
  return read(filesystem, path, dirfd, fd, &shared);
}

}  // namespace qir::cache
