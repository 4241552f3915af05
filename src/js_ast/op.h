/*
 * Expands two macro lists into enums, counts and a constant lookup table, so that an operator's
 * code, text, level and word flag come from a single row and cannot drift apart. A code is the
 * index of its row, and the accessors go through that index. The classifying predicates mostly
 * compare codes by range, which makes the order of the rows part of the contract: prefix
 * operators, postfix operators, plain binary operators, then assignments. Levels are ordered the
 * same way, by their position in their own list, so that stronger binding means a larger number.
 */
#pragma once
// The operator table shared by the parser and the printer, the one table of
// precedence levels: 53 operators, each with its text, its precedence level
// and whether its text is a word.

#include <cstdint>
#include <string_view>

namespace qir::js_ast {

/// Precedence levels, lowest binding first; compared as integers.
#define QIR_OP_LEVELS(X) \
  X(lowest)              \
  X(comma)               \
  X(spread)              \
  X(yield)               \
  X(assign)              \
  X(conditional)         \
  X(nullish_coalescing)  \
  X(logical_or)          \
  X(logical_and)         \
  X(bitwise_or)          \
  X(bitwise_xor)         \
  X(bitwise_and)         \
  X(equals)              \
  X(compare)             \
  X(shift)               \
  X(add)                 \
  X(multiply)            \
  X(exponentiation)      \
  X(prefix)              \
  X(postfix)             \
  X(new_)                \
  X(call)                \
  X(member)

/// X(code, text, level, is_keyword), in code order.
#define QIR_OP_CODES(X)                                              \
  X(un_pos, "+", prefix, false)                                      \
  X(un_neg, "-", prefix, false)                                      \
  X(un_cpl, "~", prefix, false)                                      \
  X(un_not, "!", prefix, false)                                      \
  X(un_void, "void", prefix, true)                                   \
  X(un_typeof, "typeof", prefix, true)                               \
  X(un_delete, "delete", prefix, true)                               \
  X(un_pre_dec, "--", prefix, false)                                 \
  X(un_pre_inc, "++", prefix, false)                                 \
  X(un_post_dec, "--", postfix, false)                               \
  X(un_post_inc, "++", postfix, false)                               \
  X(bin_add, "+", add, false)                                        \
  X(bin_sub, "-", add, false)                                        \
  X(bin_mul, "*", multiply, false)                                   \
  X(bin_div, "/", multiply, false)                                   \
  X(bin_rem, "%", multiply, false)                                   \
  X(bin_pow, "**", exponentiation, false)                            \
  X(bin_lt, "<", compare, false)                                     \
  X(bin_le, "<=", compare, false)                                    \
  X(bin_gt, ">", compare, false)                                     \
  X(bin_ge, ">=", compare, false)                                    \
  X(bin_in, "in", compare, true)                                     \
  X(bin_instanceof, "instanceof", compare, true)                     \
  X(bin_shl, "<<", shift, false)                                     \
  X(bin_shr, ">>", shift, false)                                     \
  X(bin_u_shr, ">>>", shift, false)                                  \
  X(bin_loose_eq, "==", equals, false)                               \
  X(bin_loose_ne, "!=", equals, false)                               \
  X(bin_strict_eq, "===", equals, false)                             \
  X(bin_strict_ne, "!==", equals, false)                             \
  X(bin_nullish_coalescing, "??", nullish_coalescing, false)         \
  X(bin_logical_or, "||", logical_or, false)                         \
  X(bin_logical_and, "&&", logical_and, false)                       \
  X(bin_bitwise_or, "|", bitwise_or, false)                          \
  X(bin_bitwise_and, "&", bitwise_and, false)                        \
  X(bin_bitwise_xor, "^", bitwise_xor, false)                        \
  X(bin_comma, ",", comma, false)                                    \
  X(bin_assign, "=", assign, false)                                  \
  X(bin_add_assign, "+=", assign, false)                             \
  X(bin_sub_assign, "-=", assign, false)                             \
  X(bin_mul_assign, "*=", assign, false)                             \
  X(bin_div_assign, "/=", assign, false)                             \
  X(bin_rem_assign, "%=", assign, false)                             \
  X(bin_pow_assign, "**=", assign, false)                            \
  X(bin_shl_assign, "<<=", assign, false)                            \
  X(bin_shr_assign, ">>=", assign, false)                            \
  X(bin_u_shr_assign, ">>>=", assign, false)                         \
  X(bin_bitwise_or_assign, "|=", assign, false)                      \
  X(bin_bitwise_and_assign, "&=", assign, false)                     \
  X(bin_bitwise_xor_assign, "^=", assign, false)                     \
  X(bin_nullish_coalescing_assign, "?\?=", assign, false)             \
  X(bin_logical_or_assign, "||=", assign, false)                     \
  X(bin_logical_and_assign, "&&=", assign, false)

struct Op {
  // Values follow the list from lowest = 0 to member = 22, so inserting a level renumbers those
  // above it while comparisons between the existing ones keep their result.
  enum class Level : uint8_t {
#define QIR_X(name) name,
    // Each expansion defines QIR_X for its own purpose and undefines it at once, since the next
    // one redefines it with another body or parameter list.
    QIR_OP_LEVELS(QIR_X)
#undef QIR_X
  };
  // Every row contributes +1, so the constant expands to 0 +1 +1 and so on, and follows the list
  // without an extra enumerator in the enum.
  static constexpr unsigned kLevelCount = 0
#define QIR_X(name) +1
      QIR_OP_LEVELS(QIR_X)
#undef QIR_X
      ;

