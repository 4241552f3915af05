#include "resolver/package_exports.h"

#include "string_immutable/strings.h"

namespace qir::resolver {

namespace E = js_ast::E;

namespace {

/// What Node.js orders matching keys by first: a pattern's text up to and
/// with its '*', a folder key's whole text.
size_t baseLength(std::string_view key) {
  const size_t star = key.find('*');
  return star == std::string_view::npos ? key.size() : star + 1;
}

/// Whether `key` matches better than `best`: a longer base; at equal bases
/// a pattern over a folder key, then the longer pattern (its suffix).
bool keyMatchesBetter(std::string_view key, std::string_view best) {
  if (baseLength(key) != baseLength(best)) return baseLength(key) > baseLength(best);
  if (best.find('*') == std::string_view::npos) return true;
  if (key.find('*') == std::string_view::npos) return false;
  return key.size() > best.size();
}

/// A segment that leads out of the package or into its dependencies: ".",
/// "..", or "node_modules" in any case.
bool hasForbiddenSegment(std::string_view path) {
  while (!path.empty()) {
    const size_t end = path.find_first_of("/\\");
    std::string_view segment = path.substr(0, end);
    if (segment == "." || segment == ".." || strings::eqlCaseInsensitiveAscii(segment, "node_modules")) return true;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

bool ExportConditions::has(std::string_view name) const {
  if (name == "default") return true;
  if (name == "browser") return browser;
  if (name == "node") return !browser;
  if (name == "require") return require;
  if (name == "import") return !require;
  if (name == "production") return production;
  if (name == "development") return !production;
  if (name == "style") return style;
  return false;
}

std::optional<PackageExports> PackageExports::fromJSON(const js_ast::Expr& json, js_ast::Arena& arena) {
  PackageExports out;
  if (json.is(js_ast::Expr::Tag::e_null)) return out;
  if (auto text = json.asString(arena)) {
    out.kind_ = Kind::target;
    out.text_ = *text;
    return out;
  }
  if (auto* array = json.data.as<E::Array>()) {
    out.kind_ = Kind::list;
    for (const js_ast::Expr& item : array->items) {
      if (auto value = fromJSON(item, arena)) out.items_.push_back(std::move(*value));
    }
    return out;
  }
  if (auto* object = json.data.as<E::Object>()) {
    out.kind_ = Kind::object;
    for (const js_ast::Property& prop : object->properties) {
      if (!prop.key || !prop.value) continue;
      auto key = prop.key->asString(arena);
      if (!key) continue;
      if (auto value = fromJSON(*prop.value, arena)) out.entries_.emplace_back(std::string(*key), std::move(*value));
    }
    return out;
  }
  return std::nullopt;
}

bool PackageExports::isSubpathMap() const {
  return kind_ == Kind::object && !entries_.empty() && entries_.front().first.starts_with('.');
}

PackageExports::Outcome PackageExports::resolveTarget(std::string_view match, bool pattern, bool imports,
                                                      const ExportConditions& conditions) const {
  switch (kind_) {
    case Kind::null:
      return {Outcome::Kind::blocked, {}};
    case Kind::target: {
      // Only paths inside the package: "./..." with no way out of it; an
      // "imports" target may also be an import path of a package. A target
      // that is neither maps the key to nothing, as Node.js refuses it.
      const bool package_target = imports && !text_.starts_with("./") && !text_.starts_with("../") &&
                                  !text_.starts_with('/') && text_.find(':') == std::string::npos;
      if (!package_target && (!text_.starts_with("./") || hasForbiddenSegment(std::string_view(text_).substr(2))))
        return {Outcome::Kind::blocked, {}};
      if (hasForbiddenSegment(match)) return {Outcome::Kind::blocked, {}};
      if (!pattern) return {Outcome::Kind::found, text_ + std::string(match)};
      std::string out;
      for (char c : text_) {
        if (c == '*') out.append(match);
        else out.push_back(c);
      }
      return {Outcome::Kind::found, std::move(out)};
    }
    case Kind::list: {
      // The first item that gives a target; `null` or a refused target lets
      // the next one try. With none, the key is not exported, unless no item
      // had a condition that matched.
      Outcome::Kind left = items_.empty() ? Outcome::Kind::blocked : Outcome::Kind::none;
      for (const PackageExports& item : items_) {
        Outcome found = item.resolveTarget(match, pattern, imports, conditions);
        if (found.kind == Outcome::Kind::found) return found;
        if (found.kind == Outcome::Kind::blocked) left = Outcome::Kind::blocked;
      }
      return {left, {}};
    }
    case Kind::object:
      for (const auto& [condition, value] : entries_) {
        if (!conditions.has(condition)) continue;
        // A condition that matches but whose value matches no condition of
        // its own lets the next one try; `null` ends the search.
        Outcome found = value.resolveTarget(match, pattern, imports, conditions);
        if (found.kind != Outcome::Kind::none) return found;
      }
      return {};
  }
  return {};
}

std::optional<std::string> PackageExports::resolve(std::string_view subpath,
                                                   const ExportConditions& conditions) const {
  if (!isSubpathMap()) {
    // A string, an array or an object of conditions names the main export only.
    if (subpath != ".") return std::nullopt;
    return resolveTarget("", false, false, conditions).found();
  }
  return resolveKey(subpath, false, conditions);
}

std::optional<std::string> PackageExports::resolveImport(std::string_view specifier,
                                                         const ExportConditions& conditions) const {
  // "#" alone and "#/..." name nothing, as in Node.js.
  if (kind_ != Kind::object || specifier.size() < 2 || specifier[1] == '/') return std::nullopt;
  return resolveKey(specifier, true, conditions);
}

std::optional<std::string> PackageExports::resolveKey(std::string_view subpath, bool imports,
                                                      const ExportConditions& conditions) const {
  if (!subpath.ends_with('/')) {
    for (const auto& [key, value] : entries_) {
      if (key == subpath && key.find('*') == std::string::npos)
        return value.resolveTarget("", false, imports, conditions).found();
    }
  }
  // Of the patterns and folder keys that match, the best by Node.js's
  // order, wherever it stands among the keys.
  const PackageExports* best = nullptr;
  std::string_view bestKey;
  std::string_view bestMatch;
  for (const auto& [key, value] : entries_) {
    const size_t star = key.find('*');
    std::string_view match;
    if (star != std::string::npos) {
      if (key.find('*', star + 1) != std::string::npos) continue;
      std::string_view prefix = std::string_view(key).substr(0, star);
      std::string_view suffix = std::string_view(key).substr(star + 1);
      if (!subpath.starts_with(prefix) || subpath.size() < key.size() || !subpath.ends_with(suffix)) continue;
      match = subpath.substr(prefix.size(), subpath.size() - prefix.size() - suffix.size());
    } else if (key.ends_with('/') && subpath.starts_with(key)) {
      // The older folder form: "./features/": "./src/features/".
      match = subpath.substr(key.size());
    } else {
      continue;
    }
    if (best && !keyMatchesBetter(key, bestKey)) continue;
    best = &value;
    bestKey = key;
    bestMatch = match;
  }
  if (!best) return std::nullopt;
  return best->resolveTarget(bestMatch, bestKey.find('*') != std::string::npos, imports, conditions).found();
}

}  // namespace qir::resolver
