#pragma once
// Visit pass, import and export records: the module's import statements
// revisited once uses are counted, the exports it records, namespace-import
// member reads, and `require` / `import()` made into import records.

#include "js_parser/visitor.h"
#include "options/external.h"

namespace qir::js_parser {

template <ParserFeatures F>
void Visitor<F>::recordExport(Loc loc, std::string_view name, Ref ref) {
  auto [at, inserted] = p.named_export_index.try_emplace(name, p.named_exports.size());
  if (!inserted) {
    const js_ast::NamedExport& rec = p.named_exports[at->second].second;
    p.addErrorWithNote(p.rangeOfIdentifier(loc), "Multiple exports with the same name " + std::string(name),
                       p.rangeOfIdentifier(rec.alias_loc), "\"" + std::string(name) + "\" was originally exported here");
    return;
  }
  p.named_exports.emplace_back(name, js_ast::NamedExport{ref, loc});
}

template <ParserFeatures F>
void Visitor<F>::recordExportedBinding(Binding b) {
  forEachBoundIdentifier(b, [&](Ref ref, Loc loc) { recordExport(loc, p.symbols[ref.innerIndex()].original_name, ref); });
}

template <ParserFeatures F>
Result<void> Visitor<F>::visitModule(List<Stmt>& stmts) {
  visitStmts(stmts, true);
  if (p.scope_order_visit_pos != p.scope_order_to_visit.size()) {
    const ScopeOrder& entry = p.scope_order_to_visit[p.scope_order_visit_pos];
    p.panic("Internal error: the visit pass left scope (Kind." + std::string(Scope::kindName(entry.scope->kind)) + ", " +
            std::to_string(entry.loc.start) + ") of " + std::string(p.source.path.text) + " unvisited");
  }

  // Imports used only as types are removed in TypeScript, so that nothing
  // asks the browser for a name that exists only at compile time.
  if constexpr (P::kTypeScript) {
    if (!p.options.preserve_unused_imports) {
      std::vector<Stmt> kept;
      bool changed = false;
      // `import x = require("y")` or `import x = N.y` never read as a value
      // goes first, and gives back its read of `N`, which may leave the
      // import of `N` unused too.
      std::unordered_set<const void*> droppedAliases;
      for (Stmt s : stmts) {
        auto* l = s.data.template as<S::Local>();
        if (!l || !l->was_ts_import_equals || l->is_export) continue;
        bool anyUsed = false;
        for (const js_ast::Decl& d : l->decls)
          if (d.binding.is(Binding::Tag::b_identifier) &&
              p.symbols[d.binding.data.b_identifier()->ref.innerIndex()].use_count_estimate > 0)
            anyUsed = true;
        if (anyUsed) continue;
        droppedAliases.insert(l);
        for (const js_ast::Decl& d : l->decls) {
          if (!d.value) continue;
          if (auto* r = d.value->data.template as<E::Require>()) p.import_records[r->import_record_index].is_unused = true;
          Expr root = *d.value;
          while (auto* dot = root.data.template as<E::Dot>()) root = dot->target;
          if (auto* id = root.data.template as<E::Identifier>()) ignoreUsage(id->ref());
          if (auto* id = root.data.template as<E::ImportIdentifier>()) ignoreUsage(id->ref);
        }
      }
      for (Stmt s : stmts) {
        if (droppedAliases.count(s.data.template as<S::Local>())) {
          changed = true;
          continue;
        }
        auto* imp = s.data.template as<S::Import>();
        if (!imp) {
          kept.push_back(s);
          continue;
        }
        bool bare = !imp->default_name && imp->items.empty() && !imp->star_name_loc;
        if (bare) {
          kept.push_back(s);
          continue;
        }
        auto used = [&](Ref r) { return r.isValid() && p.symbols[r.innerIndex()].use_count_estimate > 0; };
        if (imp->default_name && !used(imp->default_name->ref)) imp->default_name.reset();
        List<js_ast::ClauseItem> items;
        for (const js_ast::ClauseItem& item : imp->items)
          if (used(item.name.ref)) items.append(arena, item);
        imp->items = items;
        if (imp->star_name_loc && !namespaceUsed(imp->namespace_ref)) imp->star_name_loc.reset();
        if (!imp->default_name && imp->items.empty() && !imp->star_name_loc) {
          p.import_records[imp->import_record_index].is_unused = true;
          changed = true;
          continue;
        }
        kept.push_back(s);
      }
      if (changed) stmts = List<Stmt>::copyOf(arena, kept);
    }
  }

  // Named imports of the statements that stay.
  for (Stmt s : stmts) {
    auto* imp = s.data.template as<S::Import>();
    if (!imp) continue;
    finishNamespaceItems(*imp);
    p.import_records_for_current_part.push_back(imp->import_record_index);
    if (imp->star_name_loc) addDeclaredSymbol(imp->namespace_ref);
    if (imp->default_name) addDeclaredSymbol(imp->default_name->ref);
    for (const js_ast::ClauseItem& item : imp->items) addDeclaredSymbol(item.name.ref);
    js_ast::ImportRecord& record = p.import_records[imp->import_record_index];
    if (!imp->default_name && imp->items.empty() && !imp->star_name_loc) record.is_bare_import = true;
    if (imp->star_name_loc) {
      record.has_star_import = true;
      js_ast::NamedImport ni;
      ni.alias_loc = *imp->star_name_loc;
      ni.namespace_ref = Ref::None;
      ni.import_record_index = imp->import_record_index;
      ni.alias_is_star = true;
      p.named_imports.emplace_back(imp->namespace_ref, ni);
      p.symbols[imp->namespace_ref.innerIndex()].has_namespace_import = true;
    }
    if (imp->default_name) {
      record.has_default_import = true;
      js_ast::NamedImport ni;
      ni.alias = "default";
      ni.alias_loc = imp->default_name->loc;
      ni.namespace_ref = imp->namespace_ref;
      ni.import_record_index = imp->import_record_index;
      p.named_imports.emplace_back(imp->default_name->ref, ni);
    }
    for (const js_ast::ClauseItem& item : imp->items) {
      // `import { default as d }` imports the default too.
      if (item.alias == "default") record.has_default_import = true;
      js_ast::NamedImport ni;
      ni.alias = item.alias;
      ni.alias_loc = item.alias_loc;
      ni.namespace_ref = imp->namespace_ref;
      ni.import_record_index = imp->import_record_index;
      p.named_imports.emplace_back(item.name.ref, ni);
    }
  }
  // An imported name that an export clause names is exported too.
  std::unordered_set<Ref> exported;
  for (const auto& [name, rec] : p.named_exports) exported.insert(rec.ref);
  for (auto& [ref, ni] : p.named_imports)
    if (exported.count(ref)) ni.is_exported = true;

  return success();
}

template <ParserFeatures F>
std::optional<Expr> Visitor<F>::namespaceMember(Expr target, std::string_view name, Loc nameLoc) {
  auto* id = target.data.template as<E::Identifier>();
  if (!id) return std::nullopt;
  Ref ns = id->ref();
  if (!ns.isSymbol() || p.import_items_for_namespace.empty()) return std::nullopt;
  auto found = p.import_items_for_namespace.find(ns);
  if (found == p.import_items_for_namespace.end()) return std::nullopt;
  auto& items = found->second;
  auto existing = items.find(name);
  Ref item;
  if (existing != items.end()) {
    item = existing->second.ref;
  } else {
    item = p.newSymbol(Symbol::Kind::import, name);
    p.module_scope->generated.push_back(item);
    items.emplace(name, js_ast::LocRef{nameLoc, item});
    p.is_import_item.insert(item);
    Symbol& s = p.symbols[item.innerIndex()];
    s.import_status = Symbol::ImportStatus::generated;
    s.namespace_member = Symbol::NamespaceMember{ns, name};
  }
  ignoreUsage(ns);
  p.recordUsage(item);
  return p.newExpr(E::ImportIdentifier{item, false}, nameLoc);
}

template <ParserFeatures F>
bool Visitor<F>::namespaceUsed(Ref ns) const {
  if (p.symbols[ns.innerIndex()].use_count_estimate > 0) return true;
  auto found = p.import_items_for_namespace.find(ns);
  if (found == p.import_items_for_namespace.end()) return false;
  for (const auto& [name, item] : found->second)
    if (p.symbols[item.ref.innerIndex()].use_count_estimate > 0) return true;
  return false;
}

template <ParserFeatures F>
void Visitor<F>::finishNamespaceItems(S::Import& imp) {
  if (!imp.star_name_loc) return;
  auto found = p.import_items_for_namespace.find(imp.namespace_ref);
  if (found == p.import_items_for_namespace.end() || found->second.empty()) return;
  std::vector<std::pair<std::string_view, js_ast::LocRef>> members(found->second.begin(), found->second.end());
  // Byte order, so the output does not depend on hashing.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                        [](char x, char y) { return static_cast<uint8_t>(x) < static_cast<uint8_t>(y); });
  });
  // The namespace stays bound and each member read stays a property of it:
  // a named import of a name the target may not export fails to link, and
  // only the linker knows the target's exports.
  for (const auto& [name, item] : members) {
    js_ast::NamedImport ni;
    ni.alias = name;
    ni.alias_loc = item.loc;
    ni.namespace_ref = imp.namespace_ref;
    ni.import_record_index = imp.import_record_index;
    p.named_imports.emplace_back(item.ref, ni);
  }
}

