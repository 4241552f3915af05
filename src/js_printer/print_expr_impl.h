/*
 * Turns an expression tree into JavaScript text that parses back to the same tree. printExpr
 * dispatches on the node's tag; the caller hands down a level and flags, and a node that binds no
 * tighter than the level, or that the flags forbid, puts itself in parentheses. Member chains and
 * left-nested binary chains run on explicit stacks instead of recursion. Several fields hold
 * output positions (statement start, arrow body start, end of a number, regular expression or
 * operator), and a later print compares them with the current position to decide on a space or
 * parentheses, so a position must be recorded right where it applies.
 */
#pragma once
// Expression printing of Printer (included by the instance files).

#include <cmath>

#include "js_printer/printer.h"

namespace qir::js_printer {

using namespace js_ast;
namespace F = expr_flags;

// Counts one level of recursion. On false nothing was counted, so the caller must return without
// calling leaveNesting; on true it must call it exactly once.
template <bool C>
bool Printer<C>::enterNesting() {
  if (depth_ >= kMaxPrintDepth) {
    // A located error beats a stack overflow: the entry point reports it.
    if (output.first_error == Error::None) output.first_error = Error::NestingTooDeep;
    // `first_error` keeps the earliest error, while `failure` is overwritten here whatever it
    // held.
    output.failure = Error::NestingTooDeep;
    return false;
  }
  depth_++;
  return true;
}

// Keeps a word from running into what stands before it: after `return` the name `x` needs a space,
// after `(` it needs none. Right after a regular expression a space is needed too, since letters
// following `/a/` would be read as its flags.
template <bool C>
void Printer<C>::printSpaceBeforeIdentifier() {
  if (output.byte_count <= 0) return;
  char c = output.getLastByte();
  bool ident = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
  if (ident || output.byte_count == regexp_end_at) printByte(' ');
}

// Looser than printSpaceBeforeIdentifier: a space goes after whatever is not already a space, a
// line feed or a zero byte. After `function* ` it therefore adds nothing, and after `function` it
// separates the name.
template <bool C>
void Printer<C>::maybePrintSpace() {
  if (output.written().empty()) return;
  char c = output.getLastByte();
  if (c != 0 && c != '\n' && c != ' ') printByte(' ');
}

// Keeps two adjacent operators from merging into another token. It acts only when nothing was
// printed since the last recorded operator: negating `-x` gives `- -x`, not `--x`. The last two
// cases avoid `-->` and `<!--`, which scripts read as HTML-like comments.
template <bool C>
void Printer<C>::printSpaceBeforeOperator(Op::Code next) {
  if (last_operator_end_at != pos()) return;
  using K = Op::Code;
  K prev = last_operator;
  bool space = false;
  if ((prev == K::un_pos || prev == K::bin_add) && (next == K::un_pos || next == K::un_pre_inc || next == K::bin_add))
    space = true;
  else if ((prev == K::un_neg || prev == K::bin_sub) &&
           (next == K::un_neg || next == K::un_pre_dec || next == K::bin_sub))
    space = true;
  else if (prev == K::un_post_dec && next == K::bin_gt)
    space = true;
  else if (prev == K::un_not && next == K::un_pre_dec && last_operator_end_at >= 2 && output.getLastLastByte() == '<')
    space = true;
  if (space) printByte(' ');
}

namespace {
/// The number prints as digits alone, so a `.` after it would be read as
/// its decimal point.
inline bool digitsOnly(double v) { return v < 1e21 && std::floor(v) == v; }
}  // namespace

// Prints a number so that it still reads as one operand at `lvl`. A negative value is printed as a
// minus sign and a magnitude, which makes it a prefix expression, so from Level::prefix up it
// takes parentheses: -5 as a member target gives `(-5)`.
template <bool C>
void Printer<C>::printNumber(double v, Level lvl) {
  if (std::isnan(v)) {
    printSpaceBeforeIdentifier();
    print("NaN");
  } else if (std::isinf(v) && v > 0) {
    printSpaceBeforeIdentifier();
    print("Infinity");
  } else if (std::isinf(v)) {
    if (lvl < Level::prefix) printSpaceBeforeIdentifier();
    // The sign test comes after the NaN and infinity tests, because NaN can carry a sign bit as
    // well. It uses signbit rather than `< 0`, so negative zero keeps its sign and prints as `-0`.
    print("(-Infinity)");
  } else if (std::signbit(v)) {
    if (lvl >= Level::prefix) {
      print("(-");
      printNonNegativeFloat(output, -v);
      print(")");
    } else {
      // The minus is an operator to whatever stands before it: a unary minus applied to the number
      // -1 must print `- -1`, since `--1` would be a decrement.
      printSpaceBeforeOperator(Op::Code::un_neg);
      print("-");
      printNonNegativeFloat(output, -v);
      if (digitsOnly(-v)) number_end_at = pos();
    }
  } else {
    printSpaceBeforeIdentifier();
    printNonNegativeFloat(output, v);
    // Remembered for closeMemberLink, which puts a space before a following dot: 5 gives `5
    // .toFixed`, while 1.5 gives `1.5.toFixed`. From 1e21 on the text has an exponent, so the dot
    // needs no space.
    if (digitsOnly(v)) number_end_at = pos();
  }
}

template <bool C>
void Printer<C>::printString(const E::String& s) {
  // The contents are escaped for this very quote, so the same `q` has to be used for both
  // delimiters and for printStringContent.
  char q = s.prefer_template ? '`' : bestQuoteCharForEString(s);
  printByte(q);
  printStringContent(output, s, q);
  printByte(q);
}

// printExpr sends tagged templates to printMemberChain, which prints the tag as a chain target and
// then calls printTemplateBody for the rest.
template <bool C>
void Printer<C>::printTemplate(const E::Template& t) {
  if (t.tag) printExpr(*t.tag, Level::postfix, F::plain_access_parent);
  printTemplateBody(t);
}

template <bool C>
void Printer<C>::printTemplateBody(const E::Template& t) {
  printByte('`');
  // A tag function can see the raw text through `strings.raw`, so escaping it afresh would change
  // what the program observes. An untagged template has just its value to keep, so its pieces may
  // be escaped anew.
  auto piece = [&](const E::String& s) {
    if (s.empty()) return;
    if (t.tag) {
      // Raw text of a tagged template, unchanged.
      if (!s.utf8.empty())
        print(s.utf8);
      else
        printQuotedUTF16(output, s.value, '`');
    } else {
      printStringContent(output, s, '`');
    }
  };
  piece(t.head);
  for (const E::TemplatePart& part : t.parts) {
    print("${");
    // The braces delimit the substitution, so it starts over at the lowest level with no flags: a
    // comma expression or an `in` inside needs no parentheses.
    printExpr(part.value, Level::lowest, 0);
    printByte('}');
    piece(part.tail);
  }
  printByte('`');
}

// Wraps a value in a call on the engine context. Level::comma keeps the value a single argument: a
// comma expression gets its own parentheses instead of becoming two arguments.
template <bool C>
void Printer<C>::printEngineAwaited(Expr value) {
  print(kEngineContext);
  print(".w(");
  printExpr(value, Level::comma, 0);
  printByte(')');
}

template <bool C>
void Printer<C>::printArrow(const E::Arrow& a, Level lvl, uint8_t flags) {
  bool wrap = lvl >= Level::assign;
  if (wrap) printByte('(');
  if (a.is_async) {
    printSpaceBeforeIdentifier();
    print("async ");
  }
  printFnArgs(a.args, a.has_rest_arg);
  print(" => ");
  const List<Stmt>& body = a.body.stmts;
  bool merged = false;
  if constexpr (C) {
    // The body is recognised by the address of its statement list, so a copied list would print as
    // an ordinary function. The null test has to stay: an empty body may have a null data pointer,
    // which would equal an unset `module_body`.
    if (options.module_body && options.module_body == body.data()) {
      print("{\n");
      indentMore();
      printBundledModuleBody(options.module_body_extra, body);
      indentLess();
      printIndent();
      printByte('}');
      merged = true;
    }
  }
  if (!merged) {
    // The flag describes the innermost function being printed. It is put back afterwards, so that
    // a `yield` that follows a nested arrow in an async generator is again treated as an async
    // one.
    const bool outer_async = std::exchange(in_async_body, a.is_async);
    // The short form needs exactly one statement, a return with a value. If the list holds
    // anything else, the arrow prints as a block even though `expression_body` is set.
    if (a.expression_body && body.size() == 1 && body[0].is(Stmt::Tag::s_return) &&
        body[0].data.s_return()->value) {
      // Set immediately before the body, so that an object literal printed at this position knows
      // it needs parentheses: `() => {}` is an empty block, `() => ({})` returns an object. In the
      // engine form the call's opening text moves the position on, and the object needs none.
      arrow_start_at = pos();
      if (!C && options.engine && a.is_async) {
        printEngineAwaited(*body[0].data.s_return()->value);
      } else {
        // The body keeps the `in` restriction of the arrow's context.
        printExpr(*body[0].data.s_return()->value, Level::comma, wrap ? 0 : (flags & F::in_forbidden));
      }
    } else {
      printBlock(body);
    }
    in_async_body = outer_async;
  }
  if (wrap) printByte(')');
}

// True for the global `eval` alone. A local variable of that name has another kind, and the
// original name is compared because the printed one may differ. A reference without a symbol gives
// false.
template <bool C>
bool Printer<C>::isUnboundEvalIdentifier(Expr e) const {
  if (!e.is(Expr::Tag::e_identifier)) return false;
  Ref ref = e.data.e_identifier()->ref();
  const Symbol* s = renamer.symbol(ref);
  return s && s->kind == Symbol::Kind::unbound && s->original_name == "eval";
}

// Must accept exactly the nodes openMemberLink can open, which treats whatever is not a call, a
// template or a dot as an index. An untagged template is therefore refused here.
template <bool C>
bool Printer<C>::isMemberLink(Expr expr) {
  using Tag = Expr::Tag;
  if (expr.is(Tag::e_call) || expr.is(Tag::e_dot) || expr.is(Tag::e_index)) return true;
  const E::Template* t = expr.data.template as<E::Template>();
  return t && t->tag;
}

template <bool C>
void Printer<C>::printMemberChain(Expr expr, Level lvl, uint8_t flags) {
  // A chain of calls, member accesses and tagged templates (`a.b(c)[d] …`) prints what comes
  // before each target from the outside in, then what follows each target
  // from the inside out: the order recursion would print in, without stack
  // per link. `member_links_` holds the links whose tail is still to print;
  // the innermost link (most chains have one) never goes there.
  size_t base = member_links_.size();
  // For `a.b(c)[d]` the index and the call are opened and stacked, the dot is opened last, `a`
  // prints, and then the tails follow as `.b`, `(c)` and `[d]`. `flags` goes in by reference and
  // comes back as the flags for the target.
  for (;;) {
    MemberLink link = openMemberLink(expr, lvl, flags);
    expr = link.target;
    lvl = Level::postfix;
    if (!isMemberLink(expr)) {
      printExpr(expr, lvl, flags);
      closeMemberLink(link);
      break;
    }
    member_links_.push_back(link);
  }
  // Arguments and indexes may hold chains of their own that use the same stack, so this loop stops
  // at the size found on entry; draining it fully would print the tails of an enclosing chain too
  // early.
  while (member_links_.size() > base) {
    // Copied and popped before it is closed: closing prints arguments, which may push to the
    // vector and move its elements.
    MemberLink link = member_links_.back();
    member_links_.pop_back();
    closeMemberLink(link);
  }
}

// Prints what must stand before the link's target (an opening parenthesis, a pure annotation, `(0,
// `), and returns what closeMemberLink needs to finish the link. `flags` is replaced by those the
// target must be printed with.
template <bool C>
typename Printer<C>::MemberLink Printer<C>::openMemberLink(Expr expr, Level lvl, uint8_t& flags) {
  MemberLink link{expr, expr, false, false};
  if (const E::Call* c = expr.data.template as<E::Call>()) {
    bool chained = c->optional_chain != OptionalChain::none;
    // A call is wrapped as the target of `new`, where its arguments would be taken for the
    // constructor's. An optional call is also wrapped under a plain access, so that the access
    // does not join the chain and get skipped with it.
    link.wrap = lvl >= Level::new_ || (flags & F::call_forbidden) || (chained && (flags & F::plain_access_parent));
    // With a member access or call after it, an annotated call needs parentheses, or the
    // annotation would be read as belonging to the longer expression.
    if (c->can_be_unwrapped_if_unused && lvl >= Level::postfix) link.wrap = true;
    if (link.wrap) printByte('(');
    if (c->can_be_unwrapped_if_unused) {
      bool atStart = statement_start_at == pos();
      print("/* @__PURE__ */ ");
      // A comment does not end the statement start: a function, object or `let` printed after it
      // would still be read as a declaration or block, so the mark moves past the comment.
      if (atStart) statement_start_at = pos();
    }
    // Compared by address when an imported name prints, so that exactly the node being called, and
    // not a name inside its arguments or a longer target, gets the `(0, …)` form. It must be set
    // before the target prints.
    current_call_target = c->target.data.pointer();
    // `eval(x)` written directly runs in the local scope. A call the tree does not mark as direct
    // prints as `(0, eval)(x)`, which runs in the global scope.
    link.indirect_eval = !c->is_direct_eval && isUnboundEvalIdentifier(c->target);
    if (link.indirect_eval) print("(0, ");
    // The target of a link inside an optional chain belongs to the same chain and must not be
    // wrapped, so it gets no flag. The target of a plain call gets one: `(a?.b)()` keeps its
    // parentheses.
    flags = link.indirect_eval || chained ? 0 : F::plain_access_parent;
    link.target = c->target;
  } else if (const E::Template* t = expr.data.template as<E::Template>()) {
    flags = F::plain_access_parent;
    link.target = *t->tag;
  } else {
    const E::Dot* dot = expr.data.template as<E::Dot>();
    OptionalChain chain = dot ? dot->optional_chain : expr.data.e_index()->optional_chain;
    if (chain != OptionalChain::none) {
      // A chain must not grow past its end: `(a?.b).c`, `new (a?.b)()`.
      link.wrap = (flags & (F::plain_access_parent | F::call_forbidden)) != 0;
      flags = link.wrap ? 0 : (flags & ~F::plain_access_parent);
    } else {
      // `call_forbidden` is kept on the way down: as the target of `new`, `a().b` prints as
      // `(a()).b`, because without parentheses `new a().b` would construct `a`.
      flags |= F::plain_access_parent;
    }
    if (link.wrap) printByte('(');
    link.target = dot ? dot->target : expr.data.e_index()->target;
  }
  return link;
}

// Prints what follows the target and closes what openMemberLink opened, in reverse order: first
// the parenthesis of an indirect eval, then the tail, then the link's own parenthesis. `?.`
// appears just where a chain starts; later links of it print as plain ones.
template <bool C>
void Printer<C>::closeMemberLink(const MemberLink& link) {
  using Tag = Expr::Tag;
  if (const E::Call* c = link.expr.data.template as<E::Call>()) {
    if (link.indirect_eval) printByte(')');
    if (c->optional_chain == OptionalChain::chain_start) print("?.");
    printByte('(');
    for (uint32_t i = 0; i < c->args.size(); i++) {
      if (i) print(", ");
      printExpr(c->args[i], Level::comma, 0);
    }
    printByte(')');
  } else if (const E::Dot* d = link.expr.data.template as<E::Dot>()) {
    // A name that is not an identifier goes in brackets as a string: `b-c` gives `a["b-c"]`, or
    // `a?.["b-c"]` at the start of a chain.
    if (isIdentifierUTF8(d->name)) {
      if (d->optional_chain == OptionalChain::chain_start) {
        print("?.");
      } else {
        if (number_end_at == pos()) printByte(' ');
        printByte('.');
      }
      print(d->name);
    } else {
      if (d->optional_chain == OptionalChain::chain_start) print("?.");
      printByte('[');
      printQuotedUTF8(output, d->name, true);
      printByte(']');
    }
  } else if (const E::Template* t = link.expr.data.template as<E::Template>()) {
    printTemplateBody(*t);
  } else {
    const E::Index& i = *link.expr.data.e_index();
    bool question = i.optional_chain == OptionalChain::chain_start;
    if (question) print("?.");
    // A private name cannot stand in brackets, so it prints after a dot or `?.` although the tree
    // holds it as an index.
    if (i.index.is(Tag::e_private_identifier)) {
      if (!question) printByte('.');
      printSymbol(i.index.data.e_private_identifier()->ref);
    } else {
      printByte('[');
      printExpr(i.index, Level::lowest, 0);
      printByte(']');
    }
  }
  if (link.wrap) printByte(')');
}

template <bool C>
void Printer<C>::printNew(const E::New& n, Level lvl, uint8_t flags) {
  bool wrap = lvl >= Level::call || (n.can_be_unwrapped_if_unused && lvl >= Level::postfix);
  if (wrap) printByte('(');
  if (n.can_be_unwrapped_if_unused) print("/* @__PURE__ */ ");
  printSpaceBeforeIdentifier();
  print("new ");
  // The first argument list after `new` belongs to the constructor, so the flag makes a call
  // within the target wrap itself.
  printExpr(n.target, Level::new_, F::call_forbidden);
  // Empty parentheses may go only where nothing follows that could bind to the target: `new X().y`
  // reads a member of the instance, `new X.y` constructs `X.y`.
  if (lvl >= Level::postfix || !n.args.empty()) {
    printByte('(');
    for (uint32_t i = 0; i < n.args.size(); i++) {
      if (i) print(", ");
      printExpr(n.args[i], Level::comma, 0);
    }
    printByte(')');
  }
  if (wrap) printByte(')');
}

// Finds the module object and member an imported name is read from, or null when the name prints
// as itself. With the engine form set, the module-form instance looks in the engine's table;
// otherwise both instances use `live_imports_`, which bindBundledImport fills.
// printBundledModuleBody also relies on this answer to publish re-exported imports as getters.
template <bool C>
const EngineBinding* Printer<C>::engineBinding(Ref ref) const {
  if constexpr (C) {
    if (live_imports_.empty()) return nullptr;
    const Symbol* s = renamer.symbol(ref);
    if (!s) return nullptr;
    auto it = live_imports_.find(s);
    return it == live_imports_.end() ? nullptr : &it->second;
  }
  if (!options.engine) {
    if (live_imports_.empty()) return nullptr;
    const Symbol* s = renamer.symbol(ref);
    if (!s) return nullptr;
    auto it = live_imports_.find(s);
    return it == live_imports_.end() ? nullptr : &it->second;
  }
  const Symbol* s = renamer.symbol(ref);
  if (!s) return nullptr;
  auto it = options.engine->imports.find(s);
  return it == options.engine->imports.end() ? nullptr : &it->second;
}

// Writes the read of the member at the place of use, so the code sees the exporter's current value
// and not a copy. A star binding is the namespace object itself and has no member to read.
template <bool C>
void Printer<C>::printEngineBinding(const EngineBinding& b, bool call_target) {
  printSpaceBeforeIdentifier();
  if (b.star) {
    print(b.ns);
    return;
  }
  // A call of an imported function has no `this`.
  if (call_target) print("(0, ");
  print(b.ns);
  if (isIdentifierUTF8(b.member)) {
    printByte('.');
    print(b.member);
  } else {
    printByte('[');
    printQuotedUTF8(output, b.member, true);
    printByte(']');
  }
  if (call_target) printByte(')');
}

// The order of the tests matters: a binding to a module object wins, then a reference without a
// symbol prints by name, then a missing import, then a member of a namespace, and last the
// symbol's own name.
template <bool C>
void Printer<C>::printImportIdentifier(const E::ImportIdentifier& id, Level lvl, uint8_t flags) {
  if (const EngineBinding* b = engineBinding(id.ref)) {
    printEngineBinding(*b, current_call_target == &id);
    return;
  }
  const Symbol* s = renamer.symbol(id.ref);
  if (!s) {
    printSymbol(id.ref);
    return;
  }
  if (s->import_status == Symbol::ImportStatus::missing) {
    // A name the imported module lacks reads as undefined.
    bool wrap = lvl >= Level::prefix;
    if (wrap) printByte('(');
    printSpaceBeforeIdentifier();
    print("void 0");
    if (wrap) printByte(')');
    return;
  }
  if (s->namespace_member) {
    // `f()` with an imported `f` must not receive the namespace as `this`, hence `(0, ns.f)()`. A
    // call written as `ns.f()` in the source does pass it, so that form stays as it is.
    bool wrap = id.from_bare_identifier && current_call_target == &id;
    if (wrap) print("(0, ");
    printSpaceBeforeIdentifier();
    printSymbol(s->namespace_member->namespace_ref);
    std::string_view member = s->namespace_member->member;
    if (isIdentifierUTF8(member)) {
      printByte('.');
      print(member);
    } else {
      printByte('[');
      printQuotedUTF8(output, member, true);
      printByte(']');
    }
    if (wrap) printByte(')');
    return;
  }
  printSpaceBeforeIdentifier();
  printSymbol(id.ref);
}

template <bool C>
void Printer<C>::printImportOptions(const std::optional<Expr>& options) {
  if (!options) return;
  print(", ");
  printExpr(*options, Level::comma, 0);
}

// Prints a `require` or `import()` whose target has an import record, using the record's path. The
// parameter `options` holds the import's second argument and hides the printer's own options,
// which is why those are reached through `this->`.
template <bool C>
void Printer<C>::printRequireOrImportExpr(uint32_t index, std::span<const Comment> comments, Level lvl,
                                             uint8_t flags, const std::optional<Expr>& options) {
  const ImportRecord& r = import_record_list[index];
  bool wrap = lvl >= Level::new_ || (flags & F::call_forbidden);
  if (wrap) printByte('(');
  if (r.is_disabled && r.kind == ImportKind::dynamic) {
    // An empty CommonJS module, as import() of one gives it.
    printSpaceBeforeIdentifier();
    print("Promise.resolve({ default: {} })");
  } else if (r.kind != ImportKind::dynamic) {
    printSpaceBeforeIdentifier();
    print("require(");
    printQuotedUTF8(output, r.path.text, true);
    printByte(')');
  } else {
    if (!comments.empty()) {
      printByte('\n');
      indentMore();
      for (const Comment& c : comments) printIndentedComment(c.text);
      printIndent();
    }
    printSpaceBeforeIdentifier();
    if (!C && this->options.engine) {
      print(kEngineContext);
      print(".d(");
    } else {
      print("import(");
    }
    if (r.in_bundle && !C && this->options.engine) {
      // The package's module of the bundle, as a computed import of the
      // same name resolves it: its exports, not the bundle file's loaders.
      printQuotedUTF8(output, engineBundledModuleKey(r.path.text, r.bundle_module_id), true);
    } else {
      printQuotedUTF8(output, r.path.text, true);
    }
    if (!r.drops_attributes) printImportOptions(options);
    printByte(')');
    std::optional<Ref> require = this->options.runtime_helper_refs.get(js_ast::runtime::Imports::__require);
    if (r.in_bundle && !this->options.engine) {
      // The bundle file's namespace holds the loaders of all its modules:
      // the package's exports are what its own loader gives, as a static
      // import of it reads them.
      print(".then((m) => m.");
      printLoaderName(output, r.bundle_module_id);
      print("())");
    } else if (r.wrap_commonjs && require && (!this->options.engine || r.is_disabled)) {
      // As Node.js imports a CommonJS module: its exports are the default
      // export, and their own properties are named exports beside it (the
      // engine's loader does so for every import() of a file it runs).
      print(".then((m) => (m = ");
      // The helper may itself be an imported name; it is then read from its module object and
      // called without that object as `this`.
      if (const EngineBinding* helper = engineBinding(*require))
        printEngineBinding(*helper, true);
      else
        printSymbol(*require);
      // `Object(m) === m` holds for objects and functions alone. Exports that are a string such as
      // "ab" would otherwise spread into the keys 0 and 1. `default` comes last so that it
      // replaces an own property of that name.
      print("(m), { ...Object(m) === m ? m : {}, default: m }))");
    }
    if (!comments.empty()) {
      printByte('\n');
      indentLess();
      printIndent();
    }
  }
  if (wrap) printByte(')');
}

// An import with a usable record goes through printRequireOrImportExpr; any other prints its
// argument as an expression and is resolved when it runs.
template <bool C>
void Printer<C>::printDynamicImport(const E::Import& imp, Level lvl, uint8_t flags) {
  // Only a record made for this import() counts (a default index of 0 from
  // a pass that made none must not print another module's path).
  if (imp.import_record_index != E::Import::kNoRecord && imp.import_record_index < import_record_list.size() &&
      import_record_list[imp.import_record_index].kind == ImportKind::dynamic) {
    printRequireOrImportExpr(imp.import_record_index, imp.leading_comments, lvl, flags, imp.options);
    return;
  }
  bool wrap = lvl >= Level::new_ || (flags & F::call_forbidden);
  if (wrap) printByte('(');
  printSpaceBeforeIdentifier();
  if (!C && options.engine) {
    print(kEngineContext);
    print(".d(");
  } else {
    print("import(");
  }
  if (!imp.leading_comments.empty()) {
    printByte('\n');
    indentMore();
    for (const Comment& c : imp.leading_comments) printIndentedComment(c.text);
    printIndent();
  }
  // Level::comma makes a comma expression print as `import((a, b))`; without the inner parentheses
  // `b` would become the options argument.
  printExpr(imp.expr, Level::comma, 0);
  printImportOptions(imp.options);
  if (!imp.leading_comments.empty()) {
    printByte('\n');
    indentLess();
    printIndent();
  }
  printByte(')');
  if (wrap) printByte(')');
}

template <bool C>
void Printer<C>::printBinary(Expr expr, Level lvl, uint8_t flags) {
  // The links of a left-nested chain (`a + b + c …`) open from the outside
  // in, down the left operands, then close from the inside out: no
  // recursion per link. `binary_links_` holds the links whose right
  // operand is still to print; the innermost link (a lone binary
  // expression is one) never goes there.
  using Tag = Expr::Tag;
  // As with member chains, the entry size marks where this chain's links begin, since right
  // operands may hold binary chains that use the same stack. For `a + b + c` the outer link is
  // stacked, the inner one prints `a + b`, and then the outer one adds `+ c`.
  size_t base = binary_links_.size();
  while (true) {
    const E::Binary& b = *expr.data.e_binary();
    Level left_level;
    BinaryLink link = openBinaryLink(b, lvl, flags, left_level);
    // Operands print with `in` forbidden only where the caller forbade it
    // or where `in` would change meaning; parenthesising every `in`
    // operand is valid, and is what the layout promises.
    if (b.op == Op::Code::bin_in && b.left.is(Tag::e_private_identifier)) {
      // printExpr prints nothing for a private name, so the left side of `#x in obj` is written
      // here directly.
      printSymbol(b.left.data.e_private_identifier()->ref);
      closeBinaryLink(link);
      break;
    }
    if (!b.left.is(Tag::e_binary)) {
      printExpr(b.left, left_level, link.child_flags);
      closeBinaryLink(link);
      break;
    }
    binary_links_.push_back(link);
    expr = b.left;
    lvl = left_level;
    flags = link.child_flags;
  }
  while (binary_links_.size() > base) {
    BinaryLink link = binary_links_.back();
    // The link was copied out first, because printing its right operand can push to the same
    // stack.
    binary_links_.pop_back();
    closeBinaryLink(link);
  }
}

// Decides the parentheses and the levels of both operands, and prints the opening parenthesis if
// there is one. The left operand's level goes out through `left_level`; what the closing step
// needs is in the returned link.
template <bool C>
typename Printer<C>::BinaryLink Printer<C>::openBinaryLink(const E::Binary& b, Level lvl, uint8_t flags,
                                                                  Level& left_level) {
  using Tag = Expr::Tag;
  const Op::Entry& entry = Op::entry(b.op);
  Level L = entry.level;
  // An operator binding no tighter than its surroundings is wrapped. The last condition covers an
  // object literal as left operand where `{` would open a block: the whole expression is wrapped,
  // as in `({} + x)`, and the object, no longer at the start, adds no parentheses of its own.
  bool wrap = L <= lvl || (b.op == Op::Code::bin_in && (flags & F::in_forbidden)) ||
              ((pos() == statement_start_at || pos() == arrow_start_at) && b.left.is(Tag::e_object));
  if (wrap) {
    printByte('(');
    flags &= ~F::in_forbidden;
  }
  // One below the operator's own level lets an operand of the same level stand bare; raising a
  // side to `L` forces parentheses there. Power and assignment group to the right, so their left
  // side is raised.
  Level leftLevel = L - 1, rightLevel = L - 1;
  if (b.op == Op::Code::bin_pow || Op::isAssign(b.op)) leftLevel = L;
  // This range depends on the order of the codes in Op::Code. Grouping on the right must survive:
  // `1 + (2 + "x")` is "12x", while `1 + 2 + "x"` is "3x".
  if (b.op >= Op::Code::bin_add && b.op <= Op::Code::bin_bitwise_xor && b.op != Op::Code::bin_pow) rightLevel = L;
  if (b.op == Op::Code::bin_comma) leftLevel = rightLevel = Level::lowest;
  auto isLogical = [](Expr e) {
    return e.is(Tag::e_binary) && (e.data.e_binary()->op == Op::Code::bin_logical_or ||
                                   e.data.e_binary()->op == Op::Code::bin_logical_and);
  };
  if (b.op == Op::Code::bin_nullish_coalescing) {
    if (isLogical(b.left)) leftLevel = Level::prefix;
    if (isLogical(b.right)) rightLevel = Level::prefix;
  }
  // A prefix expression directly left of `**` is a syntax error, so it is forced into parentheses.
  // Numbers are listed because of the negative ones: -2 squared prints `(-2) ** 2`, while 2 stays
  // bare. Undefined is listed because it prints as `void 0`. Updates such as `x++` are allowed
  // there.
  if (b.op == Op::Code::bin_pow) {
    Expr l = b.left;
    if ((l.is(Tag::e_unary) && !Op::isUpdate(l.data.e_unary()->op)) || l.is(Tag::e_undefined) ||
        l.is(Tag::e_number) || l.is(Tag::e_await))
      leftLevel = Level::call;
  }
  left_level = leftLevel;
  // Both operands are printed with `in` forbidden, so a nested `in` comes out in parentheses, as
  // in `(a in b) && c`.
  return BinaryLink{&b, rightLevel, static_cast<uint8_t>(flags | F::in_forbidden), wrap};
}

// Prints the operator, the right operand and the closing parenthesis. The right operand goes
// through printExpr, so a chain nested to the right, such as `a ** b ** c`, does use recursion and
// counts towards the depth limit.
template <bool C>
void Printer<C>::closeBinaryLink(const BinaryLink& link) {
  const E::Binary& b = *link.binary;
  const Op::Entry& entry = Op::entry(b.op);
  if (b.op != Op::Code::bin_comma) printByte(' ');
  printSpaceBeforeIdentifier();
  if (entry.is_keyword) {
    print(entry.text);
  } else {
    printSpaceBeforeOperator(b.op);
    print(entry.text);
    last_operator = b.op;
    last_operator_end_at = pos();
  }
  printByte(' ');
  printExpr(b.right, link.right_level, link.child_flags);
  if (link.wrap) printByte(')');
}

// Prints one expression. `lvl` is the binding strength of the surroundings; `flags` carry what
// they forbid, such as a bare `in` or a call. When the depth limit is reached nothing is printed
// for the node, and the first such place is kept for the error.
template <bool C>
void Printer<C>::printExpr(Expr expr, Level lvl, uint8_t flags) {
  if (!enterNesting()) {
    if (output.too_deep_at < 0) output.too_deep_at = expr.loc.start;
    return;
  }
  // Taken before the node prints anything, so the mark points at its first byte, parentheses
  // included.
  if (options.source_marks) markSource(expr.loc);
  using Tag = Expr::Tag;
  switch (expr.tag()) {
    // These print nothing here. A missing array item is a hole, and private names are written by
    // the member access or `in` expression that holds them.
    case Tag::e_missing:
    case Tag::e_template_part:
    case Tag::e_jsx_element:
    case Tag::e_private_identifier: break;
    case Tag::e_call:
    case Tag::e_dot:
    case Tag::e_index: printMemberChain(expr, lvl, flags); break;
    case Tag::e_new: printNew(*expr.data.e_new(), lvl, flags); break;
    case Tag::e_import_identifier: printImportIdentifier(*expr.data.e_import_identifier(), lvl, flags); break;
    case Tag::e_import: printDynamicImport(*expr.data.e_import(), lvl, flags); break;
    case Tag::e_require: {
      uint32_t index = expr.data.e_require()->import_record_index;
      if constexpr (C) {
        const ImportRecord& r = import_record_list[index];
        // The throw is an expression that runs where the `require` stood, so code that guards an
        // optional dependency with try and catch still reaches its fallback.
        if (r.is_missing) {
          // As Node.js does for a module that is not installed.
          bool wrap = lvl >= Level::new_ || (flags & F::call_forbidden);
          if (wrap) printByte('(');
          printSpaceBeforeIdentifier();
          print("(() => { throw Object.assign(new Error(");
          printQuotedUTF8(output, "Cannot find module '" + std::string(r.path.text) + "'", true);
          print("), { code: \"MODULE_NOT_FOUND\" }); })()");
          if (wrap) printByte(')');
          break;
        }
        if (r.in_bundle) {
          printIndent();
          // Loading is a call of the module's loader, so it follows the parenthesis rule for
          // calls: as the target of `new`, a bare `()` would be taken as the constructor's
          // arguments.
          bool wrap = lvl >= Level::new_ || (flags & F::call_forbidden);
          if (wrap) printByte('(');
          printSpaceBeforeIdentifier();
          printLoadFromBundleWithoutCall(index);
          print("()");
          if (wrap) printByte(')');
          break;
        }
      }
      printRequireOrImportExpr(index, {}, lvl, flags);
      break;
    }
    case Tag::e_require_or_require_resolve: {
      bool wrap = lvl >= Level::new_ || (flags & F::call_forbidden);
      if (wrap) printByte('(');
      printSpaceBeforeIdentifier();
      // The path is resolved against the page's origin when the code runs, and the result is a
      // string.
      print("new URL(");
      printQuotedUTF8(output, import_record_list[expr.data.e_require_or_require_resolve()->import_record_index].path.text,
                      true);
      print(", location.origin).href");
      if (wrap) printByte(')');
      break;
    }
    case Tag::e_unary: {
      const E::Unary& u = *expr.data.e_unary();
      const Op::Entry& entry = Op::entry(u.op);
      bool wrap = entry.level <= lvl;
      if (wrap) printByte('(');
      if (Op::isPrefix(u.op)) {
        if (entry.is_keyword) {
          printSpaceBeforeIdentifier();
          print(entry.text);
          printByte(' ');
        } else {
          printSpaceBeforeOperator(u.op);
          print(entry.text);
          last_operator = u.op;
          last_operator_end_at = pos();
        }
        // One below prefix lets prefix operators stack without parentheses, as in `!!x`. The
        // operand of a postfix operator is printed at the full prefix level instead.
        printExpr(u.value, Level::prefix - 1, 0);
      } else {
        printExpr(u.value, Level::prefix, 0);
        printSpaceBeforeOperator(u.op);
        print(entry.text);
        last_operator = u.op;
        last_operator_end_at = pos();
      }
      if (wrap) printByte(')');
      break;
    }
    case Tag::e_binary: printBinary(expr, lvl, flags); break;
    case Tag::e_if: {
      const E::If& e = *expr.data.e_if();
      bool wrap = lvl >= Level::conditional;
      if (wrap) {
        printByte('(');
        flags &= ~F::in_forbidden;
      }
      // A conditional used as the test is wrapped, because without parentheses it would regroup to
      // the right. The branches are printed at Level::yield, so an assignment or arrow stays bare
      // there while a comma expression is wrapped. The middle branch drops the `in` restriction,
      // being enclosed by `?` and `:`.
      printExpr(e.test_, Level::conditional, flags);
      print(" ? ");
      printExpr(e.yes, Level::yield, 0);
      print(" : ");
      printExpr(e.no, Level::yield, flags | F::in_forbidden);
      if (wrap) printByte(')');
      break;
    }
    case Tag::e_boolean:
      printSpaceBeforeIdentifier();
      print(expr.data.e_boolean() ? "true" : "false");
      break;
    case Tag::e_super: printSpaceBeforeIdentifier(); print("super"); break;
    case Tag::e_null: printSpaceBeforeIdentifier(); print("null"); break;
    case Tag::e_undefined: {
      // `void 0`: a parameter or local named `undefined` cannot capture it.
      bool wrap = lvl >= Level::prefix;
      if (wrap) printByte('(');
      printSpaceBeforeIdentifier();
      print("void 0");
      if (wrap) printByte(')');
      break;
    }
    case Tag::e_this: printSpaceBeforeIdentifier(); print("this"); break;
    case Tag::e_new_target: printSpaceBeforeIdentifier(); print("new.target"); break;
    case Tag::e_import_meta:
      printSpaceBeforeIdentifier();
      if (!C && options.engine) {
        print(kEngineContext);
        print(".meta");
      } else {
        print("import.meta");
      }
      break;
    case Tag::e_big_int:
      printSpaceBeforeIdentifier();
      print(expr.data.e_big_int()->value);
      printByte('n');
      break;
    case Tag::e_identifier: {
      // Plain identifiers are looked up too, so a name bound to an import reads from its module
      // object whichever kind of identifier node the tree holds.
      if (const EngineBinding* b = engineBinding(expr.data.e_identifier()->ref())) {
        printEngineBinding(*b, current_call_target == expr.data.e_identifier());
        break;
      }
      std::string_view name = renamer.nameForSymbol(expr.data.e_identifier()->ref());
      // `let` where a declaration could start would read as one, and
      // `for (async of` is no valid head.
      if ((pos() == for_of_init_start_at && (name == "let" || name == "async")) ||
          (pos() == statement_start_at && name == "let")) {
        printByte('(');
        printSpaceBeforeIdentifier();
        print(name);
        printByte(')');
      } else {
        printSpaceBeforeIdentifier();
        print(name);
      }
      break;
    }
    case Tag::e_number: printNumber(expr.data.e_number()->value, lvl); break;
    case Tag::e_string: printString(*expr.data.e_string()); break;
    case Tag::e_reg_exp:
      // Two slashes in a row would start a line comment.
      if (output.byte_count > 0 && output.getLastByte() == '/') printByte(' ');
      print(expr.data.e_reg_exp()->value);
      regexp_end_at = pos();
      break;
    case Tag::e_template:
      if (expr.data.e_template()->tag) {
        printMemberChain(expr, lvl, flags);
      } else {
        printTemplate(*expr.data.e_template());
      }
      break;
    case Tag::e_array: {
      const E::Array& a = *expr.data.e_array();
      printByte('[');
      if (!a.items.empty()) {
        if (!a.is_single_line) indentMore();
        for (uint32_t i = 0; i < a.items.size(); i++) {
          if (i) {
            printByte(',');
            if (a.is_single_line) printByte(' ');
          }
          if (!a.is_single_line) {
            printByte('\n');
            printIndent();
          }
          printExpr(a.items[i], Level::comma, 0);
        }
        // A final comma in an array adds no element, so a hole at the end needs one more: two
        // items with the second missing print as `[a, ,]`, which has length 2, where `[a, ]` would
        // have length 1.
        if (a.items.back().isMissing()) printByte(',');
        if (!a.is_single_line) {
          indentLess();
          printByte('\n');
          printIndent();
        }
      }
      printByte(']');
      break;
    }
    case Tag::e_object: {
      const E::Object& o = *expr.data.e_object();
      // At these two positions `{` would open a block instead of an object. The test must come
      // before anything is printed, since it compares the current position.
      bool wrap = pos() == statement_start_at || pos() == arrow_start_at;
      if (wrap) printByte('(');
      printByte('{');
      if (!o.properties.empty()) {
        if (!o.is_single_line) indentMore();
        for (uint32_t i = 0; i < o.properties.size(); i++) {
          if (i) {
            printByte(',');
            if (o.is_single_line) printByte(' ');
          }
          if (!o.is_single_line) {
            printByte('\n');
            printIndent();
          }
          printProperty(o.properties[i]);
        }
        if (o.is_single_line) {
          printByte(' ');
        } else {
          indentLess();
          printByte('\n');
          printIndent();
        }
      }
      printByte('}');
      if (wrap) printByte(')');
      break;
    }
    case Tag::e_spread:
      print("...");
      printExpr(expr.data.e_spread()->value, Level::comma, 0);
      break;
    case Tag::e_await: {
      // An await binds like a prefix operator: as a member target it prints `(await x).y`, because
      // `await x.y` would wait for the member.
      bool wrap = lvl >= Level::prefix;
      if (wrap) printByte('(');
      printSpaceBeforeIdentifier();
      print("await ");
      if (!C && options.engine) {
        // Counted as the job it queues (engine_module.h).
        printEngineAwaited(expr.data.e_await()->value);
      } else {
        printExpr(expr.data.e_await()->value, Level::prefix - 1, 0);
      }
      if (wrap) printByte(')');
      break;
    }
    case Tag::e_yield: {
      const E::Yield& y = *expr.data.e_yield();
      bool wrap = lvl >= Level::assign;
      if (wrap) printByte('(');
      printSpaceBeforeIdentifier();
      print("yield");
      if (y.value) {
        if (y.is_star) printByte('*');
        printByte(' ');
        // An async generator awaits what it yields.
        if (!C && options.engine && in_async_body && !y.is_star)
          printEngineAwaited(*y.value);
        else
          printExpr(*y.value, Level::yield, 0);
      }
      if (wrap) printByte(')');
      break;
    }
    case Tag::e_arrow: printArrow(*expr.data.e_arrow(), lvl, flags); break;
    case Tag::e_function: {
      const Fn& fn = expr.data.e_function()->func;
      // A statement or default export that begins with `function` is read as a declaration, and a
      // declaration cannot be called on the spot. The parentheses keep it an expression.
      bool wrap = pos() == statement_start_at || pos() == export_default_start_at;
      if (wrap) printByte('(');
      printSpaceBeforeIdentifier();
      if (fn.flags.is_async) print("async ");
      print("function");
      if (fn.flags.is_generator) print("* ");
      if (fn.name) {
        maybePrintSpace();
        // A name without a valid reference has no symbol to print, so it is reported as an
        // internal error before printSymbol is reached.
        if (!fn.name->ref.isValid()) internal_error::fnExprNameWithoutRef(fn);
        printSymbol(fn.name->ref);
      }
      printFunc(fn);
      if (wrap) printByte(')');
      break;
    }
    case Tag::e_class: {
      const js_ast::Class& cls = *expr.data.e_class();
      // Same rule as for functions: at these positions `class` would start a declaration.
      bool wrap = pos() == statement_start_at || pos() == export_default_start_at;
      if (wrap) printByte('(');
      printSpaceBeforeIdentifier();
      print("class");
      if (cls.class_name) {
        maybePrintSpace();
        if (!cls.class_name->ref.isValid()) internal_error::classExprNameWithoutRef(cls);
        printSymbol(cls.class_name->ref);
      }
      printClass(cls);
      if (wrap) printByte(')');
      break;
    }
  }
  // Balances enterNesting. The cases above leave the switch with `break`; a `return` in one of
  // them would leave the depth one too high for the rest of the output.
  leaveNesting();
}

}  // namespace qir::js_printer
