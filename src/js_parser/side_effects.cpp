/*
 * Answers static questions about expressions and statements so that unused or unreachable code can
 * be dropped and conditions folded without changing what the program does. Two kinds of work meet
 * here: queries that read the tree (removability, truthiness, nullishness, typeof, equality) and
 * rewrites that return a smaller tree and may edit nodes in place. The rewrites rest on the
 * queries: simplifyUnusedExpr asks canBeRemovedIfUnused about leaves, and simplifyBoolean asks
 * toBoolean about right operands. Queries answer cautiously, with an empty result or false for a
 * kind they do not list, while the two statement checks answer true there.
 */
#include "js_parser/side_effects.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace qir::js_parser {

using js_ast::Expr;
using js_ast::Op;
using js_ast::Stmt;
namespace E = js_ast::E;
namespace S = js_ast::S;
using Tag = Expr::Tag;
using STag = Stmt::Tag;

namespace {

// Accepts only text whose value needs no further JavaScript conversion rules: "42" gives 42, while
// "-1", "1.5" and "042" give nothing. With at most 15 digits the value stays below 2^53, so the
// double holds it exactly.
std::optional<double> parseNumericString(std::string_view s) {
  // Only plain decimal integers: other forms ("0x", " 1 ", "1e3") are left
  // for the engine.
  if (s.empty() || s.size() > 15) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  // A lone "0" passes; only longer text with a leading zero is turned away.
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  // strtod needs a terminated string, which a string_view does not promise, hence the copy.
  return std::strtod(std::string(s).c_str(), nullptr);
}

// Nothing left can be spelled two ways, as no value or as a missing expression, and callers must
// treat both alike.
bool isEmpty(const std::optional<Expr>& e) { return !e || e->isMissing(); }

// A tree slot such as `b->right` needs an expression even when its operand vanished, so the gap is
// filled with a missing node at the old location.
Expr orMissing(const std::optional<Expr>& e, js_ast::Loc loc) { return e ? *e : Expr::missing(loc); }

/// An identifier that may go when its value is unused: a define said so,
/// or it names a symbol of this file.
bool isIdentifierRemovable(const std::vector<js_ast::Symbol>& symbols, const E::Identifier& id, bool keepReadsThatMayThrow) {
  // Inside `with`, a name may resolve to a property of the object and run a getter, so this test
  // comes before the flag that would allow removal.
  if (id.mustKeepDueToWithStmt()) return false;
  if (id.canBeRemovedIfUnused()) return true;
  js_ast::Ref ref = id.ref();
  // A ref without an entry in the symbol table cannot be looked up; it counts as removable. The
  // bounds test must stay ahead of the indexing below.
  if (!ref.isSymbol() || ref.innerIndex() >= symbols.size()) return true;
  using K = js_ast::Symbol::Kind;
  switch (symbols[ref.innerIndex()].kind) {
    // An undeclared name throws when read.
    case K::unbound: return false;
    // So do `let`, `const` and classes before their declaration runs.
    case K::other:
    case K::constant:
    case K::class_: return !keepReadsThatMayThrow;
    default: return true;
  }
}

}  // namespace