template <ParserFeatures F>
Expr Visitor<F>::transposeRequire(Expr arg, Loc loc, Ref requireRef, bool whole) {
  if (auto* s = arg.data.template as<E::String>()) {
    // A dead `require` is `null`, never an empty expression, and loads
    // nothing.
    if (p.control_flow_dead) return Expr::empty(Tag::e_null, loc);
    std::string_view path = s->string(arena);
    uint32_t record = p.addImportRecord(js_ast::ImportKind::require, arg.loc, path);
    // A `require` inside `try` may fail: the code around it handles that.
    p.import_records[record].errors_handled = fn_visit.try_depth != 0;
    p.import_records_for_current_part.push_back(record);
    if (!p.options.transform_require_to_import) return p.newExpr(E::Require{record}, loc);
    // Loaded as a star import, read through the runtime's `__require`.
    auto stem = fs::PathName::init(path).nonUniqueNameString();
    std::string name = stem.ok() ? *stem : std::string("_");
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name = "_" + name;
    // Two packages may end in the same name ("react", "@emotion/react"): each
    // namespace gets a name of its own.
    Ref ns = p.newSymbol(Symbol::Kind::hoisted, p.freshName(arena.copyString(name + "_module")));
    p.module_scope->generated.push_back(ns);
    S::Import imp;
    imp.namespace_ref = ns;
    imp.star_name_loc = arg.loc;
    imp.import_record_index = record;
    imp.is_single_line = true;
    p.require_imports.push_back(p.newStmt(imp, arg.loc));
    Expr nsRead = ident(ns, arg.loc);
    nsRead.data.e_identifier()->setCanBeRemovedIfUnused(true);
    if (p.options.es_modules_keep_require &&
        (path.ends_with(".json") ||
         (p.options.node_builtins_external &&
          (path.starts_with("node:") || options::ExternalModules::isNodeBuiltin(path))))) {
      // A JSON file is linked as an ES module of one default export, which
      // `__require` would give as that module: requiring it gives its value.
      // Node.js's built-in module ("events") is an ES namespace whose
      // default export is what its require gives (EventEmitter).
      E::Dot d;
      d.target = nsRead;
      d.name = "default";
      d.name_loc = arg.loc;
      d.can_be_removed_if_unused = true;
      return p.newExpr(d, loc);
    }
    List<Expr> args;
    args.append(arena, nsRead);
    return p.callUnbundledRequire(args);
  }
  if (auto* c = arg.data.template as<E::If>()) {
    // require(a ? "x" : y) is a ? require("x") : require(y).
    E::If out;
    out.test_ = c->test_;
    out.yes = transposeRequire(c->yes, loc, requireRef, false);
    out.no = transposeRequire(c->no, loc, requireRef, false);
    return p.newExpr(out, loc);
  }
  warnComputedImport(loc, false);
  if (whole) return Expr();
  E::Call call;
  call.target = ident(requireRef, loc);
  call.args.append(arena, arg);
  return p.newExpr(call, loc);
}

