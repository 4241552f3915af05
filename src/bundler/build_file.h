#pragma once
// One road to build a file, for every caller (the build's workers, the
// single-file transform, the development server, the hot-reload rebuild,
// the node_modules bundle generator and the script runtime): the source is
// read (or given), parsed by its loader with the parser switches that the
// settings give for that file, handed to the caller's link step, and
// printed in the form the caller asks for into the caller's buffer. The
// syntax tree lives in this thread's node stores for the call only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

namespace qir::bundler {

/// The most threads one build uses.
inline constexpr unsigned kMaxBuildThreads = 64;
/// The descriptors a build's table is grown to hold before its threads
/// start (at most half the open-file limit, what the file layer keeps).
inline constexpr uint64_t kReservedDescriptors = 8192;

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

/// The caller's step between parsing and printing: it rewrites the tree's
/// import records (and may rewrite the tree and set the printer options its
/// form needs), writing its messages into the given log. A reference to a
/// callable of the caller's, which lives as long as the build.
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

/// The link step of a linker: every import path in the linker's format,
/// resolved from the file `as` (its path record); the linker's messages go
/// to the build's log.
struct LinkWith {
  linker::Linker& linker;
  fs::Path as;
  Result<void> operator()(linker::ParseResult& parsed, js_printer::PrinterOptions&, logger::Log& log);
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
  /// None: the import records are printed as written.
  LinkStep link;
  ModuleForm form = ModuleForm::esm;
  /// What an import of a stylesheet prints; the settings' (cssImportModeFor)
  /// when absent.
  std::optional<js_printer::CssImportMode> css_import_mode;
  /// Where the time spent reading and parsing is added (nanoseconds).
  __int128* parse_time = nullptr;
};

/// A built file.
struct BuiltModule {
  /// The source as parsed (its contents the read buffer's, the cache's or
  /// the caller's).
  logger::Source source;
  /// The printed text, in the caller's buffer until it prints again.
  std::string_view code;
  /// A module of it imports the runtime script.
  bool runtime_needed = false;
  /// About the number of lines of the printed text.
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

/// Builds one file into `sink` (emptied first). Messages go to `log`, with
/// their own copies of the lines they show. Fails with the error of the
/// step that failed, named in `failed_at` when given: a file that cannot
/// be read (after a message) or does not parse is the user's to fix; a link
/// step's or the printer's error is the build's own.
Result<BuiltModule> buildFile(const BuildSession& session, const BuildInput& input, js_printer::BufferWriter& sink,
                              logger::Log& log, BuildStep* failed_at = nullptr);

}  // namespace qir::bundler
