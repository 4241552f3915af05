/*
 * Keeps the tree of scopes and the flat table of symbols that parse functions fill while they read
 * tokens, and lets them take that work back. Pushing a scope links it under current_scope and
 * records it in scopes_in_order; declareSymbol enters names into whichever scope is current, and
 * popping moves back to the parent. Look-ahead takes a checkpoint and may rewind to it, which cuts
 * the growing tables back to their saved lengths. Legacy octals met in sloppy code wait in a
 * queue, since strictness can become known later. Messages go through helpers that copy text into
 * the log and stay silent while lexer.log_disabled is set.
 */
#pragma once
// Parse-pass scopes and symbols, strict-mode reports, the internal-error stop
// and the small helpers every parse function uses.

#include <cstdio>
#include <cstdlib>

#include "js_lexer/tables.h"
#include "js_parser/panic.h"
#include "js_parser/feature_parser.h"

namespace qir::js_parser {

template <ParserFeatures F>
FeatureParser<F>::FeatureParser(const ParserOptions& options, js_lexer::Lexer lexer, logger::Log& log,
                        const logger::Source& source, const options::DefineTable* define, Arena& arena)
    : arena(arena), options(options), log(log), source(source), define(define), lexer(std::move(lexer)) {
  // A start of -1 is no real source position, so these ranges stand for keywords not met yet. Each
  // must be set before a strict mode kind that names it is used, because markStrictModeFeature
  // cuts the keyword out of the source by this range.
  top_level_await_keyword = Range{Loc{-1}, 0};
  import_keyword = Range{Loc{-1}, 0};
  export_keyword = Range{Loc{-1}, 0};
  class_keyword = Range{Loc{-1}, 0};
  fn_or_arrow_data_parse.async_range = Range{Loc{-1}, 0};
  // The null parent marks the topmost scope: the pop methods test for it and panic rather than
  // leave current_scope empty.
  module_scope = scope_storage->make(Scope::Kind::entry, nullptr);
  // Rough sizes from the text length spare most regrowth. Typed components
  // declare a symbol every 25-30 bytes; room not reached costs no pages.
  size_t guess = source.contents.size() / 64;
  // For a source of 65536 bytes this asks for 2048 + 16 = 2064 symbols, and with a guess of 1024
  // the next line reserves 512 + 16 = 528 scope entries. The added 16 serves very small sources,
  // where the division gives 0.
  symbols = js_ast::KeptStorage::symbols(source.contents.size() / 32 + 16);
  scopes_in_order.reserve(guess / 2 + 16);
  current_scope = module_scope;
  // The module scope takes index 0 with a position of its own, -100, which cannot be mistaken for
  // a token position or for the -1 used for absent ranges.
  scopes_in_order.push_back(ScopeOrder{Loc{-100}, module_scope});
}

template <ParserFeatures F>
std::string_view FeatureParser<F>::sourceContents() const {
  return source.contents;
}

template <ParserFeatures F>
Range FeatureParser<F>::tokRange() const {
  uint64_t len = lexer.end - lexer.start;
  // The length is narrowed to a signed 32-bit value below. Without the cap, a token longer than
  // 2147483647 bytes would give a negative length.
  if (len > 0x7fffffff) len = 0x7fffffff;
  return Range{Loc{static_cast<int32_t>(lexer.start)}, static_cast<int32_t>(len)};
}

template <ParserFeatures F>
std::string_view FeatureParser<F>::foundText() const {
  // At the end of input there is no token text to quote, so messages get a phrase instead.
  if (lexer.start >= sourceContents().size()) return "end of file";
  return lexer.raw();
}

template <ParserFeatures F>
Range FeatureParser<F>::rangeOfIdentifier(Loc loc) const {
  return js_lexer::rangeOfIdentifier(source.contents, loc);
}

template <ParserFeatures F>
void FeatureParser<F>::addError(Range r, std::string text) {
  // Look-ahead turns messages off through the lexer, and the same flag silences the parser here,
  // so a failed attempt leaves no trace in the log.
  if (lexer.log_disabled) return;
  // The text dies when this call returns while the message lives on, so the log gets its own copy.
  // If the copy fails, the message is dropped and parsing goes on.
  auto owned = log.ownText(text);
  if (owned.ok()) (void)log.addRangeError(&source, r, *owned);
}

template <ParserFeatures F>
void FeatureParser<F>::addErrorWithNote(Range r, std::string text, Range noteRange, std::string note) {
  if (lexer.log_disabled) return;
  auto ownedText = log.ownText(text);
  auto ownedNote = log.ownText(note);
  if (!ownedText.ok() || !ownedNote.ok()) return;
  // The log borrows its notes: keep the note record in log-owned bytes.
  logger::Data data{*ownedNote, logger::Location::initOrNil(&source, noteRange)};
  // Copied text has no promised alignment, so the buffer is larger than the record by one full
  // alignment, which leaves room to move the start forward.
  std::string bytes(sizeof(logger::Data) + alignof(logger::Data), '\0');
  auto storage = log.ownText(bytes);
  if (!storage.ok()) return;
  uintptr_t p = reinterpret_cast<uintptr_t>(storage->data());
  // Rounds up to the next multiple of the alignment. With an alignment of 8, an address ending in
  // 0x1003 becomes (0x1003 + 7) & ~7 = 0x1008: five bytes are skipped, and the spare eight cover
  // the worst case of seven.
  p = (p + alignof(logger::Data) - 1) & ~(uintptr_t)(alignof(logger::Data) - 1);
  auto* slot = new (reinterpret_cast<void*>(p)) logger::Data(data);
  (void)log.addRangeErrorWithNotes(&source, r, *ownedText, std::span<const logger::Data>(slot, 1));
}

template <ParserFeatures F>
void FeatureParser<F>::addWarning(Range r, std::string text) {
  if (lexer.log_disabled) return;
  auto owned = log.ownText(text);
  if (owned.ok()) (void)log.addRangeWarning(&source, r, *owned);
}

// Turns a failed template token into a usable one when its sole problem is an invalid escape. It
// scans the source by hand for the end of the chunk, then sets the lexer fields as if the token
// had been read, with the raw text in place of the decoded one. In every other case the caller's
// error comes back and the log stays as it was.
template <ParserFeatures F>
Result<void> FeatureParser<F>::recoverTemplateToken(Error error, size_t msgs, uint64_t errors, int32_t lastError) {
  std::string_view contents = sourceContents();
  size_t start = lexer.start;
  // The error qualifies if the token starts like a template chunk and exactly one message has been
  // added since the caller counted, that message being the one about escapes. A second message
  // would mean that something else went wrong too.
  bool isTemplate = error == Error::SyntaxError && start < contents.size() &&
                    (contents[start] == '`' || contents[start] == '}') && log.msgs.size() == msgs + 1 &&
                    log.msgs.back().data.text == js_lexer::Lexer::kInvalidEscapeMessage;
  if (!isTemplate) return error;
  // A chunk that starts with '}' follows a substitution, so it ends as a middle or a tail. One
  // that starts with a backtick ends as a head or as a whole template.
  bool continuation = contents[start] == '}';
  size_t i = start + 1;
  size_t n = contents.size();
  while (i < n) {
    char c = contents[i];
    if (c == '\\') {
      // The character after a backslash is skipped unseen, so an escaped backtick or dollar sign
      // does not end the chunk. A backslash as the last byte moves i past n, which the check after
      // the loop covers.
      i += 2;
      continue;
    }
    if (c == '`') {
      lexer.token = continuation ? T::t_template_tail : T::t_no_substitution_template_literal;
      break;
    }
    if (c == '$' && i + 1 < n && contents[i + 1] == '{') {
      lexer.token = continuation ? T::t_template_middle : T::t_template_head;
      break;
    }
    i++;
  }
  // No end was found, so the template is unterminated: the lexer's message stays and the error
  // stands.
  if (i >= n) return error;
  // Take the lexer's message back: a tag may accept this text.
  log.msgs.resize(msgs);
  // The error count and the last error position go back together with the message list, so the log
  // and lexer look as they did before the token was read.
  log.errors = errors;
  lexer.last_error_loc = lastError;
  lexer.string_literal_raw = contents.substr(start + 1, i - start - 1);
  lexer.string_literal_is_raw = true;
  lexer.string_literal_utf16 = {};
  lexer.in_template_continuation = false;
  // The lexer resumes after the closing mark, one byte for a backtick and two for "${". For
  // `a\xg${ starting at offset 10, the scan stops at 15, the raw text is the 4 bytes from 11, and
  // reading goes on at 17.
  lexer.current = static_cast<uint32_t>(i + (lexer.token == T::t_template_head || lexer.token == T::t_template_middle ? 2 : 1));
  lexer.step();
  // Tells the code that uses the chunk that it holds raw text with an invalid escape.
  // rescanTemplateContinuation clears the flag once a later chunk reads well.
  template_invalid_escape_ = true;
  return success();
}

template <ParserFeatures F>
Result<void> FeatureParser<F>::rescanTemplateContinuation() {
  // These three must be taken before the lexer runs: recovery compares the message count with them
  // and restores them if it accepts the chunk.
  size_t msgs = log.msgs.size();
  uint64_t errors = log.errors;
  int32_t lastError = lexer.last_error_loc;
  auto r = lexer.rescanTemplateContinuation();
  if (r.ok()) {
    template_invalid_escape_ = false;
    return r;
  }
  return recoverTemplateToken(r.error(), msgs, errors, lastError);
}

template <ParserFeatures F>
Error FeatureParser<F>::nestedTooDeeply() {
  // One level of depth is given back here, and the error is then returned for the caller to pass
  // up.
  depth_--;
  if (!lexer.log_disabled) addError(tokRange(), "The input is nested too deeply to be parsed");
  return Error::SyntaxError;
}

// --- Scopes ---------------------------------------------------------------------

template <ParserFeatures F>
size_t FeatureParser<F>::pushScopeForParsePass(Scope::Kind kind, Loc loc) {
  // Links the new scope as the last child of the current one and copies its strictness as it
  // stands now. The returned index is the scope's place in scopes_in_order; a caller that may
  // throw the scope away keeps it for popAndDiscardScope, popAndFlattenScope or discardScopesUpTo.
  Scope* parent = current_scope;
  Scope* scope = scope_storage->make(kind, parent);
  parent->children.push_back(scope);
  scope->strict_mode = parent->strict_mode;
  current_scope = scope;
  // A function body sees its parameters, except the name of a function
  // expression, which the body may redeclare. The body is new and the names
  // distinct: no look-up per name.
  if (kind == Scope::Kind::function_body) {
    // The body gets the same Refs as the parameters, not new symbols, so a body declaration that
    // reuses a parameter name meets it as an existing member in declareSymbol. This needs the
    // parameters to be declared before the body scope is pushed.
    for (const auto& [name, member] : parent->members) {
      if (symbols[member.ref.innerIndex()].kind == Symbol::Kind::hoisted_function) continue;
      scope->members.appendAbsent(name, member);
    }
  }
  size_t index = scopes_in_order.size();
  scopes_in_order.push_back(ScopeOrder{loc, scope});
  return index;
}

template <ParserFeatures F>
void FeatureParser<F>::popScope() {
  Scope* scope = current_scope;
  // Code run by a direct eval can look up variables by their source names, so names visible to it
  // must survive renaming. The marking happens on leaving the scope, when its members have been
  // declared.
  if (scope->contains_direct_eval) {
    for (const auto& [name, member] : scope->members) symbols[member.ref.innerIndex()].must_not_be_renamed = true;
  }
  if (scope->parent == nullptr) panic("Internal error: attempted to call popScope() on the topmost scope");
  current_scope = scope->parent;
}

template <ParserFeatures F>
void FeatureParser<F>::popAndDiscardScope(size_t scopeIndex) {
  // Drops the current scope with everything nested in it, for code that leaves no output, such as
  // a function declaration without a body. The symbols made inside stay in the table, so indexes
  // handed out since remain valid.
  Scope* discarded = current_scope;
  Scope* parent = discarded->parent;
  if (parent == nullptr) panic("Internal error: attempted to call popScope() on the topmost scope");
  current_scope = parent;
  // Nested scopes were recorded after this one, so cutting the list removes them as well: with
  // scopeIndex 7 and 10 entries, 7, 8 and 9 go.
  if (scopeIndex < scopes_in_order.size()) scopes_in_order.resize(scopeIndex);
  // The discarded scope must be the parent's newest child. Anything else means that pushes and
  // pops did not match, and pop_back would remove the wrong scope.
  if (parent->children.empty() || parent->children.back() != discarded) panic("Internal error");
  parent->children.pop_back();
}

template <ParserFeatures F>
void FeatureParser<F>::popAndFlattenScope(size_t scopeIndex) {
  // Removes the current scope but keeps its children, which move up to its parent in their old
  // order. Its own members are not carried over.
  Scope* flattened = current_scope;
  Scope* parent = flattened->parent;
  if (parent == nullptr) panic("Internal error: attempted to call popScope() on the topmost scope");
  current_scope = parent;
  // The entry is emptied, not erased, so the indexes of scopes recorded after it do not shift.
  // Readers of the list must therefore test for empty entries.
  scopes_in_order[scopeIndex].reset();
  // This takes out the flattened scope itself and has to come before the children are appended, or
  // it would remove one of them.
  if (!parent->children.empty()) parent->children.pop_back();
  // Reserve first so that a failed allocation cannot lose children halfway.
  parent->children.reserve(parent->children.size() + flattened->children.size());
  for (Scope* child : flattened->children) {
    child->parent = parent;
    parent->children.push_back(child);
  }
  flattened->children.clear();
}

template <ParserFeatures F>
void FeatureParser<F>::discardScopesUpTo(size_t scopeIndex) {
  // Drops the scopes recorded from scopeIndex to the end of the list. Those directly under
  // current_scope are unlinked from it; deeper ones hang below them and leave the tree with them.
  for (size_t i = scopeIndex; i < scopes_in_order.size(); i++) {
    if (!scopes_in_order[i]) continue;
    Scope* scope = scopes_in_order[i]->scope;
    if (scope->parent != current_scope) continue;
    auto& children = current_scope->children;
    // Searches from the back because the scopes to remove were added last.
    for (size_t j = children.size(); j-- > 0;) {
      if (children[j] == scope) {
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(j));
        break;
      }
    }
  }
  if (scopeIndex < scopes_in_order.size()) scopes_in_order.resize(scopeIndex);
}

