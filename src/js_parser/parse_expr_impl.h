/*
 * Parses the front part of an expression and passes it to the suffix parser. parseExprCommon
 * counts the nesting, lets parsePrefix branch on the current token, and then returns the operand
 * or gives it to parseSuffix with the caller's level. Array and object literals may later prove to
 * be assignment patterns, so errors that matter only for values wait in a PendingExprErrors until
 * the closing bracket has been read. The lexer is shared state: text, number and position of a
 * token must be taken before next() moves on. Angle brackets are settled by reading ahead on the
 * lexer and then reverting or committing.
 */
#pragma once
// Expressions: the entry of the precedence climb, the prefix forms
// (identifiers, literals, array and object literals, angle-bracket forms)
// and the messages of expressions that turn out not to be ones.

#include "js_parser/feature_parser.h"
#include "js_parser/save_restore.h"

namespace qir::js_parser {

template <ParserFeatures F>
E::String FeatureParser<F>::currentString(bool rawText) {
  // Raw text is wrapped as it stands: it is not copied into the arena and skips the octal check
  // below.
  if (rawText || lexer.string_literal_is_raw) return E::String(lexer.string_literal_raw);
  // The offset is the current token's only when it lies inside it.
  if (int32_t at = lexer.legacy_octal_escape_loc;
      at >= static_cast<int32_t>(lexer.start) && at < static_cast<int32_t>(lexer.end)) [[unlikely]] {
    // Two characters cover a backslash and its first digit; further octal digits extend the range
    // to four at most. From the backslash, `\1012` gives length 4 and `\08` stays at 2. The size
    // test stops the loop at the end of the source.
    std::string_view text = sourceContents().substr(static_cast<size_t>(at));
    int32_t len = 2;
    while (len < 4 && static_cast<size_t>(len) < text.size() && text[len] >= '0' && text[len] <= '7') len++;
    noteLegacyOctal(StrictModeFeature::legacy_octal_escape, Range{Loc{at}, len});
  }
  // The decoded text is a view of the lexer's data, so it is copied into the arena to let the node
  // outlive the current token.
  std::u16string_view u = lexer.string_literal_utf16;
  return E::String(std::u16string_view(arena.copyArray(u.data(), u.size()), u.size()));
}

template <ParserFeatures F>
E::Number FeatureParser<F>::currentNumber() {
  std::string_view text = raw();
  // `017` and `089` both match, while `0`, `0.5` and `0x1f` do not, because their second character
  // is missing or no digit. raw() is the current token, so callers must come here before next().
  if (text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9') [[unlikely]]
    noteLegacyOctal(StrictModeFeature::legacy_octal_literal, tokRange());
  return E::Number{lexer.number};
}

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseExprCommon(Level level, PendingExprErrors* errors, ExprFlags flags) {
  QIR_TRY_VOID(enterNesting());
  NestingScope guard(*this);
  // Read before parsePrefix, which moves the lexer past the token that the annotation precedes.
  bool pureAnnotated = lexer.has_pure_comment_before;
  Expr prefix = QIR_TRY(parsePrefix(level, errors, flags));
  // A pure annotation marks the call or `new` that follows it: the member
  // accesses and calls are read first (`/* @__PURE__ */ a.b().c()`).
  if (pureAnnotated && level < Level::call) {
    // Only the outermost node of this first suffix run is marked. In `a.b().c()` that is the call
    // of `c`; if the run ends in a member access, as in `a().b`, neither cast matches and nothing
    // is marked. Looser operators are left to the second parseSuffix below, which has the caller's
    // level.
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
      // At either of these two recorded offsets the shortcut is off, so that parseSuffix sees the
      // token and decides how the expression ends.
      if (static_cast<int32_t>(lexer.start) != after_arrow_body_loc &&
          static_cast<int32_t>(lexer.start) != forbid_suffix_after_as_loc)
        return prefix;
      break;
    case T::t_comma:
      // In `[a, b]` items are read at Level::comma, so the comma ends the operand. At a lower
      // level it is the comma operator and must reach parseSuffix.
      if (level >= Level::comma && static_cast<int32_t>(lexer.start) != after_arrow_body_loc) return prefix;
      break;
    default: break;
  }
  return parseSuffix(prefix, level, errors, flags);
}

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parsePrefix(Level level, PendingExprErrors* errors, ExprFlags flags) {
  // Each successful branch leaves the lexer on the token after what it read, ready for
  // parseSuffix. A branch that breaks out of the switch ends at the unexpected-token error at the
  // bottom. The level lets a branch refuse a form that binds too loosely for its position, or
  // choose between two readings of the same token.
  Loc loc = tokLoc();
  switch (tok()) {
    case T::t_string_literal:
    case T::t_no_substitution_template_literal: {
      bool isTemplate = tok() == T::t_no_substitution_template_literal;
      // JavaScript permits an invalid escape only in a tagged template, and a template met as a
      // prefix has no tag.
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
      // The head is taken first because parseTemplateParts moves the lexer on to the
      // substitutions.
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
      // The operand is read at prefix level, so `-a * b` becomes `(-a) * b` and `!!a` nests.
      Expr value = QIR_TRY(parseExpr(Level::prefix));
      // JavaScript forbids `-a ** b` as ambiguous. The operand stops before `**`, which is why the
      // token is still there to be tested; in `-(a ** b)` the parentheses have already consumed
      // it.
      if (tok() == T::t_asterisk_asterisk) return unexpected();
      return newExpr(E::Unary{op, value}, loc);
    }
    case T::t_minus_minus:
    case T::t_plus_plus: {
      if (level > Level::postfix) return unexpected();
      Op::Code op = tok() == T::t_minus_minus ? Op::Code::un_pre_dec : Op::Code::un_pre_inc;
      QIR_TRY_VOID(next());
      Expr value = QIR_TRY(parseExpr(Level::prefix));
      // Whether the operand can be assigned to is known only once it is complete: `++a.b` is a
      // target, `++a()` is not.
      checkAssignTarget(value, TargetKind::simple);
      return newExpr(E::Unary{op, value}, loc);
    }
    case T::t_slash:
    case T::t_slash_equals: {
      // The lexer first reads a slash as division. Where an operand is expected it opens a regular
      // expression, so the token is scanned again; `/=x/` arrives here as the slash-equals token.
      // raw() below then spans the whole literal.
      QIR_TRY_VOID(lexer.scanRegExp());
      E::RegExp r{lexer.raw()};
      QIR_TRY_VOID(next());
      return newExpr(r, loc);
    }
    case T::t_private_identifier: {
      // A private name can stand alone only as the left side of `#x in obj`. With `in` turned off,
      // as in the head of a `for`, that form cannot be completed, so the name is refused.
      if (!allow_private_identifiers || !allow_in) break;
      std::string_view name = lexer.identifier;
      QIR_TRY_VOID(next());
      // The `in` is checked but not consumed: parseSuffix still needs it to build the binary
      // expression.
      if (tok() != T::t_in) QIR_TRY_VOID(expected(T::t_in));
      return newExpr(E::PrivateIdentifier{storeNameInRef(name)}, loc);
    }
    case T::t_identifier: return parseIdentifierExpr(loc, level, errors);
    case T::t_class: {
      Range classKeyword = tokRange();
      QIR_TRY_VOID(next());
      // The scope is opened for an unnamed class too, so that the popScope after parseClass always
      // has its partner.
      pushScopeForParsePass(Scope::Kind::class_name, loc);
      std::optional<LocRef> name;
      // In `class implements I {}` the word `implements` is no name. Strict mode reserved words
      // are left unread for the steps that follow.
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
    case T::t_this:
      // Outside every function and block: the module's own `this`.
      if (fn_or_arrow_data_parse.is_top_level && current_scope == module_scope) top_level_this = true;
      QIR_TRY_VOID(next());
      return Expr::empty(Expr::Tag::e_this, loc);
    // A range at -1 with length 0 stands for an absent `async` keyword.
    case T::t_function: return parseFnExpr(loc, false, Range{Loc{-1}, 0});
    case T::t_import: QIR_TRY_VOID(next()); return parseImportExpr(loc, level);
    case T::t_new: {
      QIR_TRY_VOID(next());
      if (tok() == T::t_dot) {
        QIR_TRY_VOID(next());
        // The raw text is compared, so `target` spelled with an escape is refused.
        if (tok() != T::t_identifier || raw() != "target") return unexpected();
        QIR_TRY_VOID(next());
        return Expr::empty(Expr::Tag::e_new_target, loc);
      }
      // Member level keeps the argument list out of the target: `new a.b(c)` gives the target
      // `a.b`, and `(c)` is read below as the arguments of `new`. With null for the errors, a
      // literal in the target logs its own at once.
      Expr target = QIR_TRY(parseExprCommon(Level::member, nullptr, flags));
      if constexpr (kTypeScript) {
        // `new a!()` has a type assertion with no effect on the value, so it is dropped. After a
        // line break the `!` is left alone.
        if (tok() == T::t_exclamation && !nl()) QIR_TRY_VOID(next());
        // `<` may open type arguments, as in `new Map<K, V>()`, or be a comparison, hence the
        // backtracking.
        if (tok() == T::t_less_than) trySkipTypeScriptTypeArgumentsWithBacktracking();
      }
      E::New n;
      n.target = target;
      // The list is optional: `new A` keeps the default args.
      if (tok() == T::t_open_paren) n.args = QIR_TRY(parseCallArgs());
      return newExpr(n, loc);
    }
    case T::t_super: {
      Range superRange = tokRange();
      QIR_TRY_VOID(next());
      if (tok() == T::t_dot || tok() == T::t_open_bracket) {
        // The error is logged but a super node is still returned, so parsing goes on with the
        // member access.
        if (!fn_or_arrow_data_parse.allow_super_property) addError(superRange, "Unexpected \"super\"");
        return Expr::empty(Expr::Tag::e_super, loc);
      }
      // The level test refuses `new super()`, whose target is read at member level. The token
      // stays on the parenthesis, so the suffix parser builds the call.
      if (tok() == T::t_open_paren && level < Level::call && fn_or_arrow_data_parse.allow_super_call) {
        super_call_locs.push_back(loc);
        return Expr::empty(Expr::Tag::e_super, loc);
      }
      addError(superRange, "Unexpected \"super\"");
      return Expr::empty(Expr::Tag::e_super, loc);
    }
    case T::t_open_paren: {
      QIR_TRY_VOID(next());
      // An arrow function can stand only at assignment level or looser, so there the parenthesis
      // may open a parameter list and parseParenExpr must decide. In `a * (b)` it can only group,
      // and the short path below is enough.
      if (level <= Level::assign) return parseParenExpr(loc, level, ParenExprOptions{Range{Loc{-1}, 0}});
      // Parentheses lift the ban on `in`, so `for (x = (a in b);;)` parses.
      SaveAndRestore allowIn(allow_in, true);
      Expr value = QIR_TRY(parseExpr(Level::lowest));
      // The tree has no node for parentheses, so the flag is what tells `([a])` from `[a]` later;
      // the two differ as assignment targets.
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
  // The name is the decoded word and the raw text is its spelling in the source. They differ when
  // the word contains an escape, and that is how the escaped keywords below are caught. Both are
  // taken before next(), since the cases below choose by the token after the word.
  std::string_view name = lexer.identifier;
  Range nameRange = tokRange();
  std::string_view rawText = raw();
  QIR_TRY_VOID(next());

  if (name == "await") {
    switch (fn_or_arrow_data_parse.await_mode) {
      // After this error the switch is left and the word goes on as a plain identifier, so parsing
      // continues.
      case KeywordMode::forbidden: addError(nameRange, "The keyword \"await\" cannot be used here."); break;
      case KeywordMode::as_operator: {
        if (rawText != "await") {
          addError(nameRange, "The keyword \"await\" cannot be escaped.");
          break;
        }
        if (fn_or_arrow_data_parse.is_top_level) top_level_await_keyword = nameRange;
        // While a list that may be arrow parameters is being read, the place is only noted,
        // because `await` is an error there only if an arrow follows.
        if (fn_or_arrow_data_parse.track_arrow_arg_errors)
          fn_or_arrow_data_parse.arrow_arg_errors.await_range = nameRange;
        Expr value = QIR_TRY(parseExpr(Level::prefix));
        // As with the unary operators, `await a ** b` is not allowed without parentheses.
        if (tok() == T::t_asterisk_asterisk) return unexpected();
        return newExpr(E::Await{value}, loc);
      }
      case KeywordMode::as_identifier:
        // `await x` where await is a name: say what was meant, and read it
        // as meant so that no second error follows.
        if (!nl()) {
          // Only tokens that cannot continue an expression after a name count as an operand.
          // `await (x)`, `await [x]` and `await + x` are valid uses of a variable called `await`,
          // and so are `of`, `as` and `satisfies` after it.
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
        // Yield binds as loosely as an assignment, so `a + yield b` is reported; the yield is
        // still parsed.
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
    // The raw text is tested here, so `async` spelled with an escape stays an ordinary name.
    return parseAsyncPrefixExpr(nameRange, level);
  }

  // In `a + x => x` the level is too high for an arrow, so `x` is returned as an identifier and
  // the arrow token is left to the caller.
  if (level <= Level::assign && tok() == T::t_equals_greater_than) {
    return parseArrowOfOneParam(newBinding(B::Identifier{storeNameInRef(name)}, loc), loc, false);
  }
  return identExpr(name, loc);
}

template <ParserFeatures F>
Expr FeatureParser<F>::newCallExpr(const E::Call& call, Loc loc) {
  // Without a visit pass, the scan records `require("x")` as it parses.
  if constexpr (kScanOnly) {
    // The size is tested before args[0] is touched. `require("x")` adds a record, while
    // `require(x)` and `require("x", y)` add none.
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
  // The flag looks at line breaks after the opening bracket, around commas and before the closing
  // bracket. A break inside an item does not count, so an object spread over several lines can sit
  // in a single-line array.
  bool isSingleLine = !nl();
  SaveAndRestore allowIn(allow_in, true);
  // Errors of the items are collected apart from the caller's until the token after the bracket
  // shows whether this is a value or a pattern.
  PendingExprErrors own;
  List<Expr> items;
  // A comma after a spread item: an error if the literal is assigned to.
  Loc commaAfterSpread{-1};
  while (tok() != T::t_close_bracket) {
    switch (tok()) {
      // A hole is added without consuming its comma, which the code after the switch does. So
      // `[a,,b]` gives `a`, a missing item and `b`, while `[a,]` gives one item.
      case T::t_comma: items.append(arena, Expr::missing(tokLoc())); break;
      case T::t_dot_dot_dot: {
        Loc dotsLoc = tokLoc();
        // This goes straight to the caller's record, not to `own`, so it is kept even when the
        // literal proves to be a pattern.
        if (errors) errors->array_spread_range = tokRange();
        QIR_TRY_VOID(next());
        Expr value = QIR_TRY(parseExprCommon(Level::comma, &own, {}));
        items.append(arena, newExpr(E::Spread{value}, dotsLoc));
        // Only the first such comma is kept; a negative start means none has been seen.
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
  // Restored before the next check, so that it runs under the caller's setting for `in`.
  allowIn.restore();
  // If a pattern is needed, `own` is dropped, since `[{a = 1}] = x` is valid.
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
      // Level::comma ends the spread value at the comma before the next property.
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
      // The property gets `own`, so that the default in `{a = 1}`, legal only in a pattern, can
      // wait for the closing brace.
      auto prop = QIR_TRY(parseProperty(js_ast::Property::Kind::normal, popts, &own));
      // parseProperty may succeed without yielding a property; nothing is added then.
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
  // Same rule as for arrays: in `({a = 1} = x)` the `=` after the brace makes the collected errors
  // void.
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
    // Stays false if the read-ahead fails at any step, because each next() returns before the flag
    // is set. The result of the lambda can therefore be ignored, and the text is then read as an
    // element.
    bool generic = false;
    auto lookAhead = [&]() -> Result<void> {
      QIR_TRY_VOID(next());
      while (tok() == T::t_const || tok() == T::t_in || (tok() == T::t_identifier && raw() == "out")) {
        // A word is a modifier only if a name or another modifier follows it. The copy of the
        // lexer lets the word be read again as the name.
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
        // `extends` may also be an attribute of an element: `<T extends="a">`, `<T extends>` and
        // `<T extends/>` are told apart by the token after it.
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
      // After type parameters the parentheses must be the parameters of an arrow, not a grouped
      // value.
      o.force_arrow = true;
      return parseParenExpr(loc, level, o);
    }
    // Inside an element the lexer follows other token rules. The plain next() after
    // parseJSXElement steps past the end of the element under the ordinary rules again.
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
    // `<T>(x) => x` and the cast `<T>(x)` both get here, so no arrow is forced and parseParenExpr
    // finds out which it is.
    if (r.ok() && tok() == T::t_open_paren) {
      tentative.commit();
      QIR_TRY_VOID(expect(T::t_open_paren));
      return parseParenExpr(loc, level, ParenExprOptions{Range{Loc{-1}, 0}});
    }
    // Backtrack means only that these are no type parameters, and a cast is tried next. Other
    // errors are real ones, but the quiet attempt kept them silent.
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
    // The cast leaves no node. Calling parsePrefix leaves any suffix to the caller, so `<T>x.y`
    // becomes plain `x.y`.
    return parsePrefix(level, errors, flags);
  } else {
    lexer.unexpected();
    return Error::SyntaxError;
  }
}

template <ParserFeatures F>
void FeatureParser<F>::logExprErrors(const PendingExprErrors& e) {
  if (e.bad_default_range) addError(*e.bad_default_range, "Unexpected \"=\"");
  if (e.bad_question_range) {
    // The message quotes the source text of the range, so it shows exactly what was written there.
    Range r = *e.bad_question_range;
    addError(r, "Unexpected " +
                    std::string(sourceContents().substr(static_cast<size_t>(r.loc.start), static_cast<size_t>(r.len))));
  }
}

template <ParserFeatures F>
void FeatureParser<F>::logOrDeferExprErrors(const PendingExprErrors& own, PendingExprErrors* outer) {
  // No outer record means no enclosing literal can still become a pattern, so the errors are
  // final.
  if (outer == nullptr) {
    logExprErrors(own);
    return;
  }
  // Only fields that are set are copied, so a later item without errors does not erase an earlier
  // one. A later error replaces the earlier: `[{a = 1}, {b = 2}]` passes on the second `=` and
  // reports one error, not two.
  if (own.bad_default_range) outer->bad_default_range = own.bad_default_range;
  if (own.bad_question_range) outer->bad_question_range = own.bad_question_range;
  if (own.array_spread_range) outer->array_spread_range = own.array_spread_range;
}

template <ParserFeatures F>
void FeatureParser<F>::logArrowArgErrors(const ArrowParamErrors& e) {
  // A length of zero means that no such expression was noted while the parameters were read.
  if (e.await_range.len > 0) addError(e.await_range, "Cannot use an \"await\" expression here");
  if (e.yield_range.len > 0) addError(e.yield_range, "Cannot use a \"yield\" expression here");
}

template <ParserFeatures F>
void FeatureParser<F>::maybeCommaSpreadError(std::optional<Loc> loc) {
  // The length is 1 because the range covers just the comma.
  if (loc) addError(Range{*loc, 1}, "Unexpected \",\" after rest pattern");
}

}  // namespace qir::js_parser
