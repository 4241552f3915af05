// The visit pass over every source of real packages: no internal error, and
// nothing is left that the printer cannot print (an unbound name reference,
// a JSX element, a TypeScript-only statement).

#include <gtest/gtest.h>

#include "js_ast/store.h"
#include "parse_helpers.h"
#include "support/support.h"

namespace qir::js_parser::test {
namespace {

using js_ast::Binding;
using js_ast::Expr;
using js_ast::Stmt;
namespace E = js_ast::E;
namespace S = js_ast::S;
namespace B = js_ast::B;

/// Walks a visited tree and notes the first leftovers.
struct Leftovers {
  // Empty means that the walk met nothing it objects to; visitCorpus relies on that to decide
  // whether a file is bad.
  std::vector<std::string> found;
  void note(std::string what) {
    // Notes after the fifth are dropped, so the size of the list is not a count of the leftovers.
    if (found.size() < 5) found.push_back(std::move(what));
  }
  // Patterns nest, so `[{a = b}]` goes from array to object to identifier, with the default b
  // walked as an expression on the way.
  void binding(Binding b) {
    switch (b.tag()) {
      case Binding::Tag::b_identifier:
        // A name counts as bound once its ref is a symbol; any other kind of ref is noted with its
        // source offset.
        if (!b.data.b_identifier()->ref.isSymbol()) note("unbound binding at " + std::to_string(b.loc.start));
        break;
      case Binding::Tag::b_array:
        for (const js_ast::ArrayBinding& i : b.data.b_array()->items) {
          binding(i.binding);
          if (i.default_value) expr(*i.default_value);
        }
        break;
      case Binding::Tag::b_object:
        for (const B::Property& prop : b.data.b_object()->properties) {
          // Keys are walked too, because a computed key such as `[k]` contains an expression with
          // names of its own.
          expr(prop.key);
          binding(prop.value);
          if (prop.default_value) expr(*prop.default_value);
        }
        break;
      default: break;
    }
  }
  // Shared by function statements and function expressions. Arrows keep their arguments and body
  // directly in their own node, so expr repeats these steps for them.
  void fn(const js_ast::Fn& f) {
    for (const js_ast::Arg& a : f.args) {
      binding(a.binding);
      if (a.default_) expr(*a.default_);
    }
    stmts(f.body.stmts);
  }
  void cls(const js_ast::Class& c) {
    if (c.extends) expr(*c.extends);
    for (const js_ast::Property& prop : c.properties) property(prop);
  }
  // Serves both class members and object literals. Any of the three parts may be absent, so each
  // is tested before it is dereferenced.
  void property(const js_ast::Property& prop) {
    if (prop.key) expr(*prop.key);
    if (prop.value) expr(*prop.value);
    if (prop.initializer) expr(*prop.initializer);
  }
  // Recurses through the children of each listed kind. Kinds without a case, literals for example,
  // end the walk there, so a new node kind with child expressions needs its own case or its
  // subtree goes unchecked.
  void expr(Expr e) {
    using T = Expr::Tag;
    switch (e.tag()) {
      case T::e_identifier:
        if (!e.data.e_identifier()->ref().isSymbol()) note("unbound name at " + std::to_string(e.loc.start));
        break;
      // The children are not walked, since the element itself is already a leftover.
      case T::e_jsx_element: note("JSX element at " + std::to_string(e.loc.start)); break;
      case T::e_array:
        for (Expr i : e.data.e_array()->items) expr(i);
        break;
      case T::e_unary: expr(e.data.e_unary()->value); break;
      case T::e_binary:
        expr(e.data.e_binary()->left);
        expr(e.data.e_binary()->right);
        break;
      case T::e_new:
        expr(e.data.e_new()->target);
        for (Expr a : e.data.e_new()->args) expr(a);
        break;
      case T::e_call:
        expr(e.data.e_call()->target);
        for (Expr a : e.data.e_call()->args) expr(a);
        break;
      // Only the target can hold a name reference; the property after the dot is not a variable.
      case T::e_dot: expr(e.data.e_dot()->target); break;
      case T::e_index:
        expr(e.data.e_index()->target);
        expr(e.data.e_index()->index);
        break;
      case T::e_function: fn(e.data.e_function()->func); break;
      case T::e_arrow:
        for (const js_ast::Arg& a : e.data.e_arrow()->args) {
          binding(a.binding);
          if (a.default_) expr(*a.default_);
        }
        stmts(e.data.e_arrow()->body.stmts);
        break;
      case T::e_class: cls(*e.data.e_class()); break;
      case T::e_object:
        for (const js_ast::Property& prop : e.data.e_object()->properties) property(prop);
        break;
      case T::e_spread: expr(e.data.e_spread()->value); break;
      case T::e_template:
        // The tag is present only for tagged templates such as `` tag`x` ``.
        if (e.data.e_template()->tag) expr(*e.data.e_template()->tag);
        for (const E::TemplatePart& part : e.data.e_template()->parts) expr(part.value);
        break;
      case T::e_await: expr(e.data.e_await()->value); break;
      case T::e_yield:
        if (e.data.e_yield()->value) expr(*e.data.e_yield()->value);
        break;
      case T::e_if:
        expr(e.data.e_if()->test_);
        expr(e.data.e_if()->yes);
        expr(e.data.e_if()->no);
        break;
      case T::e_import: expr(e.data.e_import()->expr); break;
      default: break;
    }
  }
  void stmts(const js_ast::List<Stmt>& list) {
    for (Stmt s : list) stmt(s);
  }
  // The statement counterpart of expr. The two call each other, since functions and classes inside
  // expressions contain statements again.
  void stmt(Stmt s) {
    using T = Stmt::Tag;
    switch (s.tag()) {
      case T::s_type_script:
      case T::s_enum:
      // These kinds should have been removed or turned into JavaScript by now, so meeting one is
      // enough and its contents are not walked.
      case T::s_namespace: note(std::string(Stmt::tagName(s.tag())) + " at " + std::to_string(s.loc.start)); break;
      case T::s_block: stmts(s.data.s_block()->stmts); break;
      case T::s_class: cls(s.data.s_class()->class_); break;
      case T::s_function: fn(s.data.s_function()->func); break;
      case T::s_expr: expr(s.data.s_expr()->value); break;
      case T::s_local:
        for (const js_ast::Decl& d : s.data.s_local()->decls) {
          binding(d.binding);
          if (d.value) expr(*d.value);
        }
        break;
      case T::s_if:
        expr(s.data.s_if()->test_);
        stmt(s.data.s_if()->yes);
        if (s.data.s_if()->no) stmt(*s.data.s_if()->no);
        break;
      case T::s_for:
        // All three parts of the header are optional, as in `for (;;)`, but the body is always
        // there.
        if (s.data.s_for()->init) stmt(*s.data.s_for()->init);
        if (s.data.s_for()->test_) expr(*s.data.s_for()->test_);
        if (s.data.s_for()->update) expr(*s.data.s_for()->update);
        stmt(s.data.s_for()->body);
        break;
      case T::s_for_in:
        // The loop variable is held as a statement, so a declaration such as `const [a, b]`
        // reaches binding through the s_local case.
        stmt(s.data.s_for_in()->init);
        expr(s.data.s_for_in()->value);
        stmt(s.data.s_for_in()->body);
        break;
      case T::s_for_of:
        stmt(s.data.s_for_of()->init);
        expr(s.data.s_for_of()->value);
        stmt(s.data.s_for_of()->body);
        break;
      case T::s_while:
        expr(s.data.s_while()->test_);
        stmt(s.data.s_while()->body);
        break;
      case T::s_do_while:
        stmt(s.data.s_do_while()->body);
        expr(s.data.s_do_while()->test_);
        break;
      case T::s_return:
        if (s.data.s_return()->value) expr(*s.data.s_return()->value);
        break;
      case T::s_throw: expr(s.data.s_throw()->value); break;
      case T::s_label: stmt(s.data.s_label()->stmt); break;
      case T::s_switch:
        expr(s.data.s_switch()->test_);
        for (const js_ast::Case& c : s.data.s_switch()->cases) {
          if (c.value) expr(*c.value);
          stmts(c.body);
        }
        break;
      case T::s_try:
        stmts(s.data.s_try()->body);
        if (s.data.s_try()->catch_) {
          // `catch {}` has a handler without a binding, so the two are tested separately.
          if (s.data.s_try()->catch_->binding) binding(*s.data.s_try()->catch_->binding);
          stmts(s.data.s_try()->catch_->body);
        }
        if (s.data.s_try()->finally) stmts(s.data.s_try()->finally->stmts);
        break;
      case T::s_export_default:
        // The value is either an expression or a statement, and only the matching member may be
        // read.
        if (s.data.s_export_default()->value.isExpr()) {
          expr(s.data.s_export_default()->value.expr);
        } else {
          stmt(s.data.s_export_default()->value.stmt);
        }
        break;
      default: break;
    }
  }
};

// Chooses the language from the end of the path; an extension not listed here is read as plain
// JavaScript.
Lang langFor(const std::string& path) {
  auto ends = [&](std::string_view x) {
    // The length test must come first: the sizes are unsigned, so for a path shorter than the
    // suffix the subtraction would wrap to a huge offset. For `a.ts` and `.ts` the comparison
    // starts at 4 - 3 = 1.
    return path.size() >= x.size() && path.compare(path.size() - x.size(), x.size(), x) == 0;
  };
  if (ends(".tsx")) return Lang::tsx;
  if (ends(".ts") || ends(".mts") || ends(".cts")) return Lang::ts;
  if (ends(".jsx")) return Lang::jsx;
  return Lang::js;
}

// Parses each matching file under one directory of the package and walks the resulting tree for
// leftovers.
void visitCorpus(const char* package, const char* version, const char* dir, std::vector<std::string> extensions,
                 size_t minimum) {
  QIR_SKIP_WITHOUT_PACKAGE(package, version);
  std::string root = qir::test::npmPackage(package, version);
  if (root.empty()) return;
  auto files = qir::test::filesUnder(root + "/" + dir, extensions);
  // Without a lower bound, a wrong directory or extension would yield no files and the test would
  // pass having checked nothing.
  ASSERT_GE(files.size(), minimum) << package;
  size_t bad = 0;
  for (const std::string& file : files) {
    auto text = qir::test::readFile(file);
    ASSERT_TRUE(text.has_value()) << file;
    auto p = parseText(*text, langFor(file));
    // Files turned down because of decorators are passed over before the tree is required, since
    // they are a known limit and not a failure of the visit pass.
    if (qir::test::rejectedForDecorators(p->log)) continue;
    // This ASSERT leaves the function, so the first other file without a tree ends the run for the
    // whole package. The log is cut to 1000 characters to keep the report readable.
    ASSERT_TRUE(p->ast) << file << "\n" << p->messages.substr(0, 1000);
    Leftovers left;
    for (const js_ast::Part& part : p->ast->parts) left.stmts(part.stmts);
    // The counter rises only when something was found, because the left side of the && is
    // evaluated first. With eight bad files, five are described and the final check still reports
    // 8.
    if (!left.found.empty() && ++bad <= 5) {
      std::string all;
      for (const std::string& f : left.found) all += f + "\n";
      ADD_FAILURE() << file << "\n" << all;
    }
  }
  EXPECT_EQ(bad, 0u) << package;
}

// The last argument is the least number of files expected, not an exact count.
TEST(VisitRealCode, ThreeJavaScript) { visitCorpus("three", "0.160.0", "src", {".js"}, 300); }
TEST(VisitRealCode, ZodTypeScript) { visitCorpus("zod", "4.1.12", "src", {".ts"}, 200); }
TEST(VisitRealCode, TldrawTsx) { visitCorpus("tldraw", "3.4.0", "src", {".ts", ".tsx"}, 200); }

}  // namespace
}  // namespace qir::js_parser::test