// --- Symbols --------------------------------------------------------------------

template <ParserFeatures F>
Ref FeatureParser<F>::newSymbol(Symbol::Kind kind, std::string_view name) {
  // The Ref holds the index that the symbol is about to get, so it is made before the table grows.
  // ts_use_counts grows in step, which lets one index serve both. The symbol is not entered in any
  // scope here.
  Ref ref(static_cast<uint32_t>(symbols.size()), source.index);
  symbols.emplace_back(name, kind);
  if constexpr (kTypeScript) ts_use_counts.push_back(0);
  return ref;
}

template <ParserFeatures F>
Ref FeatureParser<F>::declareSymbol(Symbol::Kind kind, Loc loc, std::string_view name) {
  // The check comes before the name is entered, and a reserved word is reported but still
  // declared, so later uses of it find a symbol.
  if (current_scope->strict_mode != js_ast::StrictModeKind::sloppy_mode &&
      js_lexer::isStrictModeReservedWord(name)) {
    markStrictModeFeature(StrictModeFeature::reserved_word, rangeOfIdentifier(loc), name);
  }
  // The symbol is made before the look-up, so that try_emplace can insert or find in one step.
  // When an existing symbol is kept, the new one stays in the table without a scope member.
  Ref ref = newSymbol(kind, name);
  auto [it, inserted] = current_scope->members.try_emplace(name, Scope::Member{ref, loc});
  if (inserted) return ref;

  Scope::Member& member = it->second;
  Symbol::Kind existing = symbols[member.ref.innerIndex()].kind;
  using K = Symbol::Kind;
  enum class Outcome { replace, keep, overwrite, refuse } outcome;
  auto isHoistedLike = [](K k) { return k == K::hoisted || k == K::hoisted_function || k == K::generator_or_async_function; };
  Scope::Kind sk = current_scope->kind;

  if (existing == K::unbound) {
    // An unbound entry came from a use, not a declaration, so the real declaration takes it over.
    outcome = Outcome::replace;
  } else if (kTypeScript && existing == K::import) {
    // In TypeScript an import may name a type alone, so a local declaration of the same name may
    // take its place.
    outcome = Outcome::replace;
  } else if (kind == K::ts_enum && (existing == K::ts_enum || existing == K::ts_namespace)) {
    // Enum blocks of one name merge: the older symbol is linked to the newer one.
    outcome = Outcome::replace;
  } else if (kind == K::ts_namespace &&
             (existing == K::hoisted_function || existing == K::generator_or_async_function || existing == K::class_ ||
              existing == K::ts_enum || existing == K::ts_namespace)) {
    // A namespace may extend a function, class, enum or namespace declared before it, and shares
    // that symbol.
    outcome = Outcome::keep;
  } else if ((kind == K::private_set && existing == K::private_get) ||
             (kind == K::private_get && existing == K::private_set)) {
    // `get #x` followed by `set #x` becomes one pair. A further `get #x` finds the pair kind,
    // matches no branch that accepts it and is refused.
    symbols[member.ref.innerIndex()].kind = K::private_get_set_pair;
    outcome = Outcome::keep;
  } else if ((kind == K::private_static_set && existing == K::private_static_get) ||
             (kind == K::private_static_get && existing == K::private_static_set)) {
    symbols[member.ref.innerIndex()].kind = K::private_static_get_set_pair;
    outcome = Outcome::keep;
  } else if (isHoistedLike(kind) && isHoistedLike(existing)) {
    if (sk == Scope::Kind::entry || sk == Scope::Kind::function_body) {
      // In an ES module a top-level function is lexical: whether this file
      // is one is known after the parse pass.
      if (current_scope == module_scope && !(kind == K::hoisted && existing == K::hoisted))
        module_function_var_clashes.push_back({loc, member.loc, name});
      outcome = Outcome::keep;
    } else if (kind != K::generator_or_async_function && existing != K::generator_or_async_function) {
      // In a block, `function f(){} function f(){}` shares one symbol, while a pair in which
      // either is a generator or async function is refused.
      outcome = Outcome::keep;
    } else {
      outcome = Outcome::refuse;
    }
  } else if (kind == K::hoisted && existing == K::catch_identifier) {
    // `catch (e) { var e }` is legal. The parameter and the body share one scope, so the two meet
    // here, and the link joins their symbols.
    outcome = Outcome::replace;
  } else if (kind == K::hoisted && existing == K::arguments) {
    outcome = Outcome::keep;
  } else if (existing == K::arguments) {
    // Something other than a var, such as `let arguments`, hides the implicit object: the entry is
    // replaced without a link, so the two stay separate symbols.
    outcome = Outcome::overwrite;
  } else {
    outcome = Outcome::refuse;
  }

  switch (outcome) {
    case Outcome::replace:
      // Refs already given out for the old symbol lead to the new one through this link.
      symbols[member.ref.innerIndex()].link = ref;
      member = Scope::Member{ref, loc};
      return ref;
    case Outcome::keep:
      // The member now points to the latest declaration, which is also where a later "originally
      // declared here" note will point. The clash record above has already taken the earlier
      // position.
      member.loc = loc;
      return member.ref;
    case Outcome::overwrite:
      member = Scope::Member{ref, loc};
      return ref;
    case Outcome::refuse:
      break;
  }
  std::string text(name);
  addErrorWithNote(rangeOfIdentifier(loc), text + " has already been declared", rangeOfIdentifier(member.loc),
                   text + " was originally declared here");
  return member.ref;
}

