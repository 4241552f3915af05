/*
 * Turns statement nodes into indented JavaScript text, as an ES module or, when C is true, in
 * CommonJS form. printParts walks the parts and hands statements to printStmt, whose switch prints
 * them and recurses through the list, block and body helpers. They share the writer, the indent
 * level, last_statement_kind for blank lines, and deferred_clauses_, which holds export clauses
 * until their list ends. printStmt starts at the beginning of a line and ends it, while printIf,
 * printBlock, printDecls and printForLoopInit continue a line their caller has begun.
 */
#pragma once
// Statement printing of Printer.

#include "js_printer/printer.h"

namespace qir::js_printer {

using namespace js_ast;
namespace F = expr_flags;

// False for a statement that is no import. printParts asks this in both of its passes, so the
// answer must depend on the statement and its record alone: a change between the passes would
// print an import twice or drop it.
template <bool C>
bool Printer<C>::isImportPrintedAsCode(Stmt s) const {
  const S::Import* imp = s.data.as<S::Import>();
  if (!imp) return false;
  const ImportRecord& r = import_record_list[imp->import_record_index];
  return r.in_bundle && !r.wrap_commonjs && !r.is_file_url && !r.is_stylesheet;
}

// The ES module form takes two passes: leading directives and bundle loads first, then everything
// else. `"use strict"; x(); import a from <bundled>;` comes out as the directive, the load of a,
// then x(). The CommonJS form takes one pass and prints its export clauses last.
template <bool C>
Result<void> Printer<C>::printParts(std::span<const Part> parts) {
  bool hoisted = false;
  // The names in export clauses are gathered before any import is printed, because a clause can
  // stand below the import whose name it exports, or in a later part.
  if constexpr (!C) {
    // Imports are hoisted. Loads from the node_modules bundle are code: they
    // print first, after the directives, so that a name read above its
    // import statement has its value. (The bundle's own import runs no
    // package code, so it may move before the file's other imports.)
    for (const Part& part : parts)
      for (Stmt s : part.stmts)
        if (const S::ExportClause* clause = s.data.as<S::ExportClause>())
          for (const ClauseItem& item : clause->items)
            if (const Symbol* symbol = renamer.symbol(item.name.ref)) clause_exported_.insert(symbol);
    bool leading = true;
    for (const Part& part : parts) {
      for (Stmt s : part.stmts) {
        // A directive counts only at the very top of a module, so the leading ones must come out
        // ahead of the hoisted loads. After the first other statement, a directive keeps its place
        // in the second pass.
        if (leading && s.is(Stmt::Tag::s_directive)) {
          printStmt(s);
          continue;
        }
        leading = false;
        if (!isImportPrintedAsCode(s)) continue;
        printStmt(s);
        hoisted = true;
      }
    }
    // If both error fields are set, first_error is the one returned, here and at the later checks.
    if (output.first_error != Error::None) return output.first_error;
    if (output.failure != Error::None) return output.failure;
  }
  // Restarts the scan for leading directives so that the second pass skips exactly those the first
  // pass printed. The CommonJS form has no first pass and skips none.
  bool leading = !C;
  for (const Part& part : parts) {
    for (Stmt s : part.stmts) {
      if constexpr (!C) {
        if (leading && s.is(Stmt::Tag::s_directive)) continue;
        leading = false;
        if (hoisted && isImportPrintedAsCode(s)) continue;
      }
      if constexpr (C) {
        // Export clauses assign after the declarations they name.
        if (s.is(Stmt::Tag::s_export_clause)) {
          // The pointer refers to the syntax tree's own node, so the tree must outlive the flush.
          deferred_clauses_.push_back(s.data.s_export_clause());
          continue;
        }
      }
      printStmt(s);
      if (output.first_error != Error::None) return output.first_error;
      if (output.failure != Error::None) return output.failure;
    }
  }
  if constexpr (C) {
    // Runs once after the last part, so a clause in one part may name a declaration in a later
    // one.
    flushDeferredExportClauses();
    if (output.first_error != Error::None) return output.first_error;
    if (output.failure != Error::None) return output.failure;
  }
  return success();
}

// Prints the waiting clauses in source order and leaves the queue empty, so a second call prints
// nothing. In the ES module form it does nothing.
template <bool C>
void Printer<C>::flushDeferredExportClauses() {
  if constexpr (C) {
    // The queue is moved to a local first, so the loop does not depend on the member while it
    // prints. The clear makes the member definitely empty, which a move alone does not promise.
    std::vector<const S::ExportClause*> clauses = std::move(deferred_clauses_);
    deferred_clauses_.clear();
    for (const S::ExportClause* c : clauses) {
      printCommonJSExportClause(*c);
      // These clauses bypass printStmt, which otherwise records the kind.
      last_statement_kind = Stmt::Tag::s_export_clause;
    }
  }
}

// Each nested list gets a queue of its own in the CommonJS form. With clause A waiting outside and
// B inside, the outer queue is set aside, B is printed at the end of the inner list, and A goes
// back to waiting. Without the swap, the inner flush would print A too early.
template <bool C>
void Printer<C>::printStmtList(std::span<const Stmt> stmts) {
  if constexpr (C) {
    std::vector<const S::ExportClause*> outer = std::move(deferred_clauses_);
    deferred_clauses_.clear();
    for (Stmt s : stmts) {
      if (s.is(Stmt::Tag::s_export_clause)) {
        deferred_clauses_.push_back(s.data.s_export_clause());
        continue;
      }
      printStmt(s);
    }
    flushDeferredExportClauses();
    deferred_clauses_ = std::move(outer);
  } else {
    for (Stmt s : stmts) printStmt(s);
  }
}

// Writes no indent before `{` and no newline after `}`, so callers can go on with ` while (`, `
// finally` or a line end of their own.
template <bool C>
void Printer<C>::printBlock(std::span<const Stmt> stmts) {
  print("{\n");
  indentMore();
  printStmtList(stmts);
  indentLess();
  printIndent();
  printByte('}');
}

// Prints the body after a loop head, a `with` head or a label, and ends the line. A block opens on
// the same line; any other statement goes on the next line, one level deeper.
template <bool C>
void Printer<C>::printStmtBody(Stmt body) {
  if (body.is(Stmt::Tag::s_block)) {
    printByte(' ');
    printBlock(body.data.s_block()->stmts);
    printByte('\n');
  } else {
    printByte('\n');
    indentMore();
    printStmt(body);
    indentLess();
  }
}

template <bool C>
void Printer<C>::printIndentedComment(std::string_view text) {
  if (text.size() >= 2 && text[0] == '/' && text[1] == '*') {
    while (!text.empty()) {
      size_t nl = text.find('\n');
      // The last line has no newline of its own and is printed after the loop.
      if (nl == std::string_view::npos) break;
      printIndent();
      print(text.substr(0, nl + 1));
      text.remove_prefix(nl + 1);
    }
    printIndent();
    print(text);
    printByte('\n');
  } else {
    printIndent();
    print(text);
    printByte('\n');
  }
}

// Writes neither indent nor semicolon, so it serves both whole statements and for-loop heads.
// `flags` reaches the initializers only.
template <bool C>
void Printer<C>::printDecls(std::string_view keyword, std::span<const Decl> decls, uint8_t flags) {
  print(keyword);
  printByte(' ');
  for (size_t i = 0; i < decls.size(); i++) {
    if (i) print(", ");
    printBinding(decls[i].binding);
    if (decls[i].value) {
      print(" = ");
      // At comma level a sequence expression gets parentheses, as in `a = (b, c)`; bare, its comma
      // would start another declarator.
      printExpr(*decls[i].value, Level::comma, flags);
    }
  }
}

namespace detail {
// The return after the switch is reached only by a value outside the listed kinds.
inline std::string_view keywordOf(S::Local::Kind k) {
  switch (k) {
    case S::Local::Kind::k_var: return "var";
    case S::Local::Kind::k_let: return "let";
    case S::Local::Kind::k_const: return "const";
    case S::Local::Kind::k_using: return "using";
    case S::Local::Kind::k_await_using: return "await using";
  }
  return "var";
}
}  // namespace detail

// Accepts only an expression or a declaration; any other statement ends in an internal error that
// does not return. in_forbidden puts parentheses around a binary `in`, as in `for (var i = ("a" in
// b); ; )`, where a bare `in` would make the head read as a for-in loop.
template <bool C>
void Printer<C>::printForLoopInit(Stmt init) {
  if (init.is(Stmt::Tag::s_expr)) {
    printExpr(init.data.s_expr()->value, Level::lowest, F::in_forbidden);
  } else if (init.is(Stmt::Tag::s_local)) {
    const S::Local& l = *init.data.s_local();
    printDecls(detail::keywordOf(l.kind), l.decls, F::in_forbidden);
  } else {
    internal_error::unexpectedForLoopStmt(init);
  }
}

// The caller has already written the indent. That lets `else if` recurse here and stay on one
// line, where going through printStmt would indent again.
template <bool C>
void Printer<C>::printIf(const S::If& s) {
  printSpaceBeforeIdentifier();
  print("if (");
  printExpr(s.test_, Level::lowest, 0);
  printByte(')');
  Stmt y = s.yes;
  // Tells whether the text of the branch would end in an `if` without `else`, which would capture
  // the `else` printed next. It follows the last nested statement: for `if (a) { for (;;) if (b)
  // x(); } else y();` with the braces absent from the tree, it goes from the loop to `if (b)`,
  // finds no `else` and returns true, so braces are added. A do-while ends in its own condition
  // and needs no walk.
  auto needsGuard = [](Stmt st) {
    for (;;) {
      switch (st.tag()) {
        case Stmt::Tag::s_for_in: st = st.data.s_for_in()->body; break;
        case Stmt::Tag::s_for_of: st = st.data.s_for_of()->body; break;
        case Stmt::Tag::s_for: st = st.data.s_for()->body; break;
        case Stmt::Tag::s_while: st = st.data.s_while()->body; break;
        case Stmt::Tag::s_with: st = st.data.s_with()->body; break;
        case Stmt::Tag::s_label: st = st.data.s_label()->stmt; break;
        case Stmt::Tag::s_if:
          if (!st.data.s_if()->no) return true;
          st = *st.data.s_if()->no;
          break;
        default: return false;
      }
    }
  };
  if (y.is(Stmt::Tag::s_block)) {
    print(" {\n");
    indentMore();
    printStmtList(y.data.s_block()->stmts);
    indentLess();
    printIndent();
    printByte('}');
    printByte(s.no ? ' ' : '\n');
  } else if (s.no && needsGuard(y)) {
    print(" {\n");
    indentMore();
    printStmt(y);
    indentLess();
    printIndent();
    printByte('}');
    printByte(' ');
  } else {
    printByte('\n');
    indentMore();
    printStmt(y);
    indentLess();
    // The branch ended its own line, so `else` starts a new one and needs the indent.
    if (s.no) printIndent();
  }
  if (!s.no) return;
  printSpaceBeforeIdentifier();
  print("else");
  Stmt n = *s.no;
  if (n.is(Stmt::Tag::s_block)) {
    print(" {\n");
    indentMore();
    printStmtList(n.data.s_block()->stmts);
    indentLess();
    printIndent();
    print("}\n");
  } else if (n.is(Stmt::Tag::s_if)) {
    // printIf begins with printSpaceBeforeIdentifier, which keeps `else` and `if` apart.
    printIf(*n.data.s_if());
  } else {
    printByte('\n');
    indentMore();
    printStmt(n);
    indentLess();
  }
}

// The CommonJS form drops `export` and follows the declaration with assignments: `export var a =
// 1, b = 2` gives `var a = 1, b = 2;` and then one statement that sets a and b on the exports
// object. The loader wrapper is the exception and keeps its `export`.
template <bool C>
void Printer<C>::printDeclStmt(bool is_export, S::Local::Kind kind, std::span<const Decl> decls) {
  if constexpr (C) {
    // The order of the tests matters: the count is checked before decls[0] is read, and
    // bundle_exports_ref before it is dereferenced.
    if (kind == S::Local::Kind::k_var && is_export && decls.size() == 1 &&
        decls[0].binding.is(Binding::Tag::b_identifier) && options.bundle_exports_ref &&
        decls[0].binding.data.b_identifier()->ref == *options.bundle_exports_ref) {
      // The wrapper of a bundled module: the line that defines its loader.
      print("// ");
      printEscapedPathLine(options.module_path.value_or(std::string_view()));
      print("\nexport var ");
      printLoaderName(output, options.module_id);
      print(" = ");
      if (decls[0].value) printExpr(*decls[0].value, Level::comma, 0);
      print(";\n");
      return;
    }
    printIndent();
    printSpaceBeforeIdentifier();
    printDecls(detail::keywordOf(kind), decls, 0);
    print(";\n");
    if (is_export && !decls.empty()) {
      // Destructuring is flattened to the names it binds: `var {a, b: [c]} = x` yields a and c,
      // not the key b.
      std::vector<Ref> names;
      for (const Decl& d : decls) collectBoundNames(d.binding, names);
      // Getters of the module's prologue publish the bindings it writes again.
      std::erase_if(names, [&](Ref ref) { return bundledExportOf(ref).has_value(); });
      // Without this, a declaration whose names are all published by the prologue would leave a
      // lone `;` line.
      if (names.empty()) return;
      printIndent();
      printSpaceBeforeIdentifier();
      for (size_t i = 0; i < names.size(); i++) {
        if (i) printByte(',');
        printExportsObject();
        printByte('.');
        printSymbol(names[i]);
        print(" = ");
        printSymbol(names[i]);
      }
      print(";\n");
    }
    return;
  }
  printIndent();
  printSpaceBeforeIdentifier();
  // The engine form has no `export` keyword; its export getters stand for it.
  if (is_export && !options.engine) print("export ");
  printDecls(detail::keywordOf(kind), decls, 0);
  print(";\n");
}

// Appends names in source order, without clearing `out` or removing duplicates. Binding kinds
// other than the three handled add nothing, and default values in a pattern are not visited.
template <bool C>
void Printer<C>::collectBoundNames(Binding b, std::vector<Ref>& out) {
  switch (b.tag()) {
    case Binding::Tag::b_identifier: out.push_back(b.data.b_identifier()->ref); break;
    case Binding::Tag::b_array:
      for (const ArrayBinding& item : b.data.b_array()->items) collectBoundNames(item.binding, out);
      break;
    case Binding::Tag::b_object:
      for (const B::Property& p : b.data.b_object()->properties) collectBoundNames(p.value, out);
      break;
    default: break;
  }
}

// Prints one statement with its indent and final newline. Nested statements come back through
// here, so the depth count covers them, and each one overwrites last_statement_kind.
template <bool C>
void Printer<C>::printStmt(Stmt stmt) {
  // A refused statement prints nothing and leaves last_statement_kind as it was; leaveNesting is
  // not called for it.
  if (!enterNesting()) return;
  // The mark is taken before the indent, so it points at the start of the line rather than at the
  // first token.
  if (options.source_marks) markSource(stmt.loc);
  using Tag = Stmt::Tag;
  // Saved now because printing a body changes the field before the checks below use it.
  Tag before = last_statement_kind;
  switch (stmt.tag()) {
    case Tag::s_empty:
      printIndent();
      print(";\n");
      break;
    case Tag::s_debugger:
      printIndent();
      printSpaceBeforeIdentifier();
      print("debugger;\n");
      break;
    case Tag::s_block:
      printIndent();
      print("{\n");
      indentMore();
      printStmtList(stmt.data.s_block()->stmts);
      indentLess();
      printIndent();
      print("}\n");
      break;
    case Tag::s_break:
    case Tag::s_continue: {
      const std::optional<LocRef>& label =
          stmt.is(Tag::s_break) ? stmt.data.s_break()->label : stmt.data.s_continue()->label;
      printIndent();
      printSpaceBeforeIdentifier();
      print(stmt.is(Tag::s_break) ? "break" : "continue");
      if (label) {
        printByte(' ');
        printSymbol(label->ref);
      }
      print(";\n");
      break;
    }
    case Tag::s_return: {
      const S::Return& r = *stmt.data.s_return();
      printIndent();
      printSpaceBeforeIdentifier();
      print("return");
      if (r.value) {
        // The value must start on the same line: JavaScript ends a `return` at a line break and
        // would drop the value.
        printByte(' ');
        // An async function's result is awaited as an `await` is.
        if (!C && options.engine && in_async_body)
          printEngineAwaited(*r.value);
        else
          printExpr(*r.value, Level::lowest, 0);
      }
      print(";\n");
      break;
    }
    case Tag::s_throw:
      printIndent();
      printSpaceBeforeIdentifier();
      print("throw ");
      printExpr(stmt.data.s_throw()->value, Level::lowest, 0);
      print(";\n");
      break;
    case Tag::s_expr:
      printIndent();
      // Taken after the indent, so it is the offset of the expression's first byte. A statement
      // cannot begin with an object literal or a function expression unless it is in parentheses,
      // so the expression's position matters.
      statement_start_at = pos();
      printExpr(stmt.data.s_expr()->value, Level::lowest, 0);
      print(";\n");
      break;
    case Tag::s_comment: printIndentedComment(stmt.data.s_comment()->text); break;
    case Tag::s_directive: {
      std::u16string_view v = stmt.data.s_directive()->value;
      // Picks the quote that occurs less often in the text: `it's` has one single and no double
      // quote, so it gets double quotes. A tie also gives double quotes.
      size_t d = 0, s = 0;
      for (char16_t c : v) {
        if (c == '"') d++;
        if (c == '\'') s++;
      }
      char q = d > s ? '\'' : '"';
      printIndent();
      printSpaceBeforeIdentifier();
      printByte(q);
      printQuotedUTF16(output, v, q);
      printByte(q);
      print(";\n");
      break;
    }
    case Tag::s_local: {
      const S::Local& l = *stmt.data.s_local();
      printDeclStmt(l.is_export, l.kind, l.decls);
      break;
    }
    case Tag::s_if:
      printIndent();
      printIf(*stmt.data.s_if());
      break;
    case Tag::s_label: {
      const S::Label& l = *stmt.data.s_label();
      printIndent();
      if (!l.name.ref.isValid()) internal_error::labelWithoutRef(l);
      printSymbol(l.name.ref);
      printByte(':');
      printStmtBody(l.stmt);
      break;
    }
    case Tag::s_while: {
      const S::While& w = *stmt.data.s_while();
      printIndent();
      printSpaceBeforeIdentifier();
      print("while (");
      printExpr(w.test_, Level::lowest, 0);
      printByte(')');
      printStmtBody(w.body);
      break;
    }
    case Tag::s_with: {
      const S::With& w = *stmt.data.s_with();
      printIndent();
      printSpaceBeforeIdentifier();
      print("with (");
      printExpr(w.value, Level::lowest, 0);
      printByte(')');
      printStmtBody(w.body);
      break;
    }
    case Tag::s_do_while: {
      const S::DoWhile& d = *stmt.data.s_do_while();
      printIndent();
      printSpaceBeforeIdentifier();
      print("do");
      // printStmtBody does not fit here, because it ends the line after `}` and `while (` has to
      // follow on that line.
      if (d.body.is(Tag::s_block)) {
        printByte(' ');
        printBlock(d.body.data.s_block()->stmts);
        printByte(' ');
      } else {
        printByte('\n');
        indentMore();
        printStmt(d.body);
        indentLess();
        printIndent();
      }
      print("while (");
      printExpr(d.test_, Level::lowest, 0);
      print(");\n");
      break;
    }
    case Tag::s_for_in: {
      const S::ForIn& f = *stmt.data.s_for_in();
      printIndent();
      printSpaceBeforeIdentifier();
      print("for (");
      printForLoopInit(f.init);
      printByte(' ');
      printSpaceBeforeIdentifier();
      print("in ");
      printExpr(f.value, Level::lowest, 0);
      printByte(')');
      printStmtBody(f.body);
      break;
    }
    case Tag::s_for_of: {
      const S::ForOf& f = *stmt.data.s_for_of();
      printIndent();
      printSpaceBeforeIdentifier();
      print("for");
      if (f.is_await) print(" await");
      print(" (");
      // Marks where the loop variable starts, since `for (async of` and `for (let of` are not
      // valid heads for plain names.
      for_of_init_start_at = pos();
      printForLoopInit(f.init);
      printByte(' ');
      printSpaceBeforeIdentifier();
      print("of ");
      if (f.is_await && !C && options.engine) {
        // Each step is counted as the job it waits for (engine_module.h).
        print(kEngineContext);
        print(".a(");
        printExpr(f.value, Level::comma, 0);
        printByte(')');
      } else {
        // The grammar allows no bare comma expression after `of`, hence comma level: `for (x of
        // (a, b))`. After `in` one is allowed, so that case prints at the lowest level.
        printExpr(f.value, Level::comma, 0);
      }
      printByte(')');
      printStmtBody(f.body);
      break;
    }
    case Tag::s_for: {
      const S::For& f = *stmt.data.s_for();
      printIndent();
      printSpaceBeforeIdentifier();
      print("for (");
      // All three parts are optional but both semicolons are required; an empty head prints as
      // `for (;; )`.
      if (f.init) printForLoopInit(*f.init);
      printByte(';');
      if (f.test_) printExpr(*f.test_, Level::lowest, 0);
      print("; ");
      if (f.update) printExpr(*f.update, Level::lowest, 0);
      printByte(')');
      printStmtBody(f.body);
      break;
    }
    case Tag::s_function: {
      const S::Function& s = *stmt.data.s_function();
      const Fn& fn = s.func;
      printIndent();
      printSpaceBeforeIdentifier();
      // Neither of these calls returns, so the name can be dereferenced below.
      if (!fn.name) internal_error::funcWithoutName(s);
      if (!fn.name->ref.isValid()) internal_error::funcNameWithoutRef(s);
      bool exported = fn.flags.is_export;
      if (!C && exported && !options.engine) print("export ");
      if (fn.flags.is_async) print("async ");
      print("function");
      if (fn.flags.is_generator) print("* ");
      printByte(' ');
      printSymbol(fn.name->ref);
      printFunc(fn);
      printByte('\n');
      if constexpr (C) {
        // The declaration stays hoisted; the module's prologue exported it.
        if (exported && !bundledExportOf(fn.name->ref)) {
          printIndent();
          printExportsObject();
          printByte('.');
          printSymbol(fn.name->ref);
          print(" = ");
          printSymbol(fn.name->ref);
          print(";\n");
        }
      }
      break;
    }
    case Tag::s_class: {
      const S::Class& s = *stmt.data.s_class();
      // A blank line goes before a class unless nothing was printed yet (the field starts as
      // s_empty) or the last statement was an empty one.
      if (before != Tag::s_empty) printByte('\n');
      printIndent();
      printSpaceBeforeIdentifier();
      Ref name = s.class_.class_name ? s.class_.class_name->ref : Ref::None;
      if (!name.isValid()) internal_error::classNameWithoutRef(s);
      // Printed as `var A = class A {…};`, an expression, hence the `;` after the body. Unlike a
      // class declaration, the `var` can be read before this line runs, giving undefined.
      if (C && s.is_export) {
        print("var ");
        printSymbol(name);
        print(" = class ");
        printSymbol(name);
        printClass(s.class_);
        print(";\n");
        if (!bundledExportOf(name)) {
          printIndent();
          printExportsObject();
          printByte('.');
          printSymbol(name);
          print(" = ");
          printSymbol(name);
          print(";\n");
        }
      } else {
        if (s.is_export && !options.engine) print("export ");
        print("class ");
        printSymbol(name);
        printClass(s.class_);
        printByte('\n');
      }
      break;
    }
    case Tag::s_switch: {
      const S::Switch& s = *stmt.data.s_switch();
      printIndent();
      printSpaceBeforeIdentifier();
      print("switch (");
      printExpr(s.test_, Level::lowest, 0);
      print(") {\n");
      indentMore();
      for (const Case& c : s.cases) {
        printIndent();
        if (c.value) {
          print("case ");
          // Stricter than the grammar asks: `a || b` prints as `case (a || b):`.
          printExpr(*c.value, Level::logical_and, 0);
        } else {
          print("default");
        }
        printByte(':');
        // A body that is a single block opens on the `case` line; the size test keeps c.body[0]
        // from being read on an empty case that falls through.
        if (c.body.size() == 1 && c.body[0].is(Tag::s_block)) {
          print(" {\n");
          indentMore();
          printStmtList(c.body[0].data.s_block()->stmts);
          indentLess();
          printIndent();
          print("}\n");
        } else {
          printByte('\n');
          indentMore();
          printStmtList(c.body);
          indentLess();
        }
      }
      indentLess();
      printIndent();
      print("}\n");
      break;
    }
    case Tag::s_try: {
      const S::Try& t = *stmt.data.s_try();
      printIndent();
      printSpaceBeforeIdentifier();
      print("try {\n");
      indentMore();
      printStmtList(t.body);
      indentLess();
      printIndent();
      printByte('}');
      // No newline has followed the `}` yet, so `catch` and `finally` join that line, and one
      // newline after both ends the statement. Without a binding the clause prints as `catch {`.
      if (t.catch_) {
        print(" catch");
        if (t.catch_->binding) {
          print(" (");
          printBinding(*t.catch_->binding);
          printByte(')');
        }
        printByte(' ');
        printBlock(t.catch_->body);
      }
      if (t.finally) {
        print(" finally ");
        printBlock(t.finally->stmts);
      }
      printByte('\n');
      break;
    }
    case Tag::s_import:
    case Tag::s_export_clause:
    case Tag::s_export_default:
    case Tag::s_export_from:
    case Tag::s_export_star:
      // In CommonJS form an export clause rarely comes this way, since printParts and
      // printStmtList set clauses aside. In engine form, plain export clauses, `export *` and
      // `export from` outside the bundle print nothing here.
      if constexpr (C) {
        printCommonJSModuleStmt(stmt);
      } else if (options.engine) {
        // The head and the export getters of the engine form stand for
        // the other module statements.
        if (stmt.is(Tag::s_import)) printImport(*stmt.data.s_import());
        if (stmt.is(Tag::s_export_default)) printEngineExportDefault(*stmt.data.s_export_default());
        if (stmt.is(Tag::s_export_from) &&
            import_record_list[stmt.data.s_export_from()->import_record_index].in_bundle)
          printBundledExportFrom(*stmt.data.s_export_from());
      } else {
        printModuleStmt(stmt);
      }
      break;
    // These kinds have no printed form and must be gone before printing. The crash report carries
    // at most the last 1024 bytes of output: with 5000 written, it starts at offset 3976.
    case Tag::s_enum:
    case Tag::s_export_equals:
    case Tag::s_lazy_export:
    case Tag::s_namespace:
    case Tag::s_type_script:
    default: {
      std::string_view printed = output.written();
      internal_error::voluntaryCrash(printed.size() > 1024 ? printed.substr(printed.size() - 1024) : printed);
    }
  }
  // Tested after the statement is printed, so the blank line follows the first statement after the
  // imports: `import`, `x();`, blank line, `y();`.
  if (before == Tag::s_import && !stmt.is(Tag::s_import)) printByte('\n');
  // Set last, so that a compound statement leaves its own kind rather than that of the last
  // statement inside it.
  last_statement_kind = stmt.tag();
  leaveNesting();
}

}  // namespace qir::js_printer
