#pragma once
// The parse driver: the parse pass over the whole file, strict mode,
// hoisting, the generated symbols, the visit pass, the module part and the
// generated import parts, then the module syntax tree.

#include "global/panic.h"
#include "js_parser/feature_parser.h"

namespace qir::js_parser {

template <ParserFeatures F>
Result<void> FeatureParser<F>::scanModule(ScanPassResult& result) {
  if (tok() == T::t_hashbang) QIR_TRY_VOID(next());
  fn_or_arrow_data_parse.is_top_level = true;
  fn_or_arrow_data_parse.await_mode = KeywordMode::as_operator;
  ParseStatementOptions topOpts;
  topOpts.is_module_scope = true;
  auto parsed = parseStmtsUpTo(T::t_end_of_file, topOpts);
  if (!parsed.ok()) return parsed.error() == Error::Backtrack ? Error::SyntaxError : parsed.error();
  for (auto& r : import_records) result.import_records.push_back(std::move(r));
  for (auto& n : named_imports) result.named_imports.push_back(std::move(n));
  result.used_jsx = result.used_jsx || saw_jsx;
  return success();
}

template <ParserFeatures F>
std::string_view FeatureParser<F>::freshName(std::string_view name) {
  // A name the file never spells: no declaration of the file, in any scope,
  // and no global it reads can meet it.
  std::string candidate(name);
  auto used = [&] {
    if (source.contents.find(candidate) != std::string_view::npos) return true;
    for (std::string_view t : fresh_names) {
      if (t == candidate) return true;
    }
    return false;
  };
  for (int n = 1; used(); n++) candidate = std::string(name) + "_" + std::to_string(n);
  std::string_view kept = candidate == name ? name : arena.copyString(candidate);
  fresh_names.push_back(kept);
  return kept;
}

template <ParserFeatures F>
Result<ModuleAst> FeatureParser<F>::parseModule() {
  // An error reported while the parse went on (a keyword as a shorthand
  // name, a tag in an optional chain) still fails the file: its tree is not
  // the program that was written.
  uint64_t errorsBefore = log.errors;
  List<Stmt> stmts = QIR_TRY(parseAndPrepare());
  if (log.errors > errorsBefore) return Error::SyntaxError;
  // So does one the visit pass reports (a `break` outside a loop).
  Result<ModuleAst> ast = visitAndAssemble(stmts);
  if (ast.ok() && log.errors > errorsBefore) return Error::SyntaxError;
  if (ast.ok()) ast->hashbang = hashbang;
  return ast;
}

template <ParserFeatures F>
Result<List<Stmt>> FeatureParser<F>::parseAndPrepare() {
  using K = Symbol::Kind;
  if (tok() == T::t_hashbang) {
    hashbang = lexer.identifier;
    QIR_TRY_VOID(next());
  }

  fn_or_arrow_data_parse.is_top_level = true;
  fn_or_arrow_data_parse.await_mode = KeywordMode::as_operator;
  ParseStatementOptions topOpts;
  topOpts.is_module_scope = true;
  if constexpr (kTypeScript) {
    // A declaration file (.d.ts, .d.mts, .d.cts) holds declarations only.
    std::string_view path = source.path.text;
    for (std::string_view ext : {".d.ts", ".d.mts", ".d.cts"}) {
      if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) topOpts.is_typescript_declare = true;
    }
  }
  auto parsed = parseStmtsUpTo(T::t_end_of_file, topOpts);
  if (!parsed.ok()) {
    // Outside a speculative attempt the backtrack signal is an ordinary
    // syntax error, already reported.
    if (parsed.error() == Error::Backtrack) return Error::SyntaxError;
    return parsed.error();
  }
  List<Stmt> stmts = *parsed;
  // A declaration file makes no code.
  if (topOpts.is_typescript_declare) stmts.clear();

