#pragma once
// Tokens of the lexer and the fixed word tables that the lexer and the parse
// pass look words up in. Everything here is constant data; lookups compare
// bytes exactly and never allocate.

#include <cstdint>
#include <optional>
#include <string_view>

#include "js_ast/keywords.def"

namespace qir::js_lexer {

// X(name, display text). The order is the numeric value of each token.
#define QIR_JS_TOKENS(X)                                                   \
  X(t_end_of_file, "end of file")                                          \
  X(t_syntax_error, "syntax error")                                        \
  X(t_hashbang, "hashbang comment")                                        \
  X(t_no_substitution_template_literal, "template literal")                \
  X(t_numeric_literal, "number")                                           \
  X(t_string_literal, "string")                                            \
  X(t_big_integer_literal, "bigint")                                       \
  X(t_template_head, "template literal")                                   \
  X(t_template_middle, "template literal")                                 \
  X(t_template_tail, "template literal")                                   \
  X(t_ampersand, "\"&\"")                                                  \
  X(t_ampersand_ampersand, "\"&&\"")                                       \
  X(t_asterisk, "\"*\"")                                                   \
  X(t_asterisk_asterisk, "\"**\"")                                         \
  X(t_at, "\"@\"")                                                         \
  X(t_bar, "\"|\"")                                                        \
  X(t_bar_bar, "\"||\"")                                                   \
  X(t_caret, "\"^\"")                                                      \
  X(t_close_brace, "\"}\"")                                                \
  X(t_close_bracket, "\"]\"")                                              \
  X(t_close_paren, "\")\"")                                                \
  X(t_colon, "\":\"")                                                      \
  X(t_comma, "\",\"")                                                      \
  X(t_dot, "\".\"")                                                        \
  X(t_dot_dot_dot, "\"...\"")                                              \
  X(t_equals_equals, "\"==\"")                                             \
  X(t_equals_equals_equals, "\"===\"")                                     \
  X(t_equals_greater_than, "\"=>\"")                                       \
  X(t_exclamation, "\"!\"")                                                \
  X(t_exclamation_equals, "\"!=\"")                                        \
  X(t_exclamation_equals_equals, "\"!==\"")                                \
  X(t_greater_than, "\">\"")                                               \
  X(t_greater_than_equals, "\">=\"")                                       \
  X(t_greater_than_greater_than, "\">>\"")                                 \
  X(t_greater_than_greater_than_greater_than, "\">>>\"")                   \
  X(t_less_than, "\"<\"")                                                  \
  X(t_less_than_equals, "\"<=\"")                                          \
  X(t_less_than_less_than, "\"<<\"")                                       \
  X(t_minus, "\"-\"")                                                      \
  X(t_minus_minus, "\"--\"")                                               \
  X(t_open_brace, "\"{\"")                                                 \
  X(t_open_bracket, "\"[\"")                                               \
  X(t_open_paren, "\"(\"")                                                 \
  X(t_percent, "\"%\"")                                                    \
  X(t_plus, "\"+\"")                                                       \
  X(t_plus_plus, "\"++\"")                                                 \
  X(t_question, "\"?\"")                                                   \
  X(t_question_dot, "\"?.\"")                                              \
  X(t_question_question, "\"??\"")                                         \
  X(t_semicolon, "\";\"")                                                  \
  X(t_slash, "\"/\"")                                                      \
  X(t_tilde, "\"~\"")                                                      \
  X(t_ampersand_ampersand_equals, "\"&&=\"")                               \
  X(t_ampersand_equals, "\"&=\"")                                          \
  X(t_asterisk_asterisk_equals, "\"**=\"")                                 \
  X(t_asterisk_equals, "\"*=\"")                                           \
  X(t_bar_bar_equals, "\"||=\"")                                           \
  X(t_bar_equals, "\"|=\"")                                                \
  X(t_caret_equals, "\"^=\"")                                              \
  X(t_equals, "\"=\"")                                                     \
  X(t_greater_than_greater_than_equals, "\">>=\"")                         \
  X(t_greater_than_greater_than_greater_than_equals, "\">>>=\"")           \
  X(t_less_than_less_than_equals, "\"<<=\"")                               \
  X(t_minus_equals, "\"-=\"")                                              \
  X(t_percent_equals, "\"%=\"")                                            \
  X(t_plus_equals, "\"+=\"")                                               \
  X(t_question_question_equals, "\"?\?=\"")                                \
  X(t_slash_equals, "\"/=\"")                                              \
  X(t_private_identifier, "private identifier")                            \
  X(t_identifier, "identifier")                                            \
  X(t_escaped_keyword, "escaped keyword")

/// The token kinds, one byte each.
enum class T : uint8_t {
#define QIR_X(name, text) name,
  QIR_JS_TOKENS(QIR_X)
#undef QIR_X
#define QIR_X(word) t_##word,
  QIR_RESERVED_WORDS(QIR_X)
#undef QIR_X
};

inline constexpr unsigned kKeywordCount = 0
#define QIR_X(word) +1
    QIR_RESERVED_WORDS(QIR_X)
#undef QIR_X
    ;
inline constexpr unsigned kTokenCount = static_cast<unsigned>(T::t_break) + kKeywordCount;
static_assert(kTokenCount == 107);

/// The display text of a token, as messages quote it ("\";\"", "end of file").
std::string_view tokenText(T t);

/// True for the 16 assignment punctuators (`=`, `+=`, ... `/=`).
inline constexpr bool isAssign(T t) { return t >= T::t_ampersand_ampersand_equals && t <= T::t_slash_equals; }
/// True for the keyword tokens (the reserved words).
inline constexpr bool isKeyword(T t) { return t >= T::t_break; }

/// The keyword token of a reserved word, or nullopt. Case-sensitive, whole
/// word; runs on every identifier the lexer scans.
std::optional<T> keyword(std::string_view word);

/// The reserved words in token order.
inline constexpr std::string_view kKeywordWords[] = {
#define QIR_X(word) #word,
    QIR_RESERVED_WORDS(QIR_X)
#undef QIR_X
};

/// The word of a keyword token ("break" for T::t_break); empty otherwise.
constexpr std::string_view keywordText(T t) {
  auto i = static_cast<unsigned>(t);
  if (i < static_cast<unsigned>(T::t_break) || i >= kTokenCount) return {};
  return kKeywordWords[i - static_cast<unsigned>(T::t_break)];
}

enum class TypescriptStmtKeyword : uint8_t {
#define QIR_X(word) ts_stmt_##word,
  QIR_TS_DECLARATION_WORDS(QIR_X)
#undef QIR_X
};
/// TypeScript declarations that start with an identifier.
std::optional<TypescriptStmtKeyword> typescriptStmtKeyword(std::string_view word);

enum class PropertyModifierKeyword : uint8_t {
#define QIR_X(word) p_##word,
  QIR_PROPERTY_MODIFIER_WORDS(QIR_X)
#undef QIR_X
};
/// Words that may come before a class member or object property name.
std::optional<PropertyModifierKeyword> propertyModifierKeyword(std::string_view word);

/// Whether `word` could be one of the names below by its length and first
/// byte (lengths 3, 5-7, 9, 10; i, l, p, s, y): it is asked for nearly every
/// identifier of strict code, and most stop here.
constexpr bool mayBeStrictModeReservedWord(std::string_view word) {
  size_t n = word.size();
  if (n > 10 || ((0x6e8u >> n) & 1) == 0) return false;
  char c = word[0];
  return c == 'p' || c == 's' || c == 'i' || c == 'l' || c == 'y';
}
bool isStrictModeReservedWordInTable(std::string_view word);
/// Names that strict code may not bind.
inline bool isStrictModeReservedWord(std::string_view word) {
  return mayBeStrictModeReservedWord(word) && isStrictModeReservedWordInTable(word);
}

/// HTML element names that never have children (br, img, input, ...).
bool isVoidHTMLElement(std::string_view word);

// The tables under the names the parser and printer use for them:
// keyword_map.get(word), strict_mode_reserved_words.has(word), ...

struct KeywordMap {
  std::optional<T> get(std::string_view word) const { return keyword(word); }
  bool has(std::string_view word) const { return keyword(word).has_value(); }
};
struct TypescriptStmtKeywords {
  std::optional<TypescriptStmtKeyword> get(std::string_view word) const { return typescriptStmtKeyword(word); }
};
struct PropertyModifierKeywords {
  std::optional<PropertyModifierKeyword> get(std::string_view word) const { return propertyModifierKeyword(word); }
};
struct StrictModeReservedWords {
  bool has(std::string_view word) const { return isStrictModeReservedWord(word); }
};
struct VoidHTMLElements {
  bool has(std::string_view word) const { return isVoidHTMLElement(word); }
};
struct TokenTexts {
  std::string_view operator[](T t) const { return tokenText(t); }
};

inline constexpr KeywordMap keyword_map{};
inline constexpr TypescriptStmtKeywords typescript_stmt_keywords{};
inline constexpr PropertyModifierKeywords property_modifier_keywords{};
inline constexpr StrictModeReservedWords strict_mode_reserved_words{};
inline constexpr VoidHTMLElements void_html_elements{};
inline constexpr TokenTexts token_texts{};

}  // namespace qir::js_lexer
