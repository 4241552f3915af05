#pragma once
// One directory's package.json as the resolver needs it: name, version and
// their hash (the package's identity in node_modules bundles), the module
// type, the configured main fields and, for browser builds, the "browser"
// map; plus the "framework" object of a framework package.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "js_ast/arena.h"
#include "js_ast/ast.h"
#include "logger/logger.h"
#include "options/framework.h"
#include "options/loader.h"
#include "resolver/package_exports.h"

namespace qir::resolver {

/// From package.json "type".
enum class ModuleType : uint8_t { unknown = 0, cjs = 1, esm = 2 };

/// What the framework lookup fills.
struct FrameworkLoadTarget {
  options::Framework* framework = nullptr;
  options::RouteConfig* routes = nullptr;
  /// The package named a pages directory.
  bool has_route_dir = false;
};

struct PackageJSON {
  /// "name" when it is a non-empty string, else empty.
  std::string name;
  /// The file: its absolute path (interned) and its whole contents (kept
  /// for the process).
  logger::Source source;
  /// Configured main field name to its non-empty string value.
  std::unordered_map<std::string, std::string> main_fields;
  /// "style" when it is a non-empty string: the stylesheet a stylesheet's
  /// @import of the package loads.
  std::string style;
  ModuleType module_type = ModuleType::unknown;
  /// "version" when it is a non-empty string, else empty.
  std::string version;
  /// Low 32 bits of Wyhash (seed 0) of name, one zero byte, version.
  uint32_t hash = 0;
  /// Normalised key to replacement; an empty replacement disables the
  /// module. Read for the browser platform only.
  std::unordered_map<std::string, std::string> browser_map;
  /// "exports": the subpaths the package offers, tried before the main
  /// fields and the files themselves.
  std::optional<PackageExports> exports;
  /// "imports": the "#name" specifiers the package's own files import,
  /// mapped as "exports" maps subpaths.
  std::optional<PackageExports> imports;

  /// The package hash of a name and version.
  static uint32_t hashOf(std::string_view name, std::string_view version);

  /// Parses the contents of the package.json at `path` (both kept by the
  /// caller for the process). Messages go to `log`; nullptr when the file is
  /// not valid JSON.
  static std::unique_ptr<PackageJSON> parse(logger::Log& log, std::string_view path, std::string_view contents,
                                            const options::StringList& main_fields, bool read_browser_map);

  /// The directory of the package.json, with its trailing '/' ("./" when
  /// empty).
  std::string_view dirWithTrailingSlash() const { return source.path.name.dirWithTrailingSlash(); }

  /// The text under which a framework package is imported: its name when it
  /// lives under node_modules, else "./" and its directory relative to
  /// `top_level_dir` when that can be said, else its name.
  std::string nameForImport(std::string_view top_level_dir) const;

  /// Reads the "framework" object of the parsed `json` into `target`, with
  /// the "development" or "production" section preferred.
  static void loadFrameworkWithPreference(const js_ast::Expr& json, FrameworkLoadTarget& target,
                                          js_ast::Arena& arena, bool development, bool load_defines,
                                          const std::string& name_for_import);
  /// Reads "client", "css", "define" and "server" of one object; whether a
  /// client entry point is set afterwards.
  static bool loadFrameworkExpression(const js_ast::Expr& json, options::Framework& framework,
                                      js_ast::Arena& arena, bool load_defines);
  /// Reads ".env" and "defaults" of a define object into `env`.
  static void loadDefineExpression(const js_ast::Expr& json, options::Env& env, js_ast::Arena& arena);
};

}  // namespace qir::resolver