template <ParserFeatures F>
Ref FeatureParser<F>::storeNameInRef(std::string_view name) {
  // A name that lies in the source text is kept as offset and length inside the Ref, with no table
  // entry: 3 bytes at offset 120 come back through loadNameFromRef as substr(120, 3). A name
  // stored elsewhere, such as one decoded from escapes, goes to allocated_names, as do the names
  // of sources of 2^30 bytes or more.
  std::string_view contents = sourceContents();
  const char* begin = contents.data();
  if (name.data() >= begin && name.data() + name.size() <= begin + contents.size() &&
      contents.size() < (size_t{1} << 30)) {
    return Ref::sourceSlice(static_cast<uint32_t>(name.data() - begin), static_cast<uint32_t>(name.size()));
  }
  return storeAllocatedName(name);
}

template <ParserFeatures F>
Ref FeatureParser<F>::storeAllocatedName(std::string_view name) {
  if (allocated_names.empty()) allocated_names.reserve(1);
  // The highest source index marks a Ref into allocated_names; loadNameFromRef tests for it before
  // it treats a Ref as a symbol.
  Ref ref(static_cast<uint32_t>(allocated_names.size()), Ref::kMaxIndex);
  allocated_names.push_back(name);
  return ref;
}

template <ParserFeatures F>
std::string_view FeatureParser<F>::loadNameFromRef(Ref ref) const {
  // The three forms of Ref are told apart in this order, so a caller can ask for the name both
  // before and after declareBinding has turned a stored name into a symbol.
  if (ref.isSourceContentsSlice()) return sourceContents().substr(ref.sourceIndex(), ref.innerIndex());
  if (ref.sourceIndex() == Ref::kMaxIndex) return allocated_names[ref.innerIndex()];
  return symbols[ref.innerIndex()].original_name;
}

