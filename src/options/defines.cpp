/*
 * Turns define texts into the lookup table of names, each with a replacement value or a marker for
 * a known global. User defines, environment variables and fixed defaults are first merged as plain
 * text, and an entry already present wins for nearly every key. Each text is then checked, parsed
 * and deep-copied, so the finished table depends on neither the text map nor the parser's memory.
 * Built-in globals are entered before the parsed defines, which lets a define replace a global of
 * the same name. Sealing follows, because it summarizes the names present at that moment.
 */
#include "options/defines.h"

#include <cmath>
#include <limits>

#include "env_loader/env_loader.h"
#include "js_lexer/lexer.h"
#include "js_lexer/tables.h"
#include "json_parser/json_parser.h"
#include "logger/logger.h"
#include "options/define_text_map.h"
#include "options/framework.h"

namespace qir::options {

using js_ast::Expr;
namespace E = js_ast::E;

// Each row of the included list expands to one entry whose first argument is the part count. The
// count must equal the number of parts: definesFromTextMap uses it to find the last part and the
// end of the path.
const GlobalDefine GlobalDefinesKey[] = {
#define QIR_GLOBAL_DEFINE(n, ...) GlobalDefine{n, {__VA_ARGS__}},
#include "options/global_defines.def"
#undef QIR_GLOBAL_DEFINE
};
const size_t kGlobalDefinesCount = std::size(GlobalDefinesKey);

// The view points into the stored copy, so earlier views hold only as long as texts_ keeps its
// elements in place while it grows.
std::string_view DefineTable::own(std::string_view text) {
  texts_.emplace_back(text);
  return texts_.back();
}

// Recomputes both class sets from nothing, so it can run again after changes. A name entered later
// is not reflected until the next call. Dotted keys count by their last part, the one they are
// filed under.
void DefineTable::seal() {
  identifier_classes_.reset();
  dotted_classes_.reset();
  for (const auto& [name, data] : identifiers) identifier_classes_.set(classOf(name));
  for (const auto& [last, list] : dotted) dotted_classes_.set(classOf(last));
}

namespace {

constexpr std::string_view kNodeEnv = "process.env.NODE_ENV";

/// Splits `key` at every '.' (empty parts kept).
std::vector<std::string_view> splitDots(std::string_view key) {
  // The parts are views into `key`, which must outlive them. "a..b" gives "a", "" and "b", and an
  // empty key gives one empty part; keeping these lets checkKey reject them.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = key.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(key.substr(start));
      return parts;
    }
    parts.push_back(key.substr(start, dot - start));
    start = dot + 1;
  }
}

/// A value written as an identifier: an identifier that is not a keyword.
bool isIdentifierValue(std::string_view value) {
  if (!js_lexer::isIdentifier(value)) return false;
  // JavaScript's reserved words run from two letters ("if") to ten ("instanceof"), so other
  // lengths skip the lookup. A keyword is refused here and its text goes to the JSON parser
  // instead.
  if (value.size() >= 2 && value.size() <= 10 && js_lexer::keyword(value)) return false;
  return true;
}

