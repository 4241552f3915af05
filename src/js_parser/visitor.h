#pragma once
// Visitor<Features>: the visit pass over one file's statements. It enters
// the scopes the parse pass recorded in the same order (a mismatch is an
// internal error), binds every identifier to its symbol, applies defines,
// folds constants, records imports, exports and `require` calls, and
// lowers TypeScript enums and namespaces and JSX elements into plain
// JavaScript. It works on the parser record of the file it visits.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "js_lexer/lexer.h"
#include "js_lexer/tables.h"
#include "fs/path.h"
#include "js_parser/fold.h"
#include "js_parser/side_effects.h"
#include "js_parser/new_parser.h"
#include "options/defines.h"

namespace qir::js_parser {

template <ParserFeatures F>
class Visitor {
 public:
  using P = NewParser<F>;
  using Tag = Expr::Tag;
  using STag = Stmt::Tag;

  explicit Visitor(P& p) : p(p), arena(p.arena) {}

  /// Visits the file's top-level statements in place.
  Result<void> visitModule(List<Stmt>& stmts);

 private:
  P& p;
  Arena& arena;

  /// The namespace whose body is being visited (Ref::None: none).
  Ref namespace_arg = Ref::None;
  /// Enum member symbol -> its folded constant value.
  std::unordered_map<Ref, Expr> enum_member_values;
  /// Variables exported from a namespace body: they live on the namespace
  /// object, so every read and write goes through it.
  std::unordered_map<Ref, std::pair<Ref, std::string_view>> namespace_exports;
  /// Enum symbol -> member name -> constant value, for reads like `E.A`.
  std::unordered_map<Ref, std::unordered_map<std::string_view, Expr>> enum_constant_tables;
  /// The enum argument being filled, for references to non-constant members.
  Ref enum_arg = Ref::None;
  /// Exported members of the blocks of one merged namespace or enum seen so
  /// far, by container id: later blocks read them by bare name. The value
  /// is an enum member's constant, when it has one.
  std::vector<std::unordered_map<std::string_view, std::optional<Expr>>> container_members;
  /// Container id of a namespace or enum, by its (link-followed) symbol.
  std::unordered_map<Ref, uint32_t> container_by_symbol;
  /// Container id of an exported namespace or enum, by the id of the
  /// container it is exported from and its name (`namespace A.B` twice).
  std::map<std::pair<uint32_t, std::string_view>, uint32_t> container_by_member;
  /// A namespace or enum block being visited: its scope, id and argument.
  struct OpenContainer {
    Scope* scope;
    uint32_t id;
    Ref arg;
  };
  std::vector<OpenContainer> open_containers;
  /// Symbols of enums and namespaces whose `var` was already written, per
  /// statement list.
  std::vector<std::unordered_set<Ref>> declared_namespace_names;
  /// Depth of class bodies (private names resolve there).
  uint32_t class_depth = 0;
  /// Inside a TypeScript enum initialiser: shifts, bitwise operators and
  /// `**` fold too.
  bool fold_all_numbers = false;
  /// Offsets where lines begin, for JSX development line numbers.
  std::vector<uint32_t> line_starts;
  /// Top-level import statements, revisited once all uses are counted.
  std::vector<Stmt*> top_level_imports;
  /// The member access being written or deleted (`ns.a = 1`, `delete ns.a`):
  /// it stays a property access of the namespace, never an import item.
  const void* write_target = nullptr;

  // --- Scopes and symbols -----------------------------------------------------------
  void pushScopeForVisitPass(Scope::Kind kind, Loc loc);
  void popScope();
  struct FindSymbolResult {
    Ref ref;
    bool is_inside_with_scope = false;
  };
  FindSymbolResult findSymbol(Loc loc, std::string_view name);
  /// Takes back one counted use of `ref`.
  void ignoreUsage(Ref ref);
  struct FindLabelSymbolResult {
    Ref ref = Ref::None;
    bool found = false;
    bool is_loop = false;
  };
  FindLabelSymbolResult findLabelSymbol(Loc loc, std::string_view name);
  std::string_view labelName(Ref ref) const {
    return ref.isSymbol() ? p.symbols[ref.innerIndex()].original_name : nameOf(ref);
  }
  /// Where `break`, `continue` and `return` may stand, per function.
  struct FnVisit {
    bool is_arrow = false;
    bool is_async = false;
    bool in_loop = false;
    bool in_switch = false;
    /// At the top level of the module, outside every function.
    bool outside_fn = true;
    uint32_t try_depth = 0;
  };
  FnVisit fn_visit;
  /// `for (init in value) body` and `for (init of value) body`.
  template <class Loop>
  void visitForInOf(Loop& s, Loc loc) {
    pushScopeForVisitPass(Scope::Kind::block, loc);
    s.init = visitForLoopInit(s.init);
    s.value = visitExprInOut(s.value);
    s.body = visitLoopBody(s.body);
    popScope();
  }
  /// A loop body, where `break` and `continue` may stand.
  Stmt visitLoopBody(Stmt body) {
    bool saved = fn_visit.in_loop;
    fn_visit.in_loop = true;
    Stmt out = visitSingleStmt(body);
    fn_visit.in_loop = saved;
    return out;
  }
  std::string_view nameOf(Ref ref) const { return p.loadNameFromRef(ref); }
  void recordExport(Loc loc, std::string_view name, Ref ref);
  void recordExportedBinding(Binding b);
  /// Calls `fn(ref, loc)` for every name a binding pattern binds, in order.
  template <class Fn>
  static void forEachBoundIdentifier(Binding b, Fn&& fn) {
    switch (b.tag()) {
      case Binding::Tag::b_identifier: fn(b.data.b_identifier()->ref, b.loc); break;
      case Binding::Tag::b_array:
        for (const js_ast::ArrayBinding& item : b.data.b_array()->items) forEachBoundIdentifier(item.binding, fn);
        break;
      case Binding::Tag::b_object:
        for (const B::Property& prop : b.data.b_object()->properties) forEachBoundIdentifier(prop.value, fn);
        break;
      default: break;
    }
  }

  // --- Statements --------------------------------------------------------------------------
  /// `directives`: a function or module body, whose leading strings are
  /// its directive prologue.
  void visitStmts(List<Stmt>& stmts, bool directives = false);
  void visitStmt(Stmt stmt, std::vector<Stmt>& out);
  Stmt visitSingleStmt(Stmt stmt);
  /// The scope a `var` declared in `scope` belongs to.
  static Scope* varScopeOf(Scope* scope);
  /// A `var` nested in a block at the top level: its assignments stay where
  /// they are and the name is declared once after the module's statements,
  /// so that every top-level name is declared at the top level.
  void relocateTopLevelVar(S::Local& local, std::vector<Stmt>& out);
  /// The head of a `for`: an expression or a declaration, visited in place
  /// (never simplified: a `for-in` target is written to).
  Stmt visitForLoopInit(Stmt init);
  void visitLocal(S::Local& local);
  void visitFunc(js_ast::Fn& fn, Loc argsLoc, bool isMethod = false);
  /// `unique`: the language forbids repeated names in this list.
  void visitArgs(List<js_ast::Arg>& args, bool unique);
  /// Whether a parameter list must have distinct names: strict code,
  /// arrows, methods, and lists with defaults, patterns or a rest element.
  bool needsUniqueParams(const List<js_ast::Arg>& args, const List<Stmt>& body, bool arrowOrMethod) const;
  void checkDuplicate(Binding b, std::unordered_set<std::string_view>& seen);
  /// An expression statement that is exactly the "use strict" directive.
  bool isUseStrictDirective(Stmt s) const;
  /// A declared name that the module's or class's strictness reserves.
  void checkReservedDeclaration(Ref ref, Loc loc);
  /// "use strict" in the body of a function with defaults, patterns or a
  /// rest parameter is an error.
  void checkUseStrictParams(const List<js_ast::Arg>& args, const List<Stmt>& body, bool hasRest);
  void visitClass(js_ast::Class& cls, Loc loc);
  void lowerAutoAccessors(js_ast::Class& cls);
  void visitBinding(Binding b);
  void lowerEnum(S::Enum& e, Loc loc, std::vector<Stmt>& out);
  void lowerNamespace(S::Namespace& ns, Loc loc, std::vector<Stmt>& out);
  /// `var name;` once per list, then `(function(arg){body})(...)`.
  void generateClosureForTypeScriptNamespaceOrEnum(Ref name, Ref arg, Loc loc, bool isExport, List<Stmt> body, std::vector<Stmt>& out);
  /// Reads and writes of an exported `let`/`const`/`var` of a namespace body
  /// go through the namespace object.
  void markExportedBindingInsideNamespace(Ref ns, Binding binding);
  /// The id shared by every block of the namespace or enum `name`.
  uint32_t containerId(Ref name, bool isExport);
  /// A bare name that an earlier block of an enclosing merged namespace or
  /// enum exports: `arg.name`, or the enum member's constant.
  std::optional<Expr> mergedMember(std::string_view name, Loc loc);
  /// `ns.name = name;` after an exported function or class of a
  /// namespace body.
  void exportFromNamespace(Stmt s, std::vector<Stmt>& out);
  /// Appends the effect of a branch whose test is known: its statements
  /// unwrapped when none needs a block of its own.
  void appendIfBodyPreservingScope(std::vector<Stmt>& out, Stmt body);

  // --- Expressions -------------------------------------------------------------------------
  Expr visitExprInOut(Expr e);
  void visitProperty(js_ast::Property& prop);
  Expr handleIdentifier(Expr e);
  /// A name exported from the namespace being visited, as `ns.name`.
  std::optional<Expr> namespaceExportOf(Ref ref, Loc loc);
  /// The final form of an identifier bound to `found`.
  Expr boundIdentifier(Expr e, const FindSymbolResult& found);
  /// The next identifier visited is written or deleted, not read.
  bool identifier_write_target = false;
  /// The object or array literal being assigned to (`({a} = o)`), a
  /// pattern.
  const void* pattern_target = nullptr;
  void reportCommaAfterRest(Loc comma) {
    if (comma.start > 0) p.addError(Range{comma, 1}, "Unexpected \",\" after rest pattern");
  }
  Expr visitDot(Expr e);
  /// A member read that names something this file knows: an item of a
  /// namespace import, `require` for a called `module.require`, or an enum
  /// constant.
  std::optional<Expr> maybeRewritePropertyAccess(Loc loc, Expr object, std::string_view name, Loc nameLoc,
                                                 bool isCallTarget);
  /// The member access being called (`a.b()`).
  const void* call_target = nullptr;
  /// `E.A` or `E["A"]` of a constant member of an enum of this file.
  std::optional<Expr> enumMember(Expr target, std::string_view name, Loc loc);
  /// The member-access node of `e`, if it is one.
  static const void* memberOf(Expr e) {
    if (auto* d = e.data.template as<E::Dot>()) return d;
    if (auto* i = e.data.template as<E::Index>()) return i;
    return nullptr;
  }
  /// `ns.name` of a namespace import becomes the import item for `name`.
  std::optional<Expr> namespaceMember(Expr target, std::string_view name, Loc nameLoc);
  /// Folds the members read off each namespace import into its statement.
  void finishNamespaceItems(S::Import& imp);
  /// Whether a namespace import's binding is read as a value, directly or
  /// through one of its members.
  bool namespaceUsed(Ref ns) const;
  Expr visitCall(Expr e);
  /// The `import()` being visited is the operand of `await`, or starts a
  /// chain that catches its failure.
  bool import_is_await_target = false;
  bool import_is_caught = false;
  /// A call target or `delete` operand that visiting turned from a
  /// conditional into a member access, kept detached from its object.
  Expr keepDetached(Expr before, Expr after);
  /// An anonymous function or class folded out of a conditional or logical
  /// expression, kept from taking a name where it lands.
  Expr keepAnonymous(Expr folded);
  /// The file's own declaration of a classic JSX factory or fragment name
  /// visible where the element stands.
  std::optional<Ref> ownClassicName(std::span<const std::string_view> parts);
  Expr visitUnary(Expr e);
  Expr visitBinary(Expr e);
  Expr visitIf(Expr e);
  Expr visitJSX(Expr e);
  /// `require` of a literal, or of a conditional of literals, made into
  /// import records; `whole`: `arg` is the call's own argument (anything
  /// else leaves the call as it is).
  Expr transposeRequire(Expr arg, Loc loc, Ref requireRef, bool whole = true);
  Expr importOf(Expr e);
  Expr transposeImport(Expr e);
  std::optional<Expr> valueForDefine(const options::DefineData& d, Loc loc);
  bool isDotDefineMatch(Expr target, std::span<const std::string_view> parts);
  uint32_t lineOf(Loc loc);