template <ParserFeatures F>
Expr Visitor<F>::importOf(Expr e) {
  E::Import* imp = e.data.e_import();
  imp->expr = visitExprInOut(imp->expr);
  if (imp->options) imp->options = visitExprInOut(*imp->options);
  return transposeImport(e);
}

template <ParserFeatures F>
Expr Visitor<F>::transposeImport(Expr e) {
  E::Import* imp = e.data.e_import();
  if (auto* s = imp->expr.data.template as<E::String>()) {
    if (p.control_flow_dead) return Expr::empty(Tag::e_null, e.loc);
    uint32_t record = p.addImportRecord(js_ast::ImportKind::dynamic, imp->expr.loc, s->string(arena));
    // `await import()` inside `try`, or `import().catch(...)`: a failed
    // load is handled.
    p.import_records[record].errors_handled = (import_is_await_target && fn_visit.try_depth != 0) || import_is_caught;
    p.import_records_for_current_part.push_back(record);
    imp->import_record_index = record;
    return e;
  }
  if (auto* c = imp->expr.data.template as<E::If>()) {
    // import(a ? "x" : "y") is a ? import("x") : import("y").
    E::If out;
    out.test_ = c->test_;
    E::Import yes = *imp;
    yes.expr = c->yes;
    E::Import no = *imp;
    no.expr = c->no;
    out.yes = transposeImport(p.newExpr(yes, c->yes.loc));
    out.no = transposeImport(p.newExpr(no, c->no.loc));
    return p.newExpr(out, e.loc);
  }
  if (p.options.warn_computed_imports) {
    warnComputedImport(e.loc, true);
  } else if (p.options.report_multi_argument_require) {
    p.log.addRangeDebug(&p.source, p.rangeOfIdentifier(e.loc),
                        "This \"import\" expression cannot be bundled because the argument is not a string literal");
  }
  imp->import_record_index = E::Import::kNoRecord;
  return e;
}

template <ParserFeatures F>
void Visitor<F>::warnComputedImport(Loc at, bool dynamic) {
  if (!p.options.warn_computed_imports || p.control_flow_dead || p.lexer.log_disabled) return;
  (void)p.log.addRangeWarning(&p.source, p.rangeOfIdentifier(at),
                              dynamic ? "The files this import() may load are not built: its path is computed as it "
                                        "runs, not a string"
                                      : "The files this require() may load are not built: its path is computed as it "
                                        "runs, not a string");
}

}  // namespace qir::js_parser
