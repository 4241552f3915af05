/*
 * Rewrites statements through an output list, since one statement can turn into none, one or
 * several. visitStmts runs a whole list and visitSingleStmt a lone body, and both hand each
 * statement to visitStmt, which visits the parts and appends the result. They share
 * p.current_scope, p.control_flow_dead, fn_visit and the stack declared_namespace_names; whoever
 * changes one of these restores it afterwards. Parts are visited in source order, because nested
 * scopes must be entered in the order the parse pass recorded.
 */
#pragma once
// Visit pass, statements: statement lists and single statements, with the
// relocation of top-level `var`s and the dead-branch pruning.

#include "js_parser/visitor.h"

namespace qir::js_parser {

// Visits a statement list and replaces it with the result, joined from three lists: front, out and
// back. So `{ f(); function f() {} }` comes out with the function first. The directives flag is
// for bodies that can start with a prologue; a plain block leaves it off and its strings are
// treated as ordinary expressions.
template <ParserFeatures F>
void Visitor<F>::visitStmts(List<Stmt>& stmts, bool directives) {
  declared_namespace_names.emplace_back();
  // Functions declared in a block go first, as the block hoists them;
  // `export =` goes last, after everything it may name.
  BorrowedStmts borrowed(*this);
  std::vector<Stmt>& out = borrowed.list();
  std::vector<Stmt> front, back;
  out.reserve(stmts.size());
  // Directives ("use strict") of a function or module body are string
  // statements: kept as written, not dropped as unused values.
  bool prologue = directives;
  for (Stmt s : stmts) {
    if (prologue) {
      switch (p.directiveOf(s)) {
        case P::Directive::other:
        case P::Directive::use_strict:
        case P::Directive::use_asm:
          out.push_back(s);
          continue;
        // Printed unescaped it could become another directive; it has no
        // effect, so it goes (leaving the directives after it in place).
        case P::Directive::escaped: continue;
        case P::Directive::none:
          // The first real statement ends the prologue, and a string after it is an ordinary
          // expression. Comments may stand between directives without ending it.
          if (!s.is(STag::s_comment)) prologue = false;
          break;
      }
    }
    // The list is chosen before the visit, so whatever the statement expands to stays together.
    // Moving functions is limited to scopes below function and module level and to names that are
    // hoisted functions.
    std::vector<Stmt>* target = &out;
    if (s.is(STag::s_export_equals)) {
      target = &back;
    } else if (auto* f = s.data.template as<S::Function>();
               f && p.current_scope->kind < Scope::Kind::entry && f->func.name && f->func.name->ref.isSymbol() &&
               p.symbols[f->func.name->ref.innerIndex()].kind == Symbol::Kind::hoisted_function) {
      target = &front;
    }
    visitStmt(s, *target);
  }
  declared_namespace_names.pop_back();
  if (p.control_flow_dead) {
    // Code that cannot run keeps only the declarations others can see.
    std::erase_if(out, [](Stmt s) { return !SideEffects::shouldKeepStmtInDeadControlFlow(s); });
  }
  // Most lists have nothing to move, so the extra copying is done just when there is.
  if (!front.empty() || !back.empty()) {
    front.insert(front.end(), out.begin(), out.end());
    front.insert(front.end(), back.begin(), back.end());
    out.swap(front);
  }
  if (out.size() <= stmts.capacity()) {
    // Never more statements than room: rewrite in place.
    stmts.shrink(0);
    for (const Stmt& s : out) stmts.appendAssumeCapacity(s);
    return;
  }
  // Here the statements outgrew the list, for example when exports from a namespace added
  // assignments, so a new one is allocated in the arena.
  stmts = List<Stmt>::copyOf(arena, out);
}

// Visits a body that must stay exactly one statement, such as a loop body or an `if` branch. No
// output becomes an empty statement and several are put in a block. A lone `let` or `const` also
// gets a block, because the grammar does not allow a lexical declaration in that place.
template <ParserFeatures F>
Stmt Visitor<F>::visitSingleStmt(Stmt stmt) {
  BorrowedStmts borrowed(*this);
  std::vector<Stmt>& out = borrowed.list();
  declared_namespace_names.emplace_back();
  visitStmt(stmt, out);
  declared_namespace_names.pop_back();
  if (out.empty()) return Stmt::emptyAt(stmt.loc);
  if (out.size() == 1) {
    auto* local = out[0].data.template as<S::Local>();
    if (!local || local->kind == S::Local::Kind::k_var) return out[0];
  }
  return p.newStmt(S::Block{List<Stmt>::copyOf(arena, out)}, stmt.loc);
}

// Turns a top-level `var` written inside a block into plain assignments and notes its names for a
// declaration elsewhere. `{ var a = 1, b, c = 2 }` notes a, b and c and leaves `a = 1, c = 2`.
// With no initial values no statement is left.
template <ParserFeatures F>
void Visitor<F>::relocateTopLevelVar(S::Local& local, std::vector<Stmt>& out) {
  std::optional<Expr> running;
  for (const js_ast::Decl& d : local.decls) {
    // Runs before the test for a value, since the conversion is what notes the names, and b above
    // needs its declaration too. A pattern notes each name in it.
    Expr target = d.binding.toExpr(arena, [&](Loc loc, Ref ref) {
      p.relocated_top_level_vars.push_back({loc, ref});
      return ident(ref, loc);
    });
    if (!d.value) continue;
    Expr assignment = assign(target, *d.value);
    // Nesting to the left keeps the evaluation order: a third assignment joins as `(a, b), c`.
    running = running ? p.newExpr(E::Binary{*running, assignment, Op::Code::bin_comma}, running->loc) : assignment;
  }
  if (running) out.push_back(exprStmt(*running));
}

// Used in place of visitStmt because the loop header needs one statement of the same kind back. A
// `var` here is thus not relocated, and an expression is not simplified as unused.
template <ParserFeatures F>
Stmt Visitor<F>::visitForLoopInit(Stmt init) {
  if (auto* e = init.data.template as<S::SExpr>()) {
    e->value = visitExprInOut(e->value);
  } else if (auto* l = init.data.template as<S::Local>()) {
    visitLocal(*l);
  } else {
    p.panic("Unexpected stmt in visitForLoopInit: " + std::string(Stmt::tagName(init.tag())));
  }
  return init;
}

// The pattern comes before its value, as in the source: in `let {a = () => 1} = f(() => 2)` the
// scope of the first arrow function is the first to be entered.
template <ParserFeatures F>
void Visitor<F>::visitLocal(S::Local& local) {
  for (js_ast::Decl& d : local.decls) {
    visitBinding(d.binding);
    if (d.value) d.value = visitExprInOut(*d.value);
  }
}

// Puts the surviving branch of a decided `if` into the surrounding list. A block is spliced in
// when none of its statements depends on having its own scope; otherwise it goes in whole. A lone
// statement that does depend on it gets a new block, so that its names do not leak into the code
// around it.
template <ParserFeatures F>
void Visitor<F>::appendIfBodyPreservingScope(std::vector<Stmt>& out, Stmt body) {
  if (auto* block = body.data.template as<S::Block>(); block && !block->stmts.empty()) {
    bool sensitive = false;
    for (Stmt inner : block->stmts)
      if (SideEffects::isScopeSensitive(inner)) sensitive = true;
    if (!sensitive) {
      for (Stmt inner : block->stmts) out.push_back(inner);
      return;
    }
  }
  if (!SideEffects::isScopeSensitive(body)) {
    out.push_back(body);
    return;
  }
  out.push_back(p.newStmt(S::Block{List<Stmt>::copyOf(arena, {body})}, body.loc));
}

// Visits one statement and appends what replaces it. A case that ends in break has edited the node
// in place, and the line at the bottom appends it. A case that returns has appended its own output
// or means the statement to vanish, as TypeScript-only statements do. Falling to the bottom after
// appending would print the statement twice.
template <ParserFeatures F>
void Visitor<F>::visitStmt(Stmt stmt, std::vector<Stmt>& out) {
  Loc loc = stmt.loc;
  switch (stmt.tag()) {
    case STag::s_type_script: return;
    case STag::s_empty:
    case STag::s_comment:
    case STag::s_debugger:
    case STag::s_directive: break;
    case STag::s_expr: {
      S::SExpr* e = stmt.data.s_expr();
      Expr value = visitExprInOut(e->value);
      // Only what can still have an effect stays of an unused value.
      e->value = SideEffects::simplifyUnusedExpr(p.symbols, value).value_or(Expr::missing(value.loc));
      break;
    }
    case STag::s_lazy_export: {
      S::LazyExport* e = stmt.data.s_lazy_export();
      e->value = visitExprInOut(e->value);
      break;
    }
    case STag::s_local: {
      S::Local* l = stmt.data.s_local();
      visitLocal(*l);
      // A name declared without a value needs no output, since there is nothing to assign to the
      // namespace object.
      if (l->is_export && namespace_arg.isValid()) {
        // `export let {a} = v` inside a namespace is `({a: ns.a} = v)`: the
        // names live on the namespace object only.
        for (const js_ast::Decl& d : l->decls) {
          if (!d.value) continue;
          Expr target = d.binding.toExpr(arena, [&](Loc at, Ref ref) {
            return dot(ident(namespace_arg, at), p.symbols[ref.innerIndex()].original_name, at);
          });
          out.push_back(exprStmt(assign(target, *d.value)));
        }
        return;
      }
      if (l->is_export && p.current_scope == p.module_scope)
        for (const js_ast::Decl& d : l->decls) recordExportedBinding(d.binding);
      // Matches a `var` in a block or similar scope whose owner is the module. One written
      // directly at module level stays a declaration, as does one inside a function.
      if (!l->is_export && l->kind == S::Local::Kind::k_var && p.current_scope != p.module_scope &&
          varScopeOf(p.current_scope) == p.module_scope) {
        relocateTopLevelVar(*l, out);
        return;
      }
      break;
    }
    case STag::s_function: {
      S::Function* f = stmt.data.s_function();
      if (f->func.name) addDeclaredSymbol(f->func.name->ref);
      // For a function that is the direct body of an `if`, the parse pass recorded a block scope
      // of its own. It has to be entered even though no block is written, or the next push would
      // find the wrong entry.
      if (f->func.flags.has_if_scope) pushScopeForVisitPass(Scope::Kind::block, loc);
      visitFunc(f->func, f->func.open_parens_loc);
      if (f->func.flags.has_if_scope) popScope();
      // Inside a namespace an export is a property of the namespace object. The declaration
      // therefore loses its `export` mark and is followed by the code that exportFromNamespace
      // adds.
      if (f->func.flags.is_export && namespace_arg.isValid()) {
        f->func.flags.is_export = false;
        out.push_back(stmt);
        exportFromNamespace(stmt, out);
        return;
      }
      if (f->func.flags.is_export && f->func.name && p.current_scope == p.module_scope)
        recordExport(f->func.name->loc, p.symbols[f->func.name->ref.innerIndex()].original_name, f->func.name->ref);
      break;
    }
    case STag::s_class: {
      S::Class* c = stmt.data.s_class();
      // Checked before visitClass, while the scope around the class is current, so the name is
      // judged by that scope's strictness and not by the class body's.
      if (c->class_.class_name) {
        addDeclaredSymbol(c->class_.class_name->ref);
        checkReservedDeclaration(c->class_.class_name->ref, c->class_.class_name->loc);
      }
      visitClass(c->class_, loc);
      if (c->is_export && namespace_arg.isValid()) {
        c->is_export = false;
        out.push_back(stmt);
        exportFromNamespace(stmt, out);
        return;
      }
      if (c->is_export && c->class_.class_name && p.current_scope == p.module_scope)
        recordExport(c->class_.class_name->loc, p.symbols[c->class_.class_name->ref.innerIndex()].original_name,
                     c->class_.class_name->ref);
      break;
    }
    case STag::s_block: {
      List<Stmt>& body = stmt.data.s_block()->stmts;
      pushScopeForVisitPass(Scope::Kind::block, loc);
      visitStmts(body);
      popScope();
      // An empty result still yields a statement, so a block used as a body has something in its
      // place. A single statement that does not need the scope loses its braces, and the scope was
      // entered and left either way.
      if (body.empty()) {
        out.push_back(Stmt::emptyAt(loc));
        return;
      }
      if (body.size() == 1 && !SideEffects::isScopeSensitive(body[0])) {
        out.push_back(body[0]);
        return;
      }
      break;
    }
    // Visits both branches even when the test is known, because their scopes are in the scope
    // order and must be used up. For `if (false) a(); else b();` the first branch is visited as
    // dead code, the second normally, and b() replaces the whole statement.
    case STag::s_if: {
      S::If* s = stmt.data.s_if();
      s->test_ = SideEffects::simplifyBoolean(visitExprInOut(s->test_));
      SideEffects::BooleanResult truth = SideEffects::toBoolean(s->test_);
      // Saved rather than cleared afterwards, so an `if` inside dead code does not make the rest
      // of that code count as live.
      bool savedDead = p.control_flow_dead;
      if (truth.ok && !truth.value) p.control_flow_dead = true;
      s->yes = visitSingleStmt(s->yes);
      p.control_flow_dead = savedDead;
      if (s->no) {
        if (truth.ok && truth.value) p.control_flow_dead = true;
        s->no = visitSingleStmt(*s->no);
        p.control_flow_dead = savedDead;
        if (s->no->is(STag::s_empty)) s->no.reset();
      }
      if (!truth.ok) break;
      // A known test: the live branch replaces the statement, unless the
      // dead one declares a name the code around it can see.
      std::optional<Stmt> live = truth.value ? std::optional<Stmt>(s->yes) : s->no;
      std::optional<Stmt> dead = truth.value ? s->no : std::optional<Stmt>(s->yes);
      if (dead && SideEffects::shouldKeepStmtInDeadControlFlow(*dead)) break;
      // The test ran before the branch, so its remaining effects must come before the branch in
      // the output.
      if (truth.side_effects == SideEffects::could_have_side_effects)
        if (auto effects = SideEffects::simplifyUnusedExpr(p.symbols, s->test_)) out.push_back(exprStmt(*effects));
      if (live) appendIfBodyPreservingScope(out, *live);
      return;
    }
    case STag::s_for: {
      S::For* s = stmt.data.s_for();
      // The scope surrounds the header and the body, so a `let` in the init part is visible in the
      // test, the update and the body.
      pushScopeForVisitPass(Scope::Kind::block, loc);
      if (s->init) s->init = visitForLoopInit(*s->init);
      if (s->test_) s->test_ = visitExprInOut(*s->test_);
      if (s->update) s->update = visitExprInOut(*s->update);
      s->body = visitLoopBody(s->body);
      popScope();
      break;
    }
    case STag::s_for_in: visitForInOf(*stmt.data.s_for_in(), loc); break;
    case STag::s_for_of: visitForInOf(*stmt.data.s_for_of(), loc); break;
    case STag::s_while: {
      S::While* s = stmt.data.s_while();
      s->test_ = visitExprInOut(s->test_);
      s->body = visitLoopBody(s->body);
      break;
    }
    case STag::s_do_while: {
      // The body comes first because that is its place in the source; the order is the reverse of
      // `while`.
      S::DoWhile* s = stmt.data.s_do_while();
      s->body = visitLoopBody(s->body);
      s->test_ = visitExprInOut(s->test_);
      break;
    }
    case STag::s_label: {
      S::Label* s = stmt.data.s_label();
      pushScopeForVisitPass(Scope::Kind::label, loc);
      Scope* scope = p.current_scope;
      if (!scope->label_ref.isValid()) {
        std::string_view name = s->name.ref.isSymbol() ? p.symbols[s->name.ref.innerIndex()].original_name : nameOf(s->name.ref);
        // The duplicate check has to come before label_ref is set. The label's data in turn must
        // be complete before the body is visited, as findLabelSymbol reads it for jumps inside.
        checkLabelName(s->name.loc, name);
        scope->label_ref = s->name.ref.isSymbol() ? s->name.ref : p.newSymbol(Symbol::Kind::label, name);
        scope->label_loc = s->name.loc;
        // `a: b: while (x) continue a;` continues the loop both labels name.
        Stmt labeled = s->stmt;
        while (labeled.is(STag::s_label)) labeled = labeled.data.s_label()->stmt;
        STag t = labeled.tag();
        scope->label_is_loop = t == STag::s_for || t == STag::s_for_in || t == STag::s_for_of || t == STag::s_while ||
                               t == STag::s_do_while;
      }
      s->name.ref = scope->label_ref;
      s->stmt = visitSingleStmt(s->stmt);
      popScope();
      break;
    }
    case STag::s_break: {
      S::Break* s = stmt.data.s_break();
      // A labelled `break` may leave any labelled statement, so is_loop is not looked at, unlike
      // in `continue`. An unlabelled one needs a loop or a switch around it.
      if (s->label) {
        FindLabelSymbolResult label = findLabelSymbol(s->label->loc, labelName(s->label->ref));
        if (label.found) s->label->ref = label.ref;
        else s->label.reset();
      } else if (!fn_visit.in_loop && !fn_visit.in_switch) {
        p.addError(p.rangeOfIdentifier(loc), "Cannot use \"break\" here");
      }
      break;
    }
    case STag::s_continue: {
      S::Continue* s = stmt.data.s_continue();
      if (s->label) {
        std::string_view name = labelName(s->label->ref);
        FindLabelSymbolResult label = findLabelSymbol(s->label->loc, name);
        if (label.found) {
          s->label->ref = label.ref;
          if (!label.is_loop) p.addError(p.rangeOfIdentifier(loc), "Cannot \"continue\" to label " + std::string(name));
        } else {
          // findLabelSymbol has already reported the name, so the label is dropped and no second
          // error is added for it.
          s->label.reset();
        }
      } else if (!fn_visit.in_loop) {
        p.addError(p.rangeOfIdentifier(loc), "Cannot use \"continue\" here");
      }
      break;
    }
    case STag::s_return: {
      S::Return* s = stmt.data.s_return();
      if (fn_visit.outside_fn) {
        p.has_top_level_return = true;
        // Points the error at whatever made the file a module, with `export` preferred over
        // top-level `await`. Length 0 means the keyword was not seen, and the `return` is then
        // just noted.
        Range where = p.export_keyword.len > 0 ? p.export_keyword : p.top_level_await_keyword;
        if (where.len > 0) p.addError(where, "Top-level return cannot be used inside an ECMAScript module");
      }
      if (s->value) {
        s->value = visitExprInOut(*s->value);
        // `return undefined` gives the same result as a bare `return`, so the value is dropped.
        if (s->value->is(Tag::e_undefined)) s->value.reset();
      }
      break;
    }
    case STag::s_throw: {
      S::Throw* s = stmt.data.s_throw();
      s->value = visitExprInOut(s->value);
      break;
    }
    case STag::s_switch: {
      S::Switch* s = stmt.data.s_switch();
      // The tested value lies outside the braces, so it is visited before their scope is entered.
      // The cases share that one scope: a `let` in one of them is visible in the others.
      s->test_ = visitExprInOut(s->test_);
      pushScopeForVisitPass(Scope::Kind::block, s->body_loc);
      bool savedSwitch = fn_visit.in_switch;
      fn_visit.in_switch = true;
      for (js_ast::Case& c : s->cases) {
        if (c.value) c.value = visitExprInOut(*c.value);
        visitStmts(c.body);
      }
      fn_visit.in_switch = savedSwitch;
      popScope();
      break;
    }
    case STag::s_try: {
      S::Try* s = stmt.data.s_try();
      pushScopeForVisitPass(Scope::Kind::block, loc);
      // The depth counts just the protected body. Code in `catch` and `finally` runs after it and
      // is not covered by this `try`.
      fn_visit.try_depth++;
      visitStmts(s->body);
      fn_visit.try_depth--;
      popScope();
      if (s->catch_) {
        // The caught binding and the body share one scope, so a single push serves both.
        pushScopeForVisitPass(Scope::Kind::block, s->catch_->loc);
        if (s->catch_->binding) visitBinding(*s->catch_->binding);
        visitStmts(s->catch_->body);
        popScope();
      }
      if (s->finally) {
        pushScopeForVisitPass(Scope::Kind::block, s->finally->loc);
        visitStmts(s->finally->stmts);
        popScope();
      }
      break;
    }
    case STag::s_with: {
      S::With* s = stmt.data.s_with();
      // A "use strict" directive made the parse pass report it already.
      if (p.current_scope->isStrict() && p.current_scope->strict_mode != js_ast::StrictModeKind::explicit_strict_mode)
        p.markStrictModeFeature(StrictModeFeature::with_statement, Range{loc, 4}, "");
      // The object is evaluated outside its own `with`, so it is visited before the push. Names in
      // it are then not flagged by findSymbol as inside this `with`, while names in the body are.
      s->value = visitExprInOut(s->value);
      pushScopeForVisitPass(Scope::Kind::with, s->body_loc);
      s->body = visitSingleStmt(s->body);
      popScope();
      break;
    }
    case STag::s_enum: lowerEnum(*stmt.data.s_enum(), loc, out); return;
    case STag::s_namespace: lowerNamespace(*stmt.data.s_namespace(), loc, out); return;
    case STag::s_import: break;
    case STag::s_export_clause: {
      S::ExportClause* s = stmt.data.s_export_clause();
      // Kept items are collected in a new list, since some names may drop out. The scopes are
      // walked by hand because findSymbol would create an unbound symbol for an undeclared name
      // and so hide the failure.
      List<js_ast::ClauseItem> items;
      for (js_ast::ClauseItem item : s->items) {
        std::string_view name = item.name.ref.isSymbol() ? p.symbols[item.name.ref.innerIndex()].original_name
                                                         : nameOf(item.name.ref);
        // The name is looked up without counting a use of its own.
        Ref ref = Ref::None;
        for (Scope* sc = p.current_scope; sc != nullptr; sc = sc->parent) {
          auto it = sc->members.find(name);
          if (it != sc->members.end()) {
            ref = it->second.ref;
            break;
          }
        }
        // In TypeScript an undeclared name may be a type, so the item is left out without an
        // error.
        if (!ref.isValid() || p.symbols[ref.innerIndex()].kind == Symbol::Kind::unbound) {
          if constexpr (!P::kTypeScript) {
            p.addError(p.rangeOfIdentifier(item.name.loc), "\"" + std::string(name) + "\" is not declared in this file");
          }
          continue;
        }
        p.recordUsage(ref);
        item.name.ref = ref;
        recordExport(item.alias_loc, item.alias, ref);
        items.append(arena, item);
      }
      s->items = items;
      if (items.empty() && P::kTypeScript) {
        // `export {}` of type names only: nothing to print.
        out.push_back(stmt);
        return;
      }
      break;
    }
    // Each re-exported name is also entered as an import. For `export {a as b} from "m"` the
    // import entry carries a, the name in the other module, and the export entry carries b, both
    // tied to the same ref.
    case STag::s_export_from: {
      S::ExportFrom* s = stmt.data.s_export_from();
      p.import_records_for_current_part.push_back(s->import_record_index);
      for (const js_ast::ClauseItem& item : s->items) {
        js_ast::NamedImport ni;
        ni.alias = item.original_name;
        ni.alias_loc = item.name.loc;
        ni.namespace_ref = s->namespace_ref;
        ni.import_record_index = s->import_record_index;
        ni.is_exported = true;
        if (item.name.ref.isSymbol()) p.named_imports.emplace_back(item.name.ref, ni);
        recordExport(item.alias_loc, item.alias, item.name.ref);
      }
      break;
    }
    case STag::s_export_star: {
      S::ExportStar* s = stmt.data.s_export_star();
      p.import_records_for_current_part.push_back(s->import_record_index);
      // Without an alias there is no single name to record, just the import record. `export * as
      // ns` instead makes ns an import of the whole module and exports it.
      if (s->alias) {
        js_ast::NamedImport ni;
        ni.alias_loc = s->alias->loc;
        ni.import_record_index = s->import_record_index;
        ni.alias_is_star = true;
        ni.is_exported = true;
        p.named_imports.emplace_back(s->namespace_ref, ni);
        recordExport(s->alias->loc, s->alias->original_name, s->namespace_ref);
      }
      break;
    }
    case STag::s_export_default: {
      S::ExportDefault* s = stmt.data.s_export_default();
      if (s->value.isExpr()) {
        s->value.expr = visitExprInOut(s->value.expr);
        if constexpr (P::kTypeScript) {
          // `export default T` of a type alias or interface names no value.
          if (auto* id = s->value.expr.data.template as<E::Identifier>()) {
            const Symbol& sym = p.symbols[id->ref().innerIndex()];
            // An unbound symbol means no value of that name is declared. If the name is also a
            // known local type, returning here drops the statement; a name with both a type and a
            // value is still exported.
            if (sym.kind == Symbol::Kind::unbound) {
              auto it = p.local_type_names.find(sym.original_name);
              if (it != p.local_type_names.end() && it->second) return;
            }
          }
        }
      } else {
        Stmt inner = s->value.stmt;
        if (auto* f = inner.data.template as<S::Function>()) {
          visitFunc(f->func, f->func.open_parens_loc);
        } else if (auto* c = inner.data.template as<S::Class>()) {
          visitClass(c->class_, inner.loc);
        } else {
          std::vector<Stmt> tmp;
          visitStmt(inner, tmp);
        }
      }
      addDeclaredSymbol(s->default_name.ref);
      recordExport(s->default_name.loc, "default", s->default_name.ref);
      break;
    }
    // visitStmts collects this output in its back list, so the assignment runs after the other
    // statements of the list.
    case STag::s_export_equals: {
      // `export = value` is `module.exports = value`.
      S::ExportEquals* s = stmt.data.s_export_equals();
      Expr value = visitExprInOut(s->value);
      out.push_back(exprStmt(assign(dot(ident(p.module_ref, loc), "exports", loc), value)));
      return;
    }
  }
  out.push_back(stmt);
}

}  // namespace qir::js_parser
