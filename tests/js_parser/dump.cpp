/*
 * Turns a parsed tree into compact text, so that tests can compare its structure as plain strings.
 * Expressions, bindings and statements are rendered by functions that call one another
 * recursively, since a pattern can hold default expressions and a default export can hold a
 * statement. Names go through one lookup that works both for a finished tree and for the result of
 * the parse pass alone. Operators are written in prefix form with parentheses, which makes
 * grouping visible, while several kinds of body are reduced to a statement count or left out.
 */
#include <cmath>
#include <sstream>

#include "parse_helpers.h"

namespace qir::js_parser::test {

using namespace js_ast;

namespace {

// Holds just a reference, so the Parsed object must outlive it. It keeps no other state, and one
// instance can render any number of nodes.
struct Dumper {
  const Parsed& p;

  // The order of the tests matters, because the two indexes of a ref mean different things by
  // kind. For a source slice they are offset and length: with the text "let a = 1;", 4 and 1 give
  // "a". Otherwise the inner index selects a symbol, from the finished tree if there is one, or
  // else through the symbolName callback. "$name" marks the reserved source index and "$?" a ref
  // that nothing can resolve.
  std::string name(Ref ref) {
    if (ref.isSourceContentsSlice()) return std::string(p.text.substr(ref.sourceIndex(), ref.innerIndex()));
    if (ref.sourceIndex() == Ref::kMaxIndex) return "$name";
    if (p.ast && ref.innerIndex() < p.ast->symbols.size()) return std::string(p.ast->symbols[ref.innerIndex()].original_name);
    if (p.symbolName) return p.symbolName(ref);
    return "$?";
  }

  // The arena serves as scratch space for this one call. The text is copied into the returned
  // string before the arena is destroyed.
  std::string str(const E::String& s) {
    Arena a;
    return "\"" + std::string(s.string(a)) + "\"";
  }

  std::string binding(Binding b) {
    switch (b.tag()) {
      case Binding::Tag::b_identifier: return name(b.data.b_identifier()->ref);
      case Binding::Tag::b_missing: return "_";
      case Binding::Tag::b_array: {
        std::string out = "[";
        B::Array* a = b.data.b_array();
        for (uint32_t i = 0; i < a->items.size(); i++) {
          if (i) out += ",";
          // The spread flag belongs to the whole array pattern and applies to its last item, so
          // the dots are added there alone, as in [a,...b].
          if (a->has_spread && i + 1 == a->items.size()) out += "...";
          out += binding(a->items[i].binding);
          if (a->items[i].default_value) out += "=" + expr(*a->items[i].default_value);
        }
        return out + "]";
      }
      case Binding::Tag::b_object: {
        std::string out = "{";
        bool first = true;
        for (const B::Property& prop : b.data.b_object()->properties) {
          if (!first) out += ",";
          first = false;
          // A rest property prints its binding without the key, because the key carries nothing to
          // show for it.
          if (prop.flags.is_spread) {
            out += "..." + binding(prop.value);
          } else {
            out += expr(prop.key) + ":" + binding(prop.value);
          }
          if (prop.default_value) out += "=" + expr(*prop.default_value);
        }
        return out + "}";
      }
      default: return "?";
    }
  }

  std::string args(const List<Arg>& list) {
    std::string out = "(";
    for (uint32_t i = 0; i < list.size(); i++) {
      if (i) out += ",";
      // Marks a constructor parameter that also declares a field, which would otherwise look the
      // same as an ordinary parameter.
      if (list[i].is_typescript_ctor_field) out += "field:";
      out += binding(list[i].binding);
      if (list[i].default_) out += "=" + expr(*list[i].default_);
    }
    return out + ")";
  }

  std::string list(const List<Expr>& items) {
    std::string out;
    for (uint32_t i = 0; i < items.size(); i++) {
      if (i) out += ",";
      out += expr(items[i]);
    }
    return out;
  }

