/*
 * Reads the text of a tsconfig.json into a TSConfigJSON: the base URL, the JSX settings, two
 * compiler flags and the path patterns. parse drives the work, and the helpers above it check and
 * reshape single values. A value of the wrong JSON type is passed over, and an invalid one costs
 * only itself, usually with a warning, so a null result comes only from a path without a directory
 * or text that does not parse. "baseUrl" has to be read before "paths", because its presence
 * decides which substitutions are accepted. Both are turned into absolute bases at the end.
 */
#include "resolver/tsconfig_json.h"

#include <memory>

#include "fs/fs.h"
#include "resolver/json_util.h"

namespace qir::resolver {

namespace E = js_ast::E;
using js_ast::Expr;

namespace {

// ASCII only: a byte of 0x80 or above fails, so names with accented or other non-ASCII letters are
// rejected.
bool isIdentifierStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

/// Whether `piece` is an identifier of the restricted JSX member form.
bool isMemberPiece(std::string_view piece) {
  // A digit may not come first: "h1" passes, "1h" does not.
  if (piece.empty() || !isIdentifierStart(static_cast<unsigned char>(piece[0]))) return false;
  for (size_t i = 1; i < piece.size(); i++) {
    unsigned char c = static_cast<unsigned char>(piece[i]);
    if (isIdentifierStart(c) || (c >= '0' && c <= '9')) continue;
    // U+200C and U+200D: E2 80 8C / E2 80 8D.
    if (c == 0xE2 && i + 2 < piece.size() && static_cast<unsigned char>(piece[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(piece[i + 2]) == 0x8C || static_cast<unsigned char>(piece[i + 2]) == 0x8D)) {
      // Skips the two continuation bytes; the loop's own increment moves past the lead byte.
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

// The result is a view into `path`. "/app/tsconfig.json" gives "/app", "/tsconfig.json" gives "/",
// and a bare "tsconfig.json" gives an empty view, which parse takes as a reason to stop.
std::string_view directoryOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

/// A member name's parts joined by dots, kept for the process (empty when
/// it was invalid).
std::string_view joinedMemberName(const std::vector<std::string>& parts) {
  if (parts.empty()) return {};
  std::string joined;
  for (const std::string& part : parts) joined.append(joined.empty() ? "" : ".").append(part);
  // `joined` dies on return, so the view handed back has to be of the kept copy.
  return options::keepSettingText(joined);
}

/// The settings' form of a joined member name (empty when it was invalid).
std::span<const std::string_view> jsxMemberList(std::string_view joined) {
  if (joined.empty()) return {};
  return options::Pragma::memberListToComponentsIfDifferent(options::Pragma::kDefaultFactory, joined);
}

/// The runtime a "jsx" value picks: TypeScript's "react" compiles to the
/// classic factory calls, "react-jsx" and "react-jsxdev" to the automatic
/// runtime; "preserve" and "react-native" keep JSX, which no output here
/// does, so they pick nothing.
std::optional<api::JsxRuntime> jsxRuntimeOf(std::string_view value) {
  if (value == "react") return api::JsxRuntime::classic;
  if (value == "react-jsx" || value == "react-jsxdev") return api::JsxRuntime::automatic;
  // Unknown values end here too, without a message; the comparison is case-sensitive.
  return std::nullopt;
}

}  // namespace

// Splits the text at its dots: "React.createElement" gives {"React", "createElement"}. Empty
// pieces are skipped, so an empty text gives an empty list without a warning, while one bad piece
// discards the pieces before it as well. Callers therefore read an empty list as "no setting".
std::vector<std::string> TSConfigJSON::parseMemberExpressionForJSX(logger::Log& log, const logger::Source& source,
                                                                   logger::Loc key_loc, std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    std::string_view piece = text.substr(start, dot - start);
    if (!piece.empty()) {
      if (!isMemberPiece(piece)) {
        (void)log.addRangeWarningFmt(&source, source.rangeOfString(key_loc), "Invalid JSX member expression: \"{s}\"",
                                     piece);
        return {};
      }
      parts.emplace_back(piece);
    }
    // After the last piece `dot` equals the text's size, so `start` becomes size + 1 and the loop
    // ends.
    start = dot + 1;
  }
  return parts;
}

bool TSConfigJSON::isValidTSConfigPathPattern(std::string_view text, logger::Log& log, const logger::Source& source,
                                              logger::Loc loc) {
  size_t star = text.find('*');
  if (star == std::string_view::npos || text.find('*', star + 1) == std::string_view::npos) return true;
  (void)log.addRangeWarningFmt(&source, source.rangeOfString(loc),
                               "Invalid pattern \"{s}\", must have at most one \"*\" character", text);
  return false;
}

bool TSConfigJSON::isValidTSConfigPathNoBaseURLPattern(std::string_view text, logger::Log& log,
                                                       const logger::Source& source, logger::Loc loc) {
  auto isSlash = [](char c) { return c == '/' || c == '\\'; };
  // Texts of up to two characters are decided here, so that the test below can read text[2].
  switch (text.size()) {
    case 0: return false;
    case 1: return text[0] == '.';
    case 2: return text[0] == '.' && (text[1] == '.' || isSlash(text[1]));
    default: break;
  }
  unsigned char c0 = static_cast<unsigned char>(text[0]);
  bool relative = (text[0] == '.' && isSlash(text[1])) || (text[0] == '.' && text[1] == '.' && isSlash(text[2])) ||
                  (((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z')) && text[1] == ':' && isSlash(text[2]));
  if (relative) return true;
  (void)log.addRangeWarningFmt(
      &source, source.rangeOfString(loc),
      "Non-relative path \"{s}\" is not allowed when \"baseUrl\" is not set (did you forget a leading \"./\"?)", text);
  return false;
}

std::unique_ptr<TSConfigJSON> TSConfigJSON::parse(logger::Log& log, fs::FileSystem& fs, std::string_view path,
                                                  std::string_view contents) {
  std::string_view dir = directoryOf(path);
  if (dir.empty()) return nullptr;
  logger::Source source = logger::Source::initPathString(path, contents);
  // The arena ends with this call, so any text put into the config from the tree is first copied
  // or interned.
  js_ast::Arena arena;
  auto root = parseJSONFile(log, source, arena, /*lenient=*/true);
  if (!root) return nullptr;

  auto config = std::make_unique<TSConfigJSON>();
  config->path = path;
  std::string base_url;

  if (auto ext = root->asProperty("extends")) {
    (void)log.addWarning(&source, ext->loc, "\"extends\" is not implemented yet");
  }
  if (auto compiler = root->asProperty("compilerOptions")) {
    const Expr& opts = compiler->expr;
    if (auto v = opts.asProperty("baseUrl")) {
      if (auto text = v->expr.asString(arena)) {
        base_url = *text;
        // Set even for an empty "baseUrl": non-relative substitutions are then accepted, and they
        // are taken against the file's own directory.
        config->has_base_url = true;
      }
    }
    if (auto v = opts.asProperty("jsx")) {
      if (auto text = v->expr.asString(arena)) config->jsx_keys.runtime = jsxRuntimeOf(*text);
    }
    if (auto v = opts.asProperty("jsxFactory")) {
      if (auto text = v->expr.asString(arena)) {
        // The dotted name is stored in jsx_keys and its list form in jsx; an invalid name leaves
        // both empty.
        config->jsx_keys.factory = joinedMemberName(parseMemberExpressionForJSX(log, source, v->loc, *text));
        config->jsx.factory = jsxMemberList(config->jsx_keys.factory);
      }
    }
    if (auto v = opts.asProperty("jsxFragmentFactory")) {
      if (auto text = v->expr.asString(arena)) {
        config->jsx_keys.fragment = joinedMemberName(parseMemberExpressionForJSX(log, source, v->loc, *text));
        config->jsx.fragment = jsxMemberList(config->jsx_keys.fragment);
      }
    }
    if (auto v = opts.asProperty("jsxImportSource")) {
      if (auto text = v->expr.asString(arena)) {
        config->jsx.import_source = options::keepSettingText(*text);
        config->jsx_keys.import_source = config->jsx.import_source;
      }
    }
    if (auto v = opts.asProperty("useDefineForClassFields")) {
      if (auto flag = v->expr.asBool()) config->use_define_for_class_fields = *flag;
    }
    if (auto v = opts.asProperty("importsNotUsedAsValues")) {
      if (auto text = v->expr.asString(arena)) {
        // Both values set the same flag; "remove" is accepted and leaves the default.
        if (*text == "preserve" || *text == "error") {
          config->preserve_imports_not_used_as_values = true;
        } else if (*text != "remove") {
          (void)log.addRangeWarningFmt(&source, source.rangeOfString(v->loc),
                                       "Invalid value \"{s}\" for \"importsNotUsedAsValues\"", *text);
        }
      }
    }
    if (auto v = opts.asProperty("paths")) {
      if (auto* obj = v->expr.data.as<E::Object>()) {
        for (const js_ast::Property& prop : obj->properties) {
          if (!prop.key) continue;
          auto key = prop.key->asString(arena);
          if (!key) continue;
          if (!isValidTSConfigPathPattern(*key, log, source, prop.key->loc) || !prop.value) continue;
          auto* array = prop.value->data.as<E::Array>();
          if (!array) {
            (void)log.addRangeWarningFmt(&source, source.rangeOfString(prop.key->loc),
                                         "Substitutions for pattern \"{s}\" should be an array", *key);
            continue;
          }
          std::vector<std::string> kept;
          kept.reserve(array->items.size());
          for (const Expr& item : array->items) {
            auto text = item.asString(arena);
            if (!text) continue;
            if (!isValidTSConfigPathPattern(*text, log, source, item.loc)) continue;
            if (!config->has_base_url && !isValidTSConfigPathNoBaseURLPattern(*text, log, source, item.loc)) continue;
            kept.emplace_back(*text);
          }
          // A key left with no usable substitution is not recorded, and an earlier entry of the
          // same key keeps its list.
          if (kept.empty()) continue;
          bool replaced = false;
          // For a repeated key the later list wins but keeps the first one's position. `kept` has
          // been moved from by then, which is why `replaced` guards the append.
          for (auto& entry : config->paths) {
            if (entry.first == *key) {
              entry.second = std::move(kept);
              replaced = true;
              break;
            }
          }
          if (!replaced) config->paths.emplace_back(std::string(*key), std::move(kept));
        }
      }
    }
  }

  // Base URLs made absolute against the file's directory, kept interned.
  if (!base_url.empty()) {
    // With "/app/tsconfig.json", "./src" becomes "/app/src". The joined path may lie in `buf`, so
    // it is interned before the block ends. If joining or interning fails, base_url keeps its
    // default although has_base_url is true.
    if (base_url[0] != '/') {
      char buf[fs::kPathBufferSize];
      auto joined = resolve_path::joinAbsStringBuf(fs.top_level_dir, buf, {dir, base_url});
      if (joined.ok()) {
        if (auto interned = fs.dirname_store.append(*joined); interned.ok()) config->base_url = *interned;
      }
    } else if (auto interned = fs.dirname_store.append(base_url); interned.ok()) {
      config->base_url = *interned;
    }
  }
  if (!config->paths.empty()) {
    if (!config->base_url.empty() && config->base_url[0] == '/') {
      config->paths_base_url = config->base_url;
    } else if (auto interned = fs.dirname_store.append(dir); interned.ok()) {
      config->paths_base_url = *interned;
    }
  }
  return config;
}

}  // namespace qir::resolver
