#include "js_ast/arena.h"

#include <cstdlib>

namespace qir::js_ast {

void* Arena::allocateSlow(size_t size, size_t align) {
  size_t need = size + align + sizeof(Chunk);
  size_t chunk = nextSize_;
  while (chunk < need) chunk *= 2;
  if (nextSize_ < kMaxChunk) nextSize_ *= 2;
  auto* c = static_cast<Chunk*>(std::malloc(chunk));
  if (c == nullptr) throw std::bad_alloc();
  c->next = chunks_;
  c->size = chunk - sizeof(Chunk);
  chunks_ = c;
  cur_ = reinterpret_cast<char*>(c + 1);
  end_ = cur_ + c->size;
  uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + (align - 1)) & ~(uintptr_t)(align - 1);
  cur_ = reinterpret_cast<char*>(p + size);
  return reinterpret_cast<void*>(p);
}

void Arena::reset() {
  if (chunks_ == nullptr) return;
  // Keep the largest (oldest grown) chunk only: the newest is the biggest.
  Chunk* keep = chunks_;
  for (Chunk* c = keep->next; c != nullptr;) {
    Chunk* next = c->next;
    std::free(c);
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
    std::free(c);
    c = next;
  }
  chunks_ = nullptr;
  cur_ = end_ = nullptr;
}

}  // namespace qir::js_ast
