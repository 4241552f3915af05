#pragma once
// Visit pass, defines and folding: define replacements, and the constant
// folding of unary, binary and conditional expressions.

#include "js_parser/visitor.h"

namespace qir::js_parser {

template <ParserFeatures F>
std::optional<Expr> Visitor<F>::valueForDefine(const options::DefineData& d, Loc loc) {
  if (d.no_value) return std::nullopt;
  if (d.from_identifier && d.identifier_text) {
    // The named identifier, bound where the replaced name stands.
    FindSymbolResult f = findSymbol(loc, *d.identifier_text);
    if (std::optional<Expr> member = namespaceExportOf(f.ref, loc)) return member;
    return boundIdentifier(p.newExpr(E::Identifier(f.ref), loc), f);
  }
  Expr e(loc, d.replacement);
  return e;
}

template <ParserFeatures F>
bool Visitor<F>::isDotDefineMatch(Expr target, std::span<const std::string_view> parts) {
  // parts without the last: match target right to left.
  Expr cur = target;
  for (size_t i = parts.size(); i-- > 0;) {
    if (i == 1 && cur.is(Tag::e_import_meta)) return parts[0] == "import" && parts[1] == "meta";
    if (i == 0) {
      auto* id = cur.data.template as<E::Identifier>();
      if (!id) return false;
      Ref r = id->ref();
      if (!r.isSymbol()) return false;
      const Symbol& s = p.symbols[r.innerIndex()];
      // Inside `with`, the root may name a property of the object.
      if (id->mustKeepDueToWithStmt()) return false;
      return s.kind == Symbol::Kind::unbound && s.original_name == parts[0];
    }
    auto* d = cur.data.template as<E::Dot>();
    if (!d || d->name != parts[i] || d->optional_chain != js_ast::OptionalChain::none) return false;
    cur = d->target;
  }
  return false;
}

template <ParserFeatures F>
Expr Visitor<F>::keepAnonymous(Expr folded) {
  // `x = c ? function() {} : 0` leaves the function nameless; folded to
  // `x = function() {}` it would be named "x". `(0, function() {})` keeps
  // it nameless.
  bool anonymous = folded.is(Tag::e_arrow) ||
                   (folded.is(Tag::e_function) && !folded.data.e_function()->func.name) ||
                   (folded.is(Tag::e_class) && !folded.data.e_class()->class_name);
  if (!anonymous) return folded;
  return p.newExpr(E::Binary{p.newExpr(E::Number{0}, folded.loc), folded, Op::Code::bin_comma}, folded.loc);
}

template <ParserFeatures F>
Expr Visitor<F>::keepDetached(Expr before, Expr after) {
  // `(c ? a.b : x)()` calls a.b without `this`, `delete (c ? a.b : x)`
  // deletes nothing and `(c ? eval : x)(s)` is an indirect eval: a branch
  // folded out of a conditional or logical expression keeps that as
  // `(0, a.b)`.
  if (!before.is(Tag::e_if) && !before.is(Tag::e_binary)) return after;
  bool member = after.is(Tag::e_dot) || after.is(Tag::e_index);
  auto* id = after.data.template as<E::Identifier>();
  bool eval = id && id->ref().isSymbol() && p.symbols[id->ref().innerIndex()].original_name == "eval";
  if (!member && !eval) return after;
  return p.newExpr(E::Binary{p.newExpr(E::Number{0}, after.loc), after, Op::Code::bin_comma}, after.loc);
}

template <ParserFeatures F>
Expr Visitor<F>::visitUnary(Expr e) {
  E::Unary* u = e.data.e_unary();
  const void* savedWrite = write_target;
  if (u->op == Op::Code::un_delete && u->value.is(Tag::e_identifier) && p.current_scope->isStrict())
    p.markStrictModeFeature(StrictModeFeature::delete_bare_identifier, Range{e.loc, 6}, "");
  switch (u->op) {
    case Op::Code::un_delete:
    case Op::Code::un_pre_dec:
    case Op::Code::un_pre_inc:
    case Op::Code::un_post_dec:
    case Op::Code::un_post_inc:
      write_target = memberOf(u->value);
      identifier_write_target = u->value.is(Tag::e_identifier);
      break;
    default: break;
  }
  bool wasIdentifier = u->value.is(Tag::e_identifier);
  Expr operand = visitExprInOut(u->value);
  identifier_write_target = false;
  // `typeof a.b` defined as the undeclared `y` still throws if `y` is
  // missing, as a member read would have: `typeof (0, y)`.
  if (u->op == Op::Code::un_typeof && !wasIdentifier)
    if (auto* id = operand.data.template as<E::Identifier>();
        id && id->ref().isSymbol() && p.symbols[id->ref().innerIndex()].kind == Symbol::Kind::unbound)
      operand = p.newExpr(E::Binary{p.newExpr(E::Number{0}, operand.loc), operand, Op::Code::bin_comma}, operand.loc);
  u->value = u->op == Op::Code::un_delete ? keepDetached(u->value, operand) : operand;
  write_target = savedWrite;
  if (u->op == Op::Code::un_not) {
    // `!(f(), true)` keeps f(): the side effects stay in a comma.
    if (auto t = SideEffects::toBoolean(u->value); t.ok) {
      if (t.side_effects == SideEffects::no_side_effects) return Expr::boolean(!t.value, e.loc);
      if (auto* b = u->value.data.template as<E::Binary>(); b && b->op == Op::Code::bin_comma) {
        return p.newExpr(E::Binary{b->left, Expr::boolean(!t.value, e.loc), Op::Code::bin_comma}, e.loc);
      }
    }
    if (auto simpler = u->value.maybeSimplifyNot()) return *simpler;
    return e;
  }
  if (u->op == Op::Code::un_typeof) {
    if (auto* id = u->value.data.template as<E::Identifier>()) {
      // Where a CommonJS module's `require` calls become loads of modules
      // (the node_modules bundle, a served or built file), the name itself
      // may not be there; to code that asks first it is a function, as it
      // is in Node.js (moment's locales: `typeof require === "function" ?
      // factory(require("../moment")) : factory(global.moment)`). An ES
      // module has no `require` in Node.js either: its answer stays.
      const bool commonjs = p.import_keyword.len == 0 && p.export_keyword.len == 0 &&
                            p.top_level_await_keyword.len == 0;
      if ((p.options.node_modules_bundle || p.options.transform_require_to_import) && commonjs &&
          id->ref() == p.require_ref) {
        ignoreUsage(p.require_ref);
        return p.newExpr(E::String("function"), e.loc);
      }
      // typeof of an undeclared name is fine: the name is not a read.
      id->setCanBeRemovedIfUnused(true);
    }
  }
  if (auto folded = fold::foldUnary(u->op, u->value, e.loc, arena)) return *folded;
  return e;
}

template <ParserFeatures F>
Expr Visitor<F>::visitBinary(Expr e) {
  // The links of the chain are nested through their left operands; an
  // assignment's left operand is a target, never a link.
  size_t base = binary_chain.size();
  Expr innermost = e;
  while (true) {
    E::Binary* b = innermost.data.e_binary();
    if (Op::isAssign(b->op) || !b->left.is(Tag::e_binary)) break;
    binary_chain.push_back(innermost);
    innermost = b->left;
  }
  Expr result = visitBinaryLink(innermost, false);
  while (binary_chain.size() > base) {
    Expr link = binary_chain.back();
    binary_chain.pop_back();
    link.data.e_binary()->left = result;
    result = visitBinaryLink(link, true);
  }
  return result;
}

template <ParserFeatures F>
Expr Visitor<F>::visitBinaryLink(Expr e, bool leftVisited) {
  E::Binary* b = e.data.e_binary();
  using C = Op::Code;
  if (!leftVisited) {
    const void* savedWrite = write_target;
    const void* savedPattern = pattern_target;
    if (Op::isAssign(b->op)) {
      write_target = memberOf(b->left);
      identifier_write_target = b->left.is(Tag::e_identifier);
      // Names in a pattern are still unbound here: their text is the source's.
      if (b->op == Op::Code::bin_assign && !b->left.is(Tag::e_identifier) && p.current_scope->isStrict())
        checkStrictAssignedNames(b->left);
      if (auto* o = b->left.data.template as<E::Object>()) pattern_target = o;
      if (auto* a = b->left.data.template as<E::Array>()) {
        pattern_target = a;
        reportCommaAfterRest(a->comma_after_spread);
      }
    }
    b->left = visitExprInOut(b->left);
    write_target = savedWrite;
    pattern_target = savedPattern;
  }
  identifier_write_target = false;
  switch (b->op) {
    case C::bin_logical_and:
    case C::bin_logical_or:
    case C::bin_nullish_coalescing: {
      std::optional<bool> rightDead;
      bool leftPure = true;
      if (b->op == C::bin_nullish_coalescing) {
        if (auto n = SideEffects::toNullOrUndefined(b->left); n.ok) rightDead = !n.value;
        leftPure = b->left.isPrimitiveLiteral();
      } else if (auto t = SideEffects::toBoolean(b->left); t.ok) {
        rightDead = b->op == C::bin_logical_and ? !t.value : t.value;
        leftPure = t.side_effects == SideEffects::no_side_effects;
      }
      bool saved = p.control_flow_dead;
      if (rightDead && *rightDead) p.control_flow_dead = true;
      b->right = visitExprInOut(b->right);
      p.control_flow_dead = saved;
      if (rightDead && leftPure) {
        if (*rightDead) return keepAnonymous(b->left);
        return keepAnonymous(b->right);
      }
      return e;
    }
    default: break;
  }
  b->right = visitExprInOut(b->right);
  if (b->op == C::bin_comma) return e;
  if (auto folded = fold::foldBinary(b->op, b->left, b->right, e.loc, arena, fold_all_numbers)) return *folded;
  return e;
}

template <ParserFeatures F>
Expr Visitor<F>::visitIf(Expr e) {
  E::If* c = e.data.e_if();
  c->test_ = SideEffects::simplifyBoolean(visitExprInOut(c->test_));
  auto t = SideEffects::toBoolean(c->test_);
  bool saved = p.control_flow_dead;
  if (t.ok && !t.value) p.control_flow_dead = true;
  c->yes = visitExprInOut(c->yes);
  p.control_flow_dead = saved;
  if (t.ok && t.value) p.control_flow_dead = true;
  c->no = visitExprInOut(c->no);
  p.control_flow_dead = saved;
  if (t.ok) {
    Expr live = t.value ? c->yes : c->no;
    if (t.side_effects == SideEffects::could_have_side_effects)
      return p.newExpr(E::Binary{c->test_, live, Op::Code::bin_comma}, e.loc);
    return keepAnonymous(live);
  }
  return e;
}

}  // namespace qir::js_parser