// --- Strict mode ------------------------------------------------------------------

template <ParserFeatures F>
void FeatureParser<F>::markStrictModeFeature(StrictModeFeature feature, Range range, std::string_view detail) {
  std::string what;
  switch (feature) {
    case StrictModeFeature::reserved_word: what = std::string(detail) + " is a reserved word and"; break;
    case StrictModeFeature::with_statement: what = "With statements"; break;
    case StrictModeFeature::delete_bare_identifier: what = "Delete of a bare identifier"; break;
    case StrictModeFeature::eval_or_arguments_assignment: what = "Assignments to " + std::string(detail); break;
    case StrictModeFeature::legacy_octal_literal: what = "Legacy octal literals"; break;
    case StrictModeFeature::legacy_octal_escape: what = "Legacy octal escape sequences"; break;
    default: what = "Declarations with the name " + std::string(detail); break;
  }
  using SK = js_ast::StrictModeKind;
  SK kind = current_scope->strict_mode;
  // A report can be made while the current scope is still sloppy. It then blames the module
  // format, since there is no strict scope to point to.
  if (kind == SK::sloppy_mode) {
    addError(range, what + " cannot be used with \"esm\" due to strict mode");
    return;
  }
  std::string text = what + " cannot be used in strict mode";
  Range noteRange;
  std::string note;
  // Implicit strictness surprises the reader, so the message gets a note that points to its cause.
  // The default case covers explicit strict mode and needs no note.
  switch (kind) {
    case SK::implicit_strict_mode_import: noteRange = import_keyword; break;
    case SK::implicit_strict_mode_export: noteRange = export_keyword; break;
    case SK::implicit_strict_mode_top_level_await: noteRange = top_level_await_keyword; break;
    case SK::implicit_strict_mode_class:
      addErrorWithNote(range, text, class_keyword, "All code inside a class is implicitly in strict mode");
      return;
    default: addError(range, text); return;
  }
  std::string_view keyword = sourceContents().substr(static_cast<size_t>(noteRange.loc.start),
                                                     static_cast<size_t>(noteRange.len));
  addErrorWithNote(range, text, noteRange,
                   "This file is implicitly in strict mode because of the \"" + std::string(keyword) + "\" keyword here");
}

