#pragma once
// The syntax tree: expressions (Expr), statements (Stmt) and binding patterns
// (Binding). Each is a small value, a source location and a tagged word that
// holds a pointer to the node's payload (or an inline value, or nothing).
// Expression and statement payloads live in the thread's node stores
// (js_ast/store.h) and are valid until those stores are reset between files;
// lists inside payloads and binding payloads come from an Arena. Names and
// string literals that needed no decoding are views into the source text, so
// the source must outlive the tree.
//
// Field names follow the parser's vocabulary. Where the printer and the visit
// pass know a field by another name it is noted beside the field
// ("printer: operand"). Optional references use Ref::None for "absent".

#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "js_ast/arena.h"
#include "js_ast/list.h"
#include "js_ast/op.h"
#include "js_ast/ref.h"
#include "logger/logger.h"

namespace qir {
class DumpVisitor;
}

namespace qir::js_ast {

using logger::Loc;
using logger::Range;

struct Expr;
struct Stmt;
struct Binding;
struct PropertyLookup;

// ---------------------------------------------------------------------------
// Tag lists. X(tag, Payload, storage): storage is one of
//   none    no payload at all
//   inline_ the value sits in the data word (booleans)
//   expr    the expression store
//   ident   the identifier store
//   stmt    the statement store
//   heap    an Arena (bindings)

#define QIR_EXPR_TAGS(X)                                             \
  X(e_array, Array, expr)                                            \
  X(e_unary, Unary, expr)                                            \
  X(e_binary, Binary, expr)                                          \
  X(e_boolean, Boolean, inline_)                                     \
  X(e_super, Super, none)                                            \
  X(e_null, Null, none)                                              \
  X(e_undefined, Undefined, none)                                    \
  X(e_new, New, expr)                                                \
  X(e_function, Function, expr)                                      \
  X(e_new_target, NewTarget, none)                                   \
  X(e_import_meta, ImportMeta, none)                                 \
  X(e_call, Call, expr)                                              \
  X(e_dot, Dot, expr)                                                \
  X(e_index, Index, expr)                                            \
  X(e_arrow, Arrow, expr)                                            \
  X(e_identifier, Identifier, ident)                                 \
  X(e_import_identifier, ImportIdentifier, expr)                     \
  X(e_private_identifier, PrivateIdentifier, expr)                   \
  X(e_jsx_element, JSXElement, expr)                                 \
  X(e_missing, Missing, none)                                        \
  X(e_number, Number, expr)                                          \
  X(e_big_int, BigInt, expr)                                         \
  X(e_object, Object, expr)                                          \
  X(e_spread, Spread, expr)                                          \
  X(e_string, String, expr)                                          \
  X(e_template_part, TemplatePart, expr)                             \
  X(e_template, Template, expr)                                      \
  X(e_reg_exp, RegExp, expr)                                         \
  X(e_await, Await, expr)                                            \
  X(e_yield, Yield, expr)                                            \
  X(e_if, If, expr)                                                  \
  X(e_require_or_require_resolve, RequireOrRequireResolve, expr)     \
  X(e_import, Import, expr)                                          \
  X(e_this, This, none)                                              \
  X(e_class, Class, expr)                                            \
  X(e_require, Require, expr)

#define QIR_STMT_TAGS(X)                      \
  X(s_block, Block, stmt)                     \
  X(s_break, Break, stmt)                     \
  X(s_class, Class, stmt)                     \
  X(s_comment, Comment, stmt)                 \
  X(s_continue, Continue, stmt)               \
  X(s_debugger, Debugger, none)               \
  X(s_directive, Directive, stmt)             \
  X(s_do_while, DoWhile, stmt)                \
  X(s_empty, Empty, none)                     \
  X(s_enum, Enum, stmt)                       \
  X(s_export_clause, ExportClause, stmt)      \
  X(s_export_default, ExportDefault, stmt)    \
  X(s_export_equals, ExportEquals, stmt)      \
  X(s_export_from, ExportFrom, stmt)          \
  X(s_export_star, ExportStar, stmt)          \
  X(s_expr, SExpr, stmt)                      \
  X(s_for_in, ForIn, stmt)                    \
  X(s_for_of, ForOf, stmt)                    \
  X(s_for, For, stmt)                         \
  X(s_function, Function, stmt)               \
  X(s_if, If, stmt)                           \
  X(s_import, Import, stmt)                   \
  X(s_label, Label, stmt)                     \
  X(s_lazy_export, LazyExport, stmt)          \
  X(s_local, Local, stmt)                     \
  X(s_namespace, Namespace, stmt)             \
  X(s_return, Return, stmt)                   \
  X(s_switch, Switch, stmt)                   \
  X(s_throw, Throw, stmt)                     \
  X(s_try, Try, stmt)                         \
  X(s_type_script, TypeScript, none)          \
  X(s_while, While, stmt)                     \
  X(s_with, With, stmt)

#define QIR_BINDING_TAGS(X)          \
  X(b_identifier, Identifier, heap)  \
  X(b_array, Array, heap)            \
  X(b_property, Property, heap)      \
  X(b_object, Object, heap)          \
  X(b_missing, Missing, none)

enum class Storage : uint8_t { none, inline_, expr, ident, stmt, heap };

// Payload forward declarations.
namespace E {
#define QIR_X(tag, Payload, storage) struct Payload;
QIR_EXPR_TAGS(QIR_X)
#undef QIR_X
}  // namespace E
namespace S {
#define QIR_X(tag, Payload, storage) struct Payload;
QIR_STMT_TAGS(QIR_X)
#undef QIR_X
}  // namespace S
namespace B {
#define QIR_X(tag, Payload, storage) struct Payload;
QIR_BINDING_TAGS(QIR_X)
#undef QIR_X
}  // namespace B

/// The tagged word of a node: the tag in the top byte, the payload pointer (or
/// the inline value) in the low 56 bits. User-space pointers fit in 56 bits.
template <class TagT>
class TaggedWord {
 public:
  static constexpr unsigned kTagShift = 56;
  static constexpr uint64_t kPayloadMask = (uint64_t{1} << kTagShift) - 1;

