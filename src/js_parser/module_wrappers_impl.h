#pragma once
// The wrappers of a module's last part. CommonJS: the code becomes the body
// of a function of `module`, `exports` and `require` handed to the
// `__commonJS` helper, whose initialiser is the module's default export. A
// module that may be an entry point runs as it loads unless it was
// imported to be required; loaded as itself, its default export is its
// `module.exports`.
// Hot reloading: the module's own code runs inside a load function of a
// module record, its exports are published through `$$hmr_` locals that a
// hot update reassigns.

#include <optional>
#include <string>
#include <vector>

#include "js_parser/feature_parser.h"

namespace qir::js_parser {

/// The part of a path after its last "node_modules/" (the whole path when
/// there is none or nothing follows it).
inline std::string_view pathAfterNodeModules(std::string_view path) {
  size_t i = path.rfind("node_modules");
  if (i != std::string_view::npos && i + 13 < path.size()) return path.substr(i + 13);
  return path;
}

/// `target.name`, made by a wrapper (at no location).
template <ParserFeatures F>
Expr generatedDot(FeatureParser<F>& p, Expr target, std::string_view name) {
  E::Dot d;
  d.target = target;
  d.name = name;
  d.name_loc = Loc{-1};
  return p.newExpr(d, Loc{-1});
}

/// `var __filename = import.meta.filename, __dirname = import.meta.dirname;`
/// for the names a CommonJS body reads and does not declare (an ES module
/// for Node.js has them on `import.meta`); none when it reads neither.
template <ParserFeatures F>
std::optional<Stmt> modulePathsFromImportMeta(FeatureParser<F>& p) {
  Loc none{-1};
  S::Local paths;
  paths.kind = S::Local::Kind::k_var;
  for (std::string_view name : {std::string_view("__filename"), std::string_view("__dirname")}) {
    std::optional<Ref> ref = p.freeNameRead(name);
    if (!ref) continue;
    Expr meta = generatedDot(p, p.newExpr(E::ImportMeta{}, none), name == "__filename" ? "filename" : "dirname");
    paths.decls.append(p.arena, js_ast::Decl{p.newBinding(B::Identifier{*ref}, none), meta});
  }
  if (paths.decls.empty()) return std::nullopt;
  return p.newStmt(paths, none);
}

/// `import.meta.url.endsWith("#require") ? init : init(true)`: the module
/// runs as it loads, as a candidate for `require.main`, unless one of our
/// modules imports it to require it (that instance hands out the
/// initialiser, the other one the exports).
template <ParserFeatures F>
Expr exportsUnlessRequired(FeatureParser<F>& p, Ref init) {
  Loc none{-1};
  E::Call ends;
  ends.target = generatedDot(p, generatedDot(p, p.newExpr(E::ImportMeta{}, none), "url"), "endsWith");
  ends.args.append(p.arena, p.newExpr(E::String(js_ast::kRequiredModuleFragment), none));
  E::Call run;
  p.recordUsage(init);
  run.target = p.newExpr(E::Identifier(init), none);
  run.args.append(p.arena, Expr::boolean(true, none));
  p.recordUsage(init);
  return p.newExpr(E::If{p.newExpr(ends, none), p.newExpr(E::Identifier(init), none), p.newExpr(run, none)}, none);
}

template <ParserFeatures F>
void wrapCommonJS(FeatureParser<F>& p, js_ast::Part& last, Expr wrapper) {
  Loc none{-1};
  E::Call* call = wrapper.data.e_call();
  js_ast::Fn fn;
  fn.open_parens_loc = none;
  js_ast::Arg m;
  m.binding = p.newBinding(B::Identifier{p.module_ref}, none);
  js_ast::Arg x;
  x.binding = p.newBinding(B::Identifier{p.exports_ref}, none);
  fn.args.append(p.arena, m);
  fn.args.append(p.arena, x);
  fn.body = js_ast::FnBody{none, last.stmts};
  if (p.options.module_paths_from_import_meta) {
    if (std::optional<Stmt> paths = modulePathsFromImportMeta(p)) {
      std::vector<Stmt> body{*paths};
      for (Stmt s : last.stmts) body.push_back(s);
      fn.body = js_ast::FnBody{none, List<Stmt>::copyOf(p.arena, body)};
    }
  }
  call->args[1] = p.newExpr(E::String(pathAfterNodeModules(p.source.path.text)), none);
  // The body's `require` is its module's own (`require.main`, and on
  // Node.js `require.resolve`, `require.cache` and Node.js's require of a
  // module outside the build); its calls of modules of the build load
  // through `__require` as before. `import.meta` names the module: one
  // module record per file, however many instances load, and on Node.js
  // its file.
  if (p.options.commonjs_runs_when_loaded || p.options.module_paths_from_import_meta) {
    js_ast::Arg r;
    r.binding = p.newBinding(B::Identifier{p.require_ref}, none);
    fn.args.append(p.arena, r);
    call->args.append(p.arena, p.newExpr(E::ImportMeta{}, none));
    if (p.options.module_paths_from_import_meta) call->args.append(p.arena, Expr::boolean(true, none));
  }
  call->args[0] = p.newExpr(E::Function{fn}, none);
  S::ExportDefault d;
  d.default_name = LocRef{none, Ref::None};
  if (!p.options.commonjs_runs_when_loaded) {
    d.value = js_ast::StmtOrExpr(wrapper);
    last.stmts = List<Stmt>::copyOf(p.arena, {p.newStmt(d, none)});
    return;
  }
  // var __init = __commonJS(...), __exports = <exports unless required>;
  // export default __exports; and for Node.js's require() of the output,
  // export { __exports as "module.exports" }.
  Ref init = p.newSymbol(Symbol::Kind::other, "__init");
  Ref exported = p.newSymbol(Symbol::Kind::other, "__exports");
  p.module_scope->generated.push_back(init);
  p.module_scope->generated.push_back(exported);
  S::Local local;
  local.kind = S::Local::Kind::k_var;
  local.decls.append(p.arena, js_ast::Decl{p.newBinding(B::Identifier{init}, none), wrapper});
  local.decls.append(p.arena, js_ast::Decl{p.newBinding(B::Identifier{exported}, none), exportsUnlessRequired(p, init)});
  p.recordUsage(exported);
  d.value = js_ast::StmtOrExpr(p.newExpr(E::Identifier(exported), none));
  std::vector<Stmt> out{p.newStmt(local, none), p.newStmt(d, none)};
  if (p.options.module_paths_from_import_meta) {
    S::ExportClause clause;
    p.recordUsage(exported);
    clause.items.append(p.arena, js_ast::ClauseItem{"module.exports", none, LocRef{none, exported}, std::string_view()});
    out.push_back(p.newStmt(clause, none));
  }
  last.stmts = List<Stmt>::copyOf(p.arena, out);
}

template <ParserFeatures F>
void wrapForHotReloading(FeatureParser<F>& p, js_ast::Part& last) {
  using Tag = Stmt::Tag;
  Arena& arena = p.arena;
  Loc none{-1};
  auto ident = [&](Ref r) {
    p.recordUsage(r);
    return p.newExpr(E::Identifier(r), none);
  };
  auto dot = [&](Expr target, std::string_view name) { return generatedDot(p, target, name); };
  auto exprStmt = [&](Expr e) { return p.newStmt(S::SExpr{e, false}, none); };
  auto assign = [&](Expr target, Expr value) { return p.newExpr(E::Binary{target, value, Op::Code::bin_assign}, none); };

  std::vector<Stmt> imports, reexports, rest;
  for (Stmt s : last.stmts) {
    if (s.is(Tag::s_import)) {
      imports.push_back(s);
    } else if (s.is(Tag::s_export_from) || s.is(Tag::s_export_star)) {
      reexports.push_back(s);
    } else if (auto* l = s.data.template as<S::Local>()) {
      // Inside the load function the declarations are plain: the exports
      // are published through the module record.
      l->is_export = false;
      rest.push_back(s);
    } else if (auto* f = s.data.template as<S::Function>()) {
      f->func.flags.is_export = false;
      rest.push_back(s);
    } else if (auto* c = s.data.template as<S::Class>()) {
      c->is_export = false;
      rest.push_back(s);
    } else if (s.is(Tag::s_export_clause)) {
      continue;
    } else if (auto* d = s.data.template as<S::ExportDefault>()) {
      if (d->value.isExpr()) {
        // `export default v` names an existing binding: the default export
        // reads it, nothing is declared again (`var v = v` would shadow it).
        Ref named = Ref::None;
        if (auto* id = d->value.expr.data.template as<E::Identifier>()) named = id->ref();
        if (auto* id = d->value.expr.data.template as<E::ImportIdentifier>()) named = id->ref;
        if (named.isSymbol()) {
          for (auto& [name, rec] : p.named_exports)
            if (name == "default") rec.ref = named;
          continue;
        }
        S::Local l;
        l.kind = S::Local::Kind::k_var;
        l.decls.append(arena, js_ast::Decl{p.newBinding(B::Identifier{d->default_name.ref}, d->default_name.loc), d->value.expr});
        rest.push_back(p.newStmt(l, s.loc));
      } else if (auto* f = d->value.stmt.data.template as<S::Function>()) {
        if (!f->func.name) f->func.name = d->default_name;
        rest.push_back(d->value.stmt);
      } else if (auto* c = d->value.stmt.data.template as<S::Class>()) {
        if (!c->class_.class_name) c->class_.class_name = d->default_name;
        rest.push_back(d->value.stmt);
      } else {
        rest.push_back(d->value.stmt);
      }
    } else {
      rest.push_back(s);
    }
  }
  Ref moduleRecord = p.hmr_module_ref;
  auto client = p.runtime_imports.refs[runtime::Imports::__HMRClient];
  auto cls = p.runtime_imports.refs[FeatureParser<F>::kReactFastRefresh ? runtime::Imports::__FastRefreshModule
                                                          : runtime::Imports::__HMRModule];
  if (!moduleRecord.isValid() || !client || !cls) return;

  // One generated local per export; its name cannot collide with the
  // file's own names since generated symbols are renamed apart.
  // Names re-exported from another module (`export {x} from "m"`) are
  // exported by their own statements, which stay as written.
  std::vector<std::pair<std::string_view, js_ast::NamedExport>> ownExports;
  for (const auto& [name, rec] : p.named_exports)
    if (rec.ref.isSymbol()) ownExports.emplace_back(name, rec);
  std::vector<Ref> locals;
  for (const auto& [name, rec] : ownExports) {
    Ref h = p.newSymbol(Symbol::Kind::other, arena.copyString("$$hmr_" + std::string(name)));
    p.module_scope->generated.push_back(h);
    locals.push_back(h);
  }

  // The load function: the module's code, then exportAll({ name: () => local }).
  // Lists sized once for all exports: a module may have hundreds.
  E::Object all;
  all.properties = List<js_ast::Property>::withCapacity(arena, static_cast<uint32_t>(ownExports.size()));
  for (const auto& [name, rec] : ownExports) {
    E::Arrow arrow;
    arrow.expression_body = true;
    arrow.body = js_ast::FnBody{none, List<Stmt>::copyOf(arena, {p.newStmt(S::Return{ident(rec.ref)}, none)})};
    js_ast::Property prop;
    prop.key = p.newExpr(E::String(name), none);
    prop.value = p.newExpr(arrow, none);
    all.properties.appendAssumeCapacity(prop);
  }
  if constexpr (FeatureParser<F>::kReactFastRefresh) {
    // Every component the module declares at its top level is registered
    // with the refresh runtime, exported or not: a page's local components
    // keep their state when the module is edited. (Exported ones are
    // registered under their export names by exportAll.)
    std::vector<Stmt> registrations;
    // Looked up once per top-level function: a module may export hundreds.
    js_ast::RefSet exported;
    for (const auto& [name, rec] : ownExports) exported.insert(rec.ref);
    auto component = [&](Ref ref) {
      if (!ref.isValid() || exported.contains(ref)) return;
      std::string_view name = p.symbols[ref.innerIndex()].original_name;
      if (name.empty() || name[0] < 'A' || name[0] > 'Z') return;
      E::Call reg;
      reg.target = dot(ident(moduleRecord), "$r_");
      reg.args.append(arena, ident(ref));
      reg.args.append(arena, p.newExpr(E::String(name), none));
      registrations.push_back(exprStmt(p.newExpr(reg, none)));
    };
    for (Stmt s : rest) {
      if (auto* f = s.data.template as<S::Function>()) {
        if (f->func.name) component(f->func.name->ref);
      } else if (auto* l = s.data.template as<S::Local>()) {
        for (const js_ast::Decl& d : l->decls) {
          if (!d.value || !d.binding.is(Binding::Tag::b_identifier)) continue;
          if (d.value->is(Expr::Tag::e_arrow) || d.value->is(Expr::Tag::e_function))
            component(d.binding.data.b_identifier()->ref);
        }
      }
    }
    rest.insert(rest.end(), registrations.begin(), registrations.end());
  }
  E::Call exportAll;
  exportAll.target = dot(ident(moduleRecord), "exportAll");
  exportAll.args.append(arena, p.newExpr(all, none));
  rest.push_back(exprStmt(p.newExpr(exportAll, none)));

  std::vector<Stmt> out = imports;
  // __HMRClient.activate(false);
  E::Call activate;
  activate.target = dot(ident(*client), "activate");
  activate.args.append(arena, Expr::boolean(false, none));
  out.push_back(exprStmt(p.newExpr(activate, none)));
  // var __hmrModule = new Class(id, path), exports = __hmrModule.exports;
  E::New make;
  make.target = ident(*cls);
  make.args.append(arena, p.newExpr(E::Number{static_cast<double>(p.options.module_id_hash)}, none));
  make.args.append(arena, p.newExpr(E::String(p.source.path.text), none));
  if constexpr (FeatureParser<F>::kReactFastRefresh) {
    if (p.jsx_symbols.refresh_runtime.isValid()) make.args.append(arena, ident(p.jsx_symbols.refresh_runtime));
  }
  S::Local head;
  head.kind = S::Local::Kind::k_var;
  head.decls.append(arena, js_ast::Decl{p.newBinding(B::Identifier{moduleRecord}, none), p.newExpr(make, none)});
  head.decls.append(arena, js_ast::Decl{p.newBinding(B::Identifier{p.exports_ref}, none), dot(ident(moduleRecord), "exports")});
  out.push_back(p.newStmt(head, none));
  // (__hmrModule._load = function() { ... })(); awaited when the module
  // itself awaits at the top level.
  js_ast::Fn load;
  load.open_parens_loc = none;
  load.body = js_ast::FnBody{none, List<Stmt>::copyOf(arena, rest)};
  load.flags.print_as_iife = true;
  bool isAsync = p.top_level_await_keyword.len > 0;
  load.flags.is_async = isAsync;
  E::Call run;
  run.target = assign(dot(ident(moduleRecord), "_load"), p.newExpr(E::Function{load}, none));
  Expr runExpr = p.newExpr(run, none);
  if (isAsync) runExpr = p.newExpr(E::Await{runExpr}, none);
  out.push_back(exprStmt(runExpr));
  // var $$hmr_a = __hmrModule.exports.a, ...;
  if (!locals.empty()) {
    S::Local decl;
    decl.kind = S::Local::Kind::k_var;
    decl.decls = List<js_ast::Decl>::withCapacity(arena, static_cast<uint32_t>(ownExports.size()));
    size_t i = 0;
    for (const auto& [name, rec] : ownExports) {
      decl.decls.append(arena, js_ast::Decl{p.newBinding(B::Identifier{locals[i++]}, none),
                                            dot(dot(ident(moduleRecord), "exports"), name)});
    }
    out.push_back(p.newStmt(decl, none));
  }
  // __hmrModule._update = function(exports) { $$hmr_a = exports.a; };
  js_ast::Fn update;
  update.open_parens_loc = none;
  js_ast::Arg arg;
  arg.binding = p.newBinding(B::Identifier{p.exports_ref}, none);
  update.args.append(arena, arg);
  {
    size_t i = 0;
    update.body.stmts.ensureCapacity(arena, static_cast<uint32_t>(ownExports.size()));
    for (const auto& [name, rec] : ownExports)
      update.body.stmts.append(arena, exprStmt(assign(ident(locals[i++]), dot(ident(p.exports_ref), name))));
  }
  out.push_back(exprStmt(assign(dot(ident(moduleRecord), "_update"), p.newExpr(E::Function{update}, none))));
  // export { $$hmr_a as a };
  if (!locals.empty()) {
    S::ExportClause clause;
    clause.items = List<js_ast::ClauseItem>::withCapacity(arena, static_cast<uint32_t>(ownExports.size()));
    size_t i = 0;
    for (const auto& [name, rec] : ownExports) {
      clause.items.append(arena, js_ast::ClauseItem{name, rec.alias_loc, LocRef{none, locals[i++]}, std::string_view()});
    }
    out.push_back(p.newStmt(clause, none));
  }
  for (Stmt s : reexports) out.push_back(s);
  last.stmts = List<Stmt>::copyOf(arena, out);
}

}  // namespace qir::js_parser
