/*
 * Turns a module's syntax tree into the text of one generator function expression. A scan over the
 * top-level statements first gathers import calls, export getters and a map from imported symbols
 * to namespace members; printEngineModule then writes the head, lets the ordinary printer produce
 * the body with that map in its options, and closes with the getter function. The scan has to
 * finish before printing starts, because the head stands before the body and the body's imported
 * names are looked up in the map. Two smaller functions build a bundle module's key and a module
 * around one string.
 */
#include "js_printer/engine_module.h"

#include "js_printer/literals.h"
#include "js_printer/printer.h"

namespace qir::js_printer {
namespace {

using namespace js_ast;

// Passing false rules out the backtick, so the result is a plain single- or double-quoted literal.
// The text is copied out because the writer is local to the call.
std::string quotedUTF8(std::string_view text) {
  BufferWriter context;
  MemoryWriter w(context);
  printQuotedUTF8(w, text, false);
  return std::string(w.written());
}

// The head and the export getters of one module, gathered from its
// top-level statements before the body is printed.
class EngineModuleScan {
 public:
  EngineModuleScan(const ModuleAst& ast, const renamer::Renamer& names) : ast_(ast), names_(names) {}

  void run() {
    for (const Part& part : ast_.parts) {
      for (Stmt s : part.stmts) scan(s);
    }
  }

  EngineModuleForm form;
  /// Declarations and calls of the head, after the export getters.
  std::string head;
  /// The body of the export-getter function.
  std::string getters;

 private:
  const ImportRecord& record(uint32_t index) const { return ast_.import_records[index]; }

  static bool isCss(const ImportRecord& r) { return r.is_stylesheet; }
  // Printed where the statement stands (CommonJS interop, the node_modules
  // bundle's loaders): the head leaves them alone.
  static bool inPlace(const ImportRecord& r) { return r.wrap_commonjs || r.in_bundle || r.is_disabled; }

  std::string quoted(std::string_view text) const { return quotedUTF8(text); }

  // `__qir$iN` for record N, declared once in the head.
  std::string namespaceOf(uint32_t index, std::optional<Ref> star_ref = std::nullopt) {
    // Not a pure lookup: it appends a declaration to the head, so a statement calls it once and
    // reuses the name. Record 3 with path "/a.js" adds `var __qir$i3=__qir$m.i("/a.js");`. With a
    // star import the printed name of that symbol is declared instead.
    std::string name = star_ref ? std::string(names_.nameForSymbol(*star_ref)) : "__qir$i" + std::to_string(index);
    head += "var " + name + "=" + std::string(kEngineContext) + ".i(" + quoted(record(index).path.text) + ");";
    return name;
  }

  std::string read(const EngineBinding& b) const {
    // The star case comes first because its member is empty. Otherwise member `a` gives `ns.a`,
    // while `a-b` is no identifier and gives `ns["a-b"]`.
    if (b.star) return b.ns;
    if (isIdentifierUTF8(b.member)) return b.ns + "." + b.member;
    return b.ns + "[" + quoted(b.member) + "]";
  }

  void bindImport(Ref local, EngineBinding binding) {
    // The key is the symbol's address as the renamer returns it, so printing must use the same
    // renamer as the scan. A reference without a symbol is left out of the map.
    if (const Symbol* s = names_.symbol(local)) form.imports[s] = std::move(binding);
  }

  void exportName(std::string_view alias, const std::string& value) {
    // The arrow function delays the read until the getter is called, which keeps the export live
    // and lets it be registered before the local has its value.
    getters += "d(" + quoted(alias) + ",()=>" + value + ");";
  }

  // The value an exported local reads: a namespace member for an import.
  std::string localValue(Ref ref) const {
    if (const Symbol* s = names_.symbol(ref)) {
      auto it = form.imports.find(s);
      if (it != form.imports.end()) return read(it->second);
    }
    return std::string(names_.nameForSymbol(ref));
  }

  // Walks a destructuring pattern down to its identifiers: `export const {a, b: [c]} = v` exports
  // `a` and `c`, not the property name `b`.
  void exportBinding(Binding b) {
    switch (b.tag()) {
      case Binding::Tag::b_identifier: {
        std::string name(names_.nameForSymbol(b.data.b_identifier()->ref));
        exportName(name, name);
        break;
      }
      case Binding::Tag::b_array:
        for (const ArrayBinding& item : b.data.b_array()->items) exportBinding(item.binding);
        break;
      case Binding::Tag::b_object:
        for (const B::Property& p : b.data.b_object()->properties) exportBinding(p.value);
        break;
      default: break;
    }
  }

