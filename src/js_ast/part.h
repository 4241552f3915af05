#pragma once
// Parts: groups of top-level statements with what the linker needs to know of
// each, and the named imports and exports of a module.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "js_ast/ast.h"
#include "js_ast/ref_map.h"
#include "js_ast/scope.h"

namespace qir::js_ast {

struct DeclaredSymbol {
  Ref ref = Ref::None;
  bool is_top_level = false;
};

/// One use count of a symbol within a part.
struct SymbolUse {
  uint32_t count_estimate = 0;
};

/// A part of another (or the same) file that a part depends on.
struct Dependency {
  uint32_t source_index = 0;
  uint32_t part_index = 0;
};

struct Part {
  enum class Tag : uint8_t { none = 0, jsx_import = 1 };

  List<Stmt> stmts;
  std::vector<Scope*> scopes;
  std::vector<uint32_t> import_record_indices;
  std::vector<DeclaredSymbol> declared_symbols;
  RefMap<SymbolUse> symbol_uses;
  std::vector<Dependency> dependencies;
  bool can_be_removed_if_unused = false;
  /// jsx_import for the part that holds the generated JSX imports.
  Tag tag = Tag::none;
};

struct NamedImport {
  /// The imported name; absent for `import * as ns`.
  std::optional<std::string_view> alias;
  Loc alias_loc;
  Ref namespace_ref = Ref::None;
  uint32_t import_record_index = 0;
  /// `import * as ns`.
  bool alias_is_star = false;
  /// Re-exported by an `export {}` clause.
  bool is_exported = false;
};

struct NamedExport {
  Ref ref = Ref::None;
  Loc alias_loc;
};

}  // namespace qir::js_ast
