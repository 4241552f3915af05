/*
 * Evaluates JavaScript operators on operands whose values are already known, so that an expression
 * can be replaced by its result. The unary and binary folders switch on the operator, read
 * operands from literal nodes or through SideEffects, and return the result, or nullopt when the
 * expression has to stay. Integer operators go through the 32-bit conversions first, and string
 * joining takes its text from the primitive-to-text conversion and keeps it in the arena. No state
 * survives between calls.
 */
#include "js_parser/fold.h"

#include "js_ast/number_text.h"
#include "js_parser/side_effects.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qir::js_parser::fold {

using js_ast::Expr;
using js_ast::Loc;
using js_ast::Op;
namespace E = js_ast::E;
using Tag = Expr::Tag;

// Reduces modulo 2^32 before the cast, because casting a double outside the target's range is
// undefined in C++. fmod keeps the sign of its dividend, so -1 stays -1 and the correction makes
// it 4294967295.
uint32_t toUint32(double value) {
  if (!std::isfinite(value)) return 0;
  double t = std::trunc(value);
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

// Reinterprets the same 32 bits as signed: 4294967295 becomes -1.
int32_t toInt32(double value) { return static_cast<int32_t>(toUint32(value)); }

double power(double a, double b) {
  // JavaScript differs from C here: a NaN exponent always gives NaN, and
  // (+-1) ** (+-Infinity) is NaN.
  if (std::isnan(b)) return NAN;
  // Needed because C's pow gives 1 for these operands.
  if (std::isinf(b) && std::fabs(a) == 1) return NAN;
  return std::pow(a, b);
}

/// JavaScript's Number::toString: the shortest digits that read back as
/// the same number, placed as the language places them.
std::optional<std::string_view> toStringText(Expr e, js_ast::Arena& arena) {
  switch (e.tag()) {
    case Tag::e_string: {
      E::String* s = e.data.e_string();
      return s->string(arena);
    }
    case Tag::e_null: return "null";
    case Tag::e_undefined: return "undefined";
    case Tag::e_boolean: return e.data.e_boolean() ? "true" : "false";
    case Tag::e_number: {
      // The digits are written in a local buffer, so they are copied to the arena to outlive this
      // call.
      js_ast::NumberText buf;
      return arena.copyString(js_ast::numberToText(e.data.e_number()->value, buf));
    }
    // Big integers land here too, so a concatenation with one is not folded.
    default: return std::nullopt;
  }
}

static Expr number(double v, Loc loc) { return Expr::init(E::Number{v}, loc); }

std::optional<Expr> foldUnary(Op::Code op, Expr value, Loc loc, js_ast::Arena& arena) {
  switch (op) {
    case Op::Code::un_not:
      // The operand disappears from the result, so a known truth value is not enough: evaluating
      // it must also have no side effects.
      if (auto b = SideEffects::toBoolean(value); b.ok && b.side_effects == SideEffects::no_side_effects)
        return Expr::boolean(!b.value, loc);
      return std::nullopt;
    case Op::Code::un_neg:
      if (auto* n = value.data.as<E::Number>()) return number(-n->value, loc);
      return std::nullopt;
    case Op::Code::un_pos:
      if (value.is(Tag::e_number)) return value;
      // Unary plus on a big integer throws at run time, so that expression must remain.
      if (value.isPrimitiveLiteral() && !value.is(Tag::e_big_int)) {
        if (auto n = SideEffects::toNumber(value)) return number(*n, loc);
      }
      return std::nullopt;
    case Op::Code::un_cpl:
      // The operand is truncated to 32 bits first: ~3.7 works on 3 and gives -4.
      if (auto* n = value.data.as<E::Number>()) return number(static_cast<double>(~toInt32(n->value)), loc);
      return std::nullopt;
    case Op::Code::un_void:
      if (value.isPrimitiveLiteral()) return Expr::empty(Tag::e_undefined, loc);
      return std::nullopt;
    case Op::Code::un_typeof:
      // The type name may be known for more than literals, but only a literal can be dropped
      // without losing an evaluation.
      if (auto name = SideEffects::toTypeof(value); name && value.isPrimitiveLiteral())
        return Expr::init(E::String(*name), loc);
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<Expr> foldBinary(Op::Code op, Expr left, Expr right, Loc loc, js_ast::Arena& arena, bool numericOnly) {
  using C = Op::Code;
  auto* ln = left.data.as<E::Number>();
  auto* rn = right.data.as<E::Number>();
  switch (op) {
    case C::bin_add:
      // Without numericOnly, two numbers fall through to the string test, fail it and stay
      // unfolded.
      if (ln && rn && numericOnly) return number(ln->value + rn->value, loc);
      if (left.is(Tag::e_string) || right.is(Tag::e_string)) {
        // The joined text is held as UTF-16, the decoded form that the
        // printer escapes (a UTF-8 view is printed as the source wrote it).
        std::u16string joined;
        // Appends one operand to the joined text, or returns false to abandon the whole fold. For
        // "a" + 1 it adds the unit for a, then the digit 1 from toStringText.
        auto add = [&](Expr side) -> bool {
          if (auto* s = side.data.as<E::String>()) {
            if (!s->isUTF8()) {
              joined.append(s->value);
              return true;
            }
            for (char c : s->utf8) {
              // A byte of 0x80 or more is part of a multi-byte sequence, so widening it alone
              // would produce wrong UTF-16 units.
              if (static_cast<unsigned char>(c) >= 0x80) return false;
              joined.push_back(static_cast<char16_t>(c));
            }
            return true;
          }
          auto text = toStringText(side, arena);
          if (!text) return false;
          for (char c : *text) joined.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
          return true;
        };
        if (!add(left) || !add(right)) return std::nullopt;
        // The local string dies on return, so its units move to the arena before the node gets a
        // view of them.
        char16_t* units = arena.allocArray<char16_t>(joined.size() ? joined.size() : 1);
        for (size_t i = 0; i < joined.size(); i++) units[i] = joined[i];
        if (joined.empty()) return Expr::init(E::String(std::string_view()), loc);
        return Expr::init(E::String(std::u16string_view(units, joined.size())), loc);
      }
      return std::nullopt;
    case C::bin_sub:
      if (ln && rn && numericOnly) return number(ln->value - rn->value, loc);
      return std::nullopt;
    case C::bin_mul:
      if (ln && rn && numericOnly) return number(ln->value * rn->value, loc);
      return std::nullopt;
    case C::bin_div:
      if (ln && rn && numericOnly) return number(ln->value / rn->value, loc);
      return std::nullopt;
    case C::bin_rem:
      // fmod takes the dividend's sign, as JavaScript's remainder does: -5 % 3 is -2.
      if (ln && rn && numericOnly) return number(std::fmod(ln->value, rn->value), loc);
      return std::nullopt;
    case C::bin_pow:
      if (ln && rn && numericOnly) return number(power(ln->value, rn->value), loc);
      return std::nullopt;
    case C::bin_shl:
      // Shifts the unsigned form and converts afterwards, so bits may move into the sign position.
      // The count uses its low five bits: 1 << 33 shifts by 1 and gives 2.
      if (ln && rn && numericOnly)
        return number(static_cast<double>(static_cast<int32_t>(toUint32(ln->value) << (toUint32(rn->value) & 31))), loc);
      return std::nullopt;
    case C::bin_shr:
      if (ln && rn && numericOnly) return number(static_cast<double>(toInt32(ln->value) >> (toUint32(rn->value) & 31)), loc);
      return std::nullopt;
    case C::bin_u_shr:
      // Stays unsigned to the end, so -1 >>> 0 gives 4294967295, where the signed shift above
      // would keep -1.
      if (ln && rn && numericOnly) return number(static_cast<double>(toUint32(ln->value) >> (toUint32(rn->value) & 31)), loc);
      return std::nullopt;
    case C::bin_bitwise_and:
      if (ln && rn && numericOnly) return number(static_cast<double>(toInt32(ln->value) & toInt32(rn->value)), loc);
      return std::nullopt;
    case C::bin_bitwise_or:
      if (ln && rn && numericOnly) return number(static_cast<double>(toInt32(ln->value) | toInt32(rn->value)), loc);
      return std::nullopt;
    case C::bin_bitwise_xor:
      if (ln && rn && numericOnly) return number(static_cast<double>(toInt32(ln->value) ^ toInt32(rn->value)), loc);
      return std::nullopt;
    case C::bin_strict_eq:
    case C::bin_strict_ne:
      if (auto eq = SideEffects::eql(left, right); eq.ok)
        return Expr::boolean(op == C::bin_strict_eq ? eq.equal : !eq.equal, loc);
      return std::nullopt;
    case C::bin_loose_eq:
    case C::bin_loose_ne: {
      std::optional<bool> eq;
      auto ln0 = SideEffects::toNullOrUndefined(left), rn0 = SideEffects::toNullOrUndefined(right);
      if (ln0.ok && rn0.ok && left.isPrimitiveLiteral() && right.isPrimitiveLiteral()) {
        // Null and undefined equal each other and no other primitive, so null == undefined is true
        // and null == 0 is false.
        if (ln0.value || rn0.value) {
          eq = ln0.value && rn0.value;
        } else if (left.tag() == right.tag()) {
          if (auto same = SideEffects::eql(left, right); same.ok) eq = same.equal;
        }
      }
      if (eq) return Expr::boolean(op == C::bin_loose_eq ? *eq : !*eq, loc);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

}  // namespace qir::js_parser::fold
