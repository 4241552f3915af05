/*
 * Walks functions and classes in the visit pass, storing each visited expression back in its slot,
 * then rewrites class members that the output needs in another shape. visitClass drives this: it
 * takes the properties in source order, sends function values through visitFunc, and hands the
 * visited class to lowerAutoAccessors and then lowerClassFields. Scope pushes have to match those
 * of the parse pass, so the visiting order cannot be changed freely. visitFunc leaves the scopes
 * of the function it has just finished in two members, which visitClass reads to find clashes
 * between moved initialisers and the constructor's names. becomesConstructorAssignment is the
 * shared test that keeps this check and the later rewrite in agreement.
 */
#pragma once
// Visit pass, functions and classes: parameters, bodies, properties, and
// the lowering of auto-accessor fields.

#include "js_parser/visitor.h"

namespace qir::js_parser {

// Visits one function: name checks first, then parameters in a function_args scope, then the body
// in a function_body scope nested inside it. The caller's namespace_arg and fn_visit are saved and
// put back at the end, because functions nest and the enclosing code goes on being visited
// afterwards.
template <ParserFeatures F>
void Visitor<F>::visitFunc(js_ast::Fn& fn, Loc argsLoc, bool isMethod) {
  Ref savedNs = namespace_arg;
  namespace_arg = Ref::None;
  FnVisit savedFn = fn_visit;
  fn_visit = FnVisit{.is_async = fn.flags.is_async, .outside_fn = false, .allows_new_target = true};
  if (fn.name && fn.name->ref.isSymbol()) {
    checkReservedDeclaration(fn.name->ref, fn.name->loc);
    std::string_view name = p.symbols[fn.name->ref.innerIndex()].original_name;
    // No scope of the function has been pushed yet, so this tests the strictness of the code
    // around it.
    if ((name == "eval" || name == "arguments") && p.current_scope->isStrict())
      p.markStrictModeFeature(StrictModeFeature::eval_or_arguments, p.rangeOfIdentifier(fn.name->loc), name);
  }
  checkNamesOfStrictFunction(fn.name, fn.args, fn.body.stmts);
  pushScopeForVisitPass(Scope::Kind::function_args, argsLoc);
  // Repeated parameter names, as in `function f(a, a) {}`, are legal only in some sloppy
  // functions. Being a method, having the unique-parameters flag or having a rest parameter each
  // makes the last argument true.
  visitArgs(fn.args, needsUniqueParams(fn.args, fn.body.stmts, isMethod || fn.flags.is_unique_formal_parameters ||
                                                                  fn.flags.has_rest_arg));
  checkUseStrictParams(fn.args, fn.body.stmts, fn.flags.has_rest_arg);
  // Both scope pointers are taken while their scope is current, since popScope moves current_scope
  // away from them.
  Scope* argsScope = p.current_scope;
  pushScopeForVisitPass(Scope::Kind::function_body, fn.body.loc);
  Scope* bodyScope = p.current_scope;
  visitStmts(fn.body.stmts, true);
  popScope();
  popScope();
  namespace_arg = savedNs;
  fn_visit = savedFn;
  // Written last on purpose: functions nested in the parameters or body pass through here too and
  // would overwrite the values. A caller must read them right after its own call, before it visits
  // another function.
  last_fn_args_scope = argsScope;
  last_fn_body_scope = bodyScope;
}

// Accepts only a plain, non-static method with the literal key `constructor`. `static
// constructor() {}`, `["constructor"]() {}` and a getter of that name are ordinary members. A true
// result also guarantees that the value is an E::Function, which lets callers use e_function()
// without a further check.
template <ParserFeatures F>
bool Visitor<F>::isConstructor(const js_ast::Property& prop) {
  auto* key = prop.key ? prop.key->data.template as<E::String>() : nullptr;
  return prop.kind == js_ast::Property::Kind::normal && prop.flags.is_method && !prop.flags.is_static &&
         !prop.flags.is_computed && key && key->eql(std::string_view("constructor")) && prop.value &&
         prop.value->is(Tag::e_function);
}

// Tells whether a field gets assignment semantics instead of staying a field. Static fields pass
// this test as well, so callers that care about the constructor check is_static themselves.
// Private names are refused because `this.#x = v` works only when `#x` is already declared as a
// field.
template <ParserFeatures F>
bool Visitor<F>::becomesConstructorAssignment(const js_ast::Property& prop) const {
  if constexpr (!P::kTypeScript) return false;
  // A computed key is evaluated once, with the class: it stays a field.
  return !p.options.use_define_for_class_fields && prop.kind == js_ast::Property::Kind::normal &&
         !prop.flags.is_method && !prop.class_static_block && !prop.flags.is_auto_accessor && prop.key &&
         !prop.key->is(Tag::e_private_identifier) && !prop.flags.is_computed;
}

// Visits one property's decorators, key, value and initialiser in that order. A key that is
// neither computed nor a spread is left alone, as it is a name and not an expression to resolve.
template <ParserFeatures F>
void Visitor<F>::visitProperty(js_ast::Property& prop) {
  for (Expr& d : prop.ts_decorators) d = visitExprInOut(d);
  if (prop.key && (prop.flags.is_computed || prop.kind == js_ast::Property::Kind::spread)) prop.key = visitExprInOut(*prop.key);
  if (prop.value) {
    // Methods and accessors go straight to visitFunc so that they count as methods, which makes
    // duplicate parameters an error.
    if (prop.flags.is_method || prop.kind == js_ast::Property::Kind::get || prop.kind == js_ast::Property::Kind::set) {
      if (auto* f = prop.value->data.template as<E::Function>()) {
        visitFunc(f->func, f->func.open_parens_loc, true);
      } else {
        prop.value = visitExprInOut(*prop.value);
      }
    } else {
      prop.value = visitExprInOut(*prop.value);
    }
  }
  if (prop.initializer) prop.initializer = visitExprInOut(*prop.initializer);
}

// Visits a class and then lowers it. Decorators come before the first push, so they resolve in the
// scope around the class. The `extends` expression comes after it, where the class's own name is
// in scope, but before the class_body scope.
template <ParserFeatures F>
void Visitor<F>::visitClass(js_ast::Class& cls, Loc loc) {
  for (Expr& d : cls.ts_decorators) d = visitExprInOut(d);
  pushScopeForVisitPass(Scope::Kind::class_name, loc);
  // All code inside a class is strict.
  p.class_keyword = cls.class_keyword;
  // Has to precede the visits below, which consult the strictness of their scope.
  p.current_scope->recursiveSetStrictMode(js_ast::StrictModeKind::implicit_strict_mode_class);
  // The class's own name is strict code as well.
  if (cls.class_name && cls.class_name->ref.isSymbol()) {
    std::string_view name = p.symbols[cls.class_name->ref.innerIndex()].original_name;
    Range range = p.rangeOfIdentifier(cls.class_name->loc);
    if (name == "eval" || name == "arguments") {
      p.markStrictModeFeature(StrictModeFeature::eval_or_arguments, range, name);
    } else if (js_lexer::isStrictModeReservedWord(name) &&
               p.current_scope->strict_mode == js_ast::StrictModeKind::implicit_strict_mode_class) {
      p.markStrictModeFeature(StrictModeFeature::reserved_word, range, name);
    }
  }
  if (cls.extends) cls.extends = visitExprInOut(*cls.extends);
  pushScopeForVisitPass(Scope::Kind::class_body, cls.body_loc);
  class_depth++;
  std::vector<MovedInitializer> moved;
  Scope* ctorArgs = nullptr;
  Scope* ctorBody = nullptr;
  for (js_ast::Property& prop : cls.properties) {
    if (prop.class_static_block) {
      // Same function_body scope the parse pass pushed for the block.
      pushScopeForVisitPass(Scope::Kind::function_body, prop.class_static_block->loc);
      // Set on the block's own scope, so popScope ends its effect and nothing needs restoring.
      p.current_scope->arguments_forbidden = true;
      FnVisit savedFn = fn_visit;
      fn_visit = FnVisit{.outside_fn = false, .allows_new_target = true};
      visitStmts(prop.class_static_block->stmts);
      fn_visit = savedFn;
      popScope();
      continue;
    }
    // `arguments` means nothing in a field initialiser.
    for (Expr& d : prop.ts_decorators) d = visitExprInOut(d);
    if (prop.key && prop.flags.is_computed) prop.key = visitExprInOut(*prop.key);
    if (prop.key && prop.key->is(Tag::e_private_identifier)) prop.key = visitExprInOut(*prop.key);
    // The flag lives on the class body scope, which all the properties share. It is restored after
    // each one so that an initialiser's ban on `arguments` does not reach the next property's
    // decorators or computed key.
    bool saved = p.current_scope->arguments_forbidden;
    if (prop.value) {
      if (auto* f = prop.value->data.template as<E::Function>()) {
        visitFunc(f->func, f->func.open_parens_loc, true);
        // The scopes are kept now because the next method visited replaces last_fn_args_scope and
        // last_fn_body_scope.
        if (isConstructor(prop)) {
          ctorArgs = last_fn_args_scope;
          ctorBody = last_fn_body_scope;
        }
      } else {
        p.current_scope->arguments_forbidden = true;
        prop.value = visitExprInOut(*prop.value);
      }
    }
    if (prop.initializer) {
      p.current_scope->arguments_forbidden = true;
      MovedInitializer names;
      // A static initialiser moves to a static block, not into the constructor, so it cannot meet
      // the constructor's names and is not tracked.
      bool moves = !prop.flags.is_static && becomesConstructorAssignment(prop);
      if (moves) {
        names.class_body = p.current_scope;
        if (auto* s = prop.key->data.template as<E::String>()) names.field = s->string(arena);
        // The stack holds a pointer to a local, so it must be popped before `names` is moved from
        // or goes out of scope. A stack is needed because an initialiser can itself contain a
        // class with moving fields.
        moved_initializers.push_back(&names);
      }
      prop.initializer = visitExprInOut(*prop.initializer);
      if (moves) {
        moved_initializers.pop_back();
        moved.push_back(std::move(names));
      }
    }
    p.current_scope->arguments_forbidden = saved;
  }
  // Moved into the constructor, `y = x` would read a parameter or local `x`
  // of the constructor instead of the `x` around the class.
  if (ctorArgs && ctorBody) {
    for (const MovedInitializer& m : moved) {
      for (const auto& [name, at] : m.outer_names) {
        if (ctorArgs->members.find(name) == ctorArgs->members.end() &&
            ctorBody->members.find(name) == ctorBody->members.end())
          continue;
        p.addError(p.rangeOfIdentifier(at), "Initializer of instance member variable \"" + std::string(m.field) +
                                                "\" cannot reference identifier \"" + std::string(name) +
                                                "\" declared in the constructor");
      }
    }
  }
  class_depth--;
  // Both lowerings follow the property loop, so the functions they build are not visited: these
  // have no scope from the parse pass to push, and their symbols are already bound.
  lowerAutoAccessors(cls);
  lowerClassFields(cls, loc);
  popScope();
  popScope();
}

// Puts TypeScript fields and parameter properties into the form that use_define_for_class_fields
// asks for. With the option on, it only adds declarations; with it off, it turns fields into
// assignments and creates a constructor if one is needed.
template <ParserFeatures F>
void Visitor<F>::lowerClassFields(js_ast::Class& cls, Loc loc) {
  if constexpr (!P::kTypeScript) return;
  using PK = js_ast::Property::Kind;
  js_ast::Fn* ctor = nullptr;
  for (js_ast::Property& prop : cls.properties)
    if (isConstructor(prop)) ctor = &prop.value->data.e_function()->func;
  std::vector<std::string_view> parameterProperties;
  if (ctor) {
    for (const js_ast::Arg& arg : ctor->args)
      if (auto* id = arg.binding.data.template as<B::Identifier>(); id && arg.is_typescript_ctor_field)
        parameterProperties.push_back(p.symbols[id->ref.innerIndex()].original_name);
  }
  auto fieldKey = [&](std::string_view name, Loc at) { return p.newExpr(E::String(name), at); };

  if (p.options.use_define_for_class_fields) {
    // Parameter properties are fields too, declared before the others: each
    // is an own property (undefined) while the field initialisers run, and
    // gets its value in the constructor after them.
    if (parameterProperties.empty()) return;
    // The capacity is the exact sum, for example 2 parameter properties and 3 members give 5,
    // which is what the unchecked appends below depend on.
    List<js_ast::Property> out =
        List<js_ast::Property>::withCapacity(arena, cls.properties.size() + static_cast<uint32_t>(parameterProperties.size()));
    for (std::string_view name : parameterProperties) {
      js_ast::Property field;
      field.key = fieldKey(name, loc);
      out.appendAssumeCapacity(field);
    }
    for (const js_ast::Property& prop : cls.properties) out.appendAssumeCapacity(prop);
    cls.properties = out;
    return;
  }

  // Assignment semantics: an instance field with a value is `this.x = v;` in
  // the constructor after `super()` and the parameter properties, in source
  // order; a static one is `this.x = v` in a static block where it stood; a
  // field without a value makes no property at all.
  std::vector<Stmt> assigns;
  std::vector<js_ast::Property> kept;
  bool changed = false;
  for (const js_ast::Property& prop : cls.properties) {
    if (!becomesConstructorAssignment(prop)) {
      kept.push_back(prop);
      continue;
    }
    // Set before the test for a value, because dropping a bare `x: number;` also means the list
    // must be rebuilt.
    changed = true;
    if (!prop.initializer) continue;
    Loc at = prop.key->loc;
    // The index form is the general case: the key `"a-b"` gives `this["a-b"]`. A string key that
    // is a valid identifier is changed to the dotted form just below.
    Expr target = p.newExpr(E::Index{Expr::empty(Tag::e_this, at), *prop.key}, at);
    if (auto* s = prop.key->data.template as<E::String>()) {
      std::string_view name = s->string(arena);
      if (js_lexer::isIdentifier(name)) target = dot(Expr::empty(Tag::e_this, at), name, at);
    }
    Stmt st = exprStmt(assign(target, *prop.initializer));
    if (!prop.flags.is_static) {
      assigns.push_back(st);
      continue;
    }
    // The block takes the field's place in the list, so static initialisers and existing static
    // blocks still run in their written order.
    js_ast::Property block;
    block.kind = PK::class_static_block;
    block.class_static_block = arena.make<js_ast::ClassStaticBlock>();
    block.class_static_block->loc = at;
    block.class_static_block->stmts = List<Stmt>::copyOf(arena, {st});
    kept.push_back(block);
  }
  if (!changed) return;
  if (!assigns.empty()) {
    if (!ctor) {
      // A constructor of its own: derived classes pass their arguments on.
      js_ast::Fn fn;
      fn.open_parens_loc = loc;
      List<Stmt> body;
      // `class B extends A { x = 1 }` ends up with a constructor like `constructor(...args) {
      // super(...args); this.x = 1; }`. A base class gets an empty body, which then receives just
      // the assignments.
      if (cls.extends) {
        Ref args = p.newSymbol(Symbol::Kind::hoisted, p.freshName("args"));
        js_ast::Arg arg;
        arg.binding = p.newBinding(B::Identifier{args}, loc);
        fn.args.append(arena, arg);
        fn.flags.has_rest_arg = true;
        E::Call call;
        call.target = Expr::empty(Tag::e_super, loc);
        call.args.append(arena, p.newExpr(E::Spread{ident(args, loc)}, loc));
        body.append(arena, exprStmt(p.newExpr(call, loc)));
      }
      fn.body = js_ast::FnBody{loc, body};
      js_ast::Property method;
      method.key = fieldKey("constructor", loc);
      method.flags.is_method = true;
      method.value = p.newExpr(E::Function{fn}, loc);
      kept.insert(kept.begin(), method);
      // Taken from the vector after the insertion, since inserting can move its elements.
      ctor = &kept.front().value->data.e_function()->func;
    } else if (cls.extends && ctor->flags.has_nested_super_call) {
      p.addError(Range{ctor->open_parens_loc, 0}, std::string(P::kNestedSuperMessage));
    }
    List<Stmt>& body = ctor->body.stmts;
    // Starts after the directives, because a statement placed before `"use strict"` would turn it
    // into an ordinary string expression. If no top-level `super()` is found, as in a base class,
    // this position stands.
    uint32_t at = 0;
    while (at < body.size() && p.directiveOf(body[at]) != P::Directive::none) at++;
    for (uint32_t i = at; i < body.size(); i++) {
      auto* e = body[i].data.template as<S::SExpr>();
      auto* c = e ? e->value.data.template as<E::Call>() : nullptr;
      if (c && c->target.is(Tag::e_super)) {
        at = i + 1;
        break;
      }
    }
    // Counts on one assignment per parameter property standing directly after that point. For
    // `super(); this.a = a; f();` with one such parameter, `at` goes from 1 to 2 and the fields
    // land before `f()`, where their initialisers can read `this.a`. The minimum keeps the
    // position inside the body.
    at = std::min<uint32_t>(at + static_cast<uint32_t>(parameterProperties.size()), body.size());
    std::vector<Stmt> stmts(body.begin(), body.end());
    stmts.insert(stmts.begin() + at, assigns.begin(), assigns.end());
    body = List<Stmt>::copyOf(arena, stmts);
  }
  cls.properties = List<js_ast::Property>::copyOf(arena, kept);
}

// Splits an auto-accessor into a private storage field, a getter and a setter, in that order and
// at the original position. The first loop collects all private names before any is invented, so a
// name declared further down is avoided too.
template <ParserFeatures F>
void Visitor<F>::lowerAutoAccessors(js_ast::Class& cls) {
  // `accessor x = v` is `#x = v; get x() { return this.#x; } set x(v) {
  // this.#x = v; }`: the engines that run the output may not know the
  // keyword, and a plain field would be an own property, not an accessor.
  bool any = false;
  std::unordered_set<std::string_view> privateNames;
  for (const js_ast::Property& prop : cls.properties) {
    if (prop.flags.is_auto_accessor) any = true;
    if (prop.key && prop.key->is(Tag::e_private_identifier))
      privateNames.insert(p.loadNameFromRef(prop.key->data.e_private_identifier()->ref));
  }
  if (!any) return;
  std::vector<js_ast::Property> out;
  for (const js_ast::Property& prop : cls.properties) {
    auto* key = prop.key ? prop.key->data.template as<E::String>() : nullptr;
    if (!prop.flags.is_auto_accessor || prop.flags.is_computed || !key) {
      out.push_back(prop);
      continue;
    }
    Loc loc = prop.key->loc;
    // With `#x` already declared, `accessor x` is stored in `#x_`; if that is taken as well, in
    // `#x__`.
    std::string storage = "#" + std::string(key->string(arena));
    while (privateNames.count(storage)) storage += "_";
    // The set and the symbol hold views of the name, so the text must outlive the local string.
    // Adding it to the set keeps a static and an instance accessor of the same name from sharing
    // storage.
    std::string_view storageName = arena.copyString(storage);
    privateNames.insert(storageName);
    Ref field = p.newSymbol(prop.flags.is_static ? Symbol::Kind::private_static_field : Symbol::Kind::private_field,
                            storageName);
    // Builds a new node on each call, so the getter and the setter do not share one expression.
    auto member = [&] {
      return p.newExpr(E::Index{Expr::empty(Tag::e_this, loc), p.newExpr(E::PrivateIdentifier{field}, loc)}, loc);
    };
    // Copying the property keeps the initialiser and the static flag. Its new private key makes
    // becomesConstructorAssignment refuse it, so lowerClassFields leaves the storage as a real
    // field.
    js_ast::Property store = prop;
    store.flags.is_auto_accessor = false;
    store.key = p.newExpr(E::PrivateIdentifier{field}, loc);
    out.push_back(store);

    js_ast::Fn getter;
    getter.open_parens_loc = loc;
    getter.body = js_ast::FnBody{loc, List<Stmt>::copyOf(arena, {p.newStmt(S::Return{member()}, loc)})};
    js_ast::Property get;
    get.kind = js_ast::Property::Kind::get;
    get.key = prop.key;
    get.flags.is_static = prop.flags.is_static;
    get.flags.is_method = true;
    get.value = p.newExpr(E::Function{getter}, loc);
    out.push_back(get);

    // The parameter and its use in the body share this one symbol, and each setter gets its own.
    Ref value = p.newSymbol(Symbol::Kind::hoisted, "value");
    js_ast::Fn setter;
    setter.open_parens_loc = loc;
    js_ast::Arg arg;
    arg.binding = p.newBinding(B::Identifier{value}, loc);
    setter.args.append(arena, arg);
    setter.body = js_ast::FnBody{loc, List<Stmt>::copyOf(arena, {exprStmt(assign(member(), ident(value, loc)))})};
    js_ast::Property set;
    set.kind = js_ast::Property::Kind::set;
    set.key = prop.key;
    set.flags.is_static = prop.flags.is_static;
    set.flags.is_method = true;
    set.value = p.newExpr(E::Function{setter}, loc);
    out.push_back(set);
  }
  cls.properties = List<js_ast::Property>::copyOf(arena, out);
}

}  // namespace qir::js_parser
