#pragma once
// Constant folding and the JavaScript value conversions it needs: ToInt32,
// ToUint32, number to string, truthiness and `typeof` of literals. Pure
// functions over expressions; the visit pass decides where to apply them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "js_ast/arena.h"
#include "js_ast/ast.h"

namespace qir::js_parser::fold {

/// ToInt32 of a JavaScript number (NaN and infinities give 0).
int32_t toInt32(double value);
/// ToUint32 of a JavaScript number.
uint32_t toUint32(double value);
/// `a ** b` as JavaScript computes it (`1 ** NaN` is NaN).
double power(double a, double b);

/// The number a primitive literal converts to, when the conversion is exact
/// and free of side effects (strings only when plainly numeric).
std::optional<double> toNumber(js_ast::Expr e);
/// The truthiness of an expression whose value is known; `sideEffects`
/// reports whether evaluating it could do anything.
struct Truthiness {
  bool value = false;
  bool side_effects = false;
};
std::optional<Truthiness> toBoolean(js_ast::Expr e);
/// Whether the value is known to be null or undefined (nullopt: unknown).
std::optional<bool> isNullOrUndefined(js_ast::Expr e);
/// The result of `typeof` on a literal, function or class expression.
std::optional<std::string_view> typeofName(js_ast::Expr e);
/// The text of a primitive literal in a string concatenation, when it is
/// exactly known (numbers only when they print exactly).
std::optional<std::string_view> toStringText(js_ast::Expr e, js_ast::Arena& arena);

/// The folded value of a unary operator on a visited operand, or none.
std::optional<js_ast::Expr> foldUnary(js_ast::Op::Code op, js_ast::Expr value, js_ast::Loc loc, js_ast::Arena& arena);
/// The folded value of a binary operator on visited operands, or none.
/// String concatenation and comparisons of literals always fold; number
/// arithmetic, shifts, bitwise operators and `**` only when `numericOnly`
/// (TypeScript enum initialisers, whose members must be constants).
std::optional<js_ast::Expr> foldBinary(js_ast::Op::Code op, js_ast::Expr left, js_ast::Expr right, js_ast::Loc loc,
                                       js_ast::Arena& arena, bool numericOnly);
/// Two primitive literals compared with `===` (nullopt when unknown).
std::optional<bool> strictEquals(js_ast::Expr a, js_ast::Expr b, js_ast::Arena& arena);

}  // namespace qir::js_parser::fold