  constexpr TaggedWord() : bits_(0) {}
  constexpr TaggedWord(TagT tag, uint64_t payload)
      : bits_((uint64_t{static_cast<uint8_t>(tag)} << kTagShift) | (payload & kPayloadMask)) {}
  TaggedWord(TagT tag, const void* ptr) : TaggedWord(tag, reinterpret_cast<uint64_t>(ptr)) {
    assert((reinterpret_cast<uint64_t>(ptr) & ~kPayloadMask) == 0);
  }

  constexpr TagT tag() const { return static_cast<TagT>(bits_ >> kTagShift); }
  constexpr bool is(TagT t) const { return tag() == t; }
  constexpr uint64_t payloadBits() const { return bits_ & kPayloadMask; }
  void* pointer() const { return reinterpret_cast<void*>(payloadBits()); }
  constexpr uint64_t raw() const { return bits_; }
  friend constexpr bool operator==(TaggedWord a, TaggedWord b) { return a.bits_ == b.bits_; }

 private:
  uint64_t bits_;
};

// ---------------------------------------------------------------------------
// Expr

struct Expr {
  enum class Tag : uint8_t {
#define QIR_X(tag, Payload, storage) tag,
    QIR_EXPR_TAGS(QIR_X)
#undef QIR_X
  };
  static constexpr unsigned kTagCount = 0
#define QIR_X(tag, Payload, storage) +1
      QIR_EXPR_TAGS(QIR_X)
#undef QIR_X
      ;

  /// The tag and the payload of an expression. `data.e_binary()` is the
  /// payload pointer of an `e_binary` (asserting the tag).
  class Data : public TaggedWord<Tag> {
   public:
    using TaggedWord<Tag>::TaggedWord;
    constexpr Data(TaggedWord<Tag> w) : TaggedWord<Tag>(w) {}
#define QIR_EXPR_ACCESSOR_expr(tag_, Payload) \
  E::Payload* tag_() const {                  \
    assert(is(Tag::tag_));                    \
    return static_cast<E::Payload*>(pointer()); \
  }
#define QIR_EXPR_ACCESSOR_ident(tag_, Payload) QIR_EXPR_ACCESSOR_expr(tag_, Payload)
#define QIR_EXPR_ACCESSOR_none(tag_, Payload)
#define QIR_EXPR_ACCESSOR_inline_(tag_, Payload)
#define QIR_X(tag_, Payload, storage) QIR_EXPR_ACCESSOR_##storage(tag_, Payload)
    QIR_EXPR_TAGS(QIR_X)
#undef QIR_X
    /// The value of an `e_boolean`.
    bool e_boolean() const {
      assert(is(Tag::e_boolean));
      return (payloadBits() & 1) != 0;
    }
    /// The payload as a given type, or null when the tag differs.
    template <class P>
    P* as() const {
      // Kinds without a stored payload (e_boolean, e_null...) have no pointer.
      static_assert(!std::is_empty_v<P> && sizeof(P) > 1, "this kind keeps no payload");
      return is(P::kTag) ? static_cast<P*>(pointer()) : nullptr;
    }
  };

  Loc loc;
  /// A default-made expression is e_missing, never a null payload.
  Data data{Tag::e_missing, uint64_t{0}};

  Expr() = default;
  Expr(Loc loc, Data data) : loc(loc), data(data) {}

  /// A node of the payload's kind at `loc`. Stored payloads are copied into
  /// the thread's node store; kinds without payload store nothing.
  template <class P>
  static Expr init(const P& payload, Loc loc);
  /// Same as init: the name the parser uses.
  template <class P>
  static Expr alloc(const P& payload, Loc loc) {
    return init(payload, loc);
  }
  /// A node without payload (e_missing, e_null, e_this...).
  static Expr empty(Tag tag, Loc loc) { return Expr(loc, Data(tag, uint64_t{0})); }
  static Expr boolean(bool value, Loc loc) { return Expr(loc, Data(Tag::e_boolean, uint64_t{value})); }
  static Expr missing(Loc loc) { return empty(Tag::e_missing, loc); }

