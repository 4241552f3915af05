#pragma once
// Expressions: prefix forms, the precedence-climbing suffix loop,
// parentheses and arrow functions, functions, calls, templates and import
// expressions.

#include "js_parser/feature_parser.h"
#include "js_parser/save_restore.h"

namespace qir::js_parser {

template <ParserFeatures F>
E::String FeatureParser<F>::currentString(bool rawText) {
  if (rawText || lexer.string_literal_is_raw) return E::String(lexer.string_literal_raw);
  // The offset is the current token's only when it lies inside it.
  if (int32_t at = lexer.legacy_octal_escape_loc;
      at >= static_cast<int32_t>(lexer.start) && at < static_cast<int32_t>(lexer.end)) [[unlikely]] {
    std::string_view text = sourceContents().substr(static_cast<size_t>(at));
    int32_t len = 2;
    while (len < 4 && static_cast<size_t>(len) < text.size() && text[len] >= '0' && text[len] <= '7') len++;
    noteLegacyOctal(StrictModeFeature::legacy_octal_escape, Range{Loc{at}, len});
  }
  std::u16string_view u = lexer.string_literal_utf16;
  return E::String(std::u16string_view(arena.copyArray(u.data(), u.size()), u.size()));
}

template <ParserFeatures F>
E::Number FeatureParser<F>::currentNumber() {
  std::string_view text = raw();
  if (text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9') [[unlikely]]
    noteLegacyOctal(StrictModeFeature::legacy_octal_literal, tokRange());
  return E::Number{lexer.number};
}

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseExprCommon(Level level, PendingExprErrors* errors, ExprFlags flags) {
  QIR_TRY_VOID(enterNesting());
  NestingScope guard(*this);
  bool pureAnnotated = lexer.has_pure_comment_before;
  Expr prefix = QIR_TRY(parsePrefix(level, errors, flags));
  // A pure annotation marks the call or `new` that follows it: the member
  // accesses and calls are read first (`/* @__PURE__ */ a.b().c()`).
  if (pureAnnotated && level < Level::call) {
    prefix = QIR_TRY(parseSuffix(prefix, Level::new_, errors, flags));
    if (auto* c = prefix.data.template as<E::Call>()) c->can_be_unwrapped_if_unused = true;
    if (auto* n = prefix.data.template as<E::New>()) n->can_be_unwrapped_if_unused = true;
  }
  // Most operands end at a token that no suffix takes.
  switch (tok()) {
    case T::t_semicolon:
    case T::t_close_paren:
    case T::t_close_bracket:
    case T::t_close_brace:
    case T::t_colon:
    case T::t_end_of_file:
      if (static_cast<int32_t>(lexer.start) != after_arrow_body_loc &&
          static_cast<int32_t>(lexer.start) != forbid_suffix_after_as_loc)
        return prefix;
      break;
    case T::t_comma:
      if (level >= Level::comma && static_cast<int32_t>(lexer.start) != after_arrow_body_loc) return prefix;
      break;
    default: break;
  }
  return parseSuffix(prefix, level, errors, flags);
}

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parsePrefix(Level level, PendingExprErrors* errors, ExprFlags flags) {
  Loc loc = tokLoc();
  switch (tok()) {
    case T::t_string_literal:
    case T::t_no_substitution_template_literal: {
      bool isTemplate = tok() == T::t_no_substitution_template_literal;
      if (template_invalid_escape_) {
        lexer.addError(lexer.start, js_lexer::Lexer::kInvalidEscapeMessage);
        return Error::SyntaxError;
      }
      E::String s = currentString(false);
      s.prefer_template = isTemplate;
      QIR_TRY_VOID(next());
      return newExpr(s, loc);
    }
    case T::t_numeric_literal: {
      E::Number n = currentNumber();
      QIR_TRY_VOID(next());
      return newExpr(n, loc);
    }
    case T::t_big_integer_literal: {
      E::BigInt b{lexer.identifier};
      QIR_TRY_VOID(next());
      return newExpr(b, loc);
    }
    case T::t_template_head: {
      if (template_invalid_escape_) {
        lexer.addError(lexer.start, js_lexer::Lexer::kInvalidEscapeMessage);
        return Error::SyntaxError;
      }
      E::String head = currentString(false);
      auto parts = QIR_TRY(parseTemplateParts(false));
      E::Template t;
      t.head = head;
      t.parts = parts;
      return newExpr(t, loc);
    }
    case T::t_exclamation:
    case T::t_minus:
    case T::t_plus:
    case T::t_tilde:
    case T::t_delete:
    case T::t_typeof:
    case T::t_void: {
      // `class A extends !b {}` and `new -a`: no operand of a call or
      // `extends` starts with an operator.
      if (level > Level::postfix) return unexpected();
      Op::Code op;
      switch (tok()) {
        case T::t_exclamation: op = Op::Code::un_not; break;
        case T::t_minus: op = Op::Code::un_neg; break;
        case T::t_plus: op = Op::Code::un_pos; break;
        case T::t_tilde: op = Op::Code::un_cpl; break;
        case T::t_delete: op = Op::Code::un_delete; break;
        case T::t_typeof: op = Op::Code::un_typeof; break;
        default: op = Op::Code::un_void; break;
      }
      QIR_TRY_VOID(next());
      Expr value = QIR_TRY(parseExpr(Level::prefix));
      if (tok() == T::t_asterisk_asterisk) return unexpected();
      return newExpr(E::Unary{op, value}, loc);
    }
    case T::t_minus_minus:
    case T::t_plus_plus: {
      if (level > Level::postfix) return unexpected();
      Op::Code op = tok() == T::t_minus_minus ? Op::Code::un_pre_dec : Op::Code::un_pre_inc;
      QIR_TRY_VOID(next());
      Expr value = QIR_TRY(parseExpr(Level::prefix));
      checkAssignTarget(value, TargetKind::simple);
      return newExpr(E::Unary{op, value}, loc);
    }
    case T::t_slash:
    case T::t_slash_equals: {
      QIR_TRY_VOID(lexer.scanRegExp());
      E::RegExp r{lexer.raw()};
      QIR_TRY_VOID(next());
      return newExpr(r, loc);
    }
    case T::t_private_identifier: {
      if (!allow_private_identifiers || !allow_in) break;
      std::string_view name = lexer.identifier;
      QIR_TRY_VOID(next());
      if (tok() != T::t_in) QIR_TRY_VOID(expected(T::t_in));
      return newExpr(E::PrivateIdentifier{storeNameInRef(name)}, loc);
    }
    case T::t_identifier: return parseIdentifierExpr(loc, level, errors);
    case T::t_class: {
      Range classKeyword = tokRange();
      QIR_TRY_VOID(next());
      pushScopeForParsePass(Scope::Kind::class_name, loc);
      std::optional<LocRef> name;
      if (tok() == T::t_identifier && !js_lexer::isStrictModeReservedWord(lexer.identifier)) {
        // The name is bound inside the class only, where it shadows any
        // outer name.
        name = LocRef{tokLoc(), declareSymbol(Symbol::Kind::other, tokLoc(), lexer.identifier)};
        QIR_TRY_VOID(next());
      }
      if constexpr (kTypeScript) QIR_TRY_VOID(skipTypeScriptTypeParameters());
      js_ast::Class cls = QIR_TRY(parseClass(classKeyword, name, ParseClassOptions{}));
      popScope();
      E::Class payload;
      static_cast<js_ast::Class&>(payload) = cls;
      return newExpr(payload, loc);
    }
    case T::t_false:
    case T::t_true: {
      bool v = tok() == T::t_true;
      QIR_TRY_VOID(next());
      return Expr::boolean(v, loc);
    }
    case T::t_null: QIR_TRY_VOID(next()); return Expr::empty(Expr::Tag::e_null, loc);
    case T::t_this: QIR_TRY_VOID(next()); return Expr::empty(Expr::Tag::e_this, loc);
    case T::t_function: return parseFnExpr(loc, false, Range{Loc{-1}, 0});
    case T::t_import: QIR_TRY_VOID(next()); return parseImportExpr(loc, level);
    case T::t_new: {
      QIR_TRY_VOID(next());
      if (tok() == T::t_dot) {
        QIR_TRY_VOID(next());
        if (tok() != T::t_identifier || raw() != "target") return unexpected();
        QIR_TRY_VOID(next());
        return Expr::empty(Expr::Tag::e_new_target, loc);
      }
      Expr target = QIR_TRY(parseExprCommon(Level::member, nullptr, flags));
      if constexpr (kTypeScript) {
        if (tok() == T::t_exclamation && !nl()) QIR_TRY_VOID(next());
        if (tok() == T::t_less_than) trySkipTypeScriptTypeArgumentsWithBacktracking();
      }
      E::New n;
      n.target = target;
      if (tok() == T::t_open_paren) n.args = QIR_TRY(parseCallArgs());
      return newExpr(n, loc);
    }
    case T::t_super: {
      Range superRange = tokRange();
      QIR_TRY_VOID(next());
      if (tok() == T::t_dot || tok() == T::t_open_bracket) {
        if (!fn_or_arrow_data_parse.allow_super_property) addError(superRange, "Unexpected \"super\"");
        return Expr::empty(Expr::Tag::e_super, loc);
      }
      if (tok() == T::t_open_paren && level < Level::call && fn_or_arrow_data_parse.allow_super_call) {
        super_call_locs.push_back(loc);
        return Expr::empty(Expr::Tag::e_super, loc);
      }
      addError(superRange, "Unexpected \"super\"");
      return Expr::empty(Expr::Tag::e_super, loc);
    }
    case T::t_open_paren: {
      QIR_TRY_VOID(next());
      if (level <= Level::assign) return parseParenExpr(loc, level, ParenExprOptions{Range{Loc{-1}, 0}});
      SaveAndRestore allowIn(allow_in, true);
      Expr value = QIR_TRY(parseExpr(Level::lowest));
      if (auto* a = value.data.template as<E::Array>()) a->is_parenthesized = true;
      if (auto* o = value.data.template as<E::Object>()) o->is_parenthesized = true;
      if (auto* b = value.data.template as<E::Binary>()) b->is_parenthesized = true;
      QIR_TRY_VOID(expectThenNext(T::t_close_paren));
      return value;
    }
    case T::t_open_bracket: return parseArrayLiteral(loc, errors);
    case T::t_open_brace: return parseObjectLiteral(loc, errors);
    case T::t_less_than: return parseAngleBracket(loc, level, errors, flags);
    default: break;
  }
  lexer.unexpected();
  return Error::SyntaxError;
}

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseIdentifierExpr(Loc loc, Level level, PendingExprErrors* errors) {
  std::string_view name = lexer.identifier;
  Range nameRange = tokRange();
  std::string_view rawText = raw();
  QIR_TRY_VOID(next());

  if (name == "await") {
    switch (fn_or_arrow_data_parse.await_mode) {
      case KeywordMode::forbidden: addError(nameRange, "The keyword \"await\" cannot be used here."); break;
      case KeywordMode::as_operator: {
        if (rawText != "await") {
          addError(nameRange, "The keyword \"await\" cannot be escaped.");
          break;
        }
        if (fn_or_arrow_data_parse.is_top_level) top_level_await_keyword = nameRange;
        if (fn_or_arrow_data_parse.track_arrow_arg_errors)
          fn_or_arrow_data_parse.arrow_arg_errors.await_range = nameRange;
        Expr value = QIR_TRY(parseExpr(Level::prefix));
        if (tok() == T::t_asterisk_asterisk) return unexpected();
        return newExpr(E::Await{value}, loc);
      }
      case KeywordMode::as_identifier:
        // `await x` where await is a name: say what was meant, and read it
        // as meant so that no second error follows.
        if (!nl()) {
          bool operand = false;
          switch (tok()) {
            case T::t_identifier: operand = raw() != "of" && raw() != "as" && raw() != "satisfies"; break;
            case T::t_null:
            case T::t_false:
            case T::t_true:
            case T::t_this:
            case T::t_new:
            case T::t_numeric_literal:
            case T::t_string_literal:
            case T::t_big_integer_literal: operand = true; break;
            default: break;
          }
          if (operand) {
            addError(nameRange, "Cannot use \"await\" outside an async function");
            Expr value = QIR_TRY(parseExpr(Level::prefix));
            return newExpr(E::Await{value}, loc);
          }
        }
        break;
    }
  } else if (name == "yield") {
    switch (fn_or_arrow_data_parse.yield_mode) {
      case KeywordMode::forbidden: addError(nameRange, "The keyword \"yield\" cannot be used here"); break;
      case KeywordMode::as_operator: {
        if (rawText != "yield") {
          addError(nameRange, "The keyword \"yield\" cannot be escaped");
          break;
        }
        if (level > Level::assign) addError(nameRange, "Cannot use a \"yield\" here without parentheses");
        if (fn_or_arrow_data_parse.track_arrow_arg_errors)
          fn_or_arrow_data_parse.arrow_arg_errors.yield_range = nameRange;
        return parseYieldExpr(loc);
      }
      case KeywordMode::as_identifier:
        if (!nl()) {
          switch (tok()) {
            case T::t_null:
            case T::t_identifier:
            case T::t_false:
            case T::t_true:
            case T::t_numeric_literal:
            case T::t_string_literal:
            case T::t_big_integer_literal:
              addError(nameRange, "Cannot use \"yield\" outside a generator function");
              break;
            default: break;
          }
        }
        break;
    }
  } else if (rawText == "async") {
    return parseAsyncPrefixExpr(nameRange, level);
  }

  if (level <= Level::assign && tok() == T::t_equals_greater_than) {
    js_ast::Arg arg;
    arg.binding = newBinding(B::Identifier{storeNameInRef(name)}, loc);
    List<js_ast::Arg> args;
    args.append(arena, arg);
    pushScopeForParsePass(Scope::Kind::function_args, loc);
    FnOrArrowDataParse data;
    data.async_range = Range{Loc{-1}, 0};
    auto body = parseArrowBody(args, data);
    popScope();
    if (!body.ok()) return body.error();
    return newExpr(*body, loc);
  }
  return identExpr(name, loc);
}

template <ParserFeatures F>
Expr FeatureParser<F>::newCallExpr(const E::Call& call, Loc loc) {
  // Without a visit pass, the scan records `require("x")` as it parses.
  if constexpr (kScanOnly) {
    if (auto* id = call.target.data.template as<E::Identifier>(); id && call.args.size() == 1) {
      if (auto* path = call.args[0].data.template as<E::String>(); path && loadNameFromRef(id->ref()) == "require")
        addImportRecord(js_ast::ImportKind::require, loc, path->string(arena));
    }
  }
  return newExpr(call, loc);
}

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseArrayLiteral(Loc loc, PendingExprErrors* errors) {
  QIR_TRY_VOID(next());
  bool isSingleLine = !nl();
  SaveAndRestore allowIn(allow_in, true);
  PendingExprErrors own;
  List<Expr> items;
  // A comma after a spread item: an error if the literal is assigned to.
  Loc commaAfterSpread{-1};
  while (tok() != T::t_close_bracket) {
    switch (tok()) {
      case T::t_comma: items.append(arena, Expr::missing(tokLoc())); break;
      case T::t_dot_dot_dot: {
        Loc dotsLoc = tokLoc();
        if (errors) errors->array_spread_range = tokRange();
        QIR_TRY_VOID(next());
        Expr value = QIR_TRY(parseExprCommon(Level::comma, &own, {}));
        items.append(arena, newExpr(E::Spread{value}, dotsLoc));
        if (tok() == T::t_comma && commaAfterSpread.start < 0) commaAfterSpread = tokLoc();
        break;
      }
      default: {
        Expr item = QIR_TRY(parseExprCommon(Level::comma, &own, {}));
        items.append(arena, item);
        break;
      }
    }
    if (tok() != T::t_comma) break;
    if (nl()) isSingleLine = false;
    QIR_TRY_VOID(next());
    if (nl()) isSingleLine = false;
  }
  if (nl()) isSingleLine = false;
  QIR_TRY_VOID(expect(T::t_close_bracket));
  allowIn.restore();
  if (!willNeedBindingPattern()) logOrDeferExprErrors(own, errors);
  E::Array a;
  a.items = items;
  a.comma_after_spread = commaAfterSpread;
  a.is_single_line = isSingleLine;
  return newExpr(a, loc);
}

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseObjectLiteral(Loc loc, PendingExprErrors* errors) {
  QIR_TRY_VOID(next());
  bool isSingleLine = !nl();
  SaveAndRestore allowIn(allow_in, true);
  PendingExprErrors own;
  List<js_ast::Property> props;
  Loc commaAfterSpread{-1};
  while (tok() != T::t_close_brace) {
    if (tok() == T::t_dot_dot_dot) {
      QIR_TRY_VOID(next());
      Expr value = QIR_TRY(parseExpr(Level::comma));
      js_ast::Property p;
      p.kind = js_ast::Property::Kind::spread;
      p.value = value;
      p.flags.is_spread = true;
      props.append(arena, p);
      if (tok() == T::t_comma) commaAfterSpread = tokLoc();
    } else {
      PropertyOptions popts;
      popts.async_range = Range{Loc{-1}, 0};
      auto prop = QIR_TRY(parseProperty(js_ast::Property::Kind::normal, popts, &own));
      if (prop) props.append(arena, *prop);
    }
    if (tok() != T::t_comma) break;
    if (nl()) isSingleLine = false;
    QIR_TRY_VOID(next());
    if (nl()) isSingleLine = false;
  }
  if (nl()) isSingleLine = false;
  QIR_TRY_VOID(expect(T::t_close_brace));
  allowIn.restore();
  if (!willNeedBindingPattern()) logOrDeferExprErrors(own, errors);
  E::Object o;
  o.properties = props;
  o.comma_after_spread = commaAfterSpread;
  o.is_single_line = isSingleLine;
  return newExpr(o, loc);
}

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseAngleBracket(Loc loc, Level level, PendingExprErrors* errors, ExprFlags flags) {
  // `<T><T>x` recurses into parsePrefix directly, past parseExprCommon's count.
  QIR_TRY_VOID(enterNesting());
  NestingScope guard(*this);
  if constexpr (kTypeScript && kJSX) {
    // A generic arrow rather than an element: `<T,>`, `<T = D>`,
    // `<T extends C>`, each also after `const`, `in` or `out`.
    TentativeParse tentative(lexer, /*quiet=*/true);
    bool generic = false;
    auto lookAhead = [&]() -> Result<void> {
      QIR_TRY_VOID(next());
      while (tok() == T::t_const || tok() == T::t_in || (tok() == T::t_identifier && raw() == "out")) {
        js_lexer::Lexer beforeModifier = lexer;
        QIR_TRY_VOID(next());
        if (tok() != T::t_identifier && tok() != T::t_const && tok() != T::t_in) {
          lexer = beforeModifier;  // `<out,>`: the parameter's own name
          break;
        }
      }
      if (tok() != T::t_identifier) return success();
      QIR_TRY_VOID(next());
      if (tok() == T::t_comma || tok() == T::t_equals) {
        generic = true;
      } else if (tok() == T::t_extends) {
        QIR_TRY_VOID(next());
        generic = tok() != T::t_equals && tok() != T::t_greater_than && tok() != T::t_slash;
      }
      return success();
    };
    (void)lookAhead();
    tentative.revert();
    if (generic) {
      QIR_TRY_VOID(skipTypeScriptTypeParameters());
      QIR_TRY_VOID(expect(T::t_open_paren));
      ParenExprOptions o{Range{Loc{-1}, 0}};
      o.force_arrow = true;
      return parseParenExpr(loc, level, o);
    }
    QIR_TRY_VOID(lexer.nextInsideJSXElement());
    Expr element = QIR_TRY(parseJSXElement(loc));
    QIR_TRY_VOID(next());
    return element;
  } else if constexpr (kJSX) {
    QIR_TRY_VOID(lexer.nextInsideJSXElement());
    Expr element = QIR_TRY(parseJSXElement(loc));
    QIR_TRY_VOID(next());
    return element;
  } else if constexpr (kTypeScript) {
    TentativeParse tentative(lexer, /*quiet=*/true);
    auto r = skipTypeScriptTypeParameters();
    if (r.ok() && tok() == T::t_open_paren) {
      tentative.commit();
      QIR_TRY_VOID(expect(T::t_open_paren));
      return parseParenExpr(loc, level, ParenExprOptions{Range{Loc{-1}, 0}});
    }
    if (!r.ok() && r.error() != Error::Backtrack) {
      tentative.revert();
      // Report the real error from the same place with output on.
      QIR_TRY_VOID(skipTypeScriptTypeParameters());
      return Error::SyntaxError;
    }
    tentative.revert();
    QIR_TRY_VOID(next());
    QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
    QIR_TRY_VOID(lexer.expectGreaterThan(false));
    return parsePrefix(level, errors, flags);
  } else {
    lexer.unexpected();
    return Error::SyntaxError;
  }
}

// --- The suffix loop ------------------------------------------------------------

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseSuffix(Expr left, Level level, PendingExprErrors* errors, ExprFlags flags) {
  auto binary = [&](Op::Code op, Level rightLevel) -> Result<void> {
    QIR_TRY_VOID(next());
    Expr right = QIR_TRY(parseExpr(rightLevel));
    left = newExpr(E::Binary{left, right, op}, left.loc);
    return success();
  };
  // The role the next member access or call takes: once a "?." is read, the
  // links after it belong to the same chain until another operator ends it.
  js_ast::OptionalChain chain = js_ast::OptionalChain::none;
  while (true) {
    js_ast::OptionalChain oldChain = chain;
    chain = js_ast::OptionalChain::none;
    if (static_cast<int32_t>(lexer.start) == after_arrow_body_loc) {
      while (tok() == T::t_comma && level == Level::lowest) {
        QIR_TRY_VOID(next());
        Expr right = QIR_TRY(parseExpr(Level::comma));
        left = newExpr(E::Binary{left, right, Op::Code::bin_comma}, left.loc);
      }
      return left;
    }
    if (static_cast<int32_t>(lexer.start) == forbid_suffix_after_as_loc) return left;

    switch (tok()) {
      case T::t_dot: {
        QIR_TRY_VOID(next());
        if (tok() == T::t_private_identifier && allow_private_identifiers) {
          if (left.is(Expr::Tag::e_super)) QIR_TRY_VOID(expected(T::t_identifier));
          Expr index = newExpr(E::PrivateIdentifier{storeNameInRef(lexer.identifier)}, tokLoc());
          QIR_TRY_VOID(next());
          E::Index idx;
          idx.target = left;
          idx.index = index;
          idx.optional_chain = oldChain;
          left = newExpr(idx, left.loc);
        } else if (isIdentifierOrKeyword()) {
          E::Dot d;
          d.target = left;
          d.name = lexer.identifier;
          d.name_loc = tokLoc();
          d.optional_chain = oldChain;
          QIR_TRY_VOID(next());
          left = newExpr(d, left.loc);
        } else {
          QIR_TRY_VOID(expected(T::t_identifier));
        }
        chain = oldChain;
        continue;
      }
      case T::t_question_dot: {
        QIR_TRY_VOID(next());
        switch (tok()) {
          case T::t_less_than:
          case T::t_open_paren: {
            if (tok() == T::t_less_than) {
              if constexpr (kTypeScript) {
                QIR_TRY_VOID(lexer.expectLessThan(false));
                QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
                while (tok() == T::t_comma) {
                  QIR_TRY_VOID(next());
                  QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
                }
                QIR_TRY_VOID(lexer.expectGreaterThan(false));
                if (tok() != T::t_open_paren) QIR_TRY_VOID(expected(T::t_open_paren));
              } else {
                return unexpected();
              }
            }
            if (level >= Level::call) return left;
            E::Call c;
            c.target = left;
            c.args = QIR_TRY(parseCallArgs());
            c.optional_chain = js_ast::OptionalChain::chain_start;
            left = newCallExpr(c, left.loc);
            break;
          }
          case T::t_open_bracket: {
            QIR_TRY_VOID(next());
            SaveAndRestore allowIn(allow_in, true);
            Expr index = QIR_TRY(parseExpr(Level::lowest));
            allowIn.restore();
            QIR_TRY_VOID(expectThenNext(T::t_close_bracket));
            E::Index idx;
            idx.target = left;
            idx.index = index;
            idx.optional_chain = js_ast::OptionalChain::chain_start;
            left = newExpr(idx, left.loc);
            break;
          }
          default: {
            if (tok() == T::t_private_identifier && allow_private_identifiers) {
              Expr index = newExpr(E::PrivateIdentifier{storeNameInRef(lexer.identifier)}, tokLoc());
              QIR_TRY_VOID(next());
              E::Index idx;
              idx.target = left;
              idx.index = index;
              idx.optional_chain = js_ast::OptionalChain::chain_start;
              left = newExpr(idx, left.loc);
            } else if (isIdentifierOrKeyword()) {
              E::Dot d;
              d.target = left;
              d.name = lexer.identifier;
              d.name_loc = tokLoc();
              d.optional_chain = js_ast::OptionalChain::chain_start;
              QIR_TRY_VOID(next());
              left = newExpr(d, left.loc);
            } else {
              QIR_TRY_VOID(expect(T::t_identifier));
            }
            break;
          }
        }
        chain = js_ast::OptionalChain::chain_link;
        continue;
      }
      case T::t_open_bracket: {
        if (flags.in_decorator) return left;
        QIR_TRY_VOID(next());
        SaveAndRestore allowIn(allow_in, true);
        Expr index = QIR_TRY(parseExpr(Level::lowest));
        allowIn.restore();
        QIR_TRY_VOID(expectThenNext(T::t_close_bracket));
        E::Index idx;
        idx.target = left;
        idx.index = index;
        idx.optional_chain = oldChain;
        left = newExpr(idx, left.loc);
        chain = oldChain;
        continue;
      }
      case T::t_open_paren: {
        if (level >= Level::call) return left;
        E::Call c;
        c.target = left;
        c.args = QIR_TRY(parseCallArgs());
        c.optional_chain = oldChain;
        left = newCallExpr(c, left.loc);
        chain = oldChain;
        continue;
      }
      case T::t_no_substitution_template_literal:
      case T::t_template_head: {
        // `a?.b\`x\`` would call the tag even when `a` is nullish.
        if (oldChain != js_ast::OptionalChain::none)
          addError(tokRange(), "Template literals are not allowed in optional chains");
        E::Template t;
        t.tag = left;
        t.head = currentString(true);
        if (tok() == T::t_template_head) {
          t.parts = QIR_TRY(parseTemplateParts(true));
        } else {
          QIR_TRY_VOID(next());
        }
        left = newExpr(t, left.loc);
        continue;
      }
      case T::t_exclamation: {
        if (nl()) return left;
        if constexpr (kTypeScript) {
          if (level >= Level::postfix) return left;
          QIR_TRY_VOID(next());
          // A non-null assertion keeps the chain going: `a?.b!.c`.
          chain = oldChain;
          continue;
        } else {
          return unexpected();
        }
      }
      case T::t_minus_minus:
      case T::t_plus_plus: {
        if (nl() || level >= Level::postfix) return left;
        Op::Code op = tok() == T::t_minus_minus ? Op::Code::un_post_dec : Op::Code::un_post_inc;
        checkAssignTarget(left, TargetKind::simple);
        QIR_TRY_VOID(next());
        left = newExpr(E::Unary{op, left}, left.loc);
        // `a++` tags no template: on the same line it is an error, on the
        // next one a new statement.
        if (tok() == T::t_no_substitution_template_literal || tok() == T::t_template_head) {
          if (!nl()) return unexpected();
          return left;
        }
        continue;
      }
      case T::t_comma:
        if (level >= Level::comma) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_comma, Level::comma));
        continue;
      case T::t_plus:
        if (level >= Level::add) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_add, Level::add));
        continue;
      case T::t_minus:
        if (level >= Level::add) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_sub, Level::add));
        continue;
      case T::t_asterisk:
        if (level >= Level::multiply) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_mul, Level::multiply));
        continue;
      case T::t_slash:
        if (level >= Level::multiply) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_div, Level::multiply));
        continue;
      case T::t_percent:
        if (level >= Level::multiply) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_rem, Level::multiply));
        continue;
      case T::t_asterisk_asterisk:
        if (level >= Level::exponentiation) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_pow, Level::multiply));
        continue;
      case T::t_less_than_less_than:
        if (level >= Level::shift) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_shl, Level::shift));
        continue;
      case T::t_greater_than_greater_than:
        if (level >= Level::shift) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_shr, Level::shift));
        continue;
      case T::t_greater_than_greater_than_greater_than:
        if (level >= Level::shift) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_u_shr, Level::shift));
        continue;
      case T::t_less_than:
        if constexpr (kTypeScript) {
          if (trySkipTypeScriptTypeArgumentsWithBacktracking()) {
            chain = oldChain;
            continue;
          }
        }
        if (level >= Level::compare) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_lt, Level::compare));
        continue;
      case T::t_less_than_equals:
        if (level >= Level::compare) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_le, Level::compare));
        continue;
      case T::t_greater_than:
        if (level >= Level::compare) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_gt, Level::compare));
        continue;
      case T::t_greater_than_equals:
        if (level >= Level::compare) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_ge, Level::compare));
        continue;
      case T::t_instanceof:
        if (level >= Level::compare) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_instanceof, Level::compare));
        continue;
      case T::t_in:
        if (level >= Level::compare || !allow_in) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_in, Level::compare));
        continue;
      case T::t_equals_equals:
        if (level >= Level::equals) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_loose_eq, Level::equals));
        continue;
      case T::t_exclamation_equals:
        if (level >= Level::equals) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_loose_ne, Level::equals));
        continue;
      case T::t_equals_equals_equals:
        if (level >= Level::equals) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_strict_eq, Level::equals));
        continue;
      case T::t_exclamation_equals_equals:
        if (level >= Level::equals) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_strict_ne, Level::equals));
        continue;
      case T::t_ampersand:
        if (level >= Level::bitwise_and) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_bitwise_and, Level::bitwise_and));
        continue;
      case T::t_caret:
        if (level >= Level::bitwise_xor) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_bitwise_xor, Level::bitwise_xor));
        continue;
      case T::t_bar:
        if (level >= Level::bitwise_or) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_bitwise_or, Level::bitwise_or));
        continue;
      case T::t_question_question:
        if (level >= Level::nullish_coalescing) return left;
        QIR_TRY_VOID(binary(Op::Code::bin_nullish_coalescing, Level::nullish_coalescing));
        continue;
      case T::t_bar_bar: {
        if (level >= Level::logical_or) return left;
        if (level == Level::nullish_coalescing) return unexpected();
        QIR_TRY_VOID(binary(Op::Code::bin_logical_or, Level::logical_or));
        if (level < Level::nullish_coalescing) {
          left = QIR_TRY(parseSuffix(left, Level::logical_or, nullptr, flags));
          if (tok() == T::t_question_question) return unexpected();
        }
        continue;
      }
      case T::t_ampersand_ampersand: {
        if (level >= Level::logical_and) return left;
        if (level == Level::nullish_coalescing) return unexpected();
        QIR_TRY_VOID(binary(Op::Code::bin_logical_and, Level::logical_and));
        if (level < Level::nullish_coalescing) {
          left = QIR_TRY(parseSuffix(left, Level::logical_or, nullptr, flags));
          if (tok() == T::t_question_question) return unexpected();
        }
        continue;
      }
      case T::t_question: {
        if (level >= Level::conditional) return left;
        QIR_TRY_VOID(next());
        if (left.loc.start == latest_arrow_arg_loc &&
            (tok() == T::t_close_paren || tok() == T::t_colon || tok() == T::t_comma)) {
          if (errors == nullptr) return unexpected();
          errors->bad_question_range = tokRange();
          return left;
        }
        SaveAndRestore allowIn(allow_in, true);
        // In the first branch `(a): b => c` is no arrow with a return type:
        // the colon belongs to the conditional.
        SaveAndRestore forbidArrowReturnType(forbid_arrow_return_type_depth_, depth_ + 1);
        auto yesResult = parseExpr(Level::comma);
        forbidArrowReturnType.restore();
        if (!yesResult.ok()) return yesResult.error();
        Expr yes = *yesResult;
        allowIn.restore();
        if (tok() != T::t_colon) QIR_TRY_VOID(expected(T::t_colon));
        QIR_TRY_VOID(next());
        Expr no = QIR_TRY(parseExpr(Level::comma));
        left = newExpr(E::If{left, yes, no}, left.loc);
        continue;
      }
      case T::t_equals:
      case T::t_plus_equals:
      case T::t_minus_equals:
      case T::t_asterisk_equals:
      case T::t_slash_equals:
      case T::t_percent_equals:
      case T::t_asterisk_asterisk_equals:
      case T::t_less_than_less_than_equals:
      case T::t_greater_than_greater_than_equals:
      case T::t_greater_than_greater_than_greater_than_equals:
      case T::t_bar_equals:
      case T::t_ampersand_equals:
      case T::t_caret_equals:
      case T::t_question_question_equals:
      case T::t_bar_bar_equals:
      case T::t_ampersand_ampersand_equals: {
        if (level >= Level::assign) return left;
        Op::Code op;
        switch (tok()) {
          case T::t_equals: op = Op::Code::bin_assign; break;
          case T::t_plus_equals: op = Op::Code::bin_add_assign; break;
          case T::t_minus_equals: op = Op::Code::bin_sub_assign; break;
          case T::t_asterisk_equals: op = Op::Code::bin_mul_assign; break;
          case T::t_slash_equals: op = Op::Code::bin_div_assign; break;
          case T::t_percent_equals: op = Op::Code::bin_rem_assign; break;
          case T::t_asterisk_asterisk_equals: op = Op::Code::bin_pow_assign; break;
          case T::t_less_than_less_than_equals: op = Op::Code::bin_shl_assign; break;
          case T::t_greater_than_greater_than_equals: op = Op::Code::bin_shr_assign; break;
          case T::t_greater_than_greater_than_greater_than_equals: op = Op::Code::bin_u_shr_assign; break;
          case T::t_bar_equals: op = Op::Code::bin_bitwise_or_assign; break;
          case T::t_ampersand_equals: op = Op::Code::bin_bitwise_and_assign; break;
          case T::t_caret_equals: op = Op::Code::bin_bitwise_xor_assign; break;
          case T::t_question_question_equals: op = Op::Code::bin_nullish_coalescing_assign; break;
          case T::t_bar_bar_equals: op = Op::Code::bin_logical_or_assign; break;
          default: op = Op::Code::bin_logical_and_assign; break;
        }
        checkAssignTarget(left, op == Op::Code::bin_assign ? TargetKind::pattern : TargetKind::simple);
        QIR_TRY_VOID(binary(op, Level::assign - 1));
        continue;
      }
      case T::t_identifier: {
        if constexpr (kTypeScript) {
          // `x as T` and `x satisfies T` leave no node.
          if (!nl() && (raw() == "as" || raw() == "satisfies") && level < Level::compare) {
            QIR_TRY_VOID(next());
            QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
            switch (tok()) {
              case T::t_plus_plus:
              case T::t_minus_minus:
              case T::t_no_substitution_template_literal:
              case T::t_template_head:
              case T::t_open_paren:
              case T::t_open_bracket:
              case T::t_question_dot:
              case T::t_equals:
              case T::t_plus_equals:
              case T::t_minus_equals:
              case T::t_asterisk_equals:
              case T::t_slash_equals:
              case T::t_percent_equals:
              case T::t_asterisk_asterisk_equals:
              case T::t_less_than_less_than_equals:
              case T::t_greater_than_greater_than_equals:
              case T::t_greater_than_greater_than_greater_than_equals:
              case T::t_bar_equals:
              case T::t_ampersand_equals:
              case T::t_caret_equals:
              case T::t_question_question_equals:
              case T::t_bar_bar_equals:
              case T::t_ampersand_ampersand_equals:
                forbid_suffix_after_as_loc = static_cast<int32_t>(lexer.start);
                return left;
              default: break;
            }
            continue;
          }
        }
        return left;
      }
      default: return left;
    }
  }
}

