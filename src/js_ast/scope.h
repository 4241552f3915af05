#pragma once
// Scopes of the parse and visit passes: a tree of scopes, each with its
// members by name.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "js_ast/name_map.h"
#include "js_ast/ref.h"
#include "logger/logger.h"
#include "string_immutable/wyhash.h"

namespace qir::js_ast {

/// Whether code in a scope is strict, and why.
enum class StrictModeKind : uint8_t {
  sloppy_mode = 0,
  explicit_strict_mode = 1,
  implicit_strict_mode_import = 2,
  implicit_strict_mode_export = 3,
  implicit_strict_mode_top_level_await = 4,
  implicit_strict_mode_class = 5,
};

struct Scope {
  enum class Kind : uint8_t {
    block = 0,
    with = 1,
    label = 2,
    class_name = 3,
    class_body = 4,
    entry = 5,
    function_args = 6,
    function_body = 7,
  };

  /// A name declared in the scope, with where it was declared (-1: nowhere).
  struct Member {
    Ref ref = Ref::None;
    logger::Loc loc;
  };
  /// Member names hash with Wyhash, seed 0.
  struct NameHash {
    size_t operator()(std::string_view name) const { return static_cast<size_t>(wyhash(0, name)); }
  };
  /// Names are views (never copied): the source must outlive the scope.
  /// In declaration order; a scope of a few names allocates nothing.
  using MemberMap = NameMap<Member>;

  Kind kind = Kind::block;
  /// Null for the module scope.
  Scope* parent = nullptr;
  /// In creation order.
  std::vector<Scope*> children;
  MemberMap members;
  /// Generated symbols that are no members (the argument of a namespace...).
  std::vector<Ref> generated;
  /// The label's symbol, on label scopes.
  Ref label_ref = Ref::None;
  /// Where the label is written, on label scopes.
  logger::Loc label_loc;
  bool label_is_loop = false;
  StrictModeKind strict_mode = StrictModeKind::sloppy_mode;
  /// The visit pass found a direct `eval` in the scope.
  bool contains_direct_eval = false;
  /// `arguments` may not be used here (class field initialisers).
  bool arguments_forbidden = false;

  Scope() = default;
  Scope(Kind kind, Scope* parent) : kind(kind), parent(parent) {
    if (parent != nullptr) strict_mode = parent->strict_mode;
  }

  bool isStrict() const { return strict_mode != StrictModeKind::sloppy_mode; }
  /// Scopes at or above `entry` stop the hoisting of `var` declarations.
  bool kindStopsHoisting() const { return kind >= Kind::entry; }

  /// Sets `kind` on this scope and every descendant that is not strict yet;
  /// a scope already strict keeps its kind and so do its children.
  void recursiveSetStrictMode(StrictModeKind kind);

  static std::string_view kindName(Kind k);
};

}  // namespace qir::js_ast
