#pragma once
// Visitor<Features>: the visit pass over one file's statements. It enters
// the scopes the parse pass recorded in the same order (a mismatch is an
// internal error), binds every identifier to its symbol, applies defines,
// folds constants, records imports, exports and `require` calls, and
// lowers TypeScript enums and namespaces and JSX elements into plain
// JavaScript. It works on the parser record of the file it visits.

#include <algorithm>
#include <cmath>
#include <deque>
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
#include "js_parser/feature_parser.h"
#include "options/defines.h"

namespace qir::js_parser {

template <ParserFeatures F>
class Visitor {
 public:
  using P = FeatureParser<F>;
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
  /// The visited statements of the blocks being visited, a list per level
  /// of nesting, kept with their room from block to block (a deque: taking
  /// one more never moves the lists outer levels are filling).
  std::deque<std::vector<Stmt>> stmt_lists_;
  size_t stmt_lists_in_use_ = 0;
  /// An empty list of that pool for one block, given back at the end of
  /// the borrower's scope.
  class BorrowedStmts {
   public:
    explicit BorrowedStmts(Visitor& v) : v_(v) {
      if (v.stmt_lists_in_use_ == v.stmt_lists_.size()) v.stmt_lists_.emplace_back();
      list_ = &v.stmt_lists_[v.stmt_lists_in_use_++];
      list_->clear();
    }
    BorrowedStmts(const BorrowedStmts&) = delete;
    BorrowedStmts& operator=(const BorrowedStmts&) = delete;
    ~BorrowedStmts() { v_.stmt_lists_in_use_--; }
    std::vector<Stmt>& list() { return *list_; }

