/*
 * Moves the lexer over TypeScript syntax that leaves no trace in the output, and builds nodes for
 * the few declarations that do. The type skippers climb precedence as the expression parser does:
 * skipTypeScriptTypePrefix reads one operand and skipTypeScriptTypeWithOpts loops over what
 * follows it. Where the same tokens could be a type or an expression, a reader runs inside a
 * TentativeParse and keeps its position only on success. Declarations either return an empty
 * s_type_script statement or declare symbols and scopes, and each scope pushed must be popped or
 * discarded on every path, errors included.
 */
#pragma once
// TypeScript: skipping types, speculative readers, and the declaration
// forms (type aliases, interfaces, namespaces, enums, import-equals,
// decorators).

#include "js_parser/feature_parser.h"
#include "js_parser/save_restore.h"

namespace qir::js_parser {

namespace ts_words {
// Sorts the words that the lexer delivers as plain identifiers but that act differently inside a
// type. Words with a token of their own, such as `void` or `typeof`, are handled by that token.
enum class Kind : uint8_t { primitive, prefix, unique, abstract, asserts };
inline std::optional<Kind> lookup(std::string_view w) {
  // The bounds are the shortest and longest words of the table, `any` with 3 letters and
  // `undefined` with 9. A new word outside them is never found unless the bounds move too.
  if (w.size() < 3 || w.size() > 9) return std::nullopt;
  static constexpr std::pair<std::string_view, Kind> kTable[] = {
      {"any", Kind::primitive},     {"never", Kind::primitive},  {"object", Kind::primitive},
      {"number", Kind::primitive},  {"string", Kind::primitive}, {"bigint", Kind::primitive},
      {"symbol", Kind::primitive},  {"unknown", Kind::primitive}, {"boolean", Kind::primitive},
      {"undefined", Kind::primitive}, {"keyof", Kind::prefix},   {"infer", Kind::prefix},
      {"readonly", Kind::prefix},   {"unique", Kind::unique},    {"abstract", Kind::abstract},
      {"asserts", Kind::asserts},
  };
  for (const auto& [word, kind] : kTable)
    if (word == w) return kind;
  return std::nullopt;
}
}  // namespace ts_words

// Skips one type and stops at the first token that doesn't belong to it or binds no tighter than
// `level`. In `A & B | C` the call for `B` runs at bitwise_and and returns at `|`, which the outer
// loop then takes. The options go only to the first operand, since what they allow can stand only
// at the start of a return type.
template <ParserFeatures F>
Result<void> FeatureParser<F>::skipTypeScriptTypeWithOpts(Level level, SkipTypeOptions opts) {
  // Types nest by recursion through this method, so each level is counted before going deeper.
  QIR_TRY_VOID(enterNesting());
  NestingScope guard(*this);
  QIR_TRY_VOID(skipTypeScriptTypePrefix(opts));
  while (true) {
    switch (tok()) {
      case T::t_ampersand:
        if (level >= Level::bitwise_and) return success();
        QIR_TRY_VOID(next());
        QIR_TRY_VOID(skipTypeScriptType(Level::bitwise_and));
        continue;
      case T::t_bar:
        if (level >= Level::bitwise_or) return success();
        QIR_TRY_VOID(next());
        QIR_TRY_VOID(skipTypeScriptType(Level::bitwise_or));
        continue;
      // Qualified names such as `A.B.C`, and also the member after an import type, as in
      // `import("m").T`. Keywords are accepted as names.
      case T::t_dot:
        QIR_TRY_VOID(next());
        if (!isIdentifierOrKeyword()) QIR_TRY_VOID(expected(T::t_identifier));
        QIR_TRY_VOID(next());
        // A `<` on the next line starts a call signature of a type literal.
        if (!nl()) QIR_TRY(skipTypeScriptTypeArguments(false));
        continue;
      case T::t_exclamation:
        if (nl()) return success();
        QIR_TRY_VOID(next());
        continue;
      case T::t_open_bracket:
        // On the same line this is `T[]` or `T["key"]`. On a new line the bracket may open the
        // next member of an object type or class, so the type ends here.
        if (nl()) return success();
        QIR_TRY_VOID(next());
        if (tok() != T::t_close_bracket) QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
        QIR_TRY_VOID(expect(T::t_close_bracket));
        continue;
      case T::t_extends:
        if (level >= Level::conditional || nl()) return success();
        QIR_TRY_VOID(next());
        {
          // While the part between `extends` and `?` is read, the flag tells the `infer` case that
          // a following `?` belongs to this conditional. The block ends the flag's life before the
          // two branches, which may hold conditionals of their own.
          SaveAndRestore inConditionalExtends(in_conditional_extends_, true);
          // Level conditional makes the inner type stop at a further `extends` or at the `?`. Both
          // branches use the lowest level, so `A extends B ? C : D extends E ? F : G` nests in the
          // false branch.
          QIR_TRY_VOID(skipTypeScriptType(Level::conditional));
        }
        QIR_TRY_VOID(expect(T::t_question));
        QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
        QIR_TRY_VOID(expect(T::t_colon));
        QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
        continue;
      default: return success();
    }
  }
}

// Skips a single operand with whatever belongs in front of it. The outer loop exists for words
// that only introduce another operand: after a leading `|` or `&`, `abstract` before `new`, or
// `typeof` before `import`, `continue` looks at the next token afresh.
template <ParserFeatures F>
Result<void> FeatureParser<F>::skipTypeScriptTypePrefix(SkipTypeOptions opts) {
  while (true) {
    switch (tok()) {
      case T::t_no_substitution_template_literal:
      case T::t_numeric_literal:
      case T::t_string_literal:
      case T::t_big_integer_literal:
      case T::t_const:
      case T::t_false:
      case T::t_null:
      case T::t_true:
      case T::t_void: return next();
      // A template literal type holds types, not expressions, in its substitutions. After each one
      // the `}` is scanned again as template text, and the loop runs until the tail.
      case T::t_template_head:
        while (true) {
          QIR_TRY_VOID(next());
          QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
          if (tok() != T::t_close_brace) QIR_TRY_VOID(expected(T::t_close_brace));
          QIR_TRY_VOID(rescanTemplateContinuation());
          if (tok() == T::t_template_tail) return next();
          if (tok() != T::t_template_middle) return unexpected();
        }
      case T::t_ampersand:
      case T::t_bar: QIR_TRY_VOID(next()); continue;
      case T::t_less_than:
        QIR_TRY_VOID(skipTypeScriptTypeParameters());
        return skipTypeScriptParenOrFnType();
      case T::t_minus:
        QIR_TRY_VOID(next());
        if (tok() == T::t_big_integer_literal) return next();
        return expect(T::t_numeric_literal);
      case T::t_open_brace: return skipTypeScriptObjectType();
      // Tuple types. A label needs no lookahead, because it passes as a type itself: in `[x?:
      // number]` the `x` is skipped as a type, then the `?`, then the colon and the real type. An
      // empty tuple and a trailing comma both leave through the check for `]`.
      case T::t_open_bracket:
        QIR_TRY_VOID(next());
        while (true) {
          if (tok() == T::t_dot_dot_dot) QIR_TRY_VOID(next());
          if (tok() == T::t_close_bracket) break;
          QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
          if (tok() == T::t_question) QIR_TRY_VOID(next());
          if (tok() == T::t_colon) {
            QIR_TRY_VOID(next());
            QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
          }
          if (tok() != T::t_comma) break;
          QIR_TRY_VOID(next());
        }
        return expect(T::t_close_bracket);
      case T::t_open_paren:
        // `(a: A) => B` and `(A)` start alike, so the function form is tried first. If it
        // succeeds, the `=>` has been passed as well and only the return type remains; otherwise
        // the lexer is back on the `(`.
        if (trySkipTypeScriptArrowArgsWithBacktracking()) return skipTypescriptReturnType();
        QIR_TRY_VOID(expect(T::t_open_paren));
        QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
        return expect(T::t_close_paren);
      case T::t_identifier: {
        // The word is taken before next(), because the cases below look at it while the lexer is
        // already on the following token.
        std::string_view word = lexer.identifier;
        auto kind = ts_words::lookup(word);
        QIR_TRY_VOID(next());
        bool typeName = true;
        bool predicate = true;
        if (kind) {
          switch (*kind) {
            // A built-in type takes no type arguments, so a `<` after `string` is left alone.
            case ts_words::Kind::primitive: typeName = false; break;
            case ts_words::Kind::prefix:
              if (word == "infer" && tok() == T::t_identifier) {
                QIR_TRY_VOID(next());
                // `infer U extends C` takes a constraint unless the
                // `extends` starts a conditional type.
                if (tok() == T::t_extends && !nl()) {
                  TentativeParse tentative(lexer, /*quiet=*/true);
                  auto r = next();
                  if (r.ok()) r = skipTypeScriptType(Level::conditional);
                  // Inside the `extends` part of a conditional the constraint is kept even before
                  // a `?`: in `T extends infer U extends string ? A : B` that `?` belongs to the
                  // outer conditional. Elsewhere a `?` shows that the `extends` began a
                  // conditional, so without a commit the lexer goes back to it and the caller's
                  // loop reads it.
                  bool keep = r.ok() && (in_conditional_extends_ || tok() != T::t_question);
                  if (keep) tentative.commit();
                }
                return success();
              }
              // Level prefix stops before `|` and `&`, so `keyof A | B` means `(keyof A) | B`. A
              // bracket is still taken, so `readonly T[]` covers the whole array type.
              return skipTypeScriptType(Level::prefix);
            case ts_words::Kind::unique:
              // Without `symbol` behind it, `unique` is an ordinary type name and goes on below as
              // one. The same holds for `abstract` without `new`.
              if (tok() == T::t_identifier && raw() == "symbol") return next();
              break;
            case ts_words::Kind::abstract:
              if (tok() == T::t_new) continue;
              break;
            case ts_words::Kind::asserts:
              // `asserts x is T` or just `asserts x`, valid only as a return type. The parameter
              // name is passed here and the check below picks up the `is`. Where the conditions
              // fail, `asserts` is a type name.
              if (opts.is_return_type && !nl() && (tok() == T::t_identifier || tok() == T::t_this)) {
                QIR_TRY_VOID(next());
                typeName = false;
              }
              break;
          }
        }
        // `x is T`: the word just read was a parameter and not a type, and the type after `is`
        // completes the predicate. On a new line `is` may be the name of the next member.
        if (predicate && tok() == T::t_identifier && raw() == "is" && !nl()) {
          QIR_TRY_VOID(next());
          return skipTypeScriptType(Level::lowest);
        }
        if (typeName && !nl()) QIR_TRY(skipTypeScriptTypeArguments(false));
        return success();
      }
      case T::t_import:
        QIR_TRY_VOID(next());
        // `typeof import.meta`: the type of a value.
        if (tok() == T::t_dot) {
          QIR_TRY_VOID(next());
          if (tok() != T::t_identifier || raw() != "meta") {
            lexer.expectedString("\"meta\"");
            return Error::SyntaxError;
          }
          return next();
        }
        QIR_TRY_VOID(expect(T::t_open_paren));
        QIR_TRY_VOID(expect(T::t_string_literal));
        // `import("m", { with: { "resolution-mode": "import" } })`.
        if (tok() == T::t_comma) {
          QIR_TRY_VOID(next());
          // A comma directly before the `)` is a trailing one. The options object is read with the
          // expression parser and its result is dropped.
          if (tok() != T::t_close_paren) {
            QIR_TRY(parseExpr(Level::comma));
            if (tok() == T::t_comma) QIR_TRY_VOID(next());
          }
        }
        return expect(T::t_close_paren);
      case T::t_new:
        QIR_TRY_VOID(next());
        QIR_TRY_VOID(skipTypeScriptTypeParameters());
        return skipTypeScriptParenOrFnType();
      case T::t_this:
        QIR_TRY_VOID(next());
        if (tok() == T::t_identifier && raw() == "is" && !nl()) {
          QIR_TRY_VOID(next());
          return skipTypeScriptType(Level::lowest);
        }
        return success();
      case T::t_typeof:
        QIR_TRY_VOID(next());
        if (tok() == T::t_import) continue;
        // The operand of `typeof` is a value, so only a dotted name is read here. An index such as
        // `typeof a["b"]` is left for the caller's loop.
        while (true) {
          if (!isIdentifierOrKeyword()) QIR_TRY_VOID(expected(T::t_identifier));
          QIR_TRY_VOID(next());
          if (tok() != T::t_dot) break;
          QIR_TRY_VOID(next());
        }
        // `typeof f<string>`: the type of an instantiation.
        if (!nl()) QIR_TRY(skipTypeScriptTypeArguments(false));
        return success();
      default:
        // During a quiet attempt nothing is logged, and the Backtrack error makes the caller
        // rewind. In an ordinary read the message is logged before the error goes up.
        if (!lexer.log_disabled) lexer.unexpected();
        return Error::Backtrack;
    }
  }
}

// Skips the braces of an object type, a mapped type or an interface body. One loop covers all
// member forms loosely, since nothing is kept: an optional key, then type parameters, then either
// a colon with a type or a parameter list.
template <ParserFeatures F>
Result<void> FeatureParser<F>::skipTypeScriptObjectType() {
  QIR_TRY_VOID(expect(T::t_open_brace));
  Progress progress;
  while (tok() != T::t_close_brace) {
    QIR_TRY_VOID(requireProgress(progress));
    if (tok() == T::t_end_of_file) {
      QIR_TRY_VOID(expected(T::t_close_brace));
      return Error::SyntaxError;
    }
    // The sign of a mapped type modifier, as in `-readonly [K in T]`.
    if (tok() == T::t_minus || tok() == T::t_plus) QIR_TRY_VOID(next());
    bool foundKey = false;
    // Takes modifiers and the key in one run, so `readonly`, `get` or `static` need no list and
    // can also be keys themselves. Untyped members on separate lines may be taken together, which
    // changes nothing because no member is recorded.
    while (isIdentifierOrKeyword() || tok() == T::t_numeric_literal || tok() == T::t_string_literal) {
      QIR_TRY_VOID(next());
      foundKey = true;
    }
    if (tok() == T::t_open_bracket) {
      QIR_TRY_VOID(next());
      // The first type stands for three things: the parameter of an index signature `[k: string]`,
      // the variable of a mapped type `[K in T as N]`, or a computed key such as
      // `[Symbol.iterator]`. The token after it decides which.
      QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
      if (tok() == T::t_in) {
        QIR_TRY_VOID(next());
        QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
        if (tok() == T::t_identifier && raw() == "as") {
          QIR_TRY_VOID(next());
          QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
        }
      } else if (tok() == T::t_colon) {
        QIR_TRY_VOID(next());
        QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
      }
      QIR_TRY_VOID(expect(T::t_close_bracket));
      // Optional marks of mapped types, `+?` and `-?` included, where the sign comes first.
      if (tok() == T::t_plus || tok() == T::t_minus) QIR_TRY_VOID(next());
      if (tok() == T::t_question || tok() == T::t_exclamation) QIR_TRY_VOID(next());
      foundKey = true;
    } else if (foundKey && (tok() == T::t_question || tok() == T::t_exclamation)) {
      QIR_TRY_VOID(next());
    }
    QIR_TRY_VOID(skipTypeScriptTypeParameters());
    if (tok() == T::t_colon) {
      // A colon needs a key in front of it, while a parameter list doesn't: `{ (x: A): B }` is a
      // call signature.
      if (!foundKey) QIR_TRY_VOID(expected(T::t_identifier));
      QIR_TRY_VOID(next());
      QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
    } else if (tok() == T::t_open_paren) {
      QIR_TRY_VOID(skipTypescriptFnArgs());
      if (tok() == T::t_colon) {
        QIR_TRY_VOID(next());
        QIR_TRY_VOID(skipTypescriptReturnType());
      }
    } else if (!foundKey) {
      if (!lexer.log_disabled) lexer.unexpected();
      return lexer.log_disabled ? Error::Backtrack : Error::SyntaxError;
    }
    switch (tok()) {
      case T::t_close_brace: break;
      case T::t_comma:
      case T::t_semicolon: QIR_TRY_VOID(next()); break;
      default:
        // A member may end at a comma, a semicolon, the closing brace or simply a line break. Two
        // members on one line with nothing between them are an error.
        if (!nl()) {
          if (!lexer.log_disabled) lexer.unexpected();
          return lexer.log_disabled ? Error::Backtrack : Error::SyntaxError;
        }
        break;
    }
  }
  return expect(T::t_close_brace);
}

// Skips a parameter list from `(` to `)`. It also serves as the test that tells a function type
// from a parenthesized type: `(string | number)` starts like a parameter named `string`, but the
// `|` is neither `,` nor `)`, so it fails and the caller can rewind.
template <ParserFeatures F>
Result<void> FeatureParser<F>::skipTypescriptFnArgs() {
  QIR_TRY_VOID(expect(T::t_open_paren));
  while (tok() != T::t_close_paren) {
    if (tok() == T::t_dot_dot_dot) QIR_TRY_VOID(next());
    QIR_TRY_VOID(skipTypeScriptBinding());
    if (tok() == T::t_question) QIR_TRY_VOID(next());
    if (tok() == T::t_colon) {
      QIR_TRY_VOID(next());
      QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
    }
    if (tok() != T::t_comma) break;
    QIR_TRY_VOID(next());
  }
  return expect(T::t_close_paren);
}

// Skips a parameter name or a destructuring pattern without declaring anything. Default values are
// not accepted, since parameters in a type have none.
template <ParserFeatures F>
Result<void> FeatureParser<F>::skipTypeScriptBinding() {
  QIR_TRY_VOID(enterNesting());
  NestingScope guard(*this);
  switch (tok()) {
    case T::t_identifier:
    case T::t_this: return next();
    case T::t_open_brace:
      QIR_TRY_VOID(next());
      while (tok() != T::t_close_brace) {
        if (tok() == T::t_dot_dot_dot) {
          // A rest property: `{ a, ...rest }`.
          QIR_TRY_VOID(next());
          QIR_TRY_VOID(skipTypeScriptBinding());
        } else if (tok() == T::t_identifier) {
          QIR_TRY_VOID(next());
          if (tok() == T::t_colon) {
            QIR_TRY_VOID(next());
            QIR_TRY_VOID(skipTypeScriptBinding());
          }
        } else if (tok() == T::t_numeric_literal || tok() == T::t_string_literal || isIdentifierOrKeyword()) {
          QIR_TRY_VOID(next());
          // A number, string or keyword can't name a variable, so such a key needs a colon and a
          // target, as in `{ default: d }`. A plain identifier may stand alone as shorthand.
          QIR_TRY_VOID(expect(T::t_colon));
          QIR_TRY_VOID(skipTypeScriptBinding());
        } else {
          if (!lexer.log_disabled) lexer.unexpected();
          return Error::Backtrack;
        }
        if (tok() != T::t_comma) break;
        QIR_TRY_VOID(next());
      }
      return expect(T::t_close_brace);
    case T::t_open_bracket:
      QIR_TRY_VOID(next());
      while (tok() == T::t_comma) QIR_TRY_VOID(next());
      while (tok() != T::t_close_bracket) {
        if (tok() == T::t_dot_dot_dot) QIR_TRY_VOID(next());
        QIR_TRY_VOID(skipTypeScriptBinding());
        if (tok() != T::t_comma) break;
        QIR_TRY_VOID(next());
      }
      return expect(T::t_close_bracket);
    default: return Error::Backtrack;
  }
}

// Used where a generic parameter list or `new` has already been read. The function form counts
// only if a `=>` follows the parameters; otherwise the parentheses hold a type.
template <ParserFeatures F>
Result<void> FeatureParser<F>::skipTypeScriptParenOrFnType() {
  TentativeParse tentative(lexer, /*quiet=*/true);
  auto r = skipTypescriptFnArgs();
  if (r.ok() && tok() == T::t_equals_greater_than) {
    // The step past `=>` belongs to the attempt, so its result is kept until the position is
    // committed. Only then is an error passed on.
    auto n = next();
    tentative.commit();
    if (!n.ok()) return n.error();
    return skipTypescriptReturnType();
  }
  // The rewind has to happen here and not at the end of the method, because the second reading
  // starts again from the same `(`.
  tentative.revert();
  QIR_TRY_VOID(expect(T::t_open_paren));
  QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
  return expect(T::t_close_paren);
}

// Skips `<T extends A = B, ...>` and does nothing if there is no `<`, so callers may call it
// without looking first.
template <ParserFeatures F>
Result<void> FeatureParser<F>::skipTypeScriptTypeParameters() {
  if (tok() != T::t_less_than) return success();
  QIR_TRY_VOID(next());
  while (true) {
    // Variance and const modifiers: `<in T>`, `<out T>`, `<const T>`.
    while ((tok() == T::t_const || tok() == T::t_in || (tok() == T::t_identifier && raw() == "out"))) {
      TentativeParse tentative(lexer);
      QIR_TRY_VOID(next());
      // The modifier words can be told from a name only by what follows. In `<out T>` the word is
      // followed by a name and is passed; in `<out>` or `<out extends A>` it is the parameter's
      // own name, so the lexer goes back and the name is read below.
      if (tok() != T::t_identifier && tok() != T::t_in && tok() != T::t_const) {
        tentative.revert();
        break;
      }
      tentative.commit();
    }
    QIR_TRY_VOID(expect(T::t_identifier));
    if (tok() == T::t_extends) {
      QIR_TRY_VOID(next());
      QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
    }
    if (tok() == T::t_equals) {
      QIR_TRY_VOID(next());
      QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
    }
    if (tok() != T::t_comma) break;
    QIR_TRY_VOID(next());
    // Allows the trailing comma of `<T,>`, the usual way to write a generic arrow function in a
    // file with JSX.
    if (tok() == T::t_greater_than) break;
  }
  return lexer.expectGreaterThan(false);
}

// Returns false without moving if no `<` is next, and true after skipping a whole list. At least
// one type is required, so `<>` is an error.
template <ParserFeatures F>
Result<bool> FeatureParser<F>::skipTypeScriptTypeArguments(bool isInsideJSXElement) {
  switch (tok()) {
    // The lexer joins characters greedily: `f<<T>(x: T) => T>` starts with a `<<` token. These
    // tokens are let through so that expectLessThan can take the first `<` and leave the rest.
    case T::t_less_than:
    case T::t_less_than_equals:
    case T::t_less_than_less_than:
    case T::t_less_than_less_than_equals: break;
    default: return false;
  }
  QIR_TRY_VOID(lexer.expectLessThan(false));
  while (true) {
    QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
    if (tok() != T::t_comma) break;
    QIR_TRY_VOID(next());
  }
  QIR_TRY_VOID(lexer.expectGreaterThan(isInsideJSXElement));
  return true;
}

// Decides, with the lexer just past the closing `>`, whether the skipped text really was a list of
// type arguments. True keeps that reading; false makes the caller rewind and read comparisons.
template <ParserFeatures F>
bool FeatureParser<F>::canFollowTypeArgumentsInExpression() const {
  switch (tok()) {
    // A call or a tagged template.
    case T::t_open_paren:
    case T::t_no_substitution_template_literal:
    case T::t_template_head: return true;
    // `a < b > c`, `a<b>>c` and `a < b > +c` stay comparisons.
    case T::t_less_than:
    case T::t_greater_than:
    case T::t_plus:
    case T::t_minus: return false;
    default: break;
  }
  // An instantiation expression (`f<T>`, `Option.none<A>,`) ends at a line
  // break, before a binary operator or before what cannot start an operand.
  if (nl()) return true;
  switch (tok()) {
    case T::t_asterisk:
    case T::t_asterisk_asterisk:
    case T::t_slash:
    case T::t_percent:
    case T::t_less_than_less_than:
    case T::t_greater_than_greater_than:
    case T::t_greater_than_greater_than_greater_than:
    case T::t_less_than_equals:
    case T::t_greater_than_equals:
    case T::t_equals_equals:
    case T::t_equals_equals_equals:
    case T::t_exclamation_equals:
    case T::t_exclamation_equals_equals:
    case T::t_ampersand:
    case T::t_ampersand_ampersand:
    case T::t_bar:
    case T::t_bar_bar:
    case T::t_caret:
    case T::t_question_question:
    case T::t_instanceof: return true;
    // Where `in` is no operator, as in the head of a for loop, it doesn't count as a binary
    // operator here either.
    case T::t_in: return allow_in;
    // What starts an operand.
    case T::t_identifier: return raw() == "as" || raw() == "satisfies";
    // With one of these next, the `>` has a right operand: `a < b > 1` is read as two comparisons.
    case T::t_escaped_keyword:
    case T::t_private_identifier:
    case T::t_numeric_literal:
    case T::t_big_integer_literal:
    case T::t_string_literal:
    case T::t_open_bracket:
    case T::t_open_brace:
    case T::t_slash_equals:
    case T::t_exclamation:
    case T::t_tilde:
    case T::t_plus_plus:
    case T::t_minus_minus:
    case T::t_at:
    case T::t_this:
    case T::t_super:
    case T::t_null:
    case T::t_true:
    case T::t_false:
    case T::t_function:
    case T::t_class:
    case T::t_new:
    case T::t_typeof:
    case T::t_void:
    case T::t_delete:
    case T::t_import:
    case T::t_syntax_error: return false;
    // Mostly closers and separators, as in `[f<T>, x]` or `g(f<T>)`, where a comparison would lack
    // its right side.
    default: return true;
  }
}

template <ParserFeatures F>
bool FeatureParser<F>::trySkipTypeScriptTypeArgumentsWithBacktracking() {
  TentativeParse tentative(lexer, /*quiet=*/true);
  // For `a < b` the attempt fails for want of a `>`. In `f(a < b, c > (d))` it succeeds, since `b,
  // c` reads as a list and `(` follows, so `f` gets one argument, the call `a(d)`. TypeScript
  // settles this ambiguity the same way.
  auto r = skipTypeScriptTypeArguments(false);
  bool ok = r.ok() && canFollowTypeArgumentsInExpression();
  // Any failure, the backtrack signal or another error, puts the lexer
  // back; the ordinary reading then reports a real error itself.
  if (ok) tentative.commit();
  return ok;
}

// Tells the return type in `(a): T => x` from a colon that belongs to something else, such as a
// conditional. On success the lexer stands on the `=>`, which is checked but not passed.
template <ParserFeatures F>
bool FeatureParser<F>::trySkipTypeScriptArrowReturnTypeWithBacktracking() {
  TentativeParse tentative(lexer, /*quiet=*/true);
  auto attempt = [&]() -> Result<void> {
    QIR_TRY_VOID(expect(T::t_colon));
    QIR_TRY_VOID(skipTypescriptReturnType());
    if (tok() != T::t_equals_greater_than) return Error::Backtrack;
    return success();
  };
  bool ok = attempt().ok();
  if (ok) tentative.commit();
  return ok;
}

template <ParserFeatures F>
bool FeatureParser<F>::trySkipTypeScriptArrowArgsWithBacktracking() {
  TentativeParse tentative(lexer, /*quiet=*/true);
  auto attempt = [&]() -> Result<void> {
    QIR_TRY_VOID(skipTypescriptFnArgs());
    // Here the `=>` is passed as part of the attempt, so a caller that gets true goes straight on
    // to the return type.
    return expect(T::t_equals_greater_than);
  };
  bool ok = attempt().ok();
  if (ok) tentative.commit();
  return ok;
}

// --- Declarations -----------------------------------------------------------------

template <ParserFeatures F>
Result<void> FeatureParser<F>::skipTypeScriptTypeStmt(ParseStatementOptions opts) {
  // `export type { A } from "m"`: the clause and the path are parsed for their syntax and their
  // results are dropped, so no export comes of it.
  if (opts.is_export && tok() == T::t_open_brace) {
    QIR_TRY(parseExportClause());
    if (tok() == T::t_identifier && raw() == "from") {
      QIR_TRY_VOID(next());
      QIR_TRY(parsePath());
    }
    if (tok() == T::t_semicolon) return next();
    if (!nl() && tok() != T::t_end_of_file && tok() != T::t_close_brace) {
      QIR_TRY_VOID(expected(T::t_semicolon));
      return next();
    }
    return success();
  }
  // The name is taken before expect() steps past it. At module level it is noted as a type, since
  // no symbol is declared for it.
  std::string_view name = lexer.identifier;
  QIR_TRY_VOID(expect(T::t_identifier));
  if (opts.is_module_scope) local_type_names[name] = true;
  QIR_TRY_VOID(skipTypeScriptTypeParameters());
  QIR_TRY_VOID(expect(T::t_equals));
  QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
  return semicolon();
}

template <ParserFeatures F>
Result<void> FeatureParser<F>::skipTypeScriptInterfaceStmt(ParseStatementOptions opts) {
  std::string_view name = lexer.identifier;
  QIR_TRY_VOID(expect(T::t_identifier));
  if (opts.is_module_scope) local_type_names[name] = true;
  QIR_TRY_VOID(skipTypeScriptTypeParameters());
  if (tok() == T::t_extends) {
    QIR_TRY_VOID(next());
    while (true) {
      QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
      if (tok() != T::t_comma) break;
      QIR_TRY_VOID(next());
    }
  }
  if (tok() == T::t_identifier && raw() == "implements") {
    QIR_TRY_VOID(next());
    while (true) {
      QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
      if (tok() != T::t_comma) break;
      QIR_TRY_VOID(next());
    }
  }
  // The closing brace ends an interface, so no semicolon is asked for, unlike a type alias.
  return skipTypeScriptObjectType();
}

template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseTypeScriptNamespaceStmt(Loc loc, ParseStatementOptions& opts) {
  // `namespace A.B.C` nests one statement per dot.
  QIR_TRY_VOID(enterNesting());
  NestingScope guard(*this);
  Loc nameLoc = tokLoc();
  std::string_view nameText = tok() == T::t_string_literal ? lexer.stringLiteralUTF8() : lexer.identifier;
  QIR_TRY_VOID(next());
  // The index is kept so that the scope can be thrown away if the namespace turns out to leave no
  // code.
  size_t scopeIndex = pushScopeForParsePass(Scope::Kind::entry, loc);
  // Cleared for the body, so that afterwards it shows only what this body set. It has to be read
  // into bodySetFlag before the restore, which brings back the enclosing namespace's value.
  SaveAndRestore declareExport(declare_export_in_namespace, false);
  // The body runs in a lambda so that its early returns on error end up in one place, where the
  // scope is popped.
  auto body = [&]() -> Result<List<Stmt>> {
    List<Stmt> stmts;
    if (tok() == T::t_dot) {
      Loc dotLoc = tokLoc();
      QIR_TRY_VOID(next());
      ParseStatementOptions o;
      // In `namespace A.B {}` the inner `B` counts as exported from `A`, even though no `export`
      // is written.
      o.is_export = true;
      o.is_namespace_scope = true;
      o.is_typescript_declare = opts.is_typescript_declare;
      stmts.append(arena, QIR_TRY(parseTypeScriptNamespaceStmt(dotLoc, o)));
    } else if (opts.is_typescript_declare && tok() != T::t_open_brace) {
      if (tok() == T::t_semicolon) {
        QIR_TRY_VOID(next());
      } else if (!nl() && tok() != T::t_end_of_file && tok() != T::t_close_brace) {
        QIR_TRY_VOID(expected(T::t_semicolon));
        QIR_TRY_VOID(next());
      }
    } else {
      QIR_TRY_VOID(expect(T::t_open_brace));
      ParseStatementOptions o;
      o.is_namespace_scope = true;
      o.is_typescript_declare = opts.is_typescript_declare;
      stmts = QIR_TRY(parseStmtsUpTo(T::t_close_brace, o));
      QIR_TRY_VOID(next());
    }
    return stmts;
  }();
  bool bodySetFlag = declare_export_in_namespace;
  declareExport.restore();
  if (!body.ok()) {
    popScope();
    return body.error();
  }
  bool leavesNoCode = opts.is_typescript_declare;
  // A body that is empty or holds only unexported import aliases leaves no code either: `namespace
  // N { import A = B.C }` vanishes, while `export import` keeps it. An exported `declare enum`
  // inside sets the flag and also keeps the namespace.
  if (!leavesNoCode && !bodySetFlag) {
    leavesNoCode = true;
    for (const Stmt& s : *body) {
      auto* l = s.data.template as<S::Local>();
      if (!(l && l->was_ts_import_equals && !l->is_export)) {
        leavesNoCode = false;
        break;
      }
    }
  }
  if (leavesNoCode) {
    // The scope is removed altogether, because no statement is left that belongs to it.
    popAndDiscardScope(scopeIndex);
    if (opts.is_module_scope) local_type_names[nameText] = true;
    return Stmt::empty(Stmt::Tag::s_type_script, loc);
  }
  Ref arg;
  // This symbol names the namespace from inside its body. If the body declares the same name, as
  // in `namespace A { export const A = 1 }`, it becomes `_A` so that it doesn't hide the member.
  // The lookup needs the body's scope, so it comes before popScope().
  if (current_scope->members.count(nameText)) {
    arg = newSymbol(Symbol::Kind::hoisted, arena.copyString("_" + std::string(nameText)));
    current_scope->generated.push_back(arg);
  } else {
    arg = newSymbol(Symbol::Kind::hoisted, nameText);
  }
  popScope();
  // Declared after popScope(), so the name lands in the enclosing scope.
  Ref nameRef = declareSymbol(Symbol::Kind::ts_namespace, nameLoc, nameText);
  S::Namespace ns;
  ns.name = LocRef{nameLoc, nameRef};
  ns.arg = arg;
  ns.stmts = *body;
  ns.is_export = opts.is_export;
  return newStmt(ns, loc);
}

template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseTypescriptEnumStmt(Loc loc, ParseStatementOptions& opts) {
  QIR_TRY_VOID(expect(T::t_enum));
  Loc nameLoc = tokLoc();
  std::string_view nameText = lexer.identifier;
  QIR_TRY_VOID(expect(T::t_identifier));
  LocRef name{nameLoc, Ref::None};
  // True when the enum produces code. A `declare enum` is still read in full, but gets no symbols
  // and no scope, and the pushes and pops below all hang on this one value.
  bool declared = !opts.is_typescript_declare;
  if (declared) {
    // The enum's name goes into the enclosing scope, so it is declared before the enum's own scope
    // is pushed.
    name.ref = declareSymbol(Symbol::Kind::ts_enum, nameLoc, nameText);
    pushScopeForParsePass(Scope::Kind::entry, loc);
  }
  auto members = [&]() -> Result<List<S::EnumValue>> {
    QIR_TRY_VOID(expect(T::t_open_brace));
    List<S::EnumValue> values;
    Progress progress;
    while (tok() != T::t_close_brace) {
      QIR_TRY_VOID(requireProgress(progress));
      S::EnumValue v;
      v.loc = tokLoc();
      if (tok() == T::t_string_literal) {
        v.name = currentString(false);
      } else if (isIdentifierOrKeyword()) {
        // For a keyword such as `default` the source text is used as the name. Identifier members
        // also get a symbol in the enum's scope; members named by a string don't.
        std::string_view text = js_lexer::isKeyword(tok()) ? raw() : lexer.identifier;
        v.name = E::String(text);
        if (declared) v.ref = declareSymbol(Symbol::Kind::other, v.loc, text);
      } else {
        QIR_TRY_VOID(expected(T::t_identifier));
      }
      QIR_TRY_VOID(next());
      if (tok() == T::t_equals) {
        QIR_TRY_VOID(next());
        // Level comma stops the initializer at the comma before the next member.
        v.value = QIR_TRY(parseExpr(Level::comma));
      }
      values.append(arena, v);
      if (tok() != T::t_comma && tok() != T::t_semicolon) break;
      QIR_TRY_VOID(next());
    }
    return values;
  }();
  if (!members.ok()) {
    if (declared) popScope();
    return members.error();
  }
  Ref arg = Ref::None;
  if (declared) {
    // As with namespaces, a member with the enum's own name wins: `enum A { A }` gives the inner
    // symbol the name `_A`.
    if (current_scope->members.count(nameText)) {
      arg = newSymbol(Symbol::Kind::hoisted, arena.copyString("_" + std::string(nameText)));
      current_scope->generated.push_back(arg);
    } else {
      arg = declareSymbol(Symbol::Kind::hoisted, nameLoc, nameText);
    }
    popScope();
  }
  QIR_TRY_VOID(expect(T::t_close_brace));
  if (opts.is_typescript_declare) {
    // Tells parseTypeScriptNamespaceStmt that the body exported something, although the statement
    // returned here is empty.
    if (opts.is_namespace_scope && opts.is_export) declare_export_in_namespace = true;
    return Stmt::empty(Stmt::Tag::s_type_script, loc);
  }
  S::Enum e;
  e.name = name;
  e.arg = arg;
  e.values = *members;
  e.is_export = opts.is_export;
  return newStmt(e, loc);
}

// Runs with the name already read and the lexer on `=`. `import x = A.B` becomes `const x = A.B`,
// and `import x = require("m")` becomes a const holding that call.
template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseTypeScriptImportEqualsStmt(Loc loc, ParseStatementOptions& opts, Loc nameLoc,
                                                           std::string_view name) {
  QIR_TRY_VOID(expect(T::t_equals));
  Loc valueLoc = tokLoc();
  std::string_view first = lexer.identifier;
  Expr value = identExpr(first, valueLoc);
  QIR_TRY_VOID(expect(T::t_identifier));
  if (first == "require" && tok() == T::t_open_paren) {
    QIR_TRY_VOID(next());
    Loc pathLoc = tokLoc();
    // The string is read off the current token, so the node is built before expect() checks the
    // token's kind and moves on.
    Expr path = newExpr(currentString(false), pathLoc);
    QIR_TRY_VOID(expect(T::t_string_literal));
    QIR_TRY_VOID(expect(T::t_close_paren));
    E::Call c;
    c.target = value;
    c.args.append(arena, path);
    value = newExpr(c, valueLoc);
  } else {
    while (tok() == T::t_dot) {
      QIR_TRY_VOID(next());
      E::Dot d;
      d.target = value;
      d.name = lexer.identifier;
      d.name_loc = tokLoc();
      value = newExpr(d, valueLoc);
      QIR_TRY_VOID(expect(T::t_identifier));
    }
  }
  if (tok() == T::t_semicolon) {
    QIR_TRY_VOID(next());
  } else if (!nl() && tok() != T::t_end_of_file && tok() != T::t_close_brace) {
    QIR_TRY_VOID(expected(T::t_semicolon));
    QIR_TRY_VOID(next());
  }
  // Under `declare` the syntax is checked but no symbol is declared, which is why declareSymbol
  // waits until after this line.
  if (opts.is_typescript_declare) return Stmt::empty(Stmt::Tag::s_type_script, loc);
  Ref ref = declareSymbol(Symbol::Kind::constant, nameLoc, name);
  S::Local l;
  l.kind = S::Local::Kind::k_const;
  l.decls.append(arena, js_ast::Decl{newBinding(B::Identifier{ref}, nameLoc), value});
  l.is_export = opts.is_export;
  // The mark sets this apart from a const written by hand. The namespace parser looks at it when
  // it decides whether a body leaves code.
  l.was_ts_import_equals = true;
  return newStmt(l, loc);
}

template <ParserFeatures F>
Result<List<Expr>> FeatureParser<F>::parseTypeScriptDecorators() {
  // Decorators are read so that the rest of the file still parses, but the
  // output has no lowering for them: dropping one changes what the class
  // does, so each is an error at its `@`.
  List<Expr> values;
  while (tok() == T::t_at) {
    lexer.addRangeError(tokRange(), js_lexer::kDecoratorsNotSupported);
    QIR_TRY_VOID(next());
    // Level new_ ends the expression before a binary operator, and the flag makes parseSuffix
    // leave a `[` alone, because it may open the name of the decorated member.
    values.append(arena, QIR_TRY(parseExprCommon(Level::new_, nullptr, ExprFlags{true})));
  }
  return values;
}

}  // namespace qir::js_parser
