/*
 * Turns each enum or namespace block into an immediately called function that fills an object,
 * with a declaration before it where one is needed. lowerEnum and lowerNamespace take a container
 * id, push the block onto open_containers, visit its contents, pop it, store the exported names
 * under the id and pass the body to generateClosureForTypeScriptNamespaceOrEnum. The lookups
 * mergedMember, namespaceExportOf and enumMember read the tables filled along the way and give
 * nullopt when an expression should stay as it is. Container members are stored as a block closes,
 * so a block sees only the merged blocks before it.
 */
#pragma once
// Visit pass, TypeScript lowering: enums and namespaces become closures
// over an object, merged blocks share one container, and reads of
// namespace exports and constant enum members are rewritten.

#include "js_parser/visitor.h"

namespace qir::js_parser {

// Covers functions and classes only: exported variables are not copied, because namespace_exports
// already sends their reads and writes to the object. Needs a valid namespace_arg, since the
// property is set on it.
template <ParserFeatures F>
void Visitor<F>::exportFromNamespace(Stmt s, std::vector<Stmt>& out) {
  auto publish = [&](Ref ref, Loc loc) {
    std::string_view name = p.symbols[ref.innerIndex()].original_name;
    out.push_back(exprStmt(assign(dot(ident(namespace_arg, loc), name, loc), ident(ref, loc))));
  };
  if (auto* f = s.data.template as<S::Function>()) {
    if (f->func.name) publish(f->func.name->ref, s.loc);
  } else if (auto* c = s.data.template as<S::Class>()) {
    if (c->class_.class_name) publish(c->class_.class_name->ref, s.loc);
  }
}

template <ParserFeatures F>
void Visitor<F>::generateClosureForTypeScriptNamespaceOrEnum(Ref name, Ref arg, Loc loc, bool isExport, List<Stmt> body, std::vector<Stmt>& out) {
  Ref target = js_ast::followSymbols(p.symbols, name);
  auto& declared = declared_namespace_names.back();
  // namespace_arg must be the enclosing namespace here, not the block being emitted: it is the
  // object that an exported block is attached to.
  bool inNamespace = namespace_arg.isValid();
  // Merged into a class or function of the same name: that declaration
  // already binds it.
  Symbol::Kind kind = p.symbols[target.innerIndex()].kind;
  bool ownDeclaration = kind == Symbol::Kind::ts_enum || kind == Symbol::Kind::ts_namespace;
  // The set is keyed by the followed symbol, so of several merged blocks in one statement list
  // only the first writes a declaration.
  if (ownDeclaration && declared.insert(target).second) {
    addDeclaredSymbol(name);
    S::Local l;
    // `var` only at the top level: inside a block it would clash with a
    // `let` of the same name in an enclosing block.
    l.kind = p.current_scope == p.module_scope ? S::Local::Kind::k_var : S::Local::Kind::k_let;
    // An export inside a namespace is a property of the namespace object, not a module export, so
    // the declaration stays plain there.
    l.is_export = isExport && !inNamespace && p.current_scope == p.module_scope;
    l.decls.append(arena, js_ast::Decl{p.newBinding(B::Identifier{name}, loc), std::nullopt});
    out.push_back(p.newStmt(l, loc));
    if (l.is_export) recordExport(loc, p.symbols[name.innerIndex()].original_name, name);
  }
  // (function(arg) { body })(name || (name = {}))
  // or, exported from a namespace: (name = ns.name || (ns.name = {}))
  js_ast::Fn fn;
  fn.open_parens_loc = loc;
  js_ast::Arg a;
  a.binding = p.newBinding(B::Identifier{arg}, loc);
  fn.args.append(arena, a);
  fn.body = js_ast::FnBody{loc, body};
  Expr callee = p.newExpr(E::Function{fn}, loc);
  Expr empty = p.newExpr(E::Object{}, loc);
  Expr argument;
  if (isExport && inNamespace) {
    std::string_view member = p.symbols[name.innerIndex()].original_name;
    // The read and the write each get a node of their own, and each ident() call counts one use of
    // the namespace argument.
    Expr member1 = dot(ident(namespace_arg, loc), member, loc);
    Expr member2 = dot(ident(namespace_arg, loc), member, loc);
    Expr orExpr = p.newExpr(E::Binary{member1, assign(member2, empty), Op::Code::bin_logical_or}, loc);
    // The local name is assigned as well, so code in the outer body can use it bare. A second
    // block finds the property already set and fills the same object.
    argument = assign(ident(name, loc), orExpr);
  } else {
    argument = p.newExpr(E::Binary{ident(name, loc), assign(ident(name, loc), empty), Op::Code::bin_logical_or}, loc);
  }
  E::Call call;
  call.target = callee;
  call.args.append(arena, argument);
  out.push_back(exprStmt(p.newExpr(call, loc)));
}

template <ParserFeatures F>
void Visitor<F>::lowerEnum(S::Enum& e, Loc loc, std::vector<Stmt>& out) {
  // Taken before the push below: containerId treats the top of open_containers as the outer
  // container, which would otherwise be this block itself.
  uint32_t id = containerId(e.name.ref, e.is_export);
  pushScopeForVisitPass(Scope::Kind::entry, loc);
  open_containers.push_back({p.current_scope, id, e.arg});
  Ref savedEnumArg = enum_arg;
  enum_arg = e.arg;
  std::vector<std::pair<std::string_view, std::optional<Expr>>> exported;
  std::vector<Stmt> body;
  // A member without a value takes the last number + 1; strings and
  // computed values leave the count where it was.
  double next = 0.0;
  // The member before, when its value is computed (`Y = N.C.P`): the next
  // member without a value is that one + 1 at run time, never a guess.
  std::optional<std::string_view> computedBefore;
  for (S::EnumValue& v : e.values) {
    std::string_view name = v.name.string(arena);
    Expr value;
    bool isString = false;
    if (v.value) {
      bool saved = fold_all_numbers;
      // Lets an initialiser such as `1 << 3` fold to 8 and count as a constant; unfolded, it would
      // be handled as a computed value.
      fold_all_numbers = true;
      value = visitExprInOut(*v.value);
      fold_all_numbers = saved;
      if (auto* n = value.data.template as<E::Number>()) {
        next = n->value + 1;
        computedBefore.reset();
      } else {
        isString = value.is(Tag::e_string);
        if (!isString) computedBefore = name;
      }
    } else if (computedBefore) {
      // Reads the previous member off the argument, where an earlier statement of the body has
      // stored it. With `A = 5, B, C = f(), D, E`, B is 6, D is arg["C"] + 1 and E is arg["D"] +
      // 1, until a numeric initialiser restarts the count.
      Expr before = p.newExpr(E::Index{ident(e.arg, v.loc), p.newExpr(E::String(*computedBefore), v.loc)}, v.loc);
      value = p.newExpr(E::Binary{before, p.newExpr(E::Number{1}, v.loc), Op::Code::bin_add}, v.loc);
      computedBefore = name;
    } else {
      value = p.newExpr(E::Number{next}, v.loc);
      next = next + 1;
    }
    // Recorded before the next member is visited, so a later initialiser can fold a reference to
    // this one.
    if (value.is(Tag::e_number) || value.is(Tag::e_string)) {
      if (v.ref.isValid()) enum_member_values[v.ref] = value;
      enum_constant_tables[js_ast::followSymbols(p.symbols, e.name.ref)][name] = value;
      // `E.A` inside the enum's own initialisers names the argument.
      enum_constant_tables[e.arg][name] = value;
      exported.emplace_back(name, value);
    } else {
      exported.emplace_back(name, std::nullopt);
    }
    // E["A"] = 0 for strings; E[E["A"] = 0] = "A" for the rest.
    Expr key = p.newExpr(E::String(name), v.loc);
    Expr target = p.newExpr(E::Index{ident(e.arg, v.loc), key}, v.loc);
    Expr assignment = assign(target, value);
    // An assignment yields its value, which becomes the outer key: for A = 3 the inner part sets
    // arg["A"] = 3 and the outer one arg[3] = "A". String members get no such reverse entry.
    if (!isString) {
      Expr outer = p.newExpr(E::Index{ident(e.arg, v.loc), assignment}, v.loc);
      assignment = assign(outer, p.newExpr(E::String(name), v.loc));
    }
    body.push_back(exprStmt(assignment));
  }
  enum_arg = savedEnumArg;
  open_containers.pop_back();
  popScope();
  // Indexed afresh after the visit, because nested blocks may have grown container_members and
  // moved its elements. A nullopt value makes later blocks read `arg.name` instead of a constant.
  for (auto& [name, value] : exported) container_members[id][name] = value;
  generateClosureForTypeScriptNamespaceOrEnum(e.name.ref, e.arg, loc, e.is_export, List<Stmt>::copyOf(arena, body), out);
}

template <ParserFeatures F>
void Visitor<F>::lowerNamespace(S::Namespace& ns, Loc loc, std::vector<Stmt>& out) {
  uint32_t id = containerId(ns.name.ref, ns.is_export);
  // The names this block exports, read before its statements are rewritten.
  std::vector<std::string_view> exported;
  auto exportName = [&](Ref ref) {
    if (ref.isValid()) exported.push_back(p.symbols[ref.innerIndex()].original_name);
  };
  for (Stmt s : ns.stmts) {
    if (auto* l = s.data.template as<S::Local>(); l && l->is_export) {
      // Patterns give every name they bind: `export const {a, b: [c]} = o` adds a and c.
      for (const js_ast::Decl& d : l->decls) forEachBoundIdentifier(d.binding, [&](Ref ref, Loc) { exportName(ref); });
    } else if (auto* f = s.data.template as<S::Function>(); f && f->func.flags.is_export && f->func.name) {
      exportName(f->func.name->ref);
    } else if (auto* c = s.data.template as<S::Class>(); c && c->is_export && c->class_.class_name) {
      exportName(c->class_.class_name->ref);
    } else if (auto* en = s.data.template as<S::Enum>(); en && en->is_export) {
      exportName(en->name.ref);
    } else if (auto* inner = s.data.template as<S::Namespace>(); inner && inner->is_export) {
      exportName(inner->name.ref);
    }
  }
  pushScopeForVisitPass(Scope::Kind::entry, loc);
  open_containers.push_back({p.current_scope, id, ns.arg});
  Ref saved = namespace_arg;
  namespace_arg = ns.arg;
  // Marked before any statement is visited, so a function standing above `export let x` also
  // reaches x through the argument.
  for (Stmt s : ns.stmts) {
    auto* l = s.data.template as<S::Local>();
    if (!l || !l->is_export) continue;
    for (const js_ast::Decl& d : l->decls) markExportedBindingInsideNamespace(ns.arg, d.binding);
  }
  visitStmts(ns.stmts);
  // Restored before the closure is generated, which needs the outer namespace to attach this one
  // to.
  namespace_arg = saved;
  open_containers.pop_back();
  popScope();
  // try_emplace keeps an existing entry, so a constant stored by a merged enum is not replaced by
  // nullopt.
  for (std::string_view name : exported) container_members[id].try_emplace(name, std::nullopt);
  generateClosureForTypeScriptNamespaceOrEnum(ns.name.ref, ns.arg, loc, ns.is_export, ns.stmts, out);
}

template <ParserFeatures F>
void Visitor<F>::markExportedBindingInsideNamespace(Ref ns, Binding binding) {
  forEachBoundIdentifier(binding, [&](Ref ref, Loc) { namespace_exports[ref] = {ns, p.symbols[ref.innerIndex()].original_name}; });
}

template <ParserFeatures F>
uint32_t Visitor<F>::containerId(Ref name, bool isExport) {
  auto fresh = [&] {
    container_members.emplace_back();
    return static_cast<uint32_t>(container_members.size() - 1);
  };
  // Blocks exported from the blocks of one outer container are one
  // container, though each outer block declares a symbol of its own.
  if (isExport && !open_containers.empty()) {
    // With `namespace A { export namespace B {} }` written twice, A gets id 0 by symbol, and both
    // B blocks look up (0, "B") and share id 1.
    auto key = std::make_pair(open_containers.back().id, p.symbols[name.innerIndex()].original_name);
    auto it = container_by_member.find(key);
    return it != container_by_member.end() ? it->second : container_by_member.emplace(key, fresh()).first->second;
  }
  Ref target = js_ast::followSymbols(p.symbols, name);
  auto it = container_by_symbol.find(target);
  return it != container_by_symbol.end() ? it->second : container_by_symbol.emplace(target, fresh()).first->second;
}

template <ParserFeatures F>
std::optional<Expr> Visitor<F>::mergedMember(std::string_view name, Loc loc) {
  size_t open = open_containers.size();
  // Walks outwards through scopes and open containers together. A name declared in a nearer scope,
  // the block's own included, wins over an earlier block's export; the walk ends once the
  // outermost container is passed.
  for (Scope* s = p.current_scope; s != nullptr && open > 0; s = s->parent) {
    if (s->members.count(name)) return std::nullopt;
    const OpenContainer& c = open_containers[open - 1];
    // Function and block scopes between two containers are stepped over without using up a
    // container.
    if (s != c.scope) continue;
    auto& members = container_members[c.id];
    if (auto it = members.find(name); it != members.end()) {
      if (it->second) {
        Expr value = *it->second;
        value.loc = loc;
        return value;
      }
      return dot(ident(c.arg, loc), name, loc);
    }
    --open;
  }
  return std::nullopt;
}

template <ParserFeatures F>
std::optional<Expr> Visitor<F>::namespaceExportOf(Ref ref, Loc loc) {
  if (namespace_exports.empty()) return std::nullopt;
  auto nm = namespace_exports.find(ref);
  if (nm == namespace_exports.end()) return std::nullopt;
  // The caller must already have counted a use of `ref`. The output names the argument instead,
  // which dot(ident(...)) counts.
  ignoreUsage(ref);
  return dot(ident(nm->second.first, loc), nm->second.second, loc);
}

template <ParserFeatures F>
std::optional<Expr> Visitor<F>::enumMember(Expr target, std::string_view name, Loc loc) {
  auto* id = target.data.template as<E::Identifier>();
  // Only a plain identifier bound to a symbol can name an enum here; other objects keep their
  // member access.
  if (!id || enum_constant_tables.empty() || !id->ref().isSymbol()) return std::nullopt;
  auto table = enum_constant_tables.find(js_ast::followSymbols(p.symbols, id->ref()));
  if (table == enum_constant_tables.end()) return std::nullopt;
  auto member = table->second.find(name);
  if (member == table->second.end()) return std::nullopt;
  // The constant replaces the whole access, so the enum's name is no longer used at this place.
  ignoreUsage(id->ref());
  // A copy, so setting the location leaves the table's entry unchanged for other reads.
  Expr value = member->second;
  value.loc = loc;
  return value;
}

}  // namespace qir::js_parser
