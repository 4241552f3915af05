#pragma once
// The parse storage a thread that builds one module after another keeps
// between its builds, when it asks (the development server's loop): the
// symbol list and the scope blocks of a module, made and entered before the
// first request, so a large module's first build takes no fresh pages for
// them. Threads that never ask keep nothing and allocate as before.

#include <cstddef>
#include <vector>

#include "js_ast/symbol.h"
#include "platform/memory.h"

namespace qir::js_ast {

class KeptStorage {
 public:
  /// From now on the calling thread keeps a symbol list (with room for
  /// `symbols`, made now) and up to `scope_blocks` scope blocks of
  /// `block_bytes` each (made now); the new memory is added to `fresh`.
  static void keep(size_t symbols, size_t scope_blocks, size_t block_bytes, std::vector<platform::MemoryRange>& fresh);

  /// An empty symbol list: the kept one when it has room for `count`,
  /// otherwise a new one with that room.
  static std::vector<Symbol> symbols(size_t count);
  /// A list the thread is done with: kept when the thread keeps one and
  /// this one has more room, freed otherwise.
  static void giveBack(std::vector<Symbol>&& list);

  /// `bytes` for scopes: a kept block when there is one of that size, a new
  /// one otherwise.
  static void* scopeBlock(size_t bytes);
  /// A block of `scopeBlock`, kept when the thread keeps blocks and has
  /// fewer than it asked for, freed otherwise.
  static void giveBackScopeBlock(void* block, size_t bytes);
};

}  // namespace qir::js_ast
