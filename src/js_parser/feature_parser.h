#pragma once
// FeatureParser<Features>: the parser record of one parser instance and the
// declarations of every parse-pass operation. The parser is generic over a
// compile-time feature set (TypeScript, JSX, React fast refresh, scan-only);
// each feature set is one explicit instantiation (instances_*.cpp). The
// bodies live in the parse_*_impl.h headers, which only those files include.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "global/error.h"
#include "js_ast/arena.h"
#include "js_ast/ast.h"
#include "js_ast/import_record.h"
#include "js_ast/part.h"
#include "js_ast/scope.h"
#include "js_ast/symbol.h"
#include "js_lexer/lexer.h"
#include "js_ast/module_ast.h"
#include "js_parser/parser_options.h"
#include "options/defines.h"
#include "js_ast/runtime_imports.h"
#include "logger/logger.h"

namespace qir::js_parser {

using js_ast::Arena;
using js_ast::Binding;
using js_ast::Expr;
using js_ast::List;
using js_ast::ExportsKind;
using js_ast::Loc;
using js_ast::LocRef;
using js_ast::ModuleAst;
using js_ast::Op;
using js_ast::Range;
using js_ast::Ref;
using js_ast::ScanPassResult;
using js_ast::Scope;
using js_ast::ScopeStorage;
using js_ast::Stmt;
using js_ast::Symbol;
using js_lexer::T;
using Level = js_ast::Op::Level;

namespace E = js_ast::E;
namespace S = js_ast::S;
namespace B = js_ast::B;
namespace runtime = js_ast::runtime;

/// The deepest nesting of statements, expressions, patterns, types and JSX
/// elements that a file may have; deeper input is a located error.
inline constexpr uint32_t kMaxNestingDepth = 1024;

/// How `await` and `yield` are read in the current function.
enum class KeywordMode : uint8_t { as_identifier = 0, as_operator = 1, forbidden = 2 };

/// The `await` and `yield` expressions met in what may be an arrow's
/// parameter list (length 0: none).
struct ArrowParamErrors {
  Range await_range;
  Range yield_range;
};

/// How the current function reads `await`, `yield` and `super`.
struct FnOrArrowDataParse {
  Range async_range;
  KeywordMode await_mode = KeywordMode::as_identifier;
  KeywordMode yield_mode = KeywordMode::as_identifier;
  bool allow_super_call = false;
  /// Inside a method, a class field or a static block: `super.x` reads the
  /// home object's prototype.
  bool allow_super_property = false;
  bool is_top_level = false;
  bool is_constructor = false;
  bool is_typescript_declare = false;
  bool allow_missing_body_for_type_script = false;
  bool allow_ts_decorators = false;
  bool track_arrow_arg_errors = false;
  /// Directly inside a class `static { ... }` block (`return` is an error).
  bool is_class_static_block = false;
  ArrowParamErrors arrow_arg_errors;
};

/// Errors held back while a bracketed literal may still become a pattern.
struct PendingExprErrors {
  std::optional<Range> bad_default_range;
  std::optional<Range> bad_question_range;
  std::optional<Range> array_spread_range;
};

/// Bit 0: the expression is a decorator, so `[` ends it.
struct ExprFlags {
  bool in_decorator = false;
};

struct ParenExprOptions {
  Range async_range;
  bool is_async = false;
  bool force_arrow = false;
};

/// Which declarations a statement position allows.
enum class LexicalDecl : uint8_t { forbid = 0, allow_all = 1, allow_fn_inside_if = 2, allow_fn_inside_label = 3 };

struct DeferredTsDecorators {
  List<Expr> values;
  /// The scope order length before the decorators were read.
  size_t scope_index = 0;
};

struct ParseStatementOptions {
  std::optional<DeferredTsDecorators> ts_decorators;
  LexicalDecl lexical_decl = LexicalDecl::forbid;
  bool is_module_scope = false;
  bool is_namespace_scope = false;
  bool is_export = false;
  bool is_name_optional = false;
  bool is_typescript_declare = false;
};

struct ParseClassOptions {
  List<Expr> ts_decorators;
  bool allow_ts_decorators = false;
  bool is_typescript_declare = false;
};

struct PropertyOptions {
  Range async_range;
  bool is_async = false;
  bool is_generator = false;
  bool is_static = false;
  bool is_class = false;
  bool class_has_extends = false;
  bool allow_ts_decorators = false;
  List<Expr> ts_decorators;
};

/// A recorded scope: where its construct begins and the scope.
struct ScopeOrder {
  Loc loc;
  Scope* scope = nullptr;
};

/// The result of parseExprOrLetStmt.
struct ExprOrLetStmt {
  std::optional<Stmt> stmt;
  List<js_ast::Decl> decls;
  Expr expr;
};

struct ExprBindingTuple {
  std::optional<Binding> binding;
  std::optional<Expr> expr;
};

/// What a strict-mode report is about.
enum class StrictModeFeature : uint8_t {
  eval_or_arguments,
  reserved_word,
  /// Found by the visit pass in code that is strict without a directive.
  with_statement,
  delete_bare_identifier,
  eval_or_arguments_assignment,
  /// `010`, `"\033"`: fine in sloppy code only.
  legacy_octal_literal,
  legacy_octal_escape,
};


template <ParserFeatures F>
class FeatureParser {
 public:
  static constexpr bool kTypeScript = F.typescript;
  static constexpr bool kJSX = F.jsx;
  static constexpr bool kReactFastRefresh = F.react_fast_refresh;
  static constexpr bool kScanOnly = F.scan_only;

