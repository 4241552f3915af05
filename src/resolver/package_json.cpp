/*
 * Builds the resolver's record of a package.json from the file's text, and reads a framework
 * package's "framework" object into bundler options. PackageJSON::parse makes the record in one
 * pass; the values it keeps are copied into the record, because the arena that holds the parsed
 * tree ends with the call. The framework readers work on a tree that their caller has parsed:
 * loadFrameworkWithPreference takes the route settings, then hands a section to
 * loadFrameworkExpression, which passes its "define" objects to loadDefineExpression. A field of
 * an unexpected kind leaves its setting as it was, except where a reader resets the setting first.
 */
#include "resolver/package_json.h"

#include "fs/fs.h"
#include "json_parser/json_parser.h"
#include "resolver/config_store.h"
#include "resolver/json_util.h"
#include "string_immutable/wyhash.h"

namespace qir::resolver {

namespace E = js_ast::E;
using js_ast::Expr;

ConfigStore& ConfigStore::instance() {
  // Process-wide: it only keeps (nothing is looked up in it), for the
  // messages of every log that borrow its texts, whichever session read them.
  static ConfigStore* store = new ConfigStore();
  // Made on first use and never deleted, so the texts and records it has handed out stay valid
  // while other static objects are destroyed at exit.
  return *store;
}

uint32_t PackageJSON::hashOf(std::string_view name, std::string_view version) {
  // Fed piece by piece: any length hashes whole, as if joined in one buffer.
  Wyhash h(0);
  h.update(name);
  // The zero byte keeps the two parts apart: without it "a1" with "2" and "a" with "12" would both
  // hash as "a12". The length must be given, since a view made from the literal alone would stop
  // at the zero and be empty.
  h.update(std::string_view("\0", 1));
  h.update(version);
  return static_cast<uint32_t>(h.final());
}

std::unique_ptr<PackageJSON> PackageJSON::parse(logger::Log& log, std::string_view path, std::string_view contents,
                                                const options::StringList& main_fields, bool read_browser_map) {
  auto pkg = std::make_unique<PackageJSON>();
  // The source is part of the heap-allocated record, so its address stays the same when the
  // record's owner is moved. The warnings below point at it.
  pkg->source = logger::Source::initPathString(path, contents);
  const logger::Source& source = pkg->source;
  js_ast::Arena arena;
  auto root = parseJSONFile(log, source, arena, /*lenient=*/false);
  if (!root) return nullptr;

  if (auto v = root->asProperty("version")) {
    if (auto text = v->expr.asString(arena); text && !text->empty()) pkg->version = *text;
  }
  if (auto v = root->asProperty("name")) {
    if (auto text = v->expr.asString(arena); text && !text->empty()) pkg->name = *text;
  }
  // Just the exact strings "commonjs" and "module" set the type. Anything else warns and leaves it
  // unknown, and finalizeResult then lets other information decide.
  if (auto v = root->asProperty("type")) {
    auto text = v->expr.asString(arena);
    if (!text) {
      (void)log.addWarning(&source, v->loc, "The value for \"type\" must be a string");
    } else if (*text == "commonjs") {
      pkg->module_type = ModuleType::cjs;
    } else if (*text == "module") {
      pkg->module_type = ModuleType::esm;
    } else {
      (void)log.addRangeWarningFmt(
          &source, source.rangeOfString(v->loc),
          "\"{s}\" is not a valid value for \"type\" field (must be either \"commonjs\" or \"module\")", *text);
    }
  }
  // Records the configured fields alone, so a field that the options do not list is not seen by
  // the resolver even if the file has it. An empty or non-string value counts as missing.
  if (main_fields) {
    for (const std::string& field : *main_fields) {
      auto v = root->asProperty(field);
      if (!v) continue;
      if (auto text = v->expr.asString(arena); text && !text->empty()) pkg->main_fields.emplace(field, *text);
    }
  }
  if (auto v = root->asProperty("style")) {
    if (auto text = v->expr.asString(arena); text && !text->empty()) pkg->style = *text;
  }
  if (auto v = root->asProperty("exports")) pkg->exports = PackageExports::fromJSON(v->expr, arena);
  if (auto v = root->asProperty("imports")) pkg->imports = PackageExports::fromJSON(v->expr, arena);
  if (read_browser_map) {
    if (auto browser = root->asProperty("browser")) {
      // Just the object form is a map. The string form ("browser": "./b.js") is read above, as a
      // main field, if "browser" is among the configured ones.
      if (auto* obj = browser->expr.data.as<E::Object>()) {
        for (const js_ast::Property& prop : obj->properties) {
          if (!prop.key || !prop.value) continue;
          auto key = prop.key->asString(arena);
          if (!key) continue;
          // checkBrowserMap normalises the path it looks up in the same way, so a key and an
          // import that are spelled differently can still meet. Both sides have to change
          // together.
          auto normalized = fs::FileSystem::normalize(*key);
          if (!normalized.ok()) continue;
          std::string mapKey(*normalized);
          if (auto text = prop.value->asString(arena)) {
            // A later duplicate of a key replaces the earlier one.
            pkg->browser_map.insert_or_assign(std::move(mapKey), std::string(*text));
          } else if (auto flag = prop.value->asBool()) {
            // `false` is stored as an empty replacement, which the resolver reads as "disabled".
            // `true` stores nothing, so the module loads as usual.
            if (!*flag) pkg->browser_map.insert_or_assign(std::move(mapKey), std::string());
          } else {
            (void)log.addWarning(&source, prop.value->loc, "Each \"browser\" mapping must be a string or boolean");
          }
        }
      }
    }
  }
  // Needs name and version to be set already. A package that lacks both still gets a hash, that of
  // the single zero byte.
  pkg->hash = hashOf(pkg->name, pkg->version);
  return pkg;
}

std::string PackageJSON::nameForImport(std::string_view top_level_dir) const {
  std::string_view path = source.path.text;
  if (path.find("/node_modules/") != std::string_view::npos) return name;
  std::string_view dir = dirWithTrailingSlash();
  // An empty top-level directory would be found at offset 0 and give "./" followed by an absolute
  // path, so it counts as not found. With "/app/" as top and "/app/packages/fw/" as directory, the
  // result is "./packages/fw/", trailing slash included.
  size_t at = top_level_dir.empty() ? std::string_view::npos : dir.find(top_level_dir);
  if (at == std::string_view::npos) return name;
  std::string out = "./";
  out.append(dir.substr(at + top_level_dir.size()));
  return out;
}

void PackageJSON::loadDefineExpression(const Expr& json, options::Env& env, js_ast::Arena& arena) {
  auto* obj = json.data.as<E::Object>();
  if (!obj) return;
  for (const js_ast::Property& prop : obj->properties) {
    if (!prop.key || !prop.value) continue;
    auto key = prop.key->asString(arena);
    if (!key) continue;
    if (*key == ".env") {
      // Reset first: an empty or non-string ".env" therefore switches the environment off instead
      // of leaving an earlier setting. "*" then means all variables, and other text is a prefix.
      env.mode = options::EnvMode::disabled;
      env.prefix.clear();
      if (auto text = prop.value->asString(arena); text && !text->empty()) {
        if (*text == "*") {
          env.mode = options::EnvMode::all;
        } else {
          env.mode = options::EnvMode::prefixed;
          env.prefix = *text;
        }
      }
    } else if (*key == "defaults") {
      // Earlier defaults go even when the new value is not an object. Pairs whose value is not a
      // string are dropped, and the rest keep file order, duplicates included.
      env.defaults.clear();
      auto* defaults = prop.value->data.as<E::Object>();
      if (!defaults) continue;
      for (const js_ast::Property& d : defaults->properties) {
        if (!d.key || !d.value) continue;
        auto name = d.key->asString(arena);
        auto value = d.value->asString(arena);
        if (name && value) env.defaults.emplace_back(std::string(*name), std::string(*value));
      }
    }
  }
}

bool PackageJSON::loadFrameworkExpression(const Expr& json, options::Framework& framework, js_ast::Arena& arena,
                                          bool load_defines) {
  if (auto v = json.asProperty("client")) {
    if (auto text = v->expr.asString(arena); text && !text->empty()) framework.client_entry_point = *text;
  }
  if (auto v = json.asProperty("css")) {
    // Exactly "onimportcss" gives 2 and any other string 1; without a string the mode stays as it
    // was.
    if (auto text = v->expr.asString(arena)) framework.css_mode = *text == "onimportcss" ? 2 : 1;
  }
  if (load_defines) {
    if (auto define = json.asProperty("define")) {
      // The environment is replaced as a whole, but just when "client" is an object; otherwise the
      // one set earlier stays. "server" below works the same way.
      if (auto client = define->expr.asProperty("client"); client && client->expr.data.as<E::Object>()) {
        framework.client_env = options::Env{};
        loadDefineExpression(client->expr, framework.client_env, arena);
      }
      if (auto server = define->expr.asProperty("server"); server && server->expr.data.as<E::Object>()) {
        framework.server_env = options::Env{};
        loadDefineExpression(server->expr, framework.server_env, arena);
      }
    }
  }
  if (auto v = json.asProperty("server")) {
    if (auto text = v->expr.asString(arena); text && !text->empty()) framework.server_entry_point = *text;
  }
  // Tells about the framework's state, not about this object alone: an entry point set before the
  // call also counts.
  return !framework.client_entry_point.empty();
}

void PackageJSON::loadFrameworkWithPreference(const Expr& json, FrameworkLoadTarget& target, js_ast::Arena& arena,
                                              bool development, bool load_defines,
                                              const std::string& name_for_import) {
  auto fw = json.asProperty("framework");
  if (!fw) return;
  const Expr& object = fw->expr;
  options::RouteConfig& routes = *target.routes;
  options::Framework& framework = *target.framework;

  if (auto v = object.asProperty("static")) {
    if (auto text = v->expr.asString(arena); text && !text->empty()) {
      routes.static_dir = *text;
      routes.static_dir_enabled = true;
    }
  }
  if (auto v = object.asProperty("assetPrefix")) {
    if (auto text = v->expr.asString(arena)) {
      std::string_view trimmed = *text;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
      // Trailing spaces are cut first, so "/cdn  " becomes "/cdn", and a value of spaces alone
      // leaves the prefix unchanged.
      if (!trimmed.empty()) routes.asset_prefix = trimmed;
    }
  }
  // Routes that are already settled win over the package's own. resolveFramework sets has_routes
  // once it has found a directory.
  if (!routes.has_routes) {
    if (auto router = object.asProperty("router")) {
      if (auto dir = router->expr.asProperty("dir")) {
        if (auto text = dir->expr.asString(arena)) {
          if (!text->empty()) {
            routes.dir = *text;
            routes.all_dirs.clear();
            target.has_route_dir = true;
          }
        } else if (auto* array = dir->expr.data.as<E::Array>()) {
          std::vector<std::string> dirs;
          for (const Expr& item : array->items) {
            if (auto t = item.asString(arena); t && !t->empty()) dirs.emplace_back(*t);
          }
          // One usable entry is treated like a plain string. With several, as in ["pages",
          // "src/pages"], the first becomes `dir` and the full list goes to `all_dirs`, from which
          // resolveFramework picks the first that exists.
          if (dirs.size() == 1) {
            routes.dir = dirs[0];
            routes.all_dirs.clear();
            target.has_route_dir = true;
          } else if (dirs.size() > 1) {
            routes.dir = dirs[0];
            routes.all_dirs = std::move(dirs);
            target.has_route_dir = true;
          }
        }
      }
    }
  }

  if (auto section = object.asProperty(development ? "development" : "production")) {
    // When this gives no client entry point, the object itself is read below, over whatever the
    // section has already set.
    if (loadFrameworkExpression(section->expr, framework, arena, load_defines)) {
      framework.package = name_for_import;
      framework.development = development;
      // Read after the object's own "static", so the section's value wins.
      if (auto v = section->expr.asProperty("static")) {
        if (auto text = v->expr.asString(arena); text && !text->empty()) {
          routes.static_dir = *text;
          routes.static_dir_enabled = true;
        }
      }
      // Stops here so that the object's general entry points do not overwrite those of the
      // section.
      return;
    }
  }
  if (loadFrameworkExpression(object, framework, arena, load_defines)) {
    framework.package = name_for_import;
    framework.development = false;
  }
}

}  // namespace qir::resolver
