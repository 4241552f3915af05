// The syntax-tree model: operator table, Ref packing, tree operations and
// string payloads.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "js_ast/ast.h"
#include "js_ast/import_record.h"
#include "js_ast/scope.h"
#include "js_ast/symbol.h"
#include "global/fmt.h"
#include "string_immutable/wyhash.h"

using namespace qir::js_ast;

namespace {

Loc at(int32_t pos) { return Loc{pos}; }

// The symbol is named by its inner index alone, in source 0, and show() prints it as "id" and that
// index. The operand helpers below build on this, so a tree's text tells which operand went where.
Expr ident(uint32_t inner, int32_t pos = 0) { return Expr::init(E::Identifier{Ref(inner, 0)}, at(pos)); }
Expr num(double v, int32_t pos = 0) { return Expr::init(E::Number{v}, at(pos)); }
// The node takes the location of its left operand, and un() that of its only operand. Tests that
// check locations therefore set them on the leaves.
Expr bin(Op::Code op, Expr a, Expr b) { return Expr::init(E::Binary{a, b, op}, a.loc); }
Expr un(Op::Code op, Expr v) { return Expr::init(E::Unary{op, v}, v.loc); }
// The node refers to the characters passed in and does not copy them, so the text must outlive it.
// String literals do.
Expr str(std::string_view s) { return Expr::init(E::String(s), at(0)); }
// The digits are given without the trailing n but with their base prefix, so 0x10n is passed as
// "0x10".
Expr bigint(std::string_view digits) { return Expr::init(E::BigInt{digits}, at(0)); }

/// A compact text of an expression, for comparing tree shapes.
std::string show(Expr e) {
  // Kinds without a case of their own fall to the tag name at the end, so two different nodes of
  // such a kind look the same in a comparison.
  switch (e.tag()) {
    case Expr::Tag::e_identifier: return "id" + std::to_string(e.data.e_identifier()->ref().innerIndex());
    case Expr::Tag::e_number: {
      double v = e.data.e_number()->value;
      // NaN has to be caught before the conversion below, since turning it into an integer is
      // undefined.
      if (std::isnan(v)) return "NaN";
      // The fraction is cut off, so 1.5 would show as "1". Tests that compare numbers through this
      // text use whole values.
      std::string s = std::to_string(static_cast<long long>(v));
      // The integer conversion loses the sign of zero, so the sign bit is read from the double to
      // tell -0 from 0.
      return std::signbit(v) && v == 0 ? "-0" : s;
    }
    case Expr::Tag::e_boolean: return e.data.e_boolean() ? "true" : "false";
    case Expr::Tag::e_missing: return "<missing>";
    case Expr::Tag::e_binary: {
      E::Binary* b = e.data.e_binary();
      // Each binary node gets its own parentheses, with no regard to precedence, so the text shows
      // how operators are nested: "((id1 , id2) , id3)" differs from "(id1 , (id2 , id3))".
      return "(" + show(b->left) + " " + std::string(Op::text(b->op)) + " " + show(b->right) + ")";
    }
    case Expr::Tag::e_unary: {
      E::Unary* u = e.data.e_unary();
      return std::string(Op::text(u->op)) + show(u->value);
    }
    case Expr::Tag::e_spread: return "..." + show(e.data.e_spread()->value);
    // Reads the UTF-8 field without converting, so it suits strings made from UTF-8 text, as str()
    // makes them.
    case Expr::Tag::e_string: return "'" + std::string(e.data.e_string()->utf8) + "'";
    case Expr::Tag::e_array: {
      std::string s = "[";
      // A text longer than the opening bracket means an item was already written, so the separator
      // goes before every item but the first.
      for (Expr item : e.data.e_array()->items) s += (s.size() > 1 ? ", " : "") + show(item);
      return s + "]";
    }
    case Expr::Tag::e_object: {
      std::string s = "{";
      for (const Property& p : e.data.e_object()->properties) {
        if (s.size() > 1) s += ", ";
        // A spread has only a value to show. It is handled before the line that reads the key, so
        // its key is never looked at.
        if (p.kind == Property::Kind::spread) {
          s += "..." + show(*p.value);
          continue;
        }
        // Key and value are both read unchecked here. A property without a value, such as the one
        // in the AsProperty test, must not be passed to show().
        s += show(*p.key) + ": " + show(*p.value);
        if (p.initializer) s += " = " + show(*p.initializer);
      }
      return s + "}";
    }
    case Expr::Tag::e_dot: return show(e.data.e_dot()->target) + "." + std::string(e.data.e_dot()->name);
    default: return std::string(Expr::tagName(e.tag()));
  }
}

// Tests that make Expr or Stmt nodes run on this fixture, which creates the Store before the body
// and resets it afterwards. Nodes must not be kept beyond the test that made them. Tests that only
// read tables, pack Refs or build string payloads as plain values use TEST instead.
class AstTest : public ::testing::Test {
 protected:
  void SetUp() override { Store::create(); }
  void TearDown() override { Store::reset(); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Operator table

TEST(OpTable, CountsAndEveryEntry) {
  // These counts make a new operator or level fail here first, as a reminder that the tables below
  // need the matching entry.
  EXPECT_EQ(Op::kCodeCount, 53u);
  EXPECT_EQ(Op::kLevelCount, 23u);
  struct Case {
    Op::Code code;
    // Texts are not unique: prefix and postfix "++" share one and differ by code and level (18 and
    // 19). The entry for the nullish assignment escapes its second question mark, because the
    // three characters together are a trigraph for # in older C++ standards.
    std::string_view text;
    int level;
    bool keyword;
  };
  // Level numbers as the printer relies on them.
  const std::vector<Case> cases = {
      {Op::Code::un_pos, "+", 18, false},          {Op::Code::un_neg, "-", 18, false},
      {Op::Code::un_cpl, "~", 18, false},          {Op::Code::un_not, "!", 18, false},
      {Op::Code::un_void, "void", 18, true},       {Op::Code::un_typeof, "typeof", 18, true},
      {Op::Code::un_delete, "delete", 18, true},   {Op::Code::un_pre_dec, "--", 18, false},
      {Op::Code::un_pre_inc, "++", 18, false},     {Op::Code::un_post_dec, "--", 19, false},
      {Op::Code::un_post_inc, "++", 19, false},    {Op::Code::bin_add, "+", 15, false},
      {Op::Code::bin_sub, "-", 15, false},         {Op::Code::bin_mul, "*", 16, false},
      {Op::Code::bin_div, "/", 16, false},         {Op::Code::bin_rem, "%", 16, false},
      {Op::Code::bin_pow, "**", 17, false},        {Op::Code::bin_lt, "<", 13, false},
      {Op::Code::bin_le, "<=", 13, false},         {Op::Code::bin_gt, ">", 13, false},
      {Op::Code::bin_ge, ">=", 13, false},         {Op::Code::bin_in, "in", 13, true},
      {Op::Code::bin_instanceof, "instanceof", 13, true},
      {Op::Code::bin_shl, "<<", 14, false},        {Op::Code::bin_shr, ">>", 14, false},
      {Op::Code::bin_u_shr, ">>>", 14, false},     {Op::Code::bin_loose_eq, "==", 12, false},
      {Op::Code::bin_loose_ne, "!=", 12, false},   {Op::Code::bin_strict_eq, "===", 12, false},
      {Op::Code::bin_strict_ne, "!==", 12, false}, {Op::Code::bin_nullish_coalescing, "??", 6, false},
      {Op::Code::bin_logical_or, "||", 7, false},  {Op::Code::bin_logical_and, "&&", 8, false},
      {Op::Code::bin_bitwise_or, "|", 9, false},   {Op::Code::bin_bitwise_and, "&", 11, false},
      {Op::Code::bin_bitwise_xor, "^", 10, false}, {Op::Code::bin_comma, ",", 1, false},
      {Op::Code::bin_assign, "=", 4, false},       {Op::Code::bin_add_assign, "+=", 4, false},
      {Op::Code::bin_sub_assign, "-=", 4, false},  {Op::Code::bin_mul_assign, "*=", 4, false},
      {Op::Code::bin_div_assign, "/=", 4, false},  {Op::Code::bin_rem_assign, "%=", 4, false},
      {Op::Code::bin_pow_assign, "**=", 4, false}, {Op::Code::bin_shl_assign, "<<=", 4, false},
      {Op::Code::bin_shr_assign, ">>=", 4, false}, {Op::Code::bin_u_shr_assign, ">>>=", 4, false},
      {Op::Code::bin_bitwise_or_assign, "|=", 4, false},
      {Op::Code::bin_bitwise_and_assign, "&=", 4, false},
      {Op::Code::bin_bitwise_xor_assign, "^=", 4, false},
      {Op::Code::bin_nullish_coalescing_assign, "?\?=", 4, false},
      {Op::Code::bin_logical_or_assign, "||=", 4, false},
      {Op::Code::bin_logical_and_assign, "&&=", 4, false},
  };
  // Together with the check that each code equals its position, this proves the table covers every
  // code once. An ASSERT is used because the loop gives no useful result on a table of another
  // size.
  ASSERT_EQ(cases.size(), 53u);
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(Op::name(c.code));
    EXPECT_EQ(static_cast<size_t>(c.code), i) << "codes are in table order";
    EXPECT_EQ(Op::text(c.code), c.text);
    EXPECT_EQ(static_cast<int>(Op::level(c.code)), c.level);
    EXPECT_EQ(Op::isKeyword(c.code), c.keyword);
    // The class of an operator follows from its position: 0 to 10 are unary, 11 to 52 binary, and
    // 37 to 52 assignments, which count as binary too. An operator added in the middle shifts
    // these bounds, so it has to join the right group.
    EXPECT_EQ(Op::isUnary(c.code), i <= 10);
    EXPECT_EQ(Op::isBinary(c.code), i >= 11);
    EXPECT_EQ(Op::isAssign(c.code), i >= 37);
  }
}

TEST(OpTable, LevelsLowestFirstWithPrinterNames) {
  // Each level is paired with its number, from 0 for lowest to 22 for member. The order is the
  // precedence order, so a tighter-binding operator has the greater number.
  const std::vector<std::pair<Op::Level, int>> levels = {
      {Op::Level::lowest, 0},       {Op::Level::comma, 1},          {Op::Level::spread, 2},
      {Op::Level::yield, 3},        {Op::Level::assign, 4},         {Op::Level::conditional, 5},
      {Op::Level::nullish_coalescing, 6}, {Op::Level::logical_or, 7}, {Op::Level::logical_and, 8},
      {Op::Level::bitwise_or, 9},   {Op::Level::bitwise_xor, 10},   {Op::Level::bitwise_and, 11},
      {Op::Level::equals, 12},      {Op::Level::compare, 13},       {Op::Level::shift, 14},
      {Op::Level::add, 15},         {Op::Level::multiply, 16},      {Op::Level::exponentiation, 17},
      {Op::Level::prefix, 18},      {Op::Level::postfix, 19},       {Op::Level::new_, 20},
      {Op::Level::call, 21},        {Op::Level::member, 22},
  };
  for (auto [level, value] : levels) EXPECT_EQ(static_cast<int>(level), value) << Op::levelName(level);
  EXPECT_EQ(Op::levelName(Op::Level::new_), "new");
  EXPECT_TRUE(Op::Level::add < Op::Level::multiply);
  // Adding to or subtracting from a level gives the neighbouring one: add is 15 and multiply 16,
  // prefix 18 and exponentiation 17. A level inserted between two of these would break code that
  // steps by one.
  EXPECT_EQ(Op::Level::add + 1, Op::Level::multiply);
  EXPECT_EQ(Op::Level::prefix - 1, Op::Level::exponentiation);
}

TEST(OpTable, CompoundAssignmentsMapToTheirOperator) {
  // The last two rows are the cases with nothing to strip: plain "=" has no operator of its own
  // and "*" is not an assignment, and both come back unchanged. A caller can thus tell by
  // comparing the result with its argument.
  const std::vector<std::pair<Op::Code, Op::Code>> cases = {
      {Op::Code::bin_add_assign, Op::Code::bin_add},
      {Op::Code::bin_u_shr_assign, Op::Code::bin_u_shr},
      {Op::Code::bin_bitwise_xor_assign, Op::Code::bin_bitwise_xor},
      {Op::Code::bin_nullish_coalescing_assign, Op::Code::bin_nullish_coalescing},
      {Op::Code::bin_logical_and_assign, Op::Code::bin_logical_and},
      {Op::Code::bin_assign, Op::Code::bin_assign},
      {Op::Code::bin_mul, Op::Code::bin_mul},
  };
  for (auto [from, to] : cases) EXPECT_EQ(Op::binaryOfAssign(from), to) << Op::name(from);
}

// ---------------------------------------------------------------------------
// Ref

TEST(RefTest, Packing) {
  // The low 30 bits hold the source index, the next 30 the inner index, and bit 60 marks a slice
  // of source contents. Inner 5 and source 7 with the mark give (1 << 60) | (5 << 30) | 7. Each
  // index can be at most 0x3fffffff.
  struct Case {
    uint32_t inner, source;
    bool slice;
    uint64_t bits;
  };
  const std::vector<Case> cases = {
      {0, 0, false, 0},
      {1, 0, false, uint64_t{1} << 30},
      {0, 1, false, 1},
      {0x3fffffff, 0x3fffffff, false, 0x0fffffffffffffffULL},
      {5, 7, true, (uint64_t{1} << 60) | (uint64_t{5} << 30) | 7},
      {0x3fffffff, 0, false, uint64_t{0x3fffffff} << 30},
  };
  for (const Case& c : cases) {
    Ref r(c.inner, c.source, c.slice);
    EXPECT_EQ(r.asU64(), c.bits);
    EXPECT_EQ(r.innerIndex(), c.inner);
    EXPECT_EQ(r.sourceIndex(), c.source);
    EXPECT_EQ(r.isSourceContentsSlice(), c.slice);
    // Reading the bits back must give an equal Ref, so the packed word can stand in for the Ref
    // wherever one is stored.
    EXPECT_EQ(Ref::fromBits(c.bits), r);
  }
  // None has both indexes at their greatest value and no slice mark, the same word as the fourth
  // case above. That pair of indexes therefore cannot name a real symbol.
  EXPECT_EQ(Ref::None.asU64(), 0x0fffffffffffffffULL);
  EXPECT_TRUE(Ref::None.isNull());
  EXPECT_FALSE(Ref(0, 0).isNull()) << "source 0, inner 0 names a symbol";
  EXPECT_TRUE(Ref(0, 0).isSymbol());
  // A slice shares the two index fields with symbols, so only the mark tells them apart. Note the
  // order of arguments: sourceSlice takes the source first, the constructor takes the inner index
  // first.
  EXPECT_FALSE(Ref::sourceSlice(3, 4).isSymbol());
  EXPECT_EQ(Ref::sourceSlice(3, 4).sourceIndex(), 3u);
  EXPECT_EQ(Ref::sourceSlice(3, 4).innerIndex(), 4u);
  // Flags that records pack above bit 60 are not part of the Ref.
  EXPECT_EQ(Ref::fromBits(0x4fffffffffffffffULL), Ref::None);
  // Swapping the two indexes gives another Ref, which would fail if they were combined without
  // regard to their place.
  EXPECT_NE(Ref(1, 2), Ref(2, 1));
  EXPECT_NE(std::hash<Ref>()(Ref(1, 0)), std::hash<Ref>()(Ref(2, 0)));
}

TEST_F(AstTest, IdentifierWordKeepsRefAndFlagsApart) {
  E::Identifier id{Ref(12, 3)};
  id.setCanBeRemovedIfUnused(true);
  id.setCallCanBeUnwrappedIfUnused(true);
  EXPECT_EQ(id.ref(), Ref(12, 3));
  EXPECT_TRUE(id.canBeRemovedIfUnused());
  EXPECT_FALSE(id.mustKeepDueToWithStmt());
  // The flags live in the same word as the Ref, above its bits. Replacing the Ref must change only
  // its own part, and clearing a flag below must leave the other part alone.
  id.setRef(Ref(99, 1));
  EXPECT_EQ(id.ref(), Ref(99, 1));
  EXPECT_TRUE(id.callCanBeUnwrappedIfUnused()) << "setRef keeps the flags";
  id.setCanBeRemovedIfUnused(false);
  EXPECT_FALSE(id.canBeRemovedIfUnused());
  // The define table's "no symbol, removable" word.
  E::Identifier define;
  // Bits 0 to 59 are set, which is Ref::None, and above them only bit 62. That one bit is what
  // makes the identifier removable, while the Ref part still reads as null.
  define.bits = 0x4fffffffffffffffULL;
  EXPECT_TRUE(define.ref().isNull());
  EXPECT_TRUE(define.canBeRemovedIfUnused());
}

// ---------------------------------------------------------------------------
// Node construction

TEST_F(AstTest, NodesCarryTagLocationAndPayload) {
  Expr t = Expr::init(E::Boolean{true}, at(3));
  EXPECT_EQ(t.tag(), Expr::Tag::e_boolean);
  // A boolean is read from the node as a value, whereas e_number() and most other accessors used
  // here give a pointer to the payload.
  EXPECT_TRUE(t.data.e_boolean());
  EXPECT_EQ(t.loc.start, 3);
  EXPECT_FALSE(Expr::init(E::Boolean{false}, at(0)).data.e_boolean());
  EXPECT_EQ(Expr::init(E::Null{}, at(1)).tag(), Expr::Tag::e_null);
  EXPECT_EQ(Expr::init(E::This{}, at(1)).tag(), Expr::Tag::e_this);
  Expr n = num(42, 9);
  EXPECT_EQ(n.data.e_number()->value, 42);
  // Asking for a payload of another kind gives null, so as<>() can serve as test and access in one
  // step.
  EXPECT_EQ(n.data.as<E::String>(), nullptr);
  EXPECT_EQ(n.data.as<E::Number>(), n.data.e_number());
  Stmt s = Stmt::init(S::Return{n}, at(2));
  EXPECT_EQ(s.tag(), Stmt::Tag::s_return);
  EXPECT_EQ(s.data.s_return()->value->data.e_number()->value, 42);
  EXPECT_EQ(Stmt::init(S::Empty{}, at(0)).tag(), Stmt::Tag::s_empty);
  // Bindings are allocated in an arena that the caller passes, unlike Expr and Stmt, whose init()
  // takes none. The arena has to live as long as the binding is used.
  Arena arena;
  Binding b = Binding::alloc(arena, B::Identifier{Ref(4, 0)}, at(5));
  EXPECT_EQ(b.data.b_identifier()->ref, Ref(4, 0));
  EXPECT_EQ(Binding::alloc(arena, B::Missing{}, at(0)).tag(), Binding::Tag::b_missing);
  // Default-made nodes are the harmless empty kinds, never a null payload.
  EXPECT_TRUE(Expr().isMissing());
  EXPECT_EQ(Stmt().tag(), Stmt::Tag::s_empty);
  EXPECT_EQ(Binding().tag(), Binding::Tag::b_missing);
  // Children of a default-made payload are such empty nodes as well, so code that walks a
  // half-filled node finds something it can ask for a tag.
  EXPECT_TRUE(E::Binary{}.left.isMissing());
  EXPECT_TRUE(S::If{}.yes.is(Stmt::Tag::s_empty));
  // Copying a node copies its bytes, so two copies refer to the same payload.
  // MaybeSimplifyNotChangesComparisonInPlace below depends on this.
  static_assert(std::is_trivially_copyable_v<Expr> && std::is_trivially_copyable_v<Property>);
  // With no destructors to run, the memory that holds these payloads can be released as a whole,
  // without a visit to each node. A member such as std::string or std::vector in one of them would
  // fail here.
  static_assert(std::is_trivially_destructible_v<E::Class> && std::is_trivially_copyable_v<S::Try>);
}

TEST(AstNames, TagNamesFollowTheTables) {
  EXPECT_EQ(Expr::kTagCount, 36u);
  EXPECT_EQ(Stmt::kTagCount, 33u);
  const std::vector<std::pair<Expr::Tag, std::string_view>> exprs = {
      {Expr::Tag::e_array, "e_array"},         {Expr::Tag::e_boolean, "e_boolean"},
      {Expr::Tag::e_identifier, "e_identifier"}, {Expr::Tag::e_missing, "e_missing"},
      {Expr::Tag::e_string, "e_string"},       {Expr::Tag::e_require, "e_require"},
  };
  for (auto [tag, name] : exprs) EXPECT_EQ(Expr::tagName(tag), name);
  // The pinned numbers include the last tag of each enum, 35 of 36 expressions and 32 of 33
  // statements, and some from the middle. A tag inserted out of place moves at least one of them.
  EXPECT_EQ(static_cast<int>(Expr::Tag::e_identifier), 15);
  EXPECT_EQ(static_cast<int>(Expr::Tag::e_string), 24);
  EXPECT_EQ(static_cast<int>(Expr::Tag::e_require), 35);
  EXPECT_EQ(Stmt::tagName(Stmt::Tag::s_expr), "s_expr");
  EXPECT_EQ(static_cast<int>(Stmt::Tag::s_local), 24);
  EXPECT_EQ(static_cast<int>(Stmt::Tag::s_with), 32);
  EXPECT_EQ(Binding::tagName(Binding::Tag::b_missing), "b_missing");
  EXPECT_EQ(static_cast<int>(Symbol::Kind::other), 22);
  EXPECT_EQ(static_cast<int>(Symbol::Kind::label), 17);
  EXPECT_EQ(Symbol::kindName(Symbol::Kind::hoisted_function), "hoisted_function");
  const std::vector<std::string_view> kinds = {"entry_point", "stmt", "require", "dynamic", "require_resolve",
                                               "at", "at_conditional", "url", "internal"};
  // The position in the list is the enum value, so this checks the order of the nine kinds, 0 to
  // 8, as well as their names.
  for (size_t i = 0; i < kinds.size(); i++) EXPECT_EQ(importKindName(static_cast<ImportKind>(i)), kinds[i]);
}

TEST(ImportRecordTest, NewRecordIsClear) {
  ImportRecord r(Range{Loc{4}, 7}, qir::fs::Path("./a.js"), ImportKind::require);
  // All 30 bits are set, the same value as the source half of Ref::None, so a new record points to
  // no source. Zero would not do, because source 0 is a real index.
  EXPECT_EQ(r.source_index, 0x3fffffffu);
  EXPECT_EQ(r.bundle_module_id, 0u);
  // The flags are joined into one expression, so a single one that starts out true fails the test,
  // though the message does not tell which.
  EXPECT_FALSE(r.is_bare_import || r.errors_handled || r.has_star_import || r.has_default_import ||
               r.is_runtime_import || r.in_bundle || r.wrap_commonjs);
  EXPECT_EQ(r.path.text, "./a.js");
  EXPECT_EQ(r.path.namespace_, "file");
  EXPECT_EQ(r.kind, ImportKind::require);
}

// ---------------------------------------------------------------------------
// Tree operations

TEST_F(AstTest, MaybeSimplifyNot) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    // Each case makes its node when the loop reaches it. The operation may change its operand, so
    // a node shared between cases could arrive already negated.
    std::function<Expr()> make;
    std::string expected;  // "none" when there is no simpler form
  };
  // Equality can be flipped, but a < b cannot become a >= b, since both are false when an operand
  // is NaN. A "not" is dropped only where its operand is boolean: !(a < b) negates to a < b, while
  // !a has to stay, as a itself need not be true or false. In a comma only the right side is
  // negated. The BigInt rows look for zero behind a base prefix, repeated zeros and separators.
  const std::vector<Case> cases = {
      {"a == b", [] { return bin(Op::Code::bin_loose_eq, ident(1), ident(2)); }, "(id1 != id2)"},
      {"a != b", [] { return bin(Op::Code::bin_loose_ne, ident(1), ident(2)); }, "(id1 == id2)"},
      {"a === b", [] { return bin(Op::Code::bin_strict_eq, ident(1), ident(2)); }, "(id1 !== id2)"},
      {"a !== b", [] { return bin(Op::Code::bin_strict_ne, ident(1), ident(2)); }, "(id1 === id2)"},
      {"a < b", [] { return bin(Op::Code::bin_lt, ident(1), ident(2)); }, "none"},
      {"(a, 0)", [] { return bin(Op::Code::bin_comma, ident(1), num(0)); }, "(id1 , true)"},
      {"(a, b)", [] { return bin(Op::Code::bin_comma, ident(1), ident(2)); }, "none"},
      {"!(a < b)", [] { return un(Op::Code::un_not, bin(Op::Code::bin_lt, ident(1), ident(2))); }, "(id1 < id2)"},
      {"!a", [] { return un(Op::Code::un_not, ident(1)); }, "none"},
      {"-a", [] { return un(Op::Code::un_neg, ident(1)); }, "none"},
      {"true", [] { return Expr::boolean(true, at(0)); }, "false"},
      {"false", [] { return Expr::boolean(false, at(0)); }, "true"},
      {"null", [] { return Expr::empty(Expr::Tag::e_null, at(0)); }, "true"},
      {"undefined", [] { return Expr::empty(Expr::Tag::e_undefined, at(0)); }, "true"},
      {"function", [] { return Expr::init(E::Function{}, at(0)); }, "false"},
      {"arrow", [] { return Expr::init(E::Arrow{}, at(0)); }, "false"},
      {"regexp", [] { return Expr::init(E::RegExp{"/a/g"}, at(0)); }, "false"},
      {"0", [] { return num(0); }, "true"},
      {"-0", [] { return num(-0.0); }, "true"},
      {"NaN", [nan] { return num(nan); }, "true"},
      {"1", [] { return num(1); }, "false"},
      {"-1", [] { return num(-1); }, "false"},
      {"0n", [] { return bigint("0"); }, "true"},
      {"1n", [] { return bigint("1"); }, "false"},
      {"0x0n", [] { return bigint("0x0"); }, "true"},
      {"0X00n", [] { return bigint("0X00"); }, "true"},
      {"0b0n", [] { return bigint("0b0"); }, "true"},
      {"0o000n", [] { return bigint("0o000"); }, "true"},
      {"0x10n", [] { return bigint("0x10"); }, "false"},
      {"10n", [] { return bigint("10"); }, "false"},
      {"0x0_0n", [] { return bigint("0x0_0"); }, "true"},
      {"identifier", [] { return ident(1); }, "none"},
      {"string", [] { return str("x"); }, "none"},
      {"this", [] { return Expr::empty(Expr::Tag::e_this, at(0)); }, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expr e = c.make();
    // The text is taken before the call because the node may be changed by it. With no result, the
    // expression must still read exactly as it did.
    std::string before = show(e);
    auto r = e.maybeSimplifyNot();
    if (c.expected == "none") {
      EXPECT_FALSE(r.has_value());
      EXPECT_EQ(show(e), before) << "no change without a result";
    } else {
      // The result is dereferenced on the next lines, so a missing one has to end the test here.
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(show(*r), c.expected);
      // The negated form keeps the place of the expression it came from, also where a new literal
      // such as true takes the place of 0.
      EXPECT_EQ(r->loc.start, e.loc.start);
    }
  }
}

TEST_F(AstTest, MaybeSimplifyNotChangesComparisonInPlace) {
  // A comparison is negated by changing its operator, not by building a second node. Every holder
  // of the payload then sees the negated form, so the old expression must not be used on as if it
  // kept its meaning.
  Expr e = bin(Op::Code::bin_loose_eq, ident(1), ident(2));
  Expr alias = e;  // another holder of the same payload
  auto r = e.maybeSimplifyNot();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->data.e_binary(), e.data.e_binary()) << "the same node is returned";
  EXPECT_EQ(alias.data.e_binary()->op, Op::Code::bin_loose_ne);
  // The negation reaches through the comma into its right operand. The check reads the original
  // comma, not the result, to show that the nested comparison was changed in place too.
  Expr comma = bin(Op::Code::bin_comma, ident(1), bin(Op::Code::bin_strict_eq, ident(2), ident(3)));
  ASSERT_TRUE(comma.maybeSimplifyNot().has_value());
  EXPECT_EQ(show(comma), "(id1 , (id2 !== id3))");
}

