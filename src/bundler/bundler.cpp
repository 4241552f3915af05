#include "bundler/bundler.h"

#include "bundler/parse_file.h"
#include "css_scanner/css_writer.h"
#include "fs/resolve_path.h"
#include "global/output.h"
#include "js_ast/store.h"
#include "options/defines.h"
#include "options/output_path.h"
#include "platform/files.h"
#include "runtime/runtime.h"

namespace qir::bundler {
namespace {

std::string realOr(std::string_view path) {
  char buf[resolve_path::kJoinBufferSize * 4];
  auto real = platform::realPath(path, buf);
  return real.ok() ? std::string(*real) : std::string(path);
}

}  // namespace

std::string_view Bundler::relativeName(std::string_view path) {
  auto relative = fs->relativeTo(path);
  return *names_.emplace(relative.ok() ? *relative : path).first;
}

std::string_view Bundler::keep(std::string text) {
  kept_.push_back(std::make_unique<std::string>(std::move(text)));
  return *kept_.back();
}

Result<std::unique_ptr<Bundler>> Bundler::init(logger::Log& log, const api::TransformOptions& args,
                                               bool queue_imports) {
  js_ast::Store::create();
  std::unique_ptr<Bundler> bundler(new Bundler());
  bundler->log = &log;
  std::string process_dir = QIR_TRY(resolve_path::currentWorkingDirectory());
  std::string cwd = realOr(args.working_dir.value_or(process_dir));
  bundler->fs = QIR_TRY(fs::FileSystem::init1(cwd));

  // The output directory starts from the process's directory; the caller
  // opens it once it knows the build writes.
  api::TransformOptions settings = args;
  settings.write = false;
  settings.output_dir = std::string(
      QIR_TRY(resolve_path::joinAbsString(process_dir, std::string_view(args.output_dir.value_or("out")))));
  bundler->options = QIR_TRY(options::BundleOptions::fromApi(*bundler->fs, log, settings));
  options::BundleOptions& opts = bundler->options;
  opts.define = QIR_TRY(options::definesFromTransformOptions(log, args.define, false, opts.platform, nullptr, nullptr));
  opts.defines_loaded = true;
  // A build writes every file that its entry points reach, whatever the
  // resolve mode says: lazy linking (nothing queued) is for the dev server,
  // which builds each file when a browser asks for it.
  if (queue_imports && opts.resolve_mode == api::ResolveMode::lazy) opts.resolve_mode = api::ResolveMode::dev;
  (void)fs::RealFS::adjustUlimit();

  bundler->resolver = std::make_unique<resolver::Resolver>(opts, bundler->fs, &log);
  bundler->linker = std::make_unique<linker::Linker>(opts, *bundler->fs, log, bundler->resolve_queue,
                                                     *bundler->resolver, bundler->resolve_results);
  return bundler;
}

Result<std::unique_ptr<Bundler>> Bundler::copyFor(logger::Log& to) const {
  try {
    std::unique_ptr<Bundler> copy(new Bundler());
    copy->fs = fs;
    copy->log = &to;
    copy->options = options;
    copy->resolver = std::make_unique<resolver::Resolver>(resolver->opts, fs, &to, resolver->caches_files,
                                                          resolver->dir_cache);
    copy->resolver->directory_watch_hook = resolver->directory_watch_hook;
    copy->linker = std::make_unique<linker::Linker>(copy->options, *fs, to, copy->resolve_queue, *copy->resolver,
                                                    copy->resolve_results);
    copy->linker->css_import_callback = linker->css_import_callback;
    return copy;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

size_t Bundler::enqueueEntryPoints(const std::vector<std::string>& entry_points) {
  size_t queued = 0;
  for (const std::string& entry : entry_points) {
    // A bare name is a file of the working directory, not a package.
    std::string path = entry;
    if (!path.starts_with('/') && !path.starts_with("./") && !path.starts_with("../")) path = "./" + path;
    auto result = resolver->resolve(fs->top_level_dir, path, js_ast::ImportKind::entry_point);
    js_ast::Store::reset();
    if (!result.ok()) {
      Output::printError<"Error resolving \"{s}\": {s}\n">(std::string_view(entry), errorName(result.error()));
      (void)log->addErrorFmt(nullptr, logger::Loc::empty(), "Could not resolve the entry point \"{s}\"",
                             std::string_view(entry));
      continue;
    }
    size_t before = resolve_queue.size();
    if (!linker->enqueue(*result)) return queued;
    if (resolve_queue.size() > before) ++queued;
  }
  return queued;
}

Result<void> Bundler::processResolveQueue(fs::OutputWriter& writer) {
  while (!resolve_queue.empty()) {
    resolver::Result item = resolve_queue.front();
    resolve_queue.pop_front();
    js_ast::Store::reset();
    auto built = buildWithResolveResultEager(item, writer);
    // One file's failure is in the log; the others are still built.
    if (built.ok() && *built) output_files.push_back(std::move(**built));
  }
  if (runtime_needed) {
    std::string_view script = runtime::script();
    QIR_TRY_VOID(writer.write("__runtime.js", script));
    options::OutputFile runtime_file;
    runtime_file.loader = options::Loader::js;
    runtime_file.input = fs::Path::init("__runtime.js");
    runtime_file.path = fs::Path::init("__runtime.js");
    runtime_file.size = script.size();
    runtime_file.value.kind = options::OutputFileContents::Kind::move;
    runtime_file.value.file.pathname = "__runtime.js";
    output_files.push_back(std::move(runtime_file));
  }
  return success();
}

std::optional<linker::ParseResult> Bundler::parse(std::string_view path, options::Loader loader, js_ast::Arena& arena,
                                                  int fd) {
  std::string_view contents;
  if (fd != fs::kNoFd) {
    auto read = fs->fs.readFileWithHandle(input_buffer_, path, std::nullopt, fd);
    if (!read.ok()) {
      (void)log->addErrorFmt(nullptr, logger::Loc::empty(), "Cannot read \"{s}\": {s}", path, errorName(read.error()));
      return std::nullopt;
    }
    contents = read->contents;
  } else {
    auto read = fs->fs.readFile(input_buffer_, path);
    if (!read.ok()) {
      (void)log->addErrorFmt(nullptr, logger::Loc::empty(), "Cannot read \"{s}\": {s}", path, errorName(read.error()));
      return std::nullopt;
    }
    if (read->fd != fs::kNoFd) platform::closeFd(read->fd);
    contents = read->contents;
  }
  std::string_view pretty = relativeName(path);
  logger::Source source = logger::Source::initPathString(pretty, contents);
  source.contents_is_recycled = true;

  js_parser::ParserOptions opts;
  opts.jsx = options.jsx;
  opts.jsx.parse = loader == options::Loader::jsx || loader == options::Loader::tsx;
  opts.ts = loader == options::Loader::ts || loader == options::Loader::tsx;
  opts.can_import_from_bundle = options.node_modules_bundle != nullptr;
  opts.hot_module_reloading = false;
  opts.react_fast_refresh = false;
  opts.module_id_hash = 0;
  opts.transform_require_to_import = false;

  logger::Log parse_log(logger::LogLevel::warn);
  auto ast = parseByLoader(loader, opts, parse_log, source, options.define.get(), arena);
  parse_log.appendToMaybeRecycled(*log, source);
  if (!ast.ok()) return std::nullopt;
  linker::ParseResult result;
  result.source = source;
  result.loader = loader;
  result.ast = std::move(*ast);
  result.arena = &arena;
  return result;
}

Result<std::optional<options::OutputFile>> Bundler::buildWithResolveResultEager(const resolver::Result& result,
                                                                                fs::OutputWriter& writer) {
  if (result.is_external) return std::optional<options::OutputFile>();
  std::string_view path = result.paths.primary.text;
  std::string_view ext = options::extensionOf(path);
  auto loader_it = ext.empty() ? options.loaders.end() : options.loaders.find(std::string(ext));
  options::Loader loader = loader_it == options.loaders.end() ? options::Loader::file : loader_it->second;

  // Where the output goes is settled before anything is read; it never
  // replaces one of the build's inputs.
  std::string_view relative = keep(QIR_TRY(linker->outputPathOf(path)));
  writer.protect(path);
  if (std::optional<std::string_view> input = writer.inputAt(relative)) {
    (void)log->addErrorFmt(nullptr, logger::Loc::empty(),
                           "Refusing to overwrite the input file \"{s}\" with its own output", *input);
    return Error::PathAlreadyExists;
  }

  std::string_view code;
  std::string css_text;
  js_ast::Arena arena;
  if (loader == options::Loader::file || loader == options::Loader::css) {
    auto read = fs->fs.readFile(input_buffer_, path);
    if (!read.ok()) {
      (void)log->addErrorFmt(nullptr, logger::Loc::empty(), "Cannot read \"{s}\": {s}", path, errorName(read.error()));
      return std::optional<options::OutputFile>();
    }
    if (read->fd != fs::kNoFd) platform::closeFd(read->fd);
    code = read->contents;
    if (loader == options::Loader::css) {
      std::string_view pretty = relativeName(path);
      logger::Source source = logger::Source::initPathString(pretty, read->contents);
      css_scanner::StringOutput out;
      css_scanner::CSSWriter<css_scanner::StringOutput> css(out, *linker, source);
      QIR_TRY_VOID(css.run(*log));
      css_text = std::move(out.text);
      code = css_text;
    }
  } else {
    std::optional<linker::ParseResult> parsed = parse(path, loader, arena);
    if (!parsed) return std::optional<options::OutputFile>();
    QIR_TRY_VOID(linker->link(fs::Path(path), *parsed));
    if (parsed->ast.runtime_needed) runtime_needed = true;
    QIR_TRY_VOID(printModule(parsed->ast, parsed->source, print_buffer_, code));
  }
  QIR_TRY_VOID(writer.write(relative, code));

  options::OutputFile out;
  out.loader = loader;
  out.input = fs::Path::initWithNamespace(relativeName(path), "file");
  out.path = fs::Path::init(relative);
  out.size = code.size();
  out.value.kind = options::OutputFileContents::Kind::move;
  out.value.file.pathname = relative;
  return std::optional<options::OutputFile>(std::move(out));
}

}  // namespace qir::bundler