  // Unary codes take 0 to 10, plain binary operators and the comma 11 to 36, assignments 37 to 52.
  // A new operator has to go inside its group, or the range tests below will misclassify it.
  enum class Code : uint8_t {
#define QIR_X(name, text, level, kw) name,
    QIR_OP_CODES(QIR_X)
#undef QIR_X
  };
  static constexpr unsigned kCodeCount = 0
#define QIR_X(name, text, level, kw) +1
      QIR_OP_CODES(QIR_X)
#undef QIR_X
      ;

  // The text alone does not identify an operator: "-" belongs to both un_neg and bin_sub, which
  // differ in level (prefix against add).
  struct Entry {
    std::string_view text;
    Level level;
    bool is_keyword;
  };

  // Built from the same list as Code, so row i describes code i; for example, row 11 is bin_add
  // with "+", level add and no word flag.
  static constexpr Entry kTable[] = {
#define QIR_X(name, text, level, kw) {text, Level::level, kw},
      QIR_OP_CODES(QIR_X)
#undef QIR_X
  };

  // The index is not checked, so c must be one of the listed codes. The reference points into the
  // static table and stays valid for the whole run.
  static constexpr const Entry& entry(Code c) { return kTable[static_cast<unsigned>(c)]; }
  static constexpr std::string_view text(Code c) { return entry(c).text; }
  static constexpr Level level(Code c) { return entry(c).level; }
  // Word operators such as typeof, in and instanceof could fuse with a neighbouring identifier,
  // which punctuation cannot do.
  static constexpr bool isKeyword(Code c) { return entry(c).is_keyword; }
  /// The code's own name ("bin_add"), for messages and tests.
  static std::string_view name(Code c);
  static std::string_view levelName(Level l);

  // un_post_inc is the last unary code and bin_add comes right after it, so a listed code is
  // either unary or binary, never both.
  static constexpr bool isUnary(Code c) { return c <= Code::un_post_inc; }
  // The prefix forms end at un_pre_inc (8); the postfix -- and ++ are 9 and 10, so they are unary
  // but not prefix.
  static constexpr bool isPrefix(Code c) { return c <= Code::un_pre_inc; }
  // Also true for the comma and for assignments, which come after bin_add; test isAssign first
  // where those need other handling.
  static constexpr bool isBinary(Code c) { return c >= Code::bin_add; }
  /// `=` and every compound assignment.
  static constexpr bool isAssign(Code c) { return c >= Code::bin_assign; }
  /// ++ and -- in either position.
  static constexpr bool isUpdate(Code c) {
    return c == Code::un_pre_dec || c == Code::un_pre_inc || c == Code::un_post_dec || c == Code::un_post_inc;
  }
  /// Whether an operator also takes part in short-circuit evaluation.
  static constexpr bool isShortCircuit(Code c) {
    // Named one by one because the codes lie in two separate runs: the plain operators at 30 to 32
    // and their assignment forms at 50 to 52.
    return c == Code::bin_logical_or || c == Code::bin_logical_and || c == Code::bin_nullish_coalescing ||
           c == Code::bin_logical_or_assign || c == Code::bin_logical_and_assign ||
           c == Code::bin_nullish_coalescing_assign;
  }
  /// The plain operator of a compound assignment (`+=` -> `+`); the code itself otherwise.
  static constexpr Code binaryOfAssign(Code c) {
    // A fixed offset between the two groups would not work, as their orders differ: bin_add_assign
    // is 27 above bin_add, but bin_shl_assign is only 21 above bin_shl.
    switch (c) {
      case Code::bin_add_assign: return Code::bin_add;
      case Code::bin_sub_assign: return Code::bin_sub;
      case Code::bin_mul_assign: return Code::bin_mul;
      case Code::bin_div_assign: return Code::bin_div;
      case Code::bin_rem_assign: return Code::bin_rem;
      case Code::bin_pow_assign: return Code::bin_pow;
      case Code::bin_shl_assign: return Code::bin_shl;
      case Code::bin_shr_assign: return Code::bin_shr;
      case Code::bin_u_shr_assign: return Code::bin_u_shr;
      case Code::bin_bitwise_or_assign: return Code::bin_bitwise_or;
      case Code::bin_bitwise_and_assign: return Code::bin_bitwise_and;
      case Code::bin_bitwise_xor_assign: return Code::bin_bitwise_xor;
      // The three logical assignments map to operators that still short-circuit, so the right side
      // of the result is evaluated conditionally too.
      case Code::bin_nullish_coalescing_assign: return Code::bin_nullish_coalescing;
      case Code::bin_logical_or_assign: return Code::bin_logical_or;
      case Code::bin_logical_and_assign: return Code::bin_logical_and;
      // Plain bin_assign ends up here as well and comes back unchanged, so a result equal to the
      // argument means there is no operator to split off.
      default: return c;
    }
  }
};

// Adding or removing a row stops the build until the number is updated. Only the count is checked:
// two swapped rows would pass, even if that broke a range test above.
static_assert(Op::kCodeCount == 53);
static_assert(Op::kLevelCount == 23);

// Steps to a neighbouring level, as in add + 1 = multiply, for asking an operand to bind more
// tightly than its operator. Nothing is clamped, so the result has to stay between lowest and
// member.
constexpr Op::Level operator+(Op::Level l, int n) { return static_cast<Op::Level>(static_cast<int>(l) + n); }
// The same step downwards: add - 1 is shift. Below lowest the uint8_t wraps, so lowest - 1 becomes
// 255 and compares above every listed level.
constexpr Op::Level operator-(Op::Level l, int n) { return static_cast<Op::Level>(static_cast<int>(l) - n); }

}  // namespace qir::js_ast