TEST_F(AstTest, IsBoolean) {
  // Builds a conditional whose test is id9. The rows vary only the two branches, because the value
  // of the whole comes from one of them and not from the test.
  auto cond = [](Expr yes, Expr no) { return Expr::init(E::If{ident(9), yes, no}, at(0)); };
  struct Case {
    std::string name;
    std::function<Expr()> make;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"true", [] { return Expr::boolean(true, at(0)); }, true},
      {"!x", [] { return un(Op::Code::un_not, ident(1)); }, true},
      {"delete x", [] { return un(Op::Code::un_delete, ident(1)); }, true},
      {"typeof x", [] { return un(Op::Code::un_typeof, ident(1)); }, false},
      {"a < b", [] { return bin(Op::Code::bin_lt, ident(1), ident(2)); }, true},
      {"a in b", [] { return bin(Op::Code::bin_in, ident(1), ident(2)); }, true},
      {"a instanceof b", [] { return bin(Op::Code::bin_instanceof, ident(1), ident(2)); }, true},
      {"a !== b", [] { return bin(Op::Code::bin_strict_ne, ident(1), ident(2)); }, true},
      {"a ?? b", [] { return bin(Op::Code::bin_nullish_coalescing, Expr::boolean(true, at(0)),
                                 Expr::boolean(false, at(0))); }, false},
      {"a + b", [] { return bin(Op::Code::bin_add, ident(1), ident(2)); }, false},
      {"(a<b) || !c", [] { return bin(Op::Code::bin_logical_or, bin(Op::Code::bin_lt, ident(1), ident(2)),
                                      un(Op::Code::un_not, ident(3))); }, true},
      {"(a<b) && c", [] { return bin(Op::Code::bin_logical_and, bin(Op::Code::bin_lt, ident(1), ident(2)),
                                     ident(3)); }, false},
      {"c && (a<b)", [] { return bin(Op::Code::bin_logical_and, ident(3),
                                     bin(Op::Code::bin_lt, ident(1), ident(2))); }, false},
      {"c ? (a<b) : (d in e)", [&] { return cond(bin(Op::Code::bin_lt, ident(1), ident(2)),
                                                 bin(Op::Code::bin_in, ident(4), ident(5))); }, true},
      {"c ? 1 : true", [&] { return cond(num(1), Expr::boolean(true, at(0))); }, false},
      {"c ? true : 1", [&] { return cond(Expr::boolean(true, at(0)), num(1)); }, false},
      {"number", [] { return num(0); }, false},
      {"identifier", [] { return ident(1); }, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.make().isBoolean(), c.expected) << c.name;
}

