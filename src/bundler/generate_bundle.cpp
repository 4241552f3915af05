#include "bundler/generate_bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <new>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "bundler/build_file.h"
#include "bundler/bundle_file.h"
#include "global/output.h"
#include "js_ast/arena.h"
#include "js_ast/store.h"
#include "js_printer/js_printer.h"
#include "lock/mutex.h"
#include "node_module_bundle/node_module_bundle.h"
#include "options/external.h"
#include "options/output_path.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "string_immutable/wyhash.h"
#include "string_mutable/mutable_string.h"
#include "sync/channel.h"

namespace qir::bundler {

using node_module_bundle::ByteSpan;
using node_module_bundle::JavascriptBundledModule;
using node_module_bundle::JavascriptBundledPackage;
using RT = js_ast::runtime::Imports;
using bundle_file::Destination;
using bundle_file::TempFile;

namespace {

constexpr std::string_view kNodeModules = "/node_modules/";
constexpr unsigned kMaxWorkers = 512;

std::string_view dirWithSlash(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view("./") : path.substr(0, slash + 1);
}

std::string_view dirOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

uint8_t extensionLength(std::string_view path) {
  std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return 0;
  return static_cast<uint8_t>(std::min<size_t>(last.size() - dot, 255));
}

/// The state the generating thread and its workers share.
class Generator {
 public:
  Generator(const BuildSession& session, logger::Log& log, int temp_fd)
      : session_(session), log_(log), temp_fd_(temp_fd) {}
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;
  ~Generator() { stop(); }

  /// Queues a resolved file once.
  Result<void> enqueue(resolver::Result result) {
    MutexGuard hold(resolve_lock_);
    return enqueueLocked(std::move(result));
  }
  /// Queues a resolved file once (under `resolve_lock_`).
  Result<void> enqueueLocked(resolver::Result result) {
    std::string_view path = result.paths.primary.text;
    if (queued_paths_.contains(path)) return success();
    // Resolved file paths live in the file system's stores for the process:
    // the messages that name them may outlive this generation.
    queued_paths_.emplace(path, 0);
    // One package version installed at two places of the tree is one
    // package of the bundle: its module ids are the same, written once.
    if (std::optional<BundledModuleData> data = BundledModuleData::get(session_.resolver(), path, log_)) {
      if (!queued_module_ids_.insert(data->module_id).second) return success();
    }
    result.paths.primary = fs::Path::initWithNamespace(path, "file");
    result.paths.secondary.reset();
    // Counted before a worker can take it and finish it.
    pending_.fetch_add(1, std::memory_order_acq_rel);
    Result<void> queued = queue_.writeItem(result);
    if (queued.ok()) return success();
    pending_.fetch_sub(1, std::memory_order_acq_rel);
    // Closed while an item is in hand only when the generation ends early
    // (stopped, or another worker failed): that is reported once, there;
    // nothing more is queued.
    if (queued.error() == Error::Closed) return success();
    return queued;
  }

  /// Starts `count` more workers. The first starts before the queue is
  /// seeded, to be ready for the first entry point; the generation goes on
  /// with those that could start, and fails at `finish` if one could not.
  void startWorkers(unsigned count);
  /// The queue is seeded: waits until every module is done and written.
  /// The workers may still be ending (freeing their memory) on return.
  Result<void> finish();
  /// Ends a generation that stops early: the workers take no more items
  /// and end.
  void stop() {
    queue_.close();
    joinWorkers();
  }
  /// Waits for the workers to end.
  void joinWorkers() {
    for (platform::Thread& t : threads_) t.join();
    threads_.clear();
  }

  std::vector<JavascriptBundledModule> modules;
  std::vector<JavascriptBundledPackage> packages;
  std::string string_table;

