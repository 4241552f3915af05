#pragma once
// Assignment targets: what may stand left of `=`, a compound assignment, an
// update operator and in the head of a for-in or for-of loop. The parse
// keeps going after a bad target; the log holds the error.

#include "js_parser/feature_parser.h"

namespace qir::js_parser {

template <ParserFeatures F>
bool FeatureParser<F>::isSimpleAssignTarget(Expr target) const {
  switch (target.tag()) {
    case Expr::Tag::e_identifier: return true;
    case Expr::Tag::e_dot: return target.data.e_dot()->optional_chain == js_ast::OptionalChain::none;
    case Expr::Tag::e_index: return target.data.e_index()->optional_chain == js_ast::OptionalChain::none;
    default: return false;
  }
}

template <ParserFeatures F>
void FeatureParser<F>::checkAssignTarget(Expr target, TargetKind kind) {
  if (isSimpleAssignTarget(target)) return;
  if (kind == TargetKind::pattern) {
    // An element of a pattern: a target with an optional default value.
    auto element = [&](Expr item, bool isRest) {
      if (auto* b = item.data.template as<E::Binary>();
          b && b->op == Op::Code::bin_assign && !b->is_parenthesized && !isRest) {
        item = b->left;
      }
      checkAssignTarget(item, TargetKind::pattern);
    };
    if (auto* a = target.data.template as<E::Array>(); a && !a->is_parenthesized) {
      for (Expr item : a->items) {
        if (item.is(Expr::Tag::e_missing)) continue;
        if (auto* s = item.data.template as<E::Spread>()) {
          element(s->value, true);
          continue;
        }
        element(item, false);
      }
      return;
    }
    if (auto* o = target.data.template as<E::Object>(); o && !o->is_parenthesized) {
      for (const js_ast::Property& p : o->properties) {
        if (p.flags.is_method || p.kind == js_ast::Property::Kind::get || p.kind == js_ast::Property::Kind::set) {
          addError(Range{p.key ? p.key->loc : target.loc, 0}, "Invalid assignment target");
          continue;
        }
        if (!p.value) continue;
        if (p.kind == js_ast::Property::Kind::spread) {
          if (!isSimpleAssignTarget(*p.value)) addError(Range{p.value->loc, 0}, "Invalid assignment target");
          continue;
        }
        element(*p.value, false);
      }
      return;
    }
  }
  addError(Range{target.loc, 0}, "Invalid assignment target");
}

}  // namespace qir::js_parser