TEST_F(AstTest, PrimitiveLiteralsAndKnownPrimitives) {
  struct Case {
    std::string name;
    std::function<Expr()> make;
    // A literal is a primitive written out in the source, and known means that the value is a
    // primitive whatever the operands are. In this table every literal is also known, but not the
    // other way round.
    bool literal, known;
  };
  // typeof gives a string, and + gives a number, a string or a BigInt, so both are known without
  // being literals. An assignment has the value of its right side, here 1. In a || 1 the result
  // may be a, which could be an object, so nothing is known.
  const std::vector<Case> cases = {
      {"1", [] { return num(1); }, true, true},
      {"'s'", [] { return str("s"); }, true, true},
      {"1n", [] { return bigint("1"); }, true, true},
      {"null", [] { return Expr::empty(Expr::Tag::e_null, at(0)); }, true, true},
      {"undefined", [] { return Expr::empty(Expr::Tag::e_undefined, at(0)); }, true, true},
      {"false", [] { return Expr::boolean(false, at(0)); }, true, true},
      {"x", [] { return ident(1); }, false, false},
      {"typeof x", [] { return un(Op::Code::un_typeof, ident(1)); }, false, true},
      {"a + b", [] { return bin(Op::Code::bin_add, ident(1), ident(2)); }, false, true},
      {"a || 1", [] { return bin(Op::Code::bin_logical_or, ident(1), num(1)); }, false, false},
      {"x = 1", [] { return bin(Op::Code::bin_assign, ident(1), num(1)); }, false, true},
      {"[]", [] { return Expr::init(E::Array{}, at(0)); }, false, false},
      {"this", [] { return Expr::empty(Expr::Tag::e_this, at(0)); }, false, false},
  };
  for (const Case& c : cases) {
    Expr e = c.make();
    EXPECT_EQ(e.isPrimitiveLiteral(), c.literal) << c.name;
    EXPECT_EQ(e.knownPrimitive(), c.known) << c.name;
  }
}