  // The scope order the visit pass replays.
  scope_order_to_visit.clear();
  for (const auto& entry : scopes_in_order)
    if (entry) scope_order_to_visit.push_back(*entry);
  if (scope_order_to_visit.empty() || scope_order_to_visit[0].loc.start != -100 ||
      scope_order_to_visit[0].scope->kind != Scope::Kind::entry) {
    std::string foundKind = scope_order_to_visit.empty()
                                ? std::string("none")
                                : "Kind." + std::string(Scope::kindName(scope_order_to_visit[0].scope->kind));
    int32_t foundLoc = scope_order_to_visit.empty() ? -1 : scope_order_to_visit[0].loc.start;
    panic("Expected scope (Kind.entry, -100) in " + std::string(source.path.text) + ", found scope (" + foundKind +
          ", " + std::to_string(foundLoc) + ")");
  }
  scope_order_visit_pos = 1;
  current_scope = module_scope;

  // Strict mode of the module.
  using SK = js_ast::StrictModeKind;
  if (import_keyword.len > 0) {
    module_scope->recursiveSetStrictMode(SK::implicit_strict_mode_import);
    module_is_strict = true;
  } else if (export_keyword.len > 0) {
    module_scope->recursiveSetStrictMode(SK::implicit_strict_mode_export);
    module_is_strict = true;
  } else if (top_level_await_keyword.len > 0) {
    module_scope->recursiveSetStrictMode(SK::implicit_strict_mode_top_level_await);
    module_is_strict = true;
  }
  if (isModuleCode()) {
    for (const NameClash& c : module_function_var_clashes) {
      std::string text(c.name);
      addErrorWithNote(rangeOfIdentifier(c.loc), text + " has already been declared", rangeOfIdentifier(c.first_loc),
                       text + " was originally declared here");
    }
  }
  uint64_t errorsBefore = log.errors;
  reportLegacyOctals();
  if (log.errors != errorsBefore) return Error::SyntaxError;

  hoistSymbols(module_scope);

  // Generated symbols. A name the file already declares keeps its own
  // symbol; the generated one is made alongside it so that nothing collides.
  auto generated = [&](K kind, std::string_view name) -> Ref {
    if (module_scope->members.count(name)) {
      Ref ref = newSymbol(kind, name);
      module_scope->generated.push_back(ref);
      return ref;
    }
    return declareSymbol(kind, Loc{-1}, name);
  };
  exports_ref = generated(K::hoisted, "exports");
  module_ref = generated(K::hoisted, "module");
  require_ref = declareCommonJSSymbol();
  if (options.node_modules_bundle) {
    sentinel_ref = generated(K::unbound, "IF_YOU_SEE_THIS_ITS_A_BUNDLER_BUG_PLEASE_FILE_AN_ISSUE_THX");
    runtime_imports.set(runtime::Imports::__reExport, generated(K::unbound, "__reExport"));
    runtime_imports.set(runtime::Imports::register_, generated(K::unbound, "$$m"));
    runtime_imports.set(runtime::Imports::lazy_export, generated(K::unbound, "$$lzy"));
    runtime_imports.set(runtime::Imports::__export, exports_ref);
  }
  if (options.hot_module_reloading) {
    hmr_module_ref = generated(K::hoisted, "__hmrModule");
    if constexpr (kReactFastRefresh) jsx_symbols.refresh_runtime = generated(K::hoisted, "__RefreshRuntime");
    Ref cls = kReactFastRefresh ? generated(K::hoisted, "__FastRefreshModule") : generated(K::hoisted, "__HMRModule");
    runtime_imports.set(kReactFastRefresh ? runtime::Imports::__FastRefreshModule : runtime::Imports::__HMRModule, cls);
    recordUsage(cls);
    Ref client = generated(K::hoisted, "__HMRClient");
    runtime_imports.set(runtime::Imports::__HMRClient, client);
    recordUsage(hmr_module_ref);
    recordUsage(client);
  } else if (!isModuleCode()) {
    // A CommonJS body's own `require` is the runtime's (its `exports` is the
    // wrapper's parameter). An ES module has no `require` (Node.js gives it
    // none): its `require` calls load through a `__require` of their own,
    // and a name `require` it reads stays free.
    runtime_imports.set(runtime::Imports::__require, require_ref);
  }