  FeatureParser(const ParserOptions& options, js_lexer::Lexer lexer, logger::Log& log, const logger::Source& source,
            const options::DefineTable* define, Arena& arena);
  FeatureParser(const FeatureParser&) = delete;
  FeatureParser& operator=(const FeatureParser&) = delete;

  // --- Driver (parse_driver_impl.h) -----------------------------------------
  /// The whole pipeline for one file.
  Result<ModuleAst> parseModule();
  /// `name`, or `name_1`, `name_2`, …: the first that the source text does
  /// not contain and that no earlier call returned, for generated bindings.
  std::string_view freshName(std::string_view name);
  /// The parse pass and everything before the visit pass: scope order,
  /// strict mode, hoisting, the generated and JSX symbols.
  Result<List<Stmt>> parseAndPrepare();
  /// The visit pass, the parts and the module syntax tree.
  Result<ModuleAst> visitAndAssemble(List<Stmt> stmts);
  /// The module's form, known after the visit pass: module syntax makes an
  /// ES module; otherwise a CommonJS sign makes a CommonJS body, as Node.js
  /// takes a file without a "type" (see the definition).
  ExportsKind exportsKind() const;
  /// A free name the module reads (a CommonJS variable it does not
  /// declare), or none.
  std::optional<Ref> freeNameRead(std::string_view name) const;
  /// What a statement of a directive prologue is, by its source text.
  enum class Directive : uint8_t { none, other, escaped, use_strict, use_asm };
  Directive directiveOf(Stmt stmt) const;
  /// Every call the parse pass builds.
  Expr newCallExpr(const E::Call& call, Loc loc);
  /// The part that imports the JSX runtime functions the file uses.
  Result<void> addJSXImportPart(std::vector<js_ast::Part>& leading, bool& refreshImported);
  /// The scan-only parse: every statement, no visit pass; the import
  /// records go to `result`.
  Result<void> scanModule(ScanPassResult& result);

