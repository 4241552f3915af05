#include "json_parser/json_parser.h"

#include <optional>

#include "string_immutable/wyhash.h"

namespace qir::json_parser {

using js_ast::Expr;
using js_ast::List;
using js_ast::Property;
using js_lexer::T;
namespace E = js_ast::E;

namespace {

/// Objects with more keys than this look duplicates up in a hash set.
constexpr size_t kLinearKeyLimit = 8;

/// Whether `text` is a number as JSON writes it (the sign is a token of its
/// own): 0 or digits without a leading zero, an optional fraction, an
/// optional exponent.
bool isJSONNumberText(std::string_view text) {
  size_t i = 0;
  auto digits = [&] {
    size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++;
    return i > from;
  };
  if (i < text.size() && text[i] == '0') {
    i++;
  } else if (!digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    i++;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
    if (!digits()) return false;
  }
  return i == text.size();
}

}  // namespace

bool KeySet::insert(std::string_view key) {
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = wyhash(0, key) & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.generation != generation_) {
      s.key = key;
      s.generation = generation_;
      count_++;
      return true;
    }
    if (s.key == key) return false;
  }
}

void KeySet::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 32 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& o : old) {
    if (o.generation != generation_) continue;
    for (size_t i = wyhash(0, o.key) & mask;; i = (i + 1) & mask) {
      if (slots_[i].generation != generation_) {
        slots_[i] = o;
        break;
      }
    }
  }
}

template <JSONOptions Options>
E::String JSONLikeParser<Options>::stringValue() {
  // The lexer keeps either a view of the source (no escapes) or its decoded
  // units in the arena, which never moves them: no copy is needed.
  if (lexer_.string_literal_is_raw) return E::String(lexer_.string_literal_raw);
  return E::String(lexer_.string_literal_utf16);
}

template <JSONOptions Options>
void JSONLikeParser<Options>::checkStrictLiteral() {
  // The JSON lexer also reads JavaScript's forms ('a', 0x10, .5, 1_000);
  // strict JSON reports them, and the value is still returned.
  if constexpr (!Options.allow_comments && !Options.allow_trailing_commas) {
    const std::string_view raw = lexer_.raw();
    if (lexer_.token == T::t_string_literal) {
      if (!raw.empty() && raw.front() != '"') {
        (void)lexer_.log->addRangeError(lexer_.source, lexer_.range(), "JSON strings must use double quotes");
      }
    } else if (lexer_.token == T::t_numeric_literal && !isJSONNumberText(raw)) {
      (void)lexer_.log->addRangeErrorFmt(lexer_.source, lexer_.range(), "Invalid JSON number: {s}", raw);
    }
  }
}

template <JSONOptions Options>
Result<Expr> JSONLikeParser<Options>::unexpected() {
  (void)lexer_.log->addRangeErrorFmt(lexer_.source, lexer_.range(), "Unexpected {s}", lexer_.foundText());
  return Error::ParserError;
}

template <JSONOptions Options>
Result<void> JSONLikeParser<Options>::trailingComma(js_ast::Range comma) {
  if constexpr (!Options.allow_trailing_commas) {
    (void)lexer_.log->addRangeError(lexer_.source, comma, "JSON does not support trailing commas");
  }
  return success();
}

template <JSONOptions Options>
Result<Expr> JSONLikeParser<Options>::parseValue(uint32_t depth) {
  const js_ast::Loc loc = lexer_.loc();
  switch (lexer_.token) {
    case T::t_false:
      QIR_TRY_VOID(lexer_.next());
      return Expr::boolean(false, loc);
    case T::t_true:
      QIR_TRY_VOID(lexer_.next());
      return Expr::boolean(true, loc);
    case T::t_null:
      QIR_TRY_VOID(lexer_.next());
      return Expr::init(E::Null{}, loc);
    case T::t_numeric_literal: {
      checkStrictLiteral();
      double value = lexer_.number;
      QIR_TRY_VOID(lexer_.next());
      return Expr::init(E::Number{value}, loc);
    }
    case T::t_minus: {
      QIR_TRY_VOID(lexer_.next());
      if (lexer_.token == T::t_numeric_literal) checkStrictLiteral();
      double value = lexer_.token == T::t_numeric_literal ? lexer_.number : 0;
      // Records the expected-token error and steps over whatever stands there.
      QIR_TRY_VOID(lexer_.expect(T::t_numeric_literal));
      return Expr::init(E::Number{-value}, loc);
    }
    case T::t_string_literal: {
      checkStrictLiteral();
      E::String s = stringValue();
      QIR_TRY_VOID(lexer_.next());
      return Expr::init(s, loc);
    }
    case T::t_open_bracket:
      if (depth >= kMaxDepth) break;
      return parseArray(depth);
    case T::t_open_brace:
      if (depth >= kMaxDepth) break;
      return parseObject(depth);
    default:
      return unexpected();
  }
  (void)lexer_.log->addRangeErrorFmt(lexer_.source, lexer_.range(), "JSON nesting is deeper than {d} levels",
                                     kMaxDepth);
  return Error::ParserError;
}