  if constexpr (kJSX) {
    const Pragma& jsx = options.jsx;
    auto identifierFor = [&](std::string_view text, std::string_view suffixAfterUnderscore,
                             std::string_view suffix) -> std::string_view {
      auto nameResult = fs::PathName::init(text).nonUniqueNameString();
  std::string name = nameResult.ok() ? std::move(*nameResult) : std::string("_");
      if (!name.empty() && name[0] >= '0' && name[0] <= '9') name = "_" + name;
      name += (!name.empty() && name.back() == '_') ? suffixAfterUnderscore : suffix;
      return arena.copyString(name);
    };
    // `import { Fragment }` beside `<>` stays two bindings. Only elements
    // read these names: in a file without any they are never printed, so
    // they are neither declared nor kept apart from the file's own by a
    // scan of its text.
    auto fresh = [&](std::string_view name) {
      return saw_jsx ? declareSymbol(K::hoisted, Loc{-1}, freshName(name)) : newSymbol(K::hoisted, name);
    };
    if (jsx.development)
      jsx_symbols.filename = newSymbol(K::hoisted, saw_jsx ? freshName("__jsxFilename") : "__jsxFilename");
    jsx_symbols.fragment = fresh(jsx.fragment.back());
    jsx_symbols.jsx = fresh(jsx.jsx_function);
    jsx_symbols.jsxs = fresh(jsx.jsxs_function);
    jsx_symbols.factory = fresh(jsx.factory.back());
    if (!jsx.isAutomatic()) {
      // A classic factory or fragment that the file declares itself (`h`,
      // `Frag`) is the one its elements call, not an import of it.
      auto own = [&](std::span<const std::string_view> parts, Ref& target) {
        if (parts.size() != 1) return;
        auto it = module_scope->members.find(parts[0]);
        if (it != module_scope->members.end() && it->second.loc.start >= 0) target = it->second.ref;
      };
      own(jsx.factory, jsx_symbols.factory);
      own(jsx.fragment, jsx_symbols.fragment);
    }
    jsx_symbols.classic_namespace = fresh(identifierFor(jsx.factory.front(), "dot_jsx", "_dot_jsx"));
    if (!jsx.import_source.empty())
      jsx_symbols.automatic_namespace = fresh(identifierFor(jsx.import_source, "runtime", "_runtime"));
  }

  return stmts;
}

