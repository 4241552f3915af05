#pragma once
// Visit pass, JSX lowering: elements become calls of the classic factory
// or of the automatic runtime's functions.

#include "js_parser/visitor.h"

namespace qir::js_parser {

template <ParserFeatures F>
std::optional<Ref> Visitor<F>::ownClassicName(std::span<const std::string_view> parts) {
  // A classic factory or fragment (`h`, `Frag`) that the code around the
  // element declares is the one it calls, wherever it is declared.
  if (parts.size() != 1) return std::nullopt;
  for (Scope* s = p.current_scope; s != nullptr; s = s->parent) {
    auto it = s->members.find(parts[0]);
    if (it == s->members.end()) continue;
    if (it->second.loc.start < 0 || p.symbols[it->second.ref.innerIndex()].kind == Symbol::Kind::unbound)
      return std::nullopt;
    return it->second.ref;
  }
  return std::nullopt;
}

template <ParserFeatures F>
uint32_t Visitor<F>::lineOf(Loc loc) {
  if (line_starts.empty()) {
    line_starts.push_back(0);
    std::string_view text = p.source.contents;
    for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
      line_starts.push_back(static_cast<uint32_t>(i + 1));
  }
  uint32_t offset = loc.start < 0 ? 0 : static_cast<uint32_t>(loc.start);
  auto it = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  return static_cast<uint32_t>(it - line_starts.begin());
}

template <ParserFeatures F>
Expr Visitor<F>::visitJSX(Expr e) {
  E::JSXElement* el = e.data.e_jsx_element();
  Loc loc = e.loc;
  const Pragma& jsx = p.options.jsx;
  Expr tag;
  bool classic = !(jsx.isAutomatic() && !el->classicFallback());
  if (el->tag) {
    tag = visitExprInOut(*el->tag);
  } else if (std::optional<Ref> own = classic ? ownClassicName(jsx.fragment) : std::nullopt) {
    tag = ident(*own, loc);
  } else {
    tag = ident(p.jsx_symbols.fragment, loc);
  }
  for (js_ast::Property& prop : el->properties) {
    if (prop.kind != js_ast::Property::Kind::spread && prop.key) prop.key = visitExprInOut(*prop.key);
    if (prop.value) prop.value = visitExprInOut(*prop.value);
    if (prop.initializer) prop.initializer = visitExprInOut(*prop.initializer);
  }
  std::optional<Expr> key;
  if (el->key) key = visitExprInOut(*el->key);
  // Visited into the element's own list: the element is not read again.
  List<Expr> children = el->children;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < children.size(); i++) {
    Expr v = visitExprInOut(children[i]);
    if (!v.isMissing()) children[kept++] = v;
  }
  children.shrink(kept);
  // Whether the children are static (`jsxs`) follows what was written,
  // also when a void element's children are dropped.
  bool staticChildren = children.size() >= 2;
  if (auto* s = tag.data.template as<E::String>(); s && !children.empty()) {
    static constexpr std::string_view kVoid[] = {"br",    "hr",    "col",   "img",    "wbr",    "area",
                                                 "base",  "link",  "meta",  "embed",  "input",  "param",
                                                 "track", "keygen", "source", "menuitem"};
    std::string_view name = s->string(arena);
    for (std::string_view v : kVoid) {
      if (v == name) {
        p.addWarning(Range{tag.loc, 0}, "<" + std::string(name) + " /> is a void element and must not have \"children\"");
        children = List<Expr>();
        break;
      }
    }
  }
  bool automatic = !classic;
  E::Call call;
  call.can_be_unwrapped_if_unused = true;
  // Every argument list is sized once: no list is grown per element.
  auto sharedKey = [&](std::optional<Expr>& kept, std::string_view name) {
    if (!kept) kept = str(name, loc);
    return Expr(loc, kept->data);
  };
  if (automatic) {
    List<js_ast::Property> props = el->properties;
    bool isStatic = staticChildren;
    if (!children.empty()) {
      js_ast::Property prop;
      prop.key = sharedKey(jsx_children_key, "children");
      if (children.size() == 1 && !children[0].is(Tag::e_spread)) {
        prop.value = children[0];
      } else {
        E::Array arr;
        arr.items = children;
        prop.value = p.newExpr(arr, loc);
      }
      props.append(arena, prop);
    }
    E::Object obj;
    obj.properties = props;
    call.args = List<Expr>::withCapacity(arena, jsx.development ? 6 : 3);
    call.args.appendAssumeCapacity(tag);
    call.args.appendAssumeCapacity(p.newExpr(obj, loc));
    call.args.appendAssumeCapacity(key ? *key : Expr::empty(Tag::e_undefined, loc));
    Ref fn = p.jsx_symbols.jsx;
    if (jsx.development) {
      call.args.appendAssumeCapacity(Expr::boolean(isStatic, loc));
      E::Object source;
      js_ast::Property fileName;
      fileName.key = sharedKey(jsx_file_name_key, "fileName");
      fileName.value = p.jsx_symbols.filename.isValid() ? ident(p.jsx_symbols.filename, loc) : str(p.source.path.text, loc);
      js_ast::Property lineNumber;
      lineNumber.key = sharedKey(jsx_line_number_key, "lineNumber");
      lineNumber.value = p.newExpr(E::Number{static_cast<double>(lineOf(loc))}, loc);
      source.properties = List<js_ast::Property>::withCapacity(arena, 2);
      source.properties.appendAssumeCapacity(fileName);
      source.properties.appendAssumeCapacity(lineNumber);
      call.args.appendAssumeCapacity(p.newExpr(source, loc));
      call.args.appendAssumeCapacity(Expr::empty(Tag::e_this, loc));
    } else if (isStatic) {
      fn = p.jsx_symbols.jsxs;
    }
    call.target = ident(fn, loc);
    call.from_jsx = true;
    return p.newExpr(call, loc);
  }
  call.args = List<Expr>::withCapacity(arena, 2 + children.size());
  call.args.append(arena, tag);
  if (!el->properties.empty() || key) {
    List<js_ast::Property> props = el->properties;
    if (key) {
      // In its written place: a spread after it may override it.
      js_ast::Property k;
      k.key = str("key", key->loc);
      k.value = *key;
      std::vector<js_ast::Property> ordered(props.begin(), props.end());
      ordered.insert(ordered.begin() + std::min<size_t>(el->key_index, ordered.size()), k);
      props = List<js_ast::Property>::copyOf(arena, ordered);
    }
    E::Object obj;
    obj.properties = props;
    call.args.append(arena, p.newExpr(obj, loc));
  } else {
    call.args.append(arena, Expr::empty(Tag::e_null, loc));
  }
  for (Expr child : children) call.args.append(arena, child);
  if (std::optional<Ref> own = ownClassicName(jsx.factory)) {
    call.target = ident(*own, loc);
    return p.newExpr(call, loc);
  }
  call.target = ident(p.jsx_symbols.factory, loc);
  // The factory is read from the classic namespace.
  if (p.jsx_symbols.classic_namespace.isValid()) p.recordUsage(p.jsx_symbols.classic_namespace);
  return p.newExpr(call, loc);
}

}  // namespace qir::js_parser