  // --- Scopes and symbols (parse_scope_impl.h) -------------------------------
  size_t pushScopeForParsePass(Scope::Kind kind, Loc loc);
  void popScope();
  void popAndDiscardScope(size_t scopeIndex);
  void popAndFlattenScope(size_t scopeIndex);
  void discardScopesUpTo(size_t scopeIndex);
  Ref newSymbol(Symbol::Kind kind, std::string_view name);
  Ref declareSymbol(Symbol::Kind kind, Loc loc, std::string_view name);
  Ref storeNameInRef(std::string_view name);
  /// storeNameInRef for a name that is not in the source text, out of the
  /// line of every identifier.
  [[gnu::noinline]] Ref storeAllocatedName(std::string_view name);
  std::string_view loadNameFromRef(Ref ref) const;
  void markStrictModeFeature(StrictModeFeature feature, Range range, std::string_view detail);
  /// The file is an ES module (an import, an export or a top-level await
  /// made it strict); known from the visit pass on.
  bool isModuleCode() const {
    using SK = js_ast::StrictModeKind;
    SK kind = module_scope->strict_mode;
    return kind == SK::implicit_strict_mode_import || kind == SK::implicit_strict_mode_export ||
           kind == SK::implicit_strict_mode_top_level_await;
  }
  /// Notes a legacy octal literal or escape (`010`, `"\033"`) of the current
  /// token: an error in strict code. Strictness can come later (a directive
  /// after it, an `import` further down), so sloppy-looking cases wait for
  /// reportLegacyOctals() at the end of the parse pass.
  void noteLegacyOctal(StrictModeFeature feature, Range range);
  void reportLegacyOctals();
  /// The number of the current numeric token, its legacy forms noted.
  E::Number currentNumber();
  [[noreturn]] void panic(std::string_view message);
  /// The parser state that parsing ahead changes, for a look-ahead that
  /// parses code in earnest, quietly, and then takes it all back: the
  /// lexer, the scopes and symbols made, the records and the flags.
  struct Checkpoint {
    js_lexer::Lexer lexer;
    Scope* scope;
    size_t scope_children;
    Scope::MemberMap scope_members;
    size_t scopes_in_order;
    size_t symbols;
    size_t ts_use_counts;
    size_t allocated_names;
    size_t import_records;
    size_t import_records_for_current_part;
    size_t pending_legacy_octals;
    size_t super_call_locs;
    size_t msgs;
    uint64_t errors;
    uint64_t warnings;
    Loc nested_super_call;
    Range top_level_await_keyword;
    Range import_keyword;
    Range export_keyword;
    FnOrArrowDataParse fn_or_arrow_data_parse;
    int32_t latest_arrow_arg_loc;
    int32_t forbid_suffix_after_as_loc;
    int32_t after_arrow_body_loc;
    int32_t arrow_params_start;
    uint32_t depth;
    uint32_t forbid_arrow_return_type_depth;
    bool allow_in;
    bool allow_private_identifiers;
    bool latest_return_had_semicolon;
    bool has_import_meta;
    bool saw_jsx;
    bool runtime_used;
    bool jsx_warned_key_before_spread;
    bool template_invalid_escape;
    bool in_conditional_extends;
  };
  Checkpoint checkpoint() const;
  void rewind(const Checkpoint& c);