template <ParserFeatures F>
Result<ModuleAst> FeatureParser<F>::visitAndAssemble(List<Stmt> stmts) {
  using K = Symbol::Kind;
  // The visit pass.
  symbol_uses.clear();
  // About five in eight of the symbols the parse made get used (three's
  // sources, a large TSX module): room for them up front spares the table
  // its doublings, and more room would only take fresh pages.
  symbol_uses.reserve(symbols.size() * 5 / 8);
  declared_symbols.clear();
  import_records_for_current_part.clear();
  scopes_in_order_for_part.clear();
  QIR_TRY_VOID(visitStmts(stmts));

  // Relocated top-level variables.
  std::unordered_set<Ref> relocated;
  for (Relocated& r : relocated_top_level_vars) {
    r.ref = js_ast::followSymbols(symbols, r.ref);
    if (!relocated.insert(r.ref).second) continue;
    S::Local l;
    l.kind = S::Local::Kind::k_var;
    l.decls.append(arena, js_ast::Decl{newBinding(B::Identifier{r.ref}, r.loc), std::nullopt});
    stmts.append(arena, newStmt(l, r.loc));
  }
  relocated_top_level_vars.clear();

  std::vector<js_ast::Part> leading;
  std::vector<js_ast::Part> moduleParts;
  if (!stmts.empty()) {
    js_ast::Part part;
    part.stmts = stmts;
    part.symbol_uses = std::move(symbol_uses);
    part.declared_symbols = std::move(declared_symbols);
    part.import_record_indices = std::move(import_records_for_current_part);
    part.scopes = std::move(scopes_in_order_for_part);
    symbol_uses = {};
    declared_symbols = {};
    import_records_for_current_part = {};
    scopes_in_order_for_part = {};
    // Removability: the scan goes through every statement; a statement
    // marked as not affecting tree shaking does not end it.
    bool removable = true;
    for (const Stmt& s : part.stmts) {
      bool ok = true;
      switch (s.tag()) {
        case Stmt::Tag::s_empty:
        case Stmt::Tag::s_export_clause:
        case Stmt::Tag::s_export_from:
        case Stmt::Tag::s_function:
        case Stmt::Tag::s_import: break;
        case Stmt::Tag::s_class: ok = SideEffects::classCanBeRemovedIfUnused(symbols, s.data.s_class()->class_, false); break;
        case Stmt::Tag::s_export_default: {
          S::ExportDefault* d = s.data.s_export_default();
          if (d->value.isExpr()) {
            ok = SideEffects::canBeRemovedIfUnused(symbols, d->value.expr, false);
          } else if (auto* c = d->value.stmt.data.template as<S::Class>()) {
            ok = SideEffects::classCanBeRemovedIfUnused(symbols, c->class_, false);
          } else if (!d->value.stmt.is(Stmt::Tag::s_function)) {
            qir::panic("Unexpected type in export default: " + std::string(Stmt::tagName(d->value.stmt.tag())) + "\n");
          }
          break;
        }
        case Stmt::Tag::s_expr: {
          S::SExpr* e = s.data.s_expr();
          ok = e->does_not_affect_tree_shaking || SideEffects::canBeRemovedIfUnused(symbols, e->value, false);
          break;
        }
        case Stmt::Tag::s_local:
          for (const js_ast::Decl& d : s.data.s_local()->decls) {
            if (!SideEffects::bindingCanBeRemovedIfUnused(symbols, d.binding, false) ||
                (d.value && !SideEffects::canBeRemovedIfUnused(symbols, *d.value, false))) {
              ok = false;
              break;
            }
          }
          break;
        default: ok = false; break;
      }
      if (!ok) {
        removable = false;
        break;
      }
    }
    // A direct eval may read any top-level name: nothing goes unused.
    part.can_be_removed_if_unused = removable && !module_scope->contains_direct_eval;
    moduleParts.push_back(std::move(part));
  }

  bool refreshImported = false;
  if constexpr (kJSX) {
    if (options.jsx.parse) QIR_TRY_VOID(addJSXImportPart(leading, refreshImported));
  }

  // Refresh import part, when the JSX part did not import the runtime.
  if constexpr (kReactFastRefresh) {
    if (!refreshImported && options.hot_module_reloading && jsx_symbols.refresh_runtime.isValid()) {
      uint32_t record = addImportRecordByRange(js_ast::ImportKind::require, Range{Loc{-1}, 0}, options.jsx.refresh_runtime);
      S::Import imp;
      imp.namespace_ref = jsx_symbols.refresh_runtime;
      imp.star_name_loc = Loc{-1};
      imp.import_record_index = record;
      recordUsage(jsx_symbols.refresh_runtime);
      js_ast::NamedImport ni;
      ni.alias = symbols[jsx_symbols.refresh_runtime.innerIndex()].original_name;
      ni.alias_loc = Loc{-1};
      ni.namespace_ref = Ref::None;
      ni.import_record_index = record;
      ni.alias_is_star = true;
      named_imports.emplace_back(jsx_symbols.refresh_runtime, ni);
      is_import_item.insert(jsx_symbols.refresh_runtime);
      js_ast::Part part;
      part.stmts.append(arena, newStmt(imp, Loc{-1}));
      part.declared_symbols.push_back(js_ast::DeclaredSymbol{jsx_symbols.refresh_runtime, true});
      part.import_record_indices.push_back(record);
      leading.push_back(std::move(part));
    }
  }

  const ExportsKind kind = exportsKind();
  std::optional<Expr> wrapper;
  if (kind == ExportsKind::cjs && options.transform_require_to_import) {
    List<Expr> args;
    args.append(arena, Expr::missing(Loc{-1}));
    args.append(arena, Expr::missing(Loc{-1}));
    wrapper = callRuntime(args);
  }

  // Runtime import parts.
  if (!options.node_modules_bundle &&
      (runtime_used || options.hot_module_reloading ||
       (options.transform_require_to_import && !require_imports.empty()))) {
    runtime::Iterator it(runtime_imports);
    while (auto entry = it.next()) {
      uint32_t record = addImportRecordByRange(js_ast::ImportKind::stmt, Range{Loc{-1}, 0}, "<RUNTIME");
      import_records[record].is_runtime_import = true;
      Ref ns = newSymbol(K::other, namespaceNameForPath("import_", "<RUNTIME"));
      module_scope->generated.push_back(ns);
      std::string_view alias = runtime::Imports::kNames[entry->index];
      js_ast::ClauseItem item{alias, Loc{-1}, LocRef{Loc{-1}, entry->ref}, alias};
      is_import_item.insert(entry->ref);
      js_ast::NamedImport ni;
      ni.alias = alias;
      ni.alias_loc = Loc{-1};
      ni.namespace_ref = ns;
      ni.import_record_index = record;
      named_imports.emplace_back(entry->ref, ni);
      S::Import imp;
      imp.namespace_ref = ns;
      imp.items.append(arena, item);
      imp.import_record_index = record;
      js_ast::Part part;
      part.stmts.append(arena, newStmt(imp, Loc{-1}));
      part.declared_symbols.push_back(js_ast::DeclaredSymbol{entry->ref, true});
      part.import_record_indices.push_back(record);
      leading.push_back(std::move(part));
    }
  }

  // Require import part.
  if (options.transform_require_to_import && !require_imports.empty()) {
    js_ast::Part part;
    for (const Stmt& s : require_imports) {
      part.stmts.append(arena, s);
      if (auto* imp = s.data.template as<S::Import>()) {
        part.declared_symbols.push_back(js_ast::DeclaredSymbol{imp->namespace_ref, true});
        part.import_record_indices.push_back(imp->import_record_index);
      }
    }
    leading.push_back(std::move(part));
  }

  // The directive prologue stays first: after a generated import the
  // strings would be plain values, and "use strict" or "use client" would
  // stop meaning anything.
  if (!leading.empty() && !moduleParts.empty()) {
    List<Stmt>& body = moduleParts[0].stmts;
    uint32_t count = 0, directives = 0;
    for (; count < body.size(); count++) {
      const Stmt& st = body[count];
      if (st.is(Stmt::Tag::s_directive) || directiveOf(st) != Directive::none) {
        directives++;
      } else if (!st.is(Stmt::Tag::s_comment)) {
        break;
      }
    }
    if (directives > 0) {
      js_ast::Part prologue;
      for (uint32_t i = 0; i < count; i++) prologue.stmts.append(arena, body[i]);
      for (uint32_t i = count; i < body.size(); i++) body[i - count] = body[i];
      body.shrink(body.size() - count);
      leading.insert(leading.begin(), std::move(prologue));
    }
  }

  std::vector<js_ast::Part> parts;
  if (leading.empty()) {
    parts = std::move(moduleParts);
  } else {
    parts.reserve(leading.size() + moduleParts.size());
    for (auto& p : leading) parts.push_back(std::move(p));
    for (auto& p : moduleParts) parts.push_back(std::move(p));
  }
  return toAST(std::move(parts), kind, wrapper);
}

