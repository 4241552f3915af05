/*
 * Parses functions from their parameter list to the closing brace, together with the forms that
 * start with `async` and `yield`. parseFnExpr opens the scope for name and parameters and
 * describes the function in a FnOrArrowDataParse; parseFn reads the parameters under a stricter
 * variant of it and hands the original to parseFnBody. The parser-wide fn_or_arrow_data_parse
 * decides whether `await` and `yield` are operators, names or errors, so it must be switched and
 * restored in step with the tokens. Steps that may fail run in lambdas, so that scopes are popped
 * before an error is returned.
 */
#pragma once
// Functions, async and generators: function bodies and expressions, the
// async prefix and yield.

#include "js_parser/feature_parser.h"
#include "js_parser/save_restore.h"

namespace qir::js_parser {

// --- Functions -----------------------------------------------------------------------

template <ParserFeatures F>
Result<js_ast::Fn> FeatureParser<F>::parseFn(std::optional<LocRef> name, FnOrArrowDataParse data) {
  js_ast::Fn fn;
  fn.name = name;
  fn.open_parens_loc = tokLoc();
  // The modes describe the body: a word that is an operator there makes the function async or a
  // generator.
  fn.flags.is_async = data.await_mode == KeywordMode::as_operator;
  fn.flags.is_generator = data.yield_mode == KeywordMode::as_operator;
  if (tok() != T::t_open_paren) QIR_TRY_VOID(expected(T::t_open_paren));
  QIR_TRY_VOID(next());

  SaveAndRestore fnData(fn_or_arrow_data_parse);
  // Parameters belong to the function but may not suspend it: in `async function f(x = await y)
  // {}` the `await` is an error. In a plain function both words are ordinary names, whatever the
  // enclosing function allows.
  fn_or_arrow_data_parse.await_mode = fn.flags.is_async ? KeywordMode::forbidden : KeywordMode::as_identifier;
  fn_or_arrow_data_parse.yield_mode = fn.flags.is_generator ? KeywordMode::forbidden : KeywordMode::as_identifier;
  fn_or_arrow_data_parse.allow_super_call = data.allow_super_call;
  fn_or_arrow_data_parse.allow_super_property = data.allow_super_property;

  auto params = [&]() -> Result<void> {
    bool hasRest = false;
    while (tok() != T::t_close_paren) {
      if constexpr (kTypeScript) {
        // A `this` parameter exists for the type checker alone. `function f(this: T, a)` yields
        // one argument, `a`.
        if (tok() == T::t_this) {
          QIR_TRY_VOID(next());
          if (tok() == T::t_colon) {
            QIR_TRY_VOID(next());
            QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
          }
          if (tok() != T::t_comma) break;
          QIR_TRY_VOID(next());
          continue;
        }
      }
      js_ast::Arg arg;
      if (tok() == T::t_at) arg.ts_decorators = QIR_TRY(parseTypeScriptDecorators());
      if (!hasRest && tok() == T::t_dot_dot_dot) {
        QIR_TRY_VOID(next());
        hasRest = true;
        fn.flags.has_rest_arg = true;
      }
      // Noted before parseBinding, which reads a modifier such as `private` as if it were the
      // parameter's name.
      bool startedWithIdentifier = tok() == T::t_identifier;
      std::string_view word = lexer.identifier;
      arg.binding = QIR_TRY(parseBinding());
      if constexpr (kTypeScript) {
        auto isPropertyWord = [](std::string_view w) {
          return w == "public" || w == "private" || w == "readonly" || w == "protected" || w == "override";
        };
        // Another binding right after the word shows that it was a modifier. For `private readonly
        // x` the binding is first `private`, then `readonly`, then `x`, and the last one stays. In
        // `constructor(private)` nothing follows, so `private` is the name.
        while (data.is_constructor && startedWithIdentifier && isPropertyWord(word) &&
               (tok() == T::t_identifier || tok() == T::t_open_brace || tok() == T::t_open_bracket)) {
          arg.is_typescript_ctor_field = true;
          startedWithIdentifier = tok() == T::t_identifier;
          word = lexer.identifier;
          if (tok() != T::t_identifier) QIR_TRY_VOID(expected(T::t_identifier));
          arg.binding = QIR_TRY(parseBinding());
        }
        if (tok() == T::t_question) QIR_TRY_VOID(next());
        if (tok() == T::t_colon) {
          QIR_TRY_VOID(next());
          QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
        }
      }
      // Declared only now, when modifiers have been replaced; otherwise `private` would become a
      // symbol.
      declareBinding(Symbol::Kind::hoisted, arg.binding, ParseStatementOptions{});
      // A rest parameter takes no default: in `...a = 1` the `=` is left over and fails the check
      // for the closing parenthesis.
      if (!hasRest && tok() == T::t_equals) {
        QIR_TRY_VOID(next());
        arg.default_ = QIR_TRY(parseExpr(Level::comma));
      }
      fn.args.append(arena, arg);
      if (tok() != T::t_comma) break;
      if (hasRest) {
        // A comma after the rest parameter is accepted only in a `declare` form. Elsewhere the
        // expect() reports it, as the current token is the comma.
        if (data.is_typescript_declare) {
          QIR_TRY_VOID(next());
        } else {
          QIR_TRY_VOID(expect(T::t_close_paren));
        }
        break;
      }
      QIR_TRY_VOID(next());
    }
    return success();
  };
  auto r = params();
  if (!r.ok()) return r.error();
  // Must follow the parameters: one that is itself called `arguments` takes the place of the
  // implicit object. The symbol keeps its name because the JavaScript engine binds it under
  // exactly that one.
  if (current_scope->members.find("arguments") == current_scope->members.end()) {
    fn.arguments_ref = declareSymbol(Symbol::Kind::arguments, fn.open_parens_loc, "arguments");
    symbols[fn.arguments_ref.innerIndex()].must_not_be_renamed = true;
  }
  if (tok() != T::t_close_paren) {
    auto e = expected(T::t_close_paren);
    if (!e.ok()) return e.error();
  }
  auto n = next();
  // Restored before the result of next() is checked, so the parameter settings end on failure too.
  // The return type and the body do not run under them.
  fnData.restore();
  if (!n.ok()) return n.error();

  if constexpr (kTypeScript) {
    if (tok() == T::t_colon) {
      QIR_TRY_VOID(next());
      QIR_TRY_VOID(skipTypescriptReturnType());
    }
  }
  // An overload such as `function f(): void;` ends without a body and is returned as a forward
  // declaration.
  if (data.allow_missing_body_for_type_script && tok() != T::t_open_brace) {
    QIR_TRY_VOID(semicolon());
    fn.flags.is_forward_declaration = true;
    return fn;
  }
  fn.body = QIR_TRY(parseFnBody(data));
  return fn;
}

template <ParserFeatures F>
Result<js_ast::FnBody> FeatureParser<F>::parseFnBody(FnOrArrowDataParse data) {
  // Installs the function's own modes, so `await` or `yield` becomes an operator here if the
  // function is async or a generator.
  SaveAndRestore fnData(fn_or_arrow_data_parse, data);
  // The body starts afresh with `in` allowed, even if the function stands in the head of a `for`.
  SaveAndRestore allowIn(allow_in, true);
  Loc loc = tokLoc();
  pushScopeForParsePass(Scope::Kind::function_body, loc);
  auto body = [&]() -> Result<List<Stmt>> {
    if (tok() != T::t_open_brace) QIR_TRY_VOID(expected(T::t_open_brace));
    QIR_TRY_VOID(next());
    ParseStatementOptions opts;
    List<Stmt> stmts = QIR_TRY(parseStmtsUpTo(T::t_close_brace, opts));
    QIR_TRY_VOID(next());
    return stmts;
  };
  auto stmts = body();
  // Reached whether or not the body parsed, so the settings and the scope are back in place before
  // an error is returned.
  allowIn.restore();
  fnData.restore();
  popScope();
  if (!stmts.ok()) return stmts.error();
  return js_ast::FnBody{loc, *stmts};
}

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseFnExpr(Loc loc, bool isAsync, Range asyncRange) {
  QIR_TRY_VOID(next());
  bool isGenerator = tok() == T::t_asterisk;
  if (isGenerator) QIR_TRY_VOID(next());
  // Opened before the name is read, so the name of a function expression is visible inside it and
  // not around it.
  pushScopeForParsePass(Scope::Kind::function_args, loc);
  std::optional<LocRef> name;
  std::string_view nameText;
  auto rest = [&]() -> Result<js_ast::Fn> {
    if (tok() == T::t_identifier) {
      Loc nameLoc = tokLoc();
      nameText = lexer.identifier;
      if (nameText != "arguments") {
        name = LocRef{nameLoc, declareSymbol(Symbol::Kind::hoisted_function, nameLoc, nameText)};
      } else {
        // The name gets a symbol but is not entered in the scope. parseFn therefore finds no
        // member `arguments` and still declares the function's own object.
        name = LocRef{nameLoc, newSymbol(Symbol::Kind::hoisted_function, nameText)};
      }
      QIR_TRY_VOID(next());
    }
    if constexpr (kTypeScript) QIR_TRY_VOID(skipTypeScriptTypeParameters());
    FnOrArrowDataParse data;
    data.async_range = asyncRange;
    data.await_mode = isAsync ? KeywordMode::as_operator : KeywordMode::as_identifier;
    data.yield_mode = isGenerator ? KeywordMode::as_operator : KeywordMode::as_identifier;
    return parseFn(name, data);
  };
  auto fn = rest();
  popScope();
  if (!fn.ok()) return fn.error();
  // Checked after the scope is popped, with the name's text saved earlier, because the lexer has
  // long moved on.
  if (name) {
    if (isAsync && nameText == "await")
      addError(rangeOfIdentifier(name->loc), "An async function cannot be named \"await\"");
    else if (isGenerator && nameText == "yield")
      addError(rangeOfIdentifier(name->loc), "An generator function expression cannot be named \"yield\"");
  }
  return newExpr(E::Function{*fn}, loc);
}

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseAsyncPrefixExpr(Range asyncRange, Level level) {
  Loc asyncLoc = asyncRange.loc;
  auto identifier = [&]() { return newExpr(E::Identifier(storeNameInRef("async")), asyncLoc); };
  // A line break ends the special meaning: `async` alone on a line is a name, and a `function`
  // below it starts something new.
  if (nl()) return identifier();
  // Tested before the level, since a function expression is a complete operand and may stand even
  // after `new`.
  if (tok() == T::t_function) return parseFnExpr(asyncLoc, true, asyncRange);
  // In `new async(x)` the parentheses belong to `new`, so `async` must be returned as a bare name.
  if (level >= Level::member) return identifier();
  switch (tok()) {
    case T::t_equals_greater_than: {
      // Here `async` is itself the parameter, as in `async => 1`, and the arrow is not an async
      // one.
      if (level > Level::assign) return identifier();
      return parseArrowOfOneParam(newBinding(B::Identifier{storeNameInRef("async")}, asyncLoc), asyncLoc, false);
    }
    case T::t_identifier: {
      if (level > Level::assign) return identifier();
      Binding param = newBinding(B::Identifier{storeNameInRef(lexer.identifier)}, asyncLoc);
      QIR_TRY_VOID(next());
      return parseArrowOfOneParam(param, asyncLoc, true);
    }
    case T::t_open_paren: {
      QIR_TRY_VOID(next());
      ParenExprOptions o;
      o.async_range = asyncRange;
      // `async (x)` may be a call of a function named `async` or the start of an arrow.
      // parseParenExpr settles it, with the keyword's range at hand.
      o.is_async = true;
      return parseParenExpr(asyncLoc, level, o);
    }
    case T::t_less_than: {
      if constexpr (kTypeScript) {
        TentativeParse tentative(lexer, /*quiet=*/true);
        auto r = skipTypeScriptTypeParameters();
        // In `async < b` the attempt fails, the lexer returns to `<` and the suffix parser reads a
        // comparison.
        if (!r.ok() || tok() != T::t_open_paren) {
          tentative.revert();
          return identifier();
        }
        tentative.commit();
        QIR_TRY_VOID(next());
        ParenExprOptions o;
        o.async_range = asyncRange;
        o.is_async = true;
        return parseParenExpr(asyncLoc, level, o);
      }
      return identifier();
    }
    default: return identifier();
  }
}

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseYieldExpr(Loc loc) {
  bool isStar = false;
  if (tok() == T::t_asterisk) {
    // JavaScript allows no line break between `yield` and its star.
    if (nl()) return unexpected();
    isStar = true;
    QIR_TRY_VOID(next());
  }
  E::Yield y;
  y.is_star = isStar;
  // `yield*` always delegates to a value.
  if (isStar) {
    y.value = QIR_TRY(parseExpr(Level::yield));
    return newExpr(y, loc);
  }
  // These tokens close or separate the surrounding expression, as in `(yield)` or `[yield, 1]`, so
  // the yield has no value.
  switch (tok()) {
    case T::t_close_brace:
    case T::t_close_bracket:
    case T::t_close_paren:
    case T::t_colon:
    case T::t_comma:
    case T::t_semicolon: break;
    default:
      // A line break also ends it: `yield` followed by `a` on the next line yields nothing, and
      // `a` is left unread.
      if (!nl()) y.value = QIR_TRY(parseExpr(Level::yield));
      break;
  }
  return newExpr(y, loc);
}

}  // namespace qir::js_parser
