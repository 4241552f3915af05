/*
 * Turns parsed import and export statements into JavaScript text, choosing the output shape from
 * the flags of each statement's import record. Control enters at printModuleStmt for an ES module
 * file or at printCommonJSModuleStmt for a module that publishes through an exports object; both
 * switch on the statement tag. Statements of one file share state: loaders already imported, one
 * alias per import path, and a running number for generated export locals. Because of that state,
 * statements have to be printed in output order by the same Printer: the first use of a path or
 * loader prints its import, and later uses only name it.
 */
#pragma once
// Import and export statements of Printer: the module form, and the
// CommonJS form of the node_modules bundle.

#include <charconv>

#include "fs/path.h"
#include "js_printer/printer.h"

namespace qir::js_printer {

using namespace js_ast;
namespace F = expr_flags;
using RT = js_ast::runtime::Imports;

// Prints a name in a position where JavaScript takes either an identifier or a string, such as an
// export alias or an object key. An alias foo prints as it is, while a-b is printed quoted. The
// empty alias is tested first and also goes to the quoted form, since printing nothing would leave
// the clause malformed.
template <bool C>
void Printer<C>::printClauseAlias(std::string_view alias) {
  if (!alias.empty() && isIdentifierUTF8(alias)) {
    printSpaceBeforeIdentifier();
    print(alias);
  } else {
    printQuotedUTF8(output, alias, false);
  }
}

// Prints only the loader's name, derived from the record's bundle_module_id. Callers add ()
// themselves when the module has to run at that point; without it the loader is passed on as a
// value and nothing runs yet.
template <bool C>
void Printer<C>::printLoadFromBundleWithoutCall(uint32_t index) {
  printLoaderName(output, import_record_list[index].bundle_module_id);
}

// Brings a module's loader into the file, at most once. The check is by bundle_module_id and not
// by record index, so two records for the same module share one import line, and a second
// declaration of the same name is avoided. Pass indent as false when the caller has already
// printed the indentation, as printImport has.
template <bool C>
void Printer<C>::printBundleLoaderImportOnce(uint32_t index, bool indent) {
  const ImportRecord& r = import_record_list[index];
  for (uint32_t id : bundle_loaders_)
    if (id == r.bundle_module_id) return;
  bundle_loaders_.push_back(r.bundle_module_id);
  if (indent) printIndent();
  const bool engine = !C && options.engine;
  print(engine ? "var {" : "import {");
  printLoadFromBundleWithoutCall(index);
  print(engine ? "} = " : "} from ");
  if (engine) {
    print(kEngineContext);
    print(".i(");
  }
  printQuotedUTF8(output, r.path.text, false);
  if (engine) printByte(')');
  print(";\n");
}

// Declares the default export as an ordinary const, class or function, without any export keyword,
// so that a getter can read it by name. A class or function keeps its own name if it has a valid
// one; next comes default_name, and last kEngineDefault. An expression has no name of its own and
// starts at default_name.
template <bool C>
void Printer<C>::printEngineExportDefault(const S::ExportDefault& s) {
  // `export default name` of a local exports that binding itself (the
  // parser names the default after it): the getter reads it, and declaring
  // the name again would fail the module.
  if (s.value.isExpr()) {
    const auto* id = s.value.expr.data.template as<E::Identifier>();
    if (id && !engineBinding(id->ref()) && renamer.nameForSymbol(id->ref()) == renamer.nameForSymbol(s.default_name.ref))
      return;
  }
  printIndent();
  printSpaceBeforeIdentifier();
  if (s.value.isExpr()) {
    // The module's default binding is in its dead zone until evaluated.
    print("const ");
    if (s.default_name.ref.isValid())
      printSymbol(s.default_name.ref);
    else
      print(kEngineDefault);
    print(" = ");
    // The offset is taken after the const prefix and directly before printExpr, so it is the
    // position of the expression's first character. Text printed between the two would make it
    // wrong. The comma level is passed because a bare top-level comma would split the declaration.
    export_default_start_at = pos();
    printExpr(s.value.expr, Level::comma, 0);
    print(";\n");
    return;
  }
  Stmt v = s.value.stmt;
  if (v.is(Stmt::Tag::s_class)) {
    const S::Class& c = *v.data.s_class();
    print("class ");
    if (c.class_.class_name && c.class_.class_name->ref.isValid())
      printSymbol(c.class_.class_name->ref);
    else if (s.default_name.ref.isValid())
      printSymbol(s.default_name.ref);
    else
      print(kEngineDefault);
    printClass(c.class_);
    printByte('\n');
  } else if (v.is(Stmt::Tag::s_function)) {
    const Fn& fn = v.data.s_function()->func;
    if (fn.flags.is_async) print("async ");
    print("function");
    if (fn.flags.is_generator) print("*");
    printByte(' ');
    if (fn.name && fn.name->ref.isValid())
      printSymbol(fn.name->ref);
    else if (s.default_name.ref.isValid())
      printSymbol(s.default_name.ref);
    else
      print(kEngineDefault);
    printFunc(fn);
    printByte('\n');
  } else {
    internal_error::unexpectedExportDefault(s);
  }
}

// Prints an empty line before an export unless the previous statement was itself an export or was
// empty, so that runs of exports stay together. It relies on last_statement_kind still describing
// the statement before this one.
template <bool C>
void Printer<C>::printExportSpacing() {
  switch (last_statement_kind) {
    case Stmt::Tag::s_export_clause:
    case Stmt::Tag::s_export_default:
    case Stmt::Tag::s_export_equals:
    case Stmt::Tag::s_export_from:
    case Stmt::Tag::s_export_star:
    case Stmt::Tag::s_empty: break;
    default: printByte('\n');
  }
}

template <bool C>
void Printer<C>::printEscapedPathLine(std::string_view path) {
  // The path sits in a line comment: a line break would end it.
  printUTF8ValueEscaped(output, path, '"');
}

// Replaces a stylesheet import by the form css_import_mode asks for. In the facade and event modes
// a default import becomes a Proxy whose getter returns the property name, so with import s from
// "./a.css" the expression s.title gives "title". The drop mode prints nothing at all.
template <bool C>
void Printer<C>::printCssImport(const S::Import& s, const ImportRecord& r) {
  switch (options.css_import_mode) {
    case CssImportMode::drop: return;
    case CssImportMode::facade:
      // The path is written inside a string inside a line comment: escaped
      // so that it can end neither.
      print("//@import url(\"");
      printUTF8ValueEscaped(output, r.path.text, '"');
      if (s.default_name) {
        // The line break inside this string matters: it ends the line comment, so the var
        // declaration after it is code and not part of the comment.
        print("\"); css-module-facade\nvar ");
        printSymbol(s.default_name->ref);
        print(" = new Proxy({}, {get(_,className,__){return className;}});\n");
      } else {
        print("\"); css-import-facade\n");
      }
      return;
    case CssImportMode::event:
      // The optional chaining skips the whole call when there is no document, including the
      // evaluation of its arguments, so CustomEvent is not constructed or even looked up there.
      print("globalThis.document?.dispatchEvent(new CustomEvent(\"onimportcss\", {detail: \"");
      printUTF8ValueEscaped(output, r.path.text, '"');
      print("\"}));\n");
      if (s.default_name) {
        print("var ");
        printSymbol(s.default_name->ref);
        print(" = new Proxy({}, {get(_,className,__){return className;}});\n");
      }
      return;
  }
}

// Finds or creates the one alias that stands for a path in this file. Setting fresh to true tells
// the caller that the alias has no declaration yet and that printing it is the caller's job. The
// result is a reference into interop_bindings_, so it holds only until another alias is added;
// copy the string if it must last longer.
template <bool C>
const typename Printer<C>::InteropBinding& Printer<C>::interopAliasFor(const ImportRecord& r, bool& fresh) {
  for (const InteropBinding& b : interop_bindings_) {
    if (b.path == r.path.text) {
      fresh = false;
      return b;
    }
  }
  fresh = true;
  // The whole stem, made a valid identifier, unique in this file.
  fs::PathName name = fs::PathName::init(r.path.pretty.empty() ? r.path.text : r.path.pretty);
  Result<std::string> stem = name.nonUniqueNameString();
  // If no stem can be made, "_" takes its place and the base becomes __module. Otherwise a stem
  // foo gives foo_module.
  std::string base = (stem.ok() ? *stem : std::string("_")) + "_module";
  std::string alias = base;
  // A name is taken if another alias uses it or if it is the original name of any symbol in the
  // symbol map. The scan covers all the symbol lists, but it runs only when a new path is met.
  auto taken = [&](std::string_view a) {
    for (const InteropBinding& b : interop_bindings_)
      if (b.alias == a) return true;
    for (const auto& list : renamer.symbolMap())
      for (const Symbol& s : list)
        if (s.original_name == a) return true;
    return false;
  };
  // Numbering starts at 2 and is added to the base, not to the last attempt: foo_module, then
  // foo_module2, then foo_module3.
  for (int n = 2; taken(alias); n++) alias = base + std::to_string(n);
  interop_bindings_.push_back({r.path.text, std::move(alias)});
  return interop_bindings_.back();
}

// Binds imported names to the URL of a file instead of loading a module. A default import, or
// default under another name, gets the URL string; a namespace import gets an object with that
// string as its default. For ./a.png the value is new URL("./a.png", import.meta.url).href, while
// a path that does not start with ./ or ../ is printed as a plain string, as is every path in the
// engine form.
template <bool C>
void Printer<C>::printFileUrlImport(const S::Import& s, const ImportRecord& r) {
  auto url = [&] {
    // A path relative to the module is made absolute where the module is.
    const bool relative = r.path.text.starts_with("./") || r.path.text.starts_with("../");
    if (relative && !(!C && options.engine)) print("new URL(");
    printQuotedUTF8(output, r.path.text, false);
    if (relative && !(!C && options.engine)) print(", import.meta.url).href");
  };
  auto declare = [&](Ref ref, bool as_namespace) {
    printIndent();
    printSpaceBeforeIdentifier();
    print("var ");
    printSymbol(ref);
    print(as_namespace ? " = { default: " : " = ");
    url();
    print(as_namespace ? " };\n" : ";\n");
  };
  if (s.default_name) declare(s.default_name->ref, false);
  if (s.star_name_loc) declare(s.namespace_ref, true);
  for (const ClauseItem& item : s.items) {
    if (item.alias == "default") declare(item.name.ref, false);
  }
}

// Tries the special kinds of record in a fixed order, and the first match prints the whole
// statement: stylesheet, file URL, missing, lazy require, disabled, CommonJS, bundle, engine, and
// last a plain import. The order matters because a record can carry several flags. Stylesheets and
// file URLs return before the shared indentation is printed, since their printers handle their own
// layout.
template <bool C>
void Printer<C>::printImport(const S::Import& s) {
  const ImportRecord& r = import_record_list[s.import_record_index];
  if (r.is_stylesheet) {
    printCssImport(s, r);
    return;
  }
  if (r.is_file_url) {
    printFileUrlImport(s, r);
    return;
  }
  printIndent();
  printSpaceBeforeIdentifier();
  // Only a namespace import is replaced here. A missing record imported in another way goes on to
  // the later cases.
  if (r.is_missing && s.star_name_loc) {
    // The namespace of a `require` in a try block whose module is not
    // there: `__require` calls its default, which throws as Node.js does,
    // where the require stands, not when the file loads.
    print("var ");
    printSymbol(s.namespace_ref);
    print(" = { default: () => { throw Object.assign(new Error(");
    printQuotedUTF8(output, "Cannot find module '" + std::string(r.path.text) + "'", true);
    print("), { code: \"MODULE_NOT_FOUND\" }); } };\n");
    return;
  }
  if (r.is_lazy_require && s.star_name_loc) {
    // The path itself, which the module's own `require` hands to Node.js's.
    print("var ");
    printSymbol(s.namespace_ref);
    print(" = ");
    printQuotedUTF8(output, r.path.text, true);
    print(";\n");
    return;
  }
  if (r.is_disabled && !r.wrap_commonjs) {
    // A `require` of a module a browser map disables: the namespace
    // `__require` reads, of an empty CommonJS module.
    if (s.star_name_loc) {
      print("var ");
      printSymbol(s.namespace_ref);
      print(" = ");
      print(kDisabledNamespace);
      print(";\n");
    }
    return;
  }
  std::optional<Ref> require = options.runtime_helper_refs.get(RT::__require);
  // The module is bound once as a namespace under its alias, and every imported name is then taken
  // from the helper called with that alias. For import { b as c } from "foo", with the alias
  // foo_module, this prints import * as foo_module from "foo"; and then var { b: c } =
  // __require(foo_module);. A second import of the same path prints only the later part.
  if (r.wrap_commonjs && require) {
    bool fresh;
    // b refers into interop_bindings_ and is read by the value lambda until the branch returns, so
    // no other alias may be added in between.
    const InteropBinding& b = interopAliasFor(r, fresh);
    if (fresh) {
      // A disabled module must not be imported, so its alias is bound to the namespace of an empty
      // module. The code below then treats it like any other CommonJS module.
      if (r.is_disabled) {
        print("var ");
        print(b.alias);
        print(" = ");
        print(kDisabledNamespace);
        print(";\n");
      } else if (!C && options.engine) {
        print("var ");
        print(b.alias);
        print(" = ");
        print(kEngineContext);
        print(".i(");
        printQuotedUTF8(output, r.path.text, false);
        print(");\n");
      } else {
        print("import * as ");
        print(b.alias);
        print(" from ");
        printQuotedUTF8(output, r.path.text, false);
        print(";\n");
      }
    }
    auto value = [&] {
      if (const EngineBinding* helper = engineBinding(*require))
        printEngineBinding(*helper, true);
      else
        printSymbol(*require);
      printByte('(');
      print(b.alias);
      printByte(')');
    };
    if (s.star_name_loc) {
      print("var ");
      printSymbol(s.namespace_ref);
      print(" = ");
      value();
      print(";\n");
    }
    if (s.default_name) printDefaultImport(s.default_name->ref, value);
    // `{ default as x }` is the default import by another name.
    size_t named = 0;
    for (const ClauseItem& item : s.items) {
      if (item.alias != "default") {
        named++;
        continue;
      }
      printDefaultImport(item.name.ref, value);
    }
    if (named) {
      // Named imports stay bound.
      print("var { ");
      // The separator follows a flag and not the index, because default items are skipped: with {
      // default as x, b } the first name printed has index 1 and must have no comma before it.
      bool first = true;
      for (uint32_t i = 0; i < s.items.size(); i++) {
        const ClauseItem& item = s.items[i];
        if (item.alias == "default") continue;
        if (!first) print(", ");
        first = false;
        std::string_view local = renamer.nameForSymbol(item.name.ref);
        printClauseAlias(item.alias);
        if (local != item.alias) {
          print(": ");
          print(local);
        }
      }
      print(" } = ");
      value();
      print(";\n");
    }
    if (!s.star_name_loc && !s.default_name && s.items.empty()) {
      // Imported for what it does: it still runs.
      value();
      print(";\n");
    }
    return;
  }
  // The loader has to be in scope before anything below names it, so its import comes first.
  // Outside the engine form, an import that binds names is then handed to
  // printBundledModuleImport; what remains after that check is a bare import or the engine form.
  if (r.in_bundle) {
    printBundleLoaderImportOnce(s.import_record_index, false);
    if (r.kind == ImportKind::require && s.star_name_loc && !s.default_name && s.items.empty()) {
      // A `require` of a module of the bundle: the namespace `__require`
      // reads holds the module's loader, which it calls when the require
      // runs.
      print("var ");
      printSymbol(s.namespace_ref);
      print(" = { default: ");
      printLoadFromBundleWithoutCall(s.import_record_index);
      print(" };\n");
      return;
    }
    auto load = [&] {
      printLoadFromBundleWithoutCall(s.import_record_index);
      print("()");
    };
    if (!options.engine && (s.default_name || !s.items.empty() || s.star_name_loc || r.has_star_import)) {
      printBundledModuleImport(s, r);
      return;
    }
    if (s.default_name) {
      printIndent();
      printSpaceBeforeIdentifier();
      printDefaultImport(s.default_name->ref, load);
      // With nothing but a default import the statement is complete. Otherwise control goes on, so
      // that a namespace or named items beside the default are bound too.
      if (s.items.empty() && !s.star_name_loc) return;
    }
    if (s.items.empty()) {
      if (r.has_star_import || s.star_name_loc) {
        print("var ");
        printSymbol(s.namespace_ref);
        print(" = ");
        load();
        print(";\n");
      } else {
        // A bare import runs the module and binds nothing.
        printIndent();
        printSpaceBeforeIdentifier();
        load();
        print(";\n");
      }
      return;
    }
    printIndent();
    printSpaceBeforeIdentifier();
    // These names are copies taken when the statement runs. The shorthand is used when the local
    // name equals the alias, so { a, b as c } prints as var { a, b:c }.
    print("var { ");
    for (uint32_t i = 0; i < s.items.size(); i++) {
      const ClauseItem& item = s.items[i];
      if (i) print(", ");
      std::string_view local = renamer.nameForSymbol(item.name.ref);
      printClauseAlias(item.alias);
      if (local != item.alias) {
        print(":");
        print(local);
      }
    }
    print("} = ");
    load();
    print(";\n");
    if (s.star_name_loc) {
      print("var ");
      printSymbol(s.namespace_ref);
      print(" = ");
      load();
      print(";\n");
    }
    return;
  }
  if (!C && options.engine) {
    // The head instantiated it; the line stays for the statement.
    print("\n");
    return;
  }
  print("import ");
  // Records whether anything has been bound so far. It decides both whether a comma is needed
  // before the next part and whether the word from is printed: import "x" has no bindings and must
  // not have it.
  bool any = false;
  if (s.default_name) {
    printSymbol(s.default_name->ref);
    any = true;
  }
  if (!s.items.empty()) {
    if (any) print(", ");
    printClauseItems(s.items, s.is_single_line, false);
    any = true;
  }
  if (s.star_name_loc) {
    if (any) print(", ");
    print("* as ");
    printSymbol(s.namespace_ref);
    any = true;
  }
  if (any) {
    printByte(' ');
    printSpaceBeforeIdentifier();
    print("from ");
  }
  printQuotedUTF8(output, r.path.text, false);
  printImportAttributes(r);
  print(";\n");
}

// Prints var ns = loader(); and leaves most imported names as reads of ns. Names found in
// clause_exported_ are the exception: they become real variables, the default through its view and
// the others through one destructuring. With b and c as d both exported again, the last line is
// var { b, c: d } = ns;.
template <bool C>
void Printer<C>::printBundledModuleImport(const S::Import& s, const ImportRecord& r) {
  // The names read the module's exports object when used, as the modules
  // inside the bundle do: what the package assigns later is what they read.
  // A name the file exports again by an export clause is a local copy too,
  // since an export clause names a declared binding.
  const std::string ns = bindBundledImport(s, r.has_star_import || s.star_name_loc.has_value());
  printIndent();
  printSpaceBeforeIdentifier();
  print("var ");
  print(ns);
  print(" = ");
  printLoadFromBundleWithoutCall(s.import_record_index);
  print("();\n");
  printBundledDefaultView(s, ns, false);
  std::vector<std::pair<std::string_view, Ref>> copies;
  // The symbol leaves live_imports_ so that it is treated from here on as the variable declared
  // below and no longer as a read of the exports object. A symbol that no export clause names
  // returns early and stays live.
  auto copied = [&](std::string_view alias, Ref ref) {
    const Symbol* symbol = renamer.symbol(ref);
    if (!symbol || !clause_exported_.contains(symbol)) return;
    live_imports_.erase(symbol);
    copies.emplace_back(alias, ref);
  };
  // The default is copied from its view.
  auto copiedDefault = [&](Ref ref) {
    // The same exchange as for named copies, and it has to come before the name is printed as a
    // declaration, where a property read would not be valid. The view must also exist already,
    // which is why printBundledDefaultView is called earlier.
    const Symbol* symbol = renamer.symbol(ref);
    if (!symbol || !clause_exported_.contains(symbol)) return;
    live_imports_.erase(symbol);
    printIndent();
    print("var ");
    printSymbol(ref);
    print(" = ");
    print(bundledDefaultViewOf(s));
    print(".default;\n");
  };
  if (s.default_name) copiedDefault(s.default_name->ref);
  for (const ClauseItem& item : s.items) {
    if (item.alias == "default")
      copiedDefault(item.name.ref);
    else
      copied(item.alias, item.name.ref);
  }
  // Without this return, an import with nothing to copy would print an empty destructuring.
  if (copies.empty()) return;
  printIndent();
  print("var { ");
  for (size_t i = 0; i < copies.size(); i++) {
    if (i) print(", ");
    printClauseAlias(copies[i].first);
    if (renamer.nameForSymbol(copies[i].second) != copies[i].first) {
      print(": ");
      printSymbol(copies[i].second);
    }
  }
  print(" } = ");
  print(ns);
  print(";\n");
}

// Reads each exported name into a numbered local and exports the locals. For export { a as b,
// default as c } with alias ns and first 0, it prints var ns = loader(), ns_0 = ns["a"], then ns_1
// by the default rule, and export {ns_0 as b, ns_1 as c};. The next such statement starts at ns_2.
// Declaring ns again is allowed because it is a var, and the earlier locals have read their values
// by then.
template <bool C>
void Printer<C>::printBundledExportFrom(const S::ExportFrom& s) {
  // The bundle's module hands out its exports through its loader call; the
  // bundle file itself exports only the loaders.
  const std::string ns = bundledExportsAliasOf(s.import_record_index);
  // Every record of the bundle has the bundle's path, so the alias is shared
  // by all such statements of the file: the locals are numbered across them.
  const size_t first = bundled_export_locals_;
  bundled_export_locals_ += s.items.size();
  printIndent();
  print("var ");
  print(ns);
  print(" = ");
  printLoadFromBundleWithoutCall(s.import_record_index);
  print("()");
  for (size_t i = 0; i < s.items.size(); i++) {
    print(", ");
    printExportedLocal(ns, first + i);
    print(" = ");
    if (s.items[i].original_name == "default") {
      printDefaultOf(ns);
      continue;
    }
    print(ns);
    printByte('[');
    printQuotedUTF8(output, s.items[i].original_name, false);
    printByte(']');
  }
  print(";\n");
  // The engine form exports through its getters (they read these names).
  if (!C && options.engine) return;
  printExportOfLocals(ns, first, s.items);
}

// Makes sure the loader is imported and returns the alias under which its exports are to be
// stored. The fresh flag is ignored because nothing is declared here: the alias is only a name,
// and the caller prints its declaration. The string is returned by value, so it outlives later
// changes to the list.
template <bool C>
std::string Printer<C>::bundledExportsAliasOf(uint32_t import_record_index) {
  printBundleLoaderImportOnce(import_record_index, true);
  // A name of its own for the module's exports, unique in this file.
  bool unused;
  return interopAliasFor(import_record_list[import_record_index], unused).alias;
}

// Handles only the form with a name, export * as name, and reads s.alias without a test.
// printModuleStmt checks that it is set before calling.
template <bool C>
void Printer<C>::printBundledExportStarAs(const S::ExportStar& s) {
  // What the module's loader gives, not the bundle file's namespace (which
  // holds every module's loader).
  const std::string ns = bundledExportsAliasOf(s.import_record_index);
  printExportStarAs(ns, s.alias->original_name, [&] {
    printLoadFromBundleWithoutCall(s.import_record_index);
    print("()");
  });
}

// Gives the namespace alias of a module and prints its import * line on first use. The alias is
// shared with printImport, so a file that both imports and exports from one path has a single
// namespace import.
template <bool C>
std::string Printer<C>::commonJSNamespaceOf(const ImportRecord& r) {
  bool fresh;
  // Copied: a later alias may move the list.
  std::string ns = interopAliasFor(r, fresh).alias;
  if (fresh) {
    printIndent();
    print("import * as ");
    print(ns);
    print(" from ");
    printQuotedUTF8(output, r.path.text, false);
    print(";\n");
  }
  return ns;
}

template <bool C>
void Printer<C>::printRequireOf(Ref require, std::string_view ns) {
  printSymbol(require);
  printByte('(');
  print(ns);
  printByte(')');
}

// Prints a test for whether a value should be unwrapped to its default. Object() is there because
// the in operator throws on a primitive: for a module whose exports are 5, the first part is
// false, the tag is [object Number], and the result is false. The second part accepts a real
// module namespace. The value is written three times, so pass a plain name and not an expression
// with effects.
template <bool C>
void Printer<C>::printIsESModule(std::string_view value) {
  print("Object(");
  print(value);
  print(").__esModule && \"default\" in Object(");
  print(value);
  print(") || Object.prototype.toString.call(");
  print(value);
  print(") === \"[object Module]\"");
}

// Prints the default as a conditional expression. No parentheses are needed around the test, since
// && and || bind tighter than the conditional operator. An object marked __esModule but without a
// default key is given whole.
template <bool C>
void Printer<C>::printDefaultOf(std::string_view value) {
  printIsESModule(value);
  print(" ? ");
  print(value);
  print(".default : ");
  print(value);
}

// Unwraps a variable in place, so the name must be one that can be assigned. The value is already
// stored, so the test does not repeat the call that produced it.
template <bool C>
void Printer<C>::printTakeDefaultOf(std::string_view name) {
  printIndent();
  print("if (");
  printIsESModule(name);
  print(") ");
  print(name);
  print(" = ");
  print(name);
  print(".default;\n");
}

// Like printBundledExportFrom, but each local is read from the require helper. For export { a as
// b, default as c } with alias ns and first 0, it prints var ns_0 = require(ns)["a"], ns_1 =
// require(ns);, with the helper's own name in place of require, then the line that unwraps ns_1,
// then the export clause.
template <bool C>
void Printer<C>::printCommonJSExportFrom(const S::ExportFrom& s, Ref require) {
  const ImportRecord& r = import_record_list[s.import_record_index];
  const std::string ns = commonJSNamespaceOf(r);
  if (s.items.empty()) {
    // Nothing named: the module still runs.
    printIndent();
    printRequireOf(require, ns);
    print(";\n");
    return;
  }
  // The locals are numbered across the file's statements, as the bundle's.
  const size_t first = bundled_export_locals_;
  bundled_export_locals_ += s.items.size();
  printIndent();
  print("var ");
  for (size_t i = 0; i < s.items.size(); i++) {
    if (i) print(", ");
    printExportedLocal(ns, first + i);
    print(" = ");
    printRequireOf(require, ns);
    // A default item keeps the whole result for now; the loop after the declaration unwraps it.
    if (s.items[i].original_name == "default") continue;
    printByte('[');
    printQuotedUTF8(output, s.items[i].original_name, false);
    printByte(']');
  }
  print(";\n");
  // The default export by the rule of a default import.
  for (size_t i = 0; i < s.items.size(); i++) {
    if (s.items[i].original_name != "default") continue;
    // This must spell the name exactly as printExportedLocal does, or the unwrapping would touch a
    // variable that was never declared.
    std::string local = ns + "_" + std::to_string(first + i);
    printTakeDefaultOf(local);
  }
  printExportOfLocals(ns, first, s.items);
}

// Has three outcomes: a named star exports the required value under one name, a module listed in
// commonjs_star_names gets an explicit export for each listed name, and any other module gets a
// plain export * and a call that runs it. The explicit list is needed because export * passes on
// only names known when modules are linked, not properties assigned while the code runs.
template <bool C>
void Printer<C>::printCommonJSExportStar(const S::ExportStar& s, Ref require) {
  const ImportRecord& r = import_record_list[s.import_record_index];
  const std::string ns = commonJSNamespaceOf(r);
  if (s.alias) {
    // `export * as name`: what requiring the module gives.
    printExportStarAs(ns, s.alias->original_name, [&] { printRequireOf(require, ns); });
    return;
  }
  for (const CommonJSStarNames& star : commonjs_star_names) {
    if (star.import_record_index != s.import_record_index) continue;
    // The names its text assigns, read from its exports once it has run.
    const size_t first = bundled_export_locals_;
    // One local more than there are names, because the first holds the exports object. With names
    // a and b and first 3, ns_3 is the object, ns_4 and ns_5 are the values, and the counter moves
    // on to 6.
    bundled_export_locals_ += star.names.size() + 1;
    printIndent();
    print("var ");
    printExportedLocal(ns, first);
    print(" = ");
    printRequireOf(require, ns);
    for (size_t i = 0; i < star.names.size(); i++) {
      print(", ");
      printExportedLocal(ns, first + 1 + i);
      print(" = ");
      printExportedLocal(ns, first);
      printByte('[');
      printQuotedUTF8(output, star.names[i], false);
      printByte(']');
    }
    print(";\n");
    printIndent();
    print("export {");
    for (size_t i = 0; i < star.names.size(); i++) {
      if (i) print(", ");
      printExportedLocal(ns, first + 1 + i);
      print(" as ");
      printClauseAlias(star.names[i]);
    }
    print("};\n");
    return;
  }
  // The names of an ES module taken for CommonJS; the CommonJS module form
  // has none but its default, which `export *` leaves out. Either runs here.
  printIndent();
  print("export * from ");
  printQuotedUTF8(output, r.path.text, false);
  print(";\n");
  printIndent();
  printRequireOf(require, ns);
  print(";\n");
}

// The attributes are printed exactly as stored, so the stored text has to include its own braces.
// Nothing is printed, not even the with keyword, when there are none or the record drops them.
template <bool C>
void Printer<C>::printImportAttributes(const ImportRecord& r) {
  if (r.attributes.empty() || r.drops_attributes) return;
  print(" with ");
  print(r.attributes);
}

// Builds a name such as ns_12. The error code can be ignored because 24 characters hold any
// size_t: a 64-bit value has at most 20 digits.
template <bool C>
void Printer<C>::printExportedLocal(std::string_view ns, size_t n) {
  print(ns);
  printByte('_');
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  print(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// Item i is exported from the local numbered first + i, so callers must have declared the locals
// in the order of the items and passed the same first. With no items it prints export {};, which
// is valid.
template <bool C>
void Printer<C>::printExportOfLocals(std::string_view ns, size_t first, std::span<const ClauseItem> items) {
  printIndent();
  print("export {");
  for (size_t i = 0; i < items.size(); i++) {
    if (i) print(", ");
    printExportedLocal(ns, first + i);
    print(" as ");
    printClauseAlias(items[i].alias);
  }
  print("};\n");
}

// Prints the braces of an import or export clause. The two differ in order: an export names the
// local first, { local as alias }, and an import names the module's name first, { alias as local
// }, which localFirst selects. When both names are equal, one is printed. Without single_line,
// each item goes on its own indented line.
template <bool C>
void Printer<C>::printClauseItems(std::span<const ClauseItem> items, bool single_line, bool localFirst) {
  printByte('{');
  if (!single_line) indentMore();
  for (size_t i = 0; i < items.size(); i++) {
    const ClauseItem& item = items[i];
    if (i) printByte(',');
    if (single_line) {
      if (i) printByte(' ');
    } else {
      printByte('\n');
      printIndent();
    }
    std::string_view local = renamer.nameForSymbol(item.name.ref);
    if (localFirst) {
      print(local);
      if (local != item.alias) {
        print(" as ");
        printClauseAlias(item.alias);
      }
    } else {
      printClauseAlias(item.alias);
      if (local != item.alias) {
        printByte(' ');
        printSpaceBeforeIdentifier();
        print("as ");
        print(local);
      }
    }
  }
  if (!single_line) {
    indentLess();
    printByte('\n');
    printIndent();
  }
  printByte('}');
}

// Prints what follows export default, which the caller has already written. An expression ends
// with a semicolon; a class or function is a declaration and ends with a line break. A function
// without a valid name prints as anonymous, whereas a class that has a name without a valid ref is
// an internal error.
template <bool C>
void Printer<C>::printExportDefault(const S::ExportDefault& s, Stmt stmt) {
  if (s.value.isExpr()) {
    export_default_start_at = pos();
    printExpr(s.value.expr, Level::comma, 0);
    print(";\n");
    return;
  }
  Stmt v = s.value.stmt;
  if (v.is(Stmt::Tag::s_class)) {
    const S::Class& c = *v.data.s_class();
    printSpaceBeforeIdentifier();
    if (c.class_.class_name) {
      if (!c.class_.class_name->ref.isValid()) internal_error::classNameWithoutRef(c);
      print("class ");
      printSymbol(c.class_.class_name->ref);
    } else {
      print("class");
    }
    printClass(c.class_);
    printByte('\n');
  } else if (v.is(Stmt::Tag::s_function)) {
    const Fn& fn = v.data.s_function()->func;
    printSpaceBeforeIdentifier();
    if (fn.flags.is_async) print("async ");
    print("function");
    // The star already separates the keyword from the name, so a generator prints its space here
    // and other functions leave it to maybePrintSpace.
    if (fn.flags.is_generator)
      print("* ");
    else
      maybePrintSpace();
    if (fn.name && fn.name->ref.isValid()) printSymbol(fn.name->ref);
    printFunc(fn);
    printByte('\n');
  } else {
    internal_error::unexpectedExportDefault(s);
  }
}

// Chooses the printer for one statement of an ES module file. For export from, the bundle is
// checked before CommonJS, so a record with both flags is read through its loader. The CommonJS
// forms need the __require helper and are not used in the engine form. A statement that is neither
// an import nor an export prints nothing.
template <bool C>
void Printer<C>::printModuleStmt(Stmt stmt) {
  switch (stmt.tag()) {
    case Stmt::Tag::s_import: printImport(*stmt.data.s_import()); break;
    case Stmt::Tag::s_export_clause: {
      const S::ExportClause& s = *stmt.data.s_export_clause();
      printExportSpacing();
      printIndent();
      printSpaceBeforeIdentifier();
      print("export ");
      printClauseItems(s.items, s.is_single_line, true);
      print(";\n");
      break;
    }
    case Stmt::Tag::s_export_from: {
      const S::ExportFrom& s = *stmt.data.s_export_from();
      if (import_record_list[s.import_record_index].in_bundle) {
        printBundledExportFrom(s);
        break;
      }
      if (std::optional<Ref> require = options.runtime_helper_refs.get(RT::__require);
          require && import_record_list[s.import_record_index].wrap_commonjs && !options.engine) {
        printCommonJSExportFrom(s, *require);
        break;
      }
      printIndent();
      printSpaceBeforeIdentifier();
      print("export ");
      printClauseItems(s.items, s.is_single_line, true);
      print(" from ");
      printQuotedUTF8(output, import_record_list[s.import_record_index].path.text, false);
      printImportAttributes(import_record_list[s.import_record_index]);
      print(";\n");
      break;
    }
    case Stmt::Tag::s_export_star: {
      const S::ExportStar& s = *stmt.data.s_export_star();
      printExportSpacing();
      if (s.alias && import_record_list[s.import_record_index].in_bundle && !options.engine) {
        printBundledExportStarAs(s);
        break;
      }
      if (std::optional<Ref> require = options.runtime_helper_refs.get(RT::__require);
          require && import_record_list[s.import_record_index].wrap_commonjs && !options.engine) {
        printCommonJSExportStar(s, *require);
        break;
      }
      printIndent();
      printSpaceBeforeIdentifier();
      print("export * ");
      if (s.alias) {
        print("as ");
        printClauseAlias(s.alias->original_name);
        printByte(' ');
        printSpaceBeforeIdentifier();
      }
      print("from ");
      printQuotedUTF8(output, import_record_list[s.import_record_index].path.text, false);
      printImportAttributes(import_record_list[s.import_record_index]);
      print(";\n");
      break;
    }
    case Stmt::Tag::s_export_default: {
      printExportSpacing();
      printIndent();
      printSpaceBeforeIdentifier();
      print("export default ");
      printExportDefault(*stmt.data.s_export_default(), stmt);
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------------------
// CommonJS form

template <bool C>
void Printer<C>::printExportsObject() {
  std::optional<Ref> exports = options.runtime_helper_refs.get(RT::__export);
  if (exports)
    printSymbol(*exports);
  else
    print("exports");
}

template <bool C>
void Printer<C>::printExportMember(std::string_view name) {
  // `X.name`, or `X["a-b"]` for a name that is no identifier.
  if (isIdentifierUTF8(name)) {
    printByte('.');
    print(name);
  } else {
    printByte('[');
    printQuotedUTF8(output, name, false);
    printByte(']');
  }
}

// Assigns the exports of a clause that are not yet published. One remaining item prints as
// exports.b = a;, and several print as one Object.assign(exports, {b: a,c});. Either way the
// values are read when the statement runs. Nothing is printed if the prologue covered every item.
template <bool C>
void Printer<C>::printCommonJSExportClause(const S::ExportClause& s) {
  // The module's prologue published some of the names already.
  std::vector<const ClauseItem*> items;
  for (const ClauseItem& item : s.items)
    if (!bundledExportOf(item.name.ref)) items.push_back(&item);
  if (items.empty()) return;
  printIndent();
  printSpaceBeforeIdentifier();
  if (items.size() == 1) {
    const ClauseItem& item = *items[0];
    printExportsObject();
    printExportMember(item.alias);
    print(" = ");
    printClauseLocal(item.name.ref);
    print(";\n");
    return;
  }
  print("Object.assign(");
  printExportsObject();
  print(", {");
  for (size_t i = 0; i < items.size(); i++) {
    const ClauseItem& item = *items[i];
    if (i) printByte(',');
    std::string_view local = renamer.nameForSymbol(item.name.ref);
    printClauseAlias(item.alias);
    // An engine binding is written out in full even when the names are equal, because the
    // shorthand form would look up a variable of that name.
    if (local != item.alias || engineBinding(item.name.ref)) {
      print(": ");
      printClauseLocal(item.name.ref);
    }
  }
  print("});\n");
}

// Prints the value side of an export: the engine's expression for a name it binds, otherwise the
// name the renamer gives.
template <bool C>
void Printer<C>::printClauseLocal(Ref ref) {
  if (const EngineBinding* b = engineBinding(ref))
    printEngineBinding(*b, false);
  else
    print(renamer.nameForSymbol(ref));
}

// Imports one module of the bundle from within another. The loader is called by name with no
// import line before it, unlike in printImport. Runtime imports print nothing.
template <bool C>
void Printer<C>::printBundledImport(bool is_runtime_import, bool has_star_import, bool has_default_import,
                                       const S::Import& s) {
  (void)has_default_import;
  if (is_runtime_import) return;
  auto load = [&] {
    printLoadFromBundleWithoutCall(s.import_record_index);
    print("()");
  };
  if (!has_star_import && !s.default_name && s.items.empty()) {
    // A bare import runs the module and binds nothing.
    load();
    print(";\n");
    return;
  }
  // The imported names read the module's exports object when used, never a
  // copy taken at load: modules in a cycle see each other's exports once
  // they are set, as ES modules do.
  std::string ns = bindBundledImport(s, has_star_import);
  print("var ");
  print(ns);
  print(" = ");
  load();
  print(";\n");
  printBundledDefaultView(s, ns, true);
}

// The counterpart of printModuleStmt for modules inside the bundle: an import becomes a loader
// call, and an export becomes an assignment to the exports object or a helper call. Stylesheets
// are handled before the indentation is printed, as in printImport.
template <bool C>
void Printer<C>::printCommonJSModuleStmt(Stmt stmt) {
  switch (stmt.tag()) {
    case Stmt::Tag::s_import: {
      const S::Import& s = *stmt.data.s_import();
      const ImportRecord& r = import_record_list[s.import_record_index];
      if (r.is_stylesheet) {
        printCssImport(s, r);
        return;
      }
      printIndent();
      printSpaceBeforeIdentifier();
      printBundledImport(r.is_runtime_import, r.has_star_import || s.star_name_loc.has_value(), r.has_default_import,
                         s);
      break;
    }
    case Stmt::Tag::s_export_clause: printCommonJSExportClause(*stmt.data.s_export_clause()); break;
    case Stmt::Tag::s_export_from: {
      const S::ExportFrom& s = *stmt.data.s_export_from();
      std::optional<Ref> lazy = options.runtime_helper_refs.get(RT::lazy_export);
      if (lazy)
        printSymbol(*lazy);
      else
        print("lazy_export");
      printByte('(');
      printExportsObject();
      printByte(',');
      // The loader is passed without being called, so this statement alone does not run the
      // module; the helper receives the means to do so. The object after it maps each exported
      // alias to a symbol name written as a string.
      printLoadFromBundleWithoutCall(s.import_record_index);
      print(",{");
      for (uint32_t i = 0; i < s.items.size(); i++) {
        if (i) printByte(',');
        printClauseAlias(s.items[i].alias);
        printByte(':');
        printQuotedUTF8(output, renamer.nameForSymbol(s.items[i].name.ref), true);
      }
      print("});\n");
      break;
    }
    case Stmt::Tag::s_export_star: {
      const S::ExportStar& s = *stmt.data.s_export_star();
      printIndent();
      printSpaceBeforeIdentifier();
      // Unlike export from, both star forms call the loader at once. export * as x prints
      // exports.x = loader();, and a plain star hands the resulting object to the re-export
      // helper.
      if (s.alias) {
        printExportsObject();
        printExportMember(s.alias->original_name);
        print(" = ");
        printLoadFromBundleWithoutCall(s.import_record_index);
        print("();\n");
      } else {
        std::optional<Ref> re = options.runtime_helper_refs.get(RT::__reExport);
        if (re)
          printSymbol(*re);
        else
          print("__reExport");
        printByte('(');
        printExportsObject();
        printByte(',');
        printLoadFromBundleWithoutCall(s.import_record_index);
        print("());\n");
      }
      break;
    }
    case Stmt::Tag::s_export_default: {
      const S::ExportDefault& s = *stmt.data.s_export_default();
      printExportSpacing();
      printIndent();
      printSpaceBeforeIdentifier();
      if (s.value.isExpr()) {
        printExportsObject();
        print(".default = ");
        export_default_start_at = pos();
        printExpr(s.value.expr, Level::comma, 0);
        print(";\n");
        break;
      }
      Stmt v = s.value.stmt;
      if (v.is(Stmt::Tag::s_class)) {
        const S::Class& c = *v.data.s_class();
        // A class without a name can be assigned directly as an expression. A named one stays a
        // declaration, because the rest of the module may use the name, and is assigned to default
        // in a second statement.
        if (!c.class_.class_name) {
          printExportsObject();
          print(".default = class");
          printClass(c.class_);
          print(";\n");
        } else {
          if (!c.class_.class_name->ref.isValid()) internal_error::classNameWithoutRef(c);
          print("class ");
          printSymbol(c.class_.class_name->ref);
          printClass(c.class_);
          print(";\n");
          // Skipped when the name is already published as an export of the bundle, so that it is
          // not assigned a second time.
          if (!bundledExportOf(c.class_.class_name->ref)) {
            printIndent();
            printExportsObject();
            print(".default = ");
            printSymbol(c.class_.class_name->ref);
            print(";\n");
          }
        }
      } else if (v.is(Stmt::Tag::s_function)) {
        const Fn& fn = v.data.s_function()->func;
        // A name with an invalid ref counts as no name here, so the function is assigned as an
        // expression. A named function stays a declaration, which keeps it hoisted, and gets its
        // default assignment afterwards unless it is already published.
        bool named = fn.name && fn.name->ref.isValid();
        if (!named) {
          printExportsObject();
          print(".default = ");
        }
        if (fn.flags.is_async) print("async ");
        print("function");
        if (fn.flags.is_generator)
          print("* ");
        else
          maybePrintSpace();
        if (named) printSymbol(fn.name->ref);
        printFunc(fn);
        print(";\n");
        if (named && !bundledExportOf(fn.name->ref)) {
          printIndent();
          printExportsObject();
          print(".default = ");
          printSymbol(fn.name->ref);
          print(";\n");
        }
      } else {
        internal_error::unexpectedExportDefault(s);
      }
      break;
    }
    default: break;
  }
}

}  // namespace qir::js_printer
