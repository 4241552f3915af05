#pragma once
// The visit pass as the driver calls it: the services, the entry into the
// visitor, and the assembly of the module syntax tree. The visitor's own
// bodies are compiled apart, one visit instance per file
// (visit_instance_*.cpp), so an edit in them rebuilds no parse pass.

#include "js_parser/module_wrappers_impl.h"
#include "js_parser/visit_instances.h"
#include "js_parser/visit_services_impl.h"

namespace qir::js_parser {

template <ParserFeatures F>
Result<void> FeatureParser<F>::visitStmts(List<Stmt>& stmts) {
  if constexpr (kScanOnly) {
    // The scan-only instances stop after the parse pass; they have no
    // visitor instance to call.
    (void)stmts;
    panic("Internal error: a scan-only parser has no visit pass");
  } else {
    Visitor<F> visitor(*this);
    return visitor.visitModule(stmts);
  }
}

template <ParserFeatures F>
Result<ModuleAst> FeatureParser<F>::toAST(std::vector<js_ast::Part> parts, ExportsKind kind,
                                      std::optional<Expr> wrapper) {
  ModuleAst ast;
  // Parts that hold no statement are dropped.
  std::vector<js_ast::Part> kept;
  kept.reserve(parts.size());
  for (js_ast::Part& p : parts)
    if (!p.stmts.empty()) kept.push_back(std::move(p));
  for (const js_ast::Part& p : kept) {
    for (const Stmt& s : p.stmts) {
      if (auto* st = s.data.template as<S::ExportStar>(); st && !st->alias) {
        ast.export_star_records.push_back(st->import_record_index);
      }
    }
  }
  if (!wrapper && options.hot_module_reloading && !kept.empty()) wrapForHotReloading(*this, kept.back());
  // Which parts declare each top-level symbol, for the linker.
  for (uint32_t i = 0; i < kept.size(); i++) {
    for (const js_ast::DeclaredSymbol& d : kept[i].declared_symbols) {
      if (!d.is_top_level) continue;
      auto& list = ast.top_level_symbol_parts[d.ref];
      if (list.empty() || list.back() != i) list.push_back(i);
    }
  }
  if (wrapper && !kept.empty()) {
    if (auto* call = wrapper->data.template as<E::Call>(); call && call->args.size() == 2) wrapCommonJS(*this, kept.back(), *wrapper);
  }
  ast.approximate_newline_count = lexer.newline_count;
  ast.runtime_imports = runtime_imports;
  ast.exports_kind = static_cast<ExportsKind>(static_cast<uint8_t>(kind) & 3);
  ast.bundle_exports_ref = sentinel_ref;
  ast.import_keyword_range = import_keyword;
  ast.export_keyword_range = export_keyword;
  ast.has_top_level_await = top_level_await_keyword.len > 0;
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
  if (require_ref.isValid() && ast.symbols[require_ref.innerIndex()].use_count_estimate > 0) ast.require_ref = require_ref;
  ast.named_imports = std::move(named_imports);
  ast.named_exports = std::move(named_exports);
  ast.scope_storage = scope_storage;
  return ast;
}

}  // namespace qir::js_parser