  // --- Expressions (parse_expr_impl.h, parse_suffix_impl.h, parse_arrow_impl.h,
  // parse_fn_impl.h) -----------------------------------------------------------
  Result<Expr> parseExprCommon(Level level, PendingExprErrors* errors, ExprFlags flags);
  Result<Expr> parseExpr(Level level) { return parseExprCommon(level, nullptr, {}); }
  Result<Expr> parseSuffix(Expr left, Level level, PendingExprErrors* errors, ExprFlags flags);
  Result<Expr> parsePrefix(Level level, PendingExprErrors* errors, ExprFlags flags);
  Result<Expr> parseArrayLiteral(Loc loc, PendingExprErrors* errors);
  Result<Expr> parseObjectLiteral(Loc loc, PendingExprErrors* errors);
  Result<Expr> parseAngleBracket(Loc loc, Level level, PendingExprErrors* errors, ExprFlags flags);
  Result<Expr> parseIdentifierExpr(Loc loc, Level level, PendingExprErrors* errors);
  Result<Expr> parseParenExpr(Loc loc, Level level, ParenExprOptions options);
  ExprBindingTuple convertExprToBindingAndInitializer(Expr expr, std::vector<Loc>& invalid, bool isRest);
  bool isParenthesizedArrowParam(Loc loc) const;
  /// Where the parameters of the arrow being converted start (after its "(").
  int32_t arrow_params_start_ = 0;
  std::optional<Binding> convertExprToBinding(Expr expr, std::vector<Loc>& invalid);
  Result<E::Arrow> parseArrowBody(List<js_ast::Arg> args, FnOrArrowDataParse data);
  /// `x => …` at `loc` with the one parameter `param`, the lexer at "=>";
  /// an async one reads `await` as an operator.
  Result<Expr> parseArrowOfOneParam(Binding param, Loc loc, bool is_async);
  /// The parameters of an arrow from the items of a parenthesised list;
  /// the places that cannot be parameters go to `invalid`.
  List<js_ast::Arg> arrowArgsFromItems(const List<Expr>& items, std::vector<Loc>& invalid);
  /// At the ":" after `(items)` in a conditional's first branch: whether
  /// `(items): R => body` is an arrow that a ":" follows (then it is the
  /// branch), found by parsing it ahead and taking that back.
  bool arrowWithReturnTypeEndsBeforeColon(const List<Expr>& items, int32_t paramsStart, bool isAsync);
  void logExprErrors(const PendingExprErrors& errors);
  /// A literal's held-back errors: logged at the top, else handed to the
  /// enclosing literal, which may still become a binding pattern.
  void logOrDeferExprErrors(const PendingExprErrors& own, PendingExprErrors* outer);
  void logArrowArgErrors(const ArrowParamErrors& errors);
  void maybeCommaSpreadError(std::optional<Loc> loc);
  bool willNeedBindingPattern() const;
  Result<js_ast::Fn> parseFn(std::optional<LocRef> name, FnOrArrowDataParse data);
  Result<js_ast::FnBody> parseFnBody(FnOrArrowDataParse data);
  Result<Expr> parseFnExpr(Loc loc, bool isAsync, Range asyncRange);
  Result<Expr> parseAsyncPrefixExpr(Range asyncRange, Level level);
  Result<Expr> parseYieldExpr(Loc loc);
  Result<List<Expr>> parseCallArgs();
  Result<List<E::TemplatePart>> parseTemplateParts(bool tagged);
  Result<Expr> parseImportExpr(Loc loc, Level level);
  Result<Expr> parseStringLiteral();
  E::String currentString(bool raw);

  // --- Classes and properties (parse_class_impl.h) ----------------------------
  Result<Stmt> parseClassStmt(Loc loc, ParseStatementOptions& opts);
  Result<js_ast::Class> parseClass(Range classKeyword, std::optional<LocRef> name, ParseClassOptions opts);
  Result<std::optional<js_ast::Property>> parseClassStaticBlock(Loc loc);
  Result<std::optional<js_ast::Property>> parseProperty(js_ast::Property::Kind kind, PropertyOptions opts,
                                                        PendingExprErrors* errors);
  std::string keyNameForError(Expr key);

  // --- Statements (parse_stmt_impl.h) -----------------------------------------
  Result<List<Stmt>> parseStmtsUpTo(T end, ParseStatementOptions& opts);
  Result<Stmt> parseStmt(ParseStatementOptions& opts);
  Result<Stmt> parseStmtInner(ParseStatementOptions& opts);
  Result<Stmt> parseFnStmt(Loc loc, ParseStatementOptions& opts, std::optional<Range> asyncRange);
  Result<ExprOrLetStmt> parseExprOrLetStmt(ParseStatementOptions& opts);
  /// At `using` or `await`: moves past the words of a `using` or `await
  /// using` declaration and gives its kind; nothing when it is none.
  Result<std::optional<S::Local::Kind>> scanUsingDeclaration();
  std::optional<LocRef> parseLabelName();
  Result<Stmt> parseForStmt(Loc loc);
  Result<Stmt> parseTryStmt(Loc loc);
  Result<Stmt> parseSwitchStmt(Loc loc);
  Result<Stmt> parseExprOrLabelStmt(Loc loc, ParseStatementOptions& opts);
  Result<Stmt> parseTypeScriptStmtWord(Loc loc, ParseStatementOptions& opts, Expr expr, std::string_view word);