  Tag tag() const { return data.tag(); }
  bool is(Tag t) const { return data.is(t); }
  bool isMissing() const { return data.is(Tag::e_missing); }

  /// The name of a tag ("e_binary").
  static std::string_view tagName(Tag t);

  /// Messages and debugging print nodes as "Expr{ .loc = ..., .tag = ... }"
  /// with the value of literals and identifiers.
  static constexpr std::string_view kDumpName = "Expr";
  void dumpFields(DumpVisitor& v) const;

  // --- Tree operations -----------------------------------------------------

  /// `target = value` at the target's location.
  static Expr assign(Expr target, Expr value);
  /// The statement `target = value;` at the target's location.
  static Stmt assignStmt(Expr target, Expr value);
  /// `a, b`; either side that is e_missing is dropped.
  static Expr joinWithComma(Expr a, Expr b);
  /// Joins a non-empty list left to right with commas, skipping e_missing.
  static Expr joinAllWithComma(std::span<const Expr> list);
  /// `a op b`, keeping chains of `op` leaning left and commas outermost.
  static Expr joinWithLeftAssociativeOp(Op::Code op, Expr a, Expr b);
  /// A simpler expression equal to `!this`, or none. May change this
  /// expression's payload in place (`a == b` becomes `a != b`).
  std::optional<Expr> maybeSimplifyNot() const;
  /// Whether the expression always yields a boolean.
  bool isBoolean() const;
  /// Whether the expression is a literal of a primitive value (boolean,
  /// null, undefined, number, big integer, string).
  bool isPrimitiveLiteral() const;
  bool isPrimitive() const { return isPrimitiveLiteral(); }
  /// Whether the expression's value is known to be a primitive (literals,
  /// and operators that always produce one such as `typeof`, `!`, `<`).
  bool knownPrimitive() const;
  /// The value of the first property whose key is the string `name`, with
  /// the key's location. Only for e_object; properties without a value or
  /// with a non-string key never match.
  std::optional<PropertyLookup> asProperty(std::string_view name) const;
  /// A string literal's UTF-8 text, when this is an e_string (decoded into
  /// `arena` when held as UTF-16).
  std::optional<std::string_view> asString(Arena& arena) const;
  /// The value of an e_boolean.
  std::optional<bool> asBool() const;
  /// Whether this is an e_string equal to `text`.
  bool isString(std::string_view text) const;
};

static_assert(sizeof(Expr) == 16);

/// The result of Expr::asProperty.
struct PropertyLookup {
  Expr expr;
  Loc loc;
};

// ---------------------------------------------------------------------------
// Stmt

struct Stmt {
  enum class Tag : uint8_t {
#define QIR_X(tag, Payload, storage) tag,
    QIR_STMT_TAGS(QIR_X)
#undef QIR_X
  };
  static constexpr unsigned kTagCount = 0
#define QIR_X(tag, Payload, storage) +1
      QIR_STMT_TAGS(QIR_X)
#undef QIR_X
      ;

  class Data : public TaggedWord<Tag> {
   public:
    using TaggedWord<Tag>::TaggedWord;
    constexpr Data(TaggedWord<Tag> w) : TaggedWord<Tag>(w) {}
#define QIR_STMT_ACCESSOR_stmt(tag_, Payload) \
  S::Payload* tag_() const {                  \
    assert(is(Tag::tag_));                    \
    return static_cast<S::Payload*>(pointer()); \
  }
#define QIR_STMT_ACCESSOR_none(tag_, Payload)
#define QIR_X(tag_, Payload, storage) QIR_STMT_ACCESSOR_##storage(tag_, Payload)
    QIR_STMT_TAGS(QIR_X)
#undef QIR_X
    template <class P>
    P* as() const {
      // Kinds without a stored payload (e_boolean, e_null...) have no pointer.
      static_assert(!std::is_empty_v<P> && sizeof(P) > 1, "this kind keeps no payload");
      return is(P::kTag) ? static_cast<P*>(pointer()) : nullptr;
    }
  };

  Loc loc;
  /// A default-made statement is s_empty.
  Data data{Tag::s_empty, uint64_t{0}};

  Stmt() = default;
  Stmt(Loc loc, Data data) : loc(loc), data(data) {}

  /// A statement of the payload's kind at `loc`, the payload copied into the
  /// thread's statement store.
  template <class P>
  static Stmt init(const P& payload, Loc loc);
  template <class P>
  static Stmt alloc(const P& payload, Loc loc) {
    return init(payload, loc);
  }
  /// s_empty, s_debugger, s_type_script.
  static Stmt empty(Tag tag, Loc loc) { return Stmt(loc, Data(tag, uint64_t{0})); }
  static Stmt emptyAt(Loc loc) { return empty(Tag::s_empty, loc); }

