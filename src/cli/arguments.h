#pragma once
// The parameters that every option-taking command understands, and the
// option handling that turns the parsed arguments into transform options.

#include <array>
#include <new>
#include <span>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "api/schema.h"
#include "cli/clap.h"
#include "cli/command.h"
#include "global/error.h"

namespace qir::cli {

namespace detail {
using clap::ParameterSpec;
using clap::ValueArity;
inline constexpr ValueArity kFlag = ValueArity::flag;
inline constexpr ValueArity kOne = ValueArity::single;
inline constexpr ValueArity kMany = ValueArity::list;

// clang-format off
inline constexpr std::array<ParameterSpec, 28> kParamRows{{
  {R"(Determine import/require behavior. "disable" ignores. "dev" bundles node_modules and builds everything else as independent entry points)", "STR", 'r', "resolve", kOne},
  {"Display this help and exit.", "", 'h', "help", kFlag},
  {"Substitute K:V while parsing, e.g. --define process.env.NODE_ENV:development", "STR", 'd', "define", kMany},
  {"Parse files with .ext:loader, e.g. --loader .js:jsx. Valid loaders: jsx, js, ts, tsx, json, css, file", "STR", 'l', "loader", kMany},
  {R"(Save output to directory (default: "out" if none provided and multiple entry points passed))", "STR", 'o', "outdir", kOne},
  {"Exclude module from transpilation (can use * wildcards). ex: -e react", "STR", 'e', "external", kMany},
  {"Inject module at the top of every file", "STR", 'i', "inject", kMany},
  {"Absolute path to resolve files & entry points from. This just changes the process' cwd.", "STR", std::nullopt, "cwd", kOne},
  {R"(Choose a framework, e.g. "--use next". It checks first for a package named "qir-framework-packagename" and then "packagename".)", "STR", std::nullopt, "use", kOne},
  {R"(Rewrite import paths to start with --origin. Default: "/")", "STR", std::nullopt, "origin", kOne},
  {R"(Top-level directory for .html files, fonts or anything external. Defaults to "<cwd>/public", to match create-react-app and Next.js)", "STR", std::nullopt, "static-dir", kOne},
  {"defaults to: .tsx,.ts,.jsx,.js,.json", "STR", std::nullopt, "extension-order", kMany},
  {"Load tsconfig from path instead of cwd/tsconfig.json", "STR", std::nullopt, "tsconfig-override", kOne},
  {R"("browser" or "node". Defaults to "browser")", "STR", std::nullopt, "platform", kOne},
  {"Main fields to lookup in package.json. Defaults to --platform dependent", "STR", std::nullopt, "main-fields", kMany},
  {"Disable React Fast Refresh", "", std::nullopt, "disable-react-fast-refresh", kFlag},
  {"Changes the function called when compiling JSX elements using the classic JSX runtime", "STR", std::nullopt, "jsx-factory", kOne},
  {"Changes the function called when compiling JSX fragments using the classic JSX runtime", "STR", std::nullopt, "jsx-fragment", kOne},
  {R"(Declares the module specifier to be used for importing the jsx and jsxs factory functions. Default: "react")", "STR", std::nullopt, "jsx-import-source", kOne},
  {R"("automatic" (default) or "classic")", "STR", std::nullopt, "jsx-runtime", kOne},
  {"Use jsx instead of jsxDEV (default) for the automatic runtime", "", std::nullopt, "jsx-production", kFlag},
  {"Use a .qir file (default: node_modules.qir)", "STR", std::nullopt, "qirfile", kOne},
  {"Use a .server.qir file (default: node_modules.server.qir)", "STR", std::nullopt, "server-qirfile", kOne},
  {"Memory the server scripts may use, in MiB; a request that goes over is stopped with a 500 (default: 1024)", "STR", std::nullopt, "script-memory", kOne},
  {"Processor time a request's server script may take, in seconds; one that takes longer is stopped with a 500 (default: 5)", "STR", std::nullopt, "script-time", kOne},
  {"\u00a0         [work in progress] generate production code", "", std::nullopt, "production", kFlag},
  {"", "POS", std::nullopt, std::nullopt, kMany},
  // Not listed by --help: the bundle printer's own switch, read again by
  // that command; every other command refuses it.
  {"", "", std::nullopt, "summary", kFlag},
}};
// clang-format on
}  // namespace detail

/// The parameter table of every option-taking command.
inline constexpr clap::Table kParams{detail::kParamRows};
/// The rows that `--help` lists: all but the bundle printer's switch.
inline constexpr size_t kListedRows = 27;

struct Arguments {
  // Slots of the parameters, settled when the table is built.
  static constexpr size_t kHelp = kParams.flag("help");
  static constexpr size_t kDisableReactFastRefresh = kParams.flag("disable-react-fast-refresh");
  static constexpr size_t kJsxProduction = kParams.flag("jsx-production");
  static constexpr size_t kProduction = kParams.flag("production");
  static constexpr size_t kSummary = kParams.flag("summary");
  static constexpr size_t kResolve = kParams.single("resolve");
  static constexpr size_t kOutdir = kParams.single("outdir");
  static constexpr size_t kCwd = kParams.single("cwd");
  static constexpr size_t kUse = kParams.single("use");
  static constexpr size_t kOrigin = kParams.single("origin");
  static constexpr size_t kStaticDir = kParams.single("static-dir");
  static constexpr size_t kTsconfigOverride = kParams.single("tsconfig-override");
  static constexpr size_t kPlatform = kParams.single("platform");
  static constexpr size_t kJsxFactory = kParams.single("jsx-factory");
  static constexpr size_t kJsxFragment = kParams.single("jsx-fragment");
  static constexpr size_t kJsxImportSource = kParams.single("jsx-import-source");
  static constexpr size_t kJsxRuntime = kParams.single("jsx-runtime");
  static constexpr size_t kQirfile = kParams.single("qirfile");
  static constexpr size_t kServerQirfile = kParams.single("server-qirfile");
  static constexpr size_t kScriptMemory = kParams.single("script-memory");
  static constexpr size_t kScriptTime = kParams.single("script-time");
  static constexpr size_t kDefine = kParams.list("define");
  static constexpr size_t kLoader = kParams.list("loader");
  static constexpr size_t kExternal = kParams.list("external");
  static constexpr size_t kInject = kParams.list("inject");
  static constexpr size_t kExtensionOrder = kParams.list("extension-order");
  static constexpr size_t kMainFields = kParams.list("main-fields");

