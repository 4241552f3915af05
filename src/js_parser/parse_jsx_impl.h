/*
 * Parses a JSX element by recursive descent, from the tag name through attributes and children to
 * the closing tag, and builds one E::JSXElement from it. The work moves between three lexer modes:
 * nextInsideJSXElement for tags and attributes, nextJSXElementChild for the text between tags, and
 * plain next for JavaScript inside braces. The code that consumes a token picks the mode in which
 * the following one is read, so swapping one call for another changes how the source is split.
 * parseJSXElement uses parseJSXTag for both the opening and the closing tag and calls itself for
 * nested elements.
 */
#pragma once
// JSX elements: tags, attributes, children and closing tags.

#include "js_parser/feature_parser.h"

namespace qir::js_parser {

// Reads a tag name and leaves the token after it current. A `>` right away means a fragment: the
// tag keeps its default data, which parseJSXElement tests to skip the attributes.
template <ParserFeatures F>
Result<typename FeatureParser<F>::JSXTag> FeatureParser<F>::parseJSXTag() {
  JSXTag tag;
  Loc loc = tokLoc();
  if (tok() == T::t_greater_than) {
    tag.range = Range{loc, 0};
    return tag;
  }
  if (tok() != T::t_identifier) QIR_TRY_VOID(expected(T::t_identifier));
  std::string_view name = lexer.identifier;
  tag.range = tokRange();
  QIR_TRY_VOID(lexer.nextInsideJSXElement());
  // The token after the name must already be read here, since a dot changes the answer. `div` and
  // `my-tag` become strings, `Foo` becomes an identifier, and `a.b` is a member access on the
  // identifier `a` despite its lower-case start.
  bool intrinsic = name.find('-') != std::string_view::npos || name.find(':') != std::string_view::npos ||
                   (tok() != T::t_dot && !name.empty() && name[0] >= 'a' && name[0] <= 'z');
  if (intrinsic) {
    tag.data = newExpr(E::String(name), loc);
    tag.name = name;
    return tag;
  }
  Expr data = identExpr(name, loc);
  std::string joined(name);
  bool dotted = false;
  while (tok() == T::t_dot) {
    QIR_TRY_VOID(lexer.nextInsideJSXElement());
    Loc memberLoc = tokLoc();
    std::string_view member = lexer.identifier;
    if (tok() != T::t_identifier) QIR_TRY_VOID(expected(T::t_identifier));
    Range memberRange = tokRange();
    QIR_TRY_VOID(lexer.nextInsideJSXElement());
    // JSX names may hold dashes, but a dotted member may not. In `<a.b-c>` the member starts at
    // offset 3 and its dash is at index 1, so the error points at offset 4.
    if (size_t dash = member.find('-'); dash != std::string_view::npos) {
      addError(Range{Loc{memberLoc.start + static_cast<int32_t>(dash)}, 0}, "Unexpected \"-\"");
      return Error::SyntaxError;
    }
    joined += '.';
    joined += member;
    dotted = true;
    E::Dot d;
    d.target = data;
    d.name = member;
    d.name_loc = memberLoc;
    data = newExpr(d, loc);
    // The range grows to cover the whole dotted name: in `<a.b.c>` it starts at 1 and ends at 6,
    // giving a length of 5.
    tag.range.len = memberRange.end() - tag.range.loc.start;
  }
  tag.data = data;
  // `joined` dies with this call, so a dotted name has to be copied into the arena before a view
  // of it is returned.
  tag.name = dotted ? arena.copyString(joined) : name;
  return tag;
}

// Entered with `=` as the current token; returns with the token after the value already read in
// tag mode. The out parameter is written only for a string value, so after a braced one it still
// holds the position of an earlier string.
template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseJSXPropValueIdentifier(int32_t& previousStringWithBackslashLoc) {
  QIR_TRY_VOID(lexer.nextInsideJSXElement());
  if (tok() == T::t_string_literal) {
    int32_t at = std::max(static_cast<int32_t>(lexer.start), lexer.jsx_string_range.loc.start);
    previousStringWithBackslashLoc = at;
    Expr value = newExpr(currentString(false), Loc{at});
    QIR_TRY_VOID(lexer.nextInsideJSXElement());
    return value;
  }
  if (tok() != T::t_open_brace) QIR_TRY_VOID(expected(T::t_open_brace));
  QIR_TRY_VOID(next());
  Expr value = QIR_TRY(parseExpr(Level::lowest));
  if (tok() != T::t_close_brace) QIR_TRY_VOID(expected(T::t_close_brace));
  // The brace is tested above and stepped over here, not with expect, because the next token
  // belongs to the tag again and must be read as JSX, where a name such as `data-id` is one token.
  QIR_TRY_VOID(lexer.nextInsideJSXElement());
  return value;
}

// Entered past the `<`, whose position is `loc`. Returns with the final `>` still current, for
// self-closing and closed elements alike, so that the caller decides whether child text or code is
// read next.
template <ParserFeatures F>
Result<Expr> FeatureParser<F>::parseJSXElement(Loc loc) {
  QIR_TRY_VOID(enterNesting());
  NestingScope guard(*this);
  saw_jsx = true;
  JSXTag tag = QIR_TRY(parseJSXTag());
  if constexpr (kTypeScript) {
    // Type arguments as in `<Foo<string> />` are parsed and dropped. The lexer may join their `<`
    // with characters after it, as in `<Foo<<T>() => void>`, hence the four tokens tested.
    if (tok() == T::t_less_than || tok() == T::t_less_than_equals || tok() == T::t_less_than_less_than ||
        tok() == T::t_less_than_less_than_equals) {
      QIR_TRY_VOID(lexer.expectLessThan(true));
      QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
      while (tok() == T::t_comma) {
        QIR_TRY_VOID(next());
        QIR_TRY_VOID(skipTypeScriptType(Level::lowest));
      }
      QIR_TRY_VOID(lexer.expectGreaterThan(true));
    }
  }
  E::JSXElement el;
  el.tag = tag.data;
  int32_t previousStringWithBackslashLoc = -1;
  if (tag.data) {
    int32_t counter = 0;
    int32_t keyIndex = -1;
    int32_t lastSpreadIndex = -1;
    int32_t lastSpreadStart = -1;
    bool done = false;
    Progress progress;
    while (!done) {
      QIR_TRY_VOID(requireProgress(progress));
      switch (tok()) {
        case T::t_identifier: {
          std::string_view name = lexer.identifier;
          Range nameRange = tokRange();
          QIR_TRY_VOID(lexer.nextInsideJSXElement());
          if (name == "key") {
            if (tok() == T::t_equals) {
              el.key = QIR_TRY(parseJSXPropValueIdentifier(previousStringWithBackslashLoc));
              // The key is kept apart from the properties; key_index records how many properties
              // came before it. `counter` also counts the key itself, so the two numbers can
              // differ after it.
              el.key_index = el.properties.size();
              keyIndex = counter;
            } else {
              addWarning(Range{nameRange.loc, 0}, "\"key\" prop ignored. Must be a string, number or symbol.");
            }
          } else {
            js_ast::Property p;
            p.kind = js_ast::Property::Kind::normal;
            p.key = newExpr(E::String(name), nameRange.loc);
            if (tok() == T::t_equals) {
              p.value = QIR_TRY(parseJSXPropValueIdentifier(previousStringWithBackslashLoc));
            } else {
              p.value = Expr::boolean(true, Loc{nameRange.end()});
            }
            el.properties.append(arena, p);
          }
          counter++;
          break;
        }
        case T::t_open_brace: {
          QIR_TRY_VOID(next());
          if (tok() != T::t_dot_dot_dot) QIR_TRY_VOID(expected(T::t_dot_dot_dot));
          QIR_TRY_VOID(next());
          lastSpreadStart = static_cast<int32_t>(lexer.start);
          Expr value = QIR_TRY(parseExpr(Level::comma));
          js_ast::Property p;
          p.kind = js_ast::Property::Kind::spread;
          p.value = value;
          el.properties.append(arena, p);
          if (tok() != T::t_close_brace) QIR_TRY_VOID(expected(T::t_close_brace));
          QIR_TRY_VOID(lexer.nextInsideJSXElement());
          lastSpreadIndex = counter;
          counter++;
          break;
        }
        default: done = true; break;
      }
    }
    // For `<a key="k" {...p}>` the key has index 0 and the spread 1, so the flag is set; for `<a
    // {...p} key="k">` it is not. With several keys or spreads the last of each counts.
    bool keyBeforeSpread = keyIndex >= 0 && keyIndex < lastSpreadIndex;
    if (keyBeforeSpread) {
      el.flags |= E::JSXElement::kKeyBeforeSpread;
      if (options.jsx.isAutomatic() && !jsx_warned_key_before_spread) {
        addWarning(Range{Loc{lastSpreadStart}, 0},
                   "\"key\" prop before a {...spread} is deprecated in JSX. Falling back to classic runtime.");
        jsx_warned_key_before_spread = true;
      }
    }
  }

  if (tok() == T::t_slash) {
    QIR_TRY_VOID(lexer.nextInsideJSXElement());
    if (tok() != T::t_greater_than) QIR_TRY_VOID(expected(T::t_greater_than));
    return newExpr(el, loc);
  }
  if (tok() != T::t_greater_than) {
    // The position starts at -1 and a string value can't sit at offset 0, after a `<`, so a
    // positive number means that a string attribute was read in this tag.
    if (tok() == T::t_syntax_error && raw() == "\\" && previousStringWithBackslashLoc > 0) {
      addError(Range{tokLoc(), 1},
               "Invalid JSX escape - use XML entity codes quotes or pass a JavaScript string instead");
      return Error::SyntaxError;
    }
    QIR_TRY_VOID(expected(T::t_greater_than));
  }

  QIR_TRY_VOID(lexer.nextJSXElementChild());
  List<Expr> children;
  Progress progress;
  while (true) {
    QIR_TRY_VOID(requireProgress(progress));
    switch (tok()) {
      case T::t_string_literal:
        children.append(arena, newExpr(currentString(false), loc));
        QIR_TRY_VOID(lexer.nextJSXElementChild());
        break;
      case T::t_less_than: {
        Loc lessLoc = tokLoc();
        QIR_TRY_VOID(lexer.nextInsideJSXElement());
        if (tok() == T::t_slash) {
          QIR_TRY_VOID(lexer.nextInsideJSXElement());
          JSXTag end = QIR_TRY(parseJSXTag());
          if (end.name != tag.name) {
            addErrorWithNote(end.range,
                             "Expected closing tag </" + std::string(tag.name) + "> to match opening tag <" +
                                 std::string(tag.name) + ">",
                             tag.range, "The opening tag <" + std::string(tag.name) + "> is here");
            return Error::SyntaxError;
          }
          if (tok() != T::t_greater_than) QIR_TRY_VOID(expected(T::t_greater_than));
          // The closing tag was parsed into an expression of its own, and that one replaces the
          // opening tag's.
          el.tag = end.data;
          el.children = children;
          return newExpr(el, loc);
        }
        children.append(arena, QIR_TRY(parseJSXElement(lessLoc)));
        // The nested call stopped on its own `>`, so the parent steps over it here, in child mode,
        // to keep the text that follows.
        QIR_TRY_VOID(lexer.nextJSXElementChild());
        break;
      }
      case T::t_open_brace: {
        QIR_TRY_VOID(next());
        // `{...items}` spreads its items as children.
        std::optional<Loc> spreadLoc;
        if (tok() == T::t_dot_dot_dot) {
          spreadLoc = tokLoc();
          QIR_TRY_VOID(next());
        }
        // Empty braces, or braces around nothing but a comment, add no child.
        if (tok() != T::t_close_brace) {
          Expr child = QIR_TRY(parseExpr(Level::lowest));
          children.append(arena, spreadLoc ? newExpr(E::Spread{child}, *spreadLoc) : child);
          if (tok() != T::t_close_brace) QIR_TRY_VOID(expected(T::t_close_brace));
        }
        QIR_TRY_VOID(lexer.nextJSXElementChild());
        break;
      }
      default: return unexpected();
    }
  }
}

}  // namespace qir::js_parser
