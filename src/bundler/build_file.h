#pragma once
// One road to build a file, for every caller (the build's workers, the
// single-file transform, the development server, the hot-reload rebuild,
// the node_modules bundle generator and the script runtime), with one case
// per loader. A module (JavaScript, TypeScript, JSX, JSON) is read (or
// given), parsed with the parser switches that the settings give for that
// file, linked, and printed in the form the caller asks for; a stylesheet is
// copied with its references rewritten, or joined with the stylesheets it
// imports; an asset's bytes are read as they are. The text goes into the
// caller's buffer. The syntax tree lives in this thread's node stores for
// the call only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bundler/client_entry.h"
#include "css_scanner/css_bundler.h"
#include "fs/fs.h"
#include "global/error.h"
#include "js_parser/parser_options.h"
#include "js_printer/options.h"
#include "js_printer/writer.h"
#include "linker/linker.h"
#include "linker/parse_result.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "options/loader.h"
#include "platform/memory.h"
#include "watcher/watcher.h"

namespace qir::bundler {

/// The most threads one build uses.
inline constexpr unsigned kMaxBuildThreads = 64;
/// The descriptors a build's table is grown to hold before its threads
/// start (at most three quarters of the open-file limit: what the file
/// layer keeps, and the outputs held unnamed until the build succeeded).
inline constexpr uint64_t kReservedDescriptors = 16384;

/// Whether `path` names a TypeScript declaration file (".d.ts", ".d.mts",
/// ".d.cts"), which holds types only and prints to nothing.
bool isDeclarationFile(std::string_view path);

/// What a tsconfig.json says about the TypeScript output of the files it
/// covers.
struct TsconfigSettings {
  /// Imports used only as types are kept: compilerOptions
  /// importsNotUsedAsValues "preserve" or "error".
  bool preserve_unused_imports = false;
  /// compilerOptions.useDefineForClassFields (true when absent).
  bool use_define_for_class_fields = true;
  /// The JSX settings its JSX keys give with the command line's options;
  /// none when it has no JSX key (the build's own settings hold).
  const options::Pragma* jsx = nullptr;
};

/// What a file is parsed for, beyond its loader: the few parser switches
/// that differ between the builds.
enum class ParseFor : uint8_t {
  /// A module printed for the project: by the build, the server, the
  /// hot-reload rebuild, the transform, the script runtime, or scanned for
  /// its imports by the bundle generator.
  module,
  /// A module printed as an ES module whose imports a linker resolves and
  /// rewrites (the build, the server, the hot-reload rebuild; buildFile
  /// tells it from `module` by the input's link step, the resolve mode and
  /// the form): a CommonJS file gets the module form `__require` loads, its
  /// `require` calls made imports.
  linked_module,
  /// A package's file printed into the node_modules bundle.
  bundled_package,
  /// JavaScript the script engine gets from memory (the runtime script, the
  /// bundle's code, the generated server entry): the settings' JSX
  /// switches as they are, `require` calls left as calls.
  engine_text,
};

/// The parser switches of one file: the settings' JSX record (JSX parsed
/// for jsx and tsx), TypeScript for ts and tsx, the node_modules bundle's
/// names, hot reloading and fast refresh (keyed by `path`) when the
/// settings serve a browser, and the file's tsconfig settings. Every
/// build's parser options come from here.
js_parser::ParserOptions parserOptionsFor(const options::BundleOptions& options, options::Loader loader,
                                          std::string_view path, ParseFor purpose = ParseFor::module,
                                          const TsconfigSettings& tsconfig = {});

/// What every build of one command reads (build_session.h).
class BuildSession;

/// A step of the caller's own between parsing and printing: it rewrites the
/// tree's import records (and may rewrite the tree and set the printer
/// options its form needs), writing its messages into the given log. A
/// reference to a callable of the caller's, which lives as long as the build.
class LinkStep {
 public:
  LinkStep() = default;
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, LinkStep>)
  LinkStep(F& step)
      : context_(&step), call_([](void* context, linker::ParseResult& parsed, js_printer::PrinterOptions& print,
                                  logger::Log& log) { return (*static_cast<F*>(context))(parsed, print, log); }) {}

  explicit operator bool() const { return call_ != nullptr; }
  Result<void> operator()(linker::ParseResult& parsed, js_printer::PrinterOptions& print, logger::Log& log) const {
    return call_(context_, parsed, print, log);
  }

 private:
  void* context_ = nullptr;
  Result<void> (*call_)(void*, linker::ParseResult&, js_printer::PrinterOptions&, logger::Log&) = nullptr;
};

/// The text a build prints.
enum class ModuleForm : uint8_t {
  /// Nothing: the file is parsed and linked only (a declaration file, a
  /// file scanned for its imports).
  none,
  /// A JavaScript module, import and export statements kept.
  esm,
  /// The script engine's module form.
  engine,
  /// The CommonJS form of a module inside the node_modules bundle.
  bundled_commonjs,
};

/// How the development server builds a stylesheet: joined with every
/// stylesheet it imports (each once, the imported ones first), with the
/// hot-reload markers when the settings serve them.
struct StylesheetJoin {
  /// Where the joined files are watched and read through; none: read by
  /// their paths, not watched.
  watcher::Watcher* watcher = nullptr;
  /// The owner's working lists, used by one join at a time.
  css_scanner::CSSBundleLists& lists;
};

