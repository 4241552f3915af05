#pragma once
// The printer: a module syntax tree back to JavaScript text, one statement
// per line, two spaces a level, with the parentheses that precedence needs
// and no more. Printer<false> prints ECMAScript modules; Printer<true>
// is the CommonJS instance that prints the modules of the node_modules
// bundle (exports become assignments, imports calls of loader functions).
// Every writer shares one append path (WriterBase), so the writer is not a
// parameter of the printer.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "js_ast/ast.h"
#include "js_ast/import_record.h"
#include "js_ast/part.h"
#include "js_printer/engine_module.h"
#include "js_printer/literals.h"
#include "js_printer/options.h"
#include "js_printer/writer.h"
#include "renamer/renamer.h"

namespace qir::js_printer {

/// Precedence levels: the operator table's own.
using Level = js_ast::Op::Level;
// An operand of a prefix operator prints one level below it, which must be
// `**`'s level, so that `(-x) ** 2` keeps its parentheses.
static_assert(Level::prefix - 1 == Level::exponentiation);

/// Flags handed down with every expression.
namespace expr_flags {
/// A call printed here needs parentheses (the callee of `new`).
inline constexpr uint8_t call_forbidden = 1;
/// A binary `in` printed here needs parentheses (for-loop heads).
inline constexpr uint8_t in_forbidden = 2;
/// The object or callee of a member access or call outside optional chains.
inline constexpr uint8_t plain_access_parent = 4;
}  // namespace expr_flags

/// The namespace that `__require` reads of a module a browser map disables:
/// an empty CommonJS module, whose exports are an empty object.
inline constexpr std::string_view kDisabledNamespace = "{ default: () => ({}) }";

/// The deepest nesting printed; past it printing stops with NestingTooDeep.
inline constexpr uint32_t kMaxPrintDepth = 3000;

template <bool kRewriteToCommonJS>
class Printer {
 public:
  using Expr = js_ast::Expr;
  using Stmt = js_ast::Stmt;
  using Binding = js_ast::Binding;
  using Ref = js_ast::Ref;

  Printer(WriterBase& output, std::span<const js_ast::ImportRecord> import_records, const renamer::Renamer& renamer,
             const PrinterOptions& options)
      : import_record_list(import_records), options(options), output(output), renamer(renamer) {}

  /// Prints every statement of every part; stops after the first statement
  /// that left an error in the writer and returns it.
  Result<void> printParts(std::span<const js_ast::Part> parts);
  /// An import statement printed as a statement that runs: a load from the
  /// node_modules bundle.
  bool isImportPrintedAsCode(Stmt s) const;