/// A deep copy of a JSON value whose payloads and texts live in `arena`.
/// Other kinds give nullopt.
std::optional<Expr> copyJSONValue(const Expr& e, js_ast::Arena& arena, uint32_t depth = 0) {
  using Tag = Expr::Tag;
  // Bounds the recursion: the outermost value has depth 0, and anything nested below depth 1000
  // gives nullopt. That result passes up through every level, so the whole value is dropped, not
  // just its deep part.
  if (depth > 1000) return std::nullopt;
  switch (e.tag()) {
    case Tag::e_boolean:
    case Tag::e_null:
    case Tag::e_undefined:
      return e;
    case Tag::e_number:
      return Expr(e.loc, Expr::Data(Tag::e_number, static_cast<const void*>(arena.make<E::Number>(*e.data.e_number()))));
    case Tag::e_string: {
      const E::String* s = e.data.e_string();
      E::String c = *s;
      if (s->isUTF8()) {
        // Copying the struct alone would leave its text pointing at the parser's source, so the
        // characters are copied too, in whichever of the two encodings the string uses.
        c.utf8 = arena.copyString(s->utf8);
      } else {
        c.value = std::u16string_view(arena.copyArray(s->value.data(), s->value.size()), s->value.size());
      }
      return Expr(e.loc, Expr::Data(Tag::e_string, static_cast<const void*>(arena.make<E::String>(c))));
    }
    // The children are gathered in a temporary vector and moved to the arena only when all have
    // been copied. One child that cannot be copied fails the whole array; objects follow the same
    // rule.
    case Tag::e_array: {
      E::Array c = *e.data.e_array();
      std::vector<Expr> items;
      items.reserve(c.items.size());
      for (const Expr& item : c.items) {
        auto v = copyJSONValue(item, arena, depth + 1);
        if (!v) return std::nullopt;
        items.push_back(*v);
      }
      c.items = js_ast::List<Expr>::copyOf(arena, items);
      return Expr(e.loc, Expr::Data(Tag::e_array, static_cast<const void*>(arena.make<E::Array>(c))));
    }
    case Tag::e_object: {
      E::Object c = *e.data.e_object();
      std::vector<js_ast::Property> props;
      props.reserve(c.properties.size());
      for (const js_ast::Property& p : c.properties) {
        js_ast::Property q = p;
        // Decorators, and the initializer below, are cleared rather than copied, so the new
        // property keeps no reference into the source tree.
        q.ts_decorators = {};
        if (p.key) {
          auto k = copyJSONValue(*p.key, arena, depth + 1);
          if (!k) return std::nullopt;
          q.key = *k;
        }
        if (p.value) {
          auto v = copyJSONValue(*p.value, arena, depth + 1);
          if (!v) return std::nullopt;
          q.value = *v;
        }
        q.initializer.reset();
        props.push_back(q);
      }
      c.properties = js_ast::List<js_ast::Property>::copyOf(arena, props);
      return Expr(e.loc, Expr::Data(Tag::e_object, static_cast<const void*>(arena.make<E::Object>(c))));
    }
    default:
      return std::nullopt;
  }
}

/// Tests the parts of a define key and logs the first bad one; false when
/// there is one.
bool checkKey(logger::Log& log, std::string_view key) {
  // For "process.env.my-var" the message names both the key and the part "my-var"; a single-part
  // key is named alone.
  std::vector<std::string_view> parts = splitDots(key);
  for (std::string_view part : parts) {
    if (!part.empty() && js_lexer::isIdentifier(part)) continue;
    if (parts.size() == 1)
      (void)log.addErrorFmt(nullptr, logger::Loc{}, "The define key \"{s}\" must be a valid identifier", key);
    else
      (void)log.addErrorFmt(nullptr, logger::Loc{}, "The define key \"{s}\" contains invalid  identifier \"{s}\"",
                            key, part);
    return false;
  }
  return true;
}

/// Enters `data` under `key` (single or dotted) in the table, replacing an
/// entry of the same name.
void enter(DefineTable& table, std::string_view key, const DefineData& data) {
  // The stored parts are views into `key`, so callers pass a key whose text the table owns.
  std::vector<std::string_view> parts = splitDots(key);
  if (parts.size() == 1) {
    table.identifiers[key] = data;
    return;
  }
  // Dotted keys are grouped by last part: "process.env.NODE_ENV" is filed under "NODE_ENV" with
  // all three parts. The full parts are compared, so "a.NODE_ENV" shares the group without
  // replacing it.
  auto& list = table.dotted[parts.back()];
  for (DotDefine& d : list) {
    if (d.parts == parts) {
      d.settings = data;
      return;
    }
  }
  list.push_back(DotDefine{std::move(parts), data});
}

DefineData stringDefine(DefineTable& table, std::string_view text) {
  E::String s(table.arena.copyString(text));
  DefineData d;
  d.replacement = Expr::Data(Expr::Tag::e_string, static_cast<const void*>(table.arena.make<E::String>(s)));
  return d;
}

// Serves NaN and Infinity, which JSON text cannot express.
DefineData numberDefine(DefineTable& table, double value) {
  DefineData d;
  d.replacement = Expr::Data(Expr::Tag::e_number, static_cast<const void*>(table.arena.make<E::Number>(E::Number{value})));
  return d;
}

}  // namespace