template <ParserFeatures F>
std::optional<Ref> FeatureParser<F>::freeNameRead(std::string_view name) const {
  auto it = module_scope->members.find(name);
  if (it == module_scope->members.end()) return std::nullopt;
  const Symbol& symbol = symbols[it->second.ref.innerIndex()];
  if (symbol.kind != Symbol::Kind::unbound || symbol.use_count_estimate == 0) return std::nullopt;
  return it->second.ref;
}

template <ParserFeatures F>
ExportsKind FeatureParser<F>::exportsKind() const {
  // A top-level `import`, `export` or `await` makes an ES module.
  if (import_keyword.len > 0 || export_keyword.len > 0 || top_level_await_keyword.len > 0) return ExportsKind::esm;
  auto used = [&](Ref ref) { return ref.isValid() && symbols[ref.innerIndex()].use_count_estimate > 0; };
  // Otherwise the names of CommonJS make a CommonJS body: `exports`,
  // `module`, a call of `require`, a top-level `return`, and where they are
  // given (Node.js) `__dirname` and `__filename`.
  if (used(exports_ref) || used(module_ref) || calls_free_require || has_top_level_return) return ExportsKind::cjs;
  if (options.module_paths_from_import_meta && (freeNameRead("__dirname") || freeNameRead("__filename")))
    return ExportsKind::cjs;
  // ".cjs" and ".cts" name CommonJS whatever the file holds, and so does a
  // top-level `this` where no extension says ES module (Node.js runs a file
  // of no "type" as CommonJS, whose `this` is its exports).
  std::string_view path = source.path.text;
  if (path.ends_with(".cjs") || path.ends_with(".cts")) return ExportsKind::cjs;
  if (top_level_this && !path.ends_with(".mjs") && !path.ends_with(".mts")) return ExportsKind::cjs;
  return ExportsKind::esm;
}

