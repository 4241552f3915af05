#pragma once
// Constant folding and the JavaScript value conversions it needs: ToInt32,
// ToUint32, number to string. Pure functions over expressions; what is
// known of an expression comes from SideEffects, and the visit pass
// decides where to fold.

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
}  // namespace qir::js_parser::fold