 private:
  /// What one worker reads and prints with, reused from file to file.
  struct Scratch {
    std::string input;
    js_printer::BufferWriter code;
    /// What the imports of the file in hand resolved to.
    std::vector<std::optional<resolver::Result>> targets;
    std::vector<std::optional<BundledModuleData>> target_data;
    /// The worker's modules not yet written, one after another, and their
    /// places in `modules` (whose code offsets are within the run until
    /// the run is written).
    MutableString run;
    std::vector<size_t> run_modules;
  };
  /// Modules are written in runs of about this many bytes: one write where
  /// a write per module had the workers wait on each other in the file
  /// system.
  static constexpr size_t kRunBytes = 1u << 20;
  /// A file of this many bytes or more gets its memory made ready ahead.
  static constexpr size_t kPreparedFileBytes = 256 * 1024;
  /// Makes the worker's room for a file of `source_bytes` (its text, node
  /// stores, arena chunks, printed text) and has their pages entered on
  /// threads of their own while it is read and parsed: a megabyte of
  /// package code first touches about 2,000 pages, each a fault of
  /// microseconds on the one worker the whole bundle waits for.
  static void prepareMemory(size_t source_bytes, Scratch& scratch);
  /// Reads the whole file into `scratch.input` (kept from file to file,
  /// so a smaller file zeroes nothing new); a large one's memory is made
  /// ready first. A file that shrank meanwhile gives what is there.
  static Result<void> readSource(std::string_view path, Scratch& scratch);
  /// Writes the worker's run at the end of the bundle (the place is taken
  /// without a lock) and gives its modules their offsets. With
  /// `start_writeback` the system starts putting it on disk at once, so the
  /// sync at the end has less to wait for (the very last runs skip it: the
  /// bundle waits for them).
  Result<void> writeRun(Scratch& scratch, bool start_writeback);
  void workerBody();
  /// Takes items until none is left (or one fails) and writes the last run.
  void work(Scratch& scratch);
  Result<void> processFile(const resolver::Result& item, Scratch& scratch);
  /// A package's module: its imports resolved (the package files among
  /// them queued and named by their place in the bundle), wrapped in the
  /// bundle's loader call and appended to the file.
  Result<void> processPackageFile(options::Loader loader, const logger::Source& source, Scratch& scratch,
                                  logger::Log& log);
  /// A project file: only what it imports is queued.
  Result<void> processProjectFile(options::Loader loader, const logger::Source& source, Scratch& scratch,
                                  logger::Log& log);
  /// Resolves one import (with no lock of the generator held); the
  /// result, or none (a message in `log` for a path that finds nothing).
  Result<std::optional<resolver::Result>> resolveImport(std::string_view dir, js_ast::ImportRecord& record,
                                                        const logger::Source& source, logger::Log& log);
  /// Resolves the imports of a file into `scratch.targets`, with each
  /// target's place in the bundle in `scratch.target_data`.
  Result<void> resolveImports(std::string_view dir, std::span<js_ast::ImportRecord> records,
                              const logger::Source& source, logger::Log& log, Scratch& scratch);
  ByteSpan appendHeaderString(std::string_view text) {
    ByteSpan span{static_cast<uint32_t>(string_table.size()), static_cast<uint32_t>(text.size())};
    string_table += text;
    return span;
  }
  std::string_view keep(std::string text) {
    kept_.push_back(std::move(text));
    return kept_.back();
  }
  /// The messages of one file's build, when there are any. The resolver
  /// writes to the same log meanwhile, under its own lock.
  void mergeLog(logger::Log& file_log) {
    if (file_log.msgs.empty() && file_log.errors == 0 && file_log.warnings == 0) return;
    resolver::Resolver::appendToLog(file_log, log_);
  }
  /// One item is done: when none is left anywhere, the queue is closed and
  /// every waiting worker ends.
  void finishItem() {
    // Items are queued while their parent is processed, before the parent
    // is finished: the count reaches 0 only when no work is left.
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) queue_.close();
  }

