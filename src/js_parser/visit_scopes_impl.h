/*
 * Moves p.current_scope along as the visit pass walks the tree, and resolves names against it. The
 * lookups and most strict-mode checks read that scope, so their answer holds for the scope current
 * at the call. findSymbol turns a name into a symbol and records a use, and ignoreUsage takes one
 * such use back. visitArgs sends parameters through visitBinding, which resolves names and visits
 * defaults, then through checkDuplicate when names must differ. Some checks scan the body for "use
 * strict" instead, because a function's own directive also governs its name and parameters.
 */
#pragma once
// Visit pass, scopes and bindings: symbol lookup, use counts, and the
// checks on declared names and parameter lists.
//
// The contract with the parse pass is its scope order: every scope the
// parse pass keeps (scope_order_to_visit) is entered here once, in the
// same order, with the same kind and start location. A scope the parse
// pass discarded is never entered; any mismatch is an internal error.

#include "js_parser/visitor.h"

namespace qir::js_parser {

// Takes the next entry of the scope order rather than creating a scope. Kind and start must both
// match, because from the first wrong entry on, names would resolve in some other construct's
// scope.
template <ParserFeatures F>
void Visitor<F>::pushScopeForVisitPass(Scope::Kind kind, Loc loc) {
  auto& order = p.scope_order_to_visit;
  if (p.scope_order_visit_pos >= order.size()) {
    p.panic("Expected scope (Kind." + std::string(Scope::kindName(kind)) + ", " + std::to_string(loc.start) + ") in " +
            std::string(p.source.path.text) + ", found scope (none, -1)");
  }
  // The cursor moves by one per push and popScope does not move it back. With 3 entries and the
  // cursor at 2, this reads the last entry and leaves 3, so one more push panics at the bound
  // check above.
  const ScopeOrder& entry = order[p.scope_order_visit_pos++];
  if (entry.loc.start != loc.start || entry.scope->kind != kind) {
    p.panic("Expected scope (Kind." + std::string(Scope::kindName(kind)) + ", " + std::to_string(loc.start) + ") in " +
            std::string(p.source.path.text) + ", found scope (Kind." + std::string(Scope::kindName(entry.scope->kind)) +
            ", " + std::to_string(entry.loc.start) + ")");
  }
  p.current_scope = entry.scope;
  p.scopes_in_order_for_part.push_back(entry.scope);
}

// Pairs with pushScopeForVisitPass and goes back to the parent scope. The root scope has no
// parent, so popping it means a pop without its push. The names are pinned here, on leaving, and
// just for this scope's own members.
template <ParserFeatures F>
void Visitor<F>::popScope() {
  Scope* scope = p.current_scope;
  if (scope->parent == nullptr) p.panic("Internal error: attempted to call popScope() on the topmost scope");
  // A direct eval may name any variable it can see.
  if (scope->contains_direct_eval)
    for (auto& [name, member] : scope->members) p.symbols[member.ref.innerIndex()].must_not_be_renamed = true;
  p.current_scope = scope->parent;
}

// Walks outward from the current scope and returns the innermost match. A name found nowhere
// becomes an unbound symbol, so the result has a valid ref in both cases and a use is recorded for
// it. Callers that must not create a symbol or add a use have to walk the scopes themselves, as
// the export clause case in visitStmt does.
template <ParserFeatures F>
typename Visitor<F>::FindSymbolResult Visitor<F>::findSymbol(Loc loc, std::string_view name) {
  FindSymbolResult found;
  bool reported = false;
  for (Scope* s = p.current_scope; s != nullptr; s = s->parent) {
    // The walk goes on after this error so that the caller still gets a symbol. The flag keeps one
    // reference to one message when several nested scopes forbid the name.
    if (s->arguments_forbidden && !reported && name == "arguments") {
      p.addError(p.rangeOfIdentifier(loc), "Cannot access \"" + std::string(name) + "\" here");
      reported = true;
    }
    // Set before the member lookup, so a `with` scope counts when it lies anywhere between the
    // reference and the declaration, the declaring scope included. Such a name may turn out to be
    // a property of the `with` object at run time.
    if (s->kind == Scope::Kind::with) found.is_inside_with_scope = true;
    auto it = s->members.find(name);
    if (it != s->members.end()) {
      found.ref = it->second.ref;
      p.recordUsage(found.ref);
      if (!moved_initializers.empty()) [[unlikely]]
        noteMovedInitializerName(name, loc, s);
      return found;
    }
  }
  if (!moved_initializers.empty()) [[unlikely]]
    noteMovedInitializerName(name, loc, nullptr);
  Ref ref = p.newSymbol(Symbol::Kind::unbound, name);
  // Stored at module level so that a later lookup of the same name finds this symbol: two uses of
  // an undeclared `foo` share one ref. The location is -1 because there is no declaration to point
  // at.
  p.module_scope->members.emplace(name, Scope::Member{ref, Loc{-1}});
  found.ref = ref;
  p.recordUsage(ref);
  return found;
}

// Records, for each moved initializer being visited, the names that it takes from the class body
// or from further out. Names declared inside the initializer itself, such as an arrow function's
// parameters, are left out. A null found_in stands for a name that no scope declares.
template <ParserFeatures F>
void Visitor<F>::noteMovedInitializerName(std::string_view name, Loc loc, Scope* found_in) {
  for (MovedInitializer* m : moved_initializers) {
    // Found in the class body or outside it: the walk up passed the body.
    bool outside = true;
    // Climbs from the reference to the class body. Meeting found_in first means the declaration
    // lies within the initializer; reaching the class body first means it lies there or beyond.
    // The null test covers a class body that is not among the enclosing scopes, and then nothing
    // is recorded.
    for (Scope* s = p.current_scope; s != m->class_body; s = s->parent) {
      if (s == found_in || s == nullptr) {
        outside = false;
        break;
      }
    }
    if (outside) m->outer_names.emplace_back(name, loc);
  }
}

// Undoes one recordUsage for an expression that was visited and then dropped. The symbol's total,
// the current part's count and, for TypeScript, the separate count must go down together. Without
// an earlier recorded use there is no symbol_uses entry, and that panics.
template <ParserFeatures F>
void Visitor<F>::ignoreUsage(Ref ref) {
  if (p.control_flow_dead) return;
  Symbol& s = p.symbols[ref.innerIndex()];
  if (s.use_count_estimate > 0) s.use_count_estimate--;
  js_ast::SymbolUse* use = p.symbol_uses.find(ref);
  if (use == nullptr) {
    p.panic("Expected symbol_uses to exist Ref{ .source_index = " + std::to_string(ref.sourceIndex()) +
            ", .inner_index = " + std::to_string(ref.innerIndex()) + ", .is_source_contents_slice = " +
            (ref.isSourceContentsSlice() ? "true" : "false") + " }\n");
  }
  if (use->count_estimate > 0) use->count_estimate--;
  // An entry with count 0 would still list the symbol as used by the part, so it is removed. For a
  // count of 2, the first call leaves 1 and the second erases the entry.
  if (use->count_estimate == 0) p.symbol_uses.erase(ref);
  if constexpr (P::kTypeScript) {
    if (p.ts_use_counts[ref.innerIndex()] > 0) p.ts_use_counts[ref.innerIndex()]--;
  }
}

// Resolves the target of a labelled `break` or `continue`. The walk ends at the first scope that
// stops hoisting, because a jump cannot leave its function. On failure the error is already
// reported and the result has found unset, so callers just drop the label.
template <ParserFeatures F>
typename Visitor<F>::FindLabelSymbolResult Visitor<F>::findLabelSymbol(Loc loc, std::string_view name) {
  for (Scope* s = p.current_scope; s != nullptr && !s->kindStopsHoisting(); s = s->parent) {
    if (s->kind == Scope::Kind::label && s->label_ref.isValid() &&
        p.symbols[s->label_ref.innerIndex()].original_name == name) {
      p.recordUsage(s->label_ref);
      return {s->label_ref, true, s->label_is_loop};
    }
  }
  p.addError(p.rangeOfIdentifier(loc), "There is no containing label named " + std::string(name));
  return {};
}

// Must run after the label's scope is pushed and before its label_ref is set. Reusing a name is an
// error just for nested labels: `a: { a: ; }` is reported, while `a: ; a: ;` is not, as the first
// scope is no ancestor of the second.
template <ParserFeatures F>
void Visitor<F>::checkLabelName(Loc loc, std::string_view name) {
  if (p.current_scope->isStrict() && js_lexer::isStrictModeReservedWord(name))
    p.markStrictModeFeature(StrictModeFeature::reserved_word, p.rangeOfIdentifier(loc), name);
  // The new label's own scope is current: look from its parent.
  for (Scope* s = p.current_scope->parent; s != nullptr && !s->kindStopsHoisting(); s = s->parent) {
    if (s->kind == Scope::Kind::label && s->label_ref.isValid() &&
        p.symbols[s->label_ref.innerIndex()].original_name == name) {
      std::string quoted = "\"" + std::string(name) + "\"";
      p.addErrorWithNote(p.rangeOfIdentifier(loc), "Duplicate label " + quoted,
                         p.rangeOfIdentifier(s->label_loc), "The original label " + quoted + " is here");
      return;
    }
  }
}

// Finds the scope in which a `var` written in the given scope ends up, climbing past blocks,
// labels and the like. It stops at the root even when no function encloses the code, so the result
// is not null for a non-null argument.
template <ParserFeatures F>
Scope* Visitor<F>::varScopeOf(Scope* scope) {
  while (scope->parent && scope->kind != Scope::Kind::entry && scope->kind != Scope::Kind::function_args &&
         scope->kind != Scope::Kind::function_body)
    scope = scope->parent;
  return scope;
}

// Resolves and checks the names a pattern declares, and visits the expressions inside it,
// replacing them in place. Those expressions can contain functions with scopes of their own, so
// the walk has to keep source order: in `{[k]: v = d}` that is k, then v, then d.
template <ParserFeatures F>
void Visitor<F>::visitBinding(Binding b) {
  switch (b.tag()) {
    case Binding::Tag::b_identifier: {
      B::Identifier* id = b.data.b_identifier();
      // A ref that is not yet a symbol still holds the name from the source; it is looked up once
      // and the result is stored in the tree.
      if (!id->ref.isSymbol()) id->ref = findSymbol(b.loc, nameOf(id->ref)).ref;
      checkReservedDeclaration(id->ref, b.loc);
      addDeclaredSymbol(id->ref);
      if (p.current_scope->isStrict()) {
        std::string_view name = p.symbols[id->ref.innerIndex()].original_name;
        if (name == "eval" || name == "arguments")
          p.markStrictModeFeature(StrictModeFeature::eval_or_arguments, p.rangeOfIdentifier(b.loc), name);
      }
      break;
    }
    case Binding::Tag::b_array:
      for (js_ast::ArrayBinding& item : b.data.b_array()->items) {
        visitBinding(item.binding);
        if (item.default_value) item.default_value = visitExprInOut(*item.default_value);
      }
      break;
    case Binding::Tag::b_object:
      for (B::Property& prop : b.data.b_object()->properties) {
        // Plain keys are property names, not expressions, so just the computed ones are visited.
        if (prop.flags.is_computed) prop.key = visitExprInOut(prop.key);
        visitBinding(prop.value);
        if (prop.default_value) prop.default_value = visitExprInOut(*prop.default_value);
      }
      break;
    default: break;
  }
}

// Tells whether a repeated parameter name is an error. Sloppy functions with a plain list may
// repeat one, as in `function f(a, a) {}`. A default, a pattern, strict code, or being an arrow
// function or method takes that freedom away.
template <ParserFeatures F>
bool Visitor<F>::needsUniqueParams(const List<js_ast::Arg>& args, const List<Stmt>& body, bool arrowOrMethod) const {
  if (arrowOrMethod || p.current_scope->isStrict()) return true;
  for (const js_ast::Arg& a : args)
    if (a.default_ || !a.binding.is(Binding::Tag::b_identifier)) return true;
  // A "use strict" directive in the body's prologue.
  for (Stmt s : body) {
    auto* e = s.data.template as<S::SExpr>();
    auto* str = e ? e->value.data.template as<E::String>() : nullptr;
    if (auto* d = s.data.template as<S::Directive>()) {
      if (d->value == u"use strict") return true;
      continue;
    }
    if (!str) break;
    if (isUseStrictDirective(s)) return true;
  }
  return false;
}

// Looks just at the kinds of strictness listed below and returns for sloppy code and for an
// explicit directive. In a file with an `import`, `var static` is reported here, though the parse
// pass could read `static` before it knew the file was a module.
template <ParserFeatures F>
void Visitor<F>::checkReservedDeclaration(Ref ref, Loc loc) {
  // The parse pass checks names in code it knew was strict; a module is
  // known strict (an `import`, `export` or top-level `await`) and a class
  // body strict only now.
  using SK = js_ast::StrictModeKind;
  SK kind = p.current_scope->strict_mode;
  if (kind != SK::implicit_strict_mode_import && kind != SK::implicit_strict_mode_export &&
      kind != SK::implicit_strict_mode_top_level_await && kind != SK::implicit_strict_mode_class)
    return;
  if (!ref.isSymbol()) return;
  std::string_view name = p.symbols[ref.innerIndex()].original_name;
  if (js_lexer::isStrictModeReservedWord(name))
    p.markStrictModeFeature(StrictModeFeature::reserved_word, p.rangeOfIdentifier(loc), name);
}

// Handles a function that turns strict through its own body while the code around it is sloppy. In
// `function eval() { "use strict"; }` the name is read before the directive, so it can be judged
// only once the body is known.
template <ParserFeatures F>
void Visitor<F>::checkNamesOfStrictFunction(const std::optional<js_ast::LocRef>& name, const List<js_ast::Arg>& args,
                                            const List<Stmt>& body) {
  if (p.current_scope->isStrict()) return;  // the strict checks ran already
  bool strictBody = false;
  for (Stmt s : body) {
    if (!s.is(Stmt::Tag::s_expr) && !s.is(Stmt::Tag::s_directive)) break;
    if (isUseStrictDirective(s)) strictBody = true;
  }
  if (!strictBody) return;
  if (name) checkStrictName(name->ref, name->loc);
  for (const js_ast::Arg& a : args) checkStrictBindingNames(a.binding);
}

// Reports directly with addError, since the caller has already established that the function is
// strict. It accepts a resolved symbol as well as a ref that still holds the name, so it works
// before and after visitBinding.
template <ParserFeatures F>
void Visitor<F>::checkStrictName(Ref ref, Loc loc) {
  std::string_view name = ref.isSymbol() ? p.symbols[ref.innerIndex()].original_name : nameOf(ref);
  if (name == "eval" || name == "arguments") {
    p.addError(p.rangeOfIdentifier(loc), "Declarations with the name " + std::string(name) + " cannot be used in strict mode");
  } else if (js_lexer::isStrictModeReservedWord(name)) {
    p.addError(p.rangeOfIdentifier(loc), std::string(name) + " is a reserved word and cannot be used in strict mode");
  }
}

// Reaches the names at any depth of a pattern. Keys and default values are passed over because
// they declare nothing: `{eval: x}` binds x and is accepted.
template <ParserFeatures F>
void Visitor<F>::checkStrictBindingNames(Binding b) {
  switch (b.tag()) {
    case Binding::Tag::b_identifier: checkStrictName(b.data.b_identifier()->ref, b.loc); return;
    case Binding::Tag::b_array:
      for (const js_ast::ArrayBinding& item : b.data.b_array()->items) checkStrictBindingNames(item.binding);
      return;
    case Binding::Tag::b_object:
      for (const B::Property& prop : b.data.b_object()->properties) checkStrictBindingNames(prop.value);
      return;
    default: return;
  }
}

// Does for assignment targets what the binding checks do for declarations; here the pattern is an
// expression tree. In `[eval, ...{x: arguments = 1}] = v` the array leads to `eval`, and the
// spread, the object and the inner assignment's left side lead to `arguments`. Targets such as
// `a.eval` fall to the default case, because they write a property and not the variable.
template <ParserFeatures F>
void Visitor<F>::checkStrictAssignedNames(Expr target) {
  switch (target.tag()) {
    case Tag::e_identifier: {
      Ref ref = target.data.e_identifier()->ref();
      std::string_view name = ref.isSymbol() ? p.symbols[ref.innerIndex()].original_name : nameOf(ref);
      if (name == "eval" || name == "arguments")
        p.markStrictModeFeature(StrictModeFeature::eval_or_arguments_assignment, p.rangeOfIdentifier(target.loc), name);
      return;
    }
    case Tag::e_array:
      for (Expr item : target.data.e_array()->items) checkStrictAssignedNames(item);
      return;
    case Tag::e_object:
      for (const js_ast::Property& prop : target.data.e_object()->properties)
        if (prop.value) checkStrictAssignedNames(*prop.value);
      return;
    case Tag::e_spread: checkStrictAssignedNames(target.data.e_spread()->value); return;
    case Tag::e_binary:
      if (target.data.e_binary()->op == Op::Code::bin_assign) checkStrictAssignedNames(target.data.e_binary()->left);
      return;
    default: return;
  }
}

template <ParserFeatures F>
bool Visitor<F>::isUseStrictDirective(Stmt s) const {
  // Only the exact text counts: `("use strict")`, escapes or a template
  // are plain strings.
  return p.directiveOf(s) == P::Directive::use_strict;
}

// A function may not declare itself strict when its parameters include a default, a pattern or a
// rest element. For `function f(a = 1) { "use strict"; }` the default makes the list non-simple
// and the directive is reported at its own place.
template <ParserFeatures F>
void Visitor<F>::checkUseStrictParams(const List<js_ast::Arg>& args, const List<Stmt>& body, bool hasRest) {
  bool simple = !hasRest;
  for (const js_ast::Arg& a : args)
    if (a.default_ || !a.binding.is(Binding::Tag::b_identifier)) simple = false;
  if (simple) return;
  for (Stmt s : body) {
    auto* e = s.data.template as<S::SExpr>();
    auto* str = e ? e->value.data.template as<E::String>() : nullptr;
    if (!str) break;
    if (isUseStrictDirective(s)) {
      p.addError(p.source.rangeOfString(s.loc),
                 "Cannot use a \"use strict\" directive in a function with a non-simple parameter list");
      return;
    }
  }
}

// Adds a pattern's names to seen and reports one that is there already. The caller passes the same
// map for the whole list, so `(a, {b: a})` is caught: the first argument inserts a, and the nested
// binding fails to insert it again.
template <ParserFeatures F>
void Visitor<F>::checkDuplicate(Binding b, js_ast::NameMap<bool>& seen) {
  switch (b.tag()) {
    case Binding::Tag::b_identifier: {
      Ref ref = b.data.b_identifier()->ref;
      std::string_view name = ref.isSymbol() ? p.symbols[ref.innerIndex()].original_name : nameOf(ref);
      if (!seen.try_emplace(name, true).second)
        p.addError(p.rangeOfIdentifier(b.loc), "\"" + std::string(name) + "\" cannot be bound multiple times in the same parameter list");
      break;
    }
    case Binding::Tag::b_array:
      for (const js_ast::ArrayBinding& item : b.data.b_array()->items) checkDuplicate(item.binding, seen);
      break;
    case Binding::Tag::b_object:
      for (const B::Property& prop : b.data.b_object()->properties) checkDuplicate(prop.value, seen);
      break;
    default: break;
  }
}

// Visits parameters in source order: decorators, then the binding, then the default. The duplicate
// check sits between the last two and enters no scope, so it does not disturb that order. Unique
// comes from a decision such as needsUniqueParams makes.
template <ParserFeatures F>
void Visitor<F>::visitArgs(List<js_ast::Arg>& args, bool unique) {
  // Most lists are short enough for the map's inline entries.
  js_ast::NameMap<bool> seen;
  for (js_ast::Arg& arg : args) {
    for (Expr& d : arg.ts_decorators) d = visitExprInOut(d);
    visitBinding(arg.binding);
    if (unique) checkDuplicate(arg.binding, seen);
    if (arg.default_) arg.default_ = visitExprInOut(*arg.default_);
  }
}

}  // namespace qir::js_parser