  Tag tag() const { return data.tag(); }
  bool is(Tag t) const { return data.is(t); }
  static std::string_view tagName(Tag t);

  static constexpr std::string_view kDumpName = "Stmt";
  void dumpFields(DumpVisitor& v) const;
};

static_assert(sizeof(Stmt) == 16);

// ---------------------------------------------------------------------------
// Binding

struct Binding {
  enum class Tag : uint8_t {
#define QIR_X(tag, Payload, storage) tag,
    QIR_BINDING_TAGS(QIR_X)
#undef QIR_X
  };

  class Data : public TaggedWord<Tag> {
   public:
    using TaggedWord<Tag>::TaggedWord;
    constexpr Data(TaggedWord<Tag> w) : TaggedWord<Tag>(w) {}
#define QIR_BINDING_ACCESSOR_heap(tag_, Payload) \
  B::Payload* tag_() const {                     \
    assert(is(Tag::tag_));                       \
    return static_cast<B::Payload*>(pointer());  \
  }
#define QIR_BINDING_ACCESSOR_none(tag_, Payload)
#define QIR_X(tag_, Payload, storage) QIR_BINDING_ACCESSOR_##storage(tag_, Payload)
    QIR_BINDING_TAGS(QIR_X)
#undef QIR_X
    template <class P>
    P* as() const {
      // Kinds without a stored payload (e_boolean, e_null...) have no pointer.
      static_assert(!std::is_empty_v<P> && sizeof(P) > 1, "this kind keeps no payload");
      return is(P::kTag) ? static_cast<P*>(pointer()) : nullptr;
    }
  };

  Loc loc;
  /// A default-made binding is b_missing.
  Data data{Tag::b_missing, uint64_t{0}};

  Binding() = default;
  Binding(Loc loc, Data data) : loc(loc), data(data) {}

  /// A binding whose payload is copied into `arena` (exactly its size and
  /// alignment).
  template <class P>
  static Binding alloc(Arena& arena, const P& payload, Loc loc);
  static Binding missing(Loc loc) { return Binding(loc, Data(Tag::b_missing, uint64_t{0})); }

  /// The assignment target of the same shape as this pattern: `[a, b = 1,
  /// ...c]` becomes the array literal `[a, b = 1, ...c]`, `{k: v = 2}` the
  /// object literal `{k: v = 2}`. `wrapIdentifier(loc, ref)` makes the
  /// expression of each bound name (an identifier, or a member of a
  /// namespace object). Lists come from `arena`.
  template <class F>
  Expr toExpr(Arena& arena, F&& wrapIdentifier) const;

  Tag tag() const { return data.tag(); }
  bool is(Tag t) const { return data.is(t); }
  static std::string_view tagName(Tag t);

