#pragma once
// ModuleAst: the parsed and visited module that the parser hands to the
// linker, the printers and the bundle workers. It owns the file's symbols,
// scopes and import records; expression and statement payloads stay in the
// parsing thread's node stores, lists in the arena the parser was given.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "js_ast/import_record.h"
#include "js_ast/kept_storage.h"
#include "js_ast/part.h"
#include "js_ast/scope.h"
#include "js_ast/symbol.h"
#include "js_ast/runtime_imports.h"
#include "logger/logger.h"

namespace qir::js_ast {

/// CommonJS or ECMAScript module (two bits in the ModuleAst).
enum class ExportsKind : uint8_t { none = 0, cjs = 1, esm = 2 };

/// Owns the scopes of one file in blocks, so that a scope never moves and
/// scopes cost no allocation each.
class ScopeStorage {
 public:
  static constexpr size_t kBlock = 128;
  /// The bytes of one block.
  static constexpr size_t kBlockBytes = kBlock * sizeof(Scope);
  ScopeStorage() = default;
  ScopeStorage(const ScopeStorage&) = delete;
  ScopeStorage& operator=(const ScopeStorage&) = delete;
  template <class... Args>
  Scope* make(Args&&... args) {
    if (used_ == kBlock || blocks_.empty()) {
      // Room first, so that a block taken is never lost to a failed append;
      // doubled, as an append would.
      if (blocks_.size() == blocks_.capacity()) blocks_.reserve(std::max<size_t>(8, 2 * blocks_.capacity()));
      void* block = KeptStorage::scopeBlock(kBlockBytes);
      if (block == nullptr) throw std::bad_alloc();
      blocks_.push_back(static_cast<Slot*>(block));
      used_ = 0;
    }
    Slot& slot = blocks_.back()[used_++];
    auto* scope = new (slot.bytes) Scope(static_cast<Args&&>(args)...);
    count_++;
    return scope;
  }
  ~ScopeStorage() {
    size_t remaining = count_;
    for (Slot* block : blocks_) {
      for (size_t i = 0; i < kBlock && remaining > 0; i++, remaining--) {
        std::launder(reinterpret_cast<Scope*>(block[i].bytes))->~Scope();
      }
      KeptStorage::giveBackScopeBlock(block, kBlockBytes);
    }
  }
  size_t size() const { return count_; }

 private:
  struct Slot {
    alignas(Scope) unsigned char bytes[sizeof(Scope)];
  };
  static_assert(alignof(Scope) <= alignof(std::max_align_t), "blocks come from malloc");
  std::vector<Slot*> blocks_;
  size_t used_ = 0;
  size_t count_ = 0;
};

/// What a scan-only parse finds: the file's import records and named imports.
struct ScanPassResult {
  std::vector<ImportRecord> import_records;
  std::vector<std::pair<Ref, NamedImport>> named_imports;
  /// A JSX element was parsed (JSX instances only).
  bool used_jsx = false;

  /// Empties both lists; their capacity stays.
  void reset() {
    import_records.clear();
    named_imports.clear();
    used_jsx = false;
  }
};

/// The names that `export * from` a CommonJS module re-exports, found by
/// a scan of its text (set by the linker).
struct CommonJSStarNames {
  uint32_t import_record_index = 0;
  std::vector<std::string> names;
};

struct ModuleAst {
  /// Line feeds the lexer counted.
  uint64_t approximate_newline_count = 0;
  runtime::Imports runtime_imports;
  ExportsKind exports_kind = ExportsKind::none;
  std::optional<Ref> bundle_exports_ref;
  /// The `#!` line the file starts with (without its line break), or empty.
  std::string_view hashbang;
  logger::Range import_keyword_range;
  logger::Range export_keyword_range;
  /// `await` at the top level of the module (it must run asynchronously).
  bool has_top_level_await = false;
  std::vector<ImportRecord> import_records;
  std::vector<Part> parts;
  std::vector<Symbol> symbols;
  /// The module scope (the root of the scope tree).
  Scope* module_scope = nullptr;
  Ref exports_ref = Ref::None;
  Ref module_ref = Ref::None;
  std::optional<Ref> require_ref;
  std::vector<std::pair<Ref, NamedImport>> named_imports;
  std::vector<std::pair<std::string_view, NamedExport>> named_exports;
  std::unordered_map<Ref, std::vector<uint32_t>> top_level_symbol_parts;
  std::vector<uint32_t> export_star_records;
  std::vector<CommonJSStarNames> commonjs_star_names;
  /// The first record of the runtime script ("<RUNTIME"), when there is one.
  std::optional<uint32_t> runtime_import_index;
  /// The printed module needs the runtime script (set by the linker).
  bool runtime_needed = false;
  /// Records whose targets are external (filled by the linker).
  std::vector<uint32_t> external_import_indices;
  /// Owns every scope of the file (addresses stay valid while it lives).
  std::shared_ptr<ScopeStorage> scope_storage;
};

}  // namespace qir::js_ast
