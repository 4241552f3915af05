#pragma once
// The records that the command line (and the script runtime) fill to describe
// one build, and the wire-level enumerations they carry. The bundle options
// (options/bundle_options.h) are settled from a TransformOptions once per
// bundler. Numbering is part of the wire format: never renumber.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qir::api {

/// How a file is parsed and printed, as the command line's `--loader` values
/// and the hot-reload messages carry it (the internal options::Loader is the
/// same order, one lower).
enum class Loader : uint8_t {
  jsx = 1,
  js = 2,
  ts = 3,
  tsx = 4,
  css = 5,
  file = 6,
  json = 7,
};

/// The target platform as the transform options give it. The internal
/// options::Platform numbers node and embedded the other way round.
enum class Platform : uint8_t {
  browser = 1,
  node = 2,
  /// Code run by the system's own script engine (the server bundle).
  embedded = 3,
};

/// The JSX runtime: the automatic runtime, or the classic one (the command
/// line's "fallback").
enum class JsxRuntime : uint8_t {
  automatic = 1,
  classic = 2,
};

/// What happens to import and require paths.
enum class ResolveMode : uint8_t {
  disable = 1,
  lazy = 2,
  dev = 3,
  bundle = 4,
};

/// How a framework handles CSS imports.
enum class CssInJsBehavior : uint8_t {
  facade = 1,
  facade_onimportcss = 2,
};

/// The environment-variable behaviour stored in a bundle's framework record.
enum class DotEnvBehavior : uint32_t {
  disable = 1,
  prefix = 2,
  load_all = 3,
};

/// The JSX options of the command line.
struct JsxSettings {
  /// Classic element factory as a dotted member name; empty when not given.
  std::string factory;
  JsxRuntime runtime = JsxRuntime::automatic;
  /// Classic fragment as a dotted member name; empty when not given.
  std::string fragment;
  bool development = false;
  /// Module of the automatic runtime's functions; empty when not given.
  std::string import_source;
  bool react_fast_refresh = false;
};

/// Pairs of texts given on the command line as K:V; pair i is
/// (keys[i], values[i]).
struct StringMap {
  std::vector<std::string> keys;
  std::vector<std::string> values;
};
using DefineMap = StringMap;

/// The `--loader` pairs: extension i is handled by loaders[i].
struct LoaderMap {
  std::vector<std::string> extensions;
  std::vector<Loader> loaders;
};

/// Which environment variables become `process.env` defines.
struct EnvConfig {
  /// "*" for every variable, else the name prefix; empty or absent: none.
  std::optional<std::string> prefix;
  /// Defines that apply when the environment does not give the variable.
  std::optional<StringMap> defaults;
};

/// The framework named with `--use`.
struct FrameworkSettings {
  std::optional<std::string> package;
  std::optional<std::string> client;
  std::optional<std::string> server;
  std::optional<bool> development;
  std::optional<EnvConfig> client_env;
  std::optional<EnvConfig> server_env;
  std::optional<CssInJsBehavior> client_css_in_js;
};
using FrameworkConfig = FrameworkSettings;

/// The filesystem router and public folder settings.
struct RouteSettings {
  std::vector<std::string> dir;
  std::vector<std::string> extensions;
  std::optional<std::string> static_dir;
  std::optional<std::string> asset_prefix;
};
using RouteConfig = RouteSettings;

/// Everything a command asks of one build. Optional members are absent when
/// the command did not set them.
struct TransformOptions {
  std::optional<JsxSettings> jsx;
  /// The contents of the `--tsconfig-override` file.
  std::optional<std::string> tsconfig_override;
  std::optional<ResolveMode> resolve;
  /// The origin that absolute import URLs start with.
  std::optional<std::string> origin;
  /// The absolute working directory.
  std::optional<std::string> working_dir;
  std::optional<DefineMap> define;
  std::vector<std::string> entry_points;
  std::optional<bool> write;
  std::vector<std::string> inject;
  std::optional<std::string> output_dir;
  std::vector<std::string> external;
  std::optional<LoaderMap> loaders;
  std::vector<std::string> main_fields;
  std::optional<Platform> platform;
  std::optional<bool> serve;
  std::vector<std::string> extension_order;
  /// True while the node_modules bundle is being generated: no bundle file
  /// is loaded then.
  std::optional<bool> generate_bundle;
  /// Absolute path of the node_modules bundle file.
  std::optional<std::string> bundle_path;
  std::optional<std::string> server_bundle_path;
  /// Bytes of memory the server scripts may use (`--script-memory`).
  std::optional<uint64_t> script_memory_limit;
  /// Milliseconds of processor time a request's script may take
  /// (`--script-time`).
  std::optional<uint64_t> script_time_limit;
  std::optional<FrameworkSettings> framework;
  std::optional<RouteSettings> router;
  /// A production build (reads `.env.production` instead of
  /// `.env.development`).
  std::optional<bool> production;
};

/// Wire value of a loader name ("jsx" -> jsx, ...), absent for anything else
/// (case matters).
constexpr std::optional<Loader> loaderFromName(std::string_view name) {
  if (name == "jsx") return Loader::jsx;
  if (name == "js") return Loader::js;
  if (name == "ts") return Loader::ts;
  if (name == "tsx") return Loader::tsx;
  if (name == "css") return Loader::css;
  if (name == "file") return Loader::file;
  if (name == "json") return Loader::json;
  return std::nullopt;
}

}  // namespace qir::api