  static constexpr std::string_view kDumpName = "Binding";
  void dumpFields(DumpVisitor& v) const;
};

static_assert(sizeof(Binding) == 16);

// ---------------------------------------------------------------------------
// Records shared by the payloads

/// A location with an optional symbol (Ref::None when absent).
struct LocRef {
  Loc loc;
  Ref ref = Ref::None;
};

/// A comment kept for the printer (its text includes the delimiters).
struct Comment {
  Loc loc;
  std::string_view text;
};

/// How a member access or call takes part in an optional chain.
enum class OptionalChain : uint8_t {
  none,
  /// The link written with "?.".
  chain_start,
  /// A later link of the same chain (no mark of its own).
  chain_link,
};

struct PropertyFlags {
  bool is_computed : 1 = false;
  bool is_method : 1 = false;
  bool is_static : 1 = false;
  bool was_shorthand : 1 = false;
  bool is_spread : 1 = false;
  /// `accessor x = 1`: a field reached through a getter and a setter.
  bool is_auto_accessor : 1 = false;
};

struct FunctionFlags {
  bool is_async : 1 = false;
  bool is_generator : 1 = false;
  bool has_rest_arg : 1 = false;
  bool has_if_scope : 1 = false;
  bool is_forward_declaration : 1 = false;
  bool is_unique_formal_parameters : 1 = false;
  bool is_export : 1 = false;
  bool print_as_iife : 1 = false;
  /// A constructor with a `super()` call that is not one of its own
  /// statements (inside an `if`, an arrow, an expression).
  bool has_nested_super_call : 1 = false;
};

/// One property of an object literal, a class, a JSX element or a JSON object.
/// The body of a class `static { ... }` block: runs once with `this` bound
/// to the class; its `var`s stay inside it.
struct ClassStaticBlock {
  Loc loc;
  List<Stmt> stmts;
};

struct Property {
  enum class Kind : uint8_t { normal, get, set, spread, class_static_block };
  List<Expr> ts_decorators;
  /// Set only for Kind::class_static_block (no key, value or initializer then).
  ClassStaticBlock* class_static_block = nullptr;
  std::optional<Expr> key;
  std::optional<Expr> value;
  std::optional<Expr> initializer;
  Kind kind = Kind::normal;
  PropertyFlags flags;
};

struct FnBody {
  Loc loc;
  List<Stmt> stmts;
};

struct Arg {
  List<Expr> ts_decorators;
  Binding binding;
  /// printer: default_value
  std::optional<Expr> default_;
  /// A TypeScript constructor parameter with an accessibility modifier.
  bool is_typescript_ctor_field = false;
};

/// A function (declaration, expression or method). A forward declaration
/// (TypeScript overload) has flags.is_forward_declaration and an empty body.
struct Fn {
  std::optional<LocRef> name;
  Loc open_parens_loc;
  List<Arg> args;
  FnBody body;
  Ref arguments_ref = Ref::None;
  FunctionFlags flags;
};

struct Class {
  Range class_keyword;
  List<Expr> ts_decorators;
  std::optional<LocRef> class_name;
  std::optional<Expr> extends;
  Loc body_loc;
  List<Property> properties;
};

struct ClauseItem {
  std::string_view alias;
  Loc alias_loc;
  LocRef name;
  /// The name as written before `as`, kept for messages.
  std::string_view original_name;
};

struct ExportStarAlias {
  Loc loc;
  /// The alias name (`export * as name from`).
  std::string_view original_name;
};

struct Decl {
  Binding binding;
  std::optional<Expr> value;
};

struct ArrayBinding {
  Binding binding;
  std::optional<Expr> default_value;
};

/// Either a statement or an expression (the value of `export default`).
struct StmtOrExpr {
  enum class Kind : uint8_t { stmt, expr };
  Kind kind = Kind::expr;
  union {
    Stmt stmt;
    Expr expr;
  };
  StmtOrExpr() : expr() {}
  StmtOrExpr(Stmt s) : kind(Kind::stmt), stmt(s) {}
  StmtOrExpr(Expr e) : kind(Kind::expr), expr(e) {}
  bool isStmt() const { return kind == Kind::stmt; }
  bool isExpr() const { return kind == Kind::expr; }
};

struct Case {
  Loc loc;
  /// The case's test; absent for `default:`.
  std::optional<Expr> value;
  List<Stmt> body;
};

struct Catch {
  Loc loc;
  std::optional<Binding> binding;
  List<Stmt> body;
};

struct Finally {
  Loc loc;
  List<Stmt> stmts;
};

// ---------------------------------------------------------------------------
// Expression payloads

namespace E {

/// A string literal's text: a view of the source (utf8) when the literal
/// needed no decoding, else its decoded UTF-16 code units (value). Exactly
/// one of the two is used; an empty string has both empty.
struct String {
  static constexpr Expr::Tag kTag = Expr::Tag::e_string;
  /// UTF-16 code units; empty when the text is held as UTF-8.
  std::u16string_view value;
  /// UTF-8 text; empty when the text is held as UTF-16.
  std::string_view utf8;
  /// printer: print_as_template
  bool prefer_template = false;

  String() = default;
  explicit String(std::string_view utf8) : utf8(utf8) {}
  explicit String(std::u16string_view utf16) : value(utf16) {}
  static String init(std::string_view utf8) { return String(utf8); }
  static String initUTF16(std::u16string_view utf16) { return String(utf16); }