  /// How the option handling ended when it did not simply give options.
  enum class End : uint8_t {
    none,       ///< the options are ready
    help_text,  ///< nothing to build: the automatic command shows the help
    exit,       ///< the process ends now with `exit_status` (message written)
  };

  struct Handled {
    api::TransformOptions options;
    End end = End::none;
    int exit_status = 0;
    /// `--summary` was given (only the bundle printer accepts it).
    bool summary = false;
  };

  /// The option handling of `cmd` over `iter`, writing its messages to
  /// `err_fd`. Errors are returned after their message was written.
  static Result<Handled> handle(Command::Tag cmd, clap::OsIterator iter, int err_fd);

  /// The option handling over the process arguments, messages to standard
  /// error; ends the process where the handling says so.
  static Result<Handled> parse(Command::Tag cmd);

  /// The value resolvers of the pair lists: the text as it is, and a loader
  /// name (`InvalidLoader` for an unknown one; case matters).
  static Result<std::string> noop_resolver(std::string_view value) { return std::string(value); }
  static Result<api::Loader> loader_resolver(std::string_view value);

  /// The "K:V" (or "K=V") pairs of a list: split at whichever of ':' and '='
  /// comes first. `InvalidSeparator` when a text has neither, after a line
  /// to `err_fd` (when given) that names it and the form expected.
  static Result<api::StringMap> resolveDefines(std::span<const std::string_view> texts, int err_fd = -1);
  /// The same with the value a loader name; `InvalidLoader` for an unknown
  /// one, after a line to `err_fd` (when given) that names it and the
  /// loaders there are.
  static Result<api::LoaderMap> resolveLoaders(std::span<const std::string_view> texts, int err_fd = -1);
  /// That line, for the first of `texts` whose loader is none of the names.
  static std::string invalidLoaderText(std::span<const std::string_view> texts);

  /// Reads a whole file named relative to `cwd` (an absolute path stays).
  static Result<std::string> readFile(std::string_view cwd, std::string_view path);
  /// The message for a file that could not be read for `field`.
  static std::string fileReadErrorText(Error e, std::string_view path, std::string_view field);
  /// Writes that message to `fd` and ends the process with status 1.
  [[noreturn]] static void fileReadError(Error e, int fd, std::string_view path, std::string_view field);

 private:
  /// Turns one command's parsed arguments into `Handled`, a step per
  /// option or group of options (arguments.cpp).
  class Reader;
};

/// A list of "K:V" texts as keys and resolved values of equal length.
template <class Value, Result<Value> (*Resolve)(std::string_view)>
struct ColonListType {
  std::vector<std::string> keys;
  std::vector<Value> values;

  /// Splits every text at the first ':' or '=', whichever comes first;
  /// `InvalidSeparator` for a text with neither, or the resolver's error.
  static Result<ColonListType> resolve(std::span<const std::string_view> texts) {
    ColonListType list;
    if (texts.empty()) return list;
    try {
      list.keys.reserve(texts.size());
      list.values.reserve(texts.size());
      for (std::string_view text : texts) {
        size_t sep = text.find_first_of(":=");
        if (sep == std::string_view::npos) return Error::InvalidSeparator;
        auto value = Resolve(text.substr(sep + 1));
        if (!value.ok()) return value.error();
        list.keys.emplace_back(text.substr(0, sep));
        list.values.push_back(std::move(*value));
      }
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    return list;
  }
};

using DefineColonList = ColonListType<std::string, &Arguments::noop_resolver>;
using LoaderColonList = ColonListType<api::Loader, &Arguments::loader_resolver>;

}  // namespace qir::cli
