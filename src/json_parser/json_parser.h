#pragma once
// The JSON parser: JSON text becomes the same syntax tree as JavaScript
// (e_object with Property records, e_array, e_string, e_number, e_boolean,
// e_null), so every reader of package.json, tsconfig.json, --define values and
// imported JSON files works on Expr nodes.
//
// Two instances over the lexer in JSON mode: strict (comments and trailing
// commas are errors: package.json, defines, the json loader) and lenient
// (both accepted: tsconfig.json, jsconfig.json). Duplicate keys warn in both.
// Node payloads go to the calling thread's node stores; lists and decoded
// strings to the lexer's arena.

#include <cstdint>
#include <string_view>
#include <vector>

#include "global/error.h"
#include "js_ast/arena.h"
#include "js_ast/ast.h"
#include "js_lexer/lexer.h"
#include "logger/logger.h"

namespace qir::json_parser {

using js_lexer::JSONOptions;

/// package.json, --define values, files of the json loader.
inline constexpr JSONOptions kStrictJSON{.allow_comments = false, .allow_trailing_commas = false, .is_json = true};
/// tsconfig.json and jsconfig.json.
inline constexpr JSONOptions kLenientJSON{.allow_comments = true, .allow_trailing_commas = true, .is_json = true};

/// Deeper nesting is reported instead of exhausting the stack.
inline constexpr uint32_t kMaxDepth = 1000;

/// The keys of one object being read, for the duplicate-key check: an
/// open-addressing set that a new object empties in constant time (slots of
/// older objects carry an older generation).
class KeySet {
 public:
  /// Starts a new, empty object.
  void clear() {
    if (++generation_ == 0) {  // wrapped: forget every slot for real
      for (Slot& s : slots_) s.generation = 0;
      generation_ = 1;
    }
    count_ = 0;
  }
  /// Adds `key`; false when it was there already.
  bool insert(std::string_view key);

 private:
  struct Slot {
    std::string_view key;
    uint32_t generation = 0;
  };
  void grow();

  std::vector<Slot> slots_;
  uint32_t count_ = 0;
  uint32_t generation_ = 1;
};

/// Reads one JSON value from a lexer whose first token has been read. On
/// success the lexer's current token is the one after the value; what follows
/// the value is the caller's concern.
template <JSONOptions Options>
class JSONLikeParser {
 public:
  explicit JSONLikeParser(js_lexer::Lexer& lexer) : lexer_(lexer) {}

  /// One value, or ParserError (after a message), or the lexer's error.
  /// Missing punctuation is recorded as the lexer's expected-token error and
  /// parsing goes on, so a returned value may come with errors in the log.
  Result<js_ast::Expr> parseExpr() { return parseValue(0); }

 private:
  Result<js_ast::Expr> parseValue(uint32_t depth);
  Result<js_ast::Expr> parseArray(uint32_t depth);
  Result<js_ast::Expr> parseObject(uint32_t depth);
  /// The current string token as a string payload (the source view when it
  /// needed no decoding, else a copy of its UTF-16 units in the arena).
  js_ast::E::String stringValue();
  Result<void> trailingComma(js_ast::Range comma);
  Result<js_ast::Expr> unexpected();
  /// Strict JSON: reports string and number tokens written in a form only
  /// JavaScript allows.
  void checkStrictLiteral();

  js_lexer::Lexer& lexer_;
  /// The raw keys of the objects being read, innermost last.
  std::vector<std::string_view> keys_;
  /// One key set per nesting depth, for objects with many keys.
  std::vector<KeySet> keySets_;
  /// The items and properties of the arrays and objects being read.
  std::vector<js_ast::Expr> items_;
  std::vector<js_ast::Property> props_;
};

extern template class JSONLikeParser<kStrictJSON>;
extern template class JSONLikeParser<kLenientJSON>;

using StrictParser = JSONLikeParser<kStrictJSON>;
using LenientParser = JSONLikeParser<kLenientJSON>;

/// Parses a whole strict JSON text: one value and then the end of the text
/// (anything else after the value is the expected-token error). Messages go
/// to `log`; lists and decoded strings to `arena`.
Result<js_ast::Expr> ParseJSON(const logger::Source& source, logger::Log& log, js_ast::Arena& arena);
/// The same for configuration files: comments and trailing commas accepted.
Result<js_ast::Expr> ParseTSConfig(const logger::Source& source, logger::Log& log, js_ast::Arena& arena);
/// The same with the instance chosen at run time.
Result<js_ast::Expr> parseJSONWith(JSONOptions options, const logger::Source& source, logger::Log& log,
                                   js_ast::Arena& arena);

inline Result<js_ast::Expr> parseJSON(const logger::Source& source, logger::Log& log, js_ast::Arena& arena) {
  return ParseJSON(source, log, arena);
}
inline Result<js_ast::Expr> parseTSConfig(const logger::Source& source, logger::Log& log, js_ast::Arena& arena) {
  return ParseTSConfig(source, log, arena);
}

}  // namespace qir::json_parser