// Tells whether the whole expression can vanish, not whether a part of it can; simplifyUnusedExpr
// handles the partial case. With `keepReadsThatMayThrow` set, reads of imports and of `let`,
// `const` and class names count as effects, and the flag is passed down to every operand.
bool SideEffects::canBeRemovedIfUnused(const std::vector<js_ast::Symbol>& symbols, Expr expr,
                                       bool keepReadsThatMayThrow) {
  auto removable = [&](Expr x) { return canBeRemovedIfUnused(symbols, x, keepReadsThatMayThrow); };
  // Tail positions loop instead of recursing: a left-nested chain
  // (`a && b && c …`, `a, b, c …`) takes no stack per link.
  for (;;) switch (expr.tag()) {
    case Tag::e_boolean:
    case Tag::e_null:
    case Tag::e_undefined:
    case Tag::e_number:
    case Tag::e_big_int:
    case Tag::e_string:
    case Tag::e_reg_exp:
    case Tag::e_this:
    case Tag::e_function:
    case Tag::e_arrow:
    case Tag::e_import_meta:
    case Tag::e_missing: return true;
    // An imported binding of a module that has not run yet throws when read.
    case Tag::e_import_identifier: return !keepReadsThatMayThrow;
    case Tag::e_identifier: return isIdentifierRemovable(symbols, *expr.data.e_identifier(), keepReadsThatMayThrow);
    // The target is not examined: a property read may run a getter, so only the flag already set
    // on the node permits removal.
    case Tag::e_dot: return expr.data.e_dot()->can_be_removed_if_unused;
    case Tag::e_array:
      for (Expr item : expr.data.e_array()->items)
        if (!removable(item)) return false;
      return true;
    case Tag::e_object:
      for (const js_ast::Property& p : expr.data.e_object()->properties) {
        // A spread reads properties of another object and a computed key is converted to a
        // property name; both can run user code, so `{[k]: 1}` is kept.
        if (p.kind == js_ast::Property::Kind::spread || p.flags.is_computed) return false;
        if (p.value && !removable(*p.value)) return false;
      }
      return true;
    case Tag::e_class: return classCanBeRemovedIfUnused(symbols, *expr.data.e_class(), keepReadsThatMayThrow);
    case Tag::e_if: {
      E::If* e = expr.data.e_if();
      if (!removable(e->yes) || !removable(e->no)) return false;
      // Both branches are settled by now, so the test alone decides the answer and the loop goes
      // round with it.
      expr = e->test_;
      continue;
    }
    case Tag::e_unary: {
      E::Unary* u = expr.data.e_unary();
      // These three operators never convert their operand through user code, whereas `-x` may call
      // valueOf and `delete` or `++` change state. `typeof x` of an undeclared x still answers
      // false here, because the operand is judged as a plain read.
      if (u->op != Op::Code::un_not && u->op != Op::Code::un_void && u->op != Op::Code::un_typeof) return false;
      expr = u->value;
      continue;
    }
    case Tag::e_binary: {
      E::Binary* b = expr.data.e_binary();
      // The listed operators only compare without conversion, test truthiness or nullishness, or
      // discard a value. `a + b` and `a == b` fall to the default since they may call valueOf or
      // toString.
      switch (b->op) {
        case Op::Code::bin_strict_eq:
        case Op::Code::bin_strict_ne:
        case Op::Code::bin_nullish_coalescing:
        case Op::Code::bin_logical_or:
        case Op::Code::bin_logical_and:
        case Op::Code::bin_comma:
          if (!removable(b->right)) return false;
          expr = b->left;
          continue;
        default: return false;
      }
    }
    case Tag::e_call: {
      E::Call* c = expr.data.e_call();
      // The flag covers the call itself, not its arguments: a marked `f(g())` is still kept when
      // `g()` is not removable.
      if (!c->can_be_unwrapped_if_unused) return false;
      for (Expr a : c->args)
        if (!removable(a)) return false;
      return true;
    }
    case Tag::e_new: {
      E::New* n = expr.data.e_new();
      if (!n->can_be_unwrapped_if_unused) return false;
      for (Expr a : n->args)
        if (!removable(a)) return false;
      return true;
    }
    default: return false;
  }
}

// Creating a class evaluates its `extends` clause, computed keys and static initializers. Instance
// initializers run only on construction, but they are checked as well, so `class { x = f() }` is
// kept unless `f()` is removable.
bool SideEffects::classCanBeRemovedIfUnused(const std::vector<js_ast::Symbol>& symbols, const js_ast::Class& cls,
                                            bool keepReadsThatMayThrow) {
  auto removable = [&](Expr x) { return canBeRemovedIfUnused(symbols, x, keepReadsThatMayThrow); };
  if (cls.extends && !removable(*cls.extends)) return false;
  for (const js_ast::Property& p : cls.properties) {
    // A static block runs code when the class is created.
    if (p.class_static_block) return false;
    if (p.key && !removable(*p.key)) return false;
    if (p.value && !removable(*p.value)) return false;
    if (p.initializer && !removable(*p.initializer)) return false;
  }
  return true;
}

