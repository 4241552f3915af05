#pragma once
// Node stores: each thread that parses owns three block stores (expression
// payloads, identifiers, statement payloads). A store hands out fixed-size
// slots; its first block lives inside the store, further blocks come from the
// heap two at a time and are kept for reuse. Slots never move, so payload
// addresses are stable until the store is reset; reset gives every slot back
// at once and frees nothing. Included at the end of js_ast/ast.h.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "js_ast/ast.h"
#include "platform/memory.h"

namespace qir::js_ast {

template <class... Ts>
inline constexpr size_t kMaxSize = std::max({sizeof(Ts)...});
template <class... Ts>
inline constexpr size_t kMaxAlign = std::max({alignof(Ts)...});

/// One store: slots of `SlotSize` bytes aligned to `SlotAlign`, `N` per block.
template <size_t SlotSize, size_t SlotAlign, uint32_t N>
class SlotStore {
 public:
  static constexpr size_t kSlotSize = (SlotSize + SlotAlign - 1) / SlotAlign * SlotAlign;
  static constexpr uint32_t kSlotsPerBlock = N;

  struct Block {
    /// Slots handed out, from the start. Ahead of the slots, on the page
    /// the first slots take: setting it up touches no page of its own.
    uint32_t used;
    alignas(SlotAlign) unsigned char slots[N * kSlotSize];

    bool full() const { return used >= N; }
    /// The address of the next slot; the caller made sure the block is not full.
    void* append() { return &slots[(used++) * kSlotSize]; }
  };

  /// The address of a fresh slot: a bounds check and a bump while the
  /// current block has room.
  void* appendRaw() {
    if (next_ != limit_) {
      void* slot = next_;
      next_ += kSlotSize;
      return slot;
    }
    return appendSlow();
  }

  template <class T>
  T* append(const T& payload) {
    static_assert(sizeof(T) <= kSlotSize && alignof(T) <= SlotAlign, "payload does not fit the store's slot");
    static_assert(std::is_trivially_destructible_v<T>, "payloads are never destroyed");
    return new (appendRaw()) T(payload);
  }

  /// Gives every slot back; keeps all blocks.
  void reset() {
    first_.used = 0;
    // The block that takes the next payload is emptied too: a reset hands
    // back every slot, partly filled blocks included.
    uint32_t end = std::min(used_ + 1, allocated_);
    for (uint32_t i = 0; i < end; i++) overflow_[i]->used = 0;
    used_ = 0;
    cur_ = nullptr;
    next_ = limit_ = nullptr;
  }

  /// Frees the overflow blocks (at thread exit).
  void release();

  /// Makes the store hold blocks for `slots` slots in all (they are kept
  /// like any), and adds the blocks it made to `fresh`.
  void reserve(size_t slots, std::vector<platform::MemoryRange>& fresh);

  // Statistics, for tests and tuning.
  uint32_t firstBlockUsed() const { return usedOf(&first_); }
  /// Overflow blocks allocated so far.
  uint32_t overflowBlocks() const { return allocated_; }
  /// The index of the overflow block that takes the next payload after the first block.
  uint32_t overflowUsed() const { return used_; }
  uint32_t overflowBlockUsed(uint32_t i) const { return i < allocated_ ? usedOf(overflow_[i]) : 0; }
  /// Slots handed out since the last reset.
  size_t slotsInUse() const {
    size_t n = usedOf(&first_);
    for (uint32_t i = 0; i < allocated_; i++) n += usedOf(overflow_[i]);
    return n;
  }

 private:
  /// Moves to the next block with room (allocating a pair when none is
  /// left) and hands out its first free slot.
  void* appendSlow();
  /// Two more empty overflow blocks, in one allocation; returns it.
  Block* addPair();
  /// The current block counts its slots through `next_`.
  uint32_t usedOf(const Block* b) const {
    if (b == cur_) return static_cast<uint32_t>((next_ - b->slots) / kSlotSize);
    return b->used;
  }

