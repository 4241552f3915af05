#include "resolver/package_exports.h"

namespace qir::resolver {

namespace E = js_ast::E;

bool ExportConditions::has(std::string_view name) const {
  if (name == "default") return true;
  if (name == "browser") return browser;
  if (name == "node") return !browser;
  if (name == "require") return require;
  if (name == "import") return !require;
  if (name == "production") return production;
  if (name == "development") return !production;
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

std::optional<std::string> PackageExports::resolveTarget(std::string_view match, bool pattern, bool imports,
                                                         const ExportConditions& conditions) const {
  switch (kind_) {
    case Kind::null:
      return std::nullopt;
    case Kind::target: {
      // Only paths inside the package: "./..." with no way out of it; an
      // "imports" target may also be an import path of a package.
      const bool package_target = imports && !text_.starts_with("./") && !text_.starts_with("../") &&
                                  !text_.starts_with('/') && text_.find(':') == std::string::npos;
      if (!package_target && (!text_.starts_with("./") || text_.find("/../") != std::string::npos ||
                              text_.find("/node_modules/") != std::string::npos))
        return std::nullopt;
      if (!pattern) return text_ + std::string(match);
      std::string out;
      for (char c : text_) {
        if (c == '*') out.append(match);
        else out.push_back(c);
      }
      return out;
    }
    case Kind::list:
      for (const PackageExports& item : items_) {
        if (auto found = item.resolveTarget(match, pattern, imports, conditions)) return found;
      }
      return std::nullopt;
    case Kind::object:
      for (const auto& [condition, value] : entries_) {
        if (!conditions.has(condition)) continue;
        // A condition that matches but leads nowhere lets the next one try,
        // as nested condition objects do.
        if (auto found = value.resolveTarget(match, pattern, imports, conditions)) return found;
        if (value.kind_ == Kind::null) return std::nullopt;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> PackageExports::resolve(std::string_view subpath,
                                                   const ExportConditions& conditions) const {
  if (!isSubpathMap()) {
    // A string, an array or an object of conditions names the main export only.
    if (subpath != ".") return std::nullopt;
    return resolveTarget("", false, false, conditions);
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
  for (const auto& [key, value] : entries_) {
    if (key == subpath && key.find('*') == std::string::npos)
      return value.resolveTarget("", false, imports, conditions);
  }
  // The pattern or folder key with the longest prefix before its "*" wins.
  const PackageExports* best = nullptr;
  std::string_view bestKey;
  std::string_view bestMatch;
  bool bestIsPattern = false;
  for (const auto& [key, value] : entries_) {
    const size_t star = key.find('*');
    if (star != std::string::npos) {
      if (key.find('*', star + 1) != std::string::npos) continue;
      std::string_view prefix = std::string_view(key).substr(0, star);
      std::string_view suffix = std::string_view(key).substr(star + 1);
      if (!subpath.starts_with(prefix) || subpath.size() < key.size() || !subpath.ends_with(suffix)) continue;
      if (best && prefix.size() <= bestKey.find('*')) continue;
      best = &value;
      bestKey = key;
      bestMatch = subpath.substr(prefix.size(), subpath.size() - prefix.size() - suffix.size());
      bestIsPattern = true;
    } else if (key.ends_with('/') && subpath.starts_with(key)) {
      // The older folder form: "./features/": "./src/features/".
      const size_t length = bestIsPattern ? bestKey.find('*') : bestKey.size();
      if (best && key.size() <= length) continue;
      best = &value;
      bestKey = key;
      bestMatch = subpath.substr(key.size());
      bestIsPattern = false;
    }
  }
  if (!best) return std::nullopt;
  return best->resolveTarget(bestMatch, bestIsPattern, imports, conditions);
}

}  // namespace qir::resolver
