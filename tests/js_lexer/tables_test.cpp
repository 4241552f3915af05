/*
 * Pins the numbers and display texts of the tokens and the contents of the word tables. The token
 * numbers carry meaning through their order, since other code compares ranges of them, so
 * inserting or moving a token shows up here. Lookups are exact and case-sensitive, and a word
 * outside a table gives an empty optional or false. The free functions and the map-like objects
 * are checked to give the same kind of answers.
 */
#include <gtest/gtest.h>

#include "js_lexer/tables.h"

namespace qir::js_lexer {
namespace {

TEST(TokenTables, ValuesAndDisplayTexts) {
  struct Case {
    T token;
    unsigned value;
    std::string_view text;
  };
  const Case cases[] = {
      {T::t_end_of_file, 0, "end of file"},
      {T::t_syntax_error, 1, "syntax error"},
      {T::t_hashbang, 2, "hashbang comment"},
      {T::t_no_substitution_template_literal, 3, "template literal"},
      {T::t_numeric_literal, 4, "number"},
      {T::t_string_literal, 5, "string"},
      {T::t_big_integer_literal, 6, "bigint"},
      {T::t_template_head, 7, "template literal"},
      {T::t_template_middle, 8, "template literal"},
      {T::t_template_tail, 9, "template literal"},
      {T::t_ampersand, 10, "\"&\""},
      {T::t_colon, 21, "\":\""},
      {T::t_tilde, 51, "\"~\""},
      {T::t_ampersand_ampersand_equals, 52, "\"&&=\""},
      {T::t_greater_than_greater_than_greater_than_equals, 61, "\">>>=\""},
      {T::t_question_question_equals, 66, "\"?\?=\""},
      {T::t_slash_equals, 67, "\"/=\""},
      {T::t_private_identifier, 68, "private identifier"},
      {T::t_identifier, 69, "identifier"},
      {T::t_escaped_keyword, 70, "escaped keyword"},
      {T::t_break, 71, "\"break\""},
      {T::t_instanceof, 92, "\"instanceof\""},
      {T::t_with, 106, "\"with\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<unsigned>(c.token), c.value) << c.text;
    EXPECT_EQ(tokenText(c.token), c.text);
  }
  // Walks all values, so a token added without a display text fails even when the table above does
  // not list it.
  for (unsigned i = 0; i < kTokenCount; i++) EXPECT_FALSE(tokenText(static_cast<T>(i)).empty()) << i;
}

TEST(TokenTables, KeywordMap) {
  struct Case {
    std::string_view word;
    // Empty when the word must not be taken for a keyword.
    std::optional<T> token;
  };
  // Words that are special only in some contexts, such as `let` and `async`, are plain identifiers
  // here. The near misses check that the whole length counts: "in" followed by a NUL has three
  // bytes and must not match `in`.
  const Case cases[] = {
      {"break", T::t_break},   {"do", T::t_do},         {"in", T::t_in},
      {"if", T::t_if},         {"instanceof", T::t_instanceof},
      {"typeof", T::t_typeof}, {"with", T::t_with},     {"null", T::t_null},
      {"let", {}},             {"static", {}},          {"yield", {}},
      {"await", {}},           {"async", {}},           {"of", {}},
      {"Let", {}},             {"IF", {}},              {"Null", {}},
      {"implements", {}},      {"constructor", {}},     {"", {}},
      {"d", {}},               {"breaks", {}},          {"instanceoff", {}},
      {std::string_view("in\0", 3), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(keyword(c.word), c.token) << c.word;
  // Every keyword token maps back from its own word.
  for (unsigned i = static_cast<unsigned>(T::t_break); i < kTokenCount; i++) {
    T t = static_cast<T>(i);
    // This holds only if everything from t_break up to kTokenCount is a keyword, so a token of
    // another kind cannot be appended after them.
    EXPECT_EQ(keyword(keywordText(t)), t) << keywordText(t);
  }
}

TEST(TokenTables, WordSets) {
  // These words are no keyword tokens. The tables classify the text of a name once it has been
  // read, and a word may be in more than one of them: `static` is both a property modifier and
  // reserved in strict mode.
  EXPECT_EQ(typescriptStmtKeyword("namespace"), TypescriptStmtKeyword::ts_stmt_namespace);
  EXPECT_EQ(typescriptStmtKeyword("declare"), TypescriptStmtKeyword::ts_stmt_declare);
  EXPECT_EQ(typescriptStmtKeyword("type"), TypescriptStmtKeyword::ts_stmt_type);
  EXPECT_EQ(typescriptStmtKeyword("enum"), std::nullopt);
  EXPECT_EQ(propertyModifierKeyword("readonly"), PropertyModifierKeyword::p_readonly);
  EXPECT_EQ(propertyModifierKeyword("get"), PropertyModifierKeyword::p_get);
  EXPECT_EQ(propertyModifierKeyword("static"), PropertyModifierKeyword::p_static);
  EXPECT_EQ(propertyModifierKeyword("Static"), std::nullopt);
  for (auto w : {"let", "yield", "public", "static", "package", "private", "interface", "protected", "implements"})
    EXPECT_TRUE(isStrictModeReservedWord(w)) << w;
  // `await` is deliberately outside this set, and neither a different case nor a missing last
  // letter matches.
  for (auto w : {"await", "async", "var", "Implements", "implement"}) EXPECT_FALSE(isStrictModeReservedWord(w)) << w;
  for (auto w : {"br", "hr", "col", "img", "wbr", "area", "base", "link", "meta", "embed", "input", "param", "track",
                 "keygen", "source", "menuitem"})
    EXPECT_TRUE(isVoidHTMLElement(w)) << w;
  // Tag names are compared as written, so `BR` is not a void element.
  for (auto w : {"div", "BR", "span", "menuitems", ""}) EXPECT_FALSE(isVoidHTMLElement(w)) << w;
  // The same tables under their map-like names.
  EXPECT_EQ(keyword_map.get("while"), T::t_while);
  // `has` answers with a plain bool where `get` gives an optional value.
  EXPECT_FALSE(keyword_map.has("async"));
  EXPECT_TRUE(strict_mode_reserved_words.has("package"));
  EXPECT_TRUE(void_html_elements.has("img"));
  EXPECT_EQ(typescript_stmt_keywords.get("module"), TypescriptStmtKeyword::ts_stmt_module);
  EXPECT_EQ(property_modifier_keywords.get("override"), PropertyModifierKeyword::p_override);
  // Indexed by the token itself instead of by a word.
  EXPECT_EQ(token_texts[T::t_semicolon], "\";\"");
}

}  // namespace
}  // namespace qir::js_lexer