  std::string expr(Expr e) {
    switch (e.tag()) {
      case Expr::Tag::e_identifier: return name(e.data.e_identifier()->ref());
      case Expr::Tag::e_number: {
        // The stream's default precision of six significant digits applies, so 1234567 comes out
        // as 1.23457e+06 and 0.5 as 0.5. Expected strings in tests have to use this form.
        std::ostringstream o;
        o << e.data.e_number()->value;
        return o.str();
      }
      case Expr::Tag::e_string: return str(*e.data.e_string());
      case Expr::Tag::e_boolean: return e.data.e_boolean() ? "true" : "false";
      case Expr::Tag::e_null: return "null";
      case Expr::Tag::e_this: return "this";
      case Expr::Tag::e_super: return "super";
      case Expr::Tag::e_missing: return "_";
      case Expr::Tag::e_big_int: return std::string(e.data.e_big_int()->value) + "n";
      case Expr::Tag::e_reg_exp: return std::string(e.data.e_reg_exp()->value);
      case Expr::Tag::e_new_target: return "new.target";
      case Expr::Tag::e_import_meta: return "import.meta";
      case Expr::Tag::e_private_identifier: return name(e.data.e_private_identifier()->ref);
      case Expr::Tag::e_unary: {
        E::Unary* u = e.data.e_unary();
        std::string t(Op::text(u->op));
        // Postfix operators are written after the operand and the rest before it. That keeps x++
        // and ++x apart, as (x ++) and (++ x).
        if (u->op == Op::Code::un_post_dec || u->op == Op::Code::un_post_inc) return "(" + expr(u->value) + " " + t + ")";
        return "(" + t + " " + expr(u->value) + ")";
      }
      case Expr::Tag::e_binary: {
        E::Binary* b = e.data.e_binary();
        // The operator comes first and each level has its own parentheses, so precedence can be
        // read off directly: 1 + 2 * 3 gives (+ 1 (* 2 3)).
        return "(" + std::string(Op::text(b->op)) + " " + expr(b->left) + " " + expr(b->right) + ")";
      }
      case Expr::Tag::e_if: {
        E::If* i = e.data.e_if();
        return "(? " + expr(i->test_) + " " + expr(i->yes) + " " + expr(i->no) + ")";
      }
      case Expr::Tag::e_call: {
        E::Call* c = e.data.e_call();
        // Just the link that starts an optional chain gets the question mark. Later links in the
        // same chain print like ordinary ones, so a?.b.c() keeps a single mark. Member and index
        // access below follow the same rule.
        return expr(c->target) + (c->optional_chain == OptionalChain::chain_start ? "?." : "") + "(" + list(c->args) + ")";
      }
      case Expr::Tag::e_new: {
        E::New* n = e.data.e_new();
        return "new " + expr(n->target) + "(" + list(n->args) + ")";
      }
      case Expr::Tag::e_dot: {
        E::Dot* d = e.data.e_dot();
        return expr(d->target) + (d->optional_chain == OptionalChain::chain_start ? "?." : ".") + std::string(d->name);
      }
      case Expr::Tag::e_index: {
        E::Index* i = e.data.e_index();
        return expr(i->target) + (i->optional_chain == OptionalChain::chain_start ? "?.[" : "[") + expr(i->index) + "]";
      }
      case Expr::Tag::e_spread: return "..." + expr(e.data.e_spread()->value);
      case Expr::Tag::e_await: return "(await " + expr(e.data.e_await()->value) + ")";
      case Expr::Tag::e_yield: {
        E::Yield* y = e.data.e_yield();
        return std::string("(yield") + (y->is_star ? "*" : "") + (y->value ? " " + expr(*y->value) : "") + ")";
      }
      case Expr::Tag::e_array: return "[" + list(e.data.e_array()->items) + "]";
      case Expr::Tag::e_object: {
        std::string out = "{";
        bool first = true;
        for (const Property& prop : e.data.e_object()->properties) {
          if (!first) out += ",";
          first = false;
          // A spread has a value and no key to print, so it is finished here, before the key
          // handling below.
          if (prop.kind == Property::Kind::spread) {
            out += "..." + expr(*prop.value);
            continue;
          }
          if (prop.kind == Property::Kind::get) out += "get ";
          if (prop.kind == Property::Kind::set) out += "set ";
          out += prop.key ? expr(*prop.key) : "?";
          if (prop.value) out += ":" + expr(*prop.value);
          // The initializer is separate from the value: it holds the default in a shorthand such
          // as {a = 1}, and may follow a value that was already printed.
          if (prop.initializer) out += "=" + expr(*prop.initializer);
        }
        return out + "}";
      }
      case Expr::Tag::e_arrow: {
        E::Arrow* a = e.data.e_arrow();
        std::string out = a->is_async ? "async " : "";
        out += args(a->args) + "=>";
        // An arrow written with an expression body is stored as a single return statement, and it
        // is unwrapped here so that x => x prints its result. Other bodies, or a return without a
        // value, print as a statement count, for example {2}.
        if (a->expression_body && a->body.stmts.size() == 1) {
          if (auto* r = a->body.stmts[0].data.as<S::Return>(); r && r->value) return out + expr(*r->value);
        }
        return out + "{" + std::to_string(a->body.stmts.size()) + "}";
      }
      case Expr::Tag::e_function: {
        const Fn& f = e.data.e_function()->func;
        // The body is not rendered, so two functions with the same name and parameters give the
        // same text.
        return std::string("function") + (f.name ? " " + name(f.name->ref) : "") + args(f.args);
      }
      case Expr::Tag::e_class: return "class";
      case Expr::Tag::e_template: {
        E::Template* t = e.data.e_template();
        std::string out = (t->tag ? expr(*t->tag) : "") + "`" + std::string(Arena().copyString("")) ;
        Arena a;
        out += std::string(t->head.string(a));
        // Each part is a value followed by the literal text after it. Starting from the head, this
        // restores source order, as in a${x}b.
        for (const E::TemplatePart& part : t->parts) out += "${" + expr(part.value) + "}" + std::string(part.tail.string(a));
        return out + "`";
      }
      case Expr::Tag::e_import: return "import(" + expr(e.data.e_import()->expr) + ")";
      case Expr::Tag::e_jsx_element: {
        E::JSXElement* j = e.data.e_jsx_element();
        // A fragment has no tag and opens as <>. Tags and property names pass through expr, so
        // those stored as strings appear in quotes.
        std::string out = "<" + (j->tag ? expr(*j->tag) : std::string());
        for (const Property& prop : j->properties) {
          if (prop.kind == Property::Kind::spread) {
            out += " {..." + expr(*prop.value) + "}";
          } else {
            out += " " + expr(*prop.key) + "=" + expr(*prop.value);
          }
        }
        // The key is stored apart from the other properties, so it is printed after them wherever
        // it stood in the source.
        if (j->key) out += " key=" + expr(*j->key);
        out += ">";
        for (Expr c : j->children) out += expr(c);
        return out + "</>";
      }
      // Kinds without a case print their tag name, so an unexpected node still shows up in a
      // failed comparison.
      default: return std::string(Expr::tagName(e.tag()));
    }
  }

