#include "bundler/build_file.h"

#include <memory>
#include <optional>

#include "bundler/build_session.h"
#include "bundler/tsconfig_reading.h"
#include "css_scanner/css_writer.h"
#include "js_ast/arena.h"
#include "js_ast/ast.h"
#include "js_ast/store.h"
#include "js_parser/parser.h"
#include "js_printer/engine_module.h"
#include "js_printer/js_printer.h"
#include "json_parser/json_parser.h"
#include "platform/files.h"
#include "platform/time.h"
#include "string_immutable/wyhash.h"

namespace qir::bundler {

bool isDeclarationFile(std::string_view path) {
  return path.ends_with(".d.ts") || path.ends_with(".d.mts") || path.ends_with(".d.cts");
}

js_printer::CssImportMode cssImportModeFor(const options::BundleOptions& options) {
  if (options.platform != options::Platform::browser || !options.framework) return js_printer::CssImportMode::facade;
  return options.framework->css_mode == 2 ? js_printer::CssImportMode::event : js_printer::CssImportMode::facade;
}

js_parser::ParserOptions parserOptionsFor(const options::BundleOptions& options, options::Loader loader,
                                          std::string_view path, ParseFor purpose, const TsconfigSettings& tsconfig) {
  js_parser::ParserOptions opts;
  opts.jsx = tsconfig.jsx ? *tsconfig.jsx : options.jsx;
  opts.preserve_unused_imports = tsconfig.preserve_unused_imports;
  opts.use_define_for_class_fields = tsconfig.use_define_for_class_fields;
  if (purpose == ParseFor::engine_text) return opts;

  opts.jsx.parse = loader == options::Loader::jsx || loader == options::Loader::tsx;
  opts.ts = loader == options::Loader::ts || loader == options::Loader::tsx;
  opts.transform_require_to_import = false;
  if (purpose == ParseFor::bundled_package) {
    // Package code is printed for the bundle's loader, whatever the
    // project is served with.
    opts.node_modules_bundle = true;
    opts.report_multi_argument_require = false;
    return opts;
  }
  opts.can_import_from_bundle = options.node_modules_bundle != nullptr;
  // Served to a browser with hot reloading: the module registers a record
  // under its path's hash; components join fast refresh.
  opts.hot_module_reloading = options.hot_reload;
  opts.react_fast_refresh = options.hot_reload && opts.jsx.parse && opts.jsx.fast_refresh_capable;
  opts.module_id_hash = options.hot_reload ? static_cast<uint32_t>(wyhash(0, path)) : 0;
  if (purpose == ParseFor::linked_module) {
    // Neither a browser nor Node.js has a `require` for an ES module: a
    // CommonJS file becomes the module form that `__require` loads, and
    // every `require` call an import read through `__require`. ES modules
    // keep their own module syntax.
    opts.transform_require_to_import = true;
    opts.es_modules_keep_require = true;
    opts.module_paths_from_import_meta = options.platform == options::Platform::node;
    opts.node_builtins_external = options.platform == options::Platform::node;
    // A browser or Node.js may load a project's file as an entry point; a
    // package's file, and every module the script engine runs, is loaded
    // only by an import.
    const bool in_package = path.find("/node_modules/") != std::string_view::npos;
    opts.commonjs_runs_when_loaded = options.platform != options::Platform::embedded && !in_package;
    // A build writes only the files that import paths name; a server
    // builds what is asked for as it is asked.
    opts.warn_computed_imports = !options.serve && options.platform != options::Platform::embedded;
  }
  return opts;
}

namespace {

/// A located error for each import of a stylesheet that binds names or a
/// namespace: the stylesheet is printed as its facade, which binds at most
/// the default import, so any other name would be read unbound as it runs.
void reportStylesheetBindings(const linker::ParseResult& parsed, logger::Log& log) {
  const js_ast::ModuleAst& ast = parsed.ast;
  for (const js_ast::Part& part : ast.parts) {
    for (const js_ast::Stmt& stmt : part.stmts) {
      const auto* imp = stmt.data.as<js_ast::S::Import>();
      if (!imp || imp->import_record_index >= ast.import_records.size()) continue;
      const js_ast::ImportRecord& record = ast.import_records[imp->import_record_index];
      if (!record.is_stylesheet || (imp->items.empty() && !imp->star_name_loc)) continue;
      // As written: the record's path is the linked one.
      std::string_view written = parsed.source.textForRange(record.range);
      std::string_view fmt = imp->star_name_loc
                                 ? "A stylesheet is not a namespace: import {s} alone, or take its default export (its "
                                   "class names)"
                                 : "A stylesheet has no named exports: import {s} alone, or take its default export (its "
                                   "class names)";
      (void)log.addRangeErrorFmt(&parsed.source, record.range, fmt, written);
    }
  }
}

}  // namespace

BuildInput projectFileInput(std::string_view path, options::Loader loader, std::string_view name,
                            linker::Linker& linker, std::string* read_buffer, const ClientEntryPoint* entry) {
  BuildInput input;
  input.path = path;
  input.loader = loader;
  input.read_buffer = read_buffer;
  input.linker = &linker;
  if (entry) {
    input.source = &entry->source;
    // Its imports are written from its own place beside the page.
    input.link_as = entry->source.path;
  } else {
    input.name = name;
  }
  return input;
}

namespace {

/// A module of one part: `export default <value>`, the default export
/// without a symbol of its own.
Result<js_ast::ModuleAst> jsonModule(const logger::Source& source, logger::Log& log, js_ast::Arena& arena) {
  uint64_t errors_before = log.errors;
  js_ast::Expr value = QIR_TRY(json_parser::parseJSON(source, log, arena));
  // The parser steps over some faults after reporting them; a file with
  // any is no module.
  if (log.errors != errors_before) return Error::SyntaxError;
  js_ast::S::ExportDefault def;
  def.default_name = js_ast::LocRef{js_ast::Loc{0}, js_ast::Ref::None};
  def.value = js_ast::StmtOrExpr(value);
  js_ast::ModuleAst ast;
  ast.exports_kind = js_ast::ExportsKind::esm;
  ast.scope_storage = std::make_shared<js_ast::ScopeStorage>();
  ast.module_scope = ast.scope_storage->make();
  js_ast::Part part;
  part.stmts = js_ast::List<js_ast::Stmt>::copyOf(arena, {js_ast::Stmt::init(def, js_ast::Loc{0})});
  ast.parts.push_back(std::move(part));
  return ast;
}

/// jsx, js, ts and tsx through the JavaScript parser, json into a module
/// whose default export is the value.
Result<js_ast::ModuleAst> parseByLoader(options::Loader loader, const js_parser::ParserOptions& options,
                                        logger::Log& log, const logger::Source& source,
                                        const options::DefineTable* define, js_ast::Arena& arena) {
  if (loader == options::Loader::json) return jsonModule(source, log, arena);
  js_parser::Parser parser = QIR_TRY(js_parser::Parser::init(options, log, source, define, arena));
  return parser.parse();
}

/// The name messages give the file.
std::string_view shownName(const BuildInput& input) { return input.name.empty() ? input.path : input.name; }

/// The file's text, and whether its buffer is reused for the next file.
struct ReadText {
  std::string_view contents;
  bool recycled = true;
};

/// The file's text: from the session's file cache, through the caller's
/// descriptor, or read by its path.
Result<ReadText> readText(const BuildSession& session, const BuildInput& input, logger::Log& log) {
  fs::RealFS& files = session.fs().fs;
  std::string_view contents;
  Error failed = Error::None;
  bool recycled = true;
  // An asset's bytes are copied once: the cache never keeps them.
  cache::Fs* cache = input.loader == options::Loader::file ? nullptr : session.fileCache();
  if (cache) {
    // Kept for the session's life, so the source's lines stay valid.
    auto read = cache->readFile(session.fs(), input.path, 0,
                                input.fd != fs::kNoFd ? std::optional<int>(input.fd) : std::nullopt);
    if (read.ok()) contents = read->contents;
    else failed = read.error();
    recycled = false;
  } else if (input.fd != fs::kNoFd) {
    auto read = files.readFileWithHandle(*input.read_buffer, input.path, std::nullopt, input.fd);
    if (read.ok()) contents = read->contents;
    else failed = read.error();
  } else {
    auto read = files.readFile(*input.read_buffer, input.path);
    if (read.ok()) {
      if (read->fd != fs::kNoFd) platform::closeFd(read->fd);
      contents = read->contents;
    } else {
      failed = read.error();
    }
  }
  if (failed != Error::None) {
    (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "Cannot read \"{s}\": {s}", input.path, errorName(failed));
    return failed;
  }
  return ReadText{contents, recycled};
}

/// Adds the time since it was made to `total`, on every way out.
struct ParseTimer {
  __int128* total;
  __int128 started = total ? platform::wallClockNanos() : 0;
  ~ParseTimer() {
    if (total) *total += platform::wallClockNanos() - started;
  }
};

Result<void> print(ModuleForm form, const linker::ParseResult& parsed, const js_printer::PrinterOptions& options,
                   js_printer::MemoryWriter& writer, logger::Log& log) {
  const js_ast::ModuleAst& ast = parsed.ast;
  Result<uint64_t> printed = uint64_t{0};
  switch (form) {
    case ModuleForm::none:
      return success();
    case ModuleForm::esm:
      printed = js_printer::printModule(writer, ast, ast.symbols, parsed.source, options);
      break;
    case ModuleForm::engine:
      printed = js_printer::printEngineModule(writer, ast, ast.symbols, parsed.source, options);
      break;
    case ModuleForm::bundled_commonjs:
      printed = js_printer::printCommonJSModule(writer, ast, ast.symbols, parsed.source, options);
      break;
  }
  if (printed.ok()) return success();
  if (printed.error() == Error::NestingTooDeep)
    (void)log.addError(&parsed.source, logger::Loc{writer.too_deep_at}, "The input is nested too deeply to be printed");
  return printed.error();
}

Result<BuiltModule> failAt(BuildStep* failed_at, BuildStep step, Error error) {
  if (failed_at) *failed_at = step;
  return error;
}

/// js, jsx, ts, tsx and json: parsed, linked and printed.
Result<BuiltModule> buildModule(const BuildSession& session, const BuildInput& input, js_printer::BufferWriter& sink,
                                logger::Log& log, BuildStep* failed_at) {
  auto fail = [&](BuildStep step, Error error) { return failAt(failed_at, step, error); };
  js_ast::StoreScope nodes;
  js_ast::Arena arena;
  const options::BundleOptions& options = session.options();

  linker::ParseResult parsed;
  bool commonjs_wrapper = false;
  {
    ParseTimer timer{input.parse_time};
    if (input.source) {
      parsed.source = *input.source;
    } else {
      Result<ReadText> read = readText(session, input, log);
      if (!read.ok()) return fail(BuildStep::read, read.error());
      parsed.source = logger::Source::initPathString(shownName(input), read->contents);
      parsed.source.contents_is_recycled = read->recycled;
    }
    // A module whose imports are resolved and linked (not the transform's).
    const bool linked = (input.linker || input.link) && options.resolve_mode != api::ResolveMode::disable;
    const ParseFor purpose = input.purpose == ParseFor::module && linked && input.form == ModuleForm::esm
                                 ? ParseFor::linked_module
                                 : input.purpose;
    // A TypeScript file takes the settings of its tsconfig.json; a JSX file
    // only their JSX settings (a jsconfig.json's too).
    TsconfigSettings tsconfig = input.tsconfig.value_or(TsconfigSettings{});
    if (!input.tsconfig && session.tsconfig() &&
        (input.loader == options::Loader::ts || input.loader == options::Loader::tsx))
      tsconfig = session.tsconfig()->settingsFor(input.path);
    if (!input.tsconfig && session.tsconfig() && input.loader == options::Loader::jsx)
      tsconfig.jsx = session.tsconfig()->settingsFor(input.path).jsx;
    const js_parser::ParserOptions parser_options =
        parserOptionsFor(options, input.loader, input.path, purpose, tsconfig);
    // The parse's messages at warn, whatever the build's level.
    logger::Log parse_log(logger::LogLevel::warn);
    parse_log.msg_limit = input.msg_limit;
    auto ast = parseByLoader(input.loader, parser_options, parse_log, parsed.source, options.define.get(), arena);
    parse_log.appendToMaybeRecycled(log, parsed.source);
    if (!ast.ok()) return fail(BuildStep::parse, ast.error());
    // A fault the parser stepped over is still a fault: no code is made of
    // a file with errors.
    if (parse_log.errors > 0) return fail(BuildStep::parse, Error::SyntaxError);
    parsed.ast = std::move(*ast);
    commonjs_wrapper = parser_options.transform_require_to_import && parsed.ast.exports_kind == js_ast::ExportsKind::cjs &&
                       !parsed.ast.parts.empty();
  }
  parsed.loader = input.loader;
  parsed.arena = &arena;

  js_printer::PrinterOptions print_options;
  if (input.linker || input.link) {
    logger::Log link_log(log.level);
    Result<void> linked = success();
    if (input.linker) {
      linked = input.linker->link(input.link_as.text.empty() ? fs::Path(input.path) : input.link_as, parsed, link_log,
                                  input.resolution_log ? *input.resolution_log : log);
    }
    if (linked.ok() && input.link) linked = input.link(parsed, print_options, link_log);
    link_log.appendToMaybeRecycled(log, parsed.source);
    if (!linked.ok()) return fail(BuildStep::link, linked.error());
  }
  // An import of a stylesheet is one of a file of the css loader, as the
  // path linked (or, unlinked, as written) names it.
  bool imports_stylesheet = false;
  for (js_ast::ImportRecord& record : parsed.ast.import_records) {
    record.is_stylesheet = options.loaderFor(record.path.name.ext) == options::Loader::css;
    imports_stylesheet = imports_stylesheet || record.is_stylesheet;
  }
  if (imports_stylesheet) {
    logger::Log binding_log(log.level);
    reportStylesheetBindings(parsed, binding_log);
    binding_log.appendToMaybeRecycled(log, parsed.source);
    if (binding_log.errors > 0) return fail(BuildStep::link, Error::SyntaxError);
  }
  print_options.runtime_helper_refs = parsed.ast.runtime_imports;
  if (input.source_marks) {
    input.source_marks->clear();
    print_options.source_marks = input.source_marks;
  }
  print_options.css_import_mode = input.css_import_mode.value_or(cssImportModeFor(options));

  js_printer::MemoryWriter writer(sink);
  writer.reset();
  // Room for the usual text at once: growing by steps copies it each time
  // onto fresh pages. Development JSX prints about three times its source.
  const bool jsx_calls = input.loader == options::Loader::jsx || input.loader == options::Loader::tsx;
  const size_t source_size = parsed.source.contents.size();
  (void)sink.text.reserve(source_size * (jsx_calls && options.jsx.development ? 3 : 1) + 4096);
  logger::Log print_log(log.level);
  Result<void> printed = print(input.form, parsed, print_options, writer, print_log);
  print_log.appendToMaybeRecycled(log, parsed.source);
  if (!printed.ok()) return fail(BuildStep::print, printed.error());

  BuiltModule built;
  built.source = parsed.source;
  built.code = input.form == ModuleForm::none ? std::string_view() : writer.done();
  built.runtime_needed = parsed.ast.runtime_needed;
  built.commonjs_wrapper = commonjs_wrapper;
  built.line_count = parsed.ast.approximate_newline_count;
  // A thread that keeps its parse storage takes the list again next time.
  js_ast::KeptStorage::giveBack(std::move(parsed.ast.symbols));
  return built;
}

/// The stylesheet writer's output: the build's buffer.
struct SinkOutput {
  js_printer::MemoryWriter& to;
  Result<void> write(std::string_view bytes) {
    to.writeAll(bytes);
    if (to.failure != Error::None) return to.failure;
    return success();
  }
};

/// A stylesheet fails at the step that is its author's to fix, unless
/// memory ran out (which ends a hot-reload client, as a link step's error
/// does).
BuildStep stylesheetStepOf(Error error) { return error == Error::OutOfMemory ? BuildStep::link : BuildStep::parse; }

/// A stylesheet: copied with its references rewritten by the linker (the
/// build), or joined with the stylesheets it imports (the development
/// server); as it is without a linker.
Result<BuiltModule> buildStylesheet(const BuildSession& session, const BuildInput& input,
                                    js_printer::BufferWriter& sink, logger::Log& log, BuildStep* failed_at) {
  // The nodes of the resolutions of its references.
  js_ast::StoreScope nodes;
  js_printer::MemoryWriter writer(sink);
  writer.reset();
  BuiltModule built;
  if (input.join && input.linker) {
    css_scanner::CSSBundler css(*input.linker, session.fs(), input.join->watcher, session.options().hot_reload,
                                input.join->lists);
    js_printer::WriterSink out(writer);
    auto joined = css.bundle(input.path, watcher::watchId(input.path), out, log);
    if (!joined.ok()) return failAt(failed_at, stylesheetStepOf(joined.error()), joined.error());
    built.source = logger::Source::initPathString(input.path, {});
    built.line_count = joined->newlines;
    built.code = writer.done();
    return built;
  }

  logger::Source source;
  if (input.source) {
    source = *input.source;
  } else {
    Result<ReadText> read = readText(session, input, log);
    if (!read.ok()) return failAt(failed_at, BuildStep::read, read.error());
    // References resolve from the file's own directory (also for a file of
    // the top-level directory); messages name it as the caller does.
    source = logger::Source::initPathString(input.path, read->contents);
    source.path.pretty = shownName(input);
    source.contents_is_recycled = read->recycled;
  }
  built.source = source;
  if (!input.linker) {
    writer.writeAll(source.contents);
    if (writer.failure != Error::None) return failAt(failed_at, BuildStep::print, writer.failure);
    built.code = writer.done();
    return built;
  }
  logger::Log file_log(log.level);
  SinkOutput out{writer};
  css_scanner::CSSWriter<SinkOutput> css(out, *input.linker, source, file_log,
                                         input.resolution_log ? *input.resolution_log : log);
  Result<void> done = css.run();
  file_log.appendToMaybeRecycled(log, source);
  if (!done.ok()) return failAt(failed_at, stylesheetStepOf(done.error()), done.error());
  built.code = writer.done();
  return built;
}

/// A file of the `file` loader: its bytes as they are.
Result<BuiltModule> readAsset(const BuildSession& session, const BuildInput& input, logger::Log& log,
                              BuildStep* failed_at) {
  BuiltModule built;
  if (input.source) {
    built.source = *input.source;
  } else {
    Result<ReadText> read = readText(session, input, log);
    if (!read.ok()) return failAt(failed_at, BuildStep::read, read.error());
    built.source = logger::Source::initPathString(shownName(input), read->contents);
    built.source.contents_is_recycled = read->recycled;
  }
  built.code = built.source.contents;
  return built;
}

}  // namespace

Result<BuiltModule> buildFile(const BuildSession& session, const BuildInput& input, js_printer::BufferWriter& sink,
                              logger::Log& log, BuildStep* failed_at) {
  switch (input.loader) {
    case options::Loader::jsx:
    case options::Loader::js:
    case options::Loader::ts:
    case options::Loader::tsx:
    case options::Loader::json: return buildModule(session, input, sink, log, failed_at);
    case options::Loader::css: return buildStylesheet(session, input, sink, log, failed_at);
    case options::Loader::file: return readAsset(session, input, log, failed_at);
  }
  return failAt(failed_at, BuildStep::parse, Error::InvalidLoader);
}

void reserveTreeMemory(size_t source_bytes, const TreeBytesPerSourceByte& rates,
                       std::vector<platform::MemoryRange>& fresh) {
  auto bytes = [source_bytes](double per_byte) {
    return static_cast<size_t>(static_cast<double>(source_bytes) * per_byte);
  };
  js_ast::Store::reserve(bytes(rates.exprs) / js_ast::ExprPayloadStore::kSlotSize,
                         bytes(rates.identifiers) / js_ast::IdentifierStore::kSlotSize,
                         bytes(rates.stmts) / js_ast::StmtPayloadStore::kSlotSize, fresh);
  js_ast::Arena::keepChunks(bytes(rates.arena), fresh);
}

}  // namespace qir::bundler