// --- Parentheses and arrows ---------------------------------------------------------

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseParenExpr(Loc loc, Level level, ParenExprOptions options) {
  List<Expr> items;
  PendingExprErrors own;
  std::optional<Range> spreadRange;
  std::optional<Loc> commaAfterSpread;
  std::optional<Range> typeColonRange;

  bool noReturnType = depth_ == forbid_arrow_return_type_depth_;
  size_t scopeIndex = pushScopeForParsePass(Scope::Kind::function_args, loc);
  SaveAndRestore allowIn(allow_in, true);
  SaveAndRestore fnData(fn_or_arrow_data_parse);
  fn_or_arrow_data_parse.arrow_arg_errors = ArrowParamErrors{Range{Loc{-1}, 0}, Range{Loc{-1}, 0}};
  fn_or_arrow_data_parse.track_arrow_arg_errors = true;

  int32_t paramsStart = static_cast<int32_t>(lexer.start);
  auto body = [&]() -> Result<void> {
    while (tok() != T::t_close_paren) {
      Loc itemLoc = tokLoc();
      bool isSpread = tok() == T::t_dot_dot_dot;
      if (isSpread) {
        spreadRange = tokRange();
        QIR_TRY_VOID(next());
      }
      latest_arrow_arg_loc = lexer.start;
      Expr item = QIR_TRY(parseExprCommon(Level::comma, &own, {}));
      if (isSpread) item = newExpr(E::Spread{item}, itemLoc);
      if constexpr (kTypeScript) {
        if (tok() == T::t_colon) {
          typeColonRange = tokRange();
          QIR_TRY_VOID(next());
          QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
        }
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
    if (level > Level::assign) {
      addError(tokRange(), "Unexpected " + std::string(foundText()));
      return Error::SyntaxError;
    }
    std::vector<Loc> invalid;
    arrow_params_start_ = paramsStart;
    List<js_ast::Arg> args = arrowArgsFromItems(items, invalid);
    bool isArrow = tok() == T::t_equals_greater_than;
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
    if (auto* a = value.data.template as<E::Array>()) a->is_parenthesized = true;
    if (auto* o = value.data.template as<E::Object>()) o->is_parenthesized = true;
    if (auto* b = value.data.template as<E::Binary>()) b->is_parenthesized = true;
    return value;
  }
  QIR_TRY_VOID(expected(T::t_equals_greater_than));
  return Error::SyntaxError;
}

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
  while (i > arrow_params_start_ && (contents[static_cast<size_t>(i - 1)] == ' ' ||
                                     contents[static_cast<size_t>(i - 1)] == '\t' ||
                                     contents[static_cast<size_t>(i - 1)] == '\n' ||
                                     contents[static_cast<size_t>(i - 1)] == '\r'))
    i--;
  return i > arrow_params_start_ && contents[static_cast<size_t>(i - 1)] == '(';
}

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
    int32_t at = initializer->loc.start;
    int32_t eq = at;
    while (eq > 0 && contents[static_cast<size_t>(eq - 1)] != '=') eq--;
    addError(Range{Loc{eq > 0 ? eq - 1 : at}, 1}, "A rest argument cannot have a default initializer");
  }
  return t;
}

