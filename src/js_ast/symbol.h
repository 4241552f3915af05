#pragma once
// Symbols: one per declared or generated name of a file, in the parser's
// symbol list; a Ref names a symbol by its source and its position there.

#include <cstdint>
#include <optional>
#include <string_view>

#include "js_ast/ref.h"

namespace qir::js_ast {

/// X(kind, value): which declaration makes which kind of symbol.
#define QIR_SYMBOL_KINDS(X)        \
  X(unbound)                       \
  X(hoisted)                       \
  X(hoisted_function)              \
  X(catch_identifier)              \
  X(generator_or_async_function)   \
  X(arguments)                     \
  X(class_)                        \
  X(private_field)                 \
  X(private_method)                \
  X(private_get)                   \
  X(private_set)                   \
  X(private_get_set_pair)          \
  X(private_static_field)          \
  X(private_static_method)         \
  X(private_static_get)            \
  X(private_static_set)            \
  X(private_static_get_set_pair)   \
  X(label)                         \
  X(ts_enum)                       \
  X(ts_namespace)                  \
  X(import)                        \
  X(constant)                      \
  X(other)

struct Symbol {
  enum class Kind : uint8_t {
#define QIR_X(name) name,
    QIR_SYMBOL_KINDS(QIR_X)
#undef QIR_X
  };
  static constexpr unsigned kKindCount = 0
#define QIR_X(name) +1
      QIR_SYMBOL_KINDS(QIR_X)
#undef QIR_X
      ;

  /// Set on import items made by the visit pass, or whose name does not exist.
  enum class ImportStatus : uint8_t { none = 0, generated = 1, missing = 2 };

  /// A symbol printed as a member of a namespace object.
  struct NamespaceMember {
    Ref namespace_ref;
    std::string_view member;
  };

  /// The name as declared (a view of the source or of a generated name).
  std::string_view original_name;
  /// The symbol this one was merged into (Ref::None when not merged).
  Ref link = Ref::None;
  /// How many times the symbol is used (an estimate: dead code is skipped).
  uint32_t use_count_estimate = 0;
  /// The slot among the nested scopes, for the renamer (kMaxIndex: none).
  uint32_t nested_scope_slot = Ref::kMaxIndex;
  std::optional<NamespaceMember> namespace_member;
  Kind kind = Kind::other;
  ImportStatus import_status = ImportStatus::none;
  /// The printer keeps this name as written.
  bool must_not_be_renamed = false;
  /// A private name that must be lowered.
  bool private_symbol_must_be_lowered = false;
  /// Whether an import of this name came from `import * as`.
  bool has_namespace_import = false;
  /// Written after its declaration (an assignment, an update, a for-in/of
  /// target): an export of it must be read live.
  bool is_reassigned = false;

  Symbol() = default;
  Symbol(std::string_view name, Kind kind) : original_name(name), kind(kind) {}

  bool hasLink() const { return link.isValid(); }
  static std::string_view kindName(Kind k);

  static constexpr bool isKindPrivate(Kind k) { return k >= Kind::private_field && k <= Kind::private_static_get_set_pair; }
  static constexpr bool isKindHoisted(Kind k) { return k == Kind::hoisted || k == Kind::hoisted_function; }
  static constexpr bool isKindHoistedOrFunction(Kind k) {
    return k == Kind::hoisted || k == Kind::hoisted_function || k == Kind::generator_or_async_function;
  }
  static constexpr bool isKindFunction(Kind k) {
    return k == Kind::hoisted_function || k == Kind::generator_or_async_function;
  }
  bool isPrivate() const { return isKindPrivate(kind); }
  bool isHoisted() const { return isKindHoisted(kind); }
};

static_assert(Symbol::kKindCount == 23);

/// Follows links from `ref` to the symbol it was finally merged into, in the
/// symbol list `symbols` of one file; shortens the chain on the way.
template <class SymbolList>
Ref followSymbols(SymbolList& symbols, Ref ref) {
  Ref r = ref;
  while (true) {
    Symbol& s = symbols[r.innerIndex()];
    if (!s.hasLink()) return r;
    Symbol& next = symbols[s.link.innerIndex()];
    if (next.hasLink()) s.link = next.link;  // path halving
    r = s.link;
  }
}

}  // namespace qir::js_ast