template <ParserFeatures F>
void FeatureParser<F>::noteLegacyOctal(StrictModeFeature feature, Range range) {
  // Strict code is reported at once. Sloppy code may still turn out strict, for example `010` with
  // an import further down, so the literal waits with its scope for reportLegacyOctals.
  if (current_scope->strict_mode != js_ast::StrictModeKind::sloppy_mode) {
    markStrictModeFeature(feature, range, {});
    return;
  }
  pending_legacy_octals.push_back(PendingLegacyOctal{feature, range, current_scope});
}

template <ParserFeatures F>
void FeatureParser<F>::reportLegacyOctals() {
  // markStrictModeFeature takes the reason for strictness from current_scope, so each report
  // borrows that field and the end puts it back.
  Scope* saved = current_scope;
  int32_t lastReported = -1;
  for (const auto& pending : pending_legacy_octals) {
    // Speculative parsing can note one literal twice.
    if (pending.range.loc.start == lastReported) continue;
    if (pending.scope->strict_mode != js_ast::StrictModeKind::sloppy_mode) {
      current_scope = pending.scope;
    } else if (module_is_strict) {
      // A flattened scope has left the tree that the module's strictness
      // reached.
      current_scope = module_scope;
    } else {
      // Class bodies become strict in the visit pass; the code is strict
      // all the same.
      bool inClass = false;
      for (Scope* s = pending.scope; s && !inClass; s = s->parent)
        inClass = s->kind == Scope::Kind::class_name || s->kind == Scope::Kind::class_body;
      // No source of strictness was found, so the literal is legal and goes unreported.
      if (!inClass) continue;
      lastReported = pending.range.loc.start;
      // Reported directly, because the scope is still marked sloppy here and markStrictModeFeature
      // would choose the module format wording.
      addError(pending.range, pending.feature == StrictModeFeature::legacy_octal_literal
                                  ? "Legacy octal literals cannot be used in strict mode"
                                  : "Legacy octal escape sequences cannot be used in strict mode");
      continue;
    }
    lastReported = pending.range.loc.start;
    markStrictModeFeature(pending.feature, pending.range, {});
  }
  current_scope = saved;
  pending_legacy_octals.clear();
}

