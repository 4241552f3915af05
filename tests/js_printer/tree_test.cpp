// Trees built by hand, for forms the parse pass does not make yet: optional
// chains with continuing links, single-line patterns, directives, import
// identifiers, `undefined` made by the visit pass, internal errors, deep
// nesting.

#include <gtest/gtest.h>

#include <csignal>

#include "print_helpers.h"

namespace qir::js_printer::test {
namespace {

using namespace js_ast;

/// Names are one-letter slices of a fixed source text.
struct Tree {
  // Position equals letter, so `c - 'a'` finds a name: 'c' is the slice at offset 2 with length 1.
  // Helpers taking a char accept 'a' to 'z'. This member must stay above `source`, which is
  // initialized from it.
  std::string text = "abcdefghijklmnopqrstuvwxyz";
  logger::Source source = logger::Source::initPathString("tree.js", text);
  Arena arena;
  // The symbol table of source index 0. `Ref(i, 0)` means entry i, so tests that build such refs
  // depend on the order in which symbols are added.
  std::vector<Symbol> symbols;
  // Nodes refer to a record by its index here, so replacing the list changes what an already built
  // node prints.
  std::vector<ImportRecord> records;

  // The identifier points into the source text rather than the symbol table, so a test can use
  // names without registering symbols.
  Expr id(char c) { return Expr::init(E::Identifier(Ref::sourceSlice(c - 'a', 1)), Loc{0}); }
  Ref ref(char c) { return Ref::sourceSlice(c - 'a', 1); }
  // `chain` tells where an optional chain begins and how far it reaches: in a?.b.c the `.b` link
  // is chain_start and `.c` is chain_link, while `none` leaves the link outside the chain.
  Expr dot(Expr target, std::string_view name, OptionalChain chain = OptionalChain::none) {
    E::Dot d;
    d.target = target;
    d.name = name;
    d.optional_chain = chain;
    return Expr::init(d, Loc{0});
  }
  Expr call(Expr target, OptionalChain chain = OptionalChain::none) {
    E::Call c;
    c.target = target;
    c.optional_chain = chain;
    return Expr::init(c, Loc{0});
  }
  Stmt exprStmt(Expr e) { return Stmt::init(S::SExpr{e}, Loc{0}); }

