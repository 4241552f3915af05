/*
 * Syntax-tree helpers that name node kinds, dump nodes for debugging, handle string payloads and
 * build or fold expressions. The name functions turn enum values into text, which the dump methods
 * pass on to a visitor together with a few fields of the node. A string payload holds either UTF-8
 * or UTF-16, and one UTF-16 walker serves length, comparison, conversion and hashing, so these
 * agree on the bytes of a text. The expression helpers build new nodes but sometimes rewrite an
 * operand's payload in place, so callers go on with the returned expression and not with the one
 * they passed in.
 */
#include "js_ast/ast.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "global/fmt.h"
#include "js_ast/import_record.h"
#include "js_ast/scope.h"
#include "js_ast/symbol.h"
#include "string_immutable/wyhash.h"

namespace qir::js_ast {

void bindingPropertyAsBinding() {
  // An object-pattern property is never a binding of its own: a broken
  // invariant of the parser, not bad input.
  std::fputs("Interanl error\n", stderr);
  // Abort need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// ---------------------------------------------------------------------------
// Names

std::string_view Expr::tagName(Tag t) {
  // Each entry of the tag list expands to a case returning its own spelling, so a tag added to the
  // list gets its name without a change here. The other list-driven name functions below work the
  // same way.
  switch (t) {
#define QIR_X(tag, Payload, storage) \
  case Tag::tag:                     \
    return #tag;
    QIR_EXPR_TAGS(QIR_X)
#undef QIR_X
  }
  // Reached only by a value outside the list.
  return "unknown";
}

std::string_view Stmt::tagName(Tag t) {
  switch (t) {
#define QIR_X(tag, Payload, storage) \
  case Tag::tag:                     \
    return #tag;
    QIR_STMT_TAGS(QIR_X)
#undef QIR_X
  }
  return "unknown";
}

std::string_view Binding::tagName(Tag t) {
  switch (t) {
#define QIR_X(tag, Payload, storage) \
  case Tag::tag:                     \
    return #tag;
    QIR_BINDING_TAGS(QIR_X)
#undef QIR_X
  }
  return "unknown";
}

std::string_view Op::name(Code c) {
  switch (c) {
#define QIR_X(name, text, level, kw) \
  case Code::name:                   \
    return #name;
    QIR_OP_CODES(QIR_X)
#undef QIR_X
  }
  return "unknown";
}

// The names are found by position, so the level list must stay in the numeric order of `Level`,
// starting at 0.
std::string_view Op::levelName(Level l) {
  static constexpr std::string_view kNames[] = {
#define QIR_X(name) #name,
      QIR_OP_LEVELS(QIR_X)
#undef QIR_X
  };
  auto i = static_cast<unsigned>(l);
  // The unsigned cast turns a negative value into a large one, so this one comparison guards both
  // ends of the table.
  if (i >= kLevelCount) return "unknown";
  std::string_view n = kNames[i];
  // `new` is a C++ keyword, so the enumerator carries an underscore that the shown name drops.
  return n == "new_" ? std::string_view("new") : n;
}

std::string_view Symbol::kindName(Kind k) {
  switch (k) {
#define QIR_X(name) \
  case Kind::name:  \
    return #name;
    QIR_SYMBOL_KINDS(QIR_X)
#undef QIR_X
  }
  return "unknown";
}

std::string_view importKindName(ImportKind kind) {
  switch (kind) {
#define QIR_X(name)      \
  case ImportKind::name: \
    return #name;
    QIR_IMPORT_KINDS(QIR_X)
#undef QIR_X
  }
  return "unknown";
}

// These cases are written out by hand, so a new scope kind needs its own line here or it is shown
// as "unknown".
std::string_view Scope::kindName(Kind k) {
  switch (k) {
    case Kind::block: return "block";
    case Kind::with: return "with";
    case Kind::label: return "label";
    case Kind::class_name: return "class_name";
    case Kind::class_body: return "class_body";
    case Kind::entry: return "entry";
    case Kind::function_args: return "function_args";
    case Kind::function_body: return "function_body";
  }
  return "unknown";
}

void Scope::recursiveSetStrictMode(StrictModeKind k) {
  // Iterative: scope trees of generated code can be deep.
  if (strict_mode != StrictModeKind::sloppy_mode) return;
  // An explicit stack replaces recursion, so the depth of the tree is bound by heap memory and not
  // by the call stack.
  std::vector<Scope*> work{this};
  while (!work.empty()) {
    Scope* s = work.back();
    work.pop_back();
    // A scope that already has a strict mode keeps it, and its whole subtree is skipped with it.
    // This relies on the scopes below a strict one having been marked already.
    if (s->strict_mode != StrictModeKind::sloppy_mode) continue;
    s->strict_mode = k;
    // Pushed in reverse so that the first child is popped first, which visits the scopes in their
    // listed order, parents before children.
    for (auto it = s->children.rbegin(); it != s->children.rend(); ++it) work.push_back(*it);
  }
}

// ---------------------------------------------------------------------------
// Dumps

void Ref::dumpFields(DumpVisitor& v) const {
  v.field("source_index", sourceIndex());
  v.field("inner_index", innerIndex());
  v.field("is_source_contents_slice", isSourceContentsSlice());
}

void Expr::dumpFields(DumpVisitor& v) const {
  v.field("loc", loc);
  v.field("tag", tagName(tag()));
  // Lists are shown by their size and many operands are left out, which keeps a dump short. A tag
  // without a case shows just its location and name.
  switch (tag()) {
    case Tag::e_boolean: v.field("value", data.e_boolean()); break;
    case Tag::e_number: v.field("value", data.e_number()->value); break;
    case Tag::e_big_int: v.field("value", data.e_big_int()->value); break;
    case Tag::e_reg_exp: v.field("value", data.e_reg_exp()->value); break;
    case Tag::e_identifier: v.field("ref", data.e_identifier()->ref()); break;
    case Tag::e_import_identifier: v.field("ref", data.e_import_identifier()->ref); break;
    case Tag::e_private_identifier: v.field("ref", data.e_private_identifier()->ref); break;
    case Tag::e_dot: v.field("name", data.e_dot()->name); break;
    case Tag::e_unary: v.field("op", Op::name(data.e_unary()->op)); break;
    case Tag::e_binary: v.field("op", Op::name(data.e_binary()->op)); break;
    case Tag::e_string: {
      const E::String* s = data.e_string();
      if (s->isUTF8()) {
        v.field("utf8", s->utf8);
      } else {
        // Just the number of 16-bit units is shown, since turning them into UTF-8 text would need
        // an arena.
        v.field("utf16_len", s->value.size());
      }
      break;
    }
    case Tag::e_array: v.field("items", data.e_array()->items.size()); break;
    case Tag::e_object: v.field("properties", data.e_object()->properties.size()); break;
    case Tag::e_call: v.field("args", data.e_call()->args.size()); break;
    case Tag::e_new: v.field("args", data.e_new()->args.size()); break;
    default: break;
  }
}

void Stmt::dumpFields(DumpVisitor& v) const {
  v.field("loc", loc);
  v.field("tag", tagName(tag()));
  switch (tag()) {
    case Tag::s_block: v.field("stmts", data.s_block()->stmts.size()); break;
    case Tag::s_expr: v.field("value", data.s_expr()->value); break;
    case Tag::s_return:
      // A bare `return` has no value, and the field is then left out.
      if (data.s_return()->value) v.field("value", *data.s_return()->value);
      break;
    case Tag::s_local: v.field("decls", data.s_local()->decls.size()); break;
    default: break;
  }
}

void Binding::dumpFields(DumpVisitor& v) const {
  v.field("loc", loc);
  v.field("tag", tagName(tag()));
  switch (tag()) {
    case Tag::b_identifier: v.field("ref", data.b_identifier()->ref); break;
    case Tag::b_array: v.field("items", data.b_array()->items.size()); break;
    case Tag::b_object: v.field("properties", data.b_object()->properties.size()); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// UTF-16 text

namespace {

/// Calls `emit(byte)` for the UTF-8 form of UTF-16 units; a surrogate pair is
/// one code point, any other unit its own 1-3 bytes. Stops early when `emit`
/// returns false; returns whether it ran to the end.
template <class F>
bool forEachUTF8Byte(std::u16string_view units, F&& emit) {
  size_t n = units.size();
  for (size_t i = 0; i < n; i++) {
    uint32_t c = units[i];
    // The bound on `i + 1` keeps a high surrogate at the end from reading past the text. An
    // unpaired surrogate fails this test and takes the three-byte branch below: 0xD800 alone
    // becomes ED A0 80.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is emitted as
      // F0 9F 98 80. The extra `i++` then skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      i++;
    }
    if (c < 0x80) {
      if (!emit(static_cast<uint8_t>(c))) return false;
    } else if (c < 0x800) {
      // The `||` stops at the first refused byte, so `emit` may have taken part of a character
      // when the walk ends early.
      if (!emit(static_cast<uint8_t>(0xC0 | (c >> 6))) || !emit(static_cast<uint8_t>(0x80 | (c & 0x3F))))
        return false;
    } else if (c < 0x10000) {
      if (!emit(static_cast<uint8_t>(0xE0 | (c >> 12))) || !emit(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F))) ||
          !emit(static_cast<uint8_t>(0x80 | (c & 0x3F))))
        return false;
    } else {
      if (!emit(static_cast<uint8_t>(0xF0 | (c >> 18))) || !emit(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F))) ||
          !emit(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F))) || !emit(static_cast<uint8_t>(0x80 | (c & 0x3F))))
        return false;
    }
  }
  return true;
}