  // --- Declarations and patterns (parse_stmt_impl.h) ---------------------------
  Result<List<js_ast::Decl>> parseAndDeclareDecls(Symbol::Kind kind, const ParseStatementOptions& opts);
  Result<Binding> parseBinding();
  void declareBinding(Symbol::Kind kind, Binding& binding, const ParseStatementOptions& opts);
  void requireInitializers(const List<js_ast::Decl>& decls);
  void forbidInitializers(const List<js_ast::Decl>& decls, std::string_view word);
  /// `var [a];` and `let {b};` outside a for-in or for-of head.
  void requirePatternInitializers(const List<js_ast::Decl>& decls);

  // --- Assignment targets (parse_targets_impl.h) -------------------------------
  /// What may stand left of an assignment: a pattern only for `=` and the
  /// head of a for-in or for-of loop.
  enum class TargetKind : uint8_t { simple, pattern };
  /// Reports "Invalid assignment target" at each part of `target` that
  /// cannot be assigned to. Parsing goes on.
  void checkAssignTarget(Expr target, TargetKind kind);
  bool isSimpleAssignTarget(Expr target) const;
  void extractDeclsForBinding(Binding binding, List<js_ast::Decl>& decls);

  // --- Module forms (parse_module_impl.h) ------------------------------------
  Result<Stmt> parseImportStmt(Loc loc, ParseStatementOptions& opts);
  Result<Stmt> parseExportStmt(Loc loc, ParseStatementOptions& opts);
  Result<Stmt> parseExportDefault(Loc loc, ParseStatementOptions& opts);
  Result<Stmt> parseDecoratedStmt(Loc loc, ParseStatementOptions& opts);
  Result<Stmt> finishEsImport(Loc loc, S::Import stmt, bool isBare);
  struct Clause {
    List<js_ast::ClauseItem> items;
    bool is_single_line = false;
    /// Items left out because they name types only (`{ type X }`).
    bool had_type_only_items = false;
  };
  Result<Clause> parseImportClause();
  /// At the word `type` in a clause: steps over it when it marks a
  /// type-only item and says so.
  Result<bool> skipInlineTypeModifier();
  Result<Clause> parseExportClause();
  Result<std::string_view> parseClauseAlias();
  struct PathLiteral {
    Loc loc;
    std::string_view text;
  };
  Result<PathLiteral> parsePath();
  /// Steps over import attributes after a module path.
  Result<std::string_view> parseImportAttributes();
  LocRef createDefaultName(Loc loc);
  std::string_view namespaceNameForPath(std::string_view prefix, std::string_view path);

