#pragma once
// The body of a bundled module's function (CommonJS instance): what an ES
// module gets from being linked before it runs. Its imported names are
// bound to their modules' exports objects before any statement prints, the
// modules it requests load first (in source order), and its exports exist
// before its code runs: an exported function declaration as a plain
// property, a binding the module writes again (or an imported one it
// re-exports) as a getter, so that importers read its current value.
// Everything else is assigned where it is declared, as before.

#include <charconv>

#include "js_printer/printer.h"

namespace qir::js_printer {

using namespace js_ast;

/// The bundle's name of the runtime's getter-defining helper.
inline constexpr std::string_view kLiveExportsHelper = "$$live";
/// The bundle's name of the runtime's default-view helper.
inline constexpr std::string_view kDefaultViewHelper = "$$dv";

template <bool C>
std::string Printer<C>::bindBundledImport(const S::Import& s, bool has_star_import) {
  // A star import's namespace is the file's own name; otherwise the exports
  // object gets a name of the bundle's loader names, which no file spells.
  std::string ns;
  if (has_star_import) {
    ns = renamer.nameForSymbol(s.namespace_ref);
  } else {
    char hex[9];
    auto end = std::to_chars(hex, hex + sizeof hex, import_record_list[s.import_record_index].bundle_module_id, 16).ptr;
    ns = "$" + std::string(hex, end) + "_exports";
  }
  auto bind = [&](Ref ref, std::string_view object, std::string_view member) {
    if (const Symbol* symbol = renamer.symbol(ref))
      live_imports_[symbol] = EngineBinding{std::string(object), std::string(member)};
  };
  if (s.default_name) bind(s.default_name->ref, bundledDefaultViewOf(s), "default");
  for (const ClauseItem& item : s.items)
    bind(item.name.ref, item.alias == "default" ? bundledDefaultViewOf(s) : ns, item.alias);
  return ns;
}

template <bool C>
std::string Printer<C>::bundledDefaultViewOf(const S::Import& s) const {
  char hex[9];
  auto end = std::to_chars(hex, hex + sizeof hex, import_record_list[s.import_record_index].bundle_module_id, 16).ptr;
  return "$" + std::string(hex, end) + "_default";
}

template <bool C>
void Printer<C>::printBundledDefaultView(const S::Import& s, std::string_view ns, bool in_bundle) {
  if (!s.default_name && std::none_of(s.items.begin(), s.items.end(),
                                      [](const ClauseItem& item) { return item.alias == "default"; }))
    return;
  // A getter: the default is read when used, as the other names are.
  printIndent();
  print("var ");
  print(bundledDefaultViewOf(s));
  if (in_bundle) {
    // Once in the runtime: a bundle holds thousands of these.
    print(" = ");
    print(kDefaultViewHelper);
    printByte('(');
    print(ns);
    print(");\n");
    return;
  }
  print(" = { get default() { return ");
  printDefaultOf(ns);
  print("; } };\n");
}

template <bool C>
std::optional<typename Printer<C>::BundledExport> Printer<C>::bundledExportOf(Ref ref) const {
  if (bundled_exports_.empty()) return std::nullopt;
  const Symbol* symbol = renamer.symbol(ref);
  if (!symbol) return std::nullopt;
  auto it = bundled_exports_.find(symbol);
  if (it == bundled_exports_.end()) return std::nullopt;
  return it->second;
}

template <bool C>
void Printer<C>::printBundledModuleBody(std::span<const Stmt> extra, std::span<const Stmt> body) {
  using Tag = Stmt::Tag;
  std::vector<Stmt> stmts(extra.begin(), extra.end());
  stmts.insert(stmts.end(), body.begin(), body.end());

  // Imports are hoisted: a name read above its import statement reads the
  // module too.
  std::vector<const Symbol*> functions;
  bool has_star_export = false;
  for (Stmt s : stmts) {
    if (const S::Import* imp = s.data.as<S::Import>()) {
      const ImportRecord& r = import_record_list[imp->import_record_index];
      if (!r.is_runtime_import && !r.is_stylesheet)
        bindBundledImport(*imp, r.has_star_import || imp->star_name_loc.has_value());
    } else if (const S::Function* f = s.data.as<S::Function>()) {
      if (f->func.name) functions.push_back(renamer.symbol(f->func.name->ref));
    } else if (const S::ExportDefault* d = s.data.as<S::ExportDefault>(); d && !d->value.isExpr()) {
      const S::Function* f = d->value.stmt.data.as<S::Function>();
      if (f && f->func.name && f->func.name->ref.isValid()) functions.push_back(renamer.symbol(f->func.name->ref));
    } else if (const S::ExportStar* star = s.data.as<S::ExportStar>(); star && !star->alias) {
      has_star_export = true;
    }
  }

  // The module's own exports, each with how it is published.
  struct Own {
    std::string_view alias;
    Ref ref;
    std::optional<BundledExport> how;
  };
  std::vector<Own> own;
  auto add = [&](std::string_view alias, Ref ref) {
    const Symbol* symbol = renamer.symbol(ref);
    if (!symbol) return;
    std::optional<BundledExport> how;
    if (symbol->is_reassigned || engineBinding(ref))
      how = BundledExport::live;
    else if (std::find(functions.begin(), functions.end(), symbol) != functions.end())
      how = BundledExport::early;
    if (how) bundled_exports_[symbol] = *how;
    own.push_back(Own{alias, ref, how});
  };
  std::vector<Ref> names;
  for (Stmt s : stmts) {
    switch (s.tag()) {
      case Tag::s_function: {
        const S::Function& f = *s.data.s_function();
        if (f.func.flags.is_export && f.func.name && f.func.name->ref.isValid())
          add(renamer.nameForSymbol(f.func.name->ref), f.func.name->ref);
        break;
      }
      case Tag::s_local: {
        const S::Local& l = *s.data.s_local();
        if (!l.is_export) break;
        names.clear();
        for (const Decl& d : l.decls) collectBoundNames(d.binding, names);
        for (Ref ref : names) add(renamer.nameForSymbol(ref), ref);
        break;
      }
      case Tag::s_class: {
        const S::Class& c = *s.data.s_class();
        if (c.is_export && c.class_.class_name && c.class_.class_name->ref.isValid())
          add(renamer.nameForSymbol(c.class_.class_name->ref), c.class_.class_name->ref);
        break;
      }
      case Tag::s_export_default: {
        const S::ExportDefault& d = *s.data.s_export_default();
        if (d.value.isExpr()) break;
        if (const S::Function* f = d.value.stmt.data.as<S::Function>(); f && f->func.name && f->func.name->ref.isValid())
          add("default", f->func.name->ref);
        if (const S::Class* c = d.value.stmt.data.as<S::Class>();
            c && c->class_.class_name && c->class_.class_name->ref.isValid())
          add("default", c->class_.class_name->ref);
        break;
      }
      case Tag::s_export_clause:
        for (const ClauseItem& item : s.data.s_export_clause()->items) add(item.alias, item.name.ref);
        break;
      default: break;
    }
  }

  size_t at = 0;
  while (at < stmts.size() && stmts[at].is(Tag::s_directive)) printStmt(stmts[at++]);
  if (options.module_body_is_esm) {
    printIndent();
    print("Object.defineProperty(");
    printExportsObject();
    print(", \"__esModule\", { value: true });\n");
  }
  for (const Own& o : own) {
    if (o.how != BundledExport::early) continue;
    printIndent();
    printExportsObject();
    printExportMember(o.alias);
    print(" = ");
    printSymbol(o.ref);
    print(";\n");
  }
  if (std::any_of(own.begin(), own.end(), [](const Own& o) { return o.how == BundledExport::live; })) {
    printIndent();
    print(kLiveExportsHelper);
    printByte('(');
    printExportsObject();
    print(", {");
    bool first = true;
    for (const Own& o : own) {
      if (o.how != BundledExport::live) continue;
      if (!first) print(", ");
      first = false;
      printClauseAlias(o.alias);
      print(": () => ");
      printClauseLocal(o.ref);
    }
    print("});\n");
  }
  // `export *` never hides the module's own names: they are there before
  // the star's names are added.
  if (has_star_export) {
    for (const Own& o : own) {
      if (o.how) continue;
      printIndent();
      printExportsObject();
      printExportMember(o.alias);
      print(" = void 0;\n");
    }
  }

  // The names of `export … from` (getters that load their module when
  // read: they run nothing) before the names of `export *`, which never
  // hide them; then the modules it requests in their order; then the rest.
  std::vector<Stmt> ordered;
  ordered.reserve(stmts.size() - at);
  auto take = [&](auto&& pick) {
    for (size_t i = at; i < stmts.size(); i++)
      if (pick(stmts[i].tag())) ordered.push_back(stmts[i]);
  };
  take([](Tag t) { return t == Tag::s_export_from; });
  take([](Tag t) { return t == Tag::s_import || t == Tag::s_export_star; });
  take([](Tag t) { return t != Tag::s_import && t != Tag::s_export_star && t != Tag::s_export_from; });
  printStmtList(ordered);
}

}  // namespace qir::js_printer