/// One file to build.
struct BuildInput {
  /// The file's absolute path: the file read (unless `source` is given) and
  /// the key of its hot-reload record.
  std::string_view path;
  options::Loader loader = options::Loader::js;
  /// The name messages give the file; kept by the caller as long as the
  /// messages. The path when empty.
  std::string_view name;
  /// The text built in place of the file at `path`: a generated module,
  /// JavaScript held in memory, a file the caller read itself.
  const logger::Source* source = nullptr;
  /// An open descriptor of the file for the read; stays the caller's.
  int fd = fs::kNoFd;
  /// Where the file is read to, reused from file to file (unless the
  /// session's file cache keeps the text).
  std::string* read_buffer = nullptr;
  ParseFor purpose = ParseFor::module;
  /// In place of the session's settings for the file.
  std::optional<TsconfigSettings> tsconfig;
  /// Messages kept of the file's parse (0: all).
  uint32_t msg_limit = 0;
  /// Rewrites the file's imports (a module's import records, a
  /// stylesheet's `@import`s and `url()`s) into its import-path format and
  /// queues the files they name. None: printed as written.
  linker::Linker* linker = nullptr;
  /// The path record the linker resolves a module's imports from, when it
  /// is not `path` (a generated module's own path).
  fs::Path link_as;
  /// Where what the linker's resolutions meet on the way goes (see
  /// Linker::link): the build's log when none; the threads of a build
  /// share one.
  logger::Log* resolution_log = nullptr;
  /// A step of the caller's own, after the linker's (when there is one and
  /// it succeeded); a module's only.
  LinkStep link;
  /// A stylesheet joined for the development server; none: copied with its
  /// references rewritten.
  StylesheetJoin* join = nullptr;
  ModuleForm form = ModuleForm::esm;
  /// What an import of a stylesheet prints; the settings' (cssImportModeFor)
  /// when absent.
  std::optional<js_printer::CssImportMode> css_import_mode;
  /// Where the time spent reading and parsing is added (nanoseconds).
  __int128* parse_time = nullptr;
  /// Where the printed text's places and the source places they came from
  /// go (emptied first); none when not given.
  std::vector<js_printer::SourceMark>* source_marks = nullptr;
};

/// The input of the project's file at `path` (or, with `entry`, of the
/// module generated in its place to start the page), linked by `linker`:
/// read into `read_buffer` and named in messages by `name` (a generated
/// module gives its own). What the build, the development server and the
/// hot-reload rebuild build.
BuildInput projectFileInput(std::string_view path, options::Loader loader, std::string_view name,
                            linker::Linker& linker, std::string* read_buffer, const ClientEntryPoint* entry = nullptr);

/// A built file.
struct BuiltModule {
  /// The source as read (its contents the read buffer's, the cache's or
  /// the caller's); a joined stylesheet's is its root's path only.
  logger::Source source;
  /// The printed text, in the caller's buffer until it prints again; an
  /// asset's bytes, in the read buffer (or the cache).
  std::string_view code;
  /// A module of it imports the runtime script.
  bool runtime_needed = false;
  /// A CommonJS file printed in the wrapper `__require` loads: the
  /// module's one export, its default, runs the file and gives its exports.
  bool commonjs_wrapper = false;
  /// About the number of lines of the printed text (a joined stylesheet's
  /// line feeds).
  uint64_t line_count = 0;
};

/// What an import of a stylesheet prints in a module built with `options`:
/// the "onimportcss" event when the framework's package.json asks for it
/// ("css": "onimportcss") and the platform is the browser, else the facade.
js_printer::CssImportMode cssImportModeFor(const options::BundleOptions& options);

/// The steps of a build, in order.
enum class BuildStep : uint8_t { read, parse, link, print };

/// What a module's syntax tree takes per byte of its source: expression
/// payloads, identifiers and statements of the node stores, and arena bytes
/// (lists, bindings, strings).
struct TreeBytesPerSourceByte {
  double exprs;
  double identifiers;
  double stmts;
  double arena;
};

/// Makes the calling thread's node stores and arena chunks ready for a
/// module of `source_bytes` at `rates`; the new memory is added to `fresh`
/// (for platform::enterPagesSoon).
void reserveTreeMemory(size_t source_bytes, const TreeBytesPerSourceByte& rates,
                       std::vector<platform::MemoryRange>& fresh);

/// Builds one file by its loader into `sink` (emptied first). Messages go
/// to `log`, with their own copies of the lines they show. Fails with the
/// error of the step that failed, named in `failed_at` when given: a file
/// that cannot be read (after a message) or does not parse is the user's to
/// fix; a link step's or the printer's error is the build's own. A
/// stylesheet that does not build fails at `parse` (its author's to fix),
/// or at `link` when memory ran out.
Result<BuiltModule> buildFile(const BuildSession& session, const BuildInput& input, js_printer::BufferWriter& sink,
                              logger::Log& log, BuildStep* failed_at = nullptr);

}  // namespace qir::bundler
