#pragma once
// Tokens of the lexer and the fixed word tables that the lexer and the parse
// pass look words up in. Everything here is constant data; lookups compare
// bytes exactly and never allocate.

#include <cstdint>
#include <optional>
#include <string_view>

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
  X(t_escaped_keyword, "escaped keyword")                                  \
  QIR_JS_KEYWORDS(X)

// X(name, display text) for the 36 reserved words, in alphabetical order.
#define QIR_JS_KEYWORDS(X)                                                 \
  X(t_break, "\"break\"")                                                  \
  X(t_case, "\"case\"")                                                    \
  X(t_catch, "\"catch\"")                                                  \
  X(t_class, "\"class\"")                                                  \
  X(t_const, "\"const\"")                                                  \
  X(t_continue, "\"continue\"")                                            \
  X(t_debugger, "\"debugger\"")                                            \
  X(t_default, "\"default\"")                                              \
  X(t_delete, "\"delete\"")                                                \
  X(t_do, "\"do\"")                                                        \
  X(t_else, "\"else\"")                                                    \
  X(t_enum, "\"enum\"")                                                    \
  X(t_export, "\"export\"")                                                \
  X(t_extends, "\"extends\"")                                              \
  X(t_false, "\"false\"")                                                  \
  X(t_finally, "\"finally\"")                                              \
  X(t_for, "\"for\"")                                                      \
  X(t_function, "\"function\"")                                            \
  X(t_if, "\"if\"")                                                        \
  X(t_import, "\"import\"")                                                \
  X(t_in, "\"in\"")                                                        \
  X(t_instanceof, "\"instanceof\"")                                        \
  X(t_new, "\"new\"")                                                      \
  X(t_null, "\"null\"")                                                    \
  X(t_return, "\"return\"")                                                \
  X(t_super, "\"super\"")                                                  \
  X(t_switch, "\"switch\"")                                                \
  X(t_this, "\"this\"")                                                    \
  X(t_throw, "\"throw\"")                                                  \
  X(t_true, "\"true\"")                                                    \
  X(t_try, "\"try\"")                                                      \
  X(t_typeof, "\"typeof\"")                                                \
  X(t_var, "\"var\"")                                                      \
  X(t_void, "\"void\"")                                                    \
  X(t_while, "\"while\"")                                                  \
  X(t_with, "\"with\"")

/// The token kinds, one byte each.
enum class T : uint8_t {
#define QIR_X(name, text) name,
  QIR_JS_TOKENS(QIR_X)
#undef QIR_X
};

inline constexpr unsigned kTokenCount = 0
#define QIR_X(name, text) +1
    QIR_JS_TOKENS(QIR_X)
#undef QIR_X
    ;
static_assert(kTokenCount == 107);

/// The display text of a token, as messages quote it ("\";\"", "end of file").
std::string_view tokenText(T t);

/// True for the 16 assignment punctuators (`=`, `+=`, ... `/=`).
inline constexpr bool isAssign(T t) { return t >= T::t_ampersand_ampersand_equals && t <= T::t_slash_equals; }
/// True for the 36 keyword tokens.
inline constexpr bool isKeyword(T t) { return t >= T::t_break; }

/// The keyword token of a reserved word, or nullopt. Case-sensitive, whole
/// word; runs on every identifier the lexer scans.
std::optional<T> keyword(std::string_view word);

/// The 36 reserved words in token order.
inline constexpr std::string_view kKeywordWords[] = {
#define QIR_X(name, text) std::string_view(#name).substr(2),
    QIR_JS_KEYWORDS(QIR_X)
#undef QIR_X
};

/// The word of a keyword token ("break" for T::t_break); empty otherwise.
constexpr std::string_view keywordText(T t) {
  auto i = static_cast<unsigned>(t);
  if (i < static_cast<unsigned>(T::t_break) || i >= kTokenCount) return {};
  return kKeywordWords[i - static_cast<unsigned>(T::t_break)];
}

enum class TypescriptStmtKeyword : uint8_t {
  ts_stmt_type = 0,
  ts_stmt_namespace = 1,
  ts_stmt_module = 2,
  ts_stmt_interface = 3,
  ts_stmt_abstract = 4,
  ts_stmt_global = 5,
  ts_stmt_declare = 6,
};
/// TypeScript declarations that start with an identifier: type, namespace,
/// module, interface, abstract, global, declare.
std::optional<TypescriptStmtKeyword> typescriptStmtKeyword(std::string_view word);

enum class PropertyModifierKeyword : uint8_t {
  p_abstract = 0,
  p_async = 1,
  p_declare = 2,
  p_get = 3,
  p_override = 4,
  p_private = 5,
  p_protected = 6,
  p_public = 7,
  p_readonly = 8,
  p_set = 9,
  p_static = 10,
};
/// Words that may come before a class member or object property name.
std::optional<PropertyModifierKeyword> propertyModifierKeyword(std::string_view word);

/// let, yield, public, static, package, private, interface, protected,
/// implements: names that strict code may not bind.
bool isStrictModeReservedWord(std::string_view word);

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