// --- Look-ahead checkpoints -------------------------------------------------------------

template <ParserFeatures F>
typename FeatureParser<F>::Checkpoint FeatureParser<F>::checkpoint() const {
  // Tables that grow at the end are saved as lengths. The members of the current scope are copied
  // whole, because declareSymbol can change existing entries in place and a length could not bring
  // them back.
  return Checkpoint{
      .lexer = lexer,
      .scope = current_scope,
      .scope_children = current_scope->children.size(),
      .scope_members = current_scope->members,
      .scopes_in_order = scopes_in_order.size(),
      .symbols = symbols.size(),
      .ts_use_counts = ts_use_counts.size(),
      .allocated_names = allocated_names.size(),
      .import_records = import_records.size(),
      .import_records_for_current_part = import_records_for_current_part.size(),
      .pending_legacy_octals = pending_legacy_octals.size(),
      .super_call_locs = super_call_locs.size(),
      .msgs = log.msgs.size(),
      .errors = log.errors,
      .warnings = log.warnings,
      .nested_super_call = nested_super_call,
      .top_level_await_keyword = top_level_await_keyword,
      .import_keyword = import_keyword,
      .export_keyword = export_keyword,
      .fn_or_arrow_data_parse = fn_or_arrow_data_parse,
      .latest_arrow_arg_loc = latest_arrow_arg_loc,
      .forbid_suffix_after_as_loc = forbid_suffix_after_as_loc,
      .after_arrow_body_loc = after_arrow_body_loc,
      .arrow_params_start = arrow_params_start_,
      .depth = depth_,
      .forbid_arrow_return_type_depth = forbid_arrow_return_type_depth_,
      .allow_in = allow_in,
      .allow_private_identifiers = allow_private_identifiers,
      .latest_return_had_semicolon = latest_return_had_semicolon,
      .has_import_meta = has_import_meta,
      .saw_jsx = saw_jsx,
      .runtime_used = runtime_used,
      .jsx_warned_key_before_spread = jsx_warned_key_before_spread,
      .template_invalid_escape = template_invalid_escape_,
      .in_conditional_extends = in_conditional_extends_,
  };
}