template <ParserFeatures F>
Result<E::Arrow> FeatureParser<F>::parseArrowBody(List<js_ast::Arg> args, FnOrArrowDataParse data) {
  Loc arrowLoc = tokLoc();
  if (nl()) {
    addError(tokRange(), "Unexpected newline before \"=>\"");
    return Error::SyntaxError;
  }
  if (tok() != T::t_equals_greater_than) QIR_TRY_VOID(expected(T::t_equals_greater_than));
  QIR_TRY_VOID(next());
  for (js_ast::Arg& arg : args) declareBinding(Symbol::Kind::hoisted, arg.binding, ParseStatementOptions{});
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
  stmts.append(arena, newStmt(S::Return{*value}, value->loc));
  arrow.body = js_ast::FnBody{arrowLoc, stmts};
  arrow.expression_body = true;
  return arrow;
}

template <ParserFeatures F>
bool FeatureParser<F>::willNeedBindingPattern() const {
  switch (tok()) {
    case T::t_equals: return true;
    case T::t_in: return !allow_in;
    case T::t_identifier: return !allow_in && raw() == "of";
    default: return false;
  }
}

template <ParserFeatures F>
void FeatureParser<F>::logExprErrors(const PendingExprErrors& e) {
  if (e.bad_default_range) addError(*e.bad_default_range, "Unexpected \"=\"");
  if (e.bad_question_range) {
    Range r = *e.bad_question_range;
    addError(r, "Unexpected " +
                    std::string(sourceContents().substr(static_cast<size_t>(r.loc.start), static_cast<size_t>(r.len))));
  }
}

