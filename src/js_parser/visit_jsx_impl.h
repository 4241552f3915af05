#pragma once
// Visit pass, JSX lowering: elements become calls of the classic factory
// or of the automatic runtime's functions.

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    // The lexer counted the line feeds: the table is made at its size.
    line_starts.reserve(p.lexer.newline_count + 1);
    line_starts.push_back(0);
    const std::string_view text = p.source.contents;
    const char* data = text.data();
    const size_t n = text.size();
    size_t i = 0;
#ifdef __SSE2__
    // Sixteen bytes a step: most lines are short, a search call each cost
    // more than the line.
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
      auto found = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), lf)));
      for (; found != 0; found &= found - 1)
        line_starts.push_back(static_cast<uint32_t>(i + static_cast<size_t>(__builtin_ctz(found)) + 1));
    }
#endif
    for (; i < n; i++)
      if (data[i] == '\n') line_starts.push_back(static_cast<uint32_t>(i + 1));
  }
  const uint32_t offset = loc.start < 0 ? 0 : static_cast<uint32_t>(loc.start);
  // Elements are visited about in source order: the line of the last one,
  // or one of the few around it, usually holds this one.
  const size_t count = line_starts.size();
  size_t line = last_line_ >= 1 && last_line_ <= count ? last_line_ : 0;
  for (int step = 0; line > 0 && line_starts[line - 1] > offset; step++) line = step < 8 ? line - 1 : 0;
  for (int step = 0; line > 0 && line < count && line_starts[line] <= offset; step++) line = step < 8 ? line + 1 : 0;
  if (line == 0)
    line = static_cast<size_t>(std::upper_bound(line_starts.begin(), line_starts.end(), offset) - line_starts.begin());
  last_line_ = line;
  return static_cast<uint32_t>(line);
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