  bool isUTF8() const { return value.empty(); }
  bool empty() const { return value.empty() && utf8.empty(); }
  /// The length in UTF-16 code units (JavaScript's `length`).
  size_t javascriptLength() const;
  /// The text in UTF-8: the held view, or a conversion into `arena`. A high
  /// surrogate followed by a low one is one code point; any other unit (an
  /// unpaired surrogate included) is written as its own 1-3 bytes.
  std::string_view string(Arena& arena) const;
  /// Whether the text equals the UTF-8 `text`.
  bool eql(std::string_view text) const;
  /// Whether two string payloads hold the same text (in either form).
  bool eql(const String& other) const;
  /// A hash of the text that is the same for both forms.
  uint64_t hash() const;
};

struct Array {
  static constexpr Expr::Tag kTag = Expr::Tag::e_array;
  List<Expr> items;
  /// The comma after a spread item (printer: rest_comma_loc); start 0 or -1
  /// when there is none.
  Loc comma_after_spread;
  bool is_single_line = false;
  bool is_parenthesized = false;
};

struct Unary {
  static constexpr Expr::Tag kTag = Expr::Tag::e_unary;
  /// One of the unary codes.
  Op::Code op;
  /// printer: operand
  Expr value;
};

struct Binary {
  static constexpr Expr::Tag kTag = Expr::Tag::e_binary;
  Expr left;
  Expr right;
  /// One of the binary codes.
  Op::Code op;
  /// Written inside parentheses: `[(a = 1)] = x` is no pattern.
  bool is_parenthesized = false;
};

/// e_boolean: the value is held inline in the data word.
struct Boolean {
  static constexpr Expr::Tag kTag = Expr::Tag::e_boolean;
  bool value = false;
};
struct Super {
  static constexpr Expr::Tag kTag = Expr::Tag::e_super;
};
struct Null {
  static constexpr Expr::Tag kTag = Expr::Tag::e_null;
};
struct Undefined {
  static constexpr Expr::Tag kTag = Expr::Tag::e_undefined;
};
struct NewTarget {
  static constexpr Expr::Tag kTag = Expr::Tag::e_new_target;
};
struct ImportMeta {
  static constexpr Expr::Tag kTag = Expr::Tag::e_import_meta;
};
struct Missing {
  static constexpr Expr::Tag kTag = Expr::Tag::e_missing;
};
struct This {
  static constexpr Expr::Tag kTag = Expr::Tag::e_this;
};

struct New {
  static constexpr Expr::Tag kTag = Expr::Tag::e_new;
  /// printer: callee
  Expr target;
  List<Expr> args;
  /// printer: is_pure
  bool can_be_unwrapped_if_unused = false;
};

struct Call {
  static constexpr Expr::Tag kTag = Expr::Tag::e_call;
  /// printer: callee
  Expr target;
  List<Expr> args;
  /// printer: chain_role
  OptionalChain optional_chain = OptionalChain::none;
  /// printer: is_direct_eval_call
  bool is_direct_eval = false;
  /// printer: is_pure
  bool can_be_unwrapped_if_unused = false;
  /// The call was made from a JSX element.
  bool from_jsx = false;
};

struct Dot {
  static constexpr Expr::Tag kTag = Expr::Tag::e_dot;
  /// printer: object
  Expr target;
  std::string_view name;
  Loc name_loc;
  /// printer: chain_role
  OptionalChain optional_chain = OptionalChain::none;
  /// printer: removable_if_unused
  bool can_be_removed_if_unused = false;
  /// printer: call_removable_if_unused
  bool call_can_be_unwrapped_if_unused = false;
};

struct Index {
  static constexpr Expr::Tag kTag = Expr::Tag::e_index;
  /// printer: object
  Expr target;
  Expr index;
  OptionalChain optional_chain = OptionalChain::none;
};

struct Function {
  static constexpr Expr::Tag kTag = Expr::Tag::e_function;
  Fn func;
};

struct Class : js_ast::Class {
  static constexpr Expr::Tag kTag = Expr::Tag::e_class;
};

struct Arrow {
  static constexpr Expr::Tag kTag = Expr::Tag::e_arrow;
  List<Arg> args;
  FnBody body;
  bool is_async = false;
  bool has_rest_arg = false;
  /// Written as an expression and held as one return statement
  /// (printer: prefers_expression_body).
  bool expression_body = false;
};

/// One 64-bit word: the Ref in bits 0-60 and three flags of the visit pass.
struct Identifier {
  static constexpr Expr::Tag kTag = Expr::Tag::e_identifier;
  static constexpr uint64_t kMustKeepDueToWithStmt = uint64_t{1} << 61;
  static constexpr uint64_t kCanBeRemovedIfUnused = uint64_t{1} << 62;
  static constexpr uint64_t kCallCanBeUnwrappedIfUnused = uint64_t{1} << 63;

  uint64_t bits = Ref::None.asU64();

  Identifier() = default;
  explicit Identifier(Ref ref) : bits(ref.asU64()) {}

  Ref ref() const { return Ref::fromBits(bits); }
  void setRef(Ref r) { bits = (bits & ~Ref::kMask) | r.asU64(); }
  bool mustKeepDueToWithStmt() const { return bits & kMustKeepDueToWithStmt; }
  /// printer: removable_if_unused
  bool canBeRemovedIfUnused() const { return bits & kCanBeRemovedIfUnused; }
  /// printer: call_removable_if_unused
  bool callCanBeUnwrappedIfUnused() const { return bits & kCallCanBeUnwrappedIfUnused; }
  void setMustKeepDueToWithStmt(bool v) { setFlag(kMustKeepDueToWithStmt, v); }
  void setCanBeRemovedIfUnused(bool v) { setFlag(kCanBeRemovedIfUnused, v); }
  void setCallCanBeUnwrappedIfUnused(bool v) { setFlag(kCallCanBeUnwrappedIfUnused, v); }