template <ParserFeatures F>
void FeatureParser<F>::rewind(const Checkpoint& c) {
  // Scopes made since are dropped with their symbols; the scope that was
  // current gets its children and members back.
  lexer = c.lexer;
  current_scope = c.scope;
  // Children added since lie at the end, so cutting the list drops them. Members are restored for
  // this one scope, so look-ahead should declare names here or in scopes that it pushes itself.
  current_scope->children.resize(c.scope_children);
  current_scope->members = c.scope_members;
  scopes_in_order.resize(c.scopes_in_order);
  // Refs made during the look-ahead point past the new end and must not be kept after a rewind.
  symbols.resize(c.symbols);
  ts_use_counts.resize(c.ts_use_counts);
  allocated_names.resize(c.allocated_names);
  import_records.resize(c.import_records);
  import_records_for_current_part.resize(c.import_records_for_current_part);
  pending_legacy_octals.resize(c.pending_legacy_octals);
  super_call_locs.resize(c.super_call_locs);
  log.msgs.resize(c.msgs);
  log.errors = c.errors;
  log.warnings = c.warnings;
  // Plain state is written back field by field, since an attempt that stopped on an error may have
  // left it changed. A new piece of parser state that look-ahead can alter needs a line here and
  // one in checkpoint.
  nested_super_call = c.nested_super_call;
  top_level_await_keyword = c.top_level_await_keyword;
  import_keyword = c.import_keyword;
  export_keyword = c.export_keyword;
  fn_or_arrow_data_parse = c.fn_or_arrow_data_parse;
  latest_arrow_arg_loc = c.latest_arrow_arg_loc;
  forbid_suffix_after_as_loc = c.forbid_suffix_after_as_loc;
  after_arrow_body_loc = c.after_arrow_body_loc;
  arrow_params_start_ = c.arrow_params_start;
  depth_ = c.depth;
  forbid_arrow_return_type_depth_ = c.forbid_arrow_return_type_depth;
  allow_in = c.allow_in;
  allow_private_identifiers = c.allow_private_identifiers;
  latest_return_had_semicolon = c.latest_return_had_semicolon;
  has_import_meta = c.has_import_meta;
  saw_jsx = c.saw_jsx;
  runtime_used = c.runtime_used;
  jsx_warned_key_before_spread = c.jsx_warned_key_before_spread;
  template_invalid_escape_ = c.template_invalid_escape;
  in_conditional_extends_ = c.in_conditional_extends;
}

// --- Internal errors ------------------------------------------------------------------

template <ParserFeatures F>
void FeatureParser<F>::panic(std::string_view message) {
  // The message joins the log first, so the final output shows it after the errors that led up to
  // it.
  addError(tokRange(), std::string(message));
  std::vector<char> buffer(32768);
  auto written = log.printToBuffer(buffer.data(), buffer.size());
  // If printing fails, the whole zero-filled buffer is passed on, so that whatever was written
  // before the failure can still be seen.
  size_t n = written.ok() ? *written : buffer.size();
  fatalPanic(std::string_view(buffer.data(), n));
}

}  // namespace qir::js_parser