  void printStmt(Stmt stmt);
  void printExpr(Expr expr, Level level, uint8_t flags);
  /// A binary expression and the links of its left-nested chain.
  void printBinary(Expr expr, Level level, uint8_t flags);
  struct BinaryLink {
    const js_ast::E::Binary* binary;
    Level right_level;
    uint8_t child_flags;
    bool wrap;
  };
  /// Prints what comes before the left operand; `left_level` is the
  /// operand's.
  [[gnu::always_inline]] BinaryLink openBinaryLink(const js_ast::E::Binary& b, Level level, uint8_t flags,
                                                  Level& left_level);
  /// Prints the operator and the right operand.
  [[gnu::always_inline]] void closeBinaryLink(const BinaryLink& link);
  std::vector<BinaryLink> binary_links_;
  void printBinding(Binding binding);
  void printBlock(std::span<const Stmt> stmts);
  void printProperty(const js_ast::Property& prop);
  void printClass(const js_ast::Class& cls);
  void printFnArgs(std::span<const js_ast::Arg> args, bool has_rest_arg);
  void printFunc(const js_ast::Fn& fn);
  void printClauseAlias(std::string_view alias);
  void printLoadFromBundleWithoutCall(uint32_t import_record_index);
  /// The import of a bundled module's loader, once per loader in the file;
  /// `indent` when the caller has not indented the line yet.
  void printBundleLoaderImportOnce(uint32_t import_record_index, bool indent);
  void printIndentedComment(std::string_view text);
  void printDeclStmt(bool is_export, js_ast::S::Local::Kind kind, std::span<const js_ast::Decl> decls);
  void printForLoopInit(Stmt init);
  /// `export {…} from` a module of the node_modules bundle: the names read
  /// from the module's loader call and exported.
  void printBundledExportFrom(const js_ast::S::ExportFrom& s);
  /// `export * as name from` a module of the node_modules bundle: what its
  /// loader gives, exported by that name.
  void printBundledExportStarAs(const js_ast::S::ExportStar& s);
  /// The file's name for the exports of a bundled module that it exports
  /// again; the loader's import is printed the first time.
  std::string bundledExportsAliasOf(uint32_t import_record_index);
  /// The namespace alias of a CommonJS module's record; its import is
  /// printed the first time.
  std::string commonJSNamespaceOf(const js_ast::ImportRecord& r);
  /// `__require(ns)`, the exports of that module.
  void printRequireOf(Ref require, std::string_view ns);
  /// The test that the module value named `value` (what `__require` or a
  /// bundled module's loader gives) is an ES module, whose default export
  /// is its `default`: an ES module's namespace, or exports marked
  /// `__esModule` (compiled from ES syntax, or the bundle's ES modules). A
  /// CommonJS module's default is its exports, as Node.js gives them, even
  /// with a `default` property of their own.
  void printIsESModule(std::string_view value);
  /// `<is ES module> ? value.default : value`: the default export of `value`.
  void printDefaultOf(std::string_view value);
  /// `if (<is ES module>) name = name.default;` on a line of its own.
  void printTakeDefaultOf(std::string_view name);
  /// `var <ref> = <value>;` then the default taken out of it: a default
  /// import of a CommonJS or bundled module (`value` prints the module).
  /// `var <ns>_<n> = <value>; export { <ns>_<n> as <alias> };`: an
  /// `export * as alias` of what `value` prints (the module's exports).
  template <typename PrintValue>
  void printExportStarAs(std::string_view ns, std::string_view alias, PrintValue&& value) {
    const size_t n = bundled_export_locals_++;
    printIndent();
    print("var ");
    printExportedLocal(ns, n);
    print(" = ");
    value();
    print(";\n");
    printIndent();
    print("export { ");
    printExportedLocal(ns, n);
    print(" as ");
    printClauseAlias(alias);
    print(" };\n");
  }
  template <typename PrintValue>
  void printDefaultImport(Ref ref, PrintValue&& value) {
    print("var ");
    printSymbol(ref);
    print(" = ");
    value();
    print(";\n");
    printTakeDefaultOf(renamer.nameForSymbol(ref));
  }
  /// `export {…} from` a CommonJS module: the names read from what
  /// `__require` gives for its namespace, and exported.
  void printCommonJSExportFrom(const js_ast::S::ExportFrom& s, Ref require);
  /// `export * from` a CommonJS module: run where it stands, its names
  /// left out (they are known only once it runs); `export * as name`
  /// exports what `__require` gives.
  void printCommonJSExportStar(const js_ast::S::ExportStar& s, Ref require);
  /// The `n`th local holding a name that `ns`'s module exports (numbered
  /// across the file's statements).
  void printExportedLocal(std::string_view ns, size_t n);
  /// `export { <ns>_<first> as a, … };` for the items of one statement.
  void printExportOfLocals(std::string_view ns, size_t first, std::span<const js_ast::ClauseItem> items);
  void printBundledImport(bool is_runtime_import, bool has_star_import, bool has_default_import,
                          const js_ast::S::Import& s);

  // Primitives.
  void print(std::string_view text) { output.writeAll(text); }
  void printByte(char c) { output.writeByte(c); }
  /// Two spaces a level.
  void printIndent() { output.writeSpaces(options.indent_level * 2); }
  void printSpaceBeforeIdentifier();
  void maybePrintSpace();
  void printSymbol(Ref ref) { print(renamer.nameForSymbol(ref)); }
  void printSemicolonAfterStatement() { print(";\n"); }