// Judges the pattern only; the value being destructured is not seen here and is the caller's to
// check. `{a: b = f()}` fails because the default may run `f()`, while a plain name passes through
// the default case.
bool SideEffects::bindingCanBeRemovedIfUnused(const std::vector<js_ast::Symbol>& symbols, js_ast::Binding binding,
                                              bool keepReadsThatMayThrow) {
  using js_ast::Binding;
  auto removable = [&](Expr x) { return canBeRemovedIfUnused(symbols, x, keepReadsThatMayThrow); };
  switch (binding.tag()) {
    case Binding::Tag::b_array:
      for (const js_ast::ArrayBinding& item : binding.data.b_array()->items) {
        if (!bindingCanBeRemovedIfUnused(symbols, item.binding, keepReadsThatMayThrow)) return false;
        if (item.default_value && !removable(*item.default_value)) return false;
      }
      return true;
    case Binding::Tag::b_object:
      for (const js_ast::B::Property& p : binding.data.b_object()->properties) {
        // A rest element has no property name to evaluate, so its key is skipped.
        if (!p.flags.is_spread && !removable(p.key)) return false;
        if (!bindingCanBeRemovedIfUnused(symbols, p.value, keepReadsThatMayThrow)) return false;
        if (p.default_value && !removable(*p.default_value)) return false;
      }
      return true;
    default: return true;
  }
}

// An empty result means the truthiness is unknown. A known value may still come from an expression
// that does work, so a caller that wants to drop the expression must also look at `side_effects`.
SideEffects::BooleanResult SideEffects::toBoolean(Expr e) {
  switch (e.tag()) {
    case Tag::e_null:
    case Tag::e_undefined: return {true, false, no_side_effects};
    case Tag::e_boolean: return {true, e.data.e_boolean(), no_side_effects};
    case Tag::e_number: {
      double v = e.data.e_number()->value;
      // Zero of either sign and NaN are the falsy numbers; the comparison with 0 covers -0.
      return {true, v != 0 && !std::isnan(v), no_side_effects};
    }
    case Tag::e_big_int: return {true, !e.data.e_big_int()->isZero(), no_side_effects};
    case Tag::e_string: return {true, !e.data.e_string()->empty(), no_side_effects};
    case Tag::e_function:
    case Tag::e_arrow:
    case Tag::e_reg_exp: return {true, true, no_side_effects};
    case Tag::e_object:
    case Tag::e_array:
    // Objects are truthy whatever they contain, but their items, values or keys are not inspected,
    // so effects are assumed.
    case Tag::e_class: return {true, true, could_have_side_effects};
    case Tag::e_unary: {
      E::Unary* u = e.data.e_unary();
      if (u->op == Op::Code::un_void) return {true, false, could_have_side_effects};
      if (u->op == Op::Code::un_typeof) return {true, true, could_have_side_effects};  // never ""
      if (u->op == Op::Code::un_not) {
        BooleanResult inner = toBoolean(u->value);
        // Negation adds no effects of its own, so the operand's verdict is passed on: `!0` is true
        // without effects, `!{}` is false with possible effects.
        if (inner.ok) return {true, !inner.value, inner.side_effects};
      }
      return {};
    }
    case Tag::e_binary: {
      E::Binary* b = e.data.e_binary();
      switch (b->op) {
        case Op::Code::bin_comma: {
          BooleanResult r = toBoolean(b->right);
          // The right operand gives the value, but the left one also runs and is not inspected, so
          // effects are assumed even for `(a, 1)`.
          if (r.ok) return {true, r.value, could_have_side_effects};
          return {};
        }
        case Op::Code::bin_logical_and: {
          BooleanResult r = toBoolean(b->right);
          // A falsy right side settles `x && 0`: a falsy x is itself the result, and a truthy x
          // yields 0. With a truthy right side the outcome depends on x, so it stays unknown.
          if (r.ok && !r.value) return {true, false, could_have_side_effects};
          return {};
        }
        case Op::Code::bin_logical_or: {
          BooleanResult r = toBoolean(b->right);
          // The mirror case: `x || 1` is truthy for every x, while `x || 0` depends on x.
          if (r.ok && r.value) return {true, true, could_have_side_effects};
          return {};
        }
        default: return {};
      }
    }
    default: return {};
  }
}

