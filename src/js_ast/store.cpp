#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "js_ast/ast.h"

namespace qir::js_ast {

namespace detail {
constinit thread_local ExprPayloadStore tExprs{};
constinit thread_local IdentifierStore tIdentifiers{};
constinit thread_local StmtPayloadStore tStmts{};
}  // namespace detail

using detail::tExprs;
using detail::tIdentifiers;
using detail::tStmts;

namespace {

[[noreturn]] void outOfMemory() {
  // The stores cannot report an error to their callers: node construction is
  // infallible by contract. Stop in an orderly way instead of crashing later.
  std::fputs("error: OutOfMemory (syntax-tree node store)\n", stderr);
  std::abort();
}

/// Frees the overflow blocks of the thread's stores when the thread ends.
struct StoreReleaser {
  bool armed = false;
  ~StoreReleaser() {
    if (!armed) return;
    tExprs.release();
    tIdentifiers.release();
    tStmts.release();
  }
};
thread_local StoreReleaser tReleaser;

}  // namespace

template <size_t SlotSize, size_t SlotAlign, uint32_t N>
void* SlotStore<SlotSize, SlotAlign, N>::appendSlow() {
  // The current block is full: record it. A full overflow block moves
  // `used_` on, so blocks below `used_` are full and the one at `used_`, if
  // it exists, is not.
  if (cur_ != nullptr) {
    cur_->used = N;
    if (cur_ != &first_) used_++;
  }
  Block* target;
  if (first_.used < N) {
    target = &first_;
  } else {
    if (used_ >= allocated_) addPair();
    target = overflow_[used_];
  }
  cur_ = target;
  next_ = target->slots + static_cast<size_t>(target->used) * kSlotSize;
  limit_ = target->slots + static_cast<size_t>(N) * kSlotSize;
  void* slot = next_;
  next_ += kSlotSize;
  return slot;
}

template <size_t SlotSize, size_t SlotAlign, uint32_t N>
typename SlotStore<SlotSize, SlotAlign, N>::Block* SlotStore<SlotSize, SlotAlign, N>::addPair() {
  tReleaser.armed = true;
  if (allocated_ + 2 > overflowCapacity_) {
    uint32_t cap = overflowCapacity_ == 0 ? 16 : overflowCapacity_ * 2;
    auto** list = static_cast<Block**>(std::realloc(overflow_, sizeof(Block*) * cap));
    if (list == nullptr) outOfMemory();
    overflow_ = list;
    overflowCapacity_ = cap;
  }
  // Two blocks per allocation.
  void* pair = std::aligned_alloc(alignof(Block), sizeof(Block) * 2);
  if (pair == nullptr) outOfMemory();
  auto* blocks = static_cast<Block*>(pair);
  blocks[0].used = 0;
  blocks[1].used = 0;
  overflow_[allocated_++] = &blocks[0];
  overflow_[allocated_++] = &blocks[1];
  return blocks;
}

template <size_t SlotSize, size_t SlotAlign, uint32_t N>
void SlotStore<SlotSize, SlotAlign, N>::reserve(size_t slots, std::vector<platform::MemoryRange>& fresh) {
  while ((static_cast<size_t>(allocated_) + 1) * N < slots) fresh.push_back({addPair(), sizeof(Block) * 2});
}

template <size_t SlotSize, size_t SlotAlign, uint32_t N>
void SlotStore<SlotSize, SlotAlign, N>::release() {
  // Blocks come in pairs; the even entries are the allocations.
  for (uint32_t i = 0; i < allocated_; i += 2) std::free(overflow_[i]);
  std::free(overflow_);
  overflow_ = nullptr;
  overflowCapacity_ = allocated_ = used_ = 0;
  first_.used = 0;
  cur_ = nullptr;
  next_ = limit_ = nullptr;
}

void Store::create() { reset(); }

namespace {
// Scopes open on this thread.
constinit thread_local uint32_t tScopeDepth = 0;
}  // namespace

StoreScope::StoreScope() : outermost_(tScopeDepth++ == 0) {
  if (outermost_) Store::reset();
}

void StoreScope::releaseLeftovers() {
  if (tScopeDepth == 0) Store::reset();
}

StoreScope::~StoreScope() {
  --tScopeDepth;
  if (outermost_) Store::reset();
}

void Store::reset() {
  tExprs.reset();
  tIdentifiers.reset();
  tStmts.reset();
}

void Store::reserve(size_t exprs, size_t identifiers, size_t stmts, std::vector<platform::MemoryRange>& fresh) {
  tExprs.reserve(exprs, fresh);
  tIdentifiers.reserve(identifiers, fresh);
  tStmts.reserve(stmts, fresh);
}


// Instantiate the out-of-line members for the three stores.
template void* ExprPayloadStore::appendSlow();
template void ExprPayloadStore::release();
template void ExprPayloadStore::reserve(size_t, std::vector<platform::MemoryRange>&);
template void* IdentifierStore::appendSlow();
template void IdentifierStore::release();
template void IdentifierStore::reserve(size_t, std::vector<platform::MemoryRange>&);
template void* StmtPayloadStore::appendSlow();
template void StmtPayloadStore::release();
template void StmtPayloadStore::reserve(size_t, std::vector<platform::MemoryRange>&);

}  // namespace qir::js_ast
