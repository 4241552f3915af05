#pragma once
// What the visit pass may assume about a single expression or statement
// without running it: its truth, null-ness, number or `typeof` text, whether
// two literals are equal, what must still run of an unused value, and which
// statements survive in code that cannot run.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "js_ast/ast.h"
#include "js_ast/symbol.h"

namespace qir::js_parser {

struct SideEffects {
  enum Kind : uint8_t {
    could_have_side_effects = 0,
    no_side_effects = 1,
  };
  /// Known truth value; `ok` false: unknown.
  struct BooleanResult {
    bool ok = false;
    bool value = false;
    Kind side_effects = could_have_side_effects;
  };
  /// Whether the value is certainly null or undefined; `ok` false: unknown.
  struct NullOrUndefinedResult {
    bool ok = false;
    bool value = false;
  };
  /// Whether two literals are equal; `ok` false: unknown.
  struct Equality {
    bool ok = false;
    bool equal = false;
  };

  /// Whether an expression may go when its value is unused: the one answer,
  /// which simplifyUnusedExpr and the parts' tree-shaking flag both read.
  /// `keepReadsThatMayThrow`: a read of a `let`, `const`, class or imported
  /// name throws before its binding is initialised, so an unused read
  /// dropped on its own stays (true); whole unused parts may still go
  /// (false).
  static bool canBeRemovedIfUnused(const std::vector<js_ast::Symbol>& symbols, js_ast::Expr e,
                                   bool keepReadsThatMayThrow);
  static bool classCanBeRemovedIfUnused(const std::vector<js_ast::Symbol>& symbols, const js_ast::Class& cls,
                                        bool keepReadsThatMayThrow);
  static bool bindingCanBeRemovedIfUnused(const std::vector<js_ast::Symbol>& symbols, js_ast::Binding binding,
                                          bool keepReadsThatMayThrow);
  static BooleanResult toBoolean(js_ast::Expr e);
  static NullOrUndefinedResult toNullOrUndefined(js_ast::Expr e);
  /// The number a primitive literal converts to, when exact (strings only
  /// when plainly decimal).
  static std::optional<double> toNumber(js_ast::Expr e);
  /// The result of `typeof` on the expression, when its kind decides it.
  static std::optional<std::string_view> toTypeof(js_ast::Expr e);
  /// `===` of two primitive literals.
  static Equality eql(js_ast::Expr a, js_ast::Expr b);
  /// Whether the value is certainly not an object.
  static bool isPrimitiveWithSideEffects(js_ast::Expr e);
  /// What must still run of an expression whose value is unused; none when
  /// nothing does. Rewrites child slots in place.
  static std::optional<js_ast::Expr> simplifyUnusedExpr(const std::vector<js_ast::Symbol>& symbols, js_ast::Expr e);
  /// An expression used only for its truth, with redundant parts dropped.
  static js_ast::Expr simplifyBoolean(js_ast::Expr e);
  /// Whether a statement must stay in code that cannot run (it declares a
  /// name the code around it can see).
  static bool shouldKeepStmtInDeadControlFlow(js_ast::Stmt s);
  /// Whether the statement is safe outside a block of its own: no lexical
  /// declaration, label or module statement.
  static bool isScopeSensitive(js_ast::Stmt s);
};

}  // namespace qir::js_parser