  std::string stmt(Stmt s) {
    switch (s.tag()) {
      case Stmt::Tag::s_expr: return "expr " + expr(s.data.s_expr()->value);
      case Stmt::Tag::s_local: {
        S::Local* l = s.data.s_local();
        std::string out = l->kind == S::Local::Kind::k_var ? "var" : l->kind == S::Local::Kind::k_let ? "let" : "const";
        if (l->is_export) out = "export " + out;
        // Declarations are separated by spaces, not commas: let a = 1, b gives "let a=1 b".
        for (const Decl& d : l->decls) out += " " + binding(d.binding) + (d.value ? "=" + expr(*d.value) : "");
        return out;
      }
      case Stmt::Tag::s_function: {
        const Fn& f = s.data.s_function()->func;
        return std::string("function") + (f.name ? " " + name(f.name->ref) : "") + args(f.args);
      }
      case Stmt::Tag::s_class: {
        S::Class* c = s.data.s_class();
        std::string out = "class";
        if (c->class_.class_name) out += " " + name(c->class_.class_name->ref);
        out += " {";
        bool first = true;
        for (const Property& prop : c->class_.properties) {
          if (!first) out += ",";
          first = false;
          if (prop.flags.is_static) out += "static ";
          out += prop.key ? expr(*prop.key) : "?";
          // Methods show their parameters, while fields show just their key. The cast yields null
          // when the value is not a function, and the parameter list is then left out.
          if (prop.flags.is_method && prop.value) {
            if (auto* f = prop.value->data.as<E::Function>()) out += args(f->func.args);
          }
        }
        return out + "}";
      }
      case Stmt::Tag::s_namespace: return "namespace " + name(s.data.s_namespace()->name.ref) + " {" + std::to_string(s.data.s_namespace()->stmts.size()) + "}";
      case Stmt::Tag::s_enum: {
        std::string out = "enum " + name(s.data.s_enum()->name.ref) + " {";
        // Member names go through str and are quoted, and a value appears when one was written:
        // enum E { "A"=1 "B" }.
        for (const S::EnumValue& v : s.data.s_enum()->values) out += " " + str(v.name) + (v.value ? "=" + expr(*v.value) : "");
        return out + " }";
      }
      case Stmt::Tag::s_return: return "return" + (s.data.s_return()->value ? " " + expr(*s.data.s_return()->value) : "");
      case Stmt::Tag::s_export_default: {
        S::ExportDefault* d = s.data.s_export_default();
        // A default export holds either an expression or a statement, such as a function
        // declaration, so the matching member must be chosen before it is read.
        return "export default " + name(d->default_name.ref) + " " + (d->value.isExpr() ? expr(d->value.expr) : stmt(d->value.stmt));
      }
      case Stmt::Tag::s_export_equals: return "export = " + expr(s.data.s_export_equals()->value);
      case Stmt::Tag::s_import: {
        S::Import* i = s.data.s_import();
        std::string out = "import " + name(i->namespace_ref);
        if (i->default_name) out += " default=" + name(i->default_name->ref);
        for (const ClauseItem& item : i->items) out += " " + std::string(item.alias) + "=" + name(item.name.ref);
        return out;
      }
      case Stmt::Tag::s_label: return "label " + name(s.data.s_label()->name.ref) + ": " + stmt(s.data.s_label()->stmt);
      case Stmt::Tag::s_with: return "with " + expr(s.data.s_with()->value) + " " + stmt(s.data.s_with()->body);
      case Stmt::Tag::s_block: return "block {" + std::to_string(s.data.s_block()->stmts.size()) + "}";
      default: return std::string(Stmt::tagName(s.tag()));
    }
  }
};

}  // namespace

std::string dumpExpr(const Parsed& p, Expr e) { return Dumper{p}.expr(e); }

// A set parser means that parseSyntax got as far as the parse pass, and its statements are used.
// Otherwise the finished tree from parseText is read. If the lexer could not be created, neither
// exists and the result is "<no tree>".
std::string dumpStmts(const Parsed& p) {
  std::string out;
  Dumper d{p};
  if (p.parser) {
    // The parser is stored even when parsing failed, so the error has to be tested. Without this,
    // a failed parse would print the same empty text as an empty program.
    if (p.error != Error::None) return "<no tree>";
    for (const Stmt& s : p.stmts) out += d.stmt(s) + "\n";
    return out;
  }
  if (!p.ast) return "<no tree>";
  // Statements of all parts are joined in order with no mark between parts, so statements that the
  // parser generated appear beside those from the source.
  for (const Part& part : p.ast->parts) {
    for (const Stmt& s : part.stmts) out += d.stmt(s) + "\n";
  }
  return out;
}

}  // namespace qir::js_parser::test