// Adds variables according to `mode`, then the defaults. Everything goes in by putIfAbsent, so a
// user define beats the environment, and the environment beats a default. In a mode other than
// prefixed or all, only the defaults are added.
Result<void> copyEnvironmentForDefine(const env_loader::Loader& loader, DefineTextMap& defines,
                                      std::span<const std::pair<std::string, std::string>> defaults, EnvMode mode,
                                      std::string_view prefix) {
  using env_loader::Value;
  const env_loader::Map& map = loader.map;
  constexpr std::string_view kProcessEnv = "process.env.";
  // Hashes of the variable names that the default entries stand for; a
  // marker that matches nothing for the others.
  constexpr uint64_t kNoMatch = 0xfffffffffffffffeULL;
  // Entry i belongs to defaults[i], which is why a default that names no variable still pushes a
  // marker.
  std::vector<uint64_t> allowed;
  allowed.reserve(defaults.size());
  for (const auto& [key, value] : defaults) {
    std::string_view k = key;
    allowed.push_back(k.size() > kProcessEnv.size() && k.starts_with(kProcessEnv)
                          ? wyhash(0, k.substr(kProcessEnv.size()))
                          : kNoMatch);
  }

  std::string key;
  auto add = [&](std::string_view define_key, const Value& v) {
    // The value is written as a JSON string literal, so PORT=3000 becomes the string "3000", not a
    // number. The final flag makes a bad value cost a warning instead of the whole table.
    defines.putIfAbsent(define_key, env_loader::jsonStringLiteral(env_loader::unquotedValue(v)), true);
  };
  // A name that is not an identifier (a shell's exported function, a
  // `.env` name with a blank) cannot be written as process.env.NAME; it
  // would only make the define key invalid.
  if (mode == EnvMode::prefixed) {
    for (size_t i = 0; i < map.size(); ++i) {
      const auto& [name, value] = map.at(i);
      if (!js_lexer::isIdentifier(name)) continue;
      if (name.starts_with(prefix)) {
        key.assign(kProcessEnv);
        key += name;
        add(key, value);
        continue;
      }
      uint64_t h = wyhash(0, name);
      for (size_t d = 0; d < allowed.size(); ++d) {
        // The hash is a quick filter and the text comparison settles collisions. With a default
        // for process.env.API_URL, a set API_URL is taken even though it lacks the prefix.
        if (allowed[d] == h && std::string_view(defaults[d].first).substr(kProcessEnv.size()) == name) {
          add(defaults[d].first, value);
          break;
        }
      }
    }
  } else if (mode == EnvMode::all) {
    for (size_t i = 0; i < map.size(); ++i) {
      const auto& [name, value] = map.at(i);
      if (!js_lexer::isIdentifier(name)) continue;
      key.assign(kProcessEnv);
      key += name;
      add(key, value);
    }
  }
  // An empty default becomes the literal "" because empty text would not parse as JSON. Defaults
  // are not marked as environment values, so an unusable one fails the table.
  for (const auto& [k, v] : defaults) defines.putIfAbsent(k, v.empty() ? std::string_view("\"\"") : std::string_view(v));
  return success();
}


DefineTextMap defineTextsFromTransformOptions(const std::optional<api::DefineMap>& defines, bool hot_reload,
                                              Platform platform, const env_loader::Loader* loader, const Env* env,
                                              bool production) {
  DefineTextMap texts;
  if (defines) {
    // Keys and values are paired by index, and a surplus on either side is ignored. A key given
    // twice keeps its last value.
    size_t n = std::min(defines->keys.size(), defines->values.size());
    for (size_t i = 0; i < n; ++i) texts.put(defines->keys[i], defines->values[i]);
  }
  if (loader) {
    static const Env kNoEnv;
    const Env& e = env ? *env : kNoEnv;
    (void)copyEnvironmentForDefine(*loader, texts, e.defaults, e.mode, e.prefix);
  }
  // The default never replaces a value the user or the environment gave.
  if (!texts.contains(kNodeEnv)) texts.put(kNodeEnv, production ? "\"production\"" : "\"development\"");
  // Unlike the entries around it, this one uses put and so overrides a user's value. Without hot
  // reload the key is not added at all.
  if (hot_reload) texts.put("process.env.QIR_HMR_ENABLED", "true");
  texts.putIfAbsent("process.browser", platform == Platform::browser ? "true" : "false");
  return texts;
}

Result<std::shared_ptr<DefineTable>> definesFromTransformOptions(logger::Log& log,
                                                                  const std::optional<api::DefineMap>& defines,
                                                                  bool hot_reload, Platform platform,
                                                                  const env_loader::Loader* loader, const Env* env,
                                                                  bool production) {
  DefineTextMap texts = defineTextsFromTransformOptions(defines, hot_reload, platform, loader, env, production);
  auto table = QIR_TRY(definesFromTextMap(log, texts));
  // Node.js gives every CommonJS module its own __dirname and __filename: a
  // placeholder string in their place would change what the program reads.
  if (platform == Platform::node) {
    // The texts tell a given define from the built-in placeholder, since both sit under the same
    // name. The table is already sealed here, so the class sets still include the erased names.
    for (std::string_view name : {std::string_view("__dirname"), std::string_view("__filename")})
      if (!texts.contains(name)) table->identifiers.erase(name);
  }
  return table;
}

