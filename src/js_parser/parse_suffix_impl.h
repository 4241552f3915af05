/*
 * Reads whatever may follow an operand and grows one expression tree from it. parseSuffix gets the
 * expression read so far and a binding level; each turn of its loop wraps `left` in a larger node,
 * as long as the next token binds tighter than that level. Right operands go back through
 * parseExpr, and this recursion is what produces precedence and grouping. A token that binds too
 * loosely is normally left unread, so the enclosing loop can judge it at its own level. The
 * helpers for arguments, template parts and `import` each leave the lexer just past what they
 * read.
 */
#pragma once
// The suffix loop of the precedence climb (operators, member access,
// calls, optional chains, tagged templates) and the pieces it reads: call
// arguments, template parts and import expressions.

#include "js_parser/feature_parser.h"
#include "js_parser/save_restore.h"

namespace qir::js_parser {

// --- The suffix loop ------------------------------------------------------------

template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseSuffix(Expr left, Level level, PendingExprErrors* errors, ExprFlags flags) {
  // The shared step of the infix operators: it passes the operator, reads the right side at
  // rightLevel and folds both into `left`, which it changes by reference. Given the operator's own
  // level, it groups to the left: in `a - b - c` the right side of the first `-` stops at the
  // second, so the result is `(a - b) - c`. The node keeps the location of the old `left`, so a
  // chain starts where its first operand starts.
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
    // The role is cleared on every turn, so a case that keeps the chain alive has to put oldChain
    // back before it continues. In `a?.b.c` the `?.` makes a chain_start node and sets chain_link
    // for the next turn, where `.c` picks it up. An infix operator puts nothing back, and that
    // ends the chain.
    chain = js_ast::OptionalChain::none;
    // Right after an arrow function's body, no operator or call may attach to the arrow. Only a
    // comma may follow, and only for a caller at the lowest level: `() => {}, x` is a sequence,
    // while a `(` at this spot is left unread.
    if (static_cast<int32_t>(lexer.start) == after_arrow_body_loc) {
      while (tok() == T::t_comma && level == Level::lowest) {
        QIR_TRY_VOID(next());
        Expr right = QIR_TRY(parseExpr(Level::comma));
        left = newExpr(E::Binary{left, right, Op::Code::bin_comma}, left.loc);
      }
      return left;
    }
    // The position was set by the `as` case below. Loops further out reach the same token with the
    // same lexer.start and must refuse it too, or a looser level would accept what the inner loop
    // turned down.
    if (static_cast<int32_t>(lexer.start) == forbid_suffix_after_as_loc) return left;

    switch (tok()) {
      case T::t_dot: {
        QIR_TRY_VOID(next());
        // `a.#x` is stored as an index whose key is a private identifier, not as a Dot with a
        // name. After `super` a private name is reported as an error.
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
          // The name and its location belong to the current token, so both are taken before next()
          // moves on. Keywords count as names here, as in `a.default`.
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
              // `a?.<T>(x)`: the type arguments are skipped without leaving a node, and a `(` has
              // to come next. In plain JavaScript a `<` after `?.` is an error.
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
            // Inside brackets `in` is an operator again, even when the surrounding code has turned
            // it off, as in the head of a for loop. The old setting comes back before the closing
            // bracket is passed.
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
        // Whatever form the `?.` took, the accesses and calls that follow directly are links of
        // the chain it opened.
        chain = js_ast::OptionalChain::chain_link;
        continue;
      }
      case T::t_open_bracket: {
        // In a decorator expression the bracket is not an index: in `@dec [key]() {}` it opens the
        // computed name of the member being decorated.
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
        // A caller that asks for level call or above keeps the parenthesis for itself. The target
        // of `new` needs this, because in `new A(x)` the arguments belong to `new` and not to a
        // call of `A`.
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
        // The head text is taken while its token is still current, since parseTemplateParts starts
        // by stepping past it. The role is not put back at the end of this case, so a member
        // access after the template is an ordinary one.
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
        // After a line break `!` starts a new statement with a logical not, so it is never taken
        // as an assertion on the previous line.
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
        // A postfix operator must stand on the same line as its operand: `a`, line break, `++b` is
        // two statements.
        if (nl() || level >= Level::postfix) return left;
        Op::Code op = tok() == T::t_minus_minus ? Op::Code::un_post_dec : Op::Code::un_post_inc;
        // Checked on the bare operand, before it is wrapped in the Unary node. The kind `simple`
        // rules out patterns, so `[a]++` is reported, and the parse then goes on.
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
        // The right side is read one step looser than the operator itself, so it takes further
        // `**` tokens: `a ** b ** c` becomes `a ** (b ** c)`. A `*` still stops it, so `a ** b *
        // c` is `(a ** b) * c`.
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
          // Type arguments are tried before the level check, so an operand read at a high level,
          // such as the `A` in `new A<T>(x)`, drops them as well. On success they vanish and the
          // chain goes on, which keeps the call in `a?.b<T>()` a link. On failure the lexer is
          // back on `<` and the comparison below is read.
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
        // allow_in is off where a `for` head needs the word for itself: in `for (x in y)` the
        // expression `x` must stop here.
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
        // `(a?: T) => x` or `(a?, b) => x`: a `?` followed by `)`, `:` or `,` has no first branch,
        // so it can only mark an optional arrow parameter. Whether this is an arrow is not known
        // yet, so the range is noted in `errors` for the caller to settle later. Without that
        // record no arrow is possible and the token is an error at once.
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
        // The result is held instead of going through QIR_TRY, so that the return type flag is put
        // back first on success and failure alike.
        auto yesResult = parseExpr(Level::comma);
        forbidArrowReturnType.restore();
        if (!yesResult.ok()) return yesResult.error();
        Expr yes = *yesResult;
        // The grammar allows `in` freely only in the first branch. The setting is restored here,
        // so the second branch follows the caller's rule.
        allowIn.restore();
        if (tok() != T::t_colon) QIR_TRY_VOID(expected(T::t_colon));
        QIR_TRY_VOID(next());
        // Level comma lets this branch hold an assignment or another conditional and stops it at a
        // comma: `a ? b : c ? d : e` becomes `a ? b : (c ? d : e)`.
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
          // The outer case list admits sixteen tokens and fifteen are named above, so `&&=` is the
          // only one that arrives here. A new assignment token needs its own line, or it would
          // silently become `&&=`.
          default: op = Op::Code::bin_logical_and_assign; break;
        }
        // Only a plain `=` can destructure. `[a, b] = c` is checked element by element, while `[a]
        // += c` is reported as a bad target.
        checkAssignTarget(left, op == Op::Code::bin_assign ? TargetKind::pattern : TargetKind::simple);
        // One step below assign, so the right side can hold another assignment: `a = b = c`
        // becomes `a = (b = c)`.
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
                // These tokens need a target or callee on their left, and a bare `x as T` is
                // neither. Returning leaves only this loop; noting the position makes the outer
                // loops stop as well. In `(x as T) = y` the token after the type is `)`, so
                // nothing is noted and the assignment goes ahead.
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

// --- Calls, templates, import ---------------------------------------------------------

template <ParserFeatures F>
Result<List<Expr>> FeatureParser<F>::parseCallArgs() {
  // Starts on the `(` and ends past the `)`. An argument may use `in`, whatever the code around
  // the call allows.
  SaveAndRestore allowIn(allow_in, true);
  if (tok() != T::t_open_paren) QIR_TRY_VOID(expected(T::t_open_paren));
  QIR_TRY_VOID(next());
  List<Expr> args;
  while (tok() != T::t_close_paren) {
    Loc loc = tokLoc();
    bool isSpread = tok() == T::t_dot_dot_dot;
    if (isSpread) QIR_TRY_VOID(next());
    // Level comma stops each argument at the comma that separates it from the next. After a
    // trailing comma the loop condition meets the `)`, so `f(a,)` has one argument, and `f()`
    // never enters the loop.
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

// Starts on the template head, whose text the caller must already have taken, and ends past the
// closing backtick. Each part pairs a value with the text after it: a head `a`, `${x}`, `b`,
// `${y}`, `c` gives the parts (x, `b`) and (y, `c`). A head is always followed by at least one
// substitution, hence the capacity of 1.
template <ParserFeatures F>
Result<List<E::TemplatePart>> FeatureParser<F>::parseTemplateParts(bool tagged) {
  List<E::TemplatePart> parts = List<E::TemplatePart>::withCapacity(arena, 1);
  SaveAndRestore allowIn(allow_in, true);
  QIR_TRY_VOID(next());
  while (true) {
    Expr value = QIR_TRY(parseExpr(Level::lowest));
    Loc tailLoc = tokLoc();
    if (tok() != T::t_close_brace) QIR_TRY_VOID(expected(T::t_close_brace));
    // The lexer read the `}` as ordinary punctuation. It has to be scanned again as template text
    // from there, which yields either a middle or a tail token.
    QIR_TRY_VOID(rescanTemplateContinuation());
    // A tagged template may hold an invalid escape, because its tag function can still read the
    // raw text. In an untagged one it is a syntax error.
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

// Runs with `import` already read and `loc` at that word. It returns either `import.meta` or an
// `import(...)` expression. A static import statement is not read here.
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
  // At level member the expression would be, for example, the target of `new`, where `new
  // import(x)` is not allowed. The error is logged and reading goes on.
  if (level >= Level::member)
    addError(rangeOfIdentifier(loc), "Cannot use an \"import\" expression here without parentheses");
  SaveAndRestore allowIn(allow_in, true);
  // Must be set before the `(` is passed, because the step past it is the one that scans the
  // comments in front of the first argument. They are copied into the node, then cleared and
  // switched off before the argument itself is read.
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
    // A `)` right after the comma means a trailing comma, so options stays unset.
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
