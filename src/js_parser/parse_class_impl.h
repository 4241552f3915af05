/*
 * Turns the text of classes and object literals into tree nodes and declares their names and
 * scopes on the way. parseClassStmt reads the name, and parseClass reads the heritage and then
 * calls parseProperty for each member. parseProperty calls itself again for each modifier it takes
 * off and ends with a field, a method or an object-literal entry. An empty optional from it means
 * that the text was read but leaves nothing in the tree, as with overloads and index signatures.
 * Scopes are pushed in source order, so those of dropped declarations have to be discarded with
 * them.
 */
#pragma once
// Classes, class bodies and the members of classes and object literals.

#include "js_parser/feature_parser.h"
#include "js_parser/save_restore.h"

namespace qir::js_parser {

template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseClassStmt(Loc loc, ParseStatementOptions& opts) {
  Range classKeyword = tokRange();
  if (tok() == T::t_class) {
    QIR_TRY_VOID(next());
  } else {
    QIR_TRY_VOID(expect(T::t_class));
  }
  // In `if (a) class B {}` the declaration has no block to live in. The error is noted and parsing
  // goes on, since the class itself can still be read.
  if (opts.lexical_decl == LexicalDecl::forbid || opts.lexical_decl == LexicalDecl::allow_fn_inside_if ||
      opts.lexical_decl == LexicalDecl::allow_fn_inside_label)
    addError(classKeyword, "Cannot use a declaration in a single-statement context");
  std::optional<LocRef> name;
  // Where the name is optional, `class implements I {}` has none and `implements` opens the
  // clause; where it is required, the same word is taken as the name.
  bool readName = !(opts.is_name_optional && (tok() != T::t_identifier || raw() == "implements"));
  if (readName) {
    Loc nameLoc = tokLoc();
    std::string_view nameText = lexer.identifier;
    if (tok() != T::t_identifier) {
      QIR_TRY_VOID(expected(T::t_identifier));
      return Error::SyntaxError;
    }
    QIR_TRY_VOID(next());
    if (fn_or_arrow_data_parse.await_mode != KeywordMode::as_identifier && nameText == "await")
      addError(rangeOfIdentifier(nameLoc), "Cannot use \"await\" as an identifier here");
    name = LocRef{nameLoc, Ref::None};
    // Declared before the class_name scope is pushed, so the name belongs to the scope around the
    // class. A `declare class` keeps Ref::None, because nothing of it reaches the output.
    if (!opts.is_typescript_declare) name->ref = declareSymbol(Symbol::Kind::class_, nameLoc, nameText);
  }
  if constexpr (kTypeScript) QIR_TRY_VOID(skipTypeScriptTypeParameters());
  ParseClassOptions copts;
  if (opts.ts_decorators) copts.ts_decorators = opts.ts_decorators->values;
  copts.allow_ts_decorators = true;
  copts.is_typescript_declare = opts.is_typescript_declare;
  size_t scopeIndex = pushScopeForParsePass(Scope::Kind::class_name, loc);
  auto cls = parseClass(classKeyword, name, copts);
  if (!cls.ok()) {
    popScope();
    return cls.error();
  }
  // A `declare class` had to be read in full to find its end. Its scopes are dropped along with
  // it, and the flag below records an exported one for the namespace around it.
  if (opts.is_typescript_declare) {
    popAndDiscardScope(scopeIndex);
    if (opts.is_namespace_scope && opts.is_export) declare_export_in_namespace = true;
    return Stmt::empty(Stmt::Tag::s_type_script, loc);
  }
  popScope();
  return newStmt(S::Class{*cls, opts.is_export}, loc);
}

template <ParserFeatures F>
Result<js_ast::Class> FeatureParser<F>::parseClass(Range classKeyword, std::optional<LocRef> name,
                                               ParseClassOptions opts) {
  js_ast::Class cls;
  cls.class_keyword = classKeyword;
  cls.ts_decorators = opts.ts_decorators;
  cls.class_name = name;
  bool hasExtends = false;
  if (tok() == T::t_extends) {
    QIR_TRY_VOID(next());
    hasExtends = true;
    cls.extends = QIR_TRY(parseExpr(Level::new_));
    if constexpr (kTypeScript) {
      // The type arguments may begin with two "<", as in `extends B<<T>(x: T) => T>`, which the
      // lexer joins into one token; expectLessThan takes only the first of them.
      if (tok() == T::t_less_than || tok() == T::t_less_than_equals || tok() == T::t_less_than_less_than ||
          tok() == T::t_less_than_less_than_equals) {
        QIR_TRY_VOID(lexer.expectLessThan(false));
        while (true) {
          QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
          if (tok() != T::t_comma) break;
          QIR_TRY_VOID(next());
        }
        QIR_TRY_VOID(lexer.expectGreaterThan(false));
      }
    }
  }
  if constexpr (kTypeScript) {
    if (tok() == T::t_identifier && raw() == "implements") {
      QIR_TRY_VOID(next());
      while (true) {
        QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
        if (tok() != T::t_comma) break;
        QIR_TRY_VOID(next());
      }
    }
  }
  cls.body_loc = tokLoc();
  QIR_TRY_VOID(expect(T::t_open_brace));
  // The body has braces of its own, so a ban on `in` from an enclosing `for` head ends here, and
  // `#x` names become legal.
  SaveAndRestore allowIn(allow_in, true);
  SaveAndRestore allowPrivate(allow_private_identifiers, true);
  size_t bodyScope = pushScopeForParsePass(Scope::Kind::class_body, cls.body_loc);
  bool sawConstructor = false;
  auto members = [&]() -> Result<void> {
    Progress progress;
    while (tok() != T::t_close_brace) {
      QIR_TRY_VOID(requireProgress(progress));
      if (tok() == T::t_semicolon) {
        QIR_TRY_VOID(next());
        continue;
      }
      // Every member consumes at least one token or fails, so an
      // unterminated body ends at the end of the file with an error.
      if (tok() == T::t_end_of_file) {
        QIR_TRY_VOID(expected(T::t_close_brace));
        return Error::SyntaxError;
      }
      Loc memberLoc = tokLoc();
      // New options for each member, because modifiers and decorators of one must not carry over
      // to the next. The pending-error pointer passed below is null: a class body can't turn into
      // a pattern.
      PropertyOptions popts;
      popts.async_range = Range{Loc{-1}, 0};
      popts.is_class = true;
      popts.class_has_extends = hasExtends;
      popts.allow_ts_decorators = opts.allow_ts_decorators;
      if (tok() == T::t_at) popts.ts_decorators = QIR_TRY(parseTypeScriptDecorators());
      bool hadDecorators = !popts.ts_decorators.empty();
      auto prop = QIR_TRY(parseProperty(js_ast::Property::Kind::normal, popts, nullptr));
      if (prop) {
        if (hadDecorators) {
          if (!prop->key) panic("Internal error: Expected property property to have a key.");
          if (auto* s = prop->key->data.template as<E::String>(); s && s->eql("constructor"))
            addError(Range{memberLoc, 0}, "TypeScript does not allow decorators on class constructors");
        }
        // Overloads without a body were dropped above: each one left is real.
        if (prop->flags.is_method && !prop->flags.is_static && !prop->flags.is_computed &&
            prop->kind == js_ast::Property::Kind::normal && prop->key) {
          // `static constructor() {}` and `['constructor']() {}` are ordinary methods and are
          // filtered out by now, so a hit here is a real constructor; the first is accepted and a
          // further one is an error.
          if (auto* s = prop->key->data.template as<E::String>(); s && s->eql("constructor")) {
            if (sawConstructor) addError(rangeOfIdentifier(prop->key->loc), "Classes cannot have more than one constructor");
            sawConstructor = true;
          }
        }
        cls.properties.append(arena, *prop);
      }
    }
    return success();
  };
  auto r = members();
  if (!r.ok()) {
    popScope();
    return r.error();
  }
  if (opts.is_typescript_declare) {
    popAndDiscardScope(bodyScope);
  } else {
    popScope();
  }
  allowIn.restore();
  allowPrivate.restore();
  QIR_TRY_VOID(next());
  return cls;
}

// Entered with the "{" as the current token. The body runs in a lambda so that the scope is popped
// and the outer function data restored before an error is handed on.
template <ParserFeatures F>
Result<std::optional<js_ast::Property>> FeatureParser<F>::parseClassStaticBlock(Loc loc) {
  // The block is a function-like boundary: `var`s stop here, `await` is
  // reserved, `return` has no function to leave. The visit pass pushes the
  // same function_body scope for it.
  SaveAndRestore fnData(fn_or_arrow_data_parse, FnOrArrowDataParse{});
  fn_or_arrow_data_parse.await_mode = KeywordMode::forbidden;
  fn_or_arrow_data_parse.is_class_static_block = true;
  fn_or_arrow_data_parse.allow_super_property = true;
  auto* block = arena.make<js_ast::ClassStaticBlock>();
  block->loc = tokLoc();
  pushScopeForParsePass(Scope::Kind::function_body, block->loc);
  auto body = [&]() -> Result<List<Stmt>> {
    QIR_TRY_VOID(next());
    ParseStatementOptions sopts;
    List<Stmt> stmts = QIR_TRY(parseStmtsUpTo(T::t_close_brace, sopts));
    QIR_TRY_VOID(next());
    return stmts;
  };
  auto stmts = body();
  popScope();
  fnData.restore();
  if (!stmts.ok()) return stmts.error();
  block->stmts = *stmts;
  (void)loc;
  js_ast::Property p;
  p.kind = js_ast::Property::Kind::class_static_block;
  p.class_static_block = block;
  return std::optional<js_ast::Property>{p};
}

// For messages only. A private name keeps its "#", and a key that is neither a string nor private,
// such as `1` or `[a]`, is called "property".
template <ParserFeatures F>
std::string FeatureParser<F>::keyNameForError(Expr key) {
  if (auto* s = key.data.template as<E::String>()) return std::string(s->string(arena));
  if (auto* p = key.data.template as<E::PrivateIdentifier>()) return std::string(loadNameFromRef(p->ref));
  return "property";
}

// Reads one word or key at a time. A word that proves to be a modifier is recorded in `opts` or
// `kind`, and the method calls itself for what follows: `static async foo() {}` takes three calls,
// and the third, with is_static and is_async set, builds the method. `opts` is a copy, so the
// outer calls keep their own. `errors` may be null, and then a shorthand default is not accepted.
template <ParserFeatures F>
Result<std::optional<js_ast::Property>> FeatureParser<F>::parseProperty(js_ast::Property::Kind kind,
                                                                    PropertyOptions opts, PendingExprErrors* errors) {
  using PK = js_ast::Property::Kind;
  Range keyRange = tokRange();
  Expr key = Expr::missing(tokLoc());
  bool isComputed = false;

  switch (tok()) {
    case T::t_numeric_literal:
      key = newExpr(currentNumber(), tokLoc());
      QIR_TRY_VOID(next());
      break;
    case T::t_string_literal:
      key = newExpr(currentString(false), tokLoc());
      QIR_TRY_VOID(next());
      break;
    case T::t_big_integer_literal:
      key = newExpr(E::BigInt{lexer.identifier}, tokLoc());
      QIR_TRY_VOID(next());
      break;
    case T::t_asterisk:
      // A second `*`, or one after `get` or `set`, is refused. Otherwise the flag is set and the
      // next call reads the key, so `async *a() {}` arrives there with both flags.
      if (kind != PK::normal || opts.is_generator) return unexpected();
      QIR_TRY_VOID(next());
      opts.is_generator = true;
      return parseProperty(PK::normal, opts, errors);
    case T::t_open_bracket: {
      QIR_TRY_VOID(next());
      // Helps to tell `[key: string]: T` from a computed key. `(key)` gives the same identifier
      // node, so the first token is kept to see that the name stood there bare.
      T first = tok();
      Expr expr = QIR_TRY(parseExpr(Level::comma));
      if constexpr (kTypeScript) {
        if (opts.is_class && first == T::t_identifier && expr.is(Expr::Tag::e_identifier) && tok() == T::t_colon) {
          QIR_TRY_VOID(next());
          QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
          QIR_TRY_VOID(expect(T::t_close_bracket));
          QIR_TRY_VOID(expect(T::t_colon));
          QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
          QIR_TRY_VOID(semicolon());
          return std::optional<js_ast::Property>{};
        }
      }
      QIR_TRY_VOID(expect(T::t_close_bracket));
      key = expr;
      isComputed = true;
      break;
    }
    case T::t_private_identifier: {
      if (!opts.is_class || !opts.ts_decorators.empty()) QIR_TRY_VOID(expected(T::t_identifier));
      // The ref holds just the name for now. declareSymbol replaces it further down, when it is
      // known whether this is a field, a method or an accessor.
      key = newExpr(E::PrivateIdentifier{storeNameInRef(lexer.identifier)}, tokLoc());
      QIR_TRY_VOID(next());
      break;
    }
    default: {
      bool isIdentifier = tok() == T::t_identifier;
      if (!isIdentifierOrKeyword()) QIR_TRY_VOID(expected(T::t_identifier));
      std::string_view name = lexer.identifier;
      if (js_lexer::isKeyword(tok())) name = raw();
      // The two spellings differ when the word was written with an escape, and then it is a plain
      // name and not a modifier. Both are read before next(), which moves the lexer on.
      std::string_view rawName = raw();
      Range nameRange = tokRange();
      Loc nameLoc = tokLoc();
      QIR_TRY_VOID(next());

      // `static {`: a class static block, not a member named "static".
      if (opts.is_class && !opts.is_static && !opts.is_async && !opts.is_generator && kind == PK::normal &&
          rawName == "static" && name == "static" && tok() == T::t_open_brace) {
        if (!opts.ts_decorators.empty()) addError(nameRange, "Decorators are not valid here");
        return parseClassStaticBlock(nameLoc);
      }

      if (kind == PK::normal && !opts.is_generator) {
        // A word is a modifier only if another key can start after it. In `get: 1`, `static = 2`
        // and `async() {}` the next token is ":", "=" or "(", so the word is the name itself.
        bool canBeginKey = isIdentifierOrKeyword() || tok() == T::t_asterisk || tok() == T::t_open_bracket ||
                           tok() == T::t_private_identifier || tok() == T::t_numeric_literal ||
                           tok() == T::t_string_literal || tok() == T::t_big_integer_literal;
        if (canBeginKey && rawName == name) {
          auto mod = js_lexer::propertyModifierKeyword(name);
          if (mod) {
            using PM = js_lexer::PropertyModifierKeyword;
            switch (*mod) {
              case PM::p_async:
                if (!opts.is_async && !nl()) {
                  opts.is_async = true;
                  opts.async_range = nameRange;
                  return parseProperty(kind, opts, nullptr);
                }
                break;
              // An accessor is never a generator: `get` before a line break
              // and `*` is a field, and the generator comes next.
              case PM::p_get:
                if (!opts.is_async && !(tok() == T::t_asterisk && nl())) return parseProperty(PK::get, opts, nullptr);
                break;
              case PM::p_set:
                if (!opts.is_async && !(tok() == T::t_asterisk && nl())) return parseProperty(PK::set, opts, nullptr);
                break;
              case PM::p_static:
                if (!opts.is_static && !opts.is_async && opts.is_class) {
                  opts.is_static = true;
                  return parseProperty(kind, opts, nullptr);
                }
                break;
              default:
                // The member behind the remaining TypeScript modifiers is returned as it is; only
                // `declare` and `abstract` fields vanish. A field keeps its expression in
                // `initializer`, so an empty `value` tells it from a method.
                if constexpr (kTypeScript) {
                  if (opts.is_class) {
                    size_t fieldScopes = scopes_in_order.size();
                    auto r = parseProperty(kind, opts, nullptr);
                    // A declared or abstract field only tells the type checker
                    // about it: the object never gets it, nor its initializer's scopes.
                    if ((name == "declare" || name == "abstract") && r.ok() && r->has_value() &&
                        (*r)->kind == PK::normal && !(*r)->value) {
                      discardScopesUpTo(fieldScopes);
                      return std::optional<js_ast::Property>{};
                    }
                    return r;
                  }
                }
                break;
            }
          } else if (kTypeScript && opts.is_class && name == "accessor" && !nl()) {
            // An auto-accessor field; the visit pass makes its accessors.
            auto r = parseProperty(kind, opts, nullptr);
            if (r.ok() && r->has_value() && (*r)->kind == PK::normal && !(*r)->flags.is_method)
              (*r)->flags.is_auto_accessor = true;
            return r;
          }
        }
      }

      key = newExpr(E::String(name), nameLoc);

      // Shorthand entries of object literals.
      if (kind == PK::normal && !opts.is_class && tok() != T::t_colon && tok() != T::t_less_than &&
          tok() != T::t_open_paren && !opts.is_generator && !opts.is_async && !js_lexer::keyword(name)) {
        (void)isIdentifier;
        // A shorthand entry also reads the variable of that name, so words that can't be variables
        // here are errors, though they would be fine as plain keys.
        if ((name == "await" && fn_or_arrow_data_parse.await_mode != KeywordMode::as_identifier) ||
            (name == "yield" && fn_or_arrow_data_parse.yield_mode != KeywordMode::as_identifier))
          addError(nameRange, "Cannot use \"yield\" or \"await\" here.");
        js_ast::Property p;
        p.kind = PK::normal;
        p.key = key;
        p.value = identExpr(name, nameLoc);
        p.flags.was_shorthand = true;
        // `{a = 1}` is legal only as a pattern. The range of the "=" goes to `errors`, to be
        // reported if the object stays an expression, and the default goes to `initializer`, where
        // convertExprToBinding looks for it.
        if (errors != nullptr && tok() == T::t_equals) {
          errors->bad_default_range = tokRange();
          QIR_TRY_VOID(next());
          p.initializer = QIR_TRY(parseExpr(Level::comma));
        }
        return std::optional<js_ast::Property>{p};
      }
      break;
    }
  }

  if constexpr (kTypeScript) {
    // The marks in `x?: T` and `x!: T` are for the type checker only. Type parameters are skipped
    // here as well, so that `foo<T>() {}` has its "(" as the next token when field and method are
    // told apart.
    if (opts.is_class && (tok() == T::t_question || tok() == T::t_exclamation)) QIR_TRY_VOID(next());
    QIR_TRY_VOID(skipTypeScriptTypeParameters());
  }

  // A class field.
  if (kind == PK::normal && opts.is_class && !opts.is_async && !opts.is_generator && tok() != T::t_open_paren) {
    if (!isComputed) {
      if (auto* s = key.data.template as<E::String>()) {
        if (s->eql("constructor") || (opts.is_static && s->eql("prototype"))) addError(keyRange, "Invalid field name");
      }
    }
    std::optional<Expr> initializer;
    if constexpr (kTypeScript) {
      if (tok() == T::t_colon) {
        QIR_TRY_VOID(next());
        QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
      }
    }
    if (tok() == T::t_equals) {
      QIR_TRY_VOID(next());
      // An initializer runs with the object as `this`, like a method, so `super.x` is allowed in
      // it. The flag is set back before QIR_TRY can return with an error.
      bool oldAllowSuper = fn_or_arrow_data_parse.allow_super_property;
      fn_or_arrow_data_parse.allow_super_property = true;
      auto value = parseExpr(Level::comma);
      fn_or_arrow_data_parse.allow_super_property = oldAllowSuper;
      initializer = QIR_TRY(std::move(value));
    }
    if (auto* priv = key.data.template as<E::PrivateIdentifier>()) {
      std::string_view pname = loadNameFromRef(priv->ref);
      if (pname == "#constructor") addError(keyRange, "Invalid field name \"#constructor\"");
      priv->ref = declareSymbol(opts.is_static ? Symbol::Kind::private_static_field : Symbol::Kind::private_field,
                                key.loc, pname);
    }
    QIR_TRY_VOID(semicolon());
    js_ast::Property p;
    p.ts_decorators = opts.ts_decorators;
    p.kind = PK::normal;
    p.flags.is_computed = isComputed;
    p.flags.is_static = opts.is_static;
    p.key = key;
    p.initializer = initializer;
    return std::optional<js_ast::Property>{p};
  }

  // A method, getter or setter.
  if (kind != PK::normal || opts.is_class || tok() == T::t_open_paren || opts.is_async || opts.is_generator) {
    Loc argsLoc = tokLoc();
    size_t scopeIndex = pushScopeForParsePass(Scope::Kind::function_args, argsLoc);
    bool isConstructor = false;
    if (opts.is_class && !isComputed) {
      if (auto* s = key.data.template as<E::String>()) {
        if (opts.is_static && s->eql("prototype")) addError(keyRange, "Invalid static method name \"prototype\"");
        // `constructor` is special only as an uncomputed instance name. In the wrong forms
        // isConstructor stays false, so they are parsed on as ordinary methods, without the right
        // to call `super()`.
        if (!opts.is_static && s->eql("constructor")) {
          if (kind == PK::get) {
            addError(keyRange, "Class constructor cannot be a getter");
          } else if (kind == PK::set) {
            addError(keyRange, "Class constructor cannot be a setter");
          } else if (opts.is_async) {
            addError(keyRange, "Class constructor cannot be an async function");
          } else if (opts.is_generator) {
            addError(keyRange, "Class constructor cannot be a generator function");
          } else {
            isConstructor = true;
          }
        }
      }
    }
    // Inside the method `await` and `yield` are operators only by its own `async` and `*`,
    // whatever the enclosing function allows. `super()` needs both an `extends` clause and a
    // constructor, while `super.x` works in each method.
    FnOrArrowDataParse data;
    data.async_range = opts.async_range;
    data.await_mode = opts.is_async ? KeywordMode::as_operator : KeywordMode::as_identifier;
    data.yield_mode = opts.is_generator ? KeywordMode::as_operator : KeywordMode::as_identifier;
    data.allow_super_call = opts.class_has_extends && isConstructor;
    data.allow_super_property = true;
    data.is_constructor = isConstructor;
    // In a TypeScript class, `foo(): void;` is only a declaration; parseFn may then return without
    // a body and marks the result with is_forward_declaration.
    data.allow_missing_body_for_type_script = kTypeScript && opts.is_class;
    data.allow_ts_decorators = opts.allow_ts_decorators;
    // super_call_locs is shared by nested constructors and used like a stack: entries from this
    // index on were added while this function was parsed.
    size_t superCallsBefore = super_call_locs.size();
    auto fn = parseFn(std::nullopt, data);
    if (!fn.ok()) {
      popScope();
      return fn.error();
    }
    if (fn->flags.is_forward_declaration) {
      popAndDiscardScope(scopeIndex);
      return std::optional<js_ast::Property>{};
    }
    popScope();
    fn->flags.is_unique_formal_parameters = true;
    if (isConstructor) {
      // Calls of `super` that are not statements of the constructor body
      // itself (inner constructors took theirs off the list already).
      auto topLevelSuper = [&](Loc at) {
        for (const Stmt& st : fn->body.stmts) {
          auto* e = st.data.template as<S::SExpr>();
          auto* c = e ? e->value.data.template as<E::Call>() : nullptr;
          // Calls are matched by the offset of the word `super`. `super();` as a statement of the
          // body is found, whereas in `if (a) super();` the statement is an `if`, so the call
          // counts as nested.
          if (c && c->target.is(Expr::Tag::e_super) && c->target.loc.start == at.start) return true;
        }
        return false;
      };
      for (size_t i = superCallsBefore; i < super_call_locs.size(); i++) {
        if (topLevelSuper(super_call_locs[i])) continue;
        fn->flags.has_nested_super_call = true;
        nested_super_call = super_call_locs[i];
        break;
      }
      // Takes this constructor's calls off the list, so that an outer constructor doesn't count
      // them as its own.
      super_call_locs.resize(superCallsBefore);
    }
    if constexpr (kTypeScript) {
      // Constructor parameter properties become `this.x = x;` after the
      // super call (or first): TypeScript's own lowering of them.
      if (isConstructor) {
        std::vector<Stmt> assigns;
        for (const js_ast::Arg& arg : fn->args) {
          if (!arg.is_typescript_ctor_field) continue;
          auto* id = arg.binding.data.template as<B::Identifier>();
          if (!id || !id->ref.isSymbol()) continue;
          std::string_view name = symbols[id->ref.innerIndex()].original_name;
          Loc at = arg.binding.loc;
          E::Dot d;
          d.target = Expr::empty(Expr::Tag::e_this, at);
          d.name = name;
          d.name_loc = at;
          Expr target = newExpr(d, at);
          Expr value = newExpr(E::Identifier(storeNameInRef(name)), at);
          assigns.push_back(newStmt(S::SExpr{newExpr(E::Binary{target, value, Op::Code::bin_assign}, at)}, at));
        }
        // Assignments after a `super()` inside an `if` or an arrow cannot
        // follow every call, so the form is an error, as in TypeScript.
        if (!assigns.empty() && fn->flags.has_nested_super_call)
          addError(Range{nested_super_call, 5}, std::string(kNestedSuperMessage));
        if (!assigns.empty()) {
          List<Stmt>& body = fn->body.stmts;
          // Directives such as "use strict" work only at the very start, so they are passed over
          // first. For the body `"use strict"; super(); f();` insertAt becomes 1, then 2 at the
          // `super` call, and the result is `"use strict"; super(); this.x = x; f();`. Without a
          // `super` call the assignments follow the directives.
          uint32_t insertAt = 0;
          while (insertAt < body.size() && body[insertAt].is(Stmt::Tag::s_directive)) insertAt++;
          for (uint32_t i = insertAt; i < body.size(); i++) {
            auto* e = body[i].data.template as<S::SExpr>();
            auto* c = e ? e->value.data.template as<E::Call>() : nullptr;
            if (c && c->target.is(Expr::Tag::e_super)) {
              insertAt = i + 1;
              break;
            }
          }
          List<Stmt> out = List<Stmt>::withCapacity(arena, body.size() + static_cast<uint32_t>(assigns.size()));
          for (uint32_t i = 0; i < insertAt; i++) out.appendAssumeCapacity(body[i]);
          for (const Stmt& st : assigns) out.appendAssumeCapacity(st);
          for (uint32_t i = insertAt; i < body.size(); i++) out.appendAssumeCapacity(body[i]);
          body = out;
        }
      }
    }
    size_t nargs = fn->args.size();
    if (kind == PK::get && nargs > 0) {
      addError(rangeOfIdentifier(fn->args[0].binding.loc), "Getter " + keyNameForError(key) + " must have zero arguments");
    } else if (kind == PK::set && nargs != 1) {
      Range r = nargs > 1 ? rangeOfIdentifier(fn->args[1].binding.loc) : Range{argsLoc, 0};
      if (nargs == 0) r = rangeOfIdentifier(argsLoc);
      addError(r, "Setter " + keyNameForError(key) + " must have exactly 1 argument (there are " +
                      std::to_string(nargs) + ")");
    } else if (kind == PK::set && fn->flags.has_rest_arg) {
      // A rest parameter counts as one, so `set x(...a)` gets past the check of the number.
      addError(rangeOfIdentifier(fn->args[0].binding.loc), "Setter " + keyNameForError(key) + " cannot use a rest argument");
    }
    if (auto* priv = key.data.template as<E::PrivateIdentifier>()) {
      std::string_view pname = loadNameFromRef(priv->ref);
      if (pname == "#constructor") addError(keyRange, "Invalid method name \"#constructor\"");
      // JavaScript lets `get #a` and `set #a` stand side by side but no other repeat of a private
      // name, so each form has a kind of its own.
      Symbol::Kind sk;
      if (kind == PK::get) {
        sk = opts.is_static ? Symbol::Kind::private_static_get : Symbol::Kind::private_get;
      } else if (kind == PK::set) {
        sk = opts.is_static ? Symbol::Kind::private_static_set : Symbol::Kind::private_set;
      } else {
        sk = opts.is_static ? Symbol::Kind::private_static_method : Symbol::Kind::private_method;
      }
      priv->ref = declareSymbol(sk, key.loc, pname);
    }
    js_ast::Property p;
    p.ts_decorators = opts.ts_decorators;
    p.kind = kind;
    p.flags.is_computed = isComputed;
    p.flags.is_static = opts.is_static;
    p.flags.is_method = true;
    p.key = key;
    p.value = newExpr(E::Function{*fn}, argsLoc);
    return std::optional<js_ast::Property>{p};
  }

  // An object-literal entry.
  QIR_TRY_VOID(expect(T::t_colon));
  // `errors` goes down to the value: in `{a: {b = 1}}` the inner default is legal if the outer
  // object becomes a pattern, so the same record must collect it.
  Expr value = QIR_TRY(parseExprCommon(Level::comma, errors, {}));
  js_ast::Property p;
  p.kind = PK::normal;
  p.flags.is_computed = isComputed;
  p.key = key;
  p.value = value;
  return std::optional<js_ast::Property>{p};
}

}  // namespace qir::js_parser