  void scan(Stmt s) {
    switch (s.tag()) {
      case Stmt::Tag::s_import: {
        const S::Import& imp = *s.data.s_import();
        const ImportRecord& r = record(imp.import_record_index);
        if (isCss(r) || inPlace(r)) return;
        // An import that binds nothing still needs its call, so that the module gets loaded; no
        // variable is declared for it.
        if (!imp.default_name && imp.items.empty() && !imp.star_name_loc) {
          head += std::string(kEngineContext) + ".i(" + quoted(r.path.text) + ");";
          return;
        }
        std::string ns = namespaceOf(imp.import_record_index,
                                     imp.star_name_loc ? std::optional<Ref>(imp.namespace_ref) : std::nullopt);
        if (imp.default_name) bindImport(imp.default_name->ref, {ns, "default", false});
        // In an import item the alias is the name in the imported module: `import {y as z}` maps
        // the local `z` to member `y`.
        for (const ClauseItem& item : imp.items) bindImport(item.name.ref, {ns, std::string(item.alias), false});
        if (imp.star_name_loc) bindImport(imp.namespace_ref, {ns, "", true});
        return;
      }
      case Stmt::Tag::s_export_from: {
        const S::ExportFrom& e = *s.data.s_export_from();
        const ImportRecord& r = record(e.import_record_index);
        if (r.in_bundle) {
          // Printed in place: `var ns = loader(), ns_0 = ns["a"], …`.
          return;
        }
        std::string ns = namespaceOf(e.import_record_index);
        for (const ClauseItem& item : e.items) {
          // Here the alias is the outward name and original_name the one read from the source
          // module: `export {a as b} from` yields `d("b",()=>__qir$i0.a);` for record 0.
          exportName(item.alias, read({ns, std::string(item.original_name), false}));
        }
        return;
      }
      case Stmt::Tag::s_export_star: {
        const S::ExportStar& e = *s.data.s_export_star();
        std::string ns = namespaceOf(e.import_record_index);
        // `export * as n` is one getter returning the whole namespace; a bare `export *` has no
        // name to register and goes through the context's `s` call in the head.
        if (e.alias) {
          exportName(e.alias->original_name, ns);
        } else {
          head += std::string(kEngineContext) + ".s(" + ns + ");";
        }
        return;
      }
      case Stmt::Tag::s_export_clause:
        for (const ClauseItem& item : s.data.s_export_clause()->items) exportName(item.alias, localValue(item.name.ref));
        return;
      case Stmt::Tag::s_export_default: {
        const S::ExportDefault& d = *s.data.s_export_default();
        Ref name = d.default_name.ref;
        if (!d.value.isExpr()) {
          Stmt v = d.value.stmt;
          // A class or function declared with its own name is exported under that binding, in
          // preference to default_name, since that is the name the body declares.
          if (const S::Class* c = v.data.as<S::Class>(); c && c->class_.class_name && c->class_.class_name->ref.isValid())
            name = c->class_.class_name->ref;
          if (const S::Function* f = v.data.as<S::Function>(); f && f->func.name && f->func.name->ref.isValid())
            name = f->func.name->ref;
        }
        // A default without a name of its own (a JSON module's value).
        exportName("default", name.isValid() ? std::string(names_.nameForSymbol(name)) : std::string(kEngineDefault));
        return;
      }
      case Stmt::Tag::s_local: {
        const S::Local& l = *s.data.s_local();
        if (!l.is_export) return;
        for (const Decl& d : l.decls) exportBinding(d.binding);
        return;
      }
      case Stmt::Tag::s_function: {
        const S::Function& f = *s.data.s_function();
        if (f.func.flags.is_export && f.func.name) {
          std::string name(names_.nameForSymbol(f.func.name->ref));
          exportName(name, name);
        }
        return;
      }
      case Stmt::Tag::s_class: {
        const S::Class& c = *s.data.s_class();
        if (c.is_export && c.class_.class_name) {
          std::string name(names_.nameForSymbol(c.class_.class_name->ref));
          exportName(name, name);
        }
        return;
      }
      default: return;
    }
  }

  const ModuleAst& ast_;
  const renamer::Renamer& names_;
};

}  // namespace

Result<uint64_t> printEngineModule(WriterBase& writer, const ModuleAst& ast, std::span<const Symbol> symbols,
                                   const logger::Source& source, const PrinterOptions& options) {
  std::span<const Symbol> lists[1] = {symbols};
  renamer::Renamer names(std::span<const std::span<const Symbol>>(lists, 1), source);
  EngineModuleScan scan(ast, names);
  scan.run();

  // The writer may already hold text, so the size returned is the difference from this point.
  const int64_t start = writer.byte_count;
  writer.writeAll(ast.has_top_level_await ? "(async function*(" : "(function*(");
  writer.writeAll(kEngineContext);
  writer.writeAll("){\"use strict\";");
  writer.writeAll(kEngineContext);
  // The getter function is declared after the body but can be named here, because function
  // declarations are hoisted.
  writer.writeAll(".x(__qir$x);");
  writer.writeAll(scan.head);
  // The first resume of the generator stops here with getters and imports set up; the next one
  // runs the body.
  writer.writeAll("yield;");

  PrinterOptions engine_options = options;
  // The printer gets a pointer into the scan, so the scan must stay alive until printParts
  // returns. The caller's options are copied, not changed.
  engine_options.engine = &scan.form;
  Printer<false> printer(writer, ast.import_records, names, engine_options);
  Result<void> printed = printer.printParts(ast.parts);
  if (!printed.ok()) return printed.error();

  writer.writeAll("\nfunction __qir$x(d){");
  writer.writeAll(scan.getters);
  writer.writeAll("}\n})");
  // The writes above are not checked one by one; an error they left in the writer is picked up
  // here, before a byte count is returned.
  if (writer.first_error != Error::None) return writer.first_error;
  if (writer.failure != Error::None) return writer.failure;
  return static_cast<uint64_t>(writer.byte_count - start);
}

// For the URL "/b.js" and module 31 the key is "/b.js#$1f", the number being in hexadecimal.
std::string engineBundledModuleKey(std::string_view bundle_url, uint32_t module_id) {
  BufferWriter context;
  MemoryWriter loader(context);
  printLoaderName(loader, module_id);
  std::string out(bundle_url);
  out += kEngineBundledModuleMark;
  out += loader.written();
  return out;
}

// The getter function is passed inline, as there are no imports to declare and no body after the
// yield. The value `hi` gives `d("default",()=>"hi")`.
std::string engineModuleOfString(std::string_view value) {
  std::string out = "(function*(";
  out += kEngineContext;
  out += "){\"use strict\";";
  out += kEngineContext;
  out += ".x(function(d){d(\"default\",()=>";
  out += quotedUTF8(value);
  out += ");});yield;})";
  return out;
}

}  // namespace qir::js_printer
