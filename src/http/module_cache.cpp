/*
 * Stores built module texts by path under one mutex and evicts the oldest once their total size
 * passes the limit. A caller takes the generation first, then the file's identity, looks for an
 * entry, and on a miss builds and hands both values to keep. A drop or clear in between makes the
 * generations differ, so the text is returned but not stored. An entry and its place in order_
 * share a number; a place whose number no longer matches is stale.
 */
#include "http/module_cache.h"

#include <sys/stat.h>

#include "http/response.h"
#include "platform/files.h"

namespace qir::http {
namespace {

std::optional<ModuleCache::FileIdentity> identityOf(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  ModuleCache::FileIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  // The cast comes first so that the product is computed in 128 bits: 2 s and 5 ns give
  // 2000000005.
  id.mtime = static_cast<__int128>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

}  // namespace

std::optional<ModuleCache::FileIdentity> ModuleCache::FileIdentity::of(std::string_view path) {
  auto st = platform::statPath(path);
  if (!st.ok()) return std::nullopt;
  return identityOf(*st);
}

std::optional<ModuleCache::FileIdentity> ModuleCache::FileIdentity::ofOpen(int fd) {
  auto st = platform::fstatFd(fd);
  if (!st.ok()) return std::nullopt;
  return identityOf(*st);
}

uint64_t ModuleCache::generation() const {
  std::lock_guard hold(lock_);
  return generation_;
}

ModuleCache::Kept ModuleCache::find(std::string_view path, const FileIdentity& identity) const {
  std::lock_guard hold(lock_);
  auto it = entries_.find(path);
  // An entry with another identity counts as a miss but stays until it is replaced, dropped or
  // evicted.
  if (it == entries_.end() || !(it->second.identity == identity)) return nullptr;
  return it->second.module;
}

ModuleCache::Kept ModuleCache::keep(std::string_view path, const FileIdentity& identity, MutableString& text,
                                    uint64_t since) {
  // With this bound, evicting older entries always makes enough room, so the newest one survives
  // its own keep.
  if (text.size() > max_bytes_) return nullptr;
  auto module = std::make_shared<Module>();
  // Taken when at most half as much again (and a page) is held: a print
  // buffer made for a large module mostly is its text.
  if (text.capacity() - text.size() <= text.size() / 2 + 4096) {
    // For example, a text of 100000 bytes is moved with up to 54096 bytes unused.
    module->text = std::move(text);
  } else {
    auto copied = MutableString::initCopy(text.view());
    if (!copied.ok()) return nullptr;
    module->text = std::move(*copied);
  }
  // The tag is made outside the lock.
  module->etag = etagFor(module->text.view());
  const size_t size = module->text.size();
  std::lock_guard hold(lock_);
  if (since != generation_) return module;
  auto [it, added] = entries_.try_emplace(std::string(path));
  // The old text's size must be subtracted before the assignment below releases it.
  if (!added) bytes_ -= it->second.module->text.size();
  it->second = Entry{identity, module, next_order_};
  bytes_ += size;
  order_.emplace_back(it->first, next_order_++);
  evictOver(max_bytes_);
  // With 10 entries the sweep runs at the 85th place.
  if (order_.size() > 2 * entries_.size() + 64) {
    // Mostly places of entries kept again or dropped: only the live ones
    // stay, in their order.
    std::erase_if(order_, [&](const std::pair<std::string, uint64_t>& place) {
      auto live = entries_.find(place.first);
      return live == entries_.end() || live->second.order != place.second;
    });
  }
  return module;
}

// The caller holds lock_. Stale places are discarded without touching bytes_.
void ModuleCache::evictOver(size_t bytes) {
  while (bytes_ > bytes && !order_.empty()) {
    auto [path, order] = std::move(order_.front());
    order_.pop_front();
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.order != order) continue;
    bytes_ -= it->second.module->text.size();
    entries_.erase(it);
  }
}

void ModuleCache::drop(std::string_view path) {
  // The generation rises even without an entry, since a build of this path may be under way.
  std::lock_guard hold(lock_);
  ++generation_;
  auto it = entries_.find(path);
  if (it == entries_.end()) return;
  bytes_ -= it->second.module->text.size();
  entries_.erase(it);
}

void ModuleCache::clear() {
  std::lock_guard hold(lock_);
  ++generation_;
  entries_.clear();
  order_.clear();
  bytes_ = 0;
}

}  // namespace qir::http
