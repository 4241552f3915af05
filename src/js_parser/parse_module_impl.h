/*
 * Parses import and export statements, decorated statements and the words that start TypeScript
 * declarations, and turns them into statement nodes plus import records. Clause parsing keeps
 * names as text stored in a Ref; for ES imports finishEsImport later swaps these for declared
 * symbols, once the path and its attributes are known. Purely type-level syntax is still parsed in
 * full, to move the lexer past it, and comes back as an empty s_type_script statement.
 * ParseStatementOptions is passed by reference and changed on the way: export and `declare` set
 * flags in it and then hand the same token stream back to parseStmt. The import_keyword and
 * export_keyword fields hold the latest such keyword and are put back for some forms that aren't
 * ES module syntax.
 */
#pragma once
// import, export and decorators at the start of a statement, the TypeScript
// statement words, and the import and export clauses.

#include "js_parser/feature_parser.h"
#include "js_lexer/tables.h"
#include "js_parser/save_restore.h"

namespace qir::js_parser {

// Builds an identifier from a prefix and a module path for a namespace that has no name in the
// source. If the path gives no usable name, it falls back to `_`. The result lives in the arena,
// as the local string does not outlast the call.
template <ParserFeatures F>
std::string_view FeatureParser<F>::namespaceNameForPath(std::string_view prefix, std::string_view path) {
  std::string text(prefix);
  text += path;
  auto nameResult = fs::PathName::init(text).nonUniqueNameString();
  std::string name = nameResult.ok() ? std::move(*nameResult) : std::string("_");
  // A name made from a file name never starts with a digit, nor is it a
  // reserved word (helpers/extends.js).
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') name = "_" + name;
  if (js_lexer::keyword(name) || js_lexer::isStrictModeReservedWord(name) || name == "await") name = "_" + name;
  return arena.copyString(name);
}

// Makes the symbol for a default export without a name of its own, from the source's identifier
// name: `button` gives `button_default`, `404x` gives `_404x_default`. Reserved words need no
// check, since the suffix already makes them ordinary names. The symbol is not declared under that
// name; it goes on the scope's generated list.
template <ParserFeatures F>
LocRef FeatureParser<F>::createDefaultName(Loc loc) {
  std::string name = source.identifier_name;
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') name = "_" + name;
  name += "_default";
  Ref ref = newSymbol(Symbol::Kind::other, arena.copyString(name));
  current_scope->generated.push_back(ref);
  return LocRef{loc, ref};
}

// Reads a module path and steps past it. Text and position are taken before next(), which
// overwrites the lexer's state. A template literal without substitutions is accepted as well as a
// string.
template <ParserFeatures F>
Result<typename FeatureParser<F>::PathLiteral> FeatureParser<F>::parsePath() {
  PathLiteral p{tokLoc(), lexer.stringLiteralUTF8()};
  if (tok() != T::t_string_literal && tok() != T::t_no_substitution_template_literal) {
    p.text = {};
    QIR_TRY_VOID(expected(T::t_string_literal));
  }
  QIR_TRY_VOID(next());
  return p;
}

// Returns an empty view when there is no clause, `{}` for an empty clause, and otherwise the text
// in arena memory. The token after the clause is current on return.
template <ParserFeatures F>
Result<std::string_view> FeatureParser<F>::parseImportAttributes() {
  // `with { type: "json" }` (and the older `assert { ... }`) after a module
  // path: kept for the printer in one spelling, keys and values as written.
  bool isWith = tok() == T::t_with;
  // `assert` is an ordinary identifier, so after a line break it starts a new statement, such as a
  // call `assert(x)`, and must be left alone. `with` is a keyword and needs no such test.
  bool isAssert = tok() == T::t_identifier && raw() == "assert" && !nl();
  if (!isWith && !isAssert) return std::string_view{};
  QIR_TRY_VOID(next());
  QIR_TRY_VOID(expect(T::t_open_brace));
  std::string text = "{";
  while (tok() != T::t_close_brace) {
    if (tok() != T::t_string_literal && !isIdentifierOrKeyword()) {
      QIR_TRY_VOID(expected(T::t_identifier));
      return Error::SyntaxError;
    }
    // A size of 1 means that only the opening brace is there, so the first entry gets a space and
    // later ones a comma: two entries come out as `{ type: "json", a: "b" }`.
    text += text.size() == 1 ? " " : ", ";
    text += raw();
    QIR_TRY_VOID(next());
    QIR_TRY_VOID(expect(T::t_colon));
    if (tok() != T::t_string_literal) QIR_TRY_VOID(expected(T::t_string_literal));
    text += ": ";
    text += raw();
    QIR_TRY_VOID(next());
    // A trailing comma is fine: after it the loop condition sees the closing brace and ends.
    if (tok() != T::t_comma) break;
    QIR_TRY_VOID(next());
  }
  QIR_TRY_VOID(expect(T::t_close_brace));
  if (text.size() == 1) return std::string_view("{}");
  text += " }";
  return arena.copyString(text);
}

// Returns the name at the current token without stepping past it, so callers can still read its
// position and kind and must call next() themselves. Keywords are allowed because `{ default as x
// }` and `{ x as default }` are valid; their text comes from the raw source. Strings serve names
// such as `"a-b"`.
template <ParserFeatures F>
Result<std::string_view> FeatureParser<F>::parseClauseAlias() {
  if (tok() == T::t_string_literal) return lexer.stringLiteralUTF8();
  if (isIdentifierOrKeyword()) return js_lexer::isKeyword(tok()) ? raw() : lexer.identifier;
  QIR_TRY_VOID(expected(T::t_identifier));
  return lexer.identifier;
}

// Called with `type` as the current token. On true the lexer stands on the name that the modifier
// applies to; on false it is back on `type`, which the caller then reads as a plain name. Two
// nested snapshots make this possible, and the inner one is settled before the outer one on each
// of the paths that return a bool.
template <ParserFeatures F>
Result<bool> FeatureParser<F>::skipInlineTypeModifier() {
  // `{ type X }`, `{ type X as Y }`, `{ type as }` and `{ type as as X }`
  // name types only; `{ type }`, `{ type, X }`, `{ type as X }` and
  // `{ type as as }` name a value called type.
  TentativeParse atType(lexer);
  auto ends = [&] { return tok() == T::t_comma || tok() == T::t_close_brace; };
  QIR_TRY_VOID(next());
  if (ends()) {
    // `type` was the whole item, so the lexer goes back to let the caller read it as a name.
    atType.revert();
    return false;
  }
  if (tok() != T::t_identifier || raw() != "as") {
    atType.commit();
    return true;
  }
  TentativeParse atAs(lexer);
  QIR_TRY_VOID(next());
  if (ends()) {
    // `{ type as }`: a type called `as`. Going back to the inner snapshot puts the lexer on `as`,
    // the name to read.
    atAs.revert();
    atType.commit();
    return true;
  }
  if (tok() == T::t_identifier && raw() == "as") {
    QIR_TRY_VOID(next());
    // Two `as` words have been read. In `{ type as as }` the item ends here, so a value `type` is
    // renamed to `as`. In `{ type as as X }` a name follows, so a type `as` is renamed to `X`, and
    // the lexer returns to the first `as`.
    bool valueNamedType = ends();
    if (valueNamedType) {
      atAs.commit();
      atType.revert();
    } else {
      atAs.revert();
      atType.commit();
    }
    return !valueNamedType;
  }
  // `{ type as X }`: the word `as` did its usual job, so the lexer goes all the way back to
  // `type`.
  atAs.commit();
  atType.revert();
  return false;
}

// Parses `{ a, b as c }` and steps past the closing brace. No symbols are declared here; each item
// carries its local name in a Ref for finishEsImport to resolve. Type-only items are parsed but
// left out of the list.
template <ParserFeatures F>
Result<typename FeatureParser<F>::Clause> FeatureParser<F>::parseImportClause() {
  QIR_TRY_VOID(expect(T::t_open_brace));
  Clause clause;
  // The clause counts as single-line only if no line break was seen after the opening brace,
  // around a comma or before the closing brace. Each nl() asks about the break before the current
  // token, so the tests must stay on their sides of next().
  bool single = !nl();
  Progress progress;
  while (tok() != T::t_close_brace) {
    QIR_TRY_VOID(requireProgress(progress));
    if (tok() == T::t_end_of_file) {
      QIR_TRY_VOID(expected(T::t_close_brace));
      return Error::SyntaxError;
    }
    bool typeOnly = false;
    if constexpr (kTypeScript) {
      if (tok() == T::t_identifier && raw() == "type") typeOnly = QIR_TRY(skipInlineTypeModifier());
    }
    Loc aliasLoc = tokLoc();
    std::string_view alias = QIR_TRY(parseClauseAlias());
    std::string_view local = alias;
    Ref ref = storeNameInRef(alias);
    // Must be noted before next(). A keyword or string can't name a local binding, so `{ default
    // }` is an error while `{ default as x }` is fine. The error is recorded and parsing goes on.
    bool wasIdentifier = tok() == T::t_identifier;
    QIR_TRY_VOID(next());
    if (tok() == T::t_identifier && raw() == "as") {
      QIR_TRY_VOID(next());
      // The local name is read before expect() moves the lexer on.
      local = lexer.identifier;
      ref = storeNameInRef(local);
      QIR_TRY_VOID(expect(T::t_identifier));
    } else if (!wasIdentifier) {
      addError(tokRange(), "Expected \"as\" but found " + std::string(foundText()));
    }
    if (local == "arguments" || local == "eval")
      addError(rangeOfIdentifier(aliasLoc), "Cannot use \"" + std::string(local) + "\" as an identifier here");
    // The flag lets parseImportStmt tell `{ type X }`, which may be dropped, from `{}`, which is
    // kept as an import although both lists are empty.
    if (typeOnly) clause.had_type_only_items = true;
    else clause.items.append(arena, js_ast::ClauseItem{alias, aliasLoc, LocRef{aliasLoc, ref}, local});
    if (tok() == T::t_comma) {
      if (nl()) single = false;
      QIR_TRY_VOID(next());
      if (nl()) single = false;
      continue;
    }
    if (tok() != T::t_close_brace) QIR_TRY_VOID(expect(T::t_close_brace));
    break;
  }
  if (nl()) single = false;
  QIR_TRY_VOID(next());
  clause.is_single_line = single;
  return clause;
}

// Parses `{ a, b as c }` after `export`. In an item the alias is the exported name and the Ref
// holds the name on the left: `b as c` gives alias `c` and name `b`. Type-only items are left out.
template <ParserFeatures F>
Result<typename FeatureParser<F>::Clause> FeatureParser<F>::parseExportClause() {
  QIR_TRY_VOID(expect(T::t_open_brace));
  Clause clause;
  bool single = !nl();
  std::optional<Loc> firstBadLoc;
  Progress progress;
  while (tok() != T::t_close_brace) {
    QIR_TRY_VOID(requireProgress(progress));
    if (tok() == T::t_end_of_file) {
      QIR_TRY_VOID(expected(T::t_close_brace));
      return Error::SyntaxError;
    }
    bool typeOnly = false;
    if constexpr (kTypeScript) {
      if (tok() == T::t_identifier && raw() == "type") typeOnly = QIR_TRY(skipInlineTypeModifier());
    }
    std::string_view first = QIR_TRY(parseClauseAlias());
    Loc nameLoc = tokLoc();
    Ref ref = storeNameInRef(first);
    // A keyword or string on the left is legal only when the names belong to another module, which
    // is not known until after the closing brace. The first such position is remembered until
    // then.
    if (!firstBadLoc && tok() != T::t_identifier) firstBadLoc = nameLoc;
    QIR_TRY_VOID(next());
    std::string_view alias = first;
    Loc aliasLoc = nameLoc;
    if (tok() == T::t_identifier && raw() == "as") {
      QIR_TRY_VOID(next());
      aliasLoc = tokLoc();
      alias = QIR_TRY(parseClauseAlias());
      QIR_TRY_VOID(next());
    }
    if (!typeOnly) clause.items.append(arena, js_ast::ClauseItem{alias, aliasLoc, LocRef{nameLoc, ref}, first});
    if (tok() == T::t_comma) {
      if (nl()) single = false;
      QIR_TRY_VOID(next());
      if (nl()) single = false;
      continue;
    }
    if (tok() != T::t_close_brace) QIR_TRY_VOID(expect(T::t_close_brace));
    break;
  }
  if (nl()) single = false;
  QIR_TRY_VOID(next());
  // `export { default } from "m"` passes, while `export { default }` alone is reported, because a
  // local binding can't have that name.
  if (firstBadLoc && !(tok() == T::t_identifier && raw() == "from")) {
    Range r = rangeOfIdentifier(*firstBadLoc);
    addError(r, "Expected identifier but found \"" + std::string(source.textForRange(r)) + "\"");
  }
  clause.is_single_line = single;
  return clause;
}

// The shared tail of the ES import forms, entered with the path as the current token. Until here
// the Refs in `stmt` hold only name text, which loadNameFromRef turns back into the names to
// declare. `isBare` marks `import "m"`, which binds nothing.
template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::finishEsImport(Loc loc, S::Import stmt, bool isBare) {
  PathLiteral path = QIR_TRY(parsePath());
  std::string_view attributes = QIR_TRY(parseImportAttributes());
  stmt.import_record_index = addImportRecord(js_ast::ImportKind::stmt, path.loc, path.text);
  import_records[stmt.import_record_index].attributes = attributes;
  import_records[stmt.import_record_index].is_bare_import = isBare;
  QIR_TRY_VOID(semicolon());
  // Each import that gets here has a namespace symbol, even `import "m"`. With `* as ns` it is
  // declared under the name the user wrote; otherwise it is made from the path and listed as
  // generated.
  if (stmt.star_name_loc) {
    stmt.namespace_ref = declareSymbol(Symbol::Kind::import, *stmt.star_name_loc, loadNameFromRef(stmt.namespace_ref));
  } else {
    stmt.namespace_ref = newSymbol(Symbol::Kind::other, namespaceNameForPath("import_", path.text));
    current_scope->generated.push_back(stmt.namespace_ref);
  }
  std::unordered_map<std::string_view, LocRef> items;
  items.reserve(stmt.items.size());
  if (stmt.default_name) {
    Ref ref = declareSymbol(Symbol::Kind::import, stmt.default_name->loc, loadNameFromRef(stmt.default_name->ref));
    // The default and named bindings are marked as import items; the namespace symbol is not added
    // here.
    is_import_item.insert(ref);
    stmt.default_name->ref = ref;
  }
  for (js_ast::ClauseItem& item : stmt.items) {
    Ref ref = declareSymbol(Symbol::Kind::import, item.name.loc, loadNameFromRef(item.name.ref));
    is_import_item.insert(ref);
    item.name.ref = ref;
    // The key is the imported name, not the local one: for `import { a as b }` the entry `a` leads
    // to the symbol of `b`. The default binding gets no entry.
    items[item.alias] = LocRef{item.name.loc, ref};
  }
  import_items_for_namespace[stmt.namespace_ref] = std::move(items);
  return newStmt(stmt, loc);
}

// Entered on the `import` keyword. One more token picks the form: a parenthesis or dot is an
// expression, a name is a default import or a TypeScript form, and the rest are namespace, named
// and bare imports.
template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseImportStmt(Loc loc, ParseStatementOptions& opts) {
  Range previousImportKeyword = import_keyword;
  import_keyword = tokRange();
  QIR_TRY_VOID(next());
  S::Import stmt;
  // Placeholders, both overwritten by finishEsImport for the forms that become a real import.
  stmt.namespace_ref = Ref::None;
  stmt.import_record_index = UINT32_MAX;
  // Namespace, named and bare imports belong at module level or directly inside a declared
  // namespace or module block.
  bool moduleScopeAllowed = opts.is_module_scope || (opts.is_namespace_scope && opts.is_typescript_declare);

  if constexpr (kTypeScript) {
    // `export import` and an import inside an ordinary namespace can only be the `import x = N.y`
    // form, so a name has to come first.
    if ((opts.is_export || (opts.is_namespace_scope && !opts.is_typescript_declare)) && tok() != T::t_identifier)
      QIR_TRY_VOID(expected(T::t_identifier));
  }

  switch (tok()) {
    case T::t_open_paren:
    case T::t_dot: {
      // `import("m")` and `import.meta` are expressions, not import statements, so the keyword
      // range goes back to what it was. parseSuffix then picks up what hangs on them, as in
      // `import("m").then(f)`.
      import_keyword = previousImportKeyword;
      Expr expr = QIR_TRY(parseImportExpr(loc, Level::lowest));
      expr = QIR_TRY(parseSuffix(expr, Level::lowest, nullptr, {}));
      QIR_TRY_VOID(semicolon());
      return newStmt(S::SExpr{expr, false}, loc);
    }
    case T::t_identifier: {
      if (!opts.is_module_scope && !opts.is_namespace_scope) return unexpected();
      Loc nameLoc = tokLoc();
      std::string_view name = lexer.identifier;
      // Stored before it is known what the name means; `type` may still turn out to be a modifier,
      // in which case `stmt` is thrown away.
      stmt.default_name = LocRef{nameLoc, storeNameInRef(name)};
      QIR_TRY_VOID(next());
      if constexpr (kTypeScript) {
        if (name == "type") {
          bool typeOnly = false;
          if (tok() == T::t_asterisk) {
            QIR_TRY_VOID(next());
            QIR_TRY_VOID(lexer.expectContextualKeyword("as"));
            QIR_TRY_VOID(expect(T::t_identifier));
            typeOnly = true;
          } else if (tok() == T::t_open_brace) {
            QIR_TRY(parseImportClause());
            typeOnly = true;
          } else if (tok() == T::t_identifier && raw() != "from") {
            QIR_TRY_VOID(next());
            if (tok() == T::t_equals) {
              // `import type T = require("m")` / `= N.T`: a type alias only.
              QIR_TRY_VOID(next());
              QIR_TRY(parseExpr(Level::lowest));
              QIR_TRY_VOID(semicolon());
              return Stmt::empty(Stmt::Tag::s_type_script, loc);
            }
            typeOnly = true;
          }
          if (typeOnly) {
            QIR_TRY_VOID(lexer.expectContextualKeyword("from"));
            QIR_TRY(parsePath());
            QIR_TRY_VOID(semicolon());
            return Stmt::empty(Stmt::Tag::s_type_script, loc);
          }
        }
        // Under `export` or in an ordinary namespace this path is taken even without `=`, since an
        // ES import has no place there.
        if (tok() == T::t_equals || opts.is_export || (opts.is_namespace_scope && !opts.is_typescript_declare)) {
          import_keyword = previousImportKeyword;
          return parseTypeScriptImportEqualsStmt(loc, opts, nameLoc, name);
        }
      }
      // After a default name only one more part may come, either `* as ns` or a braced clause; the
      // default name stays in `stmt` beside it.
      if (tok() == T::t_comma) {
        QIR_TRY_VOID(next());
        if (tok() == T::t_asterisk) {
          QIR_TRY_VOID(next());
          QIR_TRY_VOID(lexer.expectContextualKeyword("as"));
          // Name and position are both taken before expect() steps past the identifier.
          stmt.namespace_ref = storeNameInRef(lexer.identifier);
          stmt.star_name_loc = tokLoc();
          QIR_TRY_VOID(expect(T::t_identifier));
        } else if (tok() == T::t_open_brace) {
          Clause c = QIR_TRY(parseImportClause());
          stmt.items = c.items;
          stmt.is_single_line = c.is_single_line;
        } else {
          return unexpected();
        }
      }
      QIR_TRY_VOID(lexer.expectContextualKeyword("from"));
      return finishEsImport(loc, stmt, false);
    }
    case T::t_asterisk: {
      if (!moduleScopeAllowed) return unexpected();
      QIR_TRY_VOID(next());
      QIR_TRY_VOID(lexer.expectContextualKeyword("as"));
      stmt.namespace_ref = storeNameInRef(lexer.identifier);
      stmt.star_name_loc = tokLoc();
      QIR_TRY_VOID(expect(T::t_identifier));
      QIR_TRY_VOID(lexer.expectContextualKeyword("from"));
      return finishEsImport(loc, stmt, false);
    }
    case T::t_open_brace: {
      if (!moduleScopeAllowed) return unexpected();
      Clause c = QIR_TRY(parseImportClause());
      stmt.items = c.items;
      stmt.is_single_line = c.is_single_line;
      QIR_TRY_VOID(lexer.expectContextualKeyword("from"));
      // `import { type X } from "m"` imports nothing: it goes like an
      // import used only as a type.
      if (c.items.empty() && c.had_type_only_items && !options.preserve_unused_imports) {
        QIR_TRY(parsePath());
        QIR_TRY(parseImportAttributes());
        QIR_TRY_VOID(semicolon());
        return Stmt::empty(Stmt::Tag::s_type_script, loc);
      }
      return finishEsImport(loc, stmt, false);
    }
    case T::t_string_literal:
    case T::t_no_substitution_template_literal:
      if (!moduleScopeAllowed) return unexpected();
      return finishEsImport(loc, stmt, true);
    default: return unexpected();
  }
}

// Entered on the `export` keyword. For declarations it sets is_export and leaves the work to
// parseStmt, with the declaration's first token still current; the re-export and clause forms are
// built here.
template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseExportStmt(Loc loc, ParseStatementOptions& opts) {
  Range previousExportKeyword = export_keyword;
  if (opts.is_module_scope) {
    export_keyword = tokRange();
  } else if (!opts.is_namespace_scope) {
    return unexpected();
  }
  QIR_TRY_VOID(next());
  bool hasDecorators = opts.ts_decorators.has_value();
  // Decorators written before `export` must belong to a class, so only the words that can lead to
  // one may follow.
  if (hasDecorators && tok() != T::t_default && tok() != T::t_class && raw() != "abstract" &&
      !lexer.isContextualKeyword("declare"))
    QIR_TRY_VOID(expected(T::t_class));

  switch (tok()) {
    case T::t_class:
    case T::t_const:
    case T::t_function:
    case T::t_var:
      opts.is_export = true;
      return parseStmt(opts);
    case T::t_enum:
    case T::t_import:
      if constexpr (!kTypeScript) return unexpected();
      opts.is_export = true;
      return parseStmt(opts);
    case T::t_default: return parseExportDefault(loc, opts);
    case T::t_asterisk: {
      QIR_TRY_VOID(next());
      S::ExportStar s;
      PathLiteral path;
      if (tok() == T::t_identifier && raw() == "as") {
        QIR_TRY_VOID(next());
        std::string_view text = QIR_TRY(parseClauseAlias());
        s.namespace_ref = storeNameInRef(text);
        // parseClauseAlias does not step past the name, so tokLoc() still gives the alias's
        // position; next() has to come after this line.
        s.alias = js_ast::ExportStarAlias{tokLoc(), text};
        QIR_TRY_VOID(next());
        QIR_TRY_VOID(lexer.expectContextualKeyword("from"));
        path = QIR_TRY(parsePath());
      } else {
        QIR_TRY_VOID(lexer.expectContextualKeyword("from"));
        path = QIR_TRY(parsePath());
        // Without an alias the namespace gets a name made from the path. It is only stored as text
        // here, not declared.
        s.namespace_ref = storeNameInRef(namespaceNameForPath("", path.text));
      }
      std::string_view attributes = QIR_TRY(parseImportAttributes());
      s.import_record_index = addImportRecord(js_ast::ImportKind::stmt, path.loc, path.text);
      import_records[s.import_record_index].attributes = attributes;
      QIR_TRY_VOID(semicolon());
      return newStmt(s, loc);
    }
    case T::t_open_brace: {
      Clause c = QIR_TRY(parseExportClause());
      // What follows the clause decides its meaning: with `from` the names are those of the other
      // module and an import record is added; without it they refer to this file's own bindings.
      if (tok() == T::t_identifier && raw() == "from") {
        QIR_TRY_VOID(lexer.expectContextualKeyword("from"));
        PathLiteral path = QIR_TRY(parsePath());
        std::string_view attributes = QIR_TRY(parseImportAttributes());
        S::ExportFrom s;
        s.items = c.items;
        s.is_single_line = c.is_single_line;
        s.import_record_index = addImportRecord(js_ast::ImportKind::stmt, path.loc, path.text);
        import_records[s.import_record_index].attributes = attributes;
        s.namespace_ref = storeNameInRef(namespaceNameForPath("import_", path.text));
        QIR_TRY_VOID(semicolon());
        return newStmt(s, loc);
      }
      QIR_TRY_VOID(semicolon());
      return newStmt(S::ExportClause{c.items, c.is_single_line}, loc);
    }
    case T::t_equals: {
      if constexpr (!kTypeScript) return unexpected();
      // `export =` is TypeScript's own form and not an ES export, so the keyword range is put
      // back.
      export_keyword = previousExportKeyword;
      QIR_TRY_VOID(next());
      Expr value = QIR_TRY(parseExpr(Level::lowest));
      QIR_TRY_VOID(semicolon());
      return newStmt(S::ExportEquals{value}, loc);
    }
    case T::t_identifier: {
      // `let` arrives as an identifier token, unlike `const` and `var`, so it is caught here.
      if (lexer.isContextualKeyword("let")) {
        opts.is_export = true;
        return parseStmt(opts);
      }
      if constexpr (kTypeScript) {
        // `export as namespace X` (declaration files) declares nothing.
        if ((opts.is_typescript_declare || opts.is_module_scope) && raw() == "as") {
          QIR_TRY_VOID(next());
          QIR_TRY_VOID(lexer.expectContextualKeyword("namespace"));
          QIR_TRY_VOID(expect(T::t_identifier));
          QIR_TRY_VOID(semicolon());
          return Stmt::empty(Stmt::Tag::s_type_script, loc);
        }
      }
      if (raw() == "async") {
        Range asyncRange = tokRange();
        QIR_TRY_VOID(next());
        if (nl()) addError(asyncRange, "Unexpected newline after \"async\"");
        // parseFnStmt is entered past the `function` keyword, which expect() consumes here. A line
        // break after `async` is recorded as an error, but parsing continues.
        QIR_TRY_VOID(expect(T::t_function));
        opts.is_export = true;
        return parseFnStmt(loc, opts, asyncRange);
      }
      if constexpr (kTypeScript) {
        using W = js_lexer::TypescriptStmtKeyword;
        auto word = js_lexer::typescriptStmtKeyword(lexer.identifier);
        if (word) {
          switch (*word) {
            // `global` can't be exported on its own and falls to unexpected() below.
            case W::ts_stmt_global: break;
            case W::ts_stmt_namespace:
            case W::ts_stmt_abstract:
            case W::ts_stmt_module:
            case W::ts_stmt_interface:
              opts.is_export = true;
              return parseStmt(opts);
            case W::ts_stmt_declare:
              opts.is_export = true;
              // Set before parseStmt reads the word `declare` itself, which is still the current
              // token, so that the declaration is parsed under these flags from its start.
              opts.lexical_decl = LexicalDecl::allow_all;
              opts.is_typescript_declare = true;
              return parseStmt(opts);
            case W::ts_stmt_type: {
              Range typeRange = tokRange();
              QIR_TRY_VOID(next());
              if (nl()) {
                addError(Range{Loc{typeRange.loc.start + typeRange.len}, 0}, "Unexpected newline after \"type\"");
                return Error::SyntaxError;
              }
              if (tok() == T::t_asterisk) {
                // `export type * from "m"` and `export type * as ns from "m"`.
                QIR_TRY_VOID(next());
                if (tok() == T::t_identifier && raw() == "as") {
                  QIR_TRY_VOID(next());
                  QIR_TRY(parseClauseAlias());
                  QIR_TRY_VOID(next());
                }
                QIR_TRY_VOID(lexer.expectContextualKeyword("from"));
                QIR_TRY(parsePath());
                QIR_TRY_VOID(semicolon());
                return Stmt::empty(Stmt::Tag::s_type_script, loc);
              }
              // Fresh options carry over nothing but the module scope and the export flag. This
              // path takes both `export type X = ...` and `export type { X }`, with the token
              // after `type` as the current one.
              ParseStatementOptions o;
              o.is_module_scope = opts.is_module_scope;
              o.is_export = true;
              QIR_TRY_VOID(skipTypeScriptTypeStmt(o));
              return Stmt::empty(Stmt::Tag::s_type_script, loc);
            }
          }
        }
      }
      return unexpected();
    }
    default: return unexpected();
  }
}

// Handles what follows `export`, starting on `default`. Functions, classes and interfaces go
// through the statement parser, where a name is optional; other values are parsed as expressions.
// In the end an S::ExportDefault ties the value to a symbol, either its own or a generated one.
template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseExportDefault(Loc loc, ParseStatementOptions& opts) {
  if (!opts.is_module_scope && !(opts.is_namespace_scope && opts.is_typescript_declare)) return unexpected();
  Loc defaultLoc = tokLoc();
  QIR_TRY_VOID(next());
  bool hasDecorators = opts.ts_decorators.has_value();
  if (hasDecorators && tok() != T::t_class && raw() != "abstract") QIR_TRY_VOID(expected(T::t_class));

  // Wraps a parsed declaration. An interface comes back as an empty type statement and is returned
  // as it is, with no export. `function foo() {}` and `class Foo {}` lend their own symbol, and an
  // unnamed one gets a generated name.
  auto finishStmt = [&](Stmt stmt) -> Result<Stmt> {
    if (stmt.is(Stmt::Tag::s_type_script)) return stmt;
    LocRef defaultName;
    if (auto* c = stmt.data.template as<S::Class>(); c && c->class_.class_name) {
      defaultName = *c->class_.class_name;
    } else if (auto* f = stmt.data.template as<S::Function>(); f && f->func.name) {
      defaultName = *f->func.name;
    } else {
      defaultName = createDefaultName(defaultLoc);
    }
    return newStmt(S::ExportDefault{defaultName, js_ast::StmtOrExpr(stmt)}, loc);
  };

  if (tok() == T::t_function || tok() == T::t_class || (kTypeScript && raw() == "interface")) {
    // New options, so that is_export is not set on the inner declaration; the S::ExportDefault
    // around it does the exporting. Decorators have to be handed over by hand.
    ParseStatementOptions o;
    o.ts_decorators = opts.ts_decorators;
    o.lexical_decl = LexicalDecl::allow_all;
    o.is_name_optional = true;
    Stmt stmt = QIR_TRY(parseStmt(o));
    return finishStmt(stmt);
  }
  if (tok() == T::t_identifier && raw() == "async") {
    Range asyncRange = tokRange();
    QIR_TRY_VOID(next());
    // With a line break in between, `async` is a plain identifier and the function starts a
    // statement of its own.
    if (tok() == T::t_function && !nl()) {
      QIR_TRY_VOID(next());
      ParseStatementOptions o;
      o.lexical_decl = LexicalDecl::allow_all;
      o.is_name_optional = true;
      Stmt stmt = QIR_TRY(parseFnStmt(loc, o, asyncRange));
      return finishStmt(stmt);
    }
    LocRef defaultName = createDefaultName(loc);
    // What remains is an async arrow function or a value called `async`; parseSuffix then
    // continues with operators, calls and member accesses after it.
    Expr expr = QIR_TRY(parseAsyncPrefixExpr(asyncRange, Level::comma));
    expr = QIR_TRY(parseSuffix(expr, Level::comma, nullptr, {}));
    QIR_TRY_VOID(semicolon());
    return newStmt(S::ExportDefault{defaultName, js_ast::StmtOrExpr(expr)}, loc);
  }
  // Both are saved before parseExpr, which moves the lexer past the word.
  bool beganWithIdentifier = tok() == T::t_identifier;
  std::string_view word = lexer.identifier;
  // Level::comma stops before a comma, as `export default` takes a single expression and not a
  // comma list.
  Expr expr = QIR_TRY(parseExpr(Level::comma));
  if constexpr (kTypeScript) {
    // In `export default abstract class A {}` the word `abstract` has just been parsed as an
    // identifier expression and `class` is the current token. The expression is dropped and the
    // class parsed in its place. Anything longer than the bare word is an error.
    if (beganWithIdentifier && word == "abstract" && (tok() == T::t_class || hasDecorators)) {
      if (!expr.is(Expr::Tag::e_identifier)) {
        addError(tokRange(), "internal error: unexpected");
        return Error::SyntaxError;
      }
      ParseStatementOptions o;
      o.ts_decorators = opts.ts_decorators;
      o.is_name_optional = true;
      o.lexical_decl = LexicalDecl::allow_all;
      Stmt stmt = QIR_TRY(parseClassStmt(loc, o));
      return finishStmt(stmt);
    }
  }
  QIR_TRY_VOID(semicolon());
  LocRef defaultName;
  // `export default foo` reuses the symbol of `foo`, and a named class or function expression
  // reuses its own. A value such as `42` gets a generated name.
  if (auto* c = expr.data.template as<E::Class>(); c && c->class_name) {
    defaultName = LocRef{defaultLoc, c->class_name->ref};
  } else if (auto* id = expr.data.template as<E::Identifier>()) {
    defaultName = LocRef{defaultLoc, id->ref()};
  } else if (auto* f = expr.data.template as<E::Function>(); f && f->func.name) {
    defaultName = LocRef{defaultLoc, f->func.name->ref};
  } else {
    defaultName = createDefaultName(defaultLoc);
  }
  return newStmt(S::ExportDefault{defaultName, js_ast::StmtOrExpr(expr)}, loc);
}

// Parses the decorators first and passes them on in the options, since the class they belong to
// may come only after `export`, `default`, `abstract` or `declare`.
template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseDecoratedStmt(Loc loc, ParseStatementOptions& opts) {
  // Taken before the decorators are parsed, so that scopes opened by functions inside them lie
  // after this index. For a declared class, parseTypeScriptStmtWord discards from here.
  size_t scopeIndex = scopes_in_order.size();
  List<Expr> values = QIR_TRY(parseTypeScriptDecorators());
  opts.ts_decorators = DeferredTsDecorators{values, scopeIndex};
  if (tok() != T::t_export && tok() != T::t_class && !(tok() == T::t_identifier && raw() == "abstract") &&
      !lexer.isContextualKeyword("declare"))
    QIR_TRY_VOID(expected(T::t_class));
  return parseStmt(opts);
}

// Called when a statement began with a word already parsed as the expression `expr`, so the
// current token is the one after it. If that token fits a declaration, the declaration is parsed;
// otherwise control leaves the switch and the word is treated as an ordinary expression statement,
// or as an error under `export`.
template <ParserFeatures F>
Result<Stmt> FeatureParser<F>::parseTypeScriptStmtWord(Loc loc, ParseStatementOptions& opts, Expr expr,
                                                   std::string_view word) {
  auto kw = js_lexer::typescriptStmtKeyword(word);
  using K = js_lexer::TypescriptStmtKeyword;
  if (kw) {
    switch (*kw) {
      case K::ts_stmt_type:
        // Needs a name on the same line: `type X = ...` is a declaration, while `type` followed by
        // a line break or another kind of token is an expression.
        if (tok() == T::t_identifier && !nl()) {
          ParseStatementOptions o;
          o.is_module_scope = opts.is_module_scope;
          QIR_TRY_VOID(skipTypeScriptTypeStmt(o));
          return Stmt::empty(Stmt::Tag::s_type_script, loc);
        }
        break;
      case K::ts_stmt_namespace:
      case K::ts_stmt_module:
        // A line break after the word makes it an expression statement.
        if ((opts.is_module_scope || opts.is_namespace_scope) && !nl() &&
            (tok() == T::t_identifier || (tok() == T::t_string_literal && opts.is_typescript_declare)))
          return parseTypeScriptNamespaceStmt(loc, opts);
        break;
      case K::ts_stmt_interface:
        // A line break after the word makes it an expression statement.
        if (tok() == T::t_identifier && !nl()) {
          ParseStatementOptions o;
          o.is_module_scope = opts.is_module_scope;
          QIR_TRY_VOID(skipTypeScriptInterfaceStmt(o));
          return Stmt::empty(Stmt::Tag::s_type_script, loc);
        }
        break;
      case K::ts_stmt_abstract:
        if (!nl() && (tok() == T::t_class || opts.ts_decorators)) return parseClassStmt(loc, opts);
        break;
      case K::ts_stmt_global:
        // Inside a declared module block `global { ... }` needs no `declare` of its own. The body
        // is parsed and its statements dropped; parseStmtsUpTo leaves the closing brace current,
        // so next() steps over it.
        if (opts.is_namespace_scope && opts.is_typescript_declare && tok() == T::t_open_brace) {
          QIR_TRY_VOID(next());
          QIR_TRY(parseStmtsUpTo(T::t_close_brace, opts));
          QIR_TRY_VOID(next());
          return Stmt::empty(Stmt::Tag::s_type_script, loc);
        }
        break;
      case K::ts_stmt_declare: {
        // A line break after the word makes it an expression statement.
        if (nl()) break;
        // Only a declaration may follow: `declare x = 1` is no statement.
        bool declWord = tok() == T::t_identifier &&
                        (raw() == "let" || raw() == "abstract" || raw() == "namespace" || raw() == "module" ||
                         raw() == "global" || raw() == "type" || raw() == "interface");
        bool declForm = declWord || tok() == T::t_class || tok() == T::t_const || tok() == T::t_var ||
                        tok() == T::t_function || tok() == T::t_enum || tok() == T::t_at || tok() == T::t_export ||
                        tok() == T::t_import;
        // Leaving the switch here keeps `declare` usable as an ordinary identifier.
        if (!declForm) break;
        opts.lexical_decl = LexicalDecl::allow_all;
        opts.is_typescript_declare = true;
        if (opts.ts_decorators && tok() != T::t_class && raw() != "abstract") QIR_TRY_VOID(expected(T::t_class));
        // What is declared is dropped whole, with the scopes of the
        // functions and classes in it, which the visit pass never sees.
        size_t declaredScopes = opts.ts_decorators ? opts.ts_decorators->scope_index : scopes_in_order.size();
        if (tok() == T::t_identifier && raw() == "global") {
          QIR_TRY_VOID(next());
          QIR_TRY_VOID(expect(T::t_open_brace));
          QIR_TRY(parseStmtsUpTo(T::t_close_brace, opts));
          QIR_TRY_VOID(next());
          discardScopesUpTo(declaredScopes);
          return Stmt::empty(Stmt::Tag::s_type_script, loc);
        }
        Stmt stmt = QIR_TRY(parseStmt(opts));
        discardScopesUpTo(declaredScopes);
        // `export declare const a: T` in a namespace is not dropped whole: its names stay as an
        // exported `var`, whatever the original keyword was. Only the bindings are passed on, so a
        // pattern is flattened into its names and initializers are left out.
        if (opts.is_namespace_scope && opts.is_export) {
          if (auto* local = stmt.data.template as<S::Local>()) {
            List<js_ast::Decl> decls;
            for (const js_ast::Decl& d : local->decls) extractDeclsForBinding(d.binding, decls);
            if (!decls.empty()) {
              S::Local l;
              l.kind = S::Local::Kind::k_var;
              l.decls = decls;
              l.is_export = true;
              return newStmt(l, loc);
            }
          }
        }
        return Stmt::empty(Stmt::Tag::s_type_script, loc);
      }
    }
  }
  // `export abstract` before a line break: the word alone is no declaration.
  if (opts.is_export) {
    if (nl()) {
      // Points just behind the word: for `export abstract` at the start of a file the word begins
      // at offset 7 and has 8 characters, so the empty range sits at 15.
      addError(Range{Loc{expr.loc.start + static_cast<int32_t>(word.size())}, 0},
               "Unexpected newline after \"" + std::string(word) + "\"");
      return Error::SyntaxError;
    }
    return unexpected();
  }
  QIR_TRY_VOID(semicolon());
  return newStmt(S::SExpr{expr, false}, loc);
}

}  // namespace qir::js_parser