// The first member of the result says whether the answer is known, the second whether the value is
// null or undefined. Effects are not reported, so a known answer does not by itself allow the
// expression to be dropped.
SideEffects::NullOrUndefinedResult SideEffects::toNullOrUndefined(Expr e) {
  switch (e.tag()) {
    case Tag::e_null:
    case Tag::e_undefined: return {true, true};
    case Tag::e_boolean:
    case Tag::e_number:
    case Tag::e_big_int:
    case Tag::e_string:
    case Tag::e_function:
    case Tag::e_arrow:
    case Tag::e_object:
    case Tag::e_array:
    case Tag::e_class:
    case Tag::e_reg_exp: return {true, false};
    // A tagged template is a call: it may return anything.
    case Tag::e_template:
      if (e.data.e_template()->tag) return {};
      return {true, false};
    // `void` yields undefined; the other unary operators yield a number, bigint, boolean or
    // string, none of which is nullish.
    case Tag::e_unary: return {true, e.data.e_unary()->op == Op::Code::un_void};
    case Tag::e_binary: {
      E::Binary* b = e.data.e_binary();
      switch (b->op) {
        case Op::Code::bin_comma: return toNullOrUndefined(b->right);
        case Op::Code::bin_nullish_coalescing:
        case Op::Code::bin_logical_or:
        case Op::Code::bin_logical_and:
        case Op::Code::bin_assign:
        case Op::Code::bin_nullish_coalescing_assign:
        case Op::Code::bin_logical_or_assign:
        // These can hand back an operand unchanged, and that operand may be null or undefined.
        case Op::Code::bin_logical_and_assign: return {};
        default: return {true, false};  // arithmetic, comparisons, shifts, bitwise and their assignments
      }
    }
    default: return {};
  }
}

// Follows JavaScript's number conversion for literals. NaN for undefined is a known answer and
// differs from no answer, so callers must test the optional and not the number.
std::optional<double> SideEffects::toNumber(Expr e) {
  switch (e.tag()) {
    case Tag::e_number: return e.data.e_number()->value;
    case Tag::e_boolean: return e.data.e_boolean() ? 1.0 : 0.0;
    case Tag::e_null: return 0.0;
    case Tag::e_undefined: return NAN;
    case Tag::e_string: {
      E::String* s = e.data.e_string();
      if (s->empty()) return 0.0;
      if (!s->isUTF8()) return std::nullopt;
      return parseNumericString(s->utf8);
    }
    default: return std::nullopt;
  }
}

