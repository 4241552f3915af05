/*
 * Creates the records and symbols the visit pass relies on and settles where hoisted names live.
 * hoistSymbols works on the scope tree and moves or links `var` and function symbols. The helpers
 * below it add symbols to the module scope and build calls to runtime functions. The import record
 * functions return an index into import_records, by which statements refer to their record.
 */
#pragma once
// The visit-pass services the parse pass and the driver call: import
// records, use counts, hoisting, the CommonJS symbol, and the runtime calls.

#include <string>

#include "js_parser/feature_parser.h"
#include "js_parser/side_effects.h"

namespace qir::js_parser {

// Derives the source range of the import path from where its string starts, then adds the record.
// The length includes both quotes: for `'a'` at offset 5 the closing quote is at 7, which gives 7
// + 1 - 5 = 3. Text that is not a quoted string, or that does not end, gets length 0, and a
// location outside the source becomes -1.
template <ParserFeatures F>
uint32_t FeatureParser<F>::addImportRecord(js_ast::ImportKind kind, Loc loc, std::string_view text) {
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
          // Skips the character after a backslash, so that an escaped quote does not end the
          // string early.
          i++;
        } else if (c == quote) {
          range.len = static_cast<int32_t>(i + 1 - start);
          break;
        }
      }
    }
  } else {
    range = Range{Loc{-1}, 0};
  }
  return addImportRecordByRange(kind, range, text);
}

// The index is the record's position in the list, so records must not be removed or reordered once
// statements hold it.
template <ParserFeatures F>
uint32_t FeatureParser<F>::addImportRecordByRange(js_ast::ImportKind kind, Range range, std::string_view text) {
  auto index = static_cast<uint32_t>(import_records.size());
  js_ast::ImportRecord record(range, fs::Path(text), kind);
  import_records.push_back(record);
  return index;
}

// Carries `var` and function names from blocks up to the function or module scope that owns them.
// For `{ var x } { var x }` the first block puts its x in the outer scope, and the second finds it
// there and links to it, so both mean one variable. A scope is handled before its children, so
// inner names meet the outer ones already in place.
template <ParserFeatures F>
void FeatureParser<F>::hoistSymbols(Scope* scope) {
  using K = Symbol::Kind;
  if (!scope->kindStopsHoisting()) {
    for (auto& [name, member] : scope->members) {
      Symbol& symbol = symbols[member.ref.innerIndex()];
      if (symbol.kind != K::hoisted && symbol.kind != K::hoisted_function) continue;
      for (Scope* s = scope->parent; s != nullptr; s = s->parent) {
        auto it = s->members.find(name);
        if (it != s->members.end()) {
          Symbol& existing = symbols[it->second.ref.innerIndex()];
          bool sIsEntry = s->kind == Scope::Kind::entry || s->kind == Scope::Kind::function_body;
          if (existing.kind == K::unbound || existing.kind == K::hoisted ||
              ((existing.kind == K::hoisted_function || existing.kind == K::generator_or_async_function) &&
               sIsEntry)) {
            // The name is already held by a compatible symbol, so this one becomes an alias of it.
            // A function name counts as compatible just at the top of a function body or module;
            // elsewhere the climb goes on.
            symbol.link = it->second.ref;
            break;
          }
          // `let a; { var a; }`: the var would reach a lexical name on its way up.
          if (symbol.kind == K::hoisted && (existing.kind == K::other || existing.kind == K::constant ||
                                            existing.kind == K::class_ || existing.kind == K::import)) {
            std::string text(name);
            addErrorWithNote(rangeOfIdentifier(member.loc), text + " has already been declared",
                             rangeOfIdentifier(it->second.loc), text + " was originally declared here");
            break;
          }
        }
        // The climb ends at the owning scope even if nothing was changed there. New members go to
        // an ancestor, so the map being iterated stays as it is.
        if (s->kind == Scope::Kind::entry || s->kind == Scope::Kind::function_args ||
            s->kind == Scope::Kind::function_body) {
          if (it == s->members.end()) {
            s->members.emplace(name, member);
          } else if (symbol.kind == K::hoisted) {
            // A var takes the name over; a function declared in a block
            // leaves a lexical binding of the same name in place.
            it->second = member;
          }
          break;
        }
      }
    }
  }
  for (Scope* child : scope->children) hoistSymbols(child);
}

// Declares `require` unless the module has a member of that name, which then keeps it while the
// new symbol goes to the generated list. It has to run before findSymbol meets the name, since
// that lookup would add an unbound `require` of its own and lead to the generated branch here.
template <ParserFeatures F>
Ref FeatureParser<F>::declareCommonJSSymbol() {
  Ref ref = newSymbol(Symbol::Kind::unbound, "require");
  if (module_scope->members.count("require")) {
    module_scope->generated.push_back(ref);
  } else {
    module_scope->members.emplace("require", Scope::Member{ref, Loc{-1}});
  }
  return ref;
}



// Builds a call to a runtime function and marks the runtime as needed. Later calls with the same
// helper number reuse the ref, so name matters just on the first one.
template <ParserFeatures F>
Expr FeatureParser<F>::callRuntimeHelper(uint16_t helper, std::string_view name, List<Expr> args, Loc loc) {
  // The helper's symbol is made on first use.
  auto entry = runtime_imports.refs[helper];
  if (!entry) {
    Ref ref = newSymbol(Symbol::Kind::other, name);
    module_scope->generated.push_back(ref);
    runtime_imports.refs[helper] = ref;
    entry = ref;
  }
  runtime_used = true;
  recordUsage(*entry);
  E::Call c;
  c.target = newExpr(E::Identifier(*entry), loc);
  c.args = args;
  return newExpr(c, loc);
}

// Takes its location from the first argument, or -1 when there is none.
template <ParserFeatures F>
Expr FeatureParser<F>::callUnbundledRequire(List<Expr> args) {
  return callRuntimeHelper(runtime::Imports::__require, "__require", args, args.empty() ? Loc{-1} : args[0].loc);
}

template <ParserFeatures F>
Expr FeatureParser<F>::callRuntime(List<Expr> args) {
  return callRuntimeHelper(runtime::Imports::__commonJS, "__commonJS", args, Loc{-1});
}


}  // namespace qir::js_parser