  Block first_{};
  Block** overflow_ = nullptr;
  uint32_t overflowCapacity_ = 0;
  uint32_t allocated_ = 0;
  uint32_t used_ = 0;
  /// The block appends go to (null: choose at the next append), its next
  /// free slot and its end.
  Block* cur_ = nullptr;
  unsigned char* next_ = nullptr;
  unsigned char* limit_ = nullptr;
};

using ExprPayloadStore =
    SlotStore<kMaxSize<E::Array, E::Unary, E::Binary, E::Class, E::Boolean, E::Super, E::New, E::Function,
                          E::Call, E::Dot, E::Index, E::Arrow, E::ImportIdentifier, E::PrivateIdentifier,
                          E::JSXElement, E::Number, E::BigInt, E::Object, E::Spread, E::String, E::TemplatePart,
                          E::Template, E::RegExp, E::Await, E::Yield, E::If, E::Require,
                          E::RequireOrRequireResolve, E::Import>,
                 kMaxAlign<E::Array, E::Unary, E::Binary, E::Class, E::Boolean, E::Super, E::New, E::Function,
                           E::Call, E::Dot, E::Index, E::Arrow, E::ImportIdentifier, E::PrivateIdentifier,
                           E::JSXElement, E::Number, E::BigInt, E::Object, E::Spread, E::String, E::TemplatePart,
                           E::Template, E::RegExp, E::Await, E::Yield, E::If, E::Require,
                           E::RequireOrRequireResolve, E::Import>,
                 512>;

using IdentifierStore = SlotStore<sizeof(E::Identifier), alignof(E::Identifier), 512>;

#define QIR_X(tag, Payload, storage) , S::Payload
template <class First, class... Rest>
using StmtSlotHelper = SlotStore<kMaxSize<Rest...>, kMaxAlign<Rest...>, 128>;
using StmtPayloadStore = StmtSlotHelper<void QIR_STMT_TAGS(QIR_X)>;
#undef QIR_X

namespace detail {
// The thread's stores. Constant-initialised and trivially destructible, so
// reaching them costs no per-access guard.
extern constinit thread_local ExprPayloadStore tExprs;
extern constinit thread_local IdentifierStore tIdentifiers;
extern constinit thread_local StmtPayloadStore tStmts;
}  // namespace detail

/// The calling thread's three node stores.
struct Store {
  /// Makes the thread's stores ready (empties them when they were used
  /// before; earlier blocks are kept for reuse).
  static void create();
  /// Empties the thread's expression, identifier and statement stores at once;
  /// every node made on this thread before becomes invalid.
  static void reset();
  /// Makes room in the thread's stores for the given numbers of payloads;
  /// the blocks made are added to `fresh`.
  static void reserve(size_t exprs, size_t identifiers, size_t stmts, std::vector<platform::MemoryRange>& fresh);

  static ExprPayloadStore& exprs() { return detail::tExprs; }
  static IdentifierStore& identifiers() { return detail::tIdentifiers; }
  static StmtPayloadStore& stmts() { return detail::tStmts; }
};

/// The life of the nodes made by one piece of work on this thread (one
/// file's build, one resolution): the outermost scope of the thread starts
/// on empty stores and empties them again when it ends, on every way out.
/// Scopes inside it do neither, so a step that holds a scope can be called
/// from work that holds one. No node outlives the outermost scope.
class StoreScope {
 public:
  StoreScope();
  ~StoreScope();
  StoreScope(const StoreScope&) = delete;
  StoreScope& operator=(const StoreScope&) = delete;

  /// Empties the stores of what work outside any scope left there (the
  /// resolutions between two builds of a long-lived thread). Only while no
  /// scope is open on the thread.
  static void releaseLeftovers();

 private:
  bool outermost_;
};

// ---------------------------------------------------------------------------
// Node construction

template <class P>
Expr Expr::init(const P& payload, Loc loc) {
  static_assert(std::is_same_v<decltype(P::kTag), const Expr::Tag>, "not an expression payload");
  if constexpr (std::is_same_v<P, E::Boolean>) {
    return Expr(loc, Data(Tag::e_boolean, uint64_t{payload.value}));
  } else if constexpr (std::is_same_v<P, E::Super> || std::is_same_v<P, E::Null> ||
                       std::is_same_v<P, E::Undefined> || std::is_same_v<P, E::NewTarget> ||
                       std::is_same_v<P, E::ImportMeta> || std::is_same_v<P, E::Missing> ||
                       std::is_same_v<P, E::This>) {
    return Expr(loc, Data(P::kTag, uint64_t{0}));
  } else if constexpr (std::is_same_v<P, E::Identifier>) {
    return Expr(loc, Data(Tag::e_identifier, static_cast<const void*>(Store::identifiers().append(payload))));
  } else {
    return Expr(loc, Data(P::kTag, static_cast<const void*>(Store::exprs().append(payload))));
  }
}

template <class P>
Stmt Stmt::init(const P& payload, Loc loc) {
  static_assert(std::is_same_v<decltype(P::kTag), const Stmt::Tag>, "not a statement payload");
  if constexpr (std::is_same_v<P, S::Debugger> || std::is_same_v<P, S::Empty> ||
                std::is_same_v<P, S::TypeScript>) {
    return Stmt(loc, Data(P::kTag, uint64_t{0}));
  } else {
    return Stmt(loc, Data(P::kTag, static_cast<const void*>(Store::stmts().append(payload))));
  }
}

template <class P>
Binding Binding::alloc(Arena& arena, const P& payload, Loc loc) {
  static_assert(std::is_same_v<decltype(P::kTag), const Binding::Tag>, "not a binding payload");
  if constexpr (std::is_same_v<P, B::Missing>) {
    return Binding(loc, Data(P::kTag, uint64_t{0}));
  } else {
    return Binding(loc, Data(P::kTag, static_cast<const void*>(arena.make<P>(payload))));
  }
}

}  // namespace qir::js_ast