 private:
  void setFlag(uint64_t f, bool v) { bits = v ? (bits | f) : (bits & ~f); }
};
static_assert(sizeof(Identifier) == 8);

struct ImportIdentifier {
  static constexpr Expr::Tag kTag = Expr::Tag::e_import_identifier;
  Ref ref;
  /// Written as a bare identifier (not as a member of a namespace).
  bool from_bare_identifier = false;
};

struct PrivateIdentifier {
  static constexpr Expr::Tag kTag = Expr::Tag::e_private_identifier;
  Ref ref;
};

struct JSXElement {
  static constexpr Expr::Tag kTag = Expr::Tag::e_jsx_element;
  /// A "key" attribute came before a spread attribute: the element must use
  /// the classic form (printer: classic_fallback).
  static constexpr uint8_t kKeyBeforeSpread = 1;
  /// Absent for a fragment; an e_string for an intrinsic tag; an
  /// e_identifier or e_dot chain for a component.
  std::optional<Expr> tag;
  List<Property> properties;
  List<Expr> children;
  /// The value of a "key" attribute, kept apart from the properties.
  std::optional<Expr> key;
  /// How many properties the "key" attribute came after, so that the
  /// classic form keeps it in its place.
  uint32_t key_index = 0;
  uint8_t flags = 0;
  bool classicFallback() const { return flags & kKeyBeforeSpread; }
};

struct Number {
  static constexpr Expr::Tag kTag = Expr::Tag::e_number;
  double value = 0;
};

struct BigInt {
  static constexpr Expr::Tag kTag = Expr::Tag::e_big_int;
  /// The digit text without the trailing "n" (printer: digits).
  std::string_view value;
  /// Whether the value is zero, in any radix (`0x0`, `0b00`, `0_0`).
  bool isZero() const;
};

struct Object {
  static constexpr Expr::Tag kTag = Expr::Tag::e_object;
  List<Property> properties;
  /// printer: rest_comma_loc
  Loc comma_after_spread;
  bool is_single_line = false;
  bool is_parenthesized = false;
};

struct Spread {
  static constexpr Expr::Tag kTag = Expr::Tag::e_spread;
  Expr value;
};

struct TemplatePart {
  static constexpr Expr::Tag kTag = Expr::Tag::e_template_part;
  Expr value;
  Loc tail_loc;
  /// The text after the substitution (the raw source for a tagged template).
  String tail;
};

struct Template {
  static constexpr Expr::Tag kTag = Expr::Tag::e_template;
  std::optional<Expr> tag;
  /// The text before the first substitution (raw for a tagged template).
  String head;
  List<TemplatePart> parts;
};

struct RegExp {
  static constexpr Expr::Tag kTag = Expr::Tag::e_reg_exp;
  /// The whole literal, slashes and flags included (printer: text).
  std::string_view value;
};

struct Await {
  static constexpr Expr::Tag kTag = Expr::Tag::e_await;
  Expr value;
};

struct Yield {
  static constexpr Expr::Tag kTag = Expr::Tag::e_yield;
  std::optional<Expr> value;
  /// `yield*` (printer: is_delegating)
  bool is_star = false;
};

struct If {
  static constexpr Expr::Tag kTag = Expr::Tag::e_if;
  Expr test_;
  Expr yes;
  Expr no;
};

struct Require {
  static constexpr Expr::Tag kTag = Expr::Tag::e_require;
  uint32_t import_record_index = 0;
};

struct RequireOrRequireResolve {
  static constexpr Expr::Tag kTag = Expr::Tag::e_require_or_require_resolve;
  uint32_t import_record_index = 0;
};

struct Import {
  static constexpr Expr::Tag kTag = Expr::Tag::e_import;
  static constexpr uint32_t kNoRecord = 0x3fffffff;
  Expr expr;
  /// The second argument: `import(x, { with: { type: "json" } })`.
  std::optional<Expr> options;
  uint32_t import_record_index = 0;
  /// Comments inside the parentheses before the argument.
  List<Comment> leading_comments;
};

}  // namespace E

// ---------------------------------------------------------------------------
// Statement payloads

namespace S {

struct Block {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_block;
  List<Stmt> stmts;
};
struct Break {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_break;
  std::optional<LocRef> label;
};
struct Class {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_class;
  js_ast::Class class_;
  bool is_export = false;
};
struct Comment {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_comment;
  /// Delimiters included.
  std::string_view text;
};
struct Continue {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_continue;
  std::optional<LocRef> label;
};
struct Debugger {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_debugger;
};
struct Directive {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_directive;
  /// The directive's text in UTF-16 code units.
  std::u16string_view value;
};
struct DoWhile {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_do_while;
  Stmt body;
  Expr test_;
};
struct Empty {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_empty;
};
/// A TypeScript enum member.
struct EnumValue {
  Loc loc;
  Ref ref = Ref::None;
  E::String name;
  std::optional<Expr> value;
};
struct Enum {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_enum;
  LocRef name;
  Ref arg = Ref::None;
  List<EnumValue> values;
  bool is_export = false;
};
struct ExportClause {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_export_clause;
  List<ClauseItem> items;
  bool is_single_line = false;
};
struct ExportDefault {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_export_default;
  LocRef default_name;
  StmtOrExpr value;
};
struct ExportEquals {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_export_equals;
  Expr value;
};
struct ExportFrom {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_export_from;
  List<ClauseItem> items;
  Ref namespace_ref = Ref::None;
  uint32_t import_record_index = 0;
  bool is_single_line = false;
};
struct ExportStar {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_export_star;
  Ref namespace_ref = Ref::None;
  std::optional<ExportStarAlias> alias;
  uint32_t import_record_index = 0;
};
struct SExpr {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_expr;
  Expr value;
  bool does_not_affect_tree_shaking = false;
};
struct ForIn {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_for_in;
  Stmt init;
  Expr value;
  Stmt body;
};
struct ForOf {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_for_of;
  bool is_await = false;
  Stmt init;
  Expr value;
  Stmt body;
};
struct For {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_for;
  std::optional<Stmt> init;
  std::optional<Expr> test_;
  std::optional<Expr> update;
  Stmt body;
};
struct Function {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_function;
  Fn func;
};
struct If {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_if;
  Expr test_;
  Stmt yes;
  std::optional<Stmt> no;
};
struct Import {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_import;
  Ref namespace_ref = Ref::None;
  std::optional<LocRef> default_name;
  List<ClauseItem> items;
  std::optional<Loc> star_name_loc;
  uint32_t import_record_index = 0;
  bool is_single_line = false;
};
struct Label {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_label;
  LocRef name;
  Stmt stmt;
};
struct LazyExport {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_lazy_export;
  Expr value;
};
struct Local {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_local;
  /// `using` and `await using` are block-scoped like `const`.
  enum class Kind : uint8_t { k_var, k_let, k_const, k_using, k_await_using };
  Kind kind = Kind::k_var;
  List<Decl> decls;
  bool is_export = false;
  bool was_ts_import_equals = false;
};
struct Namespace {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_namespace;
  LocRef name;
  Ref arg = Ref::None;
  List<Stmt> stmts;
  bool is_export = false;
};
struct Return {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_return;
  std::optional<Expr> value;
};
struct Switch {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_switch;
  Expr test_;
  Loc body_loc;
  List<Case> cases;
};
struct Throw {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_throw;
  Expr value;
};
struct Try {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_try;
  Loc body_loc;
  List<Stmt> body;
  std::optional<Catch> catch_;
  std::optional<Finally> finally;
};
struct TypeScript {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_type_script;
};
struct While {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_while;
  Expr test_;
  Stmt body;
};
struct With {
  static constexpr Stmt::Tag kTag = Stmt::Tag::s_with;
  Expr value;
  Stmt body;
  Loc body_loc;
};

}  // namespace S

// ---------------------------------------------------------------------------
// Binding payloads

namespace B {

struct Identifier {
  static constexpr Binding::Tag kTag = Binding::Tag::b_identifier;
  Ref ref = Ref::None;
};
struct Array {
  static constexpr Binding::Tag kTag = Binding::Tag::b_array;
  List<ArrayBinding> items;
  /// The last item is a rest element.
  bool has_spread = false;
  bool is_single_line = false;
};
/// One property of an object pattern (never a binding by itself).
struct Property {
  static constexpr Binding::Tag kTag = Binding::Tag::b_property;
  PropertyFlags flags;
  Expr key;
  Binding value;
  std::optional<Expr> default_value;
};
struct Object {
  static constexpr Binding::Tag kTag = Binding::Tag::b_object;
  List<Property> properties;
  bool is_single_line = false;
};
struct Missing {
  static constexpr Binding::Tag kTag = Binding::Tag::b_missing;
};

}  // namespace B

}  // namespace qir::js_ast