  // --- TypeScript (parse_ts_impl.h) ------------------------------------------
  struct SkipTypeOptions {
    bool is_return_type = false;
  };
  Result<void> skipTypeScriptType(Level level) { return skipTypeScriptTypeWithOpts(level, {}); }
  Result<void> skipTypeScriptTypeWithOpts(Level level, SkipTypeOptions opts);
  Result<void> skipTypeScriptTypePrefix(SkipTypeOptions opts);
  Result<void> skipTypescriptReturnType() { return skipTypeScriptTypeWithOpts(Level::lowest, {true}); }
  Result<void> skipTypeScriptObjectType();
  Result<void> skipTypescriptFnArgs();
  Result<void> skipTypeScriptBinding();
  Result<void> skipTypeScriptParenOrFnType();
  Result<void> skipTypeScriptTypeParameters();
  Result<bool> skipTypeScriptTypeArguments(bool isInsideJSXElement);
  bool trySkipTypeScriptTypeArgumentsWithBacktracking();
  /// After the `>` of type arguments in an expression: whether they are
  /// type arguments rather than a comparison.
  bool canFollowTypeArgumentsInExpression() const;
  bool trySkipTypeScriptArrowReturnTypeWithBacktracking();
  bool trySkipTypeScriptArrowArgsWithBacktracking();
  Result<void> skipTypeScriptTypeStmt(ParseStatementOptions opts);
  Result<void> skipTypeScriptInterfaceStmt(ParseStatementOptions opts);
  Result<Stmt> parseTypeScriptNamespaceStmt(Loc loc, ParseStatementOptions& opts);
  Result<Stmt> parseTypescriptEnumStmt(Loc loc, ParseStatementOptions& opts);
  Result<Stmt> parseTypeScriptImportEqualsStmt(Loc loc, ParseStatementOptions& opts, Loc nameLoc,
                                               std::string_view name);
  Result<List<Expr>> parseTypeScriptDecorators();

  // --- JSX (parse_jsx_impl.h) ----------------------------------------------------
  struct JSXTag {
    std::optional<Expr> data;
    Range range;
    std::string_view name;
  };
  Result<JSXTag> parseJSXTag();
  Result<Expr> parseJSXPropValueIdentifier(int32_t& previousStringWithBackslashLoc);
  Result<Expr> parseJSXElement(Loc loc);

  // --- Visit-pass services (visit_services_impl.h, visit_impl.h) ------------------
  uint32_t addImportRecord(js_ast::ImportKind kind, Loc loc, std::string_view text);
  uint32_t addImportRecordByRange(js_ast::ImportKind kind, Range range, std::string_view text);
  /// Forced inline: every bound identifier counts a use, and left to itself
  /// the compiler calls it out of line from some of the parse's hot paths.
  [[gnu::always_inline]] void recordUsage(Ref ref) {
    if (!control_flow_dead) {
      symbols[ref.innerIndex()].use_count_estimate++;
      symbol_uses[ref].count_estimate++;
    }
    if constexpr (kTypeScript) ts_use_counts[ref.innerIndex()]++;
  }
  void hoistSymbols(Scope* scope);
  Ref declareCommonJSSymbol();
  Result<void> visitStmts(List<Stmt>& stmts);

  Expr callUnbundledRequire(List<Expr> args);
  /// A call of the runtime helper at index `helper` of `runtime_imports`.
  Expr callRuntimeHelper(uint16_t helper, std::string_view name, List<Expr> args, Loc loc);
  Expr callRuntime(List<Expr> args);
  Result<ModuleAst> toAST(std::vector<js_ast::Part> parts, ExportsKind kind, std::optional<Expr> wrapper);