template <ParserFeatures F>
Result<void> FeatureParser<F>::addJSXImportPart(std::vector<js_ast::Part>& leading, bool& refreshImported) {
  auto used = [&](Ref r) { return r.isValid() && symbols[r.innerIndex()].use_count_estimate > 0; };
  // The file's own declaration of the name needs no import (generated
  // names are declared at no location).
  auto declaredByFile = [&](Ref r) {
    auto it = module_scope->members.find(symbols[r.innerIndex()].original_name);
    return it != module_scope->members.end() && it->second.ref == r && it->second.loc.start >= 0;
  };
  bool jsxUsed = used(jsx_symbols.jsx);
  bool jsxsUsed = used(jsx_symbols.jsxs);
  bool fragmentUsed = used(jsx_symbols.fragment) && !declaredByFile(jsx_symbols.fragment);
  bool factoryUsed = used(jsx_symbols.factory) && !declaredByFile(jsx_symbols.factory);
  bool filenameUsed = used(jsx_symbols.filename);
  // Under the automatic runtime a fragment is the runtime's own `Fragment`.
  bool runtimeFragment = fragmentUsed && options.jsx.isAutomatic();
  if (runtimeFragment) fragmentUsed = false;
  bool automatic = (jsxUsed || jsxsUsed || runtimeFragment) && jsx_symbols.automatic_namespace.isValid();
  if (automatic) recordUsage(jsx_symbols.automatic_namespace);
  if (fragmentUsed || factoryUsed) recordUsage(jsx_symbols.classic_namespace);
  bool classic = used(jsx_symbols.classic_namespace) &&
                 (factoryUsed || fragmentUsed || !declaredByFile(jsx_symbols.factory));
  if (!automatic && !classic) return success();

  js_ast::Part part;
  part.tag = js_ast::Part::Tag::jsx_import;
  List<js_ast::Decl> decls;
  auto namespaceExpr = [&](Ref ns) -> Expr {
    Expr id = newExpr(E::Identifier(ns), Loc{0});
    // Without a bundle or the require-to-import lowering there is no runtime
    // to load the module through, and a linker that reads CommonJS targets
    // through `__require` does so at the import (an import statement, below):
    // the star import's namespace is read directly.
    if (options.can_import_from_bundle || options.node_modules_bundle || !options.transform_require_to_import ||
        options.es_modules_keep_require)
      return id;
    List<Expr> args;
    args.append(arena, id);
    return callUnbundledRequire(args);
  };
  auto member = [&](Expr target, std::string_view name, bool isUsed) {
    E::Dot d;
    d.target = target;
    d.name = name;
    d.name_loc = Loc{0};
    d.can_be_removed_if_unused = !isUsed;
    return newExpr(d, Loc{0});
  };
  auto declare = [&](Ref ref, Expr value) {
    decls.append(arena, js_ast::Decl{newBinding(B::Identifier{ref}, Loc{0}), value});
    part.declared_symbols.push_back(js_ast::DeclaredSymbol{ref, true});
  };
  // For a linker the import is a statement like the file's own, so that a
  // CommonJS runtime (React's) is read through `__require` as they are: in
  // a build, and in a module served without a node_modules bundle.
  const bool served_without_bundle =
      !options.transform_require_to_import && !options.can_import_from_bundle && !options.node_modules_bundle;
  const js_ast::ImportKind import_kind = options.es_modules_keep_require || served_without_bundle
                                             ? js_ast::ImportKind::stmt
                                             : js_ast::ImportKind::require;
  auto starImport = [&](Ref ns, std::string_view path) {
    uint32_t record = addImportRecord(import_kind, Loc{0}, path);
    S::Import imp;
    imp.namespace_ref = ns;
    imp.star_name_loc = Loc{0};
    imp.import_record_index = record;
    imp.is_single_line = true;
    part.stmts.append(arena, newStmt(imp, Loc{0}));
    js_ast::NamedImport ni;
    ni.alias = symbols[ns.innerIndex()].original_name;
    ni.alias_loc = Loc{0};
    ni.namespace_ref = Ref::None;
    ni.import_record_index = record;
    ni.alias_is_star = true;
    named_imports.emplace_back(ns, ni);
    is_import_item.insert(ns);
    part.import_record_indices.push_back(record);
  };

  if (automatic) {
    Ref ns = jsx_symbols.automatic_namespace;
    part.declared_symbols.push_back(js_ast::DeclaredSymbol{ns, true});
    Expr nsExpr = namespaceExpr(ns);
    if (jsxUsed) declare(jsx_symbols.jsx, member(nsExpr, options.jsx.jsx_function, true));
    if (jsxsUsed) declare(jsx_symbols.jsxs, member(nsExpr, options.jsx.jsxs_function, true));
    if (runtimeFragment) declare(jsx_symbols.fragment, member(nsExpr, "Fragment", true));
    if (filenameUsed) declare(jsx_symbols.filename, newExpr(E::String(source.path.text), Loc{0}));
    starImport(ns, options.jsx.import_source);
  }
  if (classic) {
    Ref ns = jsx_symbols.classic_namespace;
    Expr nsExpr = namespaceExpr(ns);
    if (factoryUsed) declare(jsx_symbols.factory, member(nsExpr, options.jsx.factory.back(), true));
    if (fragmentUsed) declare(jsx_symbols.fragment, member(nsExpr, options.jsx.fragment.back(), true));
    starImport(ns, options.jsx.classic_import_source);
    part.declared_symbols.push_back(js_ast::DeclaredSymbol{ns, true});
  }
  if constexpr (kReactFastRefresh) {
    if (jsx_symbols.refresh_runtime.isValid()) {
      starImport(jsx_symbols.refresh_runtime, options.jsx.refresh_runtime);
      part.declared_symbols.push_back(js_ast::DeclaredSymbol{jsx_symbols.refresh_runtime, true});
      refreshImported = true;
    }
  }
  if (!decls.empty()) {
    S::Local local;
    local.kind = S::Local::Kind::k_var;
    local.decls = decls;
    part.stmts.append(arena, newStmt(local, Loc{0}));
  }
  leading.push_back(std::move(part));
  return success();
}

}  // namespace qir::js_parser