   private:
    Visitor& v_;
    std::vector<Stmt>* list_;
  };
  /// Depth of class bodies (private names resolve there).
  uint32_t class_depth = 0;
  /// An instance field initialiser that moves into the constructor (class
  /// fields as assignments): the names it reads from outside its class
  /// body, each of which a constructor parameter or local would capture.
  struct MovedInitializer {
    Scope* class_body = nullptr;
    std::string_view field;
    std::vector<std::pair<std::string_view, Loc>> outer_names;
  };
  std::vector<MovedInitializer*> moved_initializers;
  /// Notes a name found in `found_in` (null: a global) for the moved
  /// initialisers being visited that it reaches out of.
  void noteMovedInitializerName(std::string_view name, Loc loc, Scope* found_in);
  /// The parameter and body scopes of the function visited last.
  Scope* last_fn_args_scope = nullptr;
  Scope* last_fn_body_scope = nullptr;
  /// Inside a TypeScript enum initialiser: shifts, bitwise operators and
  /// `**` fold too.
  bool fold_all_numbers = false;
  /// Offsets where lines begin, for JSX development line numbers.
  std::vector<uint32_t> line_starts;
  /// The line lineOf found last (1-based; 0 before the first).
  size_t last_line_ = 0;
  /// The keys every JSX call of the module writes ("children", "fileName",
  /// "lineNumber"): one string each, shared by all elements (strings are
  /// never changed in place once made).
  std::optional<Expr> jsx_children_key, jsx_file_name_key, jsx_line_number_key;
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
  /// A label named by a strict reserved word, or inside one of its name.
  void checkLabelName(Loc loc, std::string_view name);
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
    /// Inside a function that is no arrow: `new.target` has a meaning.
    bool allows_new_target = false;
    uint32_t try_depth = 0;
  };
  FnVisit fn_visit;
  /// `for (init in value) body` and `for (init of value) body`.
  template <class Loop>
  void visitForInOf(Loop& s, Loc loc) {
    pushScopeForVisitPass(Scope::Kind::block, loc);
    // `for (x of list)`: the expression is written on every turn.
    if (auto* target = s.init.data.template as<S::SExpr>())
      target->value = visitAssignTarget(target->value);
    else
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
  void checkDuplicate(Binding b, js_ast::NameMap<bool>& seen);
  /// An expression statement that is exactly the "use strict" directive.
  bool isUseStrictDirective(Stmt s) const;
  /// A declared name that the module's or class's strictness reserves.
  void checkReservedDeclaration(Ref ref, Loc loc);
  /// "use strict" in the body of a function with defaults, patterns or a
  /// rest parameter is an error.
  void checkUseStrictParams(const List<js_ast::Arg>& args, const List<Stmt>& body, bool hasRest);
  /// A "use strict" directive makes the function's own name and parameters
  /// strict too: `function eval(a) { "use strict"; }` is an error, where
  /// the code around it is sloppy.
  void checkNamesOfStrictFunction(const std::optional<js_ast::LocRef>& name, const List<js_ast::Arg>& args,
                                  const List<Stmt>& body);
  void checkStrictName(Ref ref, Loc loc);
  void checkStrictBindingNames(Binding b);
  /// `[eval] = x` and `({ arguments } = x)` in strict code.
  void checkStrictAssignedNames(Expr target);
  void visitClass(js_ast::Class& cls, Loc loc);
  void lowerAutoAccessors(js_ast::Class& cls);
  void lowerClassFields(js_ast::Class& cls, Loc loc);
  /// `constructor(...) {...}` of a class body.
  static bool isConstructor(const js_ast::Property& prop);
  /// Whether the instance field `prop` becomes an assignment in the
  /// constructor.
  bool becomesConstructorAssignment(const js_ast::Property& prop) const;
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
  /// An element of such a pattern: a name, member access or nested pattern
  /// that is written, not read (defines stay off it).
  Expr visitAssignTarget(Expr target);
  void reportCommaAfterRest(Loc comma) {
    if (comma.start > 0) p.addError(Range{comma, 1}, "Unexpected \",\" after rest pattern");
  }
  /// A chain of member accesses, calls and tagged templates (`a.b(c)[d].e …`) walked down its
  /// targets and back up, without recursion per link; `member_chain` holds
  /// the links waiting for their visited target, with the call state to
  /// restore.
  Expr visitMemberChain(Expr e);
  struct MemberLink {
    Expr expr;
    /// What the link calls or reads from, before its visit.
    Expr target;
    bool saved_import_is_caught;
    const void* saved_call_target;
  };
  /// A call, member access or tagged template: a link of a chain.
  static bool isMemberLink(Expr e);
  /// Sets the call state that the link's target is visited with.
  [[gnu::always_inline]] inline MemberLink openMemberLink(Expr e);
  /// The link with its visited target, visited itself (the call state
  /// restored).
  [[gnu::always_inline]] inline Expr closeMemberLink(const MemberLink& link, Expr target);
  std::vector<MemberLink> member_chain;
  Expr visitDotAfterTarget(Expr e);
  Expr visitIndexAfterTarget(Expr e);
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
  Expr visitCallAfterTarget(Expr e);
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
  /// A left-nested chain (`a + b + c …`, thousands of links in minified
  /// code) is visited from its innermost link out, without recursion per
  /// link; `binary_chain` holds the links waiting for their left operand.
  Expr visitBinary(Expr e);
  Expr visitBinaryLink(Expr e, bool leftVisited);
  std::vector<Expr> binary_chain;
  Expr visitIf(Expr e);
  Expr visitJSX(Expr e);
  /// `require` of a literal, or of a conditional of literals, made into
  /// import records; `whole`: `arg` is the call's own argument (anything
  /// else leaves the call as it is).
  Expr transposeRequire(Expr arg, Loc loc, Ref requireRef, bool whole = true);
  Expr importOf(Expr e);
  Expr transposeImport(Expr e);
  /// A build writes only the files import paths name: the `import()` or
  /// `require()` whose keyword stands at `at` loads a computed path, whose
  /// files it says are not built.
  void warnComputedImport(Loc at, bool dynamic);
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
  const options::DefineTable* defines() const { return p.define; }
};

}  // namespace qir::js_parser
