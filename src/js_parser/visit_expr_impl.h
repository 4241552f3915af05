/*
 * Binds names to symbols while walking an expression tree, changing nodes in place or returning a
 * replacement that the caller has to store back. visitExprInOut picks the work by tag, and member
 * accesses, calls and tagged templates go through visitMemberChain, which finishes the target of
 * each link before its arguments or index. Context travels downwards in visitor fields such as
 * write_target, pattern_target and call_target, set just before a child is visited and put back
 * afterwards. Those fields are compared with node addresses, so a node must not move between the
 * setting and the visit.
 */
#pragma once
// Visit pass, expressions: the expression switch, identifiers bound to
// their symbols, member accesses and calls.

#include "js_parser/visitor.h"

namespace qir::js_parser {

// Tries the substitutions in a fixed order: merged container member, namespace export, enum
// member, then define. Only if none applies is the node itself bound. An identifier that already
// carries a symbol comes back as it is, so a second visit does no second lookup.
template <ParserFeatures F>
Expr Visitor<F>::handleIdentifier(Expr e) {
  E::Identifier* id = e.data.e_identifier();
  Ref ref = id->ref();
  if (ref.isSymbol()) return e;
  // Until the name is bound its ref stands for the source text, so the text has to be read before
  // setRef replaces the ref.
  std::string_view name = nameOf(ref);
  if (!open_containers.empty())
    if (std::optional<Expr> member = mergedMember(name, e.loc)) return *member;
  // The flag describes this one name, so it is taken and cleared at once. The returns above leave
  // it set, which is why callers clear it again after the visit.
  bool isWrite = identifier_write_target;
  identifier_write_target = false;
  if (p.current_scope->isStrict() && js_lexer::isStrictModeReservedWord(name))
    p.markStrictModeFeature(StrictModeFeature::reserved_word, p.rangeOfIdentifier(e.loc), name);
  if (isWrite && p.current_scope->isStrict() && (name == "eval" || name == "arguments"))
    p.markStrictModeFeature(StrictModeFeature::eval_or_arguments_assignment, p.rangeOfIdentifier(e.loc), name);
  // The enum and define branches below undo this lookup with ignoreUsage, so that a symbol does
  // not count as used by a name that is no longer in the output.
  FindSymbolResult found = findSymbol(e.loc, name);
  // Recorded ahead of the substitutions, so the symbol is marked even if something else ends up in
  // the name's place.
  if (isWrite) p.symbols[found.ref.innerIndex()].is_reassigned = true;
  if (isWrite && p.symbols[found.ref.innerIndex()].kind == Symbol::Kind::import)
    p.addError(p.rangeOfIdentifier(e.loc), "Cannot assign to import \"" + std::string(name) + "\"");
  if (!namespace_exports.empty())
    if (std::optional<Expr> member = namespaceExportOf(found.ref, e.loc)) return *member;
  // A member of the enum being filled: its value, or a read of the object.
  if (!enum_member_values.empty()) {
    // The map is keyed by symbol, not by text, so a local variable that shadows a member is left
    // alone. In `enum E { A = 1, B = A }`, with 1 stored for A, the second initialiser becomes 1,
    // located where A was read.
    auto member = enum_member_values.find(found.ref);
    if (member != enum_member_values.end()) {
      ignoreUsage(found.ref);
      Expr v = member->second;
      v.loc = e.loc;
      return v;
    }
  }
  // A member without a known value is read from the enum object, as in `arg.A`. The found symbol
  // must be the very one declared in the current entry scope; an outer variable of the same name
  // stays a plain name.
  if (enum_arg.isValid() && p.symbols[found.ref.innerIndex()].kind == Symbol::Kind::other &&
      p.current_scope->kind == Scope::Kind::entry && p.current_scope->members.count(name) &&
      p.current_scope->members.at(name).ref == found.ref) {
    ignoreUsage(found.ref);
    return dot(ident(enum_arg, e.loc), name, e.loc);
  }
  // Only an undeclared name is open to defines: a declaration in the module wins over them, and
  // inside `with` the object may supply the name at run time.
  if (const options::DefineTable* table = defines();
      table && !found.is_inside_with_scope && p.symbols[found.ref.innerIndex()].kind == Symbol::Kind::unbound) {
    if (const options::DefineData* d = table->identifier(name)) {
      // Only another name may stand where this one is written or deleted.
      if (!isWrite || d->from_identifier) {
        if (auto replacement = valueForDefine(*d, e.loc)) {
          ignoreUsage(found.ref);
          return *replacement;
        }
      }
      // Reached when the define has no value to put here. A read may then be dropped if its result
      // is unused, but a write has an effect and is not marked.
      if (!isWrite) id->setCanBeRemovedIfUnused(true);
    }
  }
  id->setRef(found.ref);
  return boundIdentifier(e, found);
}

// Visits one target inside a destructuring pattern. A nested object or array becomes the new
// pattern_target, so in `[{a}] = x` the inner braces are also visited as a pattern and not as a
// literal.
template <ParserFeatures F>
Expr Visitor<F>::visitAssignTarget(Expr target) {
  const void* savedWrite = write_target;
  const void* savedPattern = pattern_target;
  write_target = memberOf(target);
  identifier_write_target = target.is(Tag::e_identifier);
  if (auto* o = target.data.template as<E::Object>()) pattern_target = o;
  if (auto* a = target.data.template as<E::Array>()) pattern_target = a;
  Expr out = visitExprInOut(target);
  identifier_write_target = false;
  write_target = savedWrite;
  pattern_target = savedPattern;
  return out;
}

// For an imported name this returns a new node, so callers must use the result and not the node
// they passed. Names produced by a define come through here as well.
template <ParserFeatures F>
Expr Visitor<F>::boundIdentifier(Expr e, const FindSymbolResult& found) {
  // isDotDefineMatch refuses a root that carries this mark, which keeps dotted defines away from
  // names inside `with`.
  if (found.is_inside_with_scope) e.data.e_identifier()->setMustKeepDueToWithStmt(true);
  // Reads of an imported name are import identifiers for the linker.
  if (p.is_import_item.count(found.ref)) return p.newExpr(E::ImportIdentifier{found.ref, true}, e.loc);
  return e;
}

// For `a.b(x).c` the links open as `.c`, the call, `a.b`; then `a` is visited and they close in
// reverse, so x is visited after `a.b` and before `.c`. Arguments may hold chains of their own on
// the same stack, which is why each run pops only down to its own base.
template <ParserFeatures F>
Expr Visitor<F>::visitMemberChain(Expr e) {
  // Down the targets: each call sets what its target's visit sees. The
  // innermost link (most chains have one) is never pushed.
  size_t base = member_chain.size();
  MemberLink link = openMemberLink(e);
  while (isMemberLink(link.target)) {
    member_chain.push_back(link);
    link = openMemberLink(link.target);
  }
  Expr result = closeMemberLink(link, visitExprInOut(link.target));
  // Up again: each link gets its visited target, then its own visit.
  while (member_chain.size() > base) {
    // The link is copied out and popped before it is closed, because closing visits arguments that
    // may push onto member_chain and move its storage.
    link = member_chain.back();
    member_chain.pop_back();
    result = closeMemberLink(link, result);
  }
  return result;
}

template <ParserFeatures F>
bool Visitor<F>::isMemberLink(Expr e) {
  if (e.is(Tag::e_call) || e.is(Tag::e_dot) || e.is(Tag::e_index)) return true;
  auto* t = e.data.template as<E::Template>();
  return t && t->tag;
}

// Every link saves import_is_caught and call_target, but only a call changes them, and
// closeMemberLink restores them for calls alone. Links close innermost first, so the saved values
// unwind in the right order.
template <ParserFeatures F>
typename Visitor<F>::MemberLink Visitor<F>::openMemberLink(Expr e) {
  MemberLink link{e, e, import_is_caught, call_target};
  if (auto* c = e.data.template as<E::Call>()) {
    // `import(x).catch(f)` and `import(x).then(f, g)` handle a failed load.
    import_is_caught = false;
    // Only a handler directly on the import counts: `import(x).then(f)` has one argument and
    // leaves the flag false, as does `import(x).foo().catch(f)`.
    if (auto* d = c->target.data.template as<E::Dot>(); d && d->target.is(Tag::e_import))
      import_is_caught = d->name == "catch" || (d->name == "then" && c->args.size() >= 2);
    // Lets the target's visit tell `module.require(x)` from a plain read such as
    // `f(module.require)`.
    call_target = memberOf(c->target);
    link.target = c->target;
  } else if (auto* d = e.data.template as<E::Dot>()) {
    link.target = d->target;
  } else if (auto* i = e.data.template as<E::Index>()) {
    link.target = i->target;
  } else {
    link.target = *e.data.e_template()->tag;
  }
  return link;
}

template <ParserFeatures F>
Expr Visitor<F>::closeMemberLink(const MemberLink& link, Expr target) {
  if (auto* c = link.expr.data.template as<E::Call>()) {
    // keepDetached needs the target as it was before the visit, which c->target still holds until
    // this assignment.
    c->target = keepDetached(c->target, target);
    // Both fields are restored before the arguments are visited; otherwise the second import in
    // `import(x).catch(import(y))` would pass for a caught one.
    call_target = link.saved_call_target;
    import_is_caught = link.saved_import_is_caught;
    return visitCallAfterTarget(link.expr);
  }
  if (auto* d = link.expr.data.template as<E::Dot>()) {
    d->target = target;
    return visitDotAfterTarget(link.expr);
  }
  if (auto* t = link.expr.data.template as<E::Template>()) {
    t->tag = keepDetached(*t->tag, target);
    for (E::TemplatePart& part : t->parts) part.value = visitExprInOut(part.value);
    return link.expr;
  }
  link.expr.data.e_index()->target = target;
  return visitIndexAfterTarget(link.expr);
}

// Expects a visited target, since a define matches only if the root of the chain is bound to an
// undeclared symbol. Defines are tried first, then the rewrites of namespace, `module` and enum
// members.
template <ParserFeatures F>
Expr Visitor<F>::visitDotAfterTarget(Expr e) {
  E::Dot* d = e.data.e_dot();
  if (const options::DefineTable* table = defines(); table && d->optional_chain == js_ast::OptionalChain::none) {
    // Defines are looked up by their last part. For `process.env.NODE_ENV` the name `NODE_ENV`
    // finds the list, and the head `process`, `env` is compared with the target from right to
    // left.
    if (const auto* list = table->dottedFor(d->name)) {
      for (const options::DotDefine& def : *list) {
        if (def.parts.size() < 2) continue;
        std::span<const std::string_view> head(def.parts.data(), def.parts.size() - 1);
        if (isDotDefineMatch(d->target, head)) {
          // Where the access is written or deleted (`process.env.NODE_ENV =
          // "test"`) only another name may stand for it, as for a plain name.
          if (d == write_target && !def.settings.from_identifier) continue;
          if (auto replacement = valueForDefine(def.settings, e.loc)) {
            // The chain's root stops being used.
            Expr root = d->target;
            while (auto* inner = root.data.template as<E::Dot>()) root = inner->target;
            if (auto* id = root.data.template as<E::Identifier>()) ignoreUsage(id->ref());
            return *replacement;
          }
          // The define matched but gave no value: the access stays, becomes removable if unused,
          // and the remaining defines are still tried.
          d->can_be_removed_if_unused = true;
        }
      }
    }
  }
  // Only a member of a name is rewritten (`this.x`, `a.b.c` are not).
  if (d != write_target && d->optional_chain == js_ast::OptionalChain::none && d->target.is(Tag::e_identifier))
    if (auto rewritten = maybeRewritePropertyAccess(e.loc, d->target, d->name, d->name_loc, d == call_target))
      return *rewritten;
  return e;
}

// Serves both `a.b` and `a["b"]`. An empty result means the access stays as written.
template <ParserFeatures F>
std::optional<Expr> Visitor<F>::maybeRewritePropertyAccess(Loc loc, Expr object, std::string_view name, Loc nameLoc,
                                                           bool isCallTarget) {
  // Each rewrite below is of a member of a name; callers ask only for those.
  if (!p.import_items_for_namespace.empty())
    if (auto item = namespaceMember(object, name, nameLoc)) return item;
  // `module.require(x)` is `require(x)`.
  if (auto* id = object.data.template as<E::Identifier>();
      id && isCallTarget && id->ref() == p.module_ref && name == "require") {
    // The use moves from `module` to `require`. The returned name becomes the call's target, so
    // visitCallAfterTarget handles it like a `require` written directly.
    ignoreUsage(p.module_ref);
    return ident(p.require_ref, nameLoc);
  }
  return enumMember(object, name, loc);
}

template <ParserFeatures F>
Expr Visitor<F>::visitIndexAfterTarget(Expr e) {
  E::Index* i = e.data.e_index();
  // Visited before the string test, because a define or folding may turn the index into a string.
  i->index = visitExprInOut(i->index);
  if (auto* s = i->index.data.template as<E::String>();
      s && i != write_target && i->optional_chain == js_ast::OptionalChain::none && i->target.is(Tag::e_identifier)) {
    if (auto rewritten = maybeRewritePropertyAccess(e.loc, i->target, s->string(arena), i->index.loc, i == call_target))
      return *rewritten;
  }
  return e;
}

// Arguments are visited first, so transposeRequire receives the already folded argument. The
// result may be a different node from the call.
template <ParserFeatures F>
Expr Visitor<F>::visitCallAfterTarget(Expr e) {
  E::Call* c = e.data.e_call();
  for (Expr& a : c->args) a = visitExprInOut(a);
  if (auto* id = c->target.data.template as<E::Identifier>()) {
    Ref r = id->ref();
    const Symbol& s = p.symbols[r.innerIndex()];
    // Both name and kind are checked: a function the module itself declares as `eval` is an
    // ordinary call, and `eval?.(s)` is an indirect one.
    if (s.original_name == "eval" && s.kind == Symbol::Kind::unbound && c->optional_chain == js_ast::OptionalChain::none) {
      c->is_direct_eval = true;
      // Code run by a direct eval can reach the names of every enclosing scope, so the whole
      // parent chain is marked.
      for (Scope* sc = p.current_scope; sc != nullptr; sc = sc->parent) sc->contains_direct_eval = true;
    }
    if (s.original_name == "require" && s.kind == Symbol::Kind::unbound &&
        c->optional_chain == js_ast::OptionalChain::none) {
      if (c->args.size() == 1) {
        p.calls_free_require = true;
        Expr replaced = transposeRequire(c->args[0], e.loc, r);
        // A missing expression means no replacement: the call stays and `require` keeps its use.
        if (!replaced.isMissing()) {
          ignoreUsage(r);
          return replaced;
        }
      } else if (p.options.report_multi_argument_require) {
        p.log.addRangeDebug(&p.source, p.rangeOfIdentifier(c->target.loc),
                            "This call to \"require\" will not be bundled because it has multiple arguments");
      }
    }
  }
  return e;
}

// Tags without a case, and nodes with nothing to resolve, come back unchanged.
template <ParserFeatures F>
Expr Visitor<F>::visitExprInOut(Expr e) {
  switch (e.tag()) {
    case Tag::e_identifier: return handleIdentifier(e);
    case Tag::e_private_identifier: {
      E::PrivateIdentifier* id = e.data.e_private_identifier();
      if (!id->ref.isSymbol()) {
        std::string_view name = nameOf(id->ref);
        id->ref = findSymbol(e.loc, name).ref;
        // A private name that no enclosing class declares resolves to a symbol that is not
        // private, and that is how the error is detected.
        if (!p.symbols[id->ref.innerIndex()].isPrivate())
          p.addError(Range{e.loc, static_cast<int32_t>(name.size())},
                     "Private name \"" + std::string(name) + "\" must be declared in an enclosing class");
      }
      return e;
    }
    case Tag::e_dot:
    case Tag::e_index: return visitMemberChain(e);
    case Tag::e_call: return visitMemberChain(e);
    case Tag::e_new: {
      E::New* n = e.data.e_new();
      n->target = visitExprInOut(n->target);
      for (Expr& a : n->args) a = visitExprInOut(a);
      return e;
    }
    case Tag::e_array: {
      bool isPattern = pattern_target == e.data.e_array();
      for (Expr& item : e.data.e_array()->items) {
        // In `[a, b = 1, ...c] = x`, `a` and `c` are targets themselves. `b = 1` is visited as an
        // assignment, which marks its own left side as written.
        if (!isPattern || item.is(Tag::e_binary)) {
          item = visitExprInOut(item);
        } else if (auto* rest = item.data.template as<E::Spread>()) {
          rest->value = visitAssignTarget(rest->value);
        } else {
          item = visitAssignTarget(item);
        }
      }
      return e;
    }
    case Tag::e_object: {
      // A second plain `__proto__` is an error, except in a pattern.
      bool isPattern = pattern_target == e.data.e_object();
      if (isPattern) reportCommaAfterRest(e.data.e_object()->comma_after_spread);
      bool sawProto = false;
      for (js_ast::Property& prop : e.data.e_object()->properties) {
        if (isPattern && !prop.flags.is_method && prop.kind != js_ast::Property::Kind::get &&
            prop.kind != js_ast::Property::Kind::set) {
          if (prop.key && prop.flags.is_computed) prop.key = visitExprInOut(*prop.key);
          // A rest target is held in key, not in value.
          if (prop.key && prop.kind == js_ast::Property::Kind::spread) prop.key = visitAssignTarget(*prop.key);
          if (prop.value) prop.value = prop.value->is(Tag::e_binary) ? visitExprInOut(*prop.value)
                                                                     : visitAssignTarget(*prop.value);
          if (prop.initializer) prop.initializer = visitExprInOut(*prop.initializer);
          continue;
        }
        // Computed, shorthand and method forms do not set the prototype and are not counted:
        // `{__proto__: a, "__proto__": b}` is an error, `{__proto__: a, __proto__}` is not.
        if (!isPattern && prop.key && prop.kind != js_ast::Property::Kind::spread && !prop.flags.is_computed &&
            !prop.flags.is_method && !prop.flags.was_shorthand) {
          if (auto* key = prop.key->data.template as<E::String>(); key && key->eql("__proto__")) {
            if (sawProto)
              p.addError(p.rangeOfIdentifier(prop.key->loc),
                         "Cannot specify the \"__proto__\" property more than once per object");
            sawProto = true;
          }
        }
        visitProperty(prop);
      }
      return e;
    }
    case Tag::e_spread: {
      E::Spread* s = e.data.e_spread();
      s->value = visitExprInOut(s->value);
      return e;
    }
    case Tag::e_template: {
      E::Template* t = e.data.e_template();
      if (t->tag) return visitMemberChain(e);
      for (E::TemplatePart& part : t->parts) part.value = visitExprInOut(part.value);
      return e;
    }
    case Tag::e_await: {
      E::Await* a = e.data.e_await();
      bool saved = import_is_await_target;
      // True only for an import awaited directly: `await import(x)` sets it, `await f(import(x))`
      // does not.
      import_is_await_target = a->value.is(Tag::e_import);
      a->value = visitExprInOut(a->value);
      import_is_await_target = saved;
      return e;
    }
    case Tag::e_yield: {
      E::Yield* y = e.data.e_yield();
      if (y->value) y->value = visitExprInOut(*y->value);
      return e;
    }
    case Tag::e_unary: return visitUnary(e);
    case Tag::e_binary: return visitBinary(e);
    case Tag::e_if: return visitIf(e);
    case Tag::e_function: {
      E::Function* f = e.data.e_function();
      visitFunc(f->func, e.loc);
      return e;
    }
    case Tag::e_arrow: {
      E::Arrow* a = e.data.e_arrow();
      Ref savedNs = namespace_arg;
      namespace_arg = Ref::None;
      FnVisit savedFn = fn_visit;
      // An arrow has no `new.target` of its own, so it inherits the permission of the code around
      // it.
      fn_visit = FnVisit{.is_arrow = true,
                         .is_async = a->is_async,
                         .outside_fn = false,
                         .allows_new_target = savedFn.allows_new_target};
      checkNamesOfStrictFunction(std::nullopt, a->args, a->body.stmts);
      pushScopeForVisitPass(Scope::Kind::function_args, e.loc);
      visitArgs(a->args, true);
      checkUseStrictParams(a->args, a->body.stmts, a->has_rest_arg);
      // The body scope opens inside the argument scope and only after visitArgs, so the body sees
      // the parameters while default values do not see names declared in the body.
      pushScopeForVisitPass(Scope::Kind::function_body, a->body.loc);
      visitStmts(a->body.stmts, true);
      popScope();
      popScope();
      namespace_arg = savedNs;
      fn_visit = savedFn;
      return e;
    }
    case Tag::e_class: {
      visitClass(*e.data.e_class(), e.loc);
      return e;
    }
    case Tag::e_jsx_element: return visitJSX(e);
    case Tag::e_import_meta: {
      // A define of `import.meta` itself.
      if (const options::DefineTable* table = defines())
        if (const auto* list = table->dottedFor("meta"))
          for (const options::DotDefine& def : *list)
            if (def.parts.size() == 2 && def.parts[0] == "import" && def.parts[1] == "meta")
              if (auto replacement = valueForDefine(def.settings, e.loc)) return *replacement;
      return e;
    }
    case Tag::e_import: return importOf(e);
    case Tag::e_new_target:
      // Class bodies count as functions: field initialisers and static
      // blocks run with a `new.target`.
      if (!fn_visit.allows_new_target && class_depth == 0 && p.isModuleCode())
        p.addError(Range{e.loc, 10}, "Cannot use \"new.target\" outside a function");
      return e;
    default: return e;
  }
}

}  // namespace qir::js_parser