  // --- Small helpers -------------------------------------------------------------
  T tok() const { return lexer.token; }
  Loc tokLoc() const { return Loc{static_cast<int32_t>(lexer.start)}; }
  Range tokRange() const;
  bool nl() const { return lexer.has_newline_before; }
  std::string_view raw() const { return lexer.raw(); }
  bool isIdentifierOrKeyword() const {
    return lexer.token == T::t_identifier || lexer.token >= T::t_escaped_keyword;
  }
  Result<void> next() {
    size_t msgs = log.msgs.size();
    uint64_t errors = log.errors;
    int32_t lastError = lexer.last_error_loc;
    auto r = lexer.next();
    if (r.ok()) [[likely]] {
      template_invalid_escape_ = false;
      return r;
    }
    return recoverTemplateToken(r.error(), msgs, errors, lastError);
  }
  /// A template whose text holds an escape that only a tagged template may
  /// have is read as raw text; the untagged reader then reports it.
  Result<void> recoverTemplateToken(Error error, size_t msgs, uint64_t errors, int32_t lastError);
  Result<void> rescanTemplateContinuation();
  /// The current template token holds such an escape.
  bool template_invalid_escape_ = false;
  Result<void> expect(T t) { return lexer.expect(t); }
  /// expect() through the parser's own next(), for a token a tagged
  /// template may follow.
  Result<void> expectThenNext(T t) {
    if (lexer.token != t) QIR_TRY_VOID(lexer.expected(t));
    return next();
  }
  Result<void> expected(T t) { return lexer.expected(t); }
  Result<void> semicolon() { return lexer.expectOrInsertSemicolon(); }
  Error unexpected() {
    lexer.unexpected();
    return Error::SyntaxError;
  }
  /// The loops over list members (statements, class and type members,
  /// clauses, JSX attributes and children) step over recorded errors, so a
  /// member that consumed no token would repeat forever: each iteration
  /// calls this first, which fails when the token has not moved since the
  /// last one.
  struct Progress {
    uint32_t last = UINT32_MAX;
  };
  Result<void> requireProgress(Progress& p) {
    if (lexer.start == p.last) {
      if (lexer.log_disabled) return Error::Backtrack;
      lexer.unexpected();
      return Error::SyntaxError;
    }
    p.last = lexer.start;
    return success();
  }
  /// The current token's found text ("end of file" at the end).
  std::string_view foundText() const;
  Range rangeOfIdentifier(Loc loc) const;
  void addError(Range r, std::string text);
  void addErrorWithNote(Range r, std::string text, Range noteRange, std::string note);
  void addWarning(Range r, std::string text);
  /// Counts one level of nesting; an error past the limit.
  Result<void> enterNesting() {
    if (++depth_ > kMaxNestingDepth) [[unlikely]]
      return nestedTooDeeply();
    return success();
  }
  /// The error of enterNesting, out of the line that every expression takes.
  Error nestedTooDeeply();
  void leaveNesting() { depth_--; }

  template <class P>
  Expr newExpr(const P& payload, Loc loc) {
    return Expr::init(payload, loc);
  }
  template <class P>
  Stmt newStmt(const P& payload, Loc loc) {
    return Stmt::init(payload, loc);
  }
  template <class P>
  Binding newBinding(const P& payload, Loc loc) {
    return Binding::alloc(arena, payload, loc);
  }
  Expr identExpr(std::string_view name, Loc loc) { return newExpr(E::Identifier(storeNameInRef(name)), loc); }

  // --- The parser record -------------------------------------------------------------
  Arena& arena;
  ParserOptions options;
  logger::Log& log;
  const logger::Source& source;
  const options::DefineTable* define;
  js_lexer::Lexer lexer;

  bool allow_in = true;
  bool allow_private_identifiers = false;
  bool latest_return_had_semicolon = false;
  bool has_import_meta = false;
  bool module_is_strict = false;
  struct PendingLegacyOctal {
    StrictModeFeature feature;
    Range range;
    Scope* scope;
  };
  std::vector<PendingLegacyOctal> pending_legacy_octals;
  bool jsx_warned_key_before_spread = false;
  bool declare_export_in_namespace = false;
  /// A JSX element was parsed.
  bool saw_jsx = false;
  bool runtime_used = false;
  bool control_flow_dead = false;
  Range top_level_await_keyword;
  FnOrArrowDataParse fn_or_arrow_data_parse;
  std::vector<std::string_view> allocated_names;
  int32_t latest_arrow_arg_loc = -1;
  int32_t forbid_suffix_after_as_loc = -1;
  int32_t after_arrow_body_loc = -1;

  std::shared_ptr<ScopeStorage> scope_storage = std::make_shared<ScopeStorage>();
  Scope* current_scope = nullptr;
  Scope* module_scope = nullptr;
  /// A top-level `var` and function of one name: an error in an ES module.
  struct NameClash {
    Loc loc;
    Loc first_loc;
    std::string_view name;
  };
  std::vector<NameClash> module_function_var_clashes;
  std::vector<Scope*> scopes_in_order_for_part;
  std::vector<Symbol> symbols;
  std::vector<uint32_t> ts_use_counts;