  std::span<const js_ast::ImportRecord> import_record_list;
  /// The names each `export * from` a CommonJS module re-exports.
  std::span<const js_ast::CommonJSStarNames> commonjs_star_names;
  int64_t statement_start_at = -1;
  PrinterOptions options;
  int64_t export_default_start_at = -1;
  int64_t arrow_start_at = -1;
  /// The function whose body is being printed is async: in the engine form
  /// what it returns (or yields) goes through the counting of awaits.
  bool in_async_body = false;
  int64_t for_of_init_start_at = -1;
  js_ast::Op::Code last_operator = js_ast::Op::Code::bin_add;
  int64_t last_operator_end_at = -1;
  int64_t number_end_at = -1;
  int64_t regexp_end_at = -1;
  const void* current_call_target = nullptr;
  WriterBase& output;
  const renamer::Renamer& renamer;
  Stmt::Tag last_statement_kind = Stmt::Tag::s_empty;

 private:
  int64_t pos() const { return output.byte_count; }
  void indentMore() { options.indent_level++; }
  void indentLess() {
    if (options.indent_level > 0) options.indent_level--;
  }
  bool enterNesting();
  void leaveNesting() { depth_--; }
  /// Notes that what is printed next comes from `loc` of the source.
  void markSource(logger::Loc loc) {
    if (loc.start >= 0)
      options.source_marks->push_back({static_cast<uint32_t>(pos()), static_cast<uint32_t>(loc.start)});
  }

  void printStmtBody(Stmt body);
  void printStmtList(std::span<const Stmt> stmts);
  void printIf(const js_ast::S::If& s);
  void printDecls(std::string_view keyword, std::span<const js_ast::Decl> decls, uint8_t flags);
  void printSpaceBeforeOperator(js_ast::Op::Code next);
  void printNumber(double v, Level level);
  void printString(const js_ast::E::String& s);
  void printTemplate(const js_ast::E::Template& t);
  void printTemplateBody(const js_ast::E::Template& t);
  void printArrow(const js_ast::E::Arrow& a, Level level, uint8_t flags);
  /// `__qir$m.w(value)` of the engine form: a value awaited, counted as
  /// the job it queues (engine_module.h).
  void printEngineAwaited(js_ast::Expr value);
  /// Calls and member accesses, a whole chain of them at once.
  void printMemberChain(Expr expr, Level level, uint8_t flags);
  struct MemberLink {
    Expr expr;
    /// What the link calls or reads from.
    Expr target;
    bool wrap;
    bool indirect_eval;  ///< `(0, eval)(…)`
  };
  /// A call, member access or tagged template: a link of a chain.
  static bool isMemberLink(Expr expr);
  /// Prints what comes before the link's target and sets `flags` to the
  /// target's.
  [[gnu::always_inline]] MemberLink openMemberLink(Expr expr, Level level, uint8_t& flags);
  /// Prints what follows the link's target.
  [[gnu::always_inline]] void closeMemberLink(const MemberLink& link);
  std::vector<MemberLink> member_links_;
  void printNew(const js_ast::E::New& n, Level level, uint8_t flags);
  void printImportIdentifier(const js_ast::E::ImportIdentifier& id, Level level, uint8_t flags);
  void printRequireOrImportExpr(uint32_t import_record_index, std::span<const js_ast::Comment> comments, Level level,
                                uint8_t flags, const std::optional<js_ast::Expr>& options = std::nullopt);
  /// `, options` of a dynamic import, when it has them.
  void printImportOptions(const std::optional<js_ast::Expr>& options);
  void printDynamicImport(const js_ast::E::Import& imp, Level level, uint8_t flags);
  void printPropertyKey(const js_ast::Property& prop, bool& printedAsIdentifier);
  void printBindingObjectKey(const js_ast::B::Property& prop, bool& shorthand);
  bool isUnboundEvalIdentifier(Expr e) const;

  void printExportSpacing();
  void printModuleStmt(Stmt stmt);
  void printImport(const js_ast::S::Import& s);
  void printCssImport(const js_ast::S::Import& s, const js_ast::ImportRecord& r);
  /// An import of a file of the `file` loader: its bindings hold the URL.
  void printFileUrlImport(const js_ast::S::Import& s, const js_ast::ImportRecord& r);
  /// ` with { type: "json" }` after a module path, when the source had one.
  void printImportAttributes(const js_ast::ImportRecord& r);
  void printExportDefault(const js_ast::S::ExportDefault& s, Stmt stmt);
  void printClauseItems(std::span<const js_ast::ClauseItem> items, bool single_line, bool localFirst);
  void printEscapedPathLine(std::string_view path);
  /// The engine-module form's namespace read of an imported binding, or null.
  const struct EngineBinding* engineBinding(Ref ref) const;
  void printEngineBinding(const EngineBinding& b, bool call_target);
  /// `export default` of the engine-module form: a declaration of its name.
  void printEngineExportDefault(const js_ast::S::ExportDefault& s);