Result<std::shared_ptr<DefineTable>> definesFromTextMap(logger::Log& log, const DefineTextMap& texts) {
  auto table = std::make_shared<DefineTable>();

  // Parse every value.
  struct Parsed {
    std::string_view key;
    DefineData data;
  };
  // Results wait here until the globals are in; entering them at once would let the globals
  // overwrite them.
  std::vector<Parsed> parsed;
  parsed.reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto& [key_text, entry] = texts.at(i);
    std::string_view key = table->own(key_text);
    const std::string_view value = entry.value;
    if (entry.from_environment) {
      // A variable whose name no code can spell costs only its own entry.
      logger::Log key_log(log.level);
      // The separate log absorbs checkKey's error, so the caller's log receives only the warning.
      if (!checkKey(key_log, key)) {
        (void)log.addWarningFmt(nullptr, logger::Loc{},
                                "The environment variable \"{s}\" cannot be used as a define and is ignored", key);
        continue;
      }
    } else if (!checkKey(log, key)) {
      // The user asked for a define that cannot be: the command fails.
      return Error::InvalidValue;
    }
    DefineData data;
    if (isIdentifierValue(value)) {
      data.from_identifier = true;
      // `undefined` keeps the default replacement and needs no owned text. Another name, such as
      // `window`, gets an empty identifier node and carries its name in identifier_text.
      if (value == "undefined") {
        data.identifier_text = "undefined";
      } else {
        data.identifier_text = table->own(value);
        data.replacement = Expr::Data(Expr::Tag::e_identifier,
                                      static_cast<const void*>(table->arena.make<E::Identifier>(E::Identifier())));
      }
      parsed.push_back({key, data});
      continue;
    }
    // Messages point into the value's text, so the log keeps a copy.
    std::string_view text = QIR_TRY(log.ownText(value));
    logger::Source source;
    source.path = fs::Path("defines.json", "internal");
    source.key_path = source.path;
    source.contents = text;
    source.identifier_name = "defines";
    // Lives for one iteration only, so the parsed tree must be copied into the table's arena
    // before the loop moves on.
    js_ast::Arena scratch;
    logger::Log env_log(log.level);
    logger::Log& parse_log = entry.from_environment ? env_log : log;
    // The log may already hold errors from earlier work, so only an increase counts against this
    // value. The parser can also return an expression after logging an error, hence both tests
    // below.
    const uint64_t errors_before = parse_log.errors;
    auto expr = json_parser::ParseJSON(source, parse_log, scratch);
    if (!expr.ok() || parse_log.errors > errors_before) {
      if (!entry.from_environment) return expr.ok() ? Error::ParserError : expr.error();
      (void)log.addWarningFmt(nullptr, logger::Loc{},
                              "The environment value of \"{s}\" cannot be used as a define and is ignored", key);
      continue;
    }
    auto copy = copyJSONValue(*expr, table->arena);
    if (!copy) continue;  // not a JSON value kind: dropped
    data.replacement = copy->data;
    parsed.push_back({key, data});
  }

  // The known side-effect-free globals.
  table->identifiers.reserve(1024);
  table->dotted.reserve(64);
  DefineData marker;
  marker.no_value = true;
  for (size_t i = 0; i < kGlobalDefinesCount; ++i) {
    const GlobalDefine& g = GlobalDefinesKey[i];
    if (g.count == 1) {
      table->identifiers[g.parts[0]] = marker;
      continue;
    }
    // Appended without looking for an equal path, so the list should name each path once: enter
    // replaces only the first match.
    table->dotted[g.parts[g.count - 1]].push_back(
        DotDefine{std::vector<std::string_view>(g.parts, g.parts + g.count), marker});
  }

  // The pure globals.
  table->identifiers["__dirname"] = stringDefine(*table, "/__dirname_is_not_implemented");
  table->identifiers["__filename"] = stringDefine(*table, "__filename_is_not_implemented.js");
  table->identifiers["undefined"] = marker;
  table->identifiers["NaN"] = numberDefine(*table, std::numeric_limits<double>::quiet_NaN());
  table->identifiers["Infinity"] = numberDefine(*table, std::numeric_limits<double>::infinity());

  // Keys are unique in the text map, so the order among these entries does not matter, only that
  // they follow the globals.
  for (const Parsed& p : parsed) enter(*table, p.key, p.data);
  table->seal();
  return table;
}

}  // namespace qir::options