template <JSONOptions Options>
Result<Expr> JSONLikeParser<Options>::parseArray(uint32_t depth) {
  const js_ast::Loc loc = lexer_.loc();
  QIR_TRY_VOID(lexer_.next());
  // Items collect on a stack shared by all nesting levels, so a parse
  // allocates scratch room once instead of per array.
  const size_t base = items_.size();
  auto body = [&]() -> Result<Expr> {
    while (lexer_.token != T::t_close_bracket) {
      Expr item = QIR_TRY(parseValue(depth + 1));
      items_.push_back(item);
      if (lexer_.token == T::t_close_bracket) break;
      const js_ast::Range comma = lexer_.range();
      QIR_TRY_VOID(lexer_.expect(T::t_comma));
      if (lexer_.token == T::t_close_bracket) {
        QIR_TRY_VOID(trailingComma(comma));
        break;
      }
    }
    QIR_TRY_VOID(lexer_.expect(T::t_close_bracket));
    E::Array array;
    array.items = List<Expr>::copyOf(*lexer_.arena, std::span<const Expr>(items_.data() + base, items_.size() - base));
    return Expr::init(array, loc);
  };
  Result<Expr> result = body();
  items_.resize(base);
  return result;
}

template <JSONOptions Options>
Result<Expr> JSONLikeParser<Options>::parseObject(uint32_t depth) {
  const js_ast::Loc loc = lexer_.loc();
  QIR_TRY_VOID(lexer_.next());
  bool isSingleLine = !lexer_.has_newline_before;

  // A few keys are compared one by one; past that, the depth's key set
  // takes over.
  const size_t keysBase = keys_.size();
  // By index: deeper objects may grow keySets_ and move its elements.
  bool useKeySet = false;
  auto seenBefore = [&](std::string_view raw) {
    if (useKeySet) return !keySets_[depth].insert(raw);
    for (size_t i = keysBase; i < keys_.size(); i++) {
      if (keys_[i] == raw) return true;
    }
    keys_.push_back(raw);
    if (keys_.size() - keysBase > kLinearKeyLimit) {
      if (keySets_.size() <= depth) keySets_.resize(depth + 1);
      useKeySet = true;
      KeySet& set = keySets_[depth];
      set.clear();
      for (size_t i = keysBase; i < keys_.size(); i++) set.insert(keys_[i]);
    }
    return false;
  };

  const size_t propsBase = props_.size();
  Result<Expr> result = Error::ParserError;
  // The body runs in a lambda so that every exit restores the key stack.
  auto body = [&]() -> Result<Expr> {
    while (lexer_.token != T::t_close_brace) {
      if (props_.size() > propsBase) {
        const bool newlineBeforeComma = lexer_.has_newline_before;
        const js_ast::Range comma = lexer_.range();
        QIR_TRY_VOID(lexer_.expect(T::t_comma));
        if (newlineBeforeComma) isSingleLine = false;
        if (lexer_.token == T::t_close_brace) {
          QIR_TRY_VOID(trailingComma(comma));
          break;
        }
        if (lexer_.has_newline_before) isSingleLine = false;
      }

      const js_ast::Range keyRange = lexer_.range();
      E::String keyText;
      if (lexer_.token == T::t_string_literal) {
        checkStrictLiteral();
        const std::string_view raw = lexer_.string_literal_raw;
        if (seenBefore(raw)) {
          (void)lexer_.log->addRangeWarningFmt(lexer_.source, keyRange, "Duplicate key \"{s}\" in object literal", raw);
        }
        keyText = stringValue();
      } else {
        // The token found stands in for the key.
        QIR_TRY_VOID(lexer_.expected(T::t_string_literal));
        keyText = E::String(lexer_.raw());
      }
      Expr key = Expr::init(keyText, keyRange.loc);
      QIR_TRY_VOID(lexer_.next());
      QIR_TRY_VOID(lexer_.expect(T::t_colon));
      Expr value = QIR_TRY(parseValue(depth + 1));

      Property p;
      p.key = key;
      p.value = value;
      // JSON's "__proto__" is a key like any other; printed as code, only a
      // computed key stays one (a plain one would set the prototype).
      p.flags.is_computed = keyText.eql("__proto__");
      props_.push_back(p);
    }
    if (lexer_.has_newline_before) isSingleLine = false;
    QIR_TRY_VOID(lexer_.expect(T::t_close_brace));
    E::Object object;
    object.properties = List<Property>::copyOf(
        *lexer_.arena, std::span<const Property>(props_.data() + propsBase, props_.size() - propsBase));
    object.is_single_line = isSingleLine;
    return Expr::init(object, loc);
  };
  result = body();
  keys_.resize(keysBase);
  props_.resize(propsBase);
  return result;
}

template class JSONLikeParser<kStrictJSON>;
template class JSONLikeParser<kLenientJSON>;

namespace {

template <JSONOptions Options>
Result<Expr> parseWhole(const logger::Source& source, logger::Log& log, js_ast::Arena& arena) {
  js_lexer::Lexer lexer = QIR_TRY(js_lexer::Lexer::init(log, source, arena, Options));
  JSONLikeParser<Options> parser(lexer);
  Expr value = QIR_TRY(parser.parseExpr());
  // A file holds exactly one value: trailing text is reported, not dropped.
  if (lexer.token != T::t_end_of_file) QIR_TRY_VOID(lexer.expected(T::t_end_of_file));
  return value;
}

}  // namespace

Result<Expr> ParseJSON(const logger::Source& source, logger::Log& log, js_ast::Arena& arena) {
  return parseWhole<kStrictJSON>(source, log, arena);
}

Result<Expr> ParseTSConfig(const logger::Source& source, logger::Log& log, js_ast::Arena& arena) {
  return parseWhole<kLenientJSON>(source, log, arena);
}

Result<Expr> parseJSONWith(JSONOptions options, const logger::Source& source, logger::Log& log, js_ast::Arena& arena) {
  if (options.allow_comments || options.allow_trailing_commas) return ParseTSConfig(source, log, arena);
  return ParseJSON(source, log, arena);
}

}  // namespace qir::json_parser