  Ref exports_ref = Ref::None;
  Ref require_ref = Ref::None;
  Ref module_ref = Ref::None;
  Ref import_meta_ref = Ref::None;
  Ref hmr_module_ref = Ref::None;
  std::optional<Ref> sentinel_ref;
  runtime::Imports runtime_imports;

  struct JSXSymbols {
    Ref filename = Ref::None;
    Ref jsx = Ref::None;
    Ref jsxs = Ref::None;
    Ref factory = Ref::None;
    Ref fragment = Ref::None;
    Ref automatic_namespace = Ref::None;
    Ref classic_namespace = Ref::None;
    Ref refresh_runtime = Ref::None;
  } jsx_symbols;

  std::vector<Stmt> require_imports;
  js_ast::RefMap<js_ast::SymbolUse> symbol_uses;
  std::vector<js_ast::DeclaredSymbol> declared_symbols;
  std::unordered_map<std::string_view, bool> local_type_names;
  std::vector<js_ast::ImportRecord> import_records;
  std::vector<uint32_t> import_records_for_current_part;
  /// Where the `super(...)` calls of the constructors being parsed start.
  std::vector<Loc> super_call_locs;
  /// Names handed out by freshName.
  std::vector<std::string_view> fresh_names;
  Loc nested_super_call{-1};
  static constexpr std::string_view kNestedSuperMessage =
      "A \"super\" call must be a statement of the constructor itself when the class has parameter properties "
      "or initialized fields";
  /// The `#!` line the file starts with, printed first again.
  std::string_view hashbang;
  Range import_keyword;
  Range export_keyword;
  /// A `return` outside every function (set by the visit pass): the file
  /// is a CommonJS module body.
  bool has_top_level_return = false;
  /// A `this` outside every function and block: where Node.js runs the
  /// file as CommonJS, its exports.
  bool top_level_this = false;
  /// A call of the free name `require` with one argument, as Node.js's
  /// takes (set by the visit pass, which makes a string's require an
  /// import and so counts no use of the name; an AMD loader's `require`
  /// takes a list and a callback).
  bool calls_free_require = false;
  Range class_keyword;
  std::unordered_map<Ref, std::unordered_map<std::string_view, LocRef>> import_items_for_namespace;
  js_ast::RefSet is_import_item;
  std::vector<std::pair<Ref, js_ast::NamedImport>> named_imports;
  std::vector<std::pair<std::string_view, js_ast::NamedExport>> named_exports;
  /// Position of each name in `named_exports`: a package index re-exports
  /// thousands of names, and each is checked for a duplicate.
  std::unordered_map<std::string_view, size_t> named_export_index;
  std::vector<std::optional<ScopeOrder>> scopes_in_order;
  /// The present scope-order entries the visit pass takes from the front.
  std::vector<ScopeOrder> scope_order_to_visit;
  size_t scope_order_visit_pos = 0;
  struct Relocated {
    Loc loc;
    Ref ref;
  };
  std::vector<Relocated> relocated_top_level_vars;

 private:
  uint32_t depth_ = 0;
  /// The nesting depth of a conditional's first branch, where a
  /// parenthesised list takes no arrow return type (0: none).
  uint32_t forbid_arrow_return_type_depth_ = 0;
  /// Skipping the `extends` type of a conditional type.
  bool in_conditional_extends_ = false;
  /// Inside arrowWithReturnTypeEndsBeforeColon: a nested case takes the
  /// plain reading, so look-aheads never nest.
  bool looking_ahead_for_arrow_ = false;
  std::string_view sourceContents() const;
};

/// RAII guard for one level of nesting.
template <class P>
struct NestingScope {
  P& p;
  explicit NestingScope(P& p) : p(p) {}
  ~NestingScope() { p.leaveNesting(); }
};

}  // namespace qir::js_parser
