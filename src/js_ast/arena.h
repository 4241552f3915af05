#pragma once
// A bump allocator for syntax-tree lists, bindings and decoded strings. Memory
// is handed out from large chunks and given back all at once; nothing allocated
// here has a destructor that runs, so only trivially destructible types go in.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/memory.h"

namespace qir::js_ast {

class Arena {
 public:
  /// Bytes of the first chunk; later chunks double up to kMaxChunk.
  static constexpr size_t kFirstChunk = 16 * 1024;
  static constexpr size_t kMaxChunk = 1024 * 1024;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { release(); }

  /// Uninitialised storage of `size` bytes aligned to `align` (a power of two).
  void* allocate(size_t size, size_t align) {
    uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + (align - 1)) & ~(uintptr_t)(align - 1);
    if (cur_ != nullptr && p + size <= reinterpret_cast<uintptr_t>(end_)) {
      cur_ = reinterpret_cast<char*>(p + size);
      return reinterpret_cast<void*>(p);
    }
    return allocateSlow(size, align);
  }

  /// A copy of `value` in the arena.
  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    return new (allocate(sizeof(T), alignof(T))) T(static_cast<Args&&>(args)...);
  }

  /// Room for `n` values of T, uninitialised.
  template <class T>
  T* allocArray(size_t n) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    if (n == 0) return nullptr;
    return static_cast<T*>(allocate(sizeof(T) * n, alignof(T)));
  }

  /// A copy of `n` values in the arena.
  template <class T>
  T* copyArray(const T* src, size_t n) {
    T* dst = allocArray<T>(n);
    if (n) std::memcpy(static_cast<void*>(dst), src, sizeof(T) * n);
    return dst;
  }

  /// A copy of a byte string in the arena.
  std::string_view copyString(std::string_view s) {
    if (s.empty()) return {};
    return {copyArray(s.data(), s.size()), s.size()};
  }

  /// Forgets every allocation but keeps the first chunk for reuse.
  void reset();

  /// Total bytes of all chunks held (for tests and statistics).
  size_t capacity() const;

  /// Makes the calling thread keep the chunks its arenas give back, up to
  /// `bytes` in all, for its next arenas, and makes that much now (added to
  /// `fresh`): a thread that builds one module after another (the dev
  /// server's loop) then takes no fresh pages for them. Other threads free
  /// their chunks.
  static void keepChunks(size_t bytes, std::vector<platform::MemoryRange>& fresh);
  /// Bytes of the chunks the calling thread keeps unused (for tests).
  static size_t keptBytes();

 private:
  struct Chunk {
    Chunk* next;
    size_t size;  // bytes after the header
  };
  void* allocateSlow(size_t size, size_t align);
  void release();
  /// Frees `c`, or keeps it for the thread's next arenas.
  static void giveBack(Chunk* c);
  /// The smallest kept chunk of at least `bytes` (header included), taken
  /// from the kept ones; null when there is none.
  static Chunk* takeKept(size_t bytes);
  friend struct ChunkReserve;

  Chunk* chunks_ = nullptr;  // newest first
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t nextSize_ = kFirstChunk;
};

}  // namespace qir::js_ast
