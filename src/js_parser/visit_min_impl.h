/*
 * Keeps the parser's running tables of import records, symbols and use counts, and in the end
 * packs them into the module tree. Records and symbols are referred to by index, so entries are
 * appended and not reordered here. Hoisting and the scope replay both walk the scope tree the
 * parse pass built, parents before children. The expression and class tests call each other, the
 * binding test builds on them, and an expression kind they don't list counts as having effects.
 * toAST must come last, since it moves the tables out of the parser.
 */
#pragma once
// The least of the visit pass that the parse driver needs: import records,
// use counts, hoisting, the CommonJS symbol, a statement visit that replays
// the recorded scope order, the removability tests, the runtime calls and
// the assembly of the module syntax tree. The full visit pass replaces the
// statement visit and toAST.

#include <string>

#include "js_parser/new_parser.h"

namespace qir::js_parser {

// Finds the source range of the path's string literal by scanning from its opening quote to the
// matching one. For `"a\"b"` at offset 10, the closing quote is at 15, so the length is 15 + 1 -
// 10 = 6, quotes included. Text that opens with another character, or has no closing quote, gets a
// range of length 0 at loc.
template <ParserFeatures F>
uint32_t NewParser<F>::addImportRecord(js_ast::ImportKind kind, Loc loc, std::string_view text) {
  std::string_view contents = source.contents;
  Range range{Loc{loc.start > 0 ? loc.start - 1 : -1}, 0};
  if (loc.start >= 0 && static_cast<size_t>(loc.start) < contents.size()) {
    size_t start = static_cast<size_t>(loc.start);
    char quote = contents[start];
    range = Range{loc, 0};
    if (quote == '"' || quote == '\'') {
      for (size_t i = start + 1; i < contents.size(); i++) {
        char c = contents[i];
        if (c == '\\') {
          // Steps over the escaped character, so that `\"` does not end the literal.
          i++;
        } else if (c == quote) {
          range.len = static_cast<int32_t>(i + 1 - start);
          break;
        }
      }
    }
  } else {
    // A negative or past-the-end location cannot be scanned: the record gets the range of
    // generated code, at -1.
    range = Range{Loc{-1}, 0};
  }
  return addImportRecordByRange(kind, range, text);
}

// Appends without looking for an equal path: two imports of "x" get two records, each with its own
// kind and range. The index is taken before the push, so it is that of the new record.
template <ParserFeatures F>
uint32_t NewParser<F>::addImportRecordByRange(js_ast::ImportKind kind, Range range, std::string_view text) {
  auto index = static_cast<uint32_t>(import_records.size());
  js_ast::ImportRecord record(range, fs::Path(text), kind);
  import_records.push_back(record);
  return index;
}

template <ParserFeatures F>
void NewParser<F>::recordUsage(Ref ref) {
  // A read in dead code leaves both counts alone, so it cannot keep an import or a symbol alive.
  if (!control_flow_dead) {
    symbols[ref.innerIndex()].use_count_estimate++;
    symbol_uses[ref].count_estimate++;
  }
  // Counted even in dead code, unlike the two counts above.
  if constexpr (kTypeScript) ts_use_counts[ref.innerIndex()]++;
}

// Carries `var` names and hoisted functions out of blocks to the enclosing function or module.
// With `{ var x } { var x }` at the top level, the first block puts its x into the module scope
// and the second finds it there and links to it, so both are one variable.
template <ParserFeatures F>
void NewParser<F>::hoistSymbols(Scope* scope) {
  using K = Symbol::Kind;
  // A scope that stops hoisting keeps its own names, but its children are still walked below.
  if (!scope->kindStopsHoisting()) {
    for (auto& [name, member] : scope->members) {
      Symbol& symbol = symbols[member.ref.innerIndex()];
      if (symbol.kind != K::hoisted && symbol.kind != K::hoisted_function) continue;
      // The walk starts at the parent, so adding a member never changes the map being iterated.
      for (Scope* s = scope->parent; s != nullptr; s = s->parent) {
        auto it = s->members.find(name);
        if (it != s->members.end()) {
          Symbol& existing = symbols[it->second.ref.innerIndex()];
          bool sIsEntry = s->kind == Scope::Kind::entry || s->kind == Scope::Kind::function_body;
          // A name already hoisted or unbound takes the symbol over in any scope on the way. An
          // existing function does so only directly in a function body or the module, since in a
          // block it is not the same variable.
          if (existing.kind == K::unbound || existing.kind == K::hoisted ||
              ((existing.kind == K::hoisted_function || existing.kind == K::generator_or_async_function) &&
               sIsEntry)) {
            symbol.link = it->second.ref;
            break;
          }
        }
        // The walk ends here even when the name is taken by something that can't be merged: that
        // member stays, and the symbol is neither linked nor added.
        if (s->kind == Scope::Kind::entry || s->kind == Scope::Kind::function_args ||
            s->kind == Scope::Kind::function_body) {
          if (it == s->members.end()) s->members.emplace(name, member);
          break;
        }
      }
    }
  }
  for (Scope* child : scope->children) hoistSymbols(child);
}

// Makes the symbol that stands for the `require` the module did not declare. If the module scope
// already has that name, its member is left in place and the new symbol is only listed as
// generated, so lookups by name still find the module's own.
template <ParserFeatures F>
Ref NewParser<F>::declareCommonJSSymbol() {
  Ref ref = newSymbol(Symbol::Kind::unbound, "require");
  if (module_scope->members.count("require")) {
    module_scope->generated.push_back(ref);
  } else {
    module_scope->members.emplace("require", Scope::Member{ref, Loc{-1}});
  }
  return ref;
}

// Checks in preorder: if the module holds A and C, and A holds B, the order must be A, B, C. Only
// children are compared, so the position must already be past any entry for the starting scope
// itself.
template <ParserFeatures F>
void NewParser<F>::visitScopeOrder(Scope* scope) {
  for (Scope* child : scope->children) {
    if (scope_order_visit_pos >= scope_order_to_visit.size() ||
        scope_order_to_visit[scope_order_visit_pos].scope != child) {
      panic("Internal error: the scope order does not match the scope tree");
    }
    scope_order_visit_pos++;
    visitScopeOrder(child);
  }
}

// Leaves the statements as they are; only the scope position advances. A mismatch panics rather
// than coming back as a failed result.
template <ParserFeatures F>
Result<void> NewParser<F>::visitStmts(List<Stmt>& stmts) {
  // Enter every recorded scope in the order the parse pass pushed them: the
  // full visit pass relies on exactly this order.
  visitScopeOrder(module_scope);
  if (scope_order_visit_pos != scope_order_to_visit.size())
    panic("Internal error: scopes were recorded that are not in the scope tree");
  return success();
}

// Tells whether evaluating the expression can be skipped when its value is not needed. A false
// "no" only keeps extra code, while a false "yes" would drop an effect, so new kinds should be
// added with care.
template <ParserFeatures F>
bool NewParser<F>::exprCanBeRemovedIfUnused(Expr expr) {
  using Tag = Expr::Tag;
  switch (expr.tag()) {
    case Tag::e_boolean:
    case Tag::e_null:
    case Tag::e_undefined:
    case Tag::e_number:
    case Tag::e_big_int:
    case Tag::e_string:
    case Tag::e_reg_exp:
    case Tag::e_this:
    // Creating a function does not run it, so its body is not looked at.
    case Tag::e_function:
    case Tag::e_arrow:
    case Tag::e_import_meta:
    case Tag::e_import_identifier:
    case Tag::e_missing: return true;
    case Tag::e_identifier: {
      E::Identifier* id = expr.data.e_identifier();
      // Tested before the removable mark: inside `with`, a plain name may read a property of an
      // object and run its getter.
      if (id->mustKeepDueToWithStmt()) return false;
      if (id->canBeRemovedIfUnused()) return true;
      Ref ref = id->ref();
      // Reading an undeclared global may throw a ReferenceError, which is an effect.
      if (ref.isSymbol() && ref.innerIndex() < symbols.size() &&
          symbols[ref.innerIndex()].kind == Symbol::Kind::unbound)
        return false;
      return true;
    }
    // A property read may run a getter, so only the mark on the node decides; the target is not
    // examined.
    case Tag::e_dot: return expr.data.e_dot()->can_be_removed_if_unused;
    case Tag::e_array:
      // A hole, as in `[1, , 2]`, is a missing expression and passes; a spread runs an iterator
      // and falls to the default.
      for (Expr item : expr.data.e_array()->items)
        if (!exprCanBeRemovedIfUnused(item)) return false;
      return true;
    case Tag::e_object:
      for (const js_ast::Property& p : expr.data.e_object()->properties) {
        // A spread can run getters, and a computed key is converted to a property key, which can
        // call `toString`.
        if (p.kind == js_ast::Property::Kind::spread || p.flags.is_computed) return false;
        if (p.value && !exprCanBeRemovedIfUnused(*p.value)) return false;
      }
      return true;
    case Tag::e_class: return classCanBeRemovedIfUnused(*expr.data.e_class());
    case Tag::e_if: {
      E::If* e = expr.data.e_if();
      return exprCanBeRemovedIfUnused(e->test_) && exprCanBeRemovedIfUnused(e->yes) &&
             exprCanBeRemovedIfUnused(e->no);
    }
    case Tag::e_unary: {
      E::Unary* u = expr.data.e_unary();
      // These three never convert their operand through user code, whereas `-x` may call
      // `valueOf`.
      if (u->op == Op::Code::un_not || u->op == Op::Code::un_void || u->op == Op::Code::un_typeof)
        return exprCanBeRemovedIfUnused(u->value);
      return false;
    }
    case Tag::e_binary: {
      E::Binary* b = expr.data.e_binary();
      // Strict comparison and the logical operators call no conversion methods, while `==` or `+`
      // can. Both sides are required to pass, even if one might not run.
      switch (b->op) {
        case Op::Code::bin_strict_eq:
        case Op::Code::bin_strict_ne:
        case Op::Code::bin_nullish_coalescing:
        case Op::Code::bin_logical_or:
        case Op::Code::bin_logical_and:
        case Op::Code::bin_comma: return exprCanBeRemovedIfUnused(b->left) && exprCanBeRemovedIfUnused(b->right);
        default: return false;
      }
    }
    case Tag::e_call: {
      E::Call* c = expr.data.e_call();
      // The mark speaks for the call alone, not for its arguments. JSX calls carry it, yet
      // `<a>{f()}</a>` is kept, because the unmarked `f()` sits among the properties.
      if (!c->can_be_unwrapped_if_unused) return false;
      for (Expr a : c->args)
        if (!exprCanBeRemovedIfUnused(a)) return false;
      return true;
    }
    case Tag::e_new: {
      E::New* n = expr.data.e_new();
      if (!n->can_be_unwrapped_if_unused) return false;
      for (Expr a : n->args)
        if (!exprCanBeRemovedIfUnused(a)) return false;
      return true;
    }
    default: return false;
  }
}

// Field initializers count whether or not the field is static, so `class A { x = f() }` is kept if
// `f()` is not marked.
template <ParserFeatures F>
bool NewParser<F>::classCanBeRemovedIfUnused(const js_ast::Class& cls) {
  if (cls.extends && !exprCanBeRemovedIfUnused(*cls.extends)) return false;
  for (const js_ast::Property& p : cls.properties) {
    if (p.key && !exprCanBeRemovedIfUnused(*p.key)) return false;
    if (p.value && !exprCanBeRemovedIfUnused(*p.value)) return false;
    if (p.initializer && !exprCanBeRemovedIfUnused(*p.initializer)) return false;
  }
  return true;
}

// Judges only the pattern's own keys and defaults: `{ a = f() }` fails on an unmarked `f()`. The
// value being taken apart is not seen here, so the caller has to test it separately.
template <ParserFeatures F>
bool NewParser<F>::bindingCanBeRemovedIfUnused(Binding binding) {
  switch (binding.tag()) {
    case Binding::Tag::b_array:
      for (const js_ast::ArrayBinding& item : binding.data.b_array()->items) {
        if (!bindingCanBeRemovedIfUnused(item.binding)) return false;
        if (item.default_value && !exprCanBeRemovedIfUnused(*item.default_value)) return false;
      }
      return true;
    case Binding::Tag::b_object:
      for (const B::Property& p : binding.data.b_object()->properties) {
        // A rest element has no key to evaluate, so its key is not read.
        if (!p.flags.is_spread && !exprCanBeRemovedIfUnused(p.key)) return false;
        if (!bindingCanBeRemovedIfUnused(p.value)) return false;
        if (p.default_value && !exprCanBeRemovedIfUnused(*p.default_value)) return false;
      }
      return true;
    default: return true;
  }
}

// The `__require` symbol is made at the first call and shared by later ones, so a module that
// never needs it gets no such symbol.
template <ParserFeatures F>
Expr NewParser<F>::callUnbundledRequire(List<Expr> args) {
  auto entry = runtime_imports.refs[runtime::Imports::__require];
  if (!entry) {
    Ref ref = newSymbol(Symbol::Kind::other, "__require");
    module_scope->generated.push_back(ref);
    runtime_imports.refs[runtime::Imports::__require] = ref;
    // `entry` is a copy of the table's slot, so both have to be set.
    entry = ref;
  }
  Loc loc = args.empty() ? Loc{-1} : args[0].loc;
  runtime_used = true;
  recordUsage(*entry);
  E::Call c;
  c.target = newExpr(E::Identifier(*entry), loc);
  c.args = args;
  return newExpr(c, loc);
}

// Works like callUnbundledRequire for `__commonJS`, but the call has no place in the source and is
// located at -1.
template <ParserFeatures F>
Expr NewParser<F>::callRuntime(List<Expr> args) {
  auto entry = runtime_imports.refs[runtime::Imports::__commonJS];
  if (!entry) {
    Ref ref = newSymbol(Symbol::Kind::other, "__commonJS");
    module_scope->generated.push_back(ref);
    runtime_imports.refs[runtime::Imports::__commonJS] = ref;
    entry = ref;
  }
  runtime_used = true;
  recordUsage(*entry);
  E::Call c;
  c.target = newExpr(E::Identifier(*entry), Loc{-1});
  c.args = args;
  return newExpr(c, Loc{-1});
}

template <ParserFeatures F>
Result<ModuleAst> NewParser<F>::toAST(std::vector<js_ast::Part> parts, ExportsKind kind,
                                      std::optional<Expr> wrapper) {
  ModuleAst ast;
  // Parts that hold no statement are dropped.
  std::vector<js_ast::Part> kept;
  kept.reserve(parts.size());
  for (js_ast::Part& p : parts)
    if (!p.stmts.empty()) kept.push_back(std::move(p));
  for (const js_ast::Part& p : kept) {
    for (const Stmt& s : p.stmts) {
      if (auto* e = s.data.template as<S::ExportDefault>()) {
        bool nameless = false;
        if (e->value.isStmt()) {
          if (auto* c = e->value.stmt.data.template as<S::Class>(); c && !c->class_.class_name) nameless = true;
          if (auto* f = e->value.stmt.data.template as<S::Function>(); f && !f->func.name) nameless = true;
        }
        (void)nameless;
      } else if (auto* st = s.data.template as<S::ExportStar>(); st && !st->alias) {
        // Only a plain `export * from` is gathered; `export * as ns` has an alias and exports that
        // one name.
        ast.export_star_records.push_back(st->import_record_index);
      }
    }
  }
  if (wrapper) {
    // Fills both arguments in the call node itself, with no use recorded for either symbol. A call
    // with another number of arguments is left untouched.
    if (auto* call = wrapper->data.template as<E::Call>(); call && call->args.size() == 2) {
      call->args[0] = newExpr(E::Identifier(exports_ref), Loc{-1});
      call->args[1] = newExpr(E::Identifier(module_ref), Loc{-1});
    }
  }
  ast.approximate_newline_count = lexer.newline_count;
  ast.runtime_imports = runtime_imports;
  // Only the low two bits of the kind are kept.
  ast.exports_kind = static_cast<ExportsKind>(static_cast<uint8_t>(kind) & 3);
  ast.bundle_exports_ref = sentinel_ref;
  ast.import_keyword_range = import_keyword;
  ast.export_keyword_range = export_keyword;
  // Stops at the first runtime import, and has to run before the records are moved out below.
  for (uint32_t i = 0; i < import_records.size(); i++) {
    if (import_records[i].is_runtime_import) {
      ast.runtime_import_index = i;
      break;
    }
  }
  ast.import_records = std::move(import_records);
  ast.parts = std::move(kept);
  ast.symbols = std::move(symbols);
  ast.module_scope = module_scope;
  ast.exports_ref = exports_ref;
  ast.module_ref = module_ref;
  // The symbols have just been moved, so the count is read from the tree. A `require` with no
  // counted use is not passed on.
  if (require_ref.isValid() && ast.symbols[require_ref.innerIndex()].use_count_estimate > 0) ast.require_ref = require_ref;
  ast.named_imports = std::move(named_imports);
  ast.named_exports = std::move(named_exports);
  ast.scope_storage = scope_storage;
  return ast;
}

}  // namespace qir::js_parser