  // Drives the printer statement by statement instead of through printModule, so a test can pass
  // trees the parser would not build. The renamer and writer are made anew on every call, which
  // lets tests change `symbols` and `records` between prints. The module form is a template
  // argument, hence the two branches.
  std::string print(std::vector<Stmt> stmts, bool commonjs = false, PrinterOptions options = {}) {
    std::span<const Symbol> lists[1] = {symbols};
    renamer::Renamer names(std::span<const std::span<const Symbol>>(lists, 1), source);
    BufferWriter buffer;
    MemoryWriter w(buffer);
    if (commonjs) {
      Printer<true> p(w, records, names, options);
      for (Stmt s : stmts) p.printStmt(s);
      // The statements are fed in by hand, so this loop has to be followed by the flush itself,
      // once, after the last statement.
      p.flushDeferredExportClauses();
    } else {
      Printer<false> p(w, records, names, options);
      for (Stmt s : stmts) p.printStmt(s);
    }
    // Failure is checked before the text is taken, so partial output never reaches a test. The
    // name comes from `first_error`, which keeps the original cause where `failure` may just say
    // that a write failed.
    if (w.failure != Error::None) return "<error " + std::string(errorName(w.first_error)) + ">";
    // The copy is needed because `buffer` is a local and its text ends with this call.
    return std::string(w.done());
  }
  // The expression is printed as a statement, which is why expected texts end in ";\n".
  std::string printExpr(Expr e) { return print({exprStmt(e)}); }
};

// The parentheses carry meaning: with `a` null, a?.b.c gives undefined, while (a?.b).c throws on
// the `.c`. Under `new` they are required, since JavaScript does not allow an optional chain as
// the bare callee. A name that is no valid identifier moves into brackets but keeps its `?.`.
TEST(PrintTree, OptionalChainsKeepTheirExtent) {
  Tree t;
  using OC = OptionalChain;
  struct Case {
    Expr e;
    const char* expected;
  };
  std::vector<Case> cases = {
      // a?.b.c: one chain.
      {t.dot(t.dot(t.id('a'), "b", OC::chain_start), "c", OC::chain_link), "a?.b.c;\n"},
      // (a?.b).c: the chain ends before .c.
      {t.dot(t.dot(t.id('a'), "b", OC::chain_start), "c"), "(a?.b).c;\n"},
      {t.call(t.dot(t.id('a'), "b", OC::chain_start), OC::chain_link), "a?.b();\n"},
      {t.call(t.dot(t.id('a'), "b", OC::chain_start)), "(a?.b)();\n"},
      {t.call(t.dot(t.id('a'), "b"), OC::chain_start), "a.b?.();\n"},
      // new (a?.b.c)(): the whole chain stays inside the parentheses.
      {Expr::init(E::New{t.dot(t.dot(t.id('a'), "b", OC::chain_start), "c", OC::chain_link), {}}, Loc{0}),
       "new (a?.b.c);\n"},
      // a non-ASCII member and a non-identifier member after ?.
      {t.dot(t.id('a'), "\xC3\xA9t\xC3\xA9", OC::chain_start), "a?.\xC3\xA9t\xC3\xA9;\n"},
      {t.dot(t.id('a'), "a\xC2\xB1", OC::chain_start), "a?.[\"a\xC2\xB1\"];\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(t.printExpr(c.e), c.expected);
}

// `void 0` is a unary expression, so it needs parentheses before a member access and as the left
// operand of `**`, where the grammar forbids a bare unary. As the right operand of `+` it binds
// tightly enough to stand alone.
TEST(PrintTree, UndefinedFromTheVisitPassIsVoidZero) {
  Tree t;
  Expr u = Expr::empty(Expr::Tag::e_undefined, Loc{0});
  EXPECT_EQ(t.printExpr(u), "void 0;\n");
  EXPECT_EQ(t.printExpr(t.dot(u, "x")), "(void 0).x;\n");
  EXPECT_EQ(t.printExpr(Expr::init(E::Binary{u, t.id('a'), Op::Code::bin_pow}, Loc{0})), "(void 0) ** a;\n");
  EXPECT_EQ(t.printExpr(Expr::init(E::Binary{t.id('a'), u, Op::Code::bin_add}, Loc{0})), "a + void 0;\n");
}

TEST(PrintTree, SingleLinePatternsAndDirectives) {
  Tree t;
  B::Object o;
  o.is_single_line = true;
  B::Property p1;
  p1.key = Expr::init(E::String(std::string_view("a")), Loc{0});
  // Key and bound name are both `a`, so the property prints as the shorthand `a` and not as `a:
  // a`.
  p1.value = Binding::alloc(t.arena, B::Identifier{t.ref('a')}, Loc{0});
  B::Property p2;
  p2.key = Expr::init(E::String(std::string_view("my-key")), Loc{0});
  p2.value = Binding::alloc(t.arena, B::Identifier{t.ref('c')}, Loc{0});
  p2.default_value = Expr::init(E::Number{1}, Loc{0});
  // A key that would be cheapest as a template literal: a pattern key must
  // stay a plain string.
  B::Property p3;
  E::String tricky(std::string_view("x\"y'z"));
  p3.key = Expr::init(tricky, Loc{0});
  p3.value = Binding::alloc(t.arena, B::Identifier{t.ref('d')}, Loc{0});
  B::Property p4;
  // A rest element has no key, just a target. It comes last in the list because JavaScript allows
  // it nowhere else in an object pattern.
  p4.flags.is_spread = true;
  p4.value = Binding::alloc(t.arena, B::Identifier{t.ref('r')}, Loc{0});
  o.properties = List<B::Property>::copyOf(t.arena, {p1, p2, p3, p4});
  S::Local local;
  local.kind = S::Local::Kind::k_const;
  local.decls = List<Decl>::copyOf(t.arena, {Decl{Binding::alloc(t.arena, o, Loc{0}), t.id('e')}});
  EXPECT_EQ(t.print({Stmt::init(local, Loc{0})}), "const { a, \"my-key\": c = 1, \"x\\\"y'z\": d, ...r } = e;\n");

  struct D {
    std::u16string value;
    const char* expected;
  };
  // The quote that needs fewer escapes wins, and a tie goes to double quotes. With two double
  // quotes and one single quote in the text, single quotes cost one escape instead of two; with
  // one of each, the result is in double quotes.
  for (const D& d : std::vector<D>{{u"use strict", "\"use strict\";\n"},
                                   {u"a\"\"b'", "'a\"\"b\\'';\n"},
                                   {u"a\"b'", "\"a\\\"b'\";\n"},
                                   {u"", "\"\";\n"}}) {
    EXPECT_EQ(t.print({Stmt::init(S::Directive{d.value}, Loc{0})}), d.expected);
  }
}

TEST(PrintTree, ImportIdentifiers) {
  Tree t;
  // Entries 0 to 2 are filled by index and the later push_back becomes entry 3, matching the
  // numbers given to `imp`.
  t.symbols.resize(3);
  t.symbols[0] = Symbol("ns", Symbol::Kind::import);
  t.symbols[1] = Symbol("member", Symbol::Kind::import);
  // The import is a member of the symbol at Ref(0, 0), so it prints as an access on `ns`. The name
  // a-b is no identifier and therefore takes the bracket form.
  t.symbols[1].namespace_member = Symbol::NamespaceMember{Ref(0, 0), "a-b"};
  t.symbols[2] = Symbol("gone", Symbol::Kind::import);
  t.symbols[2].import_status = Symbol::ImportStatus::missing;
  t.symbols.push_back(Symbol("fn", Symbol::Kind::import));
  t.symbols[3].namespace_member = Symbol::NamespaceMember{Ref(0, 0), "fn"};
  auto imp = [&](uint32_t i, bool bare) { return Expr::init(E::ImportIdentifier{Ref(i, 0), bare}, Loc{0}); };
  EXPECT_EQ(t.printExpr(imp(1, true)), "ns[\"a-b\"];\n");
  // Calling ns.fn() would pass `ns` as `this`. The comma expression yields the bare function, so
  // the call has no receiver; the flag in the node selects between the two forms.
  EXPECT_EQ(t.printExpr(t.call(imp(3, true))), "(0, ns.fn)();\n");
  EXPECT_EQ(t.printExpr(t.call(imp(3, false))), "ns.fn();\n");
  // An import marked missing has no binding to name, so its value prints as `void 0`, even below
  // `typeof`.
  EXPECT_EQ(t.printExpr(Expr::init(E::Unary{Op::Code::un_typeof, imp(2, true)}, Loc{0})), "typeof void 0;\n");
}

// Covers both sides of the depth guard: 100000 nested operators must end in a named error rather
// than exhaust the stack, while 1000 nested arrays must still print in full.
TEST(PrintTree, DeepNestingIsAnErrorNotACrash) {
  Tree t;
  Expr e = t.id('a');
  // The tree is wrapped from the inside out in a loop, so building it needs no recursion; the
  // depth matters first when it is printed.
  for (int i = 0; i < 100000; i++) e = Expr::init(E::Unary{Op::Code::un_not, e}, Loc{0});
  EXPECT_EQ(t.printExpr(e), "<error NestingTooDeep>");
  Expr shallow = t.id('a');
  for (int i = 0; i < 1000; i++) {
    E::Array a;
    a.items = List<Expr>::copyOf(t.arena, {shallow});
    // Keeps a level to its two brackets, which the size check below relies on.
    a.is_single_line = true;
    shallow = Expr::init(a, Loc{0});
  }
  std::string out = t.printExpr(shallow);
  // 1000 levels give 2000 brackets, and "a;\n" adds 3, so the output has 2003 characters.
  EXPECT_EQ(out.size(), 1000u * 2 + std::string("a;\n").size());
}

// Prints a tree close to the depth limit while on the dedicated stack, to show that the stack is
// large enough for the depth the limit allows.
TEST(PrintTree, NestingJustBelowTheLimitPrintsOnThePrintStack) {
  struct Ctx {
    Tree t;
    std::string out;
  } ctx;
  // The callback takes a plain pointer, so the lambda cannot capture and the context carries the
  // tree in and the text out. `ctx` is a local that is read right afterwards, so the callback has
  // to be finished when this call returns.
  runOnPrintStack(
      [](void* p) {
        auto* c = static_cast<Ctx*>(p);
        Expr e = c->t.id('a');
        // Makes kMaxPrintDepth - 10 operators and leaves ten levels for what surrounds them. For a
        // limit of 1000 that would be 990 operators and, with "a;\n", 993 characters.
        for (uint32_t i = 0; i + 10 < kMaxPrintDepth; i++) e = Expr::init(E::Unary{Op::Code::un_not, e}, Loc{0});
        c->out = c->t.printExpr(e);
      },
      &ctx);
  EXPECT_EQ(ctx.out.size(), kMaxPrintDepth - 10 + std::string("a;\n").size());
}


TEST(PrintTree, CommentsPureCallsAndRequireResolve) {
  Tree t;
  PrinterOptions one;
  one.indent_level = 1;
  // One indent level is two spaces and is added to each line of the comment: the three spaces
  // before `a` become five, and the closing line moves from zero to two.
  EXPECT_EQ(t.print({Stmt::init(S::Comment{"/*\n   a\n*/"}, Loc{0})}, false, one), "  /*\n     a\n  */\n");
  EXPECT_EQ(t.print({Stmt::init(S::Comment{"// x"}, Loc{0})}), "// x\n");

  E::Function fn;
  E::Call pure;
  pure.target = Expr::init(fn, Loc{0});
  pure.can_be_unwrapped_if_unused = true;
  // The function expression needs parentheses because a statement that starts with `function`
  // would be read as a declaration.
  EXPECT_EQ(t.printExpr(Expr::init(pure, Loc{0})), "/* @__PURE__ */ (function() {\n})();\n");
  E::Call pureF;
  pureF.target = t.id('f');
  pureF.can_be_unwrapped_if_unused = true;
  // Parentheses around the annotated call keep the comment attached to `f()` and apart from the
  // property access that follows.
  EXPECT_EQ(t.printExpr(t.dot(Expr::init(pureF, Loc{0}), "x")), "(/* @__PURE__ */ f()).x;\n");

  // The node names record 0, and the kind of that record decides the output; for require_resolve
  // it is a URL resolved against the page origin.
  t.records = {ImportRecord(logger::Range{}, fs::Path("./x"), ImportKind::require_resolve)};
  EXPECT_EQ(t.printExpr(Expr::init(E::RequireOrRequireResolve{0}, Loc{0})),
            "new URL(\"./x\", location.origin).href;\n");
  t.records = {ImportRecord(logger::Range{}, fs::Path("./x"), ImportKind::dynamic)};
  E::Import imp;
  imp.import_record_index = 0;
  EXPECT_EQ(t.printExpr(Expr::init(imp, Loc{0})), "import(\"./x\");\n");
}


// Compares two helpers that look at what was printed last. The identifier helper adds a space
// after an ASCII identifier character or a regular expression, where the next name would otherwise
// run on. maybePrintSpace adds one after anything except empty output, a space or a newline. So
// ")" stays bare with the first and becomes ") " with the second.
TEST(PrintTree, SpacingPrimitives) {
  Tree t;
  std::span<const Symbol> lists[1] = {t.symbols};
  renamer::Renamer names(std::span<const std::span<const Symbol>>(lists, 1), t.source);
  struct Case {
    const char* before;
    bool regexpEndsHere;
    const char* identifierSpace;
    const char* maybeSpace;
  };
  std::vector<Case> cases = {
      {"", false, "", ""},          {"x", false, "x ", "x "},    {"1", false, "1 ", "1 "},
      {"$", false, "$ ", "$ "},     {"_", false, "_ ", "_ "},    {")", false, ")", ") "},
      {"\xC3\xA9", false, "\xC3\xA9", "\xC3\xA9 "}, {"/a/", true, "/a/ ", "/a/ "}, {";", false, ";", "; "},
      {"a\n", false, "a\n", "a\n"}, {"a ", false, "a ", "a "},
  };
  for (const Case& c : cases) {
    // Each helper gets a fresh writer, since a space added by the first would change what the
    // second sees.
    for (int which = 0; which < 2; which++) {
      BufferWriter b;
      MemoryWriter w(b);
      Printer<false> p(w, t.records, names, {});
      p.print(c.before);
      // Marks the current end of output, byte 3 for "/a/", as the end of a regular expression.
      // Without the mark the slash looks like punctuation, and a following name would be read as
      // flags.
      if (c.regexpEndsHere) p.regexp_end_at = w.byte_count;
      if (which == 0)
        p.printSpaceBeforeIdentifier();
      else
        p.maybePrintSpace();
      EXPECT_EQ(std::string(w.done()), which == 0 ? c.identifierSpace : c.maybeSpace) << c.before << " " << which;
    }
  }
}

using PrintTreeDeathTest = ::testing::Test;

// Trees that break the printer's preconditions must stop the process with a message that names the
// problem. The expected strings are regular expressions matched against stderr, which is why
// literal braces are escaped.
TEST_F(PrintTreeDeathTest, InternalErrorsStopWithTheirMessage) {
  // In this style the child process runs the test binary again from the start instead of
  // continuing after a fork, which keeps it dependable when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Tree t;
  S::Function noName;
  EXPECT_DEATH(t.print({Stmt::init(noName, Loc{0})}), "Internal error: expected func to have a name ref\nFunction \\{");
  S::Function noRef;
  // The name is present here but holds no ref, unlike `noName`, where it was never set; the two
  // cases have separate messages.
  noRef.func.name = LocRef{Loc{0}, Ref::None};
  EXPECT_DEATH(t.print({Stmt::init(noRef, Loc{0})}), "Internal error: expected func to have a name\nFunction");
  EXPECT_DEATH(t.print({Stmt::empty(Stmt::Tag::s_type_script, Loc{0})}),
               "voluntary crash while printing. This is a bug. Not your fault.");
  // With `a;` already printed, the message quotes the output so far, which helps to locate the bad
  // node. The case above has no output and gets the shorter text.
  EXPECT_DEATH(t.print({t.exprStmt(t.id('a')), Stmt::empty(Stmt::Tag::s_type_script, Loc{0})}),
               "voluntary crash while printing:\na;\n\n---This is a bug. Not your fault.");
  // Just source index 0 has a symbol list, so a ref with the largest source index cannot be
  // resolved. The message prints the ref's parts, with 1073741823 being kMaxIndex.
  EXPECT_DEATH(t.printExpr(Expr::init(E::Identifier(Ref(5, Ref::kMaxIndex)), Loc{0})),
               "Invalid symbol Ref \\{ .source_index = 1073741823, .inner_index = 5, .is_source_contents_slice = "
               "false \\}");
  // The initializer is an empty statement, which cannot stand at the head of a for-in loop.
  S::ForIn forIn{Stmt::emptyAt(Loc{0}), t.id('a'), Stmt::emptyAt(Loc{0})};
  EXPECT_DEATH(t.print({Stmt::init(forIn, Loc{0})}), "Internal error: Unexpected stmt in for loop Stmt");
  S::Label label{LocRef{Loc{0}, Ref::None}, Stmt::emptyAt(Loc{0})};
  EXPECT_DEATH(t.print({Stmt::init(label, Loc{0})}), "Internal error: expected label to have a name Label");
  E::Function fe;
  fe.func.name = LocRef{Loc{0}, Ref::None};
  EXPECT_DEATH(t.printExpr(Expr::init(fe, Loc{0})),
               "internal error: expected E.Function's name symbol to have a ref\nFn \\{ .name");
  S::ExportDefault ed;
  ed.value = StmtOrExpr(t.exprStmt(t.id('a')));
  EXPECT_DEATH(t.print({Stmt::init(ed, Loc{0})}), "Internal error: unexpected export default stmt data ExportDefault");
}

// In a tagged template the tag function can see the raw text, so backslash and n must come out as
// they went in. An untagged one is printed from its value: the real newline stays, while `${` and
// the backtick are escaped because they would open a substitution or end the literal.
TEST(PrintTree, TaggedTemplateKeepsRawText) {
  Tree t;
  E::Template tagged;
  tagged.tag = t.id('t');
  tagged.head = E::String(std::string_view("a\\nb"));
  EXPECT_EQ(t.printExpr(Expr::init(tagged, Loc{0})), "t`a\\nb`;\n");
  E::Template plain;
  plain.head = E::String(std::u16string_view(u"a\nb${`"));
  EXPECT_EQ(t.printExpr(Expr::init(plain, Loc{0})), "`a\nb\\${\\``;\n");
}


// In the CommonJS form a bundled module is reached through a function named `$` plus its id in
// lowercase hex without padding. Under `new` the loader call needs parentheses, since `new
// $3c9f01().C` would construct the loader itself. Records that are not in the bundle keep a normal
// `require`.
TEST(PrintTree, RequireOfABundledModuleCallsItsLoader) {
  Tree t;
  ImportRecord inBundle(logger::Range{}, fs::Path("m"), ImportKind::require);
  inBundle.in_bundle = true;
  inBundle.bundle_module_id = 0x3c9f01;
  ImportRecord outside(logger::Range{}, fs::Path("fs"), ImportKind::require);
  t.records = {inBundle, outside};
  Expr req = Expr::init(E::Require{0}, Loc{0});
  Expr fsReq = Expr::init(E::Require{1}, Loc{0});
  auto local = [&](Expr value) {
    S::Local l;
    l.decls = List<Decl>::copyOf(t.arena, {Decl{Binding::alloc(t.arena, B::Identifier{t.ref('a')}, Loc{0}), value}});
    return Stmt::init(l, Loc{0});
  };
  E::Call called;
  called.target = req;
  called.args = List<Expr>::copyOf(t.arena, {Expr::init(E::Number{1}, Loc{0})});
  struct Case {
    Expr value;
    const char* expected;
  };
  std::vector<Case> cases = {
      {req, "var a = $3c9f01();\n"},
      {Expr::init(called, Loc{0}), "var a = $3c9f01()(1);\n"},
      {t.dot(req, "x"), "var a = $3c9f01().x;\n"},
      {Expr::init(E::New{req, {}}, Loc{0}), "var a = new ($3c9f01());\n"},
      {Expr::init(E::New{t.dot(req, "C"), {}}, Loc{0}), "var a = new ($3c9f01()).C;\n"},
      {fsReq, "var a = require(\"fs\");\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(t.print({local(c.value)}, true), c.expected);
  // The module form prints the path of every record.
  EXPECT_EQ(t.print({local(req)}), "var a = require(\"m\");\n");
  // Two levels deep the loader call carries the indentation once more.
  PrinterOptions deep;
  deep.indent_level = 2;
  EXPECT_EQ(t.print({local(req)}, true, deep), "    var a =     $3c9f01();\n");
  ImportRecord zero = inBundle;
  zero.bundle_module_id = 0;
  ImportRecord max = inBundle;
  max.bundle_module_id = 0xffffffff;
  // `req` still means index 0 and now finds the record with id 0. The two ids are the ends of the
  // 32-bit range and give one and eight hex digits.
  t.records = {zero, max};
  EXPECT_EQ(t.print({local(req)}, true), "var a = $0();\n");
  EXPECT_EQ(t.print({local(Expr::init(E::Require{1}, Loc{0}))}, true), "var a = $ffffffff();\n");
}

// A declaration whose ref equals `bundle_exports_ref` is printed under the name built from the
// module id, 0xabc giving `$abc`, so the symbol's own name does not appear.
TEST(PrintTree, WrapperDeclarationBecomesTheLoaderLine) {
  Tree t;
  t.symbols.push_back(Symbol("IF_YOU_SEE_THIS_ITS_A_BUNDLER_BUG_PLEASE_FILE_AN_ISSUE_THX", Symbol::Kind::other));
  Ref wrapper(0, 0);
  S::Local l;
  l.is_export = true;
  l.decls = List<Decl>::copyOf(t.arena, {Decl{Binding::alloc(t.arena, B::Identifier{wrapper}, Loc{0}), t.id('m')}});
  PrinterOptions o;
  o.bundle_exports_ref = wrapper;
  o.module_id = 0xabc;
  // The newline in the path must be printed as an escape, or the rest of the path would leave the
  // line comment and become code.
  o.module_path = "node_modules/x/index.js\n// */";
  EXPECT_EQ(t.print({Stmt::init(l, Loc{0})}, true, o), "// node_modules/x/index.js\\n// */\nexport var $abc = m;\n");
  // Any other exported var takes the ordinary path.
  o.bundle_exports_ref = Ref(7, 0);
  l.decls = List<Decl>::copyOf(t.arena, {Decl{Binding::alloc(t.arena, B::Identifier{t.ref('x')}, Loc{0}), t.id('m')}});
  // CommonJS has no `export` keyword, so the export becomes an assignment that follows the
  // declaration.
  EXPECT_EQ(t.print({Stmt::init(l, Loc{0})}, true, o), "var x = m;\nexports.x = x;\n");
}

// The extra statements go in front of the body that `module_body` points to. The body is
// recognized by the address of its statements, not by their content, so the arrow has to hold the
// same list that the options name.
TEST(PrintTree, MergedArrowBody) {
  Tree t;
  List<Stmt> body = List<Stmt>::copyOf(t.arena, {t.exprStmt(t.id('b'))});
  List<Stmt> extra = List<Stmt>::copyOf(t.arena, {t.exprStmt(t.id('x'))});
  E::Arrow a;
  a.body.stmts = body;
  Expr arrow = Expr::init(a, Loc{0});
  PrinterOptions o;
  o.module_body = body.data();
  o.module_body_extra = extra;
  EXPECT_EQ(t.print({t.exprStmt(arrow)}, true, o), "() => {\n  x;\n  b;\n};\n");
  // A list with the same statements elsewhere is not merged.
  E::Arrow other;
  other.body.stmts = List<Stmt>::copyOf(t.arena, {t.exprStmt(t.id('b'))});
  EXPECT_EQ(t.print({t.exprStmt(Expr::init(other, Loc{0}))}, true, o), "() => {\n  b;\n};\n");
}

}  // namespace
}  // namespace qir::js_printer::test
