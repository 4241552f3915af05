#include "js_ast/arena.h"

#include <cstdlib>

namespace qir::js_ast {

/// The chunks a thread keeps for its next arenas, smallest first. Only a
/// thread that asked (`Arena::keepChunks`) keeps any.
struct ChunkReserve {
  Arena::Chunk* first = nullptr;
  /// Bytes of the kept chunks, headers included, and how many may be kept.
  size_t held = 0;
  size_t budget = 0;

  void insert(Arena::Chunk* c) {
    Arena::Chunk** at = &first;
    while (*at != nullptr && (*at)->size < c->size) at = &(*at)->next;
    c->next = *at;
    *at = c;
    held += c->size + sizeof(Arena::Chunk);
  }

  void freeAll() {
    for (Arena::Chunk* c = first; c != nullptr;) {
      Arena::Chunk* next = c->next;
      std::free(c);
      c = next;
    }
    *this = ChunkReserve{};
  }
};

namespace {

constinit thread_local ChunkReserve tReserve{};

/// Frees the kept chunks when the thread ends.
struct ReserveReleaser {
  bool armed = false;
  ~ReserveReleaser() {
    if (armed) tReserve.freeAll();
  }
};
thread_local ReserveReleaser tReserveReleaser;

}  // namespace

void* Arena::allocateSlow(size_t size, size_t align) {
  size_t need = size + align + sizeof(Chunk);
  size_t chunk = nextSize_;
  while (chunk < need) chunk *= 2;
  if (nextSize_ < kMaxChunk) nextSize_ *= 2;
  Chunk* c = takeKept(chunk);
  if (c == nullptr) {
    c = static_cast<Chunk*>(std::malloc(chunk));
    if (c == nullptr) throw std::bad_alloc();
    c->size = chunk - sizeof(Chunk);
  }
  c->next = chunks_;
  chunks_ = c;
  cur_ = reinterpret_cast<char*>(c + 1);
  end_ = cur_ + c->size;
  uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + (align - 1)) & ~(uintptr_t)(align - 1);
  cur_ = reinterpret_cast<char*>(p + size);
  return reinterpret_cast<void*>(p);
}

Arena::Chunk* Arena::takeKept(size_t bytes) {
  for (Chunk** at = &tReserve.first; *at != nullptr; at = &(*at)->next) {
    Chunk* c = *at;
    if (c->size + sizeof(Chunk) < bytes) continue;
    *at = c->next;
    tReserve.held -= c->size + sizeof(Chunk);
    return c;
  }
  return nullptr;
}

void Arena::giveBack(Chunk* c) {
  if (tReserve.held + c->size + sizeof(Chunk) <= tReserve.budget) {
    tReserve.insert(c);
    return;
  }
  std::free(c);
}

void Arena::keepChunks(size_t bytes, std::vector<platform::MemoryRange>& fresh) {
  tReserveReleaser.armed = true;
  if (bytes <= tReserve.budget) return;
  tReserve.budget = bytes;
  // The sizes an arena asks for, in its order: each build takes them again.
  size_t made = 0;
  for (size_t size = kFirstChunk; made + size <= bytes;) {
    auto* c = static_cast<Chunk*>(std::malloc(size));
    if (c == nullptr) return;
    c->size = size - sizeof(Chunk);
    tReserve.insert(c);
    fresh.push_back({c, size});
    made += size;
    if (size < kMaxChunk) size *= 2;
  }
}

size_t Arena::keptBytes() { return tReserve.held; }

void Arena::reset() {
  if (chunks_ == nullptr) return;
  // Keep the largest (oldest grown) chunk only: the newest is the biggest.
  Chunk* keep = chunks_;
  for (Chunk* c = keep->next; c != nullptr;) {
    Chunk* next = c->next;
    giveBack(c);
    c = next;
  }
  keep->next = nullptr;
  chunks_ = keep;
  cur_ = reinterpret_cast<char*>(keep + 1);
  end_ = cur_ + keep->size;
}

size_t Arena::capacity() const {
  size_t total = 0;
  for (Chunk* c = chunks_; c != nullptr; c = c->next) total += c->size;
  return total;
}

void Arena::release() {
  for (Chunk* c = chunks_; c != nullptr;) {
    Chunk* next = c->next;
    giveBack(c);
    c = next;
  }
  chunks_ = nullptr;
  cur_ = end_ = nullptr;
}

}  // namespace qir::js_ast