template <ParserFeatures F>
void FeatureParser<F>::logOrDeferExprErrors(const PendingExprErrors& own, PendingExprErrors* outer) {
  if (outer == nullptr) {
    logExprErrors(own);
    return;
  }
  if (own.bad_default_range) outer->bad_default_range = own.bad_default_range;
  if (own.bad_question_range) outer->bad_question_range = own.bad_question_range;
  if (own.array_spread_range) outer->array_spread_range = own.array_spread_range;
}

template <ParserFeatures F>
void FeatureParser<F>::logArrowArgErrors(const ArrowParamErrors& e) {
  if (e.await_range.len > 0) addError(e.await_range, "Cannot use an \"await\" expression here");
  if (e.yield_range.len > 0) addError(e.yield_range, "Cannot use a \"yield\" expression here");
}

template <ParserFeatures F>
void FeatureParser<F>::maybeCommaSpreadError(std::optional<Loc> loc) {
  if (loc) addError(Range{*loc, 1}, "Unexpected \",\" after rest pattern");
}

// --- Functions -----------------------------------------------------------------------

template <ParserFeatures F>
Result<js_ast::Fn> FeatureParser<F>::parseFn(std::optional<LocRef> name, FnOrArrowDataParse data) {
  js_ast::Fn fn;
  fn.name = name;
  fn.open_parens_loc = tokLoc();
  fn.flags.is_async = data.await_mode == KeywordMode::as_operator;
  fn.flags.is_generator = data.yield_mode == KeywordMode::as_operator;
  if (tok() != T::t_open_paren) QIR_TRY_VOID(expected(T::t_open_paren));
  QIR_TRY_VOID(next());

  SaveAndRestore fnData(fn_or_arrow_data_parse);
  fn_or_arrow_data_parse.await_mode = fn.flags.is_async ? KeywordMode::forbidden : KeywordMode::as_identifier;
  fn_or_arrow_data_parse.yield_mode = fn.flags.is_generator ? KeywordMode::forbidden : KeywordMode::as_identifier;
  fn_or_arrow_data_parse.allow_super_call = data.allow_super_call;
  fn_or_arrow_data_parse.allow_super_property = data.allow_super_property;

  auto params = [&]() -> Result<void> {
    bool hasRest = false;
    while (tok() != T::t_close_paren) {
      if constexpr (kTypeScript) {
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
      bool startedWithIdentifier = tok() == T::t_identifier;
      std::string_view word = lexer.identifier;
      arg.binding = QIR_TRY(parseBinding());
      if constexpr (kTypeScript) {
        auto isPropertyWord = [](std::string_view w) {
          return w == "public" || w == "private" || w == "readonly" || w == "protected" || w == "override";
        };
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
      declareBinding(Symbol::Kind::hoisted, arg.binding, ParseStatementOptions{});
      if (!hasRest && tok() == T::t_equals) {
        QIR_TRY_VOID(next());
        arg.default_ = QIR_TRY(parseExpr(Level::comma));
      }
      fn.args.append(arena, arg);
      if (tok() != T::t_comma) break;
      if (hasRest) {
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
  if (current_scope->members.find("arguments") == current_scope->members.end()) {
    fn.arguments_ref = declareSymbol(Symbol::Kind::arguments, fn.open_parens_loc, "arguments");
    symbols[fn.arguments_ref.innerIndex()].must_not_be_renamed = true;
  }
  if (tok() != T::t_close_paren) {
    auto e = expected(T::t_close_paren);
    if (!e.ok()) return e.error();
  }
  auto n = next();
  fnData.restore();
  if (!n.ok()) return n.error();

  if constexpr (kTypeScript) {
    if (tok() == T::t_colon) {
      QIR_TRY_VOID(next());
      QIR_TRY_VOID(skipTypescriptReturnType());
    }
  }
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
  SaveAndRestore fnData(fn_or_arrow_data_parse, data);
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
  if (nl()) return identifier();
  if (tok() == T::t_function) return parseFnExpr(asyncLoc, true, asyncRange);
  if (level >= Level::member) return identifier();
  switch (tok()) {
    case T::t_equals_greater_than: {
      if (level > Level::assign) return identifier();
      js_ast::Arg arg;
      arg.binding = newBinding(B::Identifier{storeNameInRef("async")}, asyncLoc);
      List<js_ast::Arg> args;
      args.append(arena, arg);
      pushScopeForParsePass(Scope::Kind::function_args, asyncLoc);
      FnOrArrowDataParse data;
      data.async_range = Range{Loc{-1}, 0};
      auto arrow = parseArrowBody(args, data);
      popScope();
      if (!arrow.ok()) return arrow.error();
      return newExpr(*arrow, asyncLoc);
    }
    case T::t_identifier: {
      if (level > Level::assign) return identifier();
      js_ast::Arg arg;
      arg.binding = newBinding(B::Identifier{storeNameInRef(lexer.identifier)}, asyncLoc);
      QIR_TRY_VOID(next());
      List<js_ast::Arg> args;
      args.append(arena, arg);
      pushScopeForParsePass(Scope::Kind::function_args, asyncLoc);
      FnOrArrowDataParse data;
      data.async_range = Range{Loc{-1}, 0};
      data.await_mode = KeywordMode::as_operator;
      auto arrow = parseArrowBody(args, data);
      popScope();
      if (!arrow.ok()) return arrow.error();
      arrow->is_async = true;
      return newExpr(*arrow, asyncLoc);
    }
    case T::t_open_paren: {
      QIR_TRY_VOID(next());
      ParenExprOptions o;
      o.async_range = asyncRange;
      o.is_async = true;
      return parseParenExpr(asyncLoc, level, o);
    }
    case T::t_less_than: {
      if constexpr (kTypeScript) {
        TentativeParse tentative(lexer, /*quiet=*/true);
        auto r = skipTypeScriptTypeParameters();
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
  switch (tok()) {
    case T::t_close_brace:
    case T::t_close_bracket:
    case T::t_close_paren:
    case T::t_colon:
    case T::t_comma:
    case T::t_semicolon: break;
    default:
      if (!nl()) y.value = QIR_TRY(parseExpr(Level::yield));
      break;
  }
  return newExpr(y, loc);
}

// --- Calls, templates, import ---------------------------------------------------------

template <ParserFeatures F>
Result<List<Expr>> FeatureParser<F>::parseCallArgs() {
  SaveAndRestore allowIn(allow_in, true);
  if (tok() != T::t_open_paren) QIR_TRY_VOID(expected(T::t_open_paren));
  QIR_TRY_VOID(next());
  List<Expr> args;
  while (tok() != T::t_close_paren) {
    Loc loc = tokLoc();
    bool isSpread = tok() == T::t_dot_dot_dot;
    if (isSpread) QIR_TRY_VOID(next());
    Expr arg = QIR_TRY(parseExpr(Level::comma));
    if (isSpread) arg = newExpr(E::Spread{arg}, loc);
    args.append(arena, arg);
    if (tok() != T::t_comma) {
      if (tok() != T::t_close_paren) QIR_TRY_VOID(expected(T::t_close_paren));
      break;
    }
    QIR_TRY_VOID(next());
  }
  QIR_TRY_VOID(next());
  allowIn.restore();
  return args;
}

template <ParserFeatures F>
Result<List<E::TemplatePart>> FeatureParser<F>::parseTemplateParts(bool tagged) {
  List<E::TemplatePart> parts = List<E::TemplatePart>::withCapacity(arena, 1);
  SaveAndRestore allowIn(allow_in, true);
  QIR_TRY_VOID(next());
  while (true) {
    Expr value = QIR_TRY(parseExpr(Level::lowest));
    Loc tailLoc = tokLoc();
    if (tok() != T::t_close_brace) QIR_TRY_VOID(expected(T::t_close_brace));
    QIR_TRY_VOID(rescanTemplateContinuation());
    if (template_invalid_escape_ && !tagged) {
      lexer.addError(lexer.start, js_lexer::Lexer::kInvalidEscapeMessage);
      return Error::SyntaxError;
    }
    E::TemplatePart part;
    part.value = value;
    part.tail_loc = tailLoc;
    part.tail = currentString(tagged);
    parts.append(arena, part);
    if (tok() == T::t_template_tail) break;
    QIR_TRY_VOID(next());
  }
  QIR_TRY_VOID(next());
  allowIn.restore();
  return parts;
}

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseImportExpr(Loc loc, Level level) {
  if (tok() == T::t_dot) {
    import_keyword = rangeOfIdentifier(loc);
    QIR_TRY_VOID(next());
    if (tok() == T::t_identifier && raw() == "meta") {
      QIR_TRY_VOID(next());
      has_import_meta = true;
      return Expr::empty(Expr::Tag::e_import_meta, loc);
    }
    addError(tokRange(), "Expected \"meta\" but found " + std::string(foundText()));
  }
  if (level >= Level::member)
    addError(rangeOfIdentifier(loc), "Cannot use an \"import\" expression here without parentheses");
  SaveAndRestore allowIn(allow_in, true);
  lexer.keep_all_comments = true;
  if (tok() != T::t_open_paren) QIR_TRY_VOID(expected(T::t_open_paren));
  QIR_TRY_VOID(next());
  E::Import imp;
  // Until the visit pass records a string path, no record stands behind it.
  imp.import_record_index = E::Import::kNoRecord;
  for (const auto& c : lexer.keptComments()) imp.leading_comments.append(arena, js_ast::Comment{Loc{c.loc}, c.text});
  lexer.clearKeptComments();
  lexer.keep_all_comments = false;
  imp.expr = QIR_TRY(parseExpr(Level::comma));
  if (tok() == T::t_comma) {
    QIR_TRY_VOID(next());
    if (tok() != T::t_close_paren) {
      imp.options = QIR_TRY(parseExpr(Level::comma));
      // A trailing comma may follow either argument.
      if (tok() == T::t_comma) QIR_TRY_VOID(next());
    }
  }
  if (tok() != T::t_close_paren) QIR_TRY_VOID(expected(T::t_close_paren));
  QIR_TRY_VOID(next());
  allowIn.restore();
  return newExpr(imp, loc);
}

}  // namespace qir::js_parser