TEST_F(AstTest, JoinWithComma) {
  // The two locations differ on purpose: with both sides missing, the result's location is the
  // only sign of which one was returned.
  Expr m1 = Expr::missing(at(1));
  Expr m2 = Expr::missing(at(2));
  Expr j = Expr::joinWithComma(m1, m2);
  EXPECT_TRUE(j.isMissing());
  EXPECT_EQ(j.loc.start, 2) << "two missing sides give the second";
  // A missing side is dropped and the other returned alone, without a comma node around it. A list
  // can therefore be built up from a missing expression as its start.
  EXPECT_EQ(show(Expr::joinWithComma(ident(1), Expr::missing(at(0)))), "id1");
  EXPECT_EQ(show(Expr::joinWithComma(Expr::missing(at(0)), ident(2))), "id2");
  Expr ab = Expr::joinWithComma(ident(1, 5), ident(2, 9));
  EXPECT_EQ(show(ab), "(id1 , id2)");
  // The joined node takes the location of its left side, 5, and not that of the right side, 9.
  EXPECT_EQ(ab.loc.start, 5);

  struct Case {
    std::vector<Expr> list;
    std::string expected;
  };
  // The items are joined from the left, so three of them give ((id1 , id2) , id3). Missing items
  // vanish wherever they stand, and a list of nothing but a missing item stays missing.
  const std::vector<Case> cases = {
      {{ident(1)}, "id1"},
      {{Expr::missing(at(0))}, "<missing>"},
      {{Expr::missing(at(0)), Expr::missing(at(0)), ident(3)}, "id3"},
      {{ident(1), ident(2), ident(3)}, "((id1 , id2) , id3)"},
      {{ident(1), Expr::missing(at(0)), ident(3)}, "(id1 , id3)"},
      {{ident(1), ident(2), Expr::missing(at(0))}, "(id1 , id2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(Expr::joinAllWithComma(c.list)), c.expected);
  Expr single = ident(7);
  std::vector<Expr> one = {single};
  // Comparing the data rather than the text shows that it is the same payload and not an equal
  // copy.
  EXPECT_EQ(Expr::joinAllWithComma(one).data, single.data) << "one item is returned itself";
}

TEST_F(AstTest, JoinWithLeftAssociativeOp) {
  const Op::Code OR = Op::Code::bin_logical_or;
  // a || (b || c) -> (a || b) || c
  Expr r1 = Expr::joinWithLeftAssociativeOp(OR, ident(1), bin(OR, ident(2), ident(3)));
  EXPECT_EQ(show(r1), "((id1 || id2) || id3)");
  // (x, y) || (b || c) -> x, ((y || b) || c), with c once
  Expr comma = bin(Op::Code::bin_comma, ident(7), ident(8));
  // The operator moves onto the right side of the comma, which is what the value of (x, y) comes
  // from; x is still evaluated first. The right-hand chain is then regrouped in the same way as in
  // the first case: id8 joins id2, and the result joins id3.
  Expr r2 = Expr::joinWithLeftAssociativeOp(OR, comma, bin(OR, ident(2), ident(3)));
  EXPECT_EQ(show(r2), "(id7 , ((id8 || id2) || id3))");
  EXPECT_EQ(r2.data, comma.data) << "the comma node itself is the result";
  // Another operator on the right is not re-associated.
  Expr r3 = Expr::joinWithLeftAssociativeOp(OR, ident(1), bin(Op::Code::bin_logical_and, ident(2), ident(3)));
  // Only a chain of the same operator may be regrouped. Splitting id2 && id3 apart under || would
  // change the value.
  EXPECT_EQ(show(r3), "(id1 || (id2 && id3))");
  EXPECT_EQ(Expr::joinWithLeftAssociativeOp(OR, ident(1, 4), ident(2)).loc.start, 4);
}

TEST_F(AstTest, AssignAndAssignStmt) {
  // The target stands at 6 and the value at 0, so the checks below show that statement and
  // assignment both take the location of the target.
  Stmt s = Expr::assignStmt(ident(1, 6), num(3));
  ASSERT_EQ(s.tag(), Stmt::Tag::s_expr);
  EXPECT_EQ(s.loc.start, 6);
  EXPECT_FALSE(s.data.s_expr()->does_not_affect_tree_shaking);
  EXPECT_EQ(show(s.data.s_expr()->value), "(id1 = 3)");
  EXPECT_EQ(s.data.s_expr()->value.loc.start, 6);
}

TEST_F(AstTest, AsProperty) {
  // Holds the property list and whatever asString() needs for the key or value in UTF-8, so it has
  // to outlive the object and the results read from it.
  Arena arena;
  // Leaves out the value when given none, which is how the table gets a key that is present but
  // has nothing to return.
  auto prop = [](Expr key, std::optional<Expr> value) {
    Property p;
    p.key = key;
    p.value = value;
    return p;
  };
  std::u16string mainUnits = u"m\u0061in";  // UTF-16 key "main"
  // The keys have locations from 10 to 50, so the location in a result tells which of the three
  // "name" entries was chosen. The key held as UTF-16 must be found by a UTF-8 name, and only the
  // string "1", not the number, matches the name "1".
  std::vector<Property> props = {
      prop(num(1), str("number key")),
      prop(Expr::init(E::String(std::string_view("name")), at(10)), std::nullopt),
      prop(Expr::init(E::String(std::string_view("name")), at(20)), str("first")),
      prop(Expr::init(E::String(std::string_view("name")), at(30)), str("second")),
      prop(Expr::init(E::String(std::u16string_view(mainUnits)), at(40)), str("utf16")),
      prop(Expr::init(E::String(std::string_view("1")), at(50)), str("one")),
  };
  Expr obj = Expr::init(E::Object{List<Property>::copyOf(arena, props)}, at(0));
  struct Case {
    std::string_view name;
    std::optional<std::string_view> value;
    // Where the matching key stands, not its value: str() puts all values at 0. For names without
    // a match it is not read.
    int32_t keyLoc;
  };
  const std::vector<Case> cases = {
      {"name", "first", 20},  // the valueless property is skipped; the first match wins
      {"main", "utf16", 40},
      {"1", "one", 50},       // the number key 1 never matches
      {"nam", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    auto r = obj.asProperty(c.name);
    // Both must be present or both absent. The ASSERT stops before the lines below, which read the
    // result, and absent cases leave the loop here.
    ASSERT_EQ(r.has_value(), c.value.has_value()) << c.name;
    if (!r) continue;
    EXPECT_EQ(r->expr.asString(arena), c.value);
    EXPECT_EQ(r->loc.start, c.keyLoc);
  }
  EXPECT_FALSE(str("x").asProperty("x").has_value()) << "only objects have properties";
  EXPECT_FALSE(Expr::init(E::Object{}, at(0)).asProperty("x").has_value());
}

// ---------------------------------------------------------------------------
// String payloads

TEST(StringPayload, UTF16ToUTF8) {
  Arena arena;
  struct Case {
    std::u16string units;
    std::string utf8;
  };
  // A proper pair becomes one four-byte sequence, while a lone or reversed surrogate becomes three
  // bytes of its own, so no unit is lost or replaced. 0x7FF is the last value with two bytes and
  // 0x800 the first with three. The text with a zero unit needs its length given, since a plain
  // literal would end at the zero.
  const std::vector<Case> cases = {
      {u"", ""},
      {u"abc", "abc"},
      {std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {std::u16string{0xD800}, "\xED\xA0\x80"},                       // lone high surrogate
      {std::u16string{0xDC00, 0xD800}, "\xED\xB0\x80\xED\xA0\x80"},   // reversed pair: two units
      {std::u16string{0xE9}, "\xC3\xA9"},
      {std::u16string{0x20AC, 'x'}, "\xE2\x82\xAC" "x"},
      {std::u16string{0x7FF, 0x800}, "\xDF\xBF\xE0\xA0\x80"},
      {std::u16string{'a', 0}, std::string("a\0", 2)},
  };
  for (const Case& c : cases) {
    E::String s{std::u16string_view(c.units)};
    EXPECT_EQ(s.string(arena), c.utf8);
    EXPECT_TRUE(s.eql(c.utf8));
    // The length is counted in UTF-16 units, as JavaScript does, so the surrogate pair counts 2
    // although it is one character and four bytes.
    EXPECT_EQ(s.javascriptLength(), c.units.size());
    E::String asUtf8{std::string_view(c.utf8)};
    EXPECT_TRUE(s.eql(asUtf8) && asUtf8.eql(s)) << "same text in both forms";
    // Equal text must hash equally in both forms, otherwise a map keyed by strings would miss a
    // key held in the other one.
    EXPECT_EQ(s.hash(), asUtf8.hash());
    // A text one byte shorter or longer must not compare equal. The empty text is left out because
    // size() - 1 would wrap to the greatest size, and substr would give the empty text again,
    // which does compare equal.
    if (!c.utf8.empty()) {
      EXPECT_FALSE(s.eql(c.utf8.substr(0, c.utf8.size() - 1)));
      EXPECT_FALSE(s.eql(c.utf8 + "x"));
    }
  }
}

TEST(StringPayload, UTF8HeldIsReturnedWithoutCopy) {
  Arena arena;
  std::string_view source = "\"hello\"";
  // Takes the five characters between the quotes, as a view into source and not a copy of its own.
  E::String s{source.substr(1, 5)};
  EXPECT_TRUE(s.isUTF8());
  // Comparing addresses, not characters, shows that the returned view still points into source,
  // one past the opening quote.
  EXPECT_EQ(s.string(arena).data(), source.data() + 1);
  EXPECT_EQ(arena.capacity(), 0u) << "nothing allocated";
  // The length of a UTF-8 text is in UTF-16 units too: four bytes outside the basic plane give a
  // surrogate pair, so 2, and the three bytes of the next text give 2 as well.
  EXPECT_EQ(E::String{std::string_view("\xF0\x9F\x98\x80")}.javascriptLength(), 2u);
  EXPECT_EQ(E::String{std::string_view("h\xC3\xA9")}.javascriptLength(), 2u);
  EXPECT_FALSE(E::String{std::string_view("ab")}.eql(E::String{std::u16string_view(u"ac")}));
  EXPECT_TRUE(E::String().empty());
}

TEST(StringPayload, LongTextsCompareAndHashAlikeInBothForms) {
  Arena arena;
  std::u16string units;
  std::string utf8;
  // Each round adds one two-byte and one one-byte character, so the texts end up with 200 units
  // and 300 bytes. Positions in the two forms drift apart, which a comparison by equal offsets
  // would not survive.
  for (int i = 0; i < 100; i++) {
    units += char16_t(0xE9);
    units += char16_t('a' + i % 26);
    utf8 += "\xC3\xA9";
    utf8 += char('a' + i % 26);
  }
  E::String wide{std::u16string_view(units)};
  E::String narrow{std::string_view(utf8)};
  EXPECT_EQ(wide.string(arena), utf8);
  EXPECT_TRUE(wide.eql(narrow));
  EXPECT_EQ(wide.hash(), narrow.hash());
  // The wide form hashes as its UTF-8 bytes would, so both agree with a plain wyhash of the key
  // with seed 0.
  EXPECT_EQ(narrow.hash(), qir::wyhash(0, utf8)) << "the hash of a plain key";
  std::u16string other = units;
  // The last letter is from round 99, and 99 % 26 = 21 makes it 'v', so 'z' really is a change. It
  // comes at the very end, so the comparison has to run through the whole text to find it.
  other.back() = u'z';
  EXPECT_FALSE(E::String{std::u16string_view(other)}.eql(narrow));
  EXPECT_NE(E::String{std::u16string_view(other)}.hash(), narrow.hash());
}

// ---------------------------------------------------------------------------
// Scopes

TEST(ScopeTest, RecursiveSetStrictModeStopsAtStrictScopes) {
  // The tree is root with the children a and strict, b under a, and underStrict under strict. One
  // branch is sloppy to its end, the other has a strict scope halfway.
  Scope root(Scope::Kind::entry, nullptr);
  Scope a(Scope::Kind::function_args, &root);
  Scope b(Scope::Kind::block, &a);
  Scope strict(Scope::Kind::function_body, &root);
  strict.strict_mode = StrictModeKind::explicit_strict_mode;
  Scope underStrict(Scope::Kind::block, &strict);
  // Set back by hand, because a new scope takes its parent's mode and would start out strict. Only
  // a sloppy scope below a strict one can show whether the walk stops there.
  underStrict.strict_mode = StrictModeKind::sloppy_mode;
  // The constructor is given the parent only. The lists of children are what the walk goes down,
  // so they are filled here by hand.
  root.children = {&a, &strict};
  a.children = {&b};
  strict.children = {&underStrict};
  root.recursiveSetStrictMode(StrictModeKind::implicit_strict_mode_import);
  EXPECT_EQ(root.strict_mode, StrictModeKind::implicit_strict_mode_import);
  EXPECT_EQ(a.strict_mode, StrictModeKind::implicit_strict_mode_import);
  EXPECT_EQ(b.strict_mode, StrictModeKind::implicit_strict_mode_import);
  EXPECT_EQ(strict.strict_mode, StrictModeKind::explicit_strict_mode);
  EXPECT_EQ(underStrict.strict_mode, StrictModeKind::sloppy_mode) << "children of a strict scope are left alone";
  Scope child(Scope::Kind::block, &strict);
  EXPECT_EQ(child.strict_mode, StrictModeKind::explicit_strict_mode) << "a new scope takes its parent's kind";
}

TEST(ScopeTest, DeepScopeChainDoesNotOverflow) {
  std::vector<std::unique_ptr<Scope>> scopes;
  scopes.push_back(std::make_unique<Scope>(Scope::Kind::entry, nullptr));
  // With the root this makes a chain of 200001 nested scopes. One call per level would run out of
  // stack, so the walk has to keep its pending scopes elsewhere. The flat vector owns them all, so
  // freeing them does not nest either.
  for (int i = 0; i < 200000; i++) {
    scopes.push_back(std::make_unique<Scope>(Scope::Kind::block, scopes.back().get()));
    // The new scope is already the last entry, so the one before it, at size() - 2, is its parent.
    scopes[scopes.size() - 2]->children.push_back(scopes.back().get());
  }
  scopes[0]->recursiveSetStrictMode(StrictModeKind::implicit_strict_mode_class);
  // The deepest scope is checked, since reaching it means that the walk went through the whole
  // chain.
  EXPECT_EQ(scopes.back()->strict_mode, StrictModeKind::implicit_strict_mode_class);
}

TEST(SymbolTest, FollowSymbolsShortensChains) {
  // Symbols 0, 1 and 2 link to the next one and symbol 3 has no link, so it is the end that each
  // lookup must give.
  std::vector<Symbol> symbols(4);
  symbols[0].link = Ref(1, 0);
  symbols[1].link = Ref(2, 0);
  symbols[2].link = Ref(3, 0);
  EXPECT_EQ(followSymbols(symbols, Ref(0, 0)), Ref(3, 0));
  EXPECT_EQ(followSymbols(symbols, Ref(3, 0)), Ref(3, 0));
  // Asked again because the first lookup may have rewritten the links it passed. The answer must
  // not change with that.
  EXPECT_EQ(followSymbols(symbols, Ref(0, 0)), Ref(3, 0));
  EXPECT_TRUE(Symbol::isKindPrivate(Symbol::Kind::private_static_get_set_pair));
  EXPECT_FALSE(Symbol::isKindPrivate(Symbol::Kind::label));
}

TEST_F(AstTest, BindingToExprKeepsThePatternShape) {
  Arena arena;
  // The index serves as location too, so each identifier of the patterns stands at a place of its
  // own.
  auto id = [&](uint32_t inner) { return Binding::alloc(arena, B::Identifier{Ref(inner, 0)}, at(inner)); };
  // [a, b = 1, , ...c]
  B::Array arr;
  // The third item is a hole, a missing binding. The spread is marked on the array as a whole and
  // applies to its last item, so id3 becomes ...id3.
  arr.items = List<ArrayBinding>::copyOf(arena, {ArrayBinding{id(1), std::nullopt}, ArrayBinding{id(2), num(1)},
                                                 ArrayBinding{Binding::missing(at(0)), std::nullopt},
                                                 ArrayBinding{id(3), std::nullopt}});
  arr.has_spread = true;
  arr.is_single_line = true;
  Binding arrayPattern = Binding::alloc(arena, arr, at(0));
  // {k: v = 2, [x]: [d], ...r}
  B::Property kv;
  kv.key = str("k");
  kv.value = id(4);
  kv.default_value = num(2);
  B::Property computed;
  // show() does not print this flag, so {k: v} and {[k]: v} look alike in the text. It is checked
  // separately at the end of the test.
  computed.flags.is_computed = true;
  computed.key = ident(9);
  B::Array inner;
  inner.items = List<ArrayBinding>::copyOf(arena, {ArrayBinding{id(5), std::nullopt}});
  computed.value = Binding::alloc(arena, inner, at(0));
  B::Property rest;
  // For an object the spread is marked on the property itself, unlike in an array. The key is
  // unused and set to missing.
  rest.flags.is_spread = true;
  rest.key = Expr::missing(at(0));
  rest.value = id(6);
  B::Object obj;
  obj.properties = List<B::Property>::copyOf(arena, {kv, computed, rest});
  Binding objectPattern = Binding::alloc(arena, obj, at(0));

  struct Case {
    Binding binding;
    // The text expected from each of the two callbacks below: one puts an identifier back, the
    // other makes a property of id100 out of it.
    std::string relocated, namespaced;
  };
  // Both columns differ only in the bound names. The computed key id9 is an ordinary expression
  // and not a binding, so it does not go through the callback and stays the same. Holes stay
  // missing, and default values are carried over.
  const std::vector<Case> cases = {
      {id(7), "id7", "id100.name7"},
      {Binding::missing(at(0)), "<missing>", "<missing>"},
      {arrayPattern, "[id1, (id2 = 1), <missing>, ...id3]", "[id100.name1, (id100.name2 = 1), <missing>, ...id100.name3]"},
      {objectPattern, "{'k': id4 = 2, id9: [id5], ...id6}", "{'k': id100.name4 = 2, id9: [id100.name5], ...id100.name6}"},
  };
  std::vector<std::string> names;
  // The position is the inner index of the symbol, so id(7) becomes name7. Ten names cover every
  // index that the patterns bind.
  for (int i = 0; i < 10; i++) names.push_back("name" + std::to_string(i));
  for (const Case& c : cases) {
    std::vector<Ref> seen;
    // toExpr() calls back for each bound identifier and puts the returned expression in its place,
    // so the caller decides what a name turns into while the shape of the pattern is kept.
    Expr relocated = c.binding.toExpr(arena, [&](Loc loc, Ref ref) {
      seen.push_back(ref);
      return Expr::init(E::Identifier{ref}, loc);
    });
    EXPECT_EQ(show(relocated), c.relocated);
    Expr namespaced = c.binding.toExpr(arena, [&](Loc loc, Ref ref) {
      E::Dot dot;
      dot.target = Expr::init(E::Identifier{Ref(100, 0)}, loc);
      dot.name = names[ref.innerIndex()];
      dot.name_loc = loc;
      return Expr::init(dot, loc);
    });
    EXPECT_EQ(show(namespaced), c.namespaced);
    // The expression stands where the pattern stood. For id(7) that is 7, so a result left at the
    // default location would show.
    EXPECT_EQ(relocated.loc.start, c.binding.loc.start);
  }
  Expr a = arrayPattern.toExpr(arena, [](Loc loc, Ref ref) { return Expr::init(E::Identifier{ref}, loc); });
  EXPECT_TRUE(a.data.e_array()->is_single_line);
  Expr o = objectPattern.toExpr(arena, [](Loc loc, Ref ref) { return Expr::init(E::Identifier{ref}, loc); });
  // Properties keep their order: 1 is the computed one and 2 the rest, whose spread mark on the
  // binding has become the kind of the property.
  EXPECT_TRUE(o.data.e_object()->properties[1].flags.is_computed);
  EXPECT_EQ(o.data.e_object()->properties[2].kind, Property::Kind::spread);
}

TEST_F(AstTest, NodesPrintAsDumps) {
  struct Case {
    std::function<std::string()> print;
    std::string expected;
  };
  // A dump gives the location, the tag and the simple fields of the node itself, but not its
  // children: the sum shows its operator without id1 and id2. The identifier's Ref is spelled out
  // with the source index before the inner one. The "{s}" row shows that this format is accepted
  // as well.
  const std::vector<Case> cases = {
      {[] { return qir::formatString("{}", num(1.5, 4)); },
       "Expr{ .loc = Loc{ .start = 4 }, .tag = e_number, .value = 1.5 }"},
      {[] { return qir::formatString("{}", ident(3, 2)); },
       "Expr{ .loc = Loc{ .start = 2 }, .tag = e_identifier, .ref = Ref{ .source_index = 0, .inner_index = 3, "
       ".is_source_contents_slice = false } }"},
      {[] { return qir::formatString("{}", bin(Op::Code::bin_add, ident(1), ident(2))); },
       "Expr{ .loc = Loc{ .start = 0 }, .tag = e_binary, .op = bin_add }"},
      {[] { return qir::formatString("{s}", str("hi")); },
       "Expr{ .loc = Loc{ .start = 0 }, .tag = e_string, .utf8 = hi }"},
      {[] { return qir::formatString("{}", Stmt::init(S::Return{}, at(7))); },
       "Stmt{ .loc = Loc{ .start = 7 }, .tag = s_return }"},
      {[] { return qir::formatString("{}", Binding::missing(at(1))); },
       "Binding{ .loc = Loc{ .start = 1 }, .tag = b_missing }"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.print(), c.expected);
}