std::optional<std::string_view> SideEffects::toTypeof(Expr e) {
  switch (e.tag()) {
    case Tag::e_null: return "object";
    case Tag::e_undefined: return "undefined";
    case Tag::e_boolean: return "boolean";
    case Tag::e_number: return "number";
    case Tag::e_big_int: return "bigint";
    case Tag::e_string: return "string";
    case Tag::e_function:
    case Tag::e_arrow:
    case Tag::e_class: return "function";
    case Tag::e_object:
    case Tag::e_array:
    case Tag::e_reg_exp: return "object";
    case Tag::e_unary: {
      Op::Code op = e.data.e_unary()->op;
      if (op == Op::Code::un_void) return "undefined";
      if (op == Op::Code::un_typeof) return "string";
      if (op == Op::Code::un_not) return "boolean";
      // `-x` and `~x` may be a number or a bigint depending on the operand, so no single name
      // fits.
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// Answers strict equality between primitive literals; an empty result means not known. `null`
// against `undefined` gives known and unequal, which holds for `===` but not for `==`.
SideEffects::Equality SideEffects::eql(Expr a, Expr b) {
  if (!a.isPrimitiveLiteral() || !b.isPrimitiveLiteral()) return {};
  // Literals of two different kinds are never strictly equal.
  if (a.tag() != b.tag()) return {true, false};
  switch (a.tag()) {
    case Tag::e_null:
    case Tag::e_undefined: return {true, true};
    case Tag::e_boolean: return {true, a.data.e_boolean() == b.data.e_boolean()};
    // The double comparison has the semantics of `===`: NaN differs from itself, and 0 equals -0.
    case Tag::e_number: return {true, a.data.e_number()->value == b.data.e_number()->value};
    case Tag::e_string: return {true, a.data.e_string()->eql(*b.data.e_string())};
    // Two bigint literals are left undecided.
    default: return {};
  }
}

bool SideEffects::isPrimitiveWithSideEffects(Expr e) { return e.knownPrimitive(); }

// Returns what must still run when the value is not needed, or nothing if no work remains. Nodes
// are edited in place along the way, so the caller must use the result in place of the expression
// it passed. Arrays, objects and classes come back whole through the default case.
std::optional<Expr> SideEffects::simplifyUnusedExpr(const std::vector<js_ast::Symbol>& symbols, Expr e) {
  auto simplify = [&](Expr x) { return simplifyUnusedExpr(symbols, x); };
  // Tail positions loop instead of recursing, so that long chains of `&&`
  // or `!` in minified code take no stack per link.
  for (;;) switch (e.tag()) {
    case Tag::e_boolean:
    case Tag::e_null:
    case Tag::e_undefined:
    case Tag::e_number:
    case Tag::e_big_int:
    case Tag::e_string:
    case Tag::e_reg_exp:
    case Tag::e_function:
    case Tag::e_arrow:
    case Tag::e_this:
    case Tag::e_import_meta:
    case Tag::e_missing:
    case Tag::e_identifier:
    case Tag::e_import_identifier:
    case Tag::e_dot:
      // Passing true keeps reads that may throw, such as an import or a `let` before its
      // declaration, because dropping one would hide the error.
      if (canBeRemovedIfUnused(symbols, e, true)) return std::nullopt;
      return e;
    case Tag::e_unary: {
      E::Unary* u = e.data.e_unary();
      switch (u->op) {
        case Op::Code::un_not:
        case Op::Code::un_void: e = u->value; continue;
        case Op::Code::un_typeof:
          // `typeof x` never throws, even for an undeclared name.
          if (u->value.is(Tag::e_identifier)) return std::nullopt;
          e = u->value;
          continue;
        default: return e;
      }
    }
    case Tag::e_binary: {
      E::Binary* b = e.data.e_binary();
      switch (b->op) {
        case Op::Code::bin_nullish_coalescing:
        case Op::Code::bin_logical_or:
        case Op::Code::bin_logical_and: {
          std::optional<Expr> right = simplify(b->right);
          b->right = orMissing(right, b->right.loc);
          // A right side with work left needs the left as its guard, so `a && f()` stays. In `a &&
          // 1` nothing remains on the right, and only `a` is carried on.
          if (!isEmpty(right)) return e;
          e = b->left;
          continue;
        }
        case Op::Code::bin_loose_eq:
        case Op::Code::bin_loose_ne:
        case Op::Code::bin_strict_eq:
        case Op::Code::bin_strict_ne:
        case Op::Code::bin_comma: {
          // The link only keeps its operands' effects, joined by commas. A
          // left-nested chain (`a, b, c …`) goes link by link from the
          // inside, without recursion per link.
          auto dropsToOperands = [](const E::Binary& link) {
            switch (link.op) {
              case Op::Code::bin_comma:
              case Op::Code::bin_strict_eq:
              case Op::Code::bin_strict_ne: return true;
              // `==` may call valueOf on an object.
              case Op::Code::bin_loose_eq:
              case Op::Code::bin_loose_ne:
                // With primitives on both sides the comparison cannot reach user code, so it may
                // be split into its operands like `===`.
                return isPrimitiveWithSideEffects(link.left) && isPrimitiveWithSideEffects(link.right);
              default: return false;
            }
          };
          std::vector<Expr> rights;
          Expr inner = e;
          // Walks down the left side and collects the right operands outermost first. For `a(), 1,
          // b()` this gives `b()` then `1`, with `a()` as the innermost expression.
          for (;;) {
            auto* link = inner.data.as<E::Binary>();
            if (!link || !dropsToOperands(*link)) break;
            rights.push_back(link->right);
            inner = link->left;
          }
          // Only a loose comparison with an operand not known to be primitive stops at the very
          // first link; it is kept whole for its possible conversion calls.
          if (rights.empty()) return e;
          Expr joined = orMissing(simplify(inner), inner.loc);
          // Counting down restores source order, which the effects depend on. In the example `1`
          // simplifies to missing and drops out, leaving `a(), b()`.
          for (size_t i = rights.size(); i-- > 0;)
            joined = Expr::joinWithComma(joined, orMissing(simplify(rights[i]), rights[i].loc));
          if (joined.isMissing()) return std::nullopt;
          return joined;
        }
        default: return e;
      }
    }
    case Tag::e_if: {
      E::If* c = e.data.e_if();
      std::optional<Expr> yes = simplify(c->yes);
      std::optional<Expr> no = simplify(c->no);
      c->yes = orMissing(yes, c->yes.loc);
      c->no = orMissing(no, c->no.loc);
      // With both branches empty, only the effects of the test matter, so the loop continues on
      // the test.
      if (isEmpty(yes) && isEmpty(no)) {
        e = c->test_;
        continue;
      }
      // The remaining branch must run under the same condition: `c ? 1 : f()` becomes `c || f()`,
      // and `c ? f() : 1` becomes `c && f()` below.
      if (isEmpty(yes)) return Expr::joinWithLeftAssociativeOp(Op::Code::bin_logical_or, c->test_, c->no);
      if (isEmpty(no)) return Expr::joinWithLeftAssociativeOp(Op::Code::bin_logical_and, c->test_, c->yes);
      return e;
    }
    case Tag::e_call: {
      E::Call* c = e.data.e_call();
      if (!c->can_be_unwrapped_if_unused) return e;
      // A pure call: only its arguments still run.
      Expr running = Expr::missing(e.loc);
      // Arguments are simplified and joined left to right, so a marked `f(a(), 1)` leaves just
      // `a()`.
      for (Expr arg : c->args) running = Expr::joinWithComma(running, orMissing(simplify(arg), arg.loc));
      if (running.isMissing()) return std::nullopt;
      return running;
    }
    case Tag::e_new: {
      E::New* n = e.data.e_new();
      if (!n->can_be_unwrapped_if_unused) return e;
      if (n->args.empty()) return std::nullopt;
      // Unlike a call's arguments, these are joined as they stand, without simplifying each one.
      return Expr::joinAllWithComma(std::span<const Expr>(n->args.begin(), n->args.size()));
    }
    default: return e;
  }
}

// Valid only where the result is tested for truthiness, since the value itself may change: `!!x`
// becomes `x`. The operand of a `!` is updated in place.
Expr SideEffects::simplifyBoolean(Expr e) {
  if (auto* u = e.data.as<E::Unary>(); u && u->op == Op::Code::un_not) {
    if (auto* inner = u->value.data.as<E::Unary>(); inner && inner->op == Op::Code::un_not)
      return simplifyBoolean(inner->value);
    u->value = simplifyBoolean(u->value);
    return e;
  }
  if (auto* b = e.data.as<E::Binary>()) {
    BooleanResult r = toBoolean(b->right);
    // `x || false` and `x && true` have the truthiness of x. The right operand disappears, so it
    // must be free of effects; `x && {}` is therefore left alone.
    if (b->op == Op::Code::bin_logical_or && r.ok && !r.value && r.side_effects == no_side_effects) return b->left;
    if (b->op == Op::Code::bin_logical_and && r.ok && r.value && r.side_effects == no_side_effects) return b->left;
  }
  return e;
}

// Tells whether an unreachable statement still matters for the names it declares. Nested bodies
// are searched because `if (a) { var x }` declares x for the whole function; kinds not listed,
// such as functions, `try` and `switch`, are kept without a search.
bool SideEffects::shouldKeepStmtInDeadControlFlow(Stmt s) {
  switch (s.tag()) {
    case STag::s_break:
    case STag::s_continue:
    case STag::s_class:
    case STag::s_debugger:
    case STag::s_empty:
    case STag::s_expr:
    case STag::s_return:
    case STag::s_throw: return false;
    // `var` names are hoisted to the function and stay visible outside.
    case STag::s_local: return s.data.s_local()->kind == S::Local::Kind::k_var;
    case STag::s_block:
      for (Stmt inner : s.data.s_block()->stmts)
        if (shouldKeepStmtInDeadControlFlow(inner)) return true;
      return false;
    case STag::s_if: {
      S::If* i = s.data.s_if();
      return shouldKeepStmtInDeadControlFlow(i->yes) || (i->no && shouldKeepStmtInDeadControlFlow(*i->no));
    }
    case STag::s_for: {
      S::For* f = s.data.s_for();
      // Only the initializer and the body can hold a `var`; the test and update are expressions
      // and declare nothing.
      return (f->init && shouldKeepStmtInDeadControlFlow(*f->init)) || shouldKeepStmtInDeadControlFlow(f->body);
    }
    case STag::s_for_in: {
      S::ForIn* f = s.data.s_for_in();
      return shouldKeepStmtInDeadControlFlow(f->init) || shouldKeepStmtInDeadControlFlow(f->body);
    }
    case STag::s_for_of: {
      S::ForOf* f = s.data.s_for_of();
      return shouldKeepStmtInDeadControlFlow(f->init) || shouldKeepStmtInDeadControlFlow(f->body);
    }
    case STag::s_do_while: return shouldKeepStmtInDeadControlFlow(s.data.s_do_while()->body);
    case STag::s_while: return shouldKeepStmtInDeadControlFlow(s.data.s_while()->body);
    case STag::s_label: return shouldKeepStmtInDeadControlFlow(s.data.s_label()->stmt);
    default: return true;
  }
}

// True for a statement whose declarations belong to the scope directly around it, so its placement
// matters. A block answers false because its own braces hold its names. Unlisted kinds, including
// classes and functions, count as sensitive.
bool SideEffects::isScopeSensitive(Stmt s) {
  switch (s.tag()) {
    case STag::s_block:
    case STag::s_break:
    case STag::s_continue:
    case STag::s_debugger:
    case STag::s_directive:
    case STag::s_do_while:
    case STag::s_empty:
    case STag::s_expr:
    case STag::s_for_in:
    case STag::s_for_of:
    case STag::s_for:
    case STag::s_if:
    case STag::s_return:
    case STag::s_switch:
    case STag::s_throw:
    case STag::s_try:
    case STag::s_while:
    case STag::s_with: return false;
    // `let x` is bound to the enclosing block, while `var x` belongs to the function and is
    // unaffected by block boundaries.
    case STag::s_local: return s.data.s_local()->kind != S::Local::Kind::k_var;
    default: return true;
  }
}

}  // namespace qir::js_parser