  const BuildSession& session_;
  logger::Log& log_;
  int temp_fd_;
  /// The end of what the bundle file holds and the runs going to it.
  std::atomic<uint64_t> end_{0};
  /// Guards the queue's records, the module and package lists, the kept
  /// texts and the merged messages.
  Mutex resolve_lock_;
  Channel<resolver::Result> queue_;
  std::unordered_map<std::string_view, uint32_t> queued_paths_;
  /// The module ids of the queued package files.
  std::unordered_set<uint32_t> queued_module_ids_;
  std::unordered_map<uint64_t, uint32_t> package_index_by_hash_;
  std::deque<std::string> kept_;
  /// Source directory, NUL, import path and kind to what resolving gave
  /// (none: external or not resolvable but for want of the file), in
  /// shards by the key's hash, each under a lock of its own.
  struct ResolvedShard {
    std::mutex lock;
    std::unordered_map<std::string, std::optional<resolver::Result>> answers;
  };
  static constexpr size_t kResolvedShards = 64;
  ResolvedShard resolved_[kResolvedShards];
  ResolvedShard& resolvedShardOf(const std::string& key) {
    return resolved_[std::hash<std::string>{}(key) % kResolvedShards];
  }
  /// Items queued and not yet finished, and the seeding until `finish`.
  std::atomic<size_t> pending_ = 1;
  /// The first worker that could not start.
  Error spawn_error_ = Error::None;
  std::vector<platform::Thread> threads_;
  /// Workers started whose work is not yet over.
  std::atomic<uint32_t> working_ = 0;
  /// The first error that ended a worker.
  Error worker_error_ = Error::None;
};

Result<std::optional<resolver::Result>> Generator::resolveImport(std::string_view dir, js_ast::ImportRecord& record,
                                                                 const logger::Source& source, logger::Log& log) {
  std::string_view specifier = record.path.text;
  // Files of one directory import the same paths over and over (ten
  // thousand icons import one helper): each answer is looked up once. With
  // verbose logging every resolution writes its own notes.
  const bool memo = log_.level != logger::LogLevel::verbose;
  std::string key;
  if (memo) {
    key.reserve(dir.size() + specifier.size() + 2);
    key.append(dir).push_back('\0');
    key.append(specifier).push_back(static_cast<char>(record.kind));
    ResolvedShard& shard = resolvedShardOf(key);
    std::lock_guard look(shard.lock);
    if (auto hit = shard.answers.find(key); hit != shard.answers.end()) return hit->second;
  }
  // Two workers may resolve one import at once: the answers are the same.
  auto resolved = session_.resolver().resolve(dir, specifier, record.kind, log_);
  if (!resolved.ok() && resolved.error() != Error::ModuleNotFound) {
    if (memo) {
      ResolvedShard& shard = resolvedShardOf(key);
      std::lock_guard hold(shard.lock);
      shard.answers.emplace(std::move(key), std::nullopt);
    }
    return std::optional<resolver::Result>();
  }
  if (!resolved.ok() && record.errors_handled && record.kind == js_ast::ImportKind::require) {
    // How packages load optional dependencies: Node.js throws from the call,
    // which the try block around it catches; so does the bundle.
    record.is_missing = true;
    QIR_TRY_VOID(log.addRangeWarningFmt(
        &source, record.range, "Could not resolve: \"{s}\" (its require is in a try block and throws when it runs)",
        specifier));
    return std::optional<resolver::Result>();
  }
  if (!resolved.ok()) {
    std::string_view fmt = "Could not resolve: \"{s}\". Maybe you need to \"npm install\" (or yarn/pnpm)?";
    if (fs::isPathSpecifier(specifier)) {
      fmt = "Could not resolve: \"{s}\"";
    } else if (session_.options().platform != options::Platform::node &&
               session_.options().platform != options::Platform::embedded &&
               options::ExternalModules::isNodeBuiltin(specifier)) {
      fmt = "Could not resolve Node.js builtin: \"{s}\".";
    }
    // The log owns the message's text; the line it shows is copied out with
    // the file's messages.
    QIR_TRY_VOID(log.addResolveError(&source, record.range, fmt, specifier, static_cast<uint8_t>(record.kind)));
    return std::optional<resolver::Result>();
  }
  std::optional<resolver::Result> found;
  if (!resolved->is_external) found = std::move(*resolved);
  if (memo) {
    ResolvedShard& shard = resolvedShardOf(key);
    std::lock_guard hold(shard.lock);
    shard.answers.emplace(std::move(key), found);
  }
  return found;
}

Result<void> Generator::resolveImports(std::string_view dir, std::span<js_ast::ImportRecord> records,
                                       const logger::Source& source, logger::Log& log, Scratch& scratch) {
  scratch.targets.clear();
  scratch.target_data.clear();
  for (js_ast::ImportRecord& record : records) {
    std::optional<resolver::Result> target;
    if (!record.is_runtime_import) target = QIR_TRY(resolveImport(dir, record, source, log));
    std::optional<BundledModuleData> data;
    if (target) data = BundledModuleData::get(session_.resolver(), target->paths.primary.text, log_);
    scratch.targets.push_back(std::move(target));
    scratch.target_data.push_back(std::move(data));
  }
  return success();
}

namespace {
// What a package's code (plain or JSX-free JavaScript, as most packages
// ship) takes per byte of source, a little above what React DOM's 1 MB
// takes. Its printed text is at most about the source's size (buildFile's
// room).
constexpr TreeBytesPerSourceByte kPackageCode{.exprs = 2.5, .identifiers = 0.2, .stmts = 2, .arena = 3.25};
constexpr size_t kPrintedRoom = 4096;
}  // namespace

void Generator::prepareMemory(size_t source_bytes, Scratch& scratch) {
  // The source's room first, on a thread of its own: it is read into as
  // soon as the rest is made.
  std::string& input = scratch.input;
  if (input.capacity() < source_bytes) {
    input.clear();
    input.reserve(source_bytes);
    platform::enterPagesSoon({{input.data(), input.capacity()}});
  }
  std::vector<platform::MemoryRange> fresh;
  reserveTreeMemory(source_bytes, kPackageCode, fresh);
  MutableString& printed = scratch.code.text;
  if (printed.capacity() < source_bytes + kPrintedRoom && printed.reserve(source_bytes + kPrintedRoom).ok())
    fresh.push_back({printed.data(), printed.capacity()});
  platform::enterPagesSoon(std::move(fresh));
}

Result<void> Generator::readSource(std::string_view path, Scratch& scratch) {
  const int fd = QIR_TRY(platform::openFileAt(platform::kNoFd, path));
  auto read = [&]() -> Result<void> {
    const struct stat st = QIR_TRY(platform::fstatFd(fd));
    if (S_ISDIR(st.st_mode)) return Error::IsDir;
    const size_t size = static_cast<size_t>(st.st_size);
    if (size >= kPreparedFileBytes) prepareMemory(size, scratch);
    std::string& input = scratch.input;
    try {
      input.resize(size);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    size_t got = 0;
    while (got < size) {
      const size_t n = QIR_TRY(platform::readFd(fd, std::span<char>(input.data() + got, size - got)));
      if (n == 0) break;
      got += n;
    }
    input.resize(got);
    return success();
  }();
  platform::closeFd(fd);
  return read;
}

Result<void> Generator::writeRun(Scratch& scratch, bool start_writeback) {
  if (scratch.run.size() == 0) return success();
  const uint64_t length = scratch.run.size();
  const uint64_t offset = end_.fetch_add(length, std::memory_order_relaxed);
  if (offset + length > UINT32_MAX) return Error::FileTooBig;
  QIR_TRY_VOID(platform::writeAllAt(temp_fd_, scratch.run.view(), offset));
  if (start_writeback) platform::startWriteback(temp_fd_, offset, length);
  {
    MutexGuard hold(resolve_lock_);
    for (size_t index : scratch.run_modules) modules[index].code.offset += static_cast<uint32_t>(offset);
  }
  scratch.run.reset();
  scratch.run_modules.clear();
  return success();
}

Result<void> Generator::processFile(const resolver::Result& item, Scratch& scratch) {
  if (item.is_external) return success();
  std::string_view path = item.paths.primary.text;
  bool package_file = dirWithSlash(path).find(kNodeModules) != std::string_view::npos;
  options::Loader loader = session_.loaderOf(path);
  bool script = loader == options::Loader::js || loader == options::Loader::jsx || loader == options::Loader::ts ||
                loader == options::Loader::tsx;
  // A package's JSON file is a module too: the loaders of the files that
  // require it call it.
  if (!script && !(package_file && loader == options::Loader::json)) return success();

  if (Result<void> read = readSource(path, scratch); !read.ok()) {
    if (package_file) return read.error();
    return success();
  }
  if (!script) {
    // JSON text is an expression: the module exports it.
    scratch.input.insert(0, "module.exports = ");
    scratch.input += ";\n";
    loader = options::Loader::js;
  }
  logger::Source source = logger::Source::initPathString(path, scratch.input);
  source.contents_is_recycled = true;
  logger::Log file_log(log_.level);
  Result<void> done = package_file ? processPackageFile(loader, source, scratch, file_log)
                                   : processProjectFile(loader, source, scratch, file_log);
  mergeLog(file_log);
  return done;
}

Result<void> Generator::processPackageFile(options::Loader loader, const logger::Source& source, Scratch& scratch,
                                           logger::Log& log) {
  std::optional<BundledModuleData> self;
  bool has_code = false;
  auto wrap = [&](linker::ParseResult& parsed, js_printer::PrinterOptions& po, logger::Log& link_log) -> Result<void> {
    js_ast::ModuleAst& ast = parsed.ast;
    js_ast::Arena& arena = *parsed.arena;
    std::string_view dir = dirOf(source.path.text);
    if (!ast.import_records.empty()) {
      // Resolved with no lock held; queued under the generator's.
      QIR_TRY_VOID(resolveImports(dir, ast.import_records, source, link_log, scratch));
      MutexGuard hold(resolve_lock_);
      for (size_t i = 0; i < ast.import_records.size(); i++) {
        js_ast::ImportRecord& record = ast.import_records[i];
        std::optional<resolver::Result>& target = scratch.targets[i];
        if (!target) continue;
        std::string_view target_path = target->paths.primary.text;
        bool is_new = !queued_paths_.contains(target_path);
        std::optional<BundledModuleData>& data = scratch.target_data[i];
        if (data) {
          record.bundle_module_id = data->module_id;
          record.in_bundle = true;
          std::string_view import_path = keep(std::move(data->import_path));
          record.path = fs::Path::initWithNamespace(import_path, "file");
          record.path.pretty = data->base_path;
        }
        if (is_new) {
          QIR_TRY_VOID(enqueueLocked(*target));
          if (data) queued_paths_[target_path] = data->module_id;
        }
      }
    }

    self = BundledModuleData::get(session_.resolver(), source.path.text, log_);
    if (!self) return Error::ResolveError;
    // A module of comments only is still a module: its importers call its
    // loader.
    if (ast.parts.empty()) ast.parts.push_back(js_ast::Part{});
    has_code = true;

    // The statements the parser generated ahead of the code (the JSX
    // imports) run inside the module's function.
    std::span<const js_ast::Stmt> extra;
    if (ast.parts.size() >= 2)
      for (const js_ast::Part& part : ast.parts)
        if (!part.stmts.empty() && part.tag == js_ast::Part::Tag::jsx_import) {
          extra = part.stmts.slice();
          break;
        }

    const std::string& package_name = self->package->name;
    // Moved, not copied: a large module's part holds thousands of symbol
    // uses.
    js_ast::Part last = std::move(ast.parts.back());
    js_ast::E::Arrow arrow;
    js_ast::Arg module_arg;
    module_arg.binding = js_ast::Binding::alloc(arena, js_ast::B::Identifier{ast.module_ref}, js_ast::Loc{0});
    js_ast::Arg exports_arg;
    exports_arg.binding = js_ast::Binding::alloc(arena, js_ast::B::Identifier{ast.exports_ref}, js_ast::Loc{0});
    arrow.args = js_ast::List<js_ast::Arg>::copyOf(arena, {module_arg, exports_arg});
    arrow.body = js_ast::FnBody{js_ast::Loc{0}, last.stmts};
    const js_ast::Stmt* body = last.stmts.data();
    js_ast::E::Call call;
    call.target = js_ast::Expr::init(js_ast::E::Identifier(*ast.runtime_imports.get(RT::register_)), js_ast::Loc{0});
    call.args = js_ast::List<js_ast::Expr>::copyOf(
        arena, {js_ast::Expr::init(js_ast::E::String(arena.copyString(package_name)), js_ast::Loc{0}),
                js_ast::Expr::init(js_ast::E::String(arena.copyString(self->base_path)), js_ast::Loc{0}),
                js_ast::Expr::init(arrow, js_ast::Loc{0})});
    js_ast::S::Local wrapper;
    wrapper.is_export = true;
    wrapper.decls = js_ast::List<js_ast::Decl>::copyOf(
        arena,
        {js_ast::Decl{js_ast::Binding::alloc(arena, js_ast::B::Identifier{*ast.bundle_exports_ref}, js_ast::Loc{0}),
                      js_ast::Expr::init(call, js_ast::Loc{0})}});
    last.stmts = js_ast::List<js_ast::Stmt>::copyOf(arena, {js_ast::Stmt::init(wrapper, js_ast::Loc{0})});
    ast.parts.clear();
    ast.parts.push_back(std::move(last));

    po.module_id = self->module_id;
    po.module_path = source.path.text;
    po.bundle_exports_ref = ast.bundle_exports_ref;
    po.module_body = body;
    po.module_body_extra = extra;
    po.module_body_is_esm = ast.exports_kind == js_ast::ExportsKind::esm;
    return success();
  };
  BuildInput input;
  input.path = source.path.text;
  input.loader = loader;
  input.source = &source;
  input.purpose = ParseFor::bundled_package;
  input.link = wrap;
  input.form = ModuleForm::bundled_commonjs;
  QIR_TRY_VOID(buildFile(session_, input, scratch.code, log));
  if (!has_code) return success();
  // Consecutive modules are separated by an empty line.
  const size_t run_offset = scratch.run.size();
  // The first module of a run becomes the run: a large one is not copied.
  if (scratch.run.empty())
    std::swap(scratch.run, scratch.code.text);
  else
    QIR_TRY_VOID(scratch.run.append(scratch.code.text.view()));
  QIR_TRY_VOID(scratch.run.append("\n\n"));
  const size_t length = scratch.run.size() - run_offset;

  {
    MutexGuard hold(resolve_lock_);
    uint32_t hash = self->package->hash;
    auto [at, inserted] = package_index_by_hash_.try_emplace(hash, static_cast<uint32_t>(packages.size()));
    if (inserted) {
      JavascriptBundledPackage pkg;
      pkg.name = appendHeaderString(self->package->name);
      pkg.version = appendHeaderString(self->package->version);
      pkg.hash = hash;
      packages.push_back(pkg);
    }
    JavascriptBundledModule mod;
    mod.path = appendHeaderString(self->base_path);
    mod.code = ByteSpan{static_cast<uint32_t>(run_offset), static_cast<uint32_t>(length)};
    mod.package_id = at->second;
    mod.id = self->module_id;
    mod.extension_length = extensionLength(self->base_path);
    scratch.run_modules.push_back(modules.size());
    modules.push_back(mod);
  }
  if (scratch.run.size() >= kRunBytes) QIR_TRY_VOID(writeRun(scratch, true));
  return success();
}

Result<void> Generator::processProjectFile(options::Loader loader, const logger::Source& source, Scratch& scratch,
                                           logger::Log& log) {
  auto queueImports = [&](linker::ParseResult& parsed, js_printer::PrinterOptions&,
                          logger::Log& link_log) -> Result<void> {
    std::string_view dir = dirOf(source.path.text);
    std::vector<js_ast::ImportRecord> records = parsed.ast.import_records;
    // A file with JSX reaches the JSX runtime and its import source even
    // when no statement names them.
    bool has_jsx = std::any_of(parsed.ast.parts.begin(), parsed.ast.parts.end(), [](const js_ast::Part& part) {
      return part.tag == js_ast::Part::Tag::jsx_import && !part.stmts.empty();
    });
    if (has_jsx) {
      for (std::string_view path : {session_.options().jsx.import_source, session_.options().jsx.classic_import_source}) {
        js_ast::ImportRecord& added = records.emplace_back();
        added.path = fs::Path::init(path);
        added.kind = js_ast::ImportKind::require;
      }
    }
    QIR_TRY_VOID(resolveImports(dir, records, source, link_log, scratch));
    MutexGuard hold(resolve_lock_);
    for (size_t i = 0; i < records.size(); i++) {
      std::optional<resolver::Result>& target = scratch.targets[i];
      if (!target || queued_paths_.contains(target->paths.primary.text)) continue;
      std::string_view target_path = target->paths.primary.text;
      QIR_TRY_VOID(enqueueLocked(*target));
      if (const std::optional<BundledModuleData>& data = scratch.target_data[i])
        queued_paths_[target_path] = data->module_id;
    }
    return success();
  };
  BuildInput input;
  input.path = source.path.text;
  input.loader = loader;
  input.source = &source;
  input.link = queueImports;
  input.form = ModuleForm::none;
  QIR_TRY_VOID(buildFile(session_, input, scratch.code, log));
  return success();
}

void Generator::workerBody() {
  Scratch scratch;
  work(scratch);
  // The bundle goes on while the thread frees its files' memory (a large
  // file's takes milliseconds to give back): after this the worker touches
  // nothing of the generator's but `working_` itself.
  if (working_.fetch_sub(1, std::memory_order_acq_rel) == 1) working_.notify_all();
}

void Generator::work(Scratch& scratch) {
  auto stopWith = [&](Error error) {
    Output::prettyError<"<r><red>Error: {s}<r>\n">(errorName(error));
    MutexGuard hold(resolve_lock_);
    if (worker_error_ == Error::None) worker_error_ = error;
    // The bundle cannot be complete: the others stop too.
    queue_.close();
  };
  while (true) {
    std::optional<resolver::Result> ready;
    auto taken = queue_.tryReadItem();
    if (taken.ok()) ready = std::move(*taken);
    // A worker about to wait writes its run first: the file gets the code
    // while the others still work, and less is left to write at the end.
    if (taken.ok() && !ready && scratch.run.size() > 0) {
      if (Result<void> written = writeRun(scratch, true); !written.ok()) return stopWith(written.error());
    }
    Result<resolver::Result> item = ready ? Result<resolver::Result>(std::move(*ready)) : queue_.readItem();
    // Closed: no work is left, but for this worker's last run.
    const bool last = !item.ok();
    Result<void> done = last ? writeRun(scratch, false) : processFile(*item, scratch);
    if (!done.ok()) return stopWith(done.error());
    if (last) return;
    finishItem();
  }
}

void Generator::startWorkers(unsigned count) {
  if (threads_.empty()) {
    // The runs go after what the file holds, and what follows them after
    // the last run.
    const Result<uint64_t> start = platform::currentOffset(temp_fd_);
    if (!start.ok()) {
      spawn_error_ = start.error();
      return;
    }
    end_ = *start;
  }
  for (unsigned i = 0; i < count && spawn_error_ == Error::None; i++) {
    working_.fetch_add(1, std::memory_order_acq_rel);
    auto thread = platform::Thread::spawn([this] { workerBody(); });
    if (!thread.ok()) {
      working_.fetch_sub(1, std::memory_order_acq_rel);
      spawn_error_ = thread.error();
      break;
    }
    threads_.push_back(std::move(*thread));
  }
}

Result<void> Generator::finish() {
  // The seeding's own count: the queue closes when no item is left.
  finishItem();
  // Without every worker the started ones still finish the queue; a failed
  // start fails the generation all the same, after they are done.
  if (threads_.empty()) queue_.close();
  for (uint32_t left = working_.load(std::memory_order_acquire); left != 0;
       left = working_.load(std::memory_order_acquire))
    working_.wait(left, std::memory_order_acquire);
  if (spawn_error_ != Error::None) return spawn_error_;
  if (worker_error_ != Error::None) return worker_error_;
  return platform::seekTo(temp_fd_, end_.load());
}

/// Queues the files the walk starts from: the router's pages, the
/// framework's entry, the entry points, and the runtimes that pages reach
/// without naming them.
class Seeding {
 public:
  /// Messages go to `log`.
  Seeding(const BuildSession& session, Generator& gen, logger::Log& log) : session_(session), gen_(gen), log_(log) {}

  /// Queues them all and starts `workers` workers: one while the entry
  /// points are resolved (a thread takes a while to run), the others once
  /// the first files are queued. The refresh runtime's module id when it
  /// is queued.
  Result<std::optional<uint32_t>> seed(const std::vector<std::string>& entry_points, const GenerateSettings& settings,
                                       unsigned workers) {
    QIR_TRY_VOID(queueRouterPages());
    if (settings.framework) QIR_TRY_VOID(queueFrameworkEntry(settings.framework->client));
    gen_.startWorkers(1);
    QIR_TRY_VOID(queueEntryPoints(entry_points));
    QIR_TRY_VOID(queueJsxRuntime());
    const std::optional<uint32_t> refresh_module = QIR_TRY(queueRefreshRuntime());
    gen_.startWorkers(workers - 1);
    return refresh_module;
  }

 private:
  /// A file the walk must start from: one that does not resolve fails the
  /// generation.
  Result<void> queueEntry(std::string_view path, std::string_view shown) {
    auto result = session_.resolver().resolve(top(), path, js_ast::ImportKind::entry_point, log_);
    if (!result.ok()) {
      (void)log_.addErrorFmt(nullptr, logger::Loc::empty(), "Could not resolve the entry point \"{s}\"", shown);
      return result.error();
    }
    return gen_.enqueue(*result);
  }
  /// A file whose resolution may fail: a package the project does not use
  /// is simply not in the bundle.
  Result<void> queueIfFound(Result<resolver::Result> result) {
    if (result.ok() && !result->is_external) QIR_TRY_VOID(gen_.enqueue(*result));
    return success();
  }
  Result<void> queueRouterPages() {
    if (!session_.router()) return success();
    for (const std::string& page : QIR_TRY(session_.router()->getEntryPoints())) QIR_TRY_VOID(queueEntry(page, page));
    return success();
  }
  /// The entry of the framework's side that the bundle is for; one that
  /// cannot be found leaves it out.
  Result<void> queueFrameworkEntry(bool client) {
    auto entry = session_.frameworkEntry(client, log_);
    if (entry.ok() && *entry) QIR_TRY_VOID(gen_.enqueue(**entry));
    return success();
  }
  Result<void> queueEntryPoints(const std::vector<std::string>& entry_points) {
    // A single entry point that named the pages directory names no file.
    if (session_.routesFromEntryPoint()) return success();
    for (const std::string& entry : entry_points) QIR_TRY_VOID(queueEntry(entryPointPath(entry), entry));
    return success();
  }
  /// The JSX runtime is reached even when no file names it.
  Result<void> queueJsxRuntime() {
    const options::Pragma& jsx = session_.options().jsx;
    if (!jsx.parse) return success();
    return queueIfFound(session_.resolver().resolve(top(), jsx.import_source, js_ast::ImportKind::require, log_));
  }
  /// So is the refresh runtime that the browser's hot reload needs, when
  /// the bundle is a development one for the browser.
  Result<std::optional<uint32_t>> queueRefreshRuntime() {
    const options::BundleOptions& options = session_.options();
    const bool fast_refresh =
        !options.production && options.jsx.fast_refresh_capable && options.platform == options::Platform::browser;
    if (!fast_refresh) return std::optional<uint32_t>();
    auto refresh =
        session_.resolver().resolve(top(), options.jsx.refresh_runtime, js_ast::ImportKind::require, log_);
    std::optional<uint32_t> refresh_module;
    if (refresh.ok() && !refresh->is_external) {
      if (auto data = BundledModuleData::get(session_.resolver(), refresh->paths.primary.text, log_))
        refresh_module = data->module_id;
    }
    QIR_TRY_VOID(queueIfFound(std::move(refresh)));
    return refresh_module;
  }
  std::string_view top() const { return session_.fs().top_level_dir; }

  const BuildSession& session_;
  Generator& gen_;
  logger::Log& log_;
};

/// Seeds the queue and waits until the workers have packed every module
/// reached; the refresh runtime's module id when it is in the walk. The
/// seeding's messages join `log` once the workers are done (the resolver
/// writes its own to `log` meanwhile).
Result<std::optional<uint32_t>> packModules(Generator& gen, const BuildSession& session, logger::Log& log,
                                            const std::vector<std::string>& entry_points,
                                            const GenerateSettings& settings) {
  const unsigned workers = settings.workers == 0 ? defaultWorkerCount() : std::min(settings.workers, kMaxWorkers);
  logger::Log seed_log(log.level);
  Seeding seeding(session, gen, seed_log);
  Result<std::optional<uint32_t>> seeded = seeding.seed(entry_points, settings, workers);
  if (!seeded.ok()) gen.stop();
  Result<void> finished = seeded.ok() ? gen.finish() : success();
  (void)seed_log.appendTo(log);
  QIR_TRY_VOID(finished);
  return seeded;
}

/// With no module packed and no framework or routes to record there is no
/// bundle to write: an empty one in place of the user's would only lose
/// it. Said in `log` when the settings ask for it.
bool nothingToPack(const Generator& gen, const GenerateSettings& settings, const Destination& destination,
                   logger::Log& log) {
  if (!gen.modules.empty() || settings.framework || settings.routes) return false;
  if (settings.report_nothing_to_pack)
    (void)log.addErrorFmt(nullptr, logger::Loc::empty(),
                          "Nothing to pack: no entry point imports a package under node_modules; "
                          "\"{s}\" is left as it was",
                          std::string_view(destination.shown));
  return true;
}

}  // namespace

uint32_t BundledModuleData::moduleIdOf(std::string_view base_path, uint32_t package_hash) {
  Wyhash h(0);
  h.update(base_path);
  char le[4];
  for (int i = 0; i < 4; i++) le[i] = static_cast<char>(package_hash >> (8 * i));
  h.update(std::string_view(le, 4));
  return static_cast<uint32_t>(h.final());
}

std::optional<BundledModuleData> BundledModuleData::get(resolver::Resolver& resolver, std::string_view path,
                                                        logger::Log& log) {
  if (path.size() <= 13) return std::nullopt;
  auto [package_dir, inside] = node_module_bundle::splitPackagePath(path);
  if (package_dir.empty()) return std::nullopt;
  auto dir = resolver.dirInfoCached(package_dir, log);
  if (!dir.ok() || *dir == nullptr || (*dir)->package_json == nullptr) return std::nullopt;
  const resolver::PackageJSON* pkg = (*dir)->package_json;
  BundledModuleData data;
  data.base_path = inside;
  data.package = pkg;
  data.import_path = pkg->name + "/" + std::string(data.base_path);
  data.module_id = moduleIdOf(data.base_path, pkg->hash);
  return data;
}

unsigned defaultWorkerCount() {
  unsigned n = (platform::logicalCpuCount() + 1) / 2;
  return std::clamp(n, 1u, kMaxWorkers);
}

Result<std::optional<std::unique_ptr<GeneratedBundle>>> generateNodeModuleBundle(
    const BuildSession& session, logger::Log& log, const std::vector<std::string>& entry_points,
    const GenerateSettings& settings) {
  using Outcome = std::optional<std::unique_ptr<GeneratedBundle>>;
  // The nodes that seeding the queue makes (package.json files read while
  // resolving) live until the generation ends; the workers have their own.
  js_ast::StoreScope nodes;
  const Destination destination =
      QIR_TRY(bundle_file::destinationOf(session.fs().top_level_dir, settings.destination));
  // Declared before the generator: its workers end before the file closes.
  TempFile temp;
  QIR_TRY_VOID(bundle_file::createTempFile(destination, settings.destination, temp, log));
  QIR_TRY_VOID(bundle_file::writeFileStart(temp.fd));

  Generator gen(session, log, temp.fd);
  const std::optional<uint32_t> refresh_module = QIR_TRY(packModules(gen, session, log, entry_points, settings));
  if (log.errors > 0) return Outcome();
  if (nothingToPack(gen, settings, destination, log)) return Outcome();
  if (refresh_module) QIR_TRY_VOID(bundle_file::writeRefreshHook(temp.fd, *refresh_module));

  std::unique_ptr<GeneratedBundle> out = QIR_TRY(bundle_file::indexBundle(
      temp.fd, destination, std::move(gen.modules), gen.packages, std::move(gen.string_table), settings));
  QIR_TRY_VOID(bundle_file::writeContainer(temp.fd, out->container));
  QIR_TRY_VOID(bundle_file::moveIntoPlace(temp, destination));
  gen.joinWorkers();
  return Outcome(std::move(out));
}

}  // namespace qir::bundler
