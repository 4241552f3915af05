/*
 * Parses statements by recursive descent and builds their nodes, declaring names on the way.
 * parseStmtsUpTo loops over parseStmt, which guards the depth and passes to parseStmtInner, where
 * the current token picks a branch or a method of its own. Patterns are read with their names
 * stored as text, and declareBinding then swaps these for symbols of the current scope.
 * ParseStatementOptions goes down with the calls and says what is allowed at that place. Code that
 * pushes a scope holds the result of the inner parse until the scope is popped, so that an error
 * cannot leave current_scope too deep.
 */
#pragma once
// Statements, declarations and binding patterns.

#include "js_parser/feature_parser.h"
#include "js_parser/save_restore.h"

namespace qir::js_parser {

template <ParserFeatures F>
typename FeatureParser<F>::Directive FeatureParser<F>::directiveOf(Stmt stmt) const {
  // A directive is a statement that is nothing but a string literal: the
  // source text decides (`("use strict")` and templates are expressions,
  // and an escaped "use\x20strict" is a directive without effect).
  auto* se = stmt.data.template as<S::SExpr>();
  // A negative start belongs to a statement without source text, so there is nothing to compare.
  if (!se || !se->value.is(Expr::Tag::e_string) || stmt.loc.start < 0) return Directive::none;
  std::string_view text = source.contents.substr(static_cast<size_t>(stmt.loc.start));
  if (text.empty() || (text[0] != '"' && text[0] != '\'')) return Directive::none;
  // The closing quote is part of the comparison, so a longer string such as "use strict mode" does
  // not match and ends up as other.
  if (text.starts_with("\"use strict\"") || text.starts_with("'use strict'")) return Directive::use_strict;
  if (text.starts_with("\"use asm\"") || text.starts_with("'use asm'")) return Directive::use_asm;
  // Looks for the next matching quote and then for a backslash before it. In "a\"b" the first
  // match is the escaped quote at index 3; the text before it is a\, so the result is still
  // escaped.
  size_t close = text.find(text[0], 1);
  if (close == std::string_view::npos || text.substr(1, close - 1).find('\\') != std::string_view::npos)
    return Directive::escaped;
  return Directive::other;
}

// Parses statements until the end token, which is left for the caller to step over. The directive
// prologue and the warning about a bare return are handled here because both depend on
// neighbouring statements.
template <ParserFeatures F>
Result<List<Stmt>> FeatureParser<F>::parseStmtsUpTo(T end, ParseStatementOptions& callerOpts) {
  List<Stmt> stmts;
  int32_t returnStart = -1;
  bool prologue = true;
  Progress progress;
  while (true) {
    // Ends the loop with an error if a pass has read nothing, which would otherwise repeat
    // forever.
    QIR_TRY_VOID(requireProgress(progress));
    // Kept comments are taken before the end test, so those in front of a closing brace survive,
    // and each lands before the statement that follows it.
    for (const auto& c : lexer.keptComments()) stmts.append(arena, newStmt(S::Comment{c.text}, tokLoc()));
    lexer.clearKeptComments();
    if (tok() == end) break;

    // Each statement gets a fresh copy, so changes made for one do not reach the next. A statement
    // list may hold declarations, whatever the caller's own place allowed.
    ParseStatementOptions opts = callerOpts;
    opts.lexical_decl = LexicalDecl::allow_all;
    Stmt stmt = QIR_TRY(parseStmt(opts));
    // Erased type statements are skipped before the prologue check, so a "use strict" after an
    // interface still counts as a directive.
    if (stmt.is(Stmt::Tag::s_type_script)) continue;

    if (prologue) {
      switch (directiveOf(stmt)) {
        case Directive::none: prologue = false; break;
        // The directive is replaced by an empty statement, so it does not reach the output, and
        // the prologue stays open.
        case Directive::use_asm: stmt = Stmt::emptyAt(stmt.loc); break;
        // Strictness is set at once: the statements after it are parsed as strict, and scopes
        // pushed from here on copy it from this one.
        case Directive::use_strict: current_scope->strict_mode = js_ast::StrictModeKind::explicit_strict_mode; break;
        case Directive::other:
        case Directive::escaped: break;
      }
    }
    stmts.append(arena, stmt);

    if (!options.suppress_asi_return_warning) {
      auto* ret = stmt.data.template as<S::Return>();
      // Remembers a `return` that ended without a value or a written semicolon. If the very next
      // statement is an expression, as in `return` with `x` on the next line, the warning is
      // placed just after the six letters of the keyword: a start of 40 gives 46.
      if (ret && !ret->value && !latest_return_had_semicolon) {
        returnStart = stmt.loc.start;
      } else {
        if (returnStart != -1 && stmt.is(Stmt::Tag::s_expr)) {
          addWarning(Range{Loc{returnStart + 6}, 0},
                     "The following expression is not returned because of an automatically-inserted semicolon");
        }
        returnStart = -1;
      }
    }
  }
  return stmts;
}

template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseStmt(ParseStatementOptions& opts) {
  // The depth check must succeed before the guard exists, since the guard gives the level back on
  // leaving. It bounds recursion, so deeply nested input ends in an error and not in an exhausted
  // stack.
  QIR_TRY_VOID(enterNesting());
  NestingScope guard(*this);
  return parseStmtInner(opts);
}

template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseStmtInner(ParseStatementOptions& opts) {
  Loc loc = tokLoc();
  // Default options for nested bodies: flags such as is_export or is_typescript_declare describe
  // the outer statement and must not reach what is inside it.
  ParseStatementOptions clear;
  auto single = [](LexicalDecl l) {
    ParseStatementOptions o;
    o.lexical_decl = l;
    return o;
  };
  switch (tok()) {
    case T::t_semicolon: QIR_TRY_VOID(next()); return Stmt::emptyAt(Loc{-1});
    case T::t_open_brace: {
      pushScopeForParsePass(Scope::Kind::block, loc);
      // An early return on error leaves just the lambda, so the pop after it runs on success and
      // failure alike.
      auto r = [&]() -> Result<List<Stmt>> {
        QIR_TRY_VOID(next());
        List<Stmt> stmts = QIR_TRY(parseStmtsUpTo(T::t_close_brace, clear));
        QIR_TRY_VOID(next());
        return stmts;
      }();
      popScope();
      if (!r.ok()) return r.error();
      return newStmt(S::Block{*r}, loc);
    }
    case T::t_if: {
      QIR_TRY_VOID(next());
      QIR_TRY_VOID(expect(T::t_open_paren));
      Expr test = QIR_TRY(parseExpr(Level::lowest));
      QIR_TRY_VOID(expect(T::t_close_paren));
      // Sloppy code may have a plain function as the branch of an `if`. parseFnStmt sees this
      // value, refuses the strict, async and generator cases, and gives the function a block scope
      // of its own.
      ParseStatementOptions o = single(LexicalDecl::allow_fn_inside_if);
      Stmt yes = QIR_TRY(parseStmt(o));
      S::If s{test, yes, std::nullopt};
      if (tok() == T::t_else) {
        QIR_TRY_VOID(next());
        ParseStatementOptions o2 = single(LexicalDecl::allow_fn_inside_if);
        s.no = QIR_TRY(parseStmt(o2));
      }
      return newStmt(s, loc);
    }
    case T::t_do: {
      QIR_TRY_VOID(next());
      Stmt body = QIR_TRY(parseStmt(clear));
      QIR_TRY_VOID(expect(T::t_while));
      QIR_TRY_VOID(expect(T::t_open_paren));
      Expr test = QIR_TRY(parseExpr(Level::lowest));
      QIR_TRY_VOID(expect(T::t_close_paren));
      // The semicolon after do-while may be missing even on the same line, as in `do x(); while
      // (y) z()`, so semicolon() would be too strict here.
      if (tok() == T::t_semicolon) QIR_TRY_VOID(next());
      return newStmt(S::DoWhile{body, test}, loc);
    }
    case T::t_while: {
      QIR_TRY_VOID(next());
      QIR_TRY_VOID(expect(T::t_open_paren));
      Expr test = QIR_TRY(parseExpr(Level::lowest));
      QIR_TRY_VOID(expect(T::t_close_paren));
      Stmt body = QIR_TRY(parseStmt(clear));
      return newStmt(S::While{test, body}, loc);
    }
    case T::t_with: {
      // The body belongs to the statement: it runs with the object's
      // properties in scope.
      Range withRange = tokRange();
      // The error is recorded and parsing continues, so later problems in the same source are
      // reported as well.
      if (current_scope->strict_mode != js_ast::StrictModeKind::sloppy_mode)
        addError(withRange, "With statements cannot be used in strict mode");
      QIR_TRY_VOID(next());
      QIR_TRY_VOID(expect(T::t_open_paren));
      Expr value = QIR_TRY(parseExpr(Level::lowest));
      QIR_TRY_VOID(expect(T::t_close_paren));
      Loc bodyLoc = tokLoc();
      pushScopeForParsePass(Scope::Kind::with, bodyLoc);
      auto body = parseStmt(clear);
      popScope();
      if (!body.ok()) return body.error();
      return newStmt(S::With{value, *body, bodyLoc}, loc);
    }
    case T::t_debugger:
      QIR_TRY_VOID(next());
      QIR_TRY_VOID(semicolon());
      return Stmt::empty(Stmt::Tag::s_debugger, loc);
    case T::t_break:
    case T::t_continue: {
      bool isBreak = tok() == T::t_break;
      QIR_TRY_VOID(next());
      // The label is looked at but not consumed. It must be on the same line: `break` followed by
      // `foo` on the next line is a break without a label and then a separate statement.
      std::optional<LocRef> label = parseLabelName();
      if (label) QIR_TRY_VOID(next());
      QIR_TRY_VOID(semicolon());
      if (isBreak) return newStmt(S::Break{label}, loc);
      return newStmt(S::Continue{label}, loc);
    }
    case T::t_return: {
      if (fn_or_arrow_data_parse.is_class_static_block)
        addError(tokRange(), "A return statement cannot be used inside a class static block");
      QIR_TRY_VOID(next());
      std::optional<Expr> value;
      // A value has to start on the line of the keyword. With a line break, the return ends there
      // and the next line becomes its own statement.
      if (tok() != T::t_semicolon && !nl() && tok() != T::t_end_of_file && tok() != T::t_close_brace)
        value = QIR_TRY(parseExpr(Level::lowest));
      // Noted before semicolon() steps over the token; parseStmtsUpTo reads it to tell a written
      // semicolon from an inserted one.
      latest_return_had_semicolon = tok() == T::t_semicolon;
      QIR_TRY_VOID(semicolon());
      return newStmt(S::Return{value}, loc);
    }
    case T::t_throw: {
      QIR_TRY_VOID(next());
      // Unlike return, throw needs a value, so a line break cannot end it and is an error. The
      // position is just after the five letters: a start of 20 gives 25.
      if (nl()) {
        addError(Range{Loc{loc.start + 5}, 0}, "Unexpected newline after \"throw\"");
        return Error::SyntaxError;
      }
      Expr value = QIR_TRY(parseExpr(Level::lowest));
      QIR_TRY_VOID(semicolon());
      return newStmt(S::Throw{value}, loc);
    }
    case T::t_var: {
      QIR_TRY_VOID(next());
      List<js_ast::Decl> decls = QIR_TRY(parseAndDeclareDecls(Symbol::Kind::hoisted, opts));
      QIR_TRY_VOID(semicolon());
      // Ambient declarations have no initializers, so the check is left out under `declare`.
      if (!opts.is_typescript_declare) requirePatternInitializers(decls);
      S::Local l;
      l.kind = S::Local::Kind::k_var;
      l.decls = decls;
      l.is_export = opts.is_export;
      return newStmt(l, loc);
    }
    case T::t_const: {
      if (opts.lexical_decl != LexicalDecl::allow_all)
        addError(tokRange(), "Cannot use a declaration in a single-statement context");
      QIR_TRY_VOID(next());
      if constexpr (kTypeScript) {
        // `const enum` is recognised after the keyword and before any binding is read, since
        // `enum` cannot start a pattern.
        if (tok() == T::t_enum) return parseTypescriptEnumStmt(loc, opts);
      }
      List<js_ast::Decl> decls = QIR_TRY(parseAndDeclareDecls(Symbol::Kind::constant, opts));
      QIR_TRY_VOID(semicolon());
      if (!opts.is_typescript_declare) requireInitializers(decls);
      S::Local l;
      // Under hot reloading an exported constant becomes a var node, as parseExprOrLetStmt does
      // for `let`. Its symbol is still a constant, and the missing initializer check above still
      // applies.
      l.kind = options.hot_module_reloading && opts.is_export ? S::Local::Kind::k_var : S::Local::Kind::k_const;
      l.decls = decls;
      l.is_export = opts.is_export;
      return newStmt(l, loc);
    }
    // parseFnStmt expects to start at the asterisk or the name, so `function` is stepped over
    // here, as it is in parseExprOrLabelStmt for the async form.
    case T::t_function: QIR_TRY_VOID(next()); return parseFnStmt(loc, opts, std::nullopt);
    case T::t_enum:
      if constexpr (kTypeScript) return parseTypescriptEnumStmt(loc, opts);
      return unexpected();
    case T::t_class: return parseClassStmt(loc, opts);
    case T::t_try: return parseTryStmt(loc);
    case T::t_switch: return parseSwitchStmt(loc);
    case T::t_for: return parseForStmt(loc);
    case T::t_at: return parseDecoratedStmt(loc, opts);
    case T::t_import:
    case T::t_export: {
      // A statement of types alone is erased: it is no module syntax (a
      // ".cts" file that imports a type stays CommonJS).
      const Range imports = import_keyword, exports = export_keyword;
      Stmt s = QIR_TRY(tok() == T::t_import ? parseImportStmt(loc, opts) : parseExportStmt(loc, opts));
      if (s.is(Stmt::Tag::s_type_script)) {
        import_keyword = imports;
        export_keyword = exports;
      }
      return s;
    }
    default: return parseExprOrLabelStmt(loc, opts);
  }
}

template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseTryStmt(Loc loc) {
  ParseStatementOptions clear;
  QIR_TRY_VOID(next());
  Loc bodyLoc = tokLoc();
  QIR_TRY_VOID(expect(T::t_open_brace));
  // The scope is pushed after the brace has been accepted, so a missing brace returns with nothing
  // to pop.
  pushScopeForParsePass(Scope::Kind::block, loc);
  auto body = parseStmtsUpTo(T::t_close_brace, clear);
  popScope();
  if (!body.ok()) return body.error();
  QIR_TRY_VOID(next());
  S::Try s;
  s.body_loc = bodyLoc;
  s.body = *body;
  if (tok() == T::t_catch) {
    Loc catchLoc = tokLoc();
    // The parameter and the body share this scope. `catch (e) { let e }` is therefore a duplicate,
    // while declareSymbol lets `var e` through.
    pushScopeForParsePass(Scope::Kind::block, catchLoc);
    auto c = [&]() -> Result<js_ast::Catch> {
      QIR_TRY_VOID(next());
      js_ast::Catch cat;
      cat.loc = catchLoc;
      // A brace directly after the keyword means that there is no parameter, and cat.binding stays
      // unset.
      if (tok() != T::t_open_brace) {
        QIR_TRY_VOID(expect(T::t_open_paren));
        Binding b = QIR_TRY(parseBinding());
        if constexpr (kTypeScript) {
          if (tok() == T::t_colon) {
            QIR_TRY_VOID(expect(T::t_colon));
            QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
          }
        }
        QIR_TRY_VOID(expect(T::t_close_paren));
        // Just a plain name gets the lenient kind. With `catch ({e}) { var e }` the name is
        // declared as other, so the var is refused.
        declareBinding(b.is(Binding::Tag::b_identifier) ? Symbol::Kind::catch_identifier : Symbol::Kind::other, b,
                       ParseStatementOptions{});
        cat.binding = b;
      }
      QIR_TRY_VOID(expect(T::t_open_brace));
      ParseStatementOptions clear2;
      cat.body = QIR_TRY(parseStmtsUpTo(T::t_close_brace, clear2));
      QIR_TRY_VOID(next());
      return cat;
    }();
    popScope();
    if (!c.ok()) return c.error();
    s.catch_ = *c;
  }
  // Without a catch this branch is entered whatever the token is, so that expecting `finally`
  // reports a try that has neither part.
  if (!s.catch_ || tok() == T::t_finally) {
    Loc finallyLoc = tokLoc();
    pushScopeForParsePass(Scope::Kind::block, finallyLoc);
    auto f = [&]() -> Result<List<Stmt>> {
      QIR_TRY_VOID(expect(T::t_finally));
      QIR_TRY_VOID(expect(T::t_open_brace));
      ParseStatementOptions clear2;
      List<Stmt> stmts = QIR_TRY(parseStmtsUpTo(T::t_close_brace, clear2));
      QIR_TRY_VOID(next());
      return stmts;
    }();
    popScope();
    if (!f.ok()) return f.error();
    s.finally = js_ast::Finally{finallyLoc, *f};
  }
  return newStmt(s, loc);
}

template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseSwitchStmt(Loc loc) {
  QIR_TRY_VOID(next());
  QIR_TRY_VOID(expect(T::t_open_paren));
  Expr test = QIR_TRY(parseExpr(Level::lowest));
  QIR_TRY_VOID(expect(T::t_close_paren));
  Loc bodyLoc = tokLoc();
  // All clauses share one scope, so `case 1: let a; case 2: let a` is a duplicate. The tested
  // expression was parsed before the push and belongs to the outer scope.
  pushScopeForParsePass(Scope::Kind::block, bodyLoc);
  auto cases = [&]() -> Result<List<js_ast::Case>> {
    QIR_TRY_VOID(expect(T::t_open_brace));
    List<js_ast::Case> list;
    bool foundDefault = false;
    Progress progress;
    while (tok() != T::t_close_brace) {
      QIR_TRY_VOID(requireProgress(progress));
      js_ast::Case c;
      c.loc = Loc{-1};
      if (tok() == T::t_default) {
        if (foundDefault) {
          addError(tokRange(), "Multiple default clauses are not allowed");
          return Error::SyntaxError;
        }
        foundDefault = true;
        QIR_TRY_VOID(next());
        QIR_TRY_VOID(expect(T::t_colon));
      } else {
        QIR_TRY_VOID(expect(T::t_case));
        c.value = QIR_TRY(parseExpr(Level::lowest));
        QIR_TRY_VOID(expect(T::t_colon));
      }
      // A clause has no closing mark of its own: its body runs until the next clause or the
      // closing brace. This counter is separate from the outer one and watches the statements of a
      // single clause.
      Progress progress;
      while (tok() != T::t_close_brace && tok() != T::t_case && tok() != T::t_default) {
        QIR_TRY_VOID(requireProgress(progress));
        // End of input matches none of the loop's end tokens, so it is caught here and reported as
        // a missing brace.
        if (tok() == T::t_end_of_file) {
          QIR_TRY_VOID(expected(T::t_close_brace));
          return Error::SyntaxError;
        }
        ParseStatementOptions o;
        // A clause body is a statement list, so `let`, `const` and functions are allowed without
        // braces.
        o.lexical_decl = LexicalDecl::allow_all;
        c.body.append(arena, QIR_TRY(parseStmt(o)));
      }
      list.append(arena, c);
    }
    QIR_TRY_VOID(expect(T::t_close_brace));
    return list;
  }();
  popScope();
  if (!cases.ok()) return cases.error();
  return newStmt(S::Switch{test, bodyLoc, *cases}, loc);
}

template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseForStmt(Loc loc) {
  // This scope encloses the head and the body, so names declared in the head are visible in the
  // body and gone after the loop.
  pushScopeForParsePass(Scope::Kind::block, loc);
  auto r = [&]() -> Result<Stmt> {
    QIR_TRY_VOID(next());
    bool isAwait = false;
    if (tok() == T::t_identifier && raw() == "await") {
      // Where `await` is not an operator, the error is recorded and the loop is parsed as an
      // ordinary one, since isAwait stays false.
      if (fn_or_arrow_data_parse.await_mode == KeywordMode::as_operator) {
        isAwait = true;
        if (fn_or_arrow_data_parse.is_top_level) top_level_await_keyword = tokRange();
      } else {
        addError(tokRange(), "Cannot use \"await\" outside an async function");
      }
      QIR_TRY_VOID(next());
    }
    QIR_TRY_VOID(expect(T::t_open_paren));
    // In the first part of the head `in` must not be read as an operator, or `for (x in o)` would
    // become a single expression. It is allowed again once that part has been read.
    allow_in = false;
    std::optional<Range> letRange;
    if (lexer.isContextualKeyword("let")) letRange = tokRange();
    Loc initLoc = tokLoc();
    std::optional<Stmt> init;
    List<js_ast::Decl> decls;
    bool initIsExpr = false;
    ParseStatementOptions clear;
    switch (tok()) {
      case T::t_semicolon: break;
      case T::t_var: {
        QIR_TRY_VOID(next());
        decls = QIR_TRY(parseAndDeclareDecls(Symbol::Kind::hoisted, clear));
        S::Local l;
        l.kind = S::Local::Kind::k_var;
        l.decls = decls;
        init = newStmt(l, initLoc);
        break;
      }
      case T::t_const: {
        QIR_TRY_VOID(next());
        // A missing initializer is not reported yet: in `for (const x of xs)` the loop gives the
        // value. The check waits until the form of the loop is known.
        decls = QIR_TRY(parseAndDeclareDecls(Symbol::Kind::constant, clear));
        S::Local l;
        l.kind = S::Local::Kind::k_const;
        l.decls = decls;
        init = newStmt(l, initLoc);
        break;
      }
      default: {
        ParseStatementOptions o;
        o.lexical_decl = LexicalDecl::allow_all;
        ExprOrLetStmt e = QIR_TRY(parseExprOrLetStmt(o));
        if (e.stmt) {
          init = e.stmt;
          decls = e.decls;
        } else {
          init = newStmt(S::SExpr{e.expr, false}, initLoc);
          initIsExpr = true;
        }
        break;
      }
    }
    allow_in = true;
    ParseStatementOptions clear2;
    if ((tok() == T::t_identifier && raw() == "of") || isAwait) {
      // A head such as `for (let.x of xs)` starts with `let` used as a name, which the language
      // forbids here. The saved range points the message at that word.
      if (initIsExpr && letRange) {
        addError(*letRange, "\"let\" must be wrapped in parentheses to be used as an expression here");
        return Error::SyntaxError;
      }
      if (isAwait && !(tok() == T::t_identifier && raw() == "of")) {
        if (init) {
          lexer.expectedString("\"of\"");
        } else {
          return unexpected();
        }
      }
      forbidInitializers(decls, "of");
      // A head without a declaration was read as an expression, so it has to be checked as
      // something that can be assigned to, destructuring included.
      if (initIsExpr) checkAssignTarget(init->data.template as<S::SExpr>()->value, TargetKind::pattern);
      QIR_TRY_VOID(next());
      // The value stops at a comma, so `for (x of a, b)` fails at the closing parenthesis. The
      // for-in form below reads at the lowest level and accepts `a, b`.
      Expr value = QIR_TRY(parseExpr(Level::comma));
      QIR_TRY_VOID(expect(T::t_close_paren));
      Stmt body = QIR_TRY(parseStmt(clear2));
      S::ForOf s;
      s.is_await = isAwait;
      s.init = init ? *init : Stmt::emptyAt(initLoc);
      s.value = value;
      s.body = body;
      return newStmt(s, loc);
    }
    auto* local = init ? init->data.template as<S::Local>() : nullptr;
    bool isUsing = local && (local->kind == S::Local::Kind::k_using || local->kind == S::Local::Kind::k_await_using);
    if (tok() == T::t_in) {
      // `using` is allowed in for-of, which has returned above, but not in for-in.
      if (isUsing) addError(Range{init->loc, 0}, "for-in loop variables cannot be \"using\" declarations");
      forbidInitializers(decls, "in");
      if (initIsExpr) checkAssignTarget(init->data.template as<S::SExpr>()->value, TargetKind::pattern);
      QIR_TRY_VOID(next());
      Expr value = QIR_TRY(parseExpr(Level::lowest));
      QIR_TRY_VOID(expect(T::t_close_paren));
      Stmt body = QIR_TRY(parseStmt(clear2));
      return newStmt(S::ForIn{init ? *init : Stmt::emptyAt(initLoc), value, body}, loc);
    }
    if (init) {
      // Now the loop is known to have three parts, so its declarations need their own values: `for
      // (const x;;)` is reported, `for (let x;;)` is fine, and `for (let [x];;)` is reported as a
      // pattern without a value.
      if (local && (local->kind == S::Local::Kind::k_const || isUsing))
        requireInitializers(decls);
      else if (!initIsExpr)
        requirePatternInitializers(decls);
    }
    QIR_TRY_VOID(expect(T::t_semicolon));
    S::For s;
    s.init = init;
    // Both the test and the update may be absent, as in `for (;;)`; they are then left unset.
    if (tok() != T::t_semicolon) s.test_ = QIR_TRY(parseExpr(Level::lowest));
    QIR_TRY_VOID(expect(T::t_semicolon));
    if (tok() != T::t_close_paren) s.update = QIR_TRY(parseExpr(Level::lowest));
    QIR_TRY_VOID(expect(T::t_close_paren));
    s.body = QIR_TRY(parseStmt(clear2));
    return newStmt(s, loc);
  }();
  // An error inside the head leaves the lambda before `in` is allowed again, so it is set here for
  // the code that follows.
  allow_in = true;
  popScope();
  return r;
}

template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseExprOrLabelStmt(Loc loc, ParseStatementOptions& opts) {
  // Noted before the token is consumed. It separates `foo: x`, a label, from `(foo): x`, whose
  // expression is also an identifier but does not start with one.
  bool startsWithIdentifier = tok() == T::t_identifier;
  Expr expr;
  if (tok() == T::t_identifier && raw() == "async") {
    Range asyncRange = tokRange();
    QIR_TRY_VOID(next());
    // `async` makes an async function if `function` is on the same line. After a line break it is
    // an ordinary name, and the function starts a new statement.
    if (tok() == T::t_function && !nl()) {
      QIR_TRY_VOID(next());
      return parseFnStmt(loc, opts, asyncRange);
    }
    expr = QIR_TRY(parseAsyncPrefixExpr(asyncRange, Level::lowest));
    expr = QIR_TRY(parseSuffix(expr, Level::lowest, nullptr, {}));
  } else {
    // The lexer overwrites its identifier as it moves on, so the first word is saved for
    // parseTypeScriptStmtWord.
    std::string_view word = lexer.identifier;
    ExprOrLetStmt r = QIR_TRY(parseExprOrLetStmt(opts));
    if (r.stmt) {
      QIR_TRY_VOID(semicolon());
      if (!opts.is_typescript_declare) requirePatternInitializers(r.decls);
      return *r.stmt;
    }
    expr = r.expr;
    if (startsWithIdentifier && expr.is(Expr::Tag::e_identifier)) {
      if (tok() == T::t_colon && (!opts.ts_decorators || opts.ts_decorators->values.empty())) {
        pushScopeForParsePass(Scope::Kind::label, loc);
        auto body = [&]() -> Result<Stmt> {
          QIR_TRY_VOID(next());
          ParseStatementOptions o;
          // Permission for a function passes through a chain of labels, so `a: b: function f(){}`
          // is accepted in sloppy code. Below an `if` branch the value becomes forbid, and
          // parseFnStmt reports `if (x) a: function f(){}`.
          o.lexical_decl = (opts.lexical_decl == LexicalDecl::allow_all ||
                            opts.lexical_decl == LexicalDecl::allow_fn_inside_label)
                               ? LexicalDecl::allow_fn_inside_label
                               : LexicalDecl::forbid;
          return parseStmt(o);
        }();
        popScope();
        if (!body.ok()) return body.error();
        return newStmt(S::Label{LocRef{expr.loc, expr.data.e_identifier()->ref()}, *body}, loc);
      }
      if constexpr (kTypeScript) {
        return parseTypeScriptStmtWord(loc, opts, expr, word);
      }
    }
  }
  QIR_TRY_VOID(semicolon());
  return newStmt(S::SExpr{expr, false}, loc);
}

// Parses a function declaration once `function` has been read. The name is read in the enclosing
// scope, parameters and body in a scope of their own, and the name is declared after that scope is
// popped, so that it lands outside the function.
template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseFnStmt(Loc loc, ParseStatementOptions& opts, std::optional<Range> asyncRange) {
  bool isGenerator = tok() == T::t_asterisk;
  bool isAsync = asyncRange.has_value();
  if (isGenerator) QIR_TRY_VOID(next());
  // Strict code has no function declarations in an `if` branch or after
  // a label.
  if (opts.lexical_decl == LexicalDecl::forbid ||
      ((opts.lexical_decl == LexicalDecl::allow_fn_inside_if ||
        opts.lexical_decl == LexicalDecl::allow_fn_inside_label) &&
       (isAsync || isGenerator || opts.is_typescript_declare || current_scope->isStrict()))) {
    addError(tokRange(), "Cannot use a declaration in a single-statement context");
  }
  std::optional<LocRef> name;
  std::string_view nameText;
  if (!opts.is_name_optional || tok() == T::t_identifier) {
    Loc nameLoc = tokLoc();
    nameText = lexer.identifier;
    if (tok() != T::t_identifier) QIR_TRY_VOID(expected(T::t_identifier));
    // The name is bound outside the function: the enclosing function's
    // keywords rule it.
    if ((fn_or_arrow_data_parse.await_mode != KeywordMode::as_identifier && nameText == "await") ||
        (fn_or_arrow_data_parse.yield_mode != KeywordMode::as_identifier && nameText == "yield"))
      addError(tokRange(), "Cannot use \"yield\" or \"await\" here.");
    QIR_TRY_VOID(next());
    // A stand-alone symbol holds the place of the name while the function is parsed. It belongs to
    // no scope and is replaced by declareSymbol below.
    name = LocRef{nameLoc, newSymbol(Symbol::Kind::other, nameText)};
  }
  if constexpr (kTypeScript) QIR_TRY_VOID(skipTypeScriptTypeParameters());
  bool ifScope = opts.lexical_decl == LexicalDecl::allow_fn_inside_if;
  // In an `if` branch the function behaves as if it stood in braces, so an extra block scope
  // surrounds it and receives the name.
  if (ifScope) pushScopeForParsePass(Scope::Kind::block, loc);
  size_t scopeIndex = pushScopeForParsePass(Scope::Kind::function_args, tokLoc());
  FnOrArrowDataParse data;
  data.async_range = asyncRange ? *asyncRange : Range{Loc{-1}, 0};
  // A function sets its own keyword rules: inside an async function, a nested plain one may use
  // `await` as a name again.
  data.await_mode = isAsync ? KeywordMode::as_operator : KeywordMode::as_identifier;
  data.yield_mode = isGenerator ? KeywordMode::as_operator : KeywordMode::as_identifier;
  data.is_typescript_declare = opts.is_typescript_declare;
  if constexpr (kTypeScript) data.allow_missing_body_for_type_script = true;
  auto fn = parseFn(name, data);
  if (!fn.ok()) {
    // Scopes are popped in the reverse order of their pushes, the optional block last.
    popScope();
    if (ifScope) popScope();
    return fn.error();
  }
  // A declaration without a body, such as an overload signature, is erased. Its parameter scope is
  // dropped, its name is not declared, and the statement kind tells parseStmtsUpTo to leave it
  // out.
  if (opts.is_typescript_declare || fn->flags.is_forward_declaration) {
    popAndDiscardScope(scopeIndex);
    if (ifScope) popScope();
    if (opts.is_typescript_declare && opts.is_namespace_scope && opts.is_export) declare_export_in_namespace = true;
    return Stmt::empty(Stmt::Tag::s_type_script, loc);
  }
  popScope();
  if (name) {
    // Generators and async functions get a separate kind because declareSymbol treats their
    // duplicates in blocks more strictly.
    Symbol::Kind kind =
        (isAsync || isGenerator) ? Symbol::Kind::generator_or_async_function : Symbol::Kind::hoisted_function;
    fn->name->ref = declareSymbol(kind, name->loc, nameText);
  }
  if (ifScope) {
    popScope();
    fn->flags.has_if_scope = true;
  }
  fn->flags.is_export = opts.is_export;
  return newStmt(S::Function{*fn}, loc);
}

// Reads what may be either a `let` or `using` declaration or an expression, and sets out.stmt for
// the first two. The closing semicolon is left alone, because for heads call this too and continue
// with `of`, `in` or a semicolon.
template <ParserFeatures F>
Result<ExprOrLetStmt> FeatureParser<F>::parseExprOrLetStmt(ParseStatementOptions& opts) {
  ExprOrLetStmt out;
  if (tok() == T::t_identifier && raw() == "let") {
    Loc letLoc = tokLoc();
    QIR_TRY_VOID(next());
    // `let` is also an ordinary name in sloppy code. Before a bracket it is read as a declaration;
    // before a name or brace it is one too, except after a line break where just a single
    // statement is allowed, as in `if (a) let` with `b` on the next line.
    if ((tok() == T::t_open_brace || tok() == T::t_open_bracket || tok() == T::t_identifier) &&
        (opts.lexical_decl == LexicalDecl::allow_all || tok() == T::t_open_bracket || !nl())) {
      if (opts.lexical_decl != LexicalDecl::allow_all)
        addError(tokRange(), "Cannot use a declaration in a single-statement context");
      List<js_ast::Decl> decls = QIR_TRY(parseAndDeclareDecls(Symbol::Kind::other, opts));
      S::Local l;
      l.kind = options.hot_module_reloading && opts.is_export ? S::Local::Kind::k_var : S::Local::Kind::k_let;
      l.decls = decls;
      l.is_export = opts.is_export;
      out.stmt = newStmt(l, letLoc);
      out.decls = decls;
      return out;
    }
    // The word has been consumed already, so the identifier is built by hand and parsing continues
    // with what may follow it, as in `let.x = 1`.
    out.expr = QIR_TRY(parseSuffix(identExpr("let", letLoc), Level::lowest, nullptr, {}));
    return out;
  }
  if (tok() == T::t_identifier && (raw() == "using" || raw() == "await")) {
    Loc declLoc = tokLoc();
    Range awaitRange = tokRange();
    std::optional<S::Local::Kind> kind = QIR_TRY(scanUsingDeclaration());
    // With a kind found, the lexer stands on the first bound name; without one it has not moved,
    // and the expression parse below starts at the same word.
    if (kind) {
      if (*kind == S::Local::Kind::k_await_using && fn_or_arrow_data_parse.is_top_level)
        top_level_await_keyword = awaitRange;
      if (opts.lexical_decl != LexicalDecl::allow_all)
        addError(tokRange(), "Cannot use a declaration in a single-statement context");
      List<js_ast::Decl> decls = QIR_TRY(parseAndDeclareDecls(Symbol::Kind::constant, opts));
      // A for-of head has its value from the loop.
      if (allow_in) requireInitializers(decls);
      S::Local l;
      l.kind = *kind;
      l.decls = decls;
      out.stmt = newStmt(l, declLoc);
      out.decls = decls;
      return out;
    }
  }
  out.expr = QIR_TRY(parseExpr(Level::lowest));
  return out;
}

template <ParserFeatures F>
Result<std::optional<S::Local::Kind>> FeatureParser<F>::scanUsingDeclaration() {
  // `using x` and `await using x`, each word on the line of the one before:
  // anything else leaves the lexer where it was, for an expression.
  js_lexer::Lexer saved = lexer;
  bool isAwait = raw() == "await";
  using Kind = std::optional<S::Local::Kind>;
  // Where `await` is no operator it is just a name, so no declaration is possible. Nothing has
  // been read yet, so there is nothing to restore.
  if (isAwait && fn_or_arrow_data_parse.await_mode != KeywordMode::as_operator) return Kind{};
  auto binds = [&]() -> Result<bool> {
    if (isAwait) {
      QIR_TRY_VOID(next());
      if (tok() != T::t_identifier || raw() != "using" || nl()) return false;
    }
    QIR_TRY_VOID(next());
    if (tok() != T::t_identifier || nl()) return false;
    // `using as T`, `using satisfies T` and `for (using of xs)` read
    // `using` as a name; so does `for (using of of xs)`, which the language
    // excludes. `for (using of = x;;)` and `for (await using of of xs)` bind
    // `of`.
    std::string_view word = raw();
    if (word == "as" || word == "satisfies") return false;
    // allow_in is false in a for head, the one place where `of` is in doubt. In `for (using of
    // xs)` the token after `of` is a name, so the answer is no; in `for (using of = x;;)` it is an
    // equals sign, so `of` is the bound name.
    if (allow_in || word != "of") return true;
    QIR_TRY_VOID(next());
    return tok() == T::t_equals || (isAwait && tok() == T::t_identifier && raw() == "of");
  };
  bool oldDisabled = lexer.log_disabled;
  // The scan may run into text that is invalid for this reading. Its messages are held back, and a
  // failure counts as no declaration, so the expression parse meets the problem and reports it.
  lexer.log_disabled = true;
  auto r = binds();
  lexer.log_disabled = oldDisabled;
  if (r.ok() && *r) {
    // Read again with messages on, up to the first bound name.
    lexer = saved;
    // `await using x` takes two steps to reach x, `using x` takes one.
    if (isAwait) QIR_TRY_VOID(next());
    QIR_TRY_VOID(next());
    return Kind{isAwait ? S::Local::Kind::k_await_using : S::Local::Kind::k_using};
  }
  lexer = saved;
  return Kind{};
}

template <ParserFeatures F>
std::optional<LocRef> FeatureParser<F>::parseLabelName() {
  // The name must stand on the same line as the keyword; otherwise the statement has no label.
  if (tok() != T::t_identifier || nl()) return std::nullopt;
  // The caller steps over the name.
  return LocRef{tokLoc(), storeNameInRef(lexer.identifier)};
}

// --- Declarations and patterns -------------------------------------------------------

template <ParserFeatures F>
Result<List<js_ast::Decl>> FeatureParser<F>::parseAndDeclareDecls(Symbol::Kind kind, const ParseStatementOptions& opts) {
  List<js_ast::Decl> decls;
  while (true) {
    // `let` cannot be bound by `let`, `const` or `using`, but `var let` is allowed in sloppy code,
    // so the hoisted kind is left out.
    if ((kind == Symbol::Kind::constant || kind == Symbol::Kind::other) && tok() == T::t_identifier &&
        raw() == "let")
      addError(Range{tokLoc(), 3}, "Cannot use \"let\" as an identifier here");
    Binding binding = QIR_TRY(parseBinding());
    // Must run before the Decl is built, so that the node carries symbols and not stored names. It
    // also means that the name is already in scope while its initializer is parsed.
    declareBinding(kind, binding, opts);
    if constexpr (kTypeScript) {
      if (tok() == T::t_colon) {
        QIR_TRY_VOID(next());
        QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
      } else if (tok() == T::t_exclamation) {
        // `let x!: T` promises that x is assigned later. The mark makes sense just with a type, so
        // a colon has to follow.
        QIR_TRY_VOID(next());
        QIR_TRY_VOID(expect(T::t_colon));
        QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
      }
    }
    js_ast::Decl decl{binding, std::nullopt};
    if (tok() == T::t_equals) {
      QIR_TRY_VOID(next());
      // Stops before a comma, which separates declarations: `a = 1, b = 2` gives two, not one
      // sequence expression.
      decl.value = QIR_TRY(parseExpr(Level::comma));
    }
    decls.append(arena, decl);
    if (tok() != T::t_comma) break;
    QIR_TRY_VOID(next());
  }
  return decls;
}

// Reads a name or a nested pattern and stores names as text, without declaring them, since the
// caller knows the kind and scope. Patterns nest without limit in the grammar, so the depth is
// guarded as in parseStmt.
template <ParserFeatures F>
Result<Binding> FeatureParser<F>::parseBinding() {
  QIR_TRY_VOID(enterNesting());
  NestingScope guard(*this);
  Loc loc = tokLoc();
  switch (tok()) {
    case T::t_identifier: {
      std::string_view name = lexer.identifier;
      if ((fn_or_arrow_data_parse.await_mode != KeywordMode::as_identifier && name == "await") ||
          (fn_or_arrow_data_parse.yield_mode != KeywordMode::as_identifier && name == "yield"))
        addError(tokRange(), "Cannot use \"yield\" or \"await\" here.");
      // Stored before the lexer moves on and overwrites its identifier.
      Ref ref = storeNameInRef(name);
      QIR_TRY_VOID(next());
      return newBinding(B::Identifier{ref}, loc);
    }
    case T::t_open_bracket: {
      QIR_TRY_VOID(next());
      bool isSingleLine = !nl();
      // Inside brackets `in` is an operator again, even in a for head: `for (let [a = "x" in o] of
      // xs)` has a default value that uses it.
      SaveAndRestore allowIn(allow_in, true);
      B::Array arr;
      Progress progress;
      while (tok() != T::t_close_bracket) {
        QIR_TRY_VOID(requireProgress(progress));
        js_ast::ArrayBinding item;
        bool isRest = false;
        if (tok() == T::t_comma) {
          // A comma with nothing before it is a hole that still takes up a position: `[, a]` gives
          // a missing item and then a. A comma before the closing bracket adds no item, because
          // the loop ends there.
          item.binding = Binding::missing(tokLoc());
        } else if (tok() == T::t_dot_dot_dot) {
          QIR_TRY_VOID(next());
          isRest = true;
          // An array rest may itself be a pattern, as in `[...[a, b]]`, whereas the object form
          // below takes just a name.
          item.binding = QIR_TRY(parseBinding());
        } else {
          item.binding = QIR_TRY(parseBinding());
          if (tok() == T::t_equals) {
            QIR_TRY_VOID(next());
            item.default_value = QIR_TRY(parseExpr(Level::comma));
          }
        }
        arr.items.append(arena, item);
        if (isRest) {
          arr.has_spread = true;
          if (tok() == T::t_comma) {
            addError(tokRange(), "Unexpected \",\" after rest pattern");
            return Error::SyntaxError;
          }
          break;
        }
        if (tok() != T::t_comma) break;
        // Line breaks are checked on both sides of the comma, so a break next to any separator
        // marks the pattern as spread over several lines.
        if (nl()) isSingleLine = false;
        QIR_TRY_VOID(next());
        if (nl()) isSingleLine = false;
      }
      allowIn.restore();
      if (nl()) isSingleLine = false;
      QIR_TRY_VOID(expect(T::t_close_bracket));
      arr.is_single_line = isSingleLine;
      return newBinding(arr, loc);
    }
    case T::t_open_brace: {
      QIR_TRY_VOID(next());
      bool isSingleLine = !nl();
      SaveAndRestore allowIn(allow_in, true);
      B::Object obj;
      Progress progress;
      while (tok() != T::t_close_brace) {
        QIR_TRY_VOID(requireProgress(progress));
        B::Property prop;
        bool isRest = false;
        bool shorthand = false;
        switch (tok()) {
          case T::t_numeric_literal:
            prop.key = newExpr(currentNumber(), tokLoc());
            QIR_TRY_VOID(next());
            break;
          case T::t_string_literal:
            prop.key = newExpr(currentString(false), tokLoc());
            QIR_TRY_VOID(next());
            break;
          case T::t_big_integer_literal:
            prop.key = newExpr(E::BigInt{lexer.identifier}, tokLoc());
            QIR_TRY_VOID(next());
            break;
          case T::t_open_bracket:
            QIR_TRY_VOID(next());
            prop.key = QIR_TRY(parseExpr(Level::comma));
            QIR_TRY_VOID(expect(T::t_close_bracket));
            prop.flags.is_computed = true;
            break;
          case T::t_dot_dot_dot: {
            QIR_TRY_VOID(next());
            Loc nameLoc = tokLoc();
            // The name is taken before the token is checked; if the token is not an identifier,
            // expect() fails and the Ref goes unused.
            Ref ref = storeNameInRef(lexer.identifier);
            QIR_TRY_VOID(expect(T::t_identifier));
            prop.flags.is_spread = true;
            prop.key = Expr::missing(Loc{-1});
            prop.value = newBinding(B::Identifier{ref}, nameLoc);
            isRest = true;
            break;
          }
          default: {
            bool isIdent = tok() == T::t_identifier;
            // A keyword is a valid property key, as in `{class: c}`, but not a variable, so
            // isIdent is kept to refuse the shorthand `{class}` later.
            if (!isIdentifierOrKeyword()) QIR_TRY_VOID(expected(T::t_identifier));
            std::string_view name = lexer.identifier;
            if (js_lexer::isKeyword(tok())) name = raw();
            Loc nameLoc = tokLoc();
            Range nameRange = tokRange();
            QIR_TRY_VOID(next());
            prop.key = newExpr(E::String(name), nameLoc);
            // Without a colon the key is also the variable. A parenthesis is left out so that a
            // method-like `{a() {}}` fails on the missing colon below.
            if (tok() != T::t_colon && tok() != T::t_open_paren) {
              // A keyword cannot stand for a variable of the same name.
              if (!isIdent) {
                addError(nameRange, "Expected identifier but found \"" + std::string(name) + "\"");
              } else if ((fn_or_arrow_data_parse.await_mode != KeywordMode::as_identifier && name == "await") ||
                         (fn_or_arrow_data_parse.yield_mode != KeywordMode::as_identifier && name == "yield")) {
                addError(nameRange, "Cannot use \"yield\" or \"await\" here.");
              }
              shorthand = true;
              // `{a = 1}` gives the key "a", the binding a and the default 1.
              prop.value = newBinding(B::Identifier{storeNameInRef(name)}, nameLoc);
              if (tok() == T::t_equals) {
                QIR_TRY_VOID(next());
                prop.default_value = QIR_TRY(parseExpr(Level::comma));
              }
            }
            break;
          }
        }
        if (!isRest && !shorthand) {
          QIR_TRY_VOID(expect(T::t_colon));
          // The value may be another pattern: `{a: {b} = c}` reads {b} by recursion and then takes
          // c as the default of the whole.
          prop.value = QIR_TRY(parseBinding());
          if (tok() == T::t_equals) {
            QIR_TRY_VOID(next());
            prop.default_value = QIR_TRY(parseExpr(Level::comma));
          }
        }
        obj.properties.append(arena, prop);
        // A rest element has to be last, so a comma after it is an error and the loop ends here in
        // any case.
        if (isRest) {
          if (tok() == T::t_comma) {
            addError(tokRange(), "Unexpected \",\" after rest pattern");
            return Error::SyntaxError;
          }
          break;
        }
        if (tok() != T::t_comma) break;
        if (nl()) isSingleLine = false;
        QIR_TRY_VOID(next());
        if (nl()) isSingleLine = false;
      }
      allowIn.restore();
      if (nl()) isSingleLine = false;
      QIR_TRY_VOID(expect(T::t_close_brace));
      obj.is_single_line = isSingleLine;
      return newBinding(obj, loc);
    }
    default:
      QIR_TRY_VOID(expected(T::t_identifier));
      QIR_TRY_VOID(next());
      return Binding::missing(loc);
  }
}

// Walks a pattern and replaces each stored name with a declared symbol, changing the nodes in
// place. Holes fall to the default case and declare nothing.
template <ParserFeatures F>
void FeatureParser<F>::declareBinding(Symbol::Kind kind, Binding& binding, const ParseStatementOptions& opts) {
  switch (binding.tag()) {
    case Binding::Tag::b_identifier: {
      // Ambient names exist for types alone and get no symbol, unless they are exported from a
      // namespace. Skipped bindings keep their stored name, which loadNameFromRef can still read.
      if (opts.is_typescript_declare && !(opts.is_namespace_scope && opts.is_export)) return;
      B::Identifier* id = binding.data.b_identifier();
      // The text must be fetched before the Ref is overwritten, since the stored Ref is what leads
      // to it.
      std::string_view name = loadNameFromRef(id->ref);
      id->ref = declareSymbol(kind, binding.loc, name);
      return;
    }
    case Binding::Tag::b_array:
      for (js_ast::ArrayBinding& item : binding.data.b_array()->items) declareBinding(kind, item.binding, opts);
      return;
    case Binding::Tag::b_object:
      for (B::Property& p : binding.data.b_object()->properties) declareBinding(kind, p.value, opts);
      return;
    default: return;
  }
}

// Reports each declaration without a value, for constants and `using`. A plain name is quoted and
// underlined in full, while a pattern has no single name and gets a general message at its start.
template <ParserFeatures F>
void FeatureParser<F>::requireInitializers(const List<js_ast::Decl>& decls) {
  for (const js_ast::Decl& d : decls) {
    if (d.value) continue;
    if (auto* id = d.binding.data.template as<B::Identifier>()) {
      addError(rangeOfIdentifier(d.binding.loc),
               "The constant \"" + std::string(loadNameFromRef(id->ref)) + "\" must be initialized");
    } else {
      addError(Range{d.binding.loc, 0}, "This constant must be initialized");
    }
  }
}

template <ParserFeatures F>
void FeatureParser<F>::requirePatternInitializers(const List<js_ast::Decl>& decls) {
  for (const js_ast::Decl& d : decls) {
    // `var x;` is fine because x starts as undefined, but `var {a};` has nothing to take apart.
    // Callers leave this out for for-in and for-of, where the loop supplies the value.
    if (!d.value && !d.binding.is(Binding::Tag::b_identifier))
      addError(Range{d.binding.loc, 0}, "A destructuring declaration must have an initializer");
  }
}

// Checks the head of a for-in or for-of loop, which takes one declaration without a value. `for
// (var a, b of xs)` is reported at a, and `for (var i = 0 of xs)` at the 0. A head that is an
// expression brings an empty list and passes.
template <ParserFeatures F>
void FeatureParser<F>::forbidInitializers(const List<js_ast::Decl>& decls, std::string_view word) {
  if (decls.size() > 1) {
    addError(Range{decls[0].binding.loc, 0}, "for-" + std::string(word) + " loops must have a single declaration");
  } else if (decls.size() == 1 && decls[0].value) {
    addError(Range{decls[0].value->loc, 0},
             "for-" + std::string(word) + " loop variables cannot have an initializer");
  }
}

// Flattens a pattern into one declaration per bound name, without values: `{a, b: [c]}` appends a
// and then c. Keys and defaults are not carried over, and holes add nothing.
template <ParserFeatures F>
void FeatureParser<F>::extractDeclsForBinding(Binding binding, List<js_ast::Decl>& decls) {
  switch (binding.tag()) {
    case Binding::Tag::b_identifier: decls.append(arena, js_ast::Decl{binding, std::nullopt}); return;
    case Binding::Tag::b_array:
      for (const js_ast::ArrayBinding& item : binding.data.b_array()->items) extractDeclsForBinding(item.binding, decls);
      return;
    case Binding::Tag::b_object:
      for (const B::Property& p : binding.data.b_object()->properties) extractDeclsForBinding(p.value, decls);
      return;
    default: return;
  }
}

}  // namespace qir::js_parser
