/*
 * Lends a symbol list and malloc'd scope blocks out of a thread-local store and takes them back
 * for the next build. A lent item leaves the store, so a second request before its return may have
 * to allocate. Whatever the store still holds is freed when the thread ends.
 */
#include "js_ast/kept_storage.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qir::js_ast {
namespace {

struct ThreadKept {
  bool keeps = false;
  std::vector<Symbol> symbols;
  /// Kept blocks, all of `block_bytes`; at most `block_budget`.
  std::vector<void*> blocks;
  size_t block_bytes = 0;
  size_t block_budget = 0;

  ~ThreadKept() {
    for (void* block : blocks) std::free(block);
  }
};

thread_local ThreadKept tKept;

}  // namespace

void KeptStorage::keep(size_t symbols, size_t scope_blocks, size_t block_bytes,
                       std::vector<platform::MemoryRange>& fresh) {
  ThreadKept& kept = tKept;
  kept.keeps = true;
  if (kept.symbols.capacity() < symbols) {
    std::vector<Symbol> list;
    list.reserve(symbols);
    // The move below hands over the buffer itself, so the address recorded here stays valid.
    fresh.push_back({list.data(), list.capacity() * sizeof(Symbol)});
    kept.symbols = std::move(list);
  }
  // Kept blocks carry no size of their own, so a new size drops all the old ones.
  if (kept.block_bytes != block_bytes) {
    for (void* block : kept.blocks) std::free(block);
    kept.blocks.clear();
    kept.block_bytes = block_bytes;
  }
  // The budget never shrinks: asking for 8 and then 4 still lets 8 be kept.
  kept.block_budget = std::max(kept.block_budget, scope_blocks);
  kept.blocks.reserve(kept.block_budget);
  while (kept.blocks.size() < scope_blocks) {
    void* block = std::malloc(block_bytes);
    if (block == nullptr) break;
    fresh.push_back({block, block_bytes});
    kept.blocks.push_back(block);
  }
}

std::vector<Symbol> KeptStorage::symbols(size_t count) {
  ThreadKept& kept = tKept;
  std::vector<Symbol> list;
  if (kept.keeps && kept.symbols.capacity() >= count) list.swap(kept.symbols);
  else list.reserve(count);
  return list;
}

void KeptStorage::giveBack(std::vector<Symbol>&& list) {
  ThreadKept& kept = tKept;
  if (!kept.keeps || list.capacity() <= kept.symbols.capacity()) return;
  list.clear();
  // The caller's vector leaves with the smaller old buffer and frees it when destroyed.
  kept.symbols.swap(list);
}

void* KeptStorage::scopeBlock(size_t bytes) {
  ThreadKept& kept = tKept;
  if (bytes == kept.block_bytes && !kept.blocks.empty()) {
    void* block = kept.blocks.back();
    kept.blocks.pop_back();
    return block;
  }
  return std::malloc(bytes);
}

void KeptStorage::giveBackScopeBlock(void* block, size_t bytes) {
  ThreadKept& kept = tKept;
  // The block must come from malloc, since kept or not it ends in free.
  if (kept.keeps && bytes == kept.block_bytes && kept.blocks.size() < kept.block_budget) {
    kept.blocks.push_back(block);
    return;
  }
  std::free(block);
}

}  // namespace qir::js_ast
