/*
 * Reads what stands in parentheses as a list of expressions and gives it a meaning only
 * afterwards: an arrow's parameters, a call of `async` or a plain value. parseParenExpr gathers
 * the items and lets the next token choose. For an arrow, arrowArgsFromItems turns the items into
 * bindings and notes the places that can't be one, then parseArrowBody declares the bindings and
 * parses the body. The function_args scope is opened before the first item in either case, and
 * arrow_params_start_ must be set before the conversion, which reads it.
 */
#pragma once
// Parentheses and arrow functions: a parenthesized expression or an arrow's
// parameters, decided once the closing parenthesis is seen, and the
// conversion of expressions into binding patterns.

#include "js_parser/feature_parser.h"
#include "js_parser/save_restore.h"

namespace qir::js_parser {

// --- Parentheses and arrows ---------------------------------------------------------

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseParenExpr(Loc loc, Level level, ParenExprOptions options) {
  List<Expr> items;
  // Holds errors that count only if the items stay expressions, such as the default in `({a =
  // 1})`. The arrow path doesn't log them, because there the same text is a valid pattern.
  PendingExprErrors own;
  std::optional<Range> spreadRange;
  std::optional<Loc> commaAfterSpread;
  std::optional<Range> typeColonRange;

  bool noReturnType = depth_ == forbid_arrow_return_type_depth_;
  size_t scopeIndex = pushScopeForParsePass(Scope::Kind::function_args, loc);
  // Inside parentheses `in` is an operator again, even in the head of a `for` loop.
  SaveAndRestore allowIn(allow_in, true);
  SaveAndRestore fnData(fn_or_arrow_data_parse);
  fn_or_arrow_data_parse.arrow_arg_errors = ArrowParamErrors{Range{Loc{-1}, 0}, Range{Loc{-1}, 0}};
  fn_or_arrow_data_parse.track_arrow_arg_errors = true;

  int32_t paramsStart = static_cast<int32_t>(lexer.start);
  // The lambda catches the early returns of QIR_TRY, so the saved state is put back on failure as
  // well.
  auto body = [&]() -> Result<void> {
    while (tok() != T::t_close_paren) {
      Loc itemLoc = tokLoc();
      bool isSpread = tok() == T::t_dot_dot_dot;
      if (isSpread) {
        spreadRange = tokRange();
        QIR_TRY_VOID(next());
      }
      latest_arrow_arg_loc = lexer.start;
      // Parsing at comma level leaves each "," to the loop: `(a, b)` yields two items, ready to be
      // two parameters, and joinAllWithComma makes one expression of them if no arrow follows.
      Expr item = QIR_TRY(parseExprCommon(Level::comma, &own, {}));
      if (isSpread) item = newExpr(E::Spread{item}, itemLoc);
      if constexpr (kTypeScript) {
        if (tok() == T::t_colon) {
          typeColonRange = tokRange();
          QIR_TRY_VOID(next());
          QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
        }
        // After a type the "=" is still unread, so the default is attached here as an assignment,
        // the form that convertExprToBindingAndInitializer splits: `(x: number = 1)` becomes `x =
        // 1`.
        if (tok() == T::t_equals && static_cast<int32_t>(lexer.start) != forbid_suffix_after_as_loc) {
          QIR_TRY_VOID(next());
          Expr value = QIR_TRY(parseExpr(Level::comma));
          item = newExpr(E::Binary{item, value, Op::Code::bin_assign}, item.loc);
        }
      }
      items.append(arena, item);
      if (tok() != T::t_comma) break;
      if (isSpread) commaAfterSpread = tokLoc();
      QIR_TRY_VOID(next());
    }
    return expectThenNext(T::t_close_paren);
  };
  auto r = body();
  allowIn.restore();
  ArrowParamErrors arrowErrors = fn_or_arrow_data_parse.arrow_arg_errors;
  fnData.restore();
  if (!r.ok()) return r.error();

  // Typed parameters make no parenthesized expression: in the first branch
  // of a conditional, `(x: T): R => e` is an arrow with a return type. With
  // untyped ones it is one when a ":" follows it (`c ? (x): R => e : d`),
  // else `(x)` is the branch (`c ? (x) : y => e`).
  if (typeColonRange) noReturnType = false;
  if constexpr (kTypeScript) {
    if (noReturnType && tok() == T::t_colon && !looking_ahead_for_arrow_ &&
        arrowWithReturnTypeEndsBeforeColon(items, paramsStart, options.is_async))
      noReturnType = false;
  }
  bool maybeArrow = tok() == T::t_equals_greater_than || options.force_arrow;
  if constexpr (kTypeScript) maybeArrow = maybeArrow || (tok() == T::t_colon && !noReturnType);
  if (maybeArrow) {
    // An arrow binds as loosely as an assignment, so it can't be an operand, as in `1 + () => 0`.
    if (level > Level::assign) {
      addError(tokRange(), "Unexpected " + std::string(foundText()));
      return Error::SyntaxError;
    }
    std::vector<Loc> invalid;
    arrow_params_start_ = paramsStart;
    List<js_ast::Arg> args = arrowArgsFromItems(items, invalid);
    bool isArrow = tok() == T::t_equals_greater_than;
    // Items that can't be bindings, such as `b.c`, rule out a return type unless an arrow is
    // forced, so the ":" is left to whatever encloses the parentheses.
    if constexpr (kTypeScript) {
      // A return type may follow the parameters, also of a generic arrow.
      if (!isArrow && tok() == T::t_colon && !noReturnType && (invalid.empty() || options.force_arrow) &&
          trySkipTypeScriptArrowReturnTypeWithBacktracking())
        isArrow = true;
    }
    if (options.force_arrow) isArrow = true;
    if (isArrow) {
      maybeCommaSpreadError(commaAfterSpread);
      logArrowArgErrors(arrowErrors);
      for (Loc l : invalid) addError(Range{l, 0}, "Invalid binding pattern");
      FnOrArrowDataParse data;
      data.async_range = Range{Loc{-1}, 0};
      data.await_mode = options.is_async ? KeywordMode::as_operator : KeywordMode::as_identifier;
      auto arrow = parseArrowBody(args, data);
      popScope();
      if (!arrow.ok()) return arrow.error();
      arrow->is_async = options.is_async;
      arrow->has_rest_arg = spreadRange.has_value();
      return newExpr(*arrow, loc);
    }
  }

  popAndFlattenScope(scopeIndex);
  if (typeColonRange) {
    addError(*typeColonRange, "Unexpected \":\"");
    return Error::SyntaxError;
  }
  // Without an arrow, `async (a, ...b)` is a plain call of a function named async, so spreads and
  // an empty list are fine here.
  if (options.is_async) {
    logExprErrors(own);
    E::Call c;
    c.target = newExpr(E::Identifier(storeNameInRef("async")), loc);
    c.args = items;
    return newExpr(c, loc);
  }
  if (!items.empty()) {
    logExprErrors(own);
    if (spreadRange) {
      addError(*spreadRange, "Unexpected \"...\"");
      return Error::SyntaxError;
    }
    Expr value = Expr::joinAllWithComma(items.slice());
    // Parentheses get no node of their own. The flag lets convertExprToBinding reject a pattern
    // wrapped in them, as in `(([a])) => 0`.
    if (auto* a = value.data.template as<E::Array>()) a->is_parenthesized = true;
    if (auto* o = value.data.template as<E::Object>()) o->is_parenthesized = true;
    if (auto* b = value.data.template as<E::Binary>()) b->is_parenthesized = true;
    return value;
  }
  // Only `()` gets this far, and it has no meaning except as a parameter list, so the missing
  // arrow is reported.
  QIR_TRY_VOID(expected(T::t_equals_greater_than));
  return Error::SyntaxError;
}

// Gives one Arg for each item, in order. An item without a binding gets a missing one, so later
// parameters keep their position.
template <ParserFeatures F>
List<js_ast::Arg> FeatureParser<F>::arrowArgsFromItems(const List<Expr>& items, std::vector<Loc>& invalid) {
  List<js_ast::Arg> args = List<js_ast::Arg>::withCapacity(arena, items.size());
  for (Expr item : items) {
    bool isRest = false;
    if (auto* s = item.data.template as<E::Spread>()) {
      item = s->value;
      isRest = true;
    }
    ExprBindingTuple t = convertExprToBindingAndInitializer(item, invalid, isRest);
    js_ast::Arg arg;
    arg.binding = t.binding ? *t.binding : Binding::missing(item.loc);
    arg.default_ = t.expr;
    args.appendAssumeCapacity(arg);
  }
  return args;
}

// Settles whether a ":" after `(x)` starts a return type by parsing the arrow on trial and
// rewinding, whatever comes out. In `c ? (x): R => e : d` a second ":" is left after `e`, so the
// answer is true. In `c ? (x) : y => e` the trial also parses, but no ":" follows, so `(x)` is the
// branch.
template <ParserFeatures F>
bool FeatureParser<F>::arrowWithReturnTypeEndsBeforeColon(const List<Expr>& items, int32_t paramsStart, bool isAsync) {
  Checkpoint before = checkpoint();
  lexer.log_disabled = true;
  looking_ahead_for_arrow_ = true;
  arrow_params_start_ = paramsStart;
  auto attempt = [&]() -> Result<bool> {
    if (!trySkipTypeScriptArrowReturnTypeWithBacktracking()) return false;
    std::vector<Loc> invalid;
    List<js_ast::Arg> args = arrowArgsFromItems(items, invalid);
    if (!invalid.empty()) return false;
    FnOrArrowDataParse data;
    data.async_range = Range{Loc{-1}, 0};
    data.await_mode = isAsync ? KeywordMode::as_operator : KeywordMode::as_identifier;
    QIR_TRY(parseArrowBody(args, data));
    return tok() == T::t_colon;
  };
  auto r = attempt();
  looking_ahead_for_arrow_ = false;
  rewind(before);
  return r.ok() && *r;
}

// `((a)) => 0` and `(a, (b)) => 0`: a parameter name is never written in
// parentheses of its own. An identifier is, when the text right before it is
// a "(" inside the parameter list (comments between are not looked through).
template <ParserFeatures F>
bool FeatureParser<F>::isParenthesizedArrowParam(Loc loc) const {
  std::string_view contents = sourceContents();
  int32_t i = loc.start;
  // The search stops at the first token inside the parentheses, so the list's own "(" doesn't
  // count. In `(a, (b))`, counted from 0, the limit is 1 and `b` starts at 5; the character at 4
  // is "(", so `b` is in parentheses of its own.
  while (i > arrow_params_start_ && (contents[static_cast<size_t>(i - 1)] == ' ' ||
                                     contents[static_cast<size_t>(i - 1)] == '\t' ||
                                     contents[static_cast<size_t>(i - 1)] == '\n' ||
                                     contents[static_cast<size_t>(i - 1)] == '\r'))
    i--;
  return i > arrow_params_start_ && contents[static_cast<size_t>(i - 1)] == '(';
}

// Works in turns with convertExprToBindingAndInitializer, which strips defaults before each part
// comes here. An empty result doesn't prove an error, since an array hole gives one too. Real
// errors go into `invalid`, and the walk continues, so one pass can collect several.
template <ParserFeatures F>
std::optional<Binding> FeatureParser<F>::convertExprToBinding(Expr expr, std::vector<Loc>& invalid) {
  switch (expr.tag()) {
    case Expr::Tag::e_missing: return std::nullopt;
    case Expr::Tag::e_identifier:
      if (isParenthesizedArrowParam(expr.loc)) invalid.push_back(expr.loc);
      return newBinding(B::Identifier{expr.data.e_identifier()->ref()}, expr.loc);
    case Expr::Tag::e_array: {
      E::Array* a = expr.data.e_array();
      if (a->comma_after_spread.start > 0) invalid.push_back(a->comma_after_spread);
      if (a->is_parenthesized) invalid.push_back(Loc{expr.loc.start > 0 ? expr.loc.start - 1 : 0});
      B::Array b;
      b.items = List<js_ast::ArrayBinding>::withCapacity(arena, a->items.size());
      for (Expr item : a->items) {
        bool isSpread = false;
        if (auto* s = item.data.template as<E::Spread>()) {
          item = s->value;
          isSpread = true;
          b.has_spread = true;
        }
        ExprBindingTuple t = convertExprToBindingAndInitializer(item, invalid, isSpread);
        // A hole keeps its slot: `[, a]` gives a missing binding at index 0 and `a` at index 1.
        b.items.appendAssumeCapacity(
            js_ast::ArrayBinding{t.binding ? *t.binding : Binding::missing(item.loc), t.expr});
      }
      b.is_single_line = a->is_single_line;
      return newBinding(b, expr.loc);
    }
    case Expr::Tag::e_object: {
      E::Object* o = expr.data.e_object();
      if (o->comma_after_spread.start > 0) invalid.push_back(o->comma_after_spread);
      if (o->is_parenthesized) invalid.push_back(Loc{expr.loc.start > 0 ? expr.loc.start - 1 : 0});
      B::Object b;
      b.properties = List<B::Property>::withCapacity(arena, o->properties.size());
      for (const js_ast::Property& p : o->properties) {
        if (p.flags.is_method || p.kind == js_ast::Property::Kind::get || p.kind == js_ast::Property::Kind::set) {
          invalid.push_back(p.key ? p.key->loc : expr.loc);
          continue;
        }
        Expr value = p.value ? *p.value : Expr::missing(expr.loc);
        ExprBindingTuple t = convertExprToBindingAndInitializer(value, invalid, false);
        if (!t.binding) continue;
        B::Property bp;
        bp.flags.is_computed = p.flags.is_computed;
        bp.flags.is_spread = p.kind == js_ast::Property::Kind::spread;
        bp.key = p.key ? *p.key : Expr::missing(value.loc);
        bp.value = *t.binding;
        // `{a: b = 1}` carries its default as an assignment in the value, which arrives in t.expr,
        // while the shorthand `{a = 1}` carries it in the property's initializer.
        bp.default_value = t.expr ? t.expr : p.initializer;
        b.properties.appendAssumeCapacity(bp);
      }
      b.is_single_line = o->is_single_line;
      return newBinding(b, expr.loc);
    }
    default: invalid.push_back(expr.loc); return std::nullopt;
  }
}

template <ParserFeatures F>
ExprBindingTuple FeatureParser<F>::convertExprToBindingAndInitializer(Expr expr, std::vector<Loc>& invalid,
                                                                  bool isRest) {
  std::optional<Expr> initializer;
  if (auto* b = expr.data.template as<E::Binary>(); b && b->op == Op::Code::bin_assign) {
    initializer = b->right;
    expr = b->left;
  }
  ExprBindingTuple t{convertExprToBinding(expr, invalid), initializer};
  if (initializer && isRest) {
    // Point at the "=" before the initializer.
    std::string_view contents = sourceContents();
    // The source is searched backwards from the initializer: in `(...a = 1)` it is at 8, the loop
    // stops with eq at 7, and the error points at 6.
    int32_t at = initializer->loc.start;
    int32_t eq = at;
    while (eq > 0 && contents[static_cast<size_t>(eq - 1)] != '=') eq--;
    addError(Range{Loc{eq > 0 ? eq - 1 : at}, 1}, "A rest argument cannot have a default initializer");
  }
  return t;
}

// For a single parameter written without parentheses, `x => e` or `async x => e`. It opens the
// same kind of scope as parseParenExpr, so both forms nest alike.
template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseArrowOfOneParam(Binding param, Loc loc, bool is_async) {
  js_ast::Arg arg;
  arg.binding = param;
  List<js_ast::Arg> args;
  args.append(arena, arg);
  pushScopeForParsePass(Scope::Kind::function_args, loc);
  FnOrArrowDataParse data;
  data.async_range = Range{Loc{-1}, 0};
  if (is_async) data.await_mode = KeywordMode::as_operator;
  auto arrow = parseArrowBody(args, data);
  popScope();
  if (!arrow.ok()) return arrow.error();
  if (is_async) arrow->is_async = true;
  return newExpr(*arrow, loc);
}

// Expects the caller to have pushed the function_args scope and to pop it afterwards, on failure
// too. Setting is_async is left to the caller as well.
template <ParserFeatures F>
Result<E::Arrow> FeatureParser<F>::parseArrowBody(List<js_ast::Arg> args, FnOrArrowDataParse data) {
  Loc arrowLoc = tokLoc();
  if (nl()) {
    addError(tokRange(), "Unexpected newline before \"=>\"");
    return Error::SyntaxError;
  }
  if (tok() != T::t_equals_greater_than) QIR_TRY_VOID(expected(T::t_equals_greater_than));
  QIR_TRY_VOID(next());
  // Names are declared only after the "=>", since until then they could have been plain uses of
  // variables.
  for (js_ast::Arg& arg : args) declareBinding(Symbol::Kind::hoisted, arg.binding, ParseStatementOptions{});
  // An arrow has no `super` of its own and takes the permission from the enclosing function; this
  // is read before the new data replaces it.
  data.allow_super_call = fn_or_arrow_data_parse.allow_super_call;
  data.allow_super_property = fn_or_arrow_data_parse.allow_super_property;
  E::Arrow arrow;
  arrow.args = args;
  if (tok() == T::t_open_brace) {
    arrow.body = QIR_TRY(parseFnBody(data));
    after_arrow_body_loc = static_cast<int32_t>(lexer.start);
    return arrow;
  }
  pushScopeForParsePass(Scope::Kind::function_body, arrowLoc);
  SaveAndRestore fnData(fn_or_arrow_data_parse, data);
  auto value = parseExpr(Level::comma);
  fnData.restore();
  popScope();
  if (!value.ok()) return value.error();
  List<Stmt> stmts;
  // `x => e` is stored as a body with the single statement `return e`; expression_body records the
  // short form.
  stmts.append(arena, newStmt(S::Return{*value}, value->loc));
  arrow.body = js_ast::FnBody{arrowLoc, stmts};
  arrow.expression_body = true;
  return arrow;
}

// True if the token shows that what came before must be a pattern. `in` and `of` count only while
// allow_in is off, as in `for ([a] of b)`; `of` is an identifier to the lexer and so is compared
// by its text.
template <ParserFeatures F>
bool FeatureParser<F>::willNeedBindingPattern() const {
  switch (tok()) {
    case T::t_equals: return true;
    case T::t_in: return !allow_in;
    case T::t_identifier: return !allow_in && raw() == "of";
    default: return false;
  }
}

}  // namespace qir::js_parser