// The node stores and the bodies of Expr::init / Stmt::init / Binding::alloc.
#include "js_ast/store.h"

namespace qir::js_ast {

[[noreturn]] void bindingPropertyAsBinding();

template <class F>
Expr Binding::toExpr(Arena& arena, F&& wrapIdentifier) const {
  switch (tag()) {
    case Tag::b_missing: return Expr::missing(loc);
    case Tag::b_identifier: return wrapIdentifier(loc, data.b_identifier()->ref);
    case Tag::b_array: {
      B::Array* a = data.b_array();
      List<Expr> items = List<Expr>::withCapacity(arena, a->items.size());
      for (uint32_t i = 0; i < a->items.size(); i++) {
        const ArrayBinding& item = a->items[i];
        Expr e = item.binding.toExpr(arena, wrapIdentifier);
        if (a->has_spread && i + 1 == a->items.size()) {
          e = Expr::init(E::Spread{e}, e.loc);
        } else if (item.default_value) {
          e = Expr::init(E::Binary{e, *item.default_value, Op::Code::bin_assign}, e.loc);
        }
        items.appendAssumeCapacity(e);
      }
      E::Array out;
      out.items = items;
      out.is_single_line = a->is_single_line;
      return Expr::init(out, loc);
    }
    case Tag::b_object: {
      B::Object* o = data.b_object();
      List<Property> props = List<Property>::withCapacity(arena, o->properties.size());
      for (const B::Property& bp : o->properties) {
        Property p;
        p.key = bp.key;
        p.value = bp.value.toExpr(arena, wrapIdentifier);
        p.initializer = bp.default_value;
        p.kind = bp.flags.is_spread ? Property::Kind::spread : Property::Kind::normal;
        p.flags = bp.flags;
        props.appendAssumeCapacity(p);
      }
      E::Object out;
      out.properties = props;
      out.is_single_line = o->is_single_line;
      return Expr::init(out, loc);
    }
    case Tag::b_property: break;
  }
  bindingPropertyAsBinding();
}

}  // namespace qir::js_ast