  // --- Helpers -------------------------------------------------------------------------------
  /// Records a symbol the statements being visited declare.
  void addDeclaredSymbol(Ref ref) {
    if (ref.isSymbol()) p.declared_symbols.push_back(js_ast::DeclaredSymbol{ref, p.current_scope == p.module_scope});
  }
  Expr ident(Ref ref, Loc loc) {
    p.recordUsage(ref);
    return p.newExpr(E::Identifier(ref), loc);
  }
  Expr str(std::string_view text, Loc loc) { return p.newExpr(E::String(text), loc); }
  Expr dot(Expr target, std::string_view name, Loc loc) {
    E::Dot d;
    d.target = target;
    d.name = name;
    d.name_loc = loc;
    return p.newExpr(d, loc);
  }
  Expr assign(Expr target, Expr value) { return p.newExpr(E::Binary{target, value, Op::Code::bin_assign}, target.loc); }
  Stmt exprStmt(Expr e) { return p.newStmt(S::SExpr{e, false}, e.loc); }
  const options::DefineTable* defines() const { return static_cast<const options::DefineTable*>(p.define); }
};

// --- Scopes and symbols --------------------------------------------------------------------

template <ParserFeatures F>
void Visitor<F>::pushScopeForVisitPass(Scope::Kind kind, Loc loc) {
  auto& order = p.scope_order_to_visit;
  if (p.scope_order_visit_pos >= order.size()) {
    p.panic("Expected scope (Kind." + std::string(Scope::kindName(kind)) + ", " + std::to_string(loc.start) + ") in " +
            std::string(p.source.path.text) + ", found scope (none, -1)");
  }
  const ScopeOrder& entry = order[p.scope_order_visit_pos++];
  if (entry.loc.start != loc.start || entry.scope->kind != kind) {
    p.panic("Expected scope (Kind." + std::string(Scope::kindName(kind)) + ", " + std::to_string(loc.start) + ") in " +
            std::string(p.source.path.text) + ", found scope (Kind." + std::string(Scope::kindName(entry.scope->kind)) +
            ", " + std::to_string(entry.loc.start) + ")");
  }
  p.current_scope = entry.scope;
  p.scopes_in_order_for_part.push_back(entry.scope);
}

template <ParserFeatures F>
void Visitor<F>::popScope() {
  Scope* scope = p.current_scope;
  if (scope->parent == nullptr) p.panic("Internal error: attempted to call popScope() on the topmost scope");
  // A direct eval may name any variable it can see.
  if (scope->contains_direct_eval)
    for (auto& [name, member] : scope->members) p.symbols[member.ref.innerIndex()].must_not_be_renamed = true;
  p.current_scope = scope->parent;
}

template <ParserFeatures F>
typename Visitor<F>::FindSymbolResult Visitor<F>::findSymbol(Loc loc, std::string_view name) {
  FindSymbolResult found;
  bool reported = false;
  for (Scope* s = p.current_scope; s != nullptr; s = s->parent) {
    if (s->arguments_forbidden && !reported && name == "arguments") {
      p.addError(p.rangeOfIdentifier(loc), "Cannot access \"" + std::string(name) + "\" here");
      reported = true;
    }
    if (s->kind == Scope::Kind::with) found.is_inside_with_scope = true;
    auto it = s->members.find(name);
    if (it != s->members.end()) {
      found.ref = it->second.ref;
      p.recordUsage(found.ref);
      return found;
    }
  }
  Ref ref = p.newSymbol(Symbol::Kind::unbound, name);
  p.module_scope->members.emplace(name, Scope::Member{ref, Loc{-1}});
  found.ref = ref;
  p.recordUsage(ref);
  return found;
}

template <ParserFeatures F>
void Visitor<F>::ignoreUsage(Ref ref) {
  if (p.control_flow_dead) return;
  Symbol& s = p.symbols[ref.innerIndex()];
  if (s.use_count_estimate > 0) s.use_count_estimate--;
  auto it = p.symbol_uses.find(ref);
  if (it == p.symbol_uses.end()) {
    p.panic("Expected symbol_uses to exist Ref{ .source_index = " + std::to_string(ref.sourceIndex()) +
            ", .inner_index = " + std::to_string(ref.innerIndex()) + ", .is_source_contents_slice = " +
            (ref.isSourceContentsSlice() ? "true" : "false") + " }\n");
  }
  if (it->second.count_estimate > 0) it->second.count_estimate--;
  if (it->second.count_estimate == 0) p.symbol_uses.erase(it);
  if constexpr (P::kTypeScript) {
    if (p.ts_use_counts[ref.innerIndex()] > 0) p.ts_use_counts[ref.innerIndex()]--;
  }
}

template <ParserFeatures F>
typename Visitor<F>::FindLabelSymbolResult Visitor<F>::findLabelSymbol(Loc loc, std::string_view name) {
  for (Scope* s = p.current_scope; s != nullptr && !s->kindStopsHoisting(); s = s->parent) {
    if (s->kind == Scope::Kind::label && s->label_ref.isValid() &&
        p.symbols[s->label_ref.innerIndex()].original_name == name) {
      p.recordUsage(s->label_ref);
      return {s->label_ref, true, s->label_is_loop};
    }
  }
  p.addError(p.rangeOfIdentifier(loc), "There is no containing label named " + std::string(name));
  return {};
}

template <ParserFeatures F>
void Visitor<F>::recordExport(Loc loc, std::string_view name, Ref ref) {
  for (const auto& [existing, rec] : p.named_exports) {
    if (existing == name) {
      p.addErrorWithNote(p.rangeOfIdentifier(loc), "Multiple exports with the same name " + std::string(name),
                         p.rangeOfIdentifier(rec.alias_loc), "\"" + std::string(name) + "\" was originally exported here");
      return;
    }
  }
  p.named_exports.emplace_back(name, js_ast::NamedExport{ref, loc});
}

template <ParserFeatures F>
void Visitor<F>::recordExportedBinding(Binding b) {
  forEachBoundIdentifier(b, [&](Ref ref, Loc loc) { recordExport(loc, p.symbols[ref.innerIndex()].original_name, ref); });
}

// --- The module ---------------------------------------------------------------------------------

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

// --- Statements ---------------------------------------------------------------------------------

template <ParserFeatures F>
void Visitor<F>::visitStmts(List<Stmt>& stmts, bool directives) {
  declared_namespace_names.emplace_back();
  // Functions declared in a block go first, as the block hoists them;
  // `export =` goes last, after everything it may name.
  std::vector<Stmt> front, out, back;
  out.reserve(stmts.size());
  // Directives ("use strict") of a function or module body are string
  // statements: kept as written, not dropped as unused values.
  bool prologue = directives;
  for (Stmt s : stmts) {
    if (prologue) {
      switch (p.directiveOf(s)) {
        case P::Directive::other:
        case P::Directive::use_strict:
        case P::Directive::use_asm:
          out.push_back(s);
          continue;
        // Printed unescaped it could become another directive; it has no
        // effect, so it goes (leaving the directives after it in place).
        case P::Directive::escaped: continue;
        case P::Directive::none:
          if (!s.is(STag::s_comment)) prologue = false;
          break;
      }
    }
    std::vector<Stmt>* target = &out;
    if (s.is(STag::s_export_equals)) {
      target = &back;
    } else if (auto* f = s.data.template as<S::Function>();
               f && p.current_scope->kind < Scope::Kind::entry && f->func.name && f->func.name->ref.isSymbol() &&
               p.symbols[f->func.name->ref.innerIndex()].kind == Symbol::Kind::hoisted_function) {
      target = &front;
    }
    visitStmt(s, *target);
  }
  declared_namespace_names.pop_back();
  if (p.control_flow_dead) {
    // Code that cannot run keeps only the declarations others can see.
    std::erase_if(out, [](Stmt s) { return !SideEffects::shouldKeepStmtInDeadControlFlow(s); });
  }
  if (!front.empty() || !back.empty()) {
    front.insert(front.end(), out.begin(), out.end());
    front.insert(front.end(), back.begin(), back.end());
    out = std::move(front);
  }
  if (out.size() <= stmts.capacity()) {
    // Never more statements than room: rewrite in place.
    stmts.shrink(0);
    for (const Stmt& s : out) stmts.appendAssumeCapacity(s);
    return;
  }
  stmts = List<Stmt>::copyOf(arena, out);
}

template <ParserFeatures F>
Stmt Visitor<F>::visitSingleStmt(Stmt stmt) {
  std::vector<Stmt> out;
  declared_namespace_names.emplace_back();
  visitStmt(stmt, out);
  declared_namespace_names.pop_back();
  if (out.empty()) return Stmt::emptyAt(stmt.loc);
  if (out.size() == 1) {
    auto* local = out[0].data.template as<S::Local>();
    if (!local || local->kind == S::Local::Kind::k_var) return out[0];
  }
  return p.newStmt(S::Block{List<Stmt>::copyOf(arena, out)}, stmt.loc);
}

template <ParserFeatures F>
Scope* Visitor<F>::varScopeOf(Scope* scope) {
  while (scope->parent && scope->kind != Scope::Kind::entry && scope->kind != Scope::Kind::function_args &&
         scope->kind != Scope::Kind::function_body)
    scope = scope->parent;
  return scope;
}

template <ParserFeatures F>
void Visitor<F>::relocateTopLevelVar(S::Local& local, std::vector<Stmt>& out) {
  std::optional<Expr> running;
  for (const js_ast::Decl& d : local.decls) {
    Expr target = d.binding.toExpr(arena, [&](Loc loc, Ref ref) {
      p.relocated_top_level_vars.push_back({loc, ref});
      return ident(ref, loc);
    });
    if (!d.value) continue;
    Expr assignment = assign(target, *d.value);
    running = running ? p.newExpr(E::Binary{*running, assignment, Op::Code::bin_comma}, running->loc) : assignment;
  }
  if (running) out.push_back(exprStmt(*running));
}

template <ParserFeatures F>
Stmt Visitor<F>::visitForLoopInit(Stmt init) {
  if (auto* e = init.data.template as<S::SExpr>()) {
    e->value = visitExprInOut(e->value);
  } else if (auto* l = init.data.template as<S::Local>()) {
    visitLocal(*l);
  } else {
    p.panic("Unexpected stmt in visitForLoopInit: " + std::string(Stmt::tagName(init.tag())));
  }
  return init;
}

template <ParserFeatures F>
void Visitor<F>::visitLocal(S::Local& local) {
  for (js_ast::Decl& d : local.decls) {
    visitBinding(d.binding);
    if (d.value) d.value = visitExprInOut(*d.value);
  }
}

template <ParserFeatures F>
void Visitor<F>::visitBinding(Binding b) {
  switch (b.tag()) {
    case Binding::Tag::b_identifier: {
      B::Identifier* id = b.data.b_identifier();
      if (!id->ref.isSymbol()) id->ref = findSymbol(b.loc, nameOf(id->ref)).ref;
      checkReservedDeclaration(id->ref, b.loc);
      addDeclaredSymbol(id->ref);
      if (p.current_scope->isStrict()) {
        std::string_view name = p.symbols[id->ref.innerIndex()].original_name;
        if (name == "eval" || name == "arguments")
          p.markStrictModeFeature(StrictModeFeature::eval_or_arguments, p.rangeOfIdentifier(b.loc), name);
      }
      break;
    }
    case Binding::Tag::b_array:
      for (js_ast::ArrayBinding& item : b.data.b_array()->items) {
        visitBinding(item.binding);
        if (item.default_value) item.default_value = visitExprInOut(*item.default_value);
      }
      break;
    case Binding::Tag::b_object:
      for (B::Property& prop : b.data.b_object()->properties) {
        if (prop.flags.is_computed) prop.key = visitExprInOut(prop.key);
        visitBinding(prop.value);
        if (prop.default_value) prop.default_value = visitExprInOut(*prop.default_value);
      }
      break;
    default: break;
  }
}

template <ParserFeatures F>
bool Visitor<F>::needsUniqueParams(const List<js_ast::Arg>& args, const List<Stmt>& body, bool arrowOrMethod) const {
  if (arrowOrMethod || p.current_scope->isStrict()) return true;
  for (const js_ast::Arg& a : args)
    if (a.default_ || !a.binding.is(Binding::Tag::b_identifier)) return true;
  // A "use strict" directive in the body's prologue.
  for (Stmt s : body) {
    auto* e = s.data.template as<S::SExpr>();
    auto* str = e ? e->value.data.template as<E::String>() : nullptr;
    if (auto* d = s.data.template as<S::Directive>()) {
      if (d->value == u"use strict") return true;
      continue;
    }
    if (!str) break;
    if (isUseStrictDirective(s)) return true;
  }
  return false;
}

template <ParserFeatures F>
void Visitor<F>::checkReservedDeclaration(Ref ref, Loc loc) {
  // The parse pass checks names in code it knew was strict; a module is
  // known strict (an `import`, `export` or top-level `await`) and a class
  // body strict only now.
  using SK = js_ast::StrictModeKind;
  SK kind = p.current_scope->strict_mode;
  if (kind != SK::implicit_strict_mode_import && kind != SK::implicit_strict_mode_export &&
      kind != SK::implicit_strict_mode_top_level_await && kind != SK::implicit_strict_mode_class)
    return;
  if (!ref.isSymbol()) return;
  std::string_view name = p.symbols[ref.innerIndex()].original_name;
  if (js_lexer::isStrictModeReservedWord(name))
    p.markStrictModeFeature(StrictModeFeature::reserved_word, p.rangeOfIdentifier(loc), name);
}

template <ParserFeatures F>
bool Visitor<F>::isUseStrictDirective(Stmt s) const {
  // Only the exact text counts: `("use strict")`, escapes or a template
  // are plain strings.
  return p.directiveOf(s) == P::Directive::use_strict;
}

template <ParserFeatures F>
void Visitor<F>::checkUseStrictParams(const List<js_ast::Arg>& args, const List<Stmt>& body, bool hasRest) {
  bool simple = !hasRest;
  for (const js_ast::Arg& a : args)
    if (a.default_ || !a.binding.is(Binding::Tag::b_identifier)) simple = false;
  if (simple) return;
  for (Stmt s : body) {
    auto* e = s.data.template as<S::SExpr>();
    auto* str = e ? e->value.data.template as<E::String>() : nullptr;
    if (!str) break;
    if (isUseStrictDirective(s)) {
      p.addError(p.source.rangeOfString(s.loc),
                 "Cannot use a \"use strict\" directive in a function with a non-simple parameter list");
      return;
    }
  }
}

template <ParserFeatures F>
void Visitor<F>::checkDuplicate(Binding b, std::unordered_set<std::string_view>& seen) {
  switch (b.tag()) {
    case Binding::Tag::b_identifier: {
      Ref ref = b.data.b_identifier()->ref;
      std::string_view name = ref.isSymbol() ? p.symbols[ref.innerIndex()].original_name : nameOf(ref);
      if (!seen.insert(name).second)
        p.addError(p.rangeOfIdentifier(b.loc), "\"" + std::string(name) + "\" cannot be bound multiple times in the same parameter list");
      break;
    }
    case Binding::Tag::b_array:
      for (const js_ast::ArrayBinding& item : b.data.b_array()->items) checkDuplicate(item.binding, seen);
      break;
    case Binding::Tag::b_object:
      for (const B::Property& prop : b.data.b_object()->properties) checkDuplicate(prop.value, seen);
      break;
    default: break;
  }
}

template <ParserFeatures F>
void Visitor<F>::visitArgs(List<js_ast::Arg>& args, bool unique) {
  std::unordered_set<std::string_view> seen;
  for (js_ast::Arg& arg : args) {
    for (Expr& d : arg.ts_decorators) d = visitExprInOut(d);
    visitBinding(arg.binding);
    if (unique) checkDuplicate(arg.binding, seen);
    if (arg.default_) arg.default_ = visitExprInOut(*arg.default_);
  }
}

template <ParserFeatures F>
void Visitor<F>::visitFunc(js_ast::Fn& fn, Loc argsLoc, bool isMethod) {
  Ref savedNs = namespace_arg;
  namespace_arg = Ref::None;
  FnVisit savedFn = fn_visit;
  fn_visit = FnVisit{.is_async = fn.flags.is_async, .outside_fn = false};
  if (fn.name && fn.name->ref.isSymbol()) {
    checkReservedDeclaration(fn.name->ref, fn.name->loc);
    std::string_view name = p.symbols[fn.name->ref.innerIndex()].original_name;
    if ((name == "eval" || name == "arguments") && p.current_scope->isStrict())
      p.markStrictModeFeature(StrictModeFeature::eval_or_arguments, p.rangeOfIdentifier(fn.name->loc), name);
  }
  pushScopeForVisitPass(Scope::Kind::function_args, argsLoc);
  visitArgs(fn.args, needsUniqueParams(fn.args, fn.body.stmts, isMethod || fn.flags.is_unique_formal_parameters ||
                                                                  fn.flags.has_rest_arg));
  checkUseStrictParams(fn.args, fn.body.stmts, fn.flags.has_rest_arg);
  pushScopeForVisitPass(Scope::Kind::function_body, fn.body.loc);
  visitStmts(fn.body.stmts, true);
  popScope();
  popScope();
  namespace_arg = savedNs;
  fn_visit = savedFn;
}

template <ParserFeatures F>
void Visitor<F>::visitProperty(js_ast::Property& prop) {
  for (Expr& d : prop.ts_decorators) d = visitExprInOut(d);
  if (prop.key && (prop.flags.is_computed || prop.kind == js_ast::Property::Kind::spread)) prop.key = visitExprInOut(*prop.key);
  if (prop.value) {
    if (prop.flags.is_method || prop.kind == js_ast::Property::Kind::get || prop.kind == js_ast::Property::Kind::set) {
      if (auto* f = prop.value->data.template as<E::Function>()) {
        visitFunc(f->func, f->func.open_parens_loc, true);
      } else {
        prop.value = visitExprInOut(*prop.value);
      }
    } else {
      prop.value = visitExprInOut(*prop.value);
    }
  }
  if (prop.initializer) prop.initializer = visitExprInOut(*prop.initializer);
}

template <ParserFeatures F>
void Visitor<F>::visitClass(js_ast::Class& cls, Loc loc) {
  for (Expr& d : cls.ts_decorators) d = visitExprInOut(d);
  pushScopeForVisitPass(Scope::Kind::class_name, loc);
  // All code inside a class is strict.
  p.class_keyword = cls.class_keyword;
  p.current_scope->recursiveSetStrictMode(js_ast::StrictModeKind::implicit_strict_mode_class);
  if (cls.extends) cls.extends = visitExprInOut(*cls.extends);
  pushScopeForVisitPass(Scope::Kind::class_body, cls.body_loc);
  class_depth++;
  for (js_ast::Property& prop : cls.properties) {
    if (prop.class_static_block) {
      // Same function_body scope the parse pass pushed for the block.
      pushScopeForVisitPass(Scope::Kind::function_body, prop.class_static_block->loc);
      p.current_scope->arguments_forbidden = true;
      FnVisit savedFn = fn_visit;
      fn_visit = FnVisit{.outside_fn = false};
      visitStmts(prop.class_static_block->stmts);
      fn_visit = savedFn;
      popScope();
      continue;
    }
    // `arguments` means nothing in a field initialiser.
    for (Expr& d : prop.ts_decorators) d = visitExprInOut(d);
    if (prop.key && prop.flags.is_computed) prop.key = visitExprInOut(*prop.key);
    if (prop.key && prop.key->is(Tag::e_private_identifier)) prop.key = visitExprInOut(*prop.key);
    bool saved = p.current_scope->arguments_forbidden;
    if (prop.value) {
      if (auto* f = prop.value->data.template as<E::Function>()) {
        visitFunc(f->func, f->func.open_parens_loc, true);
      } else {
        p.current_scope->arguments_forbidden = true;
        prop.value = visitExprInOut(*prop.value);
      }
    }
    if (prop.initializer) {
      p.current_scope->arguments_forbidden = true;
      prop.initializer = visitExprInOut(*prop.initializer);
    }
    p.current_scope->arguments_forbidden = saved;
  }
  class_depth--;
  lowerAutoAccessors(cls);
  popScope();
  popScope();
}

template <ParserFeatures F>
void Visitor<F>::lowerAutoAccessors(js_ast::Class& cls) {
  // `accessor x = v` is `#x = v; get x() { return this.#x; } set x(v) {
  // this.#x = v; }`: the engines that run the output may not know the
  // keyword, and a plain field would be an own property, not an accessor.
  bool any = false;
  std::unordered_set<std::string_view> privateNames;
  for (const js_ast::Property& prop : cls.properties) {
    if (prop.flags.is_auto_accessor) any = true;
    if (prop.key && prop.key->is(Tag::e_private_identifier))
      privateNames.insert(p.loadNameFromRef(prop.key->data.e_private_identifier()->ref));
  }
  if (!any) return;
  std::vector<js_ast::Property> out;
  for (const js_ast::Property& prop : cls.properties) {
    auto* key = prop.key ? prop.key->data.template as<E::String>() : nullptr;
    if (!prop.flags.is_auto_accessor || prop.flags.is_computed || !key) {
      out.push_back(prop);
      continue;
    }
    Loc loc = prop.key->loc;
    std::string storage = "#" + std::string(key->string(arena));
    while (privateNames.count(storage)) storage += "_";
    std::string_view storageName = arena.copyString(storage);
    privateNames.insert(storageName);
    Ref field = p.newSymbol(prop.flags.is_static ? Symbol::Kind::private_static_field : Symbol::Kind::private_field,
                            storageName);
    auto member = [&] {
      return p.newExpr(E::Index{Expr::empty(Tag::e_this, loc), p.newExpr(E::PrivateIdentifier{field}, loc)}, loc);
    };
    js_ast::Property store = prop;
    store.flags.is_auto_accessor = false;
    store.key = p.newExpr(E::PrivateIdentifier{field}, loc);
    out.push_back(store);

    js_ast::Fn getter;
    getter.open_parens_loc = loc;
    getter.body = js_ast::FnBody{loc, List<Stmt>::copyOf(arena, {p.newStmt(S::Return{member()}, loc)})};
    js_ast::Property get;
    get.kind = js_ast::Property::Kind::get;
    get.key = prop.key;
    get.flags.is_static = prop.flags.is_static;
    get.flags.is_method = true;
    get.value = p.newExpr(E::Function{getter}, loc);
    out.push_back(get);

    Ref value = p.newSymbol(Symbol::Kind::hoisted, "value");
    js_ast::Fn setter;
    setter.open_parens_loc = loc;
    js_ast::Arg arg;
    arg.binding = p.newBinding(B::Identifier{value}, loc);
    setter.args.append(arena, arg);
    setter.body = js_ast::FnBody{loc, List<Stmt>::copyOf(arena, {exprStmt(assign(member(), ident(value, loc)))})};
    js_ast::Property set;
    set.kind = js_ast::Property::Kind::set;
    set.key = prop.key;
    set.flags.is_static = prop.flags.is_static;
    set.flags.is_method = true;
    set.value = p.newExpr(E::Function{setter}, loc);
    out.push_back(set);
  }
  cls.properties = List<js_ast::Property>::copyOf(arena, out);
}

template <ParserFeatures F>
void Visitor<F>::appendIfBodyPreservingScope(std::vector<Stmt>& out, Stmt body) {
  if (auto* block = body.data.template as<S::Block>(); block && !block->stmts.empty()) {
    bool sensitive = false;
    for (Stmt inner : block->stmts)
      if (SideEffects::isScopeSensitive(inner)) sensitive = true;
    if (!sensitive) {
      for (Stmt inner : block->stmts) out.push_back(inner);
      return;
    }
  }
  if (!SideEffects::isScopeSensitive(body)) {
    out.push_back(body);
    return;
  }
  out.push_back(p.newStmt(S::Block{List<Stmt>::copyOf(arena, {body})}, body.loc));
}

template <ParserFeatures F>
void Visitor<F>::visitStmt(Stmt stmt, std::vector<Stmt>& out) {
  Loc loc = stmt.loc;
  switch (stmt.tag()) {
    case STag::s_type_script: return;
    case STag::s_empty:
    case STag::s_comment:
    case STag::s_debugger:
    case STag::s_directive: break;
    case STag::s_expr: {
      S::SExpr* e = stmt.data.s_expr();
      Expr value = visitExprInOut(e->value);
      // Only what can still have an effect stays of an unused value.
      e->value = SideEffects::simpifyUnusedExpr(p.symbols, value).value_or(Expr::missing(value.loc));
      break;
    }
    case STag::s_lazy_export: {
      S::LazyExport* e = stmt.data.s_lazy_export();
      e->value = visitExprInOut(e->value);
      break;
    }
    case STag::s_local: {
      S::Local* l = stmt.data.s_local();
      visitLocal(*l);
      if (l->is_export && namespace_arg.isValid()) {
        // `export let {a} = v` inside a namespace is `({a: ns.a} = v)`: the
        // names live on the namespace object only.
        for (const js_ast::Decl& d : l->decls) {
          if (!d.value) continue;
          Expr target = d.binding.toExpr(arena, [&](Loc at, Ref ref) {
            return dot(ident(namespace_arg, at), p.symbols[ref.innerIndex()].original_name, at);
          });
          out.push_back(exprStmt(assign(target, *d.value)));
        }
        return;
      }
      if (l->is_export && p.current_scope == p.module_scope)
        for (const js_ast::Decl& d : l->decls) recordExportedBinding(d.binding);
      if (!l->is_export && l->kind == S::Local::Kind::k_var && p.current_scope != p.module_scope &&
          varScopeOf(p.current_scope) == p.module_scope) {
        relocateTopLevelVar(*l, out);
        return;
      }
      break;
    }
    case STag::s_function: {
      S::Function* f = stmt.data.s_function();
      if (f->func.name) addDeclaredSymbol(f->func.name->ref);
      if (f->func.flags.has_if_scope) pushScopeForVisitPass(Scope::Kind::block, loc);
      visitFunc(f->func, f->func.open_parens_loc);
      if (f->func.flags.has_if_scope) popScope();
      if (f->func.flags.is_export && namespace_arg.isValid()) {
        f->func.flags.is_export = false;
        out.push_back(stmt);
        exportFromNamespace(stmt, out);
        return;
      }
      if (f->func.flags.is_export && f->func.name && p.current_scope == p.module_scope)
        recordExport(f->func.name->loc, p.symbols[f->func.name->ref.innerIndex()].original_name, f->func.name->ref);
      break;
    }
    case STag::s_class: {
      S::Class* c = stmt.data.s_class();
      if (c->class_.class_name) {
        addDeclaredSymbol(c->class_.class_name->ref);
        checkReservedDeclaration(c->class_.class_name->ref, c->class_.class_name->loc);
      }
      visitClass(c->class_, loc);
      if (c->is_export && namespace_arg.isValid()) {
        c->is_export = false;
        out.push_back(stmt);
        exportFromNamespace(stmt, out);
        return;
      }
      if (c->is_export && c->class_.class_name && p.current_scope == p.module_scope)
        recordExport(c->class_.class_name->loc, p.symbols[c->class_.class_name->ref.innerIndex()].original_name,
                     c->class_.class_name->ref);
      break;
    }
    case STag::s_block: {
      List<Stmt>& body = stmt.data.s_block()->stmts;
      pushScopeForVisitPass(Scope::Kind::block, loc);
      visitStmts(body);
      popScope();
      if (body.empty()) {
        out.push_back(Stmt::emptyAt(loc));
        return;
      }
      if (body.size() == 1 && !SideEffects::isScopeSensitive(body[0])) {
        out.push_back(body[0]);
        return;
      }
      break;
    }
    case STag::s_if: {
      S::If* s = stmt.data.s_if();
      s->test_ = SideEffects::simplifyBoolean(visitExprInOut(s->test_));
      SideEffects::BooleanResult truth = SideEffects::toBoolean(s->test_);
      bool savedDead = p.control_flow_dead;
      if (truth.ok && !truth.value) p.control_flow_dead = true;
      s->yes = visitSingleStmt(s->yes);
      p.control_flow_dead = savedDead;
      if (s->no) {
        if (truth.ok && truth.value) p.control_flow_dead = true;
        s->no = visitSingleStmt(*s->no);
        p.control_flow_dead = savedDead;
        if (s->no->is(STag::s_empty)) s->no.reset();
      }
      if (!truth.ok) break;
      // A known test: the live branch replaces the statement, unless the
      // dead one declares a name the code around it can see.
      std::optional<Stmt> live = truth.value ? std::optional<Stmt>(s->yes) : s->no;
      std::optional<Stmt> dead = truth.value ? s->no : std::optional<Stmt>(s->yes);
      if (dead && SideEffects::shouldKeepStmtInDeadControlFlow(*dead)) break;
      if (truth.side_effects == SideEffects::could_have_side_effects)
        if (auto effects = SideEffects::simpifyUnusedExpr(p.symbols, s->test_)) out.push_back(exprStmt(*effects));
      if (live) appendIfBodyPreservingScope(out, *live);
      return;
    }
    case STag::s_for: {
      S::For* s = stmt.data.s_for();
      pushScopeForVisitPass(Scope::Kind::block, loc);
      if (s->init) s->init = visitForLoopInit(*s->init);
      if (s->test_) s->test_ = visitExprInOut(*s->test_);
      if (s->update) s->update = visitExprInOut(*s->update);
      s->body = visitLoopBody(s->body);
      popScope();
      break;
    }
    case STag::s_for_in: visitForInOf(*stmt.data.s_for_in(), loc); break;
    case STag::s_for_of: visitForInOf(*stmt.data.s_for_of(), loc); break;
    case STag::s_while: {
      S::While* s = stmt.data.s_while();
      s->test_ = visitExprInOut(s->test_);
      s->body = visitLoopBody(s->body);
      break;
    }
    case STag::s_do_while: {
      S::DoWhile* s = stmt.data.s_do_while();
      s->body = visitLoopBody(s->body);
      s->test_ = visitExprInOut(s->test_);
      break;
    }
    case STag::s_label: {
      S::Label* s = stmt.data.s_label();
      pushScopeForVisitPass(Scope::Kind::label, loc);
      Scope* scope = p.current_scope;
      if (!scope->label_ref.isValid()) {
        std::string_view name = s->name.ref.isSymbol() ? p.symbols[s->name.ref.innerIndex()].original_name : nameOf(s->name.ref);
        scope->label_ref = s->name.ref.isSymbol() ? s->name.ref : p.newSymbol(Symbol::Kind::label, name);
        STag t = s->stmt.tag();
        scope->label_is_loop = t == STag::s_for || t == STag::s_for_in || t == STag::s_for_of || t == STag::s_while ||
                               t == STag::s_do_while;
      }
      s->name.ref = scope->label_ref;
      s->stmt = visitSingleStmt(s->stmt);
      popScope();
      break;
    }
    case STag::s_break: {
      S::Break* s = stmt.data.s_break();
      if (s->label) {
        FindLabelSymbolResult label = findLabelSymbol(s->label->loc, labelName(s->label->ref));
        if (label.found) s->label->ref = label.ref;
        else s->label.reset();
      } else if (!fn_visit.in_loop && !fn_visit.in_switch) {
        p.addError(p.rangeOfIdentifier(loc), "Cannot use \"break\" here");
      }
      break;
    }
    case STag::s_continue: {
      S::Continue* s = stmt.data.s_continue();
      if (s->label) {
        std::string_view name = labelName(s->label->ref);
        FindLabelSymbolResult label = findLabelSymbol(s->label->loc, name);
        if (label.found) {
          s->label->ref = label.ref;
          if (!label.is_loop) p.addError(p.rangeOfIdentifier(loc), "Cannot \"continue\" to label " + std::string(name));
        } else {
          s->label.reset();
        }
      } else if (!fn_visit.in_loop) {
        p.addError(p.rangeOfIdentifier(loc), "Cannot use \"continue\" here");
      }
      break;
    }
    case STag::s_return: {
      S::Return* s = stmt.data.s_return();
      if (fn_visit.outside_fn) {
        p.has_top_level_return = true;
        Range where = p.export_keyword.len > 0 ? p.export_keyword : p.top_level_await_keyword;
        if (where.len > 0) p.addError(where, "Top-level return cannot be used inside an ECMAScript module");
      }
      if (s->value) {
        s->value = visitExprInOut(*s->value);
        if (s->value->is(Tag::e_undefined)) s->value.reset();
      }
      break;
    }
    case STag::s_throw: {
      S::Throw* s = stmt.data.s_throw();
      s->value = visitExprInOut(s->value);
      break;
    }
    case STag::s_switch: {
      S::Switch* s = stmt.data.s_switch();
      s->test_ = visitExprInOut(s->test_);
      pushScopeForVisitPass(Scope::Kind::block, s->body_loc);
      bool savedSwitch = fn_visit.in_switch;
      fn_visit.in_switch = true;
      for (js_ast::Case& c : s->cases) {
        if (c.value) c.value = visitExprInOut(*c.value);
        visitStmts(c.body);
      }
      fn_visit.in_switch = savedSwitch;
      popScope();
      break;
    }
    case STag::s_try: {
      S::Try* s = stmt.data.s_try();
      pushScopeForVisitPass(Scope::Kind::block, loc);
      fn_visit.try_depth++;
      visitStmts(s->body);
      fn_visit.try_depth--;
      popScope();
      if (s->catch_) {
        pushScopeForVisitPass(Scope::Kind::block, s->catch_->loc);
        if (s->catch_->binding) visitBinding(*s->catch_->binding);
        visitStmts(s->catch_->body);
        popScope();
      }
      if (s->finally) {
        pushScopeForVisitPass(Scope::Kind::block, s->finally->loc);
        visitStmts(s->finally->stmts);
        popScope();
      }
      break;
    }
    case STag::s_with: {
      S::With* s = stmt.data.s_with();
      s->value = visitExprInOut(s->value);
      pushScopeForVisitPass(Scope::Kind::with, s->body_loc);
      s->body = visitSingleStmt(s->body);
      popScope();
      break;
    }
    case STag::s_enum: lowerEnum(*stmt.data.s_enum(), loc, out); return;
    case STag::s_namespace: lowerNamespace(*stmt.data.s_namespace(), loc, out); return;
    case STag::s_import: break;
    case STag::s_export_clause: {
      S::ExportClause* s = stmt.data.s_export_clause();
      List<js_ast::ClauseItem> items;
      for (js_ast::ClauseItem item : s->items) {
        std::string_view name = item.name.ref.isSymbol() ? p.symbols[item.name.ref.innerIndex()].original_name
                                                         : nameOf(item.name.ref);
        // The name is looked up without counting a use of its own.
        Ref ref = Ref::None;
        for (Scope* sc = p.current_scope; sc != nullptr; sc = sc->parent) {
          auto it = sc->members.find(name);
          if (it != sc->members.end()) {
            ref = it->second.ref;
            break;
          }
        }
        if (!ref.isValid() || p.symbols[ref.innerIndex()].kind == Symbol::Kind::unbound) {
          if constexpr (!P::kTypeScript) {
            p.addError(p.rangeOfIdentifier(item.name.loc), "\"" + std::string(name) + "\" is not declared in this file");
          }
          continue;
        }
        p.recordUsage(ref);
        item.name.ref = ref;
        recordExport(item.alias_loc, item.alias, ref);
        items.append(arena, item);
      }
      s->items = items;
      if (items.empty() && P::kTypeScript) {
        // `export {}` of type names only: nothing to print.
        out.push_back(stmt);
        return;
      }
      break;
    }
    case STag::s_export_from: {
      S::ExportFrom* s = stmt.data.s_export_from();
      p.import_records_for_current_part.push_back(s->import_record_index);
      for (const js_ast::ClauseItem& item : s->items) {
        js_ast::NamedImport ni;
        ni.alias = item.original_name;
        ni.alias_loc = item.name.loc;
        ni.namespace_ref = s->namespace_ref;
        ni.import_record_index = s->import_record_index;
        ni.is_exported = true;
        if (item.name.ref.isSymbol()) p.named_imports.emplace_back(item.name.ref, ni);
        recordExport(item.alias_loc, item.alias, item.name.ref);
      }
      break;
    }
    case STag::s_export_star: {
      S::ExportStar* s = stmt.data.s_export_star();
      p.import_records_for_current_part.push_back(s->import_record_index);
      if (s->alias) {
        js_ast::NamedImport ni;
        ni.alias_loc = s->alias->loc;
        ni.import_record_index = s->import_record_index;
        ni.alias_is_star = true;
        ni.is_exported = true;
        p.named_imports.emplace_back(s->namespace_ref, ni);
        recordExport(s->alias->loc, s->alias->original_name, s->namespace_ref);
      }
      break;
    }
    case STag::s_export_default: {
      S::ExportDefault* s = stmt.data.s_export_default();
      if (s->value.isExpr()) {
        s->value.expr = visitExprInOut(s->value.expr);
        if constexpr (P::kTypeScript) {
          // `export default T` of a type alias or interface names no value.
          if (auto* id = s->value.expr.data.template as<E::Identifier>()) {
            const Symbol& sym = p.symbols[id->ref().innerIndex()];
            if (sym.kind == Symbol::Kind::unbound) {
              auto it = p.local_type_names.find(sym.original_name);
              if (it != p.local_type_names.end() && it->second) return;
            }
          }
        }
      } else {
        Stmt inner = s->value.stmt;
        if (auto* f = inner.data.template as<S::Function>()) {
          visitFunc(f->func, f->func.open_parens_loc);
        } else if (auto* c = inner.data.template as<S::Class>()) {
          visitClass(c->class_, inner.loc);
        } else {
          std::vector<Stmt> tmp;
          visitStmt(inner, tmp);
        }
      }
      addDeclaredSymbol(s->default_name.ref);
      recordExport(s->default_name.loc, "default", s->default_name.ref);
      break;
    }
    case STag::s_export_equals: {
      // `export = value` is `module.exports = value`.
      S::ExportEquals* s = stmt.data.s_export_equals();
      Expr value = visitExprInOut(s->value);
      out.push_back(exprStmt(assign(dot(ident(p.module_ref, loc), "exports", loc), value)));
      return;
    }
  }
  out.push_back(stmt);
}

template <ParserFeatures F>
void Visitor<F>::exportFromNamespace(Stmt s, std::vector<Stmt>& out) {
  auto publish = [&](Ref ref, Loc loc) {
    std::string_view name = p.symbols[ref.innerIndex()].original_name;
    out.push_back(exprStmt(assign(dot(ident(namespace_arg, loc), name, loc), ident(ref, loc))));
  };
  if (auto* f = s.data.template as<S::Function>()) {
    if (f->func.name) publish(f->func.name->ref, s.loc);
  } else if (auto* c = s.data.template as<S::Class>()) {
    if (c->class_.class_name) publish(c->class_.class_name->ref, s.loc);
  }
}

template <ParserFeatures F>
void Visitor<F>::generateClosureForTypeScriptNamespaceOrEnum(Ref name, Ref arg, Loc loc, bool isExport, List<Stmt> body, std::vector<Stmt>& out) {
  Ref target = js_ast::followSymbols(p.symbols, name);
  auto& declared = declared_namespace_names.back();
  bool inNamespace = namespace_arg.isValid();
  // Merged into a class or function of the same name: that declaration
  // already binds it.
  Symbol::Kind kind = p.symbols[target.innerIndex()].kind;
  bool ownDeclaration = kind == Symbol::Kind::ts_enum || kind == Symbol::Kind::ts_namespace;
  if (ownDeclaration && declared.insert(target).second) {
    addDeclaredSymbol(name);
    S::Local l;
    // `var` only at the top level: inside a block it would clash with a
    // `let` of the same name in an enclosing block.
    l.kind = p.current_scope == p.module_scope ? S::Local::Kind::k_var : S::Local::Kind::k_let;
    l.is_export = isExport && !inNamespace && p.current_scope == p.module_scope;
    l.decls.append(arena, js_ast::Decl{p.newBinding(B::Identifier{name}, loc), std::nullopt});
    out.push_back(p.newStmt(l, loc));
    if (l.is_export) recordExport(loc, p.symbols[name.innerIndex()].original_name, name);
  }
  // (function(arg) { body })(name || (name = {}))
  // or, exported from a namespace: (name = ns.name || (ns.name = {}))
  js_ast::Fn fn;
  fn.open_parens_loc = loc;
  js_ast::Arg a;
  a.binding = p.newBinding(B::Identifier{arg}, loc);
  fn.args.append(arena, a);
  fn.body = js_ast::FnBody{loc, body};
  Expr callee = p.newExpr(E::Function{fn}, loc);
  Expr empty = p.newExpr(E::Object{}, loc);
  Expr argument;
  if (isExport && inNamespace) {
    std::string_view member = p.symbols[name.innerIndex()].original_name;
    Expr member1 = dot(ident(namespace_arg, loc), member, loc);
    Expr member2 = dot(ident(namespace_arg, loc), member, loc);
    Expr orExpr = p.newExpr(E::Binary{member1, assign(member2, empty), Op::Code::bin_logical_or}, loc);
    argument = assign(ident(name, loc), orExpr);
  } else {
    argument = p.newExpr(E::Binary{ident(name, loc), assign(ident(name, loc), empty), Op::Code::bin_logical_or}, loc);
  }
  E::Call call;
  call.target = callee;
  call.args.append(arena, argument);
  out.push_back(exprStmt(p.newExpr(call, loc)));
}

template <ParserFeatures F>
void Visitor<F>::lowerEnum(S::Enum& e, Loc loc, std::vector<Stmt>& out) {
  uint32_t id = containerId(e.name.ref, e.is_export);
  pushScopeForVisitPass(Scope::Kind::entry, loc);
  open_containers.push_back({p.current_scope, id, e.arg});
  Ref savedEnumArg = enum_arg;
  enum_arg = e.arg;
  std::vector<std::pair<std::string_view, std::optional<Expr>>> exported;
  std::vector<Stmt> body;
  // A member without a value takes the last number + 1; strings and
  // computed values leave the count where it was.
  double next = 0.0;
  // The member before, when its value is computed (`Y = N.C.P`): the next
  // member without a value is that one + 1 at run time, never a guess.
  std::optional<std::string_view> computedBefore;
  for (S::EnumValue& v : e.values) {
    std::string_view name = v.name.string(arena);
    Expr value;
    bool isString = false;
    if (v.value) {
      bool saved = fold_all_numbers;
      fold_all_numbers = true;
      value = visitExprInOut(*v.value);
      fold_all_numbers = saved;
      if (auto* n = value.data.template as<E::Number>()) {
        next = n->value + 1;
        computedBefore.reset();
      } else {
        isString = value.is(Tag::e_string);
        if (!isString) computedBefore = name;
      }
    } else if (computedBefore) {
      Expr before = p.newExpr(E::Index{ident(e.arg, v.loc), p.newExpr(E::String(*computedBefore), v.loc)}, v.loc);
      value = p.newExpr(E::Binary{before, p.newExpr(E::Number{1}, v.loc), Op::Code::bin_add}, v.loc);
      computedBefore = name;
    } else {
      value = p.newExpr(E::Number{next}, v.loc);
      next = next + 1;
    }
    if (value.is(Tag::e_number) || value.is(Tag::e_string)) {
      if (v.ref.isValid()) enum_member_values[v.ref] = value;
      enum_constant_tables[js_ast::followSymbols(p.symbols, e.name.ref)][name] = value;
      // `E.A` inside the enum's own initialisers names the argument.
      enum_constant_tables[e.arg][name] = value;
      exported.emplace_back(name, value);
    } else {
      exported.emplace_back(name, std::nullopt);
    }
    // E["A"] = 0 for strings; E[E["A"] = 0] = "A" for the rest.
    Expr key = p.newExpr(E::String(name), v.loc);
    Expr target = p.newExpr(E::Index{ident(e.arg, v.loc), key}, v.loc);
    Expr assignment = assign(target, value);
    if (!isString) {
      Expr outer = p.newExpr(E::Index{ident(e.arg, v.loc), assignment}, v.loc);
      assignment = assign(outer, p.newExpr(E::String(name), v.loc));
    }
    body.push_back(exprStmt(assignment));
  }
  enum_arg = savedEnumArg;
  open_containers.pop_back();
  popScope();
  for (auto& [name, value] : exported) container_members[id][name] = value;
  generateClosureForTypeScriptNamespaceOrEnum(e.name.ref, e.arg, loc, e.is_export, List<Stmt>::copyOf(arena, body), out);
}

template <ParserFeatures F>
void Visitor<F>::lowerNamespace(S::Namespace& ns, Loc loc, std::vector<Stmt>& out) {
  uint32_t id = containerId(ns.name.ref, ns.is_export);
  // The names this block exports, read before its statements are rewritten.
  std::vector<std::string_view> exported;
  auto exportName = [&](Ref ref) {
    if (ref.isValid()) exported.push_back(p.symbols[ref.innerIndex()].original_name);
  };
  for (Stmt s : ns.stmts) {
    if (auto* l = s.data.template as<S::Local>(); l && l->is_export) {
      for (const js_ast::Decl& d : l->decls) forEachBoundIdentifier(d.binding, [&](Ref ref, Loc) { exportName(ref); });
    } else if (auto* f = s.data.template as<S::Function>(); f && f->func.flags.is_export && f->func.name) {
      exportName(f->func.name->ref);
    } else if (auto* c = s.data.template as<S::Class>(); c && c->is_export && c->class_.class_name) {
      exportName(c->class_.class_name->ref);
    } else if (auto* en = s.data.template as<S::Enum>(); en && en->is_export) {
      exportName(en->name.ref);
    } else if (auto* inner = s.data.template as<S::Namespace>(); inner && inner->is_export) {
      exportName(inner->name.ref);
    }
  }
  pushScopeForVisitPass(Scope::Kind::entry, loc);
  open_containers.push_back({p.current_scope, id, ns.arg});
  Ref saved = namespace_arg;
  namespace_arg = ns.arg;
  for (Stmt s : ns.stmts) {
    auto* l = s.data.template as<S::Local>();
    if (!l || !l->is_export) continue;
    for (const js_ast::Decl& d : l->decls) markExportedBindingInsideNamespace(ns.arg, d.binding);
  }
  visitStmts(ns.stmts);
  namespace_arg = saved;
  open_containers.pop_back();
  popScope();
  for (std::string_view name : exported) container_members[id].try_emplace(name, std::nullopt);
  generateClosureForTypeScriptNamespaceOrEnum(ns.name.ref, ns.arg, loc, ns.is_export, ns.stmts, out);
}

template <ParserFeatures F>
void Visitor<F>::markExportedBindingInsideNamespace(Ref ns, Binding binding) {
  forEachBoundIdentifier(binding, [&](Ref ref, Loc) { namespace_exports[ref] = {ns, p.symbols[ref.innerIndex()].original_name}; });
}

template <ParserFeatures F>
uint32_t Visitor<F>::containerId(Ref name, bool isExport) {
  auto fresh = [&] {
    container_members.emplace_back();
    return static_cast<uint32_t>(container_members.size() - 1);
  };
  // Blocks exported from the blocks of one outer container are one
  // container, though each outer block declares a symbol of its own.
  if (isExport && !open_containers.empty()) {
    auto key = std::make_pair(open_containers.back().id, p.symbols[name.innerIndex()].original_name);
    auto it = container_by_member.find(key);
    return it != container_by_member.end() ? it->second : container_by_member.emplace(key, fresh()).first->second;
  }
  Ref target = js_ast::followSymbols(p.symbols, name);
  auto it = container_by_symbol.find(target);
  return it != container_by_symbol.end() ? it->second : container_by_symbol.emplace(target, fresh()).first->second;
}

template <ParserFeatures F>
std::optional<Expr> Visitor<F>::mergedMember(std::string_view name, Loc loc) {
  size_t open = open_containers.size();
  for (Scope* s = p.current_scope; s != nullptr && open > 0; s = s->parent) {
    if (s->members.count(name)) return std::nullopt;
    const OpenContainer& c = open_containers[open - 1];
    if (s != c.scope) continue;
    auto& members = container_members[c.id];
    if (auto it = members.find(name); it != members.end()) {
      if (it->second) {
        Expr value = *it->second;
        value.loc = loc;
        return value;
      }
      return dot(ident(c.arg, loc), name, loc);
    }
    --open;
  }
  return std::nullopt;
}

// --- Expressions --------------------------------------------------------------------------------

template <ParserFeatures F>
std::optional<Expr> Visitor<F>::valueForDefine(const options::DefineData& d, Loc loc) {
  if (d.no_value) return std::nullopt;
  if (d.from_identifier && d.identifier_text) {
    // The named identifier, bound where the replaced name stands.
    FindSymbolResult f = findSymbol(loc, *d.identifier_text);
    if (std::optional<Expr> member = namespaceExportOf(f.ref, loc)) return member;
    return boundIdentifier(p.newExpr(E::Identifier(f.ref), loc), f);
  }
  Expr e(loc, d.replacement);
  return e;
}

template <ParserFeatures F>
Expr Visitor<F>::handleIdentifier(Expr e) {
  E::Identifier* id = e.data.e_identifier();
  Ref ref = id->ref();
  if (ref.isSymbol()) return e;
  std::string_view name = nameOf(ref);
  if (!open_containers.empty())
    if (std::optional<Expr> member = mergedMember(name, e.loc)) return *member;
  bool isWrite = identifier_write_target;
  identifier_write_target = false;
  if (p.current_scope->isStrict() && js_lexer::isStrictModeReservedWord(name))
    p.markStrictModeFeature(StrictModeFeature::reserved_word, p.rangeOfIdentifier(e.loc), name);
  FindSymbolResult found = findSymbol(e.loc, name);
  if (isWrite && p.symbols[found.ref.innerIndex()].kind == Symbol::Kind::import)
    p.addError(p.rangeOfIdentifier(e.loc), "Cannot assign to import \"" + std::string(name) + "\"");
  if (std::optional<Expr> member = namespaceExportOf(found.ref, e.loc)) return *member;
  // A member of the enum being filled: its value, or a read of the object.
  auto member = enum_member_values.find(found.ref);
  if (member != enum_member_values.end()) {
    ignoreUsage(found.ref);
    Expr v = member->second;
    v.loc = e.loc;
    return v;
  }
  if (enum_arg.isValid() && p.symbols[found.ref.innerIndex()].kind == Symbol::Kind::other &&
      p.current_scope->kind == Scope::Kind::entry && p.current_scope->members.count(name) &&
      p.current_scope->members.at(name).ref == found.ref) {
    ignoreUsage(found.ref);
    return dot(ident(enum_arg, e.loc), name, e.loc);
  }
  if (const options::DefineTable* table = defines();
      table && !found.is_inside_with_scope && p.symbols[found.ref.innerIndex()].kind == Symbol::Kind::unbound) {
    if (const options::DefineData* d = table->identifier(name)) {
      // Only another name may stand where this one is written or deleted.
      if (!isWrite || d->from_identifier) {
        if (auto replacement = valueForDefine(*d, e.loc)) {
          ignoreUsage(found.ref);
          return *replacement;
        }
      }
      if (!isWrite) id->setCanBeRemovedIfUnused(true);
    }
  }
  id->setRef(found.ref);
  return boundIdentifier(e, found);
}

template <ParserFeatures F>
std::optional<Expr> Visitor<F>::namespaceExportOf(Ref ref, Loc loc) {
  auto nm = namespace_exports.find(ref);
  if (nm == namespace_exports.end()) return std::nullopt;
  ignoreUsage(ref);
  return dot(ident(nm->second.first, loc), nm->second.second, loc);
}

template <ParserFeatures F>
Expr Visitor<F>::boundIdentifier(Expr e, const FindSymbolResult& found) {
  if (found.is_inside_with_scope) e.data.e_identifier()->setMustKeepDueToWithStmt(true);
  // Reads of an imported name are import identifiers for the linker.
  if (p.is_import_item.count(found.ref)) return p.newExpr(E::ImportIdentifier{found.ref, true}, e.loc);
  return e;
}

template <ParserFeatures F>
bool Visitor<F>::isDotDefineMatch(Expr target, std::span<const std::string_view> parts) {
  // parts without the last: match target right to left.
  Expr cur = target;
  for (size_t i = parts.size(); i-- > 0;) {
    if (i == 1 && cur.is(Tag::e_import_meta)) return parts[0] == "import" && parts[1] == "meta";
    if (i == 0) {
      auto* id = cur.data.template as<E::Identifier>();
      if (!id) return false;
      Ref r = id->ref();
      if (!r.isSymbol()) return false;
      const Symbol& s = p.symbols[r.innerIndex()];
      // Inside `with`, the root may name a property of the object.
      if (id->mustKeepDueToWithStmt()) return false;
      return s.kind == Symbol::Kind::unbound && s.original_name == parts[0];
    }
    auto* d = cur.data.template as<E::Dot>();
    if (!d || d->name != parts[i] || d->optional_chain != js_ast::OptionalChain::none) return false;
    cur = d->target;
  }
  return false;
}

template <ParserFeatures F>
std::optional<Expr> Visitor<F>::enumMember(Expr target, std::string_view name, Loc loc) {
  auto* id = target.data.template as<E::Identifier>();
  if (!id || enum_constant_tables.empty() || !id->ref().isSymbol()) return std::nullopt;
  auto table = enum_constant_tables.find(js_ast::followSymbols(p.symbols, id->ref()));
  if (table == enum_constant_tables.end()) return std::nullopt;
  auto member = table->second.find(name);
  if (member == table->second.end()) return std::nullopt;
  ignoreUsage(id->ref());
  Expr value = member->second;
  value.loc = loc;
  return value;
}

template <ParserFeatures F>
Expr Visitor<F>::visitDot(Expr e) {
  E::Dot* d = e.data.e_dot();
  d->target = visitExprInOut(d->target);
  if (const options::DefineTable* table = defines(); table && d->optional_chain == js_ast::OptionalChain::none) {
    if (const auto* list = table->dottedFor(d->name)) {
      for (const options::DotDefine& def : *list) {
        if (def.parts.size() < 2) continue;
        std::span<const std::string_view> head(def.parts.data(), def.parts.size() - 1);
        if (isDotDefineMatch(d->target, head)) {
          if (auto replacement = valueForDefine(def.settings, e.loc)) {
            // The chain's root stops being used.
            Expr root = d->target;
            while (auto* inner = root.data.template as<E::Dot>()) root = inner->target;
            if (auto* id = root.data.template as<E::Identifier>()) ignoreUsage(id->ref());
            return *replacement;
          }
          d->can_be_removed_if_unused = true;
        }
      }
    }
  }
  if (d != write_target && d->optional_chain == js_ast::OptionalChain::none)
    if (auto rewritten = maybeRewritePropertyAccess(e.loc, d->target, d->name, d->name_loc, d == call_target))
      return *rewritten;
  return e;
}

template <ParserFeatures F>
std::optional<Expr> Visitor<F>::maybeRewritePropertyAccess(Loc loc, Expr object, std::string_view name, Loc nameLoc,
                                                           bool isCallTarget) {
  if (auto item = namespaceMember(object, name, nameLoc)) return item;
  // `module.require(x)` is `require(x)`.
  if (auto* id = object.data.template as<E::Identifier>();
      id && isCallTarget && id->ref() == p.module_ref && name == "require") {
    ignoreUsage(p.module_ref);
    return ident(p.require_ref, nameLoc);
  }
  return enumMember(object, name, loc);
}

template <ParserFeatures F>
std::optional<Expr> Visitor<F>::namespaceMember(Expr target, std::string_view name, Loc nameLoc) {
  auto* id = target.data.template as<E::Identifier>();
  if (!id) return std::nullopt;
  Ref ns = id->ref();
  if (!ns.isSymbol()) return std::nullopt;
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
  // Each member becomes a local binding of its own name only when that name
  // can be one and nothing in the file (declared or global) is called so;
  // otherwise the namespace stays bound and the members stay its properties.
  auto bindable = [&] {
    std::unordered_set<std::string_view> wanted;
    for (const auto& [name, item] : members) {
      if (!js_lexer::isIdentifier(name) || js_lexer::keyword(name) || js_lexer::isStrictModeReservedWord(name) ||
          name == "await" || name == "arguments" || name == "eval")
        return false;
      wanted.insert(name);
    }
    // Members of other namespaces count too: two `X` items must not both bind.
    std::unordered_set<uint32_t> own;
    for (const auto& [name, item] : members) own.insert(item.ref.innerIndex());
    for (uint32_t i = 0; i < p.symbols.size(); i++)
      if (!own.count(i) && wanted.count(p.symbols[i].original_name)) return false;
    return true;
  };
  if (p.symbols[imp.namespace_ref.innerIndex()].use_count_estimate == 0 && !imp.default_name && bindable()) {
    if (!imp.items.empty()) p.panic("The syntax \"import {x}, * as y from 'path'\" isn't valid");
    // Only members are read: named imports replace the namespace binding,
    // which leaves the statement (a star name beside items is no syntax).
    List<js_ast::ClauseItem> items;
    for (const auto& [name, item] : members) {
      Symbol& s = p.symbols[item.ref.innerIndex()];
      s.namespace_member.reset();
      js_ast::ClauseItem clause;
      clause.alias = name;
      clause.alias_loc = item.loc;
      clause.name = item;
      clause.original_name = s.original_name;
      items.append(arena, clause);
    }
    imp.items = items;
    imp.star_name_loc.reset();
    imp.is_single_line = true;
    return;
  }
  // The namespace stays bound: each member prints as a property of it.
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
    Ref ns = p.newSymbol(Symbol::Kind::hoisted, arena.copyString(name + "_module"));
    p.module_scope->generated.push_back(ns);
    S::Import imp;
    imp.namespace_ref = ns;
    imp.star_name_loc = arg.loc;
    imp.import_record_index = record;
    imp.is_single_line = true;
    p.require_imports.push_back(p.newStmt(imp, arg.loc));
    Expr nsRead = ident(ns, arg.loc);
    nsRead.data.e_identifier()->setCanBeRemovedIfUnused(true);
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
  if (p.options.report_multi_argument_require)
    p.log.addRangeDebug(&p.source, p.rangeOfIdentifier(e.loc),
                        "This \"import\" expression cannot be bundled because the argument is not a string literal");
  imp->import_record_index = E::Import::kNoRecord;
  return e;
}

template <ParserFeatures F>
std::optional<Ref> Visitor<F>::ownClassicName(std::span<const std::string_view> parts) {
  // A classic factory or fragment (`h`, `Frag`) that the code around the
  // element declares is the one it calls, wherever it is declared.
  if (parts.size() != 1) return std::nullopt;
  for (Scope* s = p.current_scope; s != nullptr; s = s->parent) {
    auto it = s->members.find(parts[0]);
    if (it == s->members.end()) continue;
    if (it->second.loc.start < 0 || p.symbols[it->second.ref.innerIndex()].kind == Symbol::Kind::unbound)
      return std::nullopt;
    return it->second.ref;
  }
  return std::nullopt;
}

template <ParserFeatures F>
Expr Visitor<F>::keepAnonymous(Expr folded) {
  // `x = c ? function() {} : 0` leaves the function nameless; folded to
  // `x = function() {}` it would be named "x". `(0, function() {})` keeps
  // it nameless.
  bool anonymous = folded.is(Tag::e_arrow) ||
                   (folded.is(Tag::e_function) && !folded.data.e_function()->func.name) ||
                   (folded.is(Tag::e_class) && !folded.data.e_class()->class_name);
  if (!anonymous) return folded;
  return p.newExpr(E::Binary{p.newExpr(E::Number{0}, folded.loc), folded, Op::Code::bin_comma}, folded.loc);
}

template <ParserFeatures F>
Expr Visitor<F>::keepDetached(Expr before, Expr after) {
  // `(c ? a.b : x)()` calls a.b without `this`, `delete (c ? a.b : x)`
  // deletes nothing and `(c ? eval : x)(s)` is an indirect eval: a branch
  // folded out of a conditional or logical expression keeps that as
  // `(0, a.b)`.
  if (!before.is(Tag::e_if) && !before.is(Tag::e_binary)) return after;
  bool member = after.is(Tag::e_dot) || after.is(Tag::e_index);
  auto* id = after.data.template as<E::Identifier>();
  bool eval = id && id->ref().isSymbol() && p.symbols[id->ref().innerIndex()].original_name == "eval";
  if (!member && !eval) return after;
  return p.newExpr(E::Binary{p.newExpr(E::Number{0}, after.loc), after, Op::Code::bin_comma}, after.loc);
}

template <ParserFeatures F>
Expr Visitor<F>::visitCall(Expr e) {
  E::Call* c = e.data.e_call();
  // `import(x).catch(f)` and `import(x).then(f, g)` handle a failed load.
  bool savedCaught = import_is_caught;
  import_is_caught = false;
  if (auto* d = c->target.data.template as<E::Dot>(); d && d->target.is(Tag::e_import))
    import_is_caught = d->name == "catch" || (d->name == "then" && c->args.size() >= 2);
  const void* savedCallTarget = call_target;
  call_target = memberOf(c->target);
  c->target = keepDetached(c->target, visitExprInOut(c->target));
  call_target = savedCallTarget;
  import_is_caught = savedCaught;
  for (Expr& a : c->args) a = visitExprInOut(a);
  if (auto* id = c->target.data.template as<E::Identifier>()) {
    Ref r = id->ref();
    const Symbol& s = p.symbols[r.innerIndex()];
    if (s.original_name == "eval" && s.kind == Symbol::Kind::unbound && c->optional_chain == js_ast::OptionalChain::none) {
      c->is_direct_eval = true;
      for (Scope* sc = p.current_scope; sc != nullptr; sc = sc->parent) sc->contains_direct_eval = true;
    }
    if (s.original_name == "require" && s.kind == Symbol::Kind::unbound &&
        c->optional_chain == js_ast::OptionalChain::none) {
      if (c->args.size() == 1) {
        Expr replaced = transposeRequire(c->args[0], e.loc, r);
        if (!replaced.isMissing()) {
          ignoreUsage(r);
          return replaced;
        }
      } else if (p.options.report_multi_argument_require) {
        p.log.addRangeDebug(&p.source, p.rangeOfIdentifier(c->target.loc),
                            "This call to \"require\" will not be bundled because it has multiple arguments");
      }
    }
  }
  return e;
}

template <ParserFeatures F>
Expr Visitor<F>::visitUnary(Expr e) {
  E::Unary* u = e.data.e_unary();
  const void* savedWrite = write_target;
  switch (u->op) {
    case Op::Code::un_delete:
    case Op::Code::un_pre_dec:
    case Op::Code::un_pre_inc:
    case Op::Code::un_post_dec:
    case Op::Code::un_post_inc:
      write_target = memberOf(u->value);
      identifier_write_target = u->value.is(Tag::e_identifier);
      break;
    default: break;
  }
  bool wasIdentifier = u->value.is(Tag::e_identifier);
  Expr operand = visitExprInOut(u->value);
  identifier_write_target = false;
  // `typeof a.b` defined as the undeclared `y` still throws if `y` is
  // missing, as a member read would have: `typeof (0, y)`.
  if (u->op == Op::Code::un_typeof && !wasIdentifier)
    if (auto* id = operand.data.template as<E::Identifier>();
        id && id->ref().isSymbol() && p.symbols[id->ref().innerIndex()].kind == Symbol::Kind::unbound)
      operand = p.newExpr(E::Binary{p.newExpr(E::Number{0}, operand.loc), operand, Op::Code::bin_comma}, operand.loc);
  u->value = u->op == Op::Code::un_delete ? keepDetached(u->value, operand) : operand;
  write_target = savedWrite;
  if (u->op == Op::Code::un_not) {
    // `!(f(), true)` keeps f(): the side effects stay in a comma.
    if (auto t = SideEffects::toBoolean(u->value); t.ok) {
      if (t.side_effects == SideEffects::no_side_effects) return Expr::boolean(!t.value, e.loc);
      if (auto* b = u->value.data.template as<E::Binary>(); b && b->op == Op::Code::bin_comma) {
        return p.newExpr(E::Binary{b->left, Expr::boolean(!t.value, e.loc), Op::Code::bin_comma}, e.loc);
      }
    }
    if (auto simpler = u->value.maybeSimplifyNot()) return *simpler;
    return e;
  }
  if (u->op == Op::Code::un_typeof) {
    if (auto* id = u->value.data.template as<E::Identifier>()) {
      // typeof of an undeclared name is fine: the name is not a read.
      id->setCanBeRemovedIfUnused(true);
    }
  }
  if (auto folded = fold::foldUnary(u->op, u->value, e.loc, arena)) return *folded;
  return e;
}

template <ParserFeatures F>
Expr Visitor<F>::visitBinary(Expr e) {
  E::Binary* b = e.data.e_binary();
  using C = Op::Code;
  const void* savedWrite = write_target;
  const void* savedPattern = pattern_target;
  if (Op::isAssign(b->op)) {
    write_target = memberOf(b->left);
    identifier_write_target = b->left.is(Tag::e_identifier);
    if (auto* o = b->left.data.template as<E::Object>()) pattern_target = o;
    if (auto* a = b->left.data.template as<E::Array>()) {
      pattern_target = a;
      reportCommaAfterRest(a->comma_after_spread);
    }
  }
  b->left = visitExprInOut(b->left);
  write_target = savedWrite;
  pattern_target = savedPattern;
  identifier_write_target = false;
  switch (b->op) {
    case C::bin_logical_and:
    case C::bin_logical_or:
    case C::bin_nullish_coalescing: {
      std::optional<bool> rightDead;
      bool leftPure = true;
      if (b->op == C::bin_nullish_coalescing) {
        if (auto n = SideEffects::toNullOrUndefined(b->left); n.ok) rightDead = !n.value;
        leftPure = b->left.isPrimitiveLiteral();
      } else if (auto t = SideEffects::toBoolean(b->left); t.ok) {
        rightDead = b->op == C::bin_logical_and ? !t.value : t.value;
        leftPure = t.side_effects == SideEffects::no_side_effects;
      }
      bool saved = p.control_flow_dead;
      if (rightDead && *rightDead) p.control_flow_dead = true;
      b->right = visitExprInOut(b->right);
      p.control_flow_dead = saved;
      if (rightDead && leftPure) {
        if (*rightDead) return keepAnonymous(b->left);
        return keepAnonymous(b->right);
      }
      return e;
    }
    default: break;
  }
  b->right = visitExprInOut(b->right);
  if (b->op == C::bin_comma) return e;
  if (auto folded = fold::foldBinary(b->op, b->left, b->right, e.loc, arena, fold_all_numbers)) return *folded;
  return e;
}

template <ParserFeatures F>
Expr Visitor<F>::visitIf(Expr e) {
  E::If* c = e.data.e_if();
  c->test_ = SideEffects::simplifyBoolean(visitExprInOut(c->test_));
  auto t = SideEffects::toBoolean(c->test_);
  bool saved = p.control_flow_dead;
  if (t.ok && !t.value) p.control_flow_dead = true;
  c->yes = visitExprInOut(c->yes);
  p.control_flow_dead = saved;
  if (t.ok && t.value) p.control_flow_dead = true;
  c->no = visitExprInOut(c->no);
  p.control_flow_dead = saved;
  if (t.ok) {
    Expr live = t.value ? c->yes : c->no;
    if (t.side_effects == SideEffects::could_have_side_effects)
      return p.newExpr(E::Binary{c->test_, live, Op::Code::bin_comma}, e.loc);
    return keepAnonymous(live);
  }
  return e;
}

template <ParserFeatures F>
uint32_t Visitor<F>::lineOf(Loc loc) {
  if (line_starts.empty()) {
    line_starts.push_back(0);
    std::string_view text = p.source.contents;
    for (size_t i = 0; i < text.size(); i++)
      if (text[i] == '\n') line_starts.push_back(static_cast<uint32_t>(i + 1));
  }
  uint32_t offset = loc.start < 0 ? 0 : static_cast<uint32_t>(loc.start);
  auto it = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  return static_cast<uint32_t>(it - line_starts.begin());
}

template <ParserFeatures F>
Expr Visitor<F>::visitJSX(Expr e) {
  E::JSXElement* el = e.data.e_jsx_element();
  Loc loc = e.loc;
  const Pragma& jsx = p.options.jsx;
  Expr tag;
  bool classic = !(el->tag && jsx.isAutomatic() && !el->classicFallback());
  if (el->tag) {
    tag = visitExprInOut(*el->tag);
  } else if (std::optional<Ref> own = classic ? ownClassicName(jsx.fragment) : std::nullopt) {
    tag = ident(*own, loc);
  } else {
    tag = ident(p.jsx_symbols.fragment, loc);
  }
  for (js_ast::Property& prop : el->properties) {
    if (prop.kind != js_ast::Property::Kind::spread && prop.key) prop.key = visitExprInOut(*prop.key);
    if (prop.value) prop.value = visitExprInOut(*prop.value);
    if (prop.initializer) prop.initializer = visitExprInOut(*prop.initializer);
  }
  std::optional<Expr> key;
  if (el->key) key = visitExprInOut(*el->key);
  List<Expr> children;
  for (Expr child : el->children) {
    Expr v = visitExprInOut(child);
    if (!v.isMissing()) children.append(arena, v);
  }
  // Whether the children are static (`jsxs`) follows what was written,
  // also when a void element's children are dropped.
  bool staticChildren = children.size() >= 2;
  if (auto* s = tag.data.template as<E::String>(); s && !children.empty()) {
    static constexpr std::string_view kVoid[] = {"br",    "hr",    "col",   "img",    "wbr",    "area",
                                                 "base",  "link",  "meta",  "embed",  "input",  "param",
                                                 "track", "keygen", "source", "menuitem"};
    std::string_view name = s->string(arena);
    for (std::string_view v : kVoid) {
      if (v == name) {
        p.addWarning(Range{tag.loc, 0}, "<" + std::string(name) + " /> is a void element and must not have \"children\"");
        children = List<Expr>();
        break;
      }
    }
  }
  bool automatic = el->tag && jsx.isAutomatic() && !el->classicFallback();
  E::Call call;
  call.can_be_unwrapped_if_unused = true;
  if (automatic) {
    List<js_ast::Property> props = el->properties;
    bool isStatic = staticChildren;
    if (!children.empty()) {
      js_ast::Property prop;
      prop.key = str("children", loc);
      if (children.size() == 1 && !children[0].is(Tag::e_spread)) {
        prop.value = children[0];
      } else {
        E::Array arr;
        arr.items = children;
        prop.value = p.newExpr(arr, loc);
      }
      props.append(arena, prop);
    }
    E::Object obj;
    obj.properties = props;
    call.args.append(arena, tag);
    call.args.append(arena, p.newExpr(obj, loc));
    call.args.append(arena, key ? *key : Expr::empty(Tag::e_undefined, loc));
    Ref fn = p.jsx_symbols.jsx;
    if (jsx.development) {
      call.args.append(arena, Expr::boolean(isStatic, loc));
      E::Object source;
      js_ast::Property fileName;
      fileName.key = str("fileName", loc);
      fileName.value = p.jsx_symbols.filename.isValid() ? ident(p.jsx_symbols.filename, loc) : str(p.source.path.text, loc);
      js_ast::Property lineNumber;
      lineNumber.key = str("lineNumber", loc);
      lineNumber.value = p.newExpr(E::Number{static_cast<double>(lineOf(loc))}, loc);
      source.properties.append(arena, fileName);
      source.properties.append(arena, lineNumber);
      call.args.append(arena, p.newExpr(source, loc));
      call.args.append(arena, Expr::empty(Tag::e_this, loc));
    } else if (isStatic) {
      fn = p.jsx_symbols.jsxs;
    }
    call.target = ident(fn, loc);
    call.from_jsx = true;
    return p.newExpr(call, loc);
  }
  call.args.append(arena, tag);
  if (!el->properties.empty() || key) {
    List<js_ast::Property> props = el->properties;
    if (key) {
      // In its written place: a spread after it may override it.
      js_ast::Property k;
      k.key = str("key", key->loc);
      k.value = *key;
      std::vector<js_ast::Property> ordered(props.begin(), props.end());
      ordered.insert(ordered.begin() + std::min<size_t>(el->key_index, ordered.size()), k);
      props = List<js_ast::Property>::copyOf(arena, ordered);
    }
    E::Object obj;
    obj.properties = props;
    call.args.append(arena, p.newExpr(obj, loc));
  } else {
    call.args.append(arena, Expr::empty(Tag::e_null, loc));
  }
  for (Expr child : children) call.args.append(arena, child);
  if (std::optional<Ref> own = ownClassicName(jsx.factory)) {
    call.target = ident(*own, loc);
    return p.newExpr(call, loc);
  }
  call.target = ident(p.jsx_symbols.factory, loc);
  // The factory is read from the classic namespace.
  if (p.jsx_symbols.classic_namespace.isValid()) p.recordUsage(p.jsx_symbols.classic_namespace);
  return p.newExpr(call, loc);
}

template <ParserFeatures F>
Expr Visitor<F>::visitExprInOut(Expr e) {
  switch (e.tag()) {
    case Tag::e_identifier: return handleIdentifier(e);
    case Tag::e_private_identifier: {
      E::PrivateIdentifier* id = e.data.e_private_identifier();
      if (!id->ref.isSymbol()) {
        std::string_view name = nameOf(id->ref);
        id->ref = findSymbol(e.loc, name).ref;
        if (!p.symbols[id->ref.innerIndex()].isPrivate())
          p.addError(Range{e.loc, static_cast<int32_t>(name.size())},
                     "Private name \"" + std::string(name) + "\" must be declared in an enclosing class");
      }
      return e;
    }
    case Tag::e_dot: return visitDot(e);
    case Tag::e_index: {
      E::Index* i = e.data.e_index();
      i->target = visitExprInOut(i->target);
      i->index = visitExprInOut(i->index);
      if (auto* s = i->index.data.template as<E::String>();
          s && i != write_target && i->optional_chain == js_ast::OptionalChain::none) {
        if (auto rewritten = maybeRewritePropertyAccess(e.loc, i->target, s->string(arena), i->index.loc, i == call_target))
          return *rewritten;
      }
      return e;
    }
    case Tag::e_call: return visitCall(e);
    case Tag::e_new: {
      E::New* n = e.data.e_new();
      n->target = visitExprInOut(n->target);
      for (Expr& a : n->args) a = visitExprInOut(a);
      return e;
    }
    case Tag::e_array:
      for (Expr& item : e.data.e_array()->items) item = visitExprInOut(item);
      return e;
    case Tag::e_object: {
      // A second plain `__proto__` is an error, except in a pattern.
      bool isPattern = pattern_target == e.data.e_object();
      if (isPattern) reportCommaAfterRest(e.data.e_object()->comma_after_spread);
      bool sawProto = false;
      for (js_ast::Property& prop : e.data.e_object()->properties) {
        if (!isPattern && prop.key && prop.kind != js_ast::Property::Kind::spread && !prop.flags.is_computed &&
            !prop.flags.is_method && !prop.flags.was_shorthand) {
          if (auto* key = prop.key->data.template as<E::String>(); key && key->eql("__proto__")) {
            if (sawProto)
              p.addError(p.rangeOfIdentifier(prop.key->loc),
                         "Cannot specify the \"__proto__\" property more than once per object");
            sawProto = true;
          }
        }
        visitProperty(prop);
      }
      return e;
    }
    case Tag::e_spread: {
      E::Spread* s = e.data.e_spread();
      s->value = visitExprInOut(s->value);
      return e;
    }
    case Tag::e_template: {
      E::Template* t = e.data.e_template();
      if (t->tag) t->tag = keepDetached(*t->tag, visitExprInOut(*t->tag));
      for (E::TemplatePart& part : t->parts) part.value = visitExprInOut(part.value);
      return e;
    }
    case Tag::e_await: {
      E::Await* a = e.data.e_await();
      bool saved = import_is_await_target;
      import_is_await_target = a->value.is(Tag::e_import);
      a->value = visitExprInOut(a->value);
      import_is_await_target = saved;
      return e;
    }
    case Tag::e_yield: {
      E::Yield* y = e.data.e_yield();
      if (y->value) y->value = visitExprInOut(*y->value);
      return e;
    }
    case Tag::e_unary: return visitUnary(e);
    case Tag::e_binary: return visitBinary(e);
    case Tag::e_if: return visitIf(e);
    case Tag::e_function: {
      E::Function* f = e.data.e_function();
      visitFunc(f->func, e.loc);
      return e;
    }
    case Tag::e_arrow: {
      E::Arrow* a = e.data.e_arrow();
      Ref savedNs = namespace_arg;
      namespace_arg = Ref::None;
      FnVisit savedFn = fn_visit;
      fn_visit = FnVisit{.is_arrow = true, .is_async = a->is_async, .outside_fn = false};
      pushScopeForVisitPass(Scope::Kind::function_args, e.loc);
      visitArgs(a->args, true);
      checkUseStrictParams(a->args, a->body.stmts, a->has_rest_arg);
      pushScopeForVisitPass(Scope::Kind::function_body, a->body.loc);
      visitStmts(a->body.stmts, true);
      popScope();
      popScope();
      namespace_arg = savedNs;
      fn_visit = savedFn;
      return e;
    }
    case Tag::e_class: {
      visitClass(*e.data.e_class(), e.loc);
      return e;
    }
    case Tag::e_jsx_element: return visitJSX(e);
    case Tag::e_import_meta: {
      // A define of `import.meta` itself.
      if (const options::DefineTable* table = defines())
        if (const auto* list = table->dottedFor("meta"))
          for (const options::DotDefine& def : *list)
            if (def.parts.size() == 2 && def.parts[0] == "import" && def.parts[1] == "meta")
              if (auto replacement = valueForDefine(def.settings, e.loc)) return *replacement;
      return e;
    }
    case Tag::e_import: return importOf(e);
    default: return e;
  }
}

}  // namespace qir::js_parser
