/*
 * Checks the lexer's two JSX modes: nextInsideJSXElement for names, attributes and punctuation
 * within a tag, and nextJSXElementChild for the text between tags. Both helpers start with
 * initWithoutReading and step(), which load the first character without cutting a token by the
 * ordinary JavaScript rules, and then call the mode under test. Attribute strings and text
 * children share a value that is either raw source bytes or decoded UTF-16, with
 * string_literal_is_raw telling which to read. The last test calls the character reference decoder
 * directly.
 */
#include <gtest/gtest.h>

#include "lex_helpers.h"

namespace qir::js_lexer {
namespace {

/// Lexes `src` as the inside of a tag, one token after another.
std::string insideTag(std::string_view src, std::string* msgs = nullptr) {
  test::LexFixture f(src);
  auto lex = Lexer::initWithoutReading(f.log, f.source, f.arena);
  lex.step();
  std::string out;
  // The limit ends the loop even if the lexer stops making progress; the shortened output then
  // fails the comparison.
  for (int guard = 0; guard < 100; guard++) {
    auto r = lex.nextInsideJSXElement();
    if (!out.empty()) out += " ";
    if (!r.ok()) {
      out += "!" + std::string(errorName(r.error()));
      break;
    }
    out += test::tokenName(lex.token);
    if (lex.token == T::t_end_of_file) break;
    if (lex.token == T::t_string_literal) {
      out += ":" + (lex.string_literal_is_raw ? std::string(lex.string_literal_raw) : test::utf8(lex.string_literal_utf16));
    } else {
      out += ":" + std::string(lex.raw());
    }
    // An unknown character comes back as an ok result with this token and no message, so it needs
    // its own way out beside the error branch.
    if (lex.token == T::t_syntax_error) break;
  }
  if (msgs) *msgs = test::messages(f.log);
  return out;
}

// Names may hold hyphens and a colon, but in the a:b1 case the name ends before the digit, which
// becomes a syntax_error token. In attribute strings a backslash is an ordinary character, while
// references such as &amp; are decoded. An unterminated string is reported at its opening quote,
// an unterminated comment at the end of the text. Three dots are three tokens here, not one.
TEST(JSX, InsideTag) {
  struct Case {
    std::string_view src;
    std::string_view expected;
    std::string_view messages = "";
  };
  const Case cases[] = {
      {"div className=\"a\">", "identifier:div identifier:className equals:= string_literal:a greater_than:> end_of_file"},
      {"my-element a-b:c-d svg:rect", "identifier:my-element identifier:a-b:c-d identifier:svg:rect end_of_file"},
      {"a:1", "!SyntaxError", "error Expected identifier after \"a:\" in namespaced JSX name @2+0"},
      {"a:b1", "identifier:a:b syntax_error:1"},
      {"x /* c */ y // d\n z", "identifier:x identifier:y identifier:z end_of_file"},
      {"x /* c", "identifier:x !SyntaxError", "error Expected \"*/\" to terminate multi-line comment @6+0"},
      {"a='x\\n' b='&amp;&lt;' c=\"caf\xC3\xA9\"",
       "identifier:a equals:= string_literal:x\\n identifier:b equals:= string_literal:&< identifier:c equals:= "
       "string_literal:caf\xC3\xA9 end_of_file"},
      {"a='x", "identifier:a equals:= !SyntaxError", "error Unterminated string literal @2+0"},
      {"{...p} / . <", "open_brace:{ dot:. dot:. dot:. identifier:p close_brace:} slash:/ dot:. less_than:< end_of_file"},
      {"/ . < }", "slash:/ dot:. less_than:< close_brace:} end_of_file"},
      {"#", "syntax_error:#"},
  };
  for (const auto& c : cases) {
    std::string msgs;
    EXPECT_EQ(insideTag(c.src, &msgs), c.expected) << c.src;
    EXPECT_EQ(msgs, c.messages) << c.src;
  }
}

TEST(JSX, AttributeStringEndingInBackslash) {
  test::LexFixture f("a=\"x\\\"");
  auto lex = Lexer::initWithoutReading(f.log, f.source, f.arena);
  lex.step();
  // Three reads: the name, the equals sign, then the string.
  ASSERT_TRUE(lex.nextInsideJSXElement().ok());
  ASSERT_TRUE(lex.nextInsideJSXElement().ok());
  ASSERT_TRUE(lex.nextInsideJSXElement().ok());
  EXPECT_EQ(lex.token, T::t_string_literal);
  EXPECT_EQ(lex.string_literal_raw, "x\\");
  // The backslash doesn't escape the quote, so the value is x and a backslash. The range marks
  // those last two source characters, the backslash at offset 4 and the closing quote at 5.
  EXPECT_EQ(lex.jsx_string_range.loc.start, 4);
  EXPECT_EQ(lex.jsx_string_range.len, 2);
}

/// The children of `src` read with nextJSXElementChild: text runs as their
/// value in brackets; `<` and `{` end the walk.
std::string children(std::string_view src, std::string* msgs = nullptr, bool* newlineBefore = nullptr) {
  test::LexFixture f(src);
  auto lex = Lexer::initWithoutReading(f.log, f.source, f.arena);
  lex.step();
  std::string out;
  auto r = lex.nextJSXElementChild();
  if (!r.ok()) {
    out = "!" + std::string(errorName(r.error()));
  } else if (lex.token == T::t_string_literal) {
    out = "[" + (lex.string_literal_is_raw ? std::string(lex.string_literal_raw) : test::utf8(lex.string_literal_utf16)) +
          "]";
  } else {
    out = test::tokenName(lex.token);
  }
  if (newlineBefore) *newlineBefore = lex.has_newline_before;
  if (msgs) *msgs = test::messages(f.log);
  return out;
}

// Text is trimmed line by line and the lines left over are joined by one space. Blanks next to a
// line break go, but blanks at the outer ends stay when no break separates them from the tag: "  x
// ", a break and "  y  " give "  x y  ". Blank text with a line break yields no string at all, so
// the next token is the tag or brace. Text that runs into the end of the input is an error, empty
// input is not.
TEST(JSX, TextChildren) {
  struct Case {
    std::string_view src;
    std::string_view expected;
  };
  // U+2028 ends a line just as a carriage return with line feed does. A decoded &lt; is part of
  // the text and doesn't end it.
  const Case cases[] = {
      {"  hello  <", "[  hello  ]"},
      {"\n  a\n  b  \n<", "[a b]"},
      {"  a&amp;b  <", "[  a&b  ]"},
      {"  a\xC3\xA9  <", "[  a\xC3\xA9  ]"},
      {"  x  \n  y  {", "[  x y  ]"},
      {"a\r\n\r\nb<", "[a b]"},
      {"a\xE2\x80\xA8" "b<", "[a b]"},
      {"\n   \n\t\n<", "less_than"},
      {"{", "open_brace"},
      {"", "end_of_file"},
      {"\n  &lt;tag&gt; &quot;q&quot; &apos;\n<", "[<tag> \"q\" ']"},
      {"abc", "!SyntaxError"},
  };
  for (const auto& c : cases) EXPECT_EQ(children(c.src), c.expected) << c.src;
  bool newline = false;
  // The dropped blank text still leaves its line break recorded on the token that follows.
  EXPECT_EQ(children("\n  \n{", nullptr, &newline), "open_brace");
  EXPECT_TRUE(newline);
  std::string msgs;
  // Only the message matters here. It points at the start of the text, not at the end where the
  // tag is missing.
  children("ab", &msgs);
  EXPECT_EQ(msgs, "error Unexpected end of file in JSX text: a closing tag is missing @0+0");
}

// A reference needs its semicolon and the exact case of its name; one that can't be read stays as
// written. A number that can be read but names no character gives U+FFFD: 1114112 is 0x110000, one
// past the last code point, and surrogates, negative and very large numbers go the same way. In
// "&a&amp;" the second ampersand starts afresh, so the failed first one doesn't swallow it.
TEST(JSX, CharacterReferences) {
  struct Case {
    std::string_view text;
    std::u16string_view value;
  };
  const Case cases[] = {
      {"&#65;&#x41;&#+65;", u"AAA"},
      {"&#x1F600;", u"\U0001F600"},
      {"&nbsp;&copy;&euro;&hearts;&Alpha;&alpha;", u"\u00a0\u00a9\u20ac\u2665\u0391\u03b1"},
      {"&foo; & a;b", u"&foo; & a;b"},
      {"&amp", u"&amp"},
      {"&AMP;", u"&AMP;"},
      {"&#;", u"&#;"},
      {"&#12a;", u"&#12a;"},
      {"&#x;", u"&#x;"},
      {"&#xZZ;", u"&#xZZ;"},
      {"&#1114112;", u"\uFFFD"},
      {"&#xD800;", u"\uFFFD"},
      {"&#99999999999;", u"\uFFFD"},
      {"&#-1;", u"\uFFFD"},
      {"&#5;", u"\u0005"},
      {"&&amp;", u"&&"},
      {"&a&amp;", u"&a&"},
      {"\xC3\xA9\x80", u"\u00e9\uFFFD"},
  };
  test::LexFixture f("");
  // No step() is needed, because decodeJSXEntities gets its text as an argument and not from the
  // source.
  auto lex = Lexer::initWithoutReading(f.log, f.source, f.arena);
  for (const auto& c : cases) {
    std::u16string out;
    lex.decodeJSXEntities(c.text, out);
    EXPECT_EQ(test::utf8(out), test::utf8(c.value)) << c.text;
  }
  // The count catches an entry lost from or added to the table. The lookups sample it, including
  // the pair yuml and Yuml that differs only in case; an unknown name gives -1.
  EXPECT_EQ(jsxEntityCount(), 253u);
  EXPECT_EQ(jsxEntity("quot"), 34);
  EXPECT_EQ(jsxEntity("apos"), 39);
  EXPECT_EQ(jsxEntity("yuml"), 255);
  EXPECT_EQ(jsxEntity("Yuml"), 376);
  EXPECT_EQ(jsxEntity("thetasym"), 977);
  EXPECT_EQ(jsxEntity("diams"), 9830);
  EXPECT_EQ(jsxEntity("ensp"), 8194);
  EXPECT_EQ(jsxEntity("Nbsp"), -1);
}

}  // namespace
}  // namespace qir::js_lexer