  // CommonJS instance.
  void printCommonJSModuleStmt(Stmt stmt);
  void printCommonJSExportClause(const js_ast::S::ExportClause& s);
  /// The local of an export clause item: its name, or the read of the
  /// imported binding it names.
  void printClauseLocal(Ref ref);
  void printExportsObject();
  void printExportMember(std::string_view name);
  void collectBoundNames(Binding b, std::vector<Ref>& out);

  /// Modules already bound in this file (one binding per module).
  struct InteropBinding {
    std::string_view path;
    std::string alias;
  };
  std::vector<InteropBinding> interop_bindings_;
  std::vector<uint32_t> bundle_loaders_;
  const InteropBinding& interopAliasFor(const js_ast::ImportRecord& r, bool& fresh);

  /// Export clauses of the CommonJS form waiting for the end of their list.
  std::vector<const js_ast::S::ExportClause*> deferred_clauses_;
  /// CommonJS instance: the names imported from other bundled modules, each
  /// read through its module's exports object.
  std::unordered_map<const js_ast::Symbol*, EngineBinding> live_imports_;
  /// How the bundled module's body publishes an export ahead of its code:
  /// a plain property (a function declaration) or a getter.
  enum class BundledExport : uint8_t { early, live };
  std::unordered_map<const js_ast::Symbol*, BundledExport> bundled_exports_;
  /// The binding's export when the prologue published it, else none (it is
  /// assigned where it is declared).
  std::optional<BundledExport> bundledExportOf(Ref ref) const;
  /// The body of a bundled module's function (see print_bundled_body_impl.h).
  void printBundledModuleBody(std::span<const Stmt> extra, std::span<const Stmt> body);
  /// Binds the names of a bundled import to its module's exports object;
  /// returns the object's name.
  std::string bindBundledImport(const js_ast::S::Import& s, bool has_star_import);
  /// The name whose `default` member reads a bundled import's default
  /// export (a view of the module's exports object `ns`), declared by
  /// printBundledDefaultView.
  std::string bundledDefaultViewOf(const js_ast::S::Import& s) const;
  /// `var <view> = …;` when the import has a default: an object whose
  /// getter reads it, written out in a served file, made by the runtime's
  /// helper inside the bundle (where the runtime is in scope).
  void printBundledDefaultView(const js_ast::S::Import& s, std::string_view ns, bool in_bundle);
  /// Module instance: an import of a module of the node_modules bundle.
  void printBundledModuleImport(const js_ast::S::Import& s, const js_ast::ImportRecord& r);
  /// Module instance: the imported names that an export clause of the file
  /// names (they stay local copies).
  std::unordered_set<const js_ast::Symbol*> clause_exported_;
  /// The locals that bundled `export … from` statements have named so far.
  size_t bundled_export_locals_ = 0;
  uint32_t depth_ = 0;

 public:
  /// Prints the export clauses held back until the end of the module.
  void flushDeferredExportClauses();
};

/// Internal errors of statement and expression printing (they never return).
namespace internal_error {
[[noreturn]] void voluntaryCrash(std::string_view printed);
[[noreturn]] void funcWithoutName(const js_ast::S::Function& s);
[[noreturn]] void funcNameWithoutRef(const js_ast::S::Function& s);
[[noreturn]] void labelWithoutRef(const js_ast::S::Label& s);
[[noreturn]] void unexpectedForLoopStmt(js_ast::Stmt s);
[[noreturn]] void unexpectedExportDefault(const js_ast::S::ExportDefault& s);
[[noreturn]] void classNameWithoutRef(const js_ast::S::Class& s);
[[noreturn]] void fnExprNameWithoutRef(const js_ast::Fn& fn);
[[noreturn]] void classExprNameWithoutRef(const js_ast::Class& cls);
[[noreturn]] void unexpectedBinding(js_ast::Binding b);
}  // namespace internal_error

extern template class Printer<false>;
extern template class Printer<true>;

}  // namespace qir::js_printer