// Counts with the same walk that writes the bytes, so a buffer of this size is filled exactly.
size_t utf8LengthOf(std::u16string_view units) {
  size_t len = 0;
  forEachUTF8Byte(units, [&](uint8_t) {
    len++;
    return true;
  });
  return len;
}

/// Whether UTF-16 units equal a UTF-8 text byte for byte once converted.
bool utf16EqualsUTF8(std::u16string_view units, std::string_view text) {
  size_t pos = 0;
  bool ok = forEachUTF8Byte(units, [&](uint8_t b) {
    // Running out of `text` ends the walk as a mismatch before anything past its end is read.
    if (pos >= text.size() || static_cast<uint8_t>(text[pos]) != b) return false;
    pos++;
    return true;
  });
  // A finished walk shows only that the units are a prefix of `text`. Units "ab" against "abc" end
  // with `pos` 2 and size 3, so they differ.
  return ok && pos == text.size();
}

}  // namespace

// The length as JavaScript counts it, in UTF-16 units, whichever form is held.
size_t E::String::javascriptLength() const {
  if (!isUTF8()) return value.size();
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); i++) {
    auto b = static_cast<uint8_t>(utf8[i]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    // Lead bytes from 0xF0 begin a four-byte character, which takes a surrogate pair in UTF-16.
    // The bytes C3 A9 F0 9F 98 80 thus count 1 + 2 = 3.
    n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

// UTF-8 text is returned as it stands, without a copy. UTF-16 text is converted into `arena` on
// each call, as the result is not stored back, and that view lasts only until the arena is reset
// or released.
std::string_view E::String::string(Arena& arena) const {
  if (isUTF8()) return utf8;
  size_t len = utf8LengthOf(value);
  // Zero bytes give a null buffer, which the walk never writes to, and the result is an empty
  // view.
  char* buf = arena.allocArray<char>(len);
  size_t pos = 0;
  forEachUTF8Byte(value, [&](uint8_t b) {
    buf[pos++] = static_cast<char>(b);
    return true;
  });
  return {buf, len};
}

bool E::String::eql(std::string_view text) const {
  if (isUTF8()) return utf8 == text;
  return utf16EqualsUTF8(value, text);
}

// Payloads of the same form are compared directly. Mixed forms are compared by walking the UTF-16
// side, so no case needs an arena.
bool E::String::eql(const String& other) const {
  if (isUTF8() && other.isUTF8()) return utf8 == other.utf8;
  if (!isUTF8() && !other.isUTF8()) return value == other.value;
  if (isUTF8()) return utf16EqualsUTF8(other.value, utf8);
  return utf16EqualsUTF8(value, other.utf8);
}

uint64_t E::String::hash() const {
  // The Wyhash (seed 0) of the UTF-8 text, whichever form is held, so that
  // a string payload and a plain key hash alike.
  if (isUTF8()) return wyhash(0, utf8);
  Wyhash h(0);
  // The bytes are hashed in blocks of up to 64, so a text of any length needs no allocation. The
  // result must not depend on where the blocks are cut, or it would differ from the one-call hash
  // above.
  char buf[64];
  size_t n = 0;
  forEachUTF8Byte(value, [&](uint8_t b) {
    buf[n++] = static_cast<char>(b);
    if (n == sizeof buf) {
      h.update(std::string_view(buf, n));
      n = 0;
    }
    return true;
  });
  // Feeds the remainder, which is empty when the text is empty or its length is a multiple of 64.
  h.update(std::string_view(buf, n));
  return h.final();
}

// ---------------------------------------------------------------------------
// Tree operations

Expr Expr::assign(Expr target, Expr value) {
  return Expr::init(E::Binary{target, value, Op::Code::bin_assign}, target.loc);
}

Stmt Expr::assignStmt(Expr target, Expr value) {
  return Stmt::init(S::SExpr{assign(target, value), false}, target.loc);
}

// A missing expression counts as nothing, so callers can start from one and add to it. Two missing
// ones give a missing one.
Expr Expr::joinWithComma(Expr a, Expr b) {
  if (a.isMissing()) return b;
  if (b.isMissing()) return a;
  return Expr::init(E::Binary{a, b, Op::Code::bin_comma}, a.loc);
}

Expr Expr::joinAllWithComma(std::span<const Expr> list) {
  // The first item seeds the result, so an empty list has no answer and callers must not pass one.
  assert(!list.empty());
  if (list.size() == 1) return list[0];
  Expr running = list[0];
  for (size_t i = 1; i < list.size(); i++) {
    const Expr& item = list[i];
    // Missing items drop out wherever they stand: a, missing, b, c becomes ((a, b), c). A list of
    // only missing items gives a missing expression.
    if (running.isMissing()) {
      running = item;
    } else if (!item.isMissing()) {
      running = Expr::init(E::Binary{running, item, Op::Code::bin_comma}, running.loc);
    }
  }
  return running;
}

Expr Expr::joinWithLeftAssociativeOp(Op::Code op, Expr a, Expr b) {
  // a, b -> the comma stays outermost: (x, y) op c becomes x, (y op c).
  if (auto* comma = a.data.as<E::Binary>(); comma != nullptr && comma->op == Op::Code::bin_comma) {
    // The comma node of `a` is changed in place and `a` itself is returned. With && as `op`,
    // joining (x, y) and (p && q) gives x, ((y && p) && q).
    comma->right = joinWithLeftAssociativeOp(op, comma->right, b);
    return a;
  }
  // a op (b op c) becomes (a op b) op c.
  if (auto* bin = b.data.as<E::Binary>(); bin != nullptr && bin->op == op) {
    // Regrouping keeps the order of evaluation but is right only for operators where the grouping
    // does not change the result, such as && and ||. The inner call runs first, so a chain nested
    // in `bin->left` is flattened as well.
    return joinWithLeftAssociativeOp(op, joinWithLeftAssociativeOp(op, a, bin->left), bin->right);
  }
  return Expr::init(E::Binary{a, b, op}, a.loc);
}


// Returns an expression equal to the negation of this one, or nothing when no simpler form is
// known. On success a comparison or comma payload has been changed in place, so the old expression
// now means its negation too and must be replaced by the result. When nothing is returned, the
// tree is unchanged.
std::optional<Expr> Expr::maybeSimplifyNot() const {
  switch (tag()) {
    case Tag::e_unary: {
      E::Unary* u = data.e_unary();
      // Negating !x yields x only when x is already a boolean: !!"a" is true, not "a".
      if (u->op == Op::Code::un_not && u->value.isBoolean()) return u->value;
      return std::nullopt;
    }
    case Tag::e_binary: {
      E::Binary* b = data.e_binary();
      switch (b->op) {
        case Op::Code::bin_loose_eq: b->op = Op::Code::bin_loose_ne; return *this;
        case Op::Code::bin_loose_ne: b->op = Op::Code::bin_loose_eq; return *this;
        case Op::Code::bin_strict_eq: b->op = Op::Code::bin_strict_ne; return *this;
        case Op::Code::bin_strict_ne: b->op = Op::Code::bin_strict_eq; return *this;
        // The value of a comma is its right side, so only that is negated, and the left side stays
        // for its effects.
        case Op::Code::bin_comma:
          if (auto right = b->right.maybeSimplifyNot()) {
            b->right = *right;
            return *this;
          }
          return std::nullopt;
        // Ordering comparisons are not inverted: with NaN both a < b and a >= b are false, so one
        // is not the negation of the other.
        default: return std::nullopt;
      }
    }
    case Tag::e_boolean: return Expr::boolean(!data.e_boolean(), loc);
    case Tag::e_null:
    case Tag::e_undefined: return Expr::boolean(true, loc);
    // Functions and regular expressions are objects and so truthy, and creating one has no effect
    // that would be lost by dropping it.
    case Tag::e_function:
    case Tag::e_arrow:
    case Tag::e_reg_exp: return Expr::boolean(false, loc);
    case Tag::e_number: {
      double v = data.e_number()->value;
      // Zero, negative zero and NaN are the falsy numbers, and -0 == 0 holds, so the first test
      // covers both zeros.
      return Expr::boolean(v == 0 || std::isnan(v), loc);
    }
    case Tag::e_big_int: return Expr::boolean(data.e_big_int()->isZero(), loc);
    default: return std::nullopt;
  }
}

// True only when the value is certain to be a boolean; false means unknown. The loop follows the
// last operand and recursion handles the others, so long chains nested to the right do not deepen
// the call stack.
bool Expr::isBoolean() const {
  Expr e = *this;
  while (true) {
    switch (e.tag()) {
      case Tag::e_boolean: return true;
      case Tag::e_unary: {
        Op::Code op = e.data.e_unary()->op;
        return op == Op::Code::un_not || op == Op::Code::un_delete;
      }
      case Tag::e_binary: {
        E::Binary* b = e.data.e_binary();
        switch (b->op) {
          case Op::Code::bin_lt:
          case Op::Code::bin_le:
          case Op::Code::bin_gt:
          case Op::Code::bin_ge:
          case Op::Code::bin_in:
          case Op::Code::bin_instanceof:
          case Op::Code::bin_loose_eq:
          case Op::Code::bin_loose_ne:
          case Op::Code::bin_strict_eq:
          case Op::Code::bin_strict_ne: return true;
          case Op::Code::bin_logical_or:
          case Op::Code::bin_logical_and:
            // These operators return one of their operands unchanged, so both sides must be
            // booleans.
            if (!b->left.isBoolean()) return false;
            e = b->right;
            continue;
          default: return false;
        }
      }
      case Tag::e_if: {
        E::If* i = e.data.e_if();
        if (!i->yes.isBoolean()) return false;
        e = i->no;
        continue;
      }
      default: return false;
    }
  }
}

bool Expr::isPrimitiveLiteral() const {
  switch (tag()) {
    case Tag::e_boolean:
    case Tag::e_null:
    case Tag::e_undefined:
    case Tag::e_number:
    case Tag::e_big_int:
    case Tag::e_string: return true;
    default: return false;
  }
}

// Tells whether the value can never be an object. It says nothing of effects: a call may still run
// inside an operand.
bool Expr::knownPrimitive() const {
  if (isPrimitiveLiteral()) return true;
  switch (tag()) {
    case Tag::e_unary:
      switch (data.e_unary()->op) {
        case Op::Code::un_void:
        case Op::Code::un_typeof:
        case Op::Code::un_not:
        case Op::Code::un_delete:
        case Op::Code::un_cpl:
        case Op::Code::un_pos:
        case Op::Code::un_neg:
        case Op::Code::un_pre_dec:
        case Op::Code::un_pre_inc:
        case Op::Code::un_post_dec:
        case Op::Code::un_post_inc: return true;
        default: return false;
      }
    case Tag::e_binary: {
      E::Binary* b = data.e_binary();
      switch (b->op) {
        case Op::Code::bin_logical_or:
        case Op::Code::bin_logical_and:
        // The result is one of the two operands, so both must be known.
        case Op::Code::bin_nullish_coalescing:
          return b->left.knownPrimitive() && b->right.knownPrimitive();
        case Op::Code::bin_comma:
        // A plain assignment yields the assigned value, whatever the target held before.
        case Op::Code::bin_assign: return b->right.knownPrimitive();
        case Op::Code::bin_logical_or_assign:
        case Op::Code::bin_logical_and_assign:
        // These may yield the target's old value, which could be an object.
        case Op::Code::bin_nullish_coalescing_assign: return false;
        // An operator added to the list lands here and counts as primitive unless it gets a case
        // above.
        default: return true;  // arithmetic, comparisons and compound assignments
      }
    }
    case Tag::e_if: {
      E::If* i = data.e_if();
      return i->yes.knownPrimitive() && i->no.knownPrimitive();
    }
    // A plain template makes a string, while a tagged one returns whatever its tag function does.
    case Tag::e_template: return !data.e_template()->tag.has_value();
    default: return false;
  }
}

// Works on the literal's text, so its size does not matter: "0x0_0" is zero, while "0x10" is not.
// A trailing `n` would read as nonzero, so the text has to come without it.
bool E::BigInt::isZero() const {
  std::string_view digits = value;
  if (digits.size() >= 2 && digits[0] == '0') {
    char r = digits[1];
    if (r == 'x' || r == 'X' || r == 'o' || r == 'O' || r == 'b' || r == 'B') digits.remove_prefix(2);
  }
  // Nothing left after the prefix is not taken for zero, and neither are separators alone, which
  // is what `sawDigit` is for.
  if (digits.empty()) return false;
  bool sawDigit = false;
  for (char c : digits) {
    if (c == '0') {
      sawDigit = true;
    } else if (c != '_') {
      return false;
    }
  }
  return sawDigit;
}

// The first match in list order wins, and its location is that of the key, not of the value. No
// result means either that this is not an object literal or that it has no such property.
std::optional<PropertyLookup> Expr::asProperty(std::string_view name) const {
  auto* obj = data.as<E::Object>();
  if (obj == nullptr) return std::nullopt;
  for (const Property& p : obj->properties) {
    // Entries lacking a key or a value have nothing to look up or return.
    if (!p.value || !p.key) continue;
    auto* key = p.key->data.as<E::String>();
    // A key held in another form, such as a number, is passed over even if its text would match.
    if (key == nullptr) continue;
    if (key->eql(name)) return PropertyLookup{*p.value, p.key->loc};
  }
  return std::nullopt;
}

// The view may point into `arena` or at the payload's own text, so it must not outlive either.
std::optional<std::string_view> Expr::asString(Arena& arena) const {
  auto* s = data.as<E::String>();
  if (s == nullptr) return std::nullopt;
  return s->string(arena);
}

std::optional<bool> Expr::asBool() const {
  if (!is(Tag::e_boolean)) return std::nullopt;
  return data.e_boolean();
}

// Compares without converting, so unlike `asString` it needs no arena.
bool Expr::isString(std::string_view text) const {
  auto* s = data.as<E::String>();
  return s != nullptr && s->eql(text);
}

}  // namespace qir::js_ast
