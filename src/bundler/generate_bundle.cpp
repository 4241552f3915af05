#include "bundler/generate_bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "api/schema_codec.h"
#include "bundler/build_file.h"
#include "fs/resolve_path.h"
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
#include "platform/time.h"
#include "runtime/runtime.h"
#include "string_immutable/wyhash.h"
#include "string_mutable/mutable_string.h"
#include "sync/channel.h"

namespace qir::bundler {

using node_module_bundle::ByteSpan;
using node_module_bundle::JavascriptBundledModule;
using node_module_bundle::JavascriptBundledPackage;
using RT = js_ast::runtime::Imports;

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

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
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
    if (std::optional<BundledModuleData> data = BundledModuleData::get(session_.resolver(), path)) {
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
    session_.resolver().appendToLog(file_log);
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
  auto resolved = session_.resolver().resolve(dir, specifier, record.kind);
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
    if (target) data = BundledModuleData::get(session_.resolver(), target->paths.primary.text);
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

    self = BundledModuleData::get(session_.resolver(), source.path.text);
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
    const off_t start = ::lseek(temp_fd_, 0, SEEK_CUR);
    if (start < 0) {
      spawn_error_ = errorFromErrno(errno);
      return;
    }
    end_ = static_cast<uint64_t>(start);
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
  if (::lseek(temp_fd_, static_cast<off_t>(end_.load()), SEEK_SET) < 0) return errorFromErrno(errno);
  return success();
}

/// Removes the temporary file unless it was moved into place.
struct TempFile {
  int dir_fd = -1;
  int fd = -1;
  std::string name;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !name.empty()) ::unlinkat(dir_fd, name.c_str(), 0);
    if (dir_fd >= 0) ::close(dir_fd);
  }
};

}  // namespace

uint32_t BundledModuleData::moduleIdOf(std::string_view base_path, uint32_t package_hash) {
  Wyhash h(0);
  h.update(base_path);
  char le[4];
  for (int i = 0; i < 4; i++) le[i] = static_cast<char>(package_hash >> (8 * i));
  h.update(std::string_view(le, 4));
  return static_cast<uint32_t>(h.final());
}

std::optional<BundledModuleData> BundledModuleData::get(resolver::Resolver& resolver, std::string_view path) {
  if (path.size() <= 13) return std::nullopt;
  auto [package_dir, inside] = node_module_bundle::splitPackagePath(path);
  if (package_dir.empty()) return std::nullopt;
  auto dir = resolver.dirInfoCached(package_dir);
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

  // The temporary file lies beside the destination, so the rename stays on
  // one file system and replaces the old bundle in one step.
  // The destination is a path from the top-level directory (or absolute).
  const std::string destination(
      QIR_TRY(resolve_path::joinAbsString(session.fs().top_level_dir, settings.destination)));
  const size_t last_slash = destination.rfind('/');
  const std::string dest_dir = last_slash == 0 ? "/" : destination.substr(0, last_slash);
  const std::string dest_name = destination.substr(last_slash + 1);
  // Named in messages from the top-level directory when below it.
  std::string_view shown_destination = destination;
  if (shown_destination.starts_with(session.fs().top_level_dir))
    shown_destination.remove_prefix(session.fs().top_level_dir.size());
  if (dest_name.empty()) return Error::BadPathName;
  TempFile temp;
  auto dir_fd = platform::openDirAt(AT_FDCWD, dest_dir);
  if (!dir_fd.ok()) {
    (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "Cannot write \"{s}\": its directory: {s}",
                                   shown_destination, errorName(dir_fd.error()));
    return dir_fd.error();
  }
  temp.dir_fd = *dir_fd;
  uint64_t seed = Wyhash::hash(0, settings.destination);
  uint64_t now = static_cast<uint64_t>(platform::wallClockNanos());
  std::string name = "." + hex(seed * now) + ".qir";
  int fd = ::openat(temp.dir_fd, name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return platform::openError(errno);
  temp.fd = fd;
  temp.name = name;

  QIR_TRY_VOID(platform::writeAll(fd, node_module_bundle::kInitialHeader));
  QIR_TRY_VOID(platform::writeAll(fd, runtime::script()));
  QIR_TRY_VOID(platform::writeAll(fd, "\n\n"));

  Generator gen(session, log, fd);
  // The seeding's messages, kept apart while the workers run: the
  // resolver writes its own to `log` meanwhile.
  logger::Log seed_log(log.level);
  auto queueEntry = [&](std::string_view path, std::string_view shown) -> Result<void> {
    auto result = session.resolver().resolve(session.fs().top_level_dir, path, js_ast::ImportKind::entry_point);
    if (!result.ok()) {
      (void)seed_log.addErrorFmt(nullptr, logger::Loc::empty(), "Could not resolve the entry point \"{s}\"",
                                 shown);
      return result.error();
    }
    return gen.enqueue(*result);
  };
  // Files whose resolution may fail: a package the project does not use is
  // simply not in the bundle.
  auto queueIfFound = [&](Result<resolver::Result> result) -> Result<void> {
    if (result.ok() && !result->is_external) QIR_TRY_VOID(gen.enqueue(*result));
    return success();
  };
  const std::string_view top = session.fs().top_level_dir;
  const unsigned workers = settings.workers == 0 ? defaultWorkerCount() : std::min(settings.workers, kMaxWorkers);
  std::optional<uint32_t> refresh_module;
  auto seedQueue = [&]() -> Result<void> {
    if (session.router()) {
      for (const std::string& page : QIR_TRY(session.router()->getEntryPoints())) QIR_TRY_VOID(queueEntry(page, page));
    }
    if (settings.framework) {
      auto entry = session.frameworkEntry(settings.framework->client);
      if (entry.ok() && *entry) QIR_TRY_VOID(gen.enqueue(**entry));
    }
    // One worker starts while the entry points are resolved (a thread takes
    // a while to run), the others once the first files are queued.
    gen.startWorkers(1);
    // A single entry point that named the pages directory names no file.
    if (!session.routesFromEntryPoint()) {
      for (const std::string& entry : entry_points) {
        QIR_TRY_VOID(queueEntry(entryPointPath(entry), entry));
      }
    }
    const options::Pragma& jsx = session.options().jsx;
    // The JSX runtime is reached even when no file names it.
    if (jsx.parse)
      QIR_TRY_VOID(queueIfFound(session.resolver().resolve(top, jsx.import_source, js_ast::ImportKind::require)));
    // So is the refresh runtime that the browser's hot reload needs.
    bool fast_refresh = !session.options().production && jsx.fast_refresh_capable &&
                        session.options().platform == options::Platform::browser;
    if (fast_refresh) {
      auto refresh = session.resolver().resolve(top, jsx.refresh_runtime, js_ast::ImportKind::require);
      if (refresh.ok() && !refresh->is_external) {
        if (auto data = BundledModuleData::get(session.resolver(), refresh->paths.primary.text))
          refresh_module = data->module_id;
      }
      QIR_TRY_VOID(queueIfFound(std::move(refresh)));
    }
    gen.startWorkers(workers - 1);
    return success();
  };
  Result<void> seeded = seedQueue();
  if (!seeded.ok()) gen.stop();
  Result<void> finished = seeded.ok() ? gen.finish() : success();
  (void)seed_log.appendTo(log);
  QIR_TRY_VOID(seeded);
  QIR_TRY_VOID(finished);
  if (log.errors > 0) return Outcome();
  if (gen.modules.empty() && !settings.framework && !settings.routes) {
    // An empty bundle in place of the user's would only lose it.
    if (!settings.report_nothing_to_pack) return Outcome();
    (void)log.addErrorFmt(nullptr, logger::Loc::empty(),
                                   "Nothing to pack: no entry point imports a package under node_modules; "
                                   "\"{s}\" is left as it was",
                                   shown_destination);
    return Outcome();
  }  if (refresh_module) {
    // A React renderer looks for the refresh hook once, as it loads: the
    // bundle installs it before any module of a page can load one (where
    // there is no page, this does nothing).
    QIR_TRY_VOID(platform::writeAll(fd, "\n__FastRefreshModule.injectHook($" + hex(*refresh_module) + "());\n"));
  }


  uint32_t code_end = static_cast<uint32_t>(QIR_TRY(platform::currentOffset(fd)));
  auto out = std::make_unique<GeneratedBundle>();
  out->string_table = std::move(gen.string_table);
  std::string_view table = out->string_table;
  auto text = [&](ByteSpan s) { return table.substr(s.offset, s.length); };
  std::vector<JavascriptBundledModule>& modules = gen.modules;
  std::vector<JavascriptBundledPackage>& packages = gen.packages;
  // Two installed copies of one package stay apart: name, then package
  // hash, then path.
  std::stable_sort(modules.begin(), modules.end(), [&](const JavascriptBundledModule& a, const JavascriptBundledModule& b) {
    const JavascriptBundledPackage& pa = packages[a.package_id];
    const JavascriptBundledPackage& pb = packages[b.package_id];
    if (int c = text(pa.name).compare(text(pb.name)); c != 0) return c < 0;
    if (pa.hash != pb.hash) return pa.hash < pb.hash;
    return text(a.path) < text(b.path);
  });

  // Group the modules by package, and hash what a browser would load: the
  // paths, the packages and the code itself, so an edit of the same length
  // makes a new bundle.
  Wyhash hasher(0);
  std::vector<JavascriptBundledPackage> grouped;
  grouped.reserve(packages.size());
  // The modules' code, mapped from the file in one piece: its bytes are
  // hashed module by module in index order. (Read back into fresh memory,
  // a large bundle's code was zeroed, faulted in page by page and copied.)
  const uint64_t code_start = node_module_bundle::kInitialHeader.size() + runtime::script().size() + 2;
  std::string read_back;
  std::string_view code;
  platform::MappedFile mapped;
  if (auto m = platform::MappedFile::map(fd, code_end); m.ok() && m->view().size() == code_end) {
    mapped = std::move(*m);
    code = mapped.view().substr(code_start);
  } else {
    // A file system that cannot map the file: read it.
    read_back.assign(code_end - code_start, '\0');
    for (size_t done = 0; done < read_back.size();) {
      size_t got = QIR_TRY(platform::preadFd(
          fd, std::span<char>(read_back.data() + done, read_back.size() - done), code_start + done));
      if (got == 0) return Error::ShortRead;
      done += got;
    }
    code = read_back;
  }
  auto feed32 = [&](uint32_t v) {
    char le[4];
    for (int i = 0; i < 4; i++) le[i] = static_cast<char>(v >> (8 * i));
    hasher.update(std::string_view(le, 4));
  };
  for (size_t i = 0; i < modules.size();) {
    uint32_t p = modules[i].package_id;
    size_t j = i;
    while (j < modules.size() && modules[j].package_id == p) {
      JavascriptBundledModule& m = modules[j];
      m.package_id = static_cast<uint32_t>(grouped.size());
      hasher.update(text(m.path));
      feed32(m.code.length);
      hasher.update(code.substr(m.code.offset - code_start, m.code.length));
      j++;
    }
    JavascriptBundledPackage pkg = packages[p];
    pkg.first_module = static_cast<uint32_t>(i);
    pkg.module_count = static_cast<uint32_t>(j - i);
    feed32(pkg.hash);
    grouped.push_back(pkg);
    i = j;
  }
  uint64_t bundle_hash = hasher.final();
  out->etag = hex(bundle_hash);
  std::string_view dest = dest_name;
  std::string_view stem = dest.substr(0, dest.rfind('.') == std::string_view::npos ? dest.size() : dest.rfind('.'));
  out->url_path = "/" + std::string(stem) + "." + out->etag + ".qir";

  node_module_bundle::JavascriptBundleIndex index;
  index.modules = std::move(modules);
  index.packages = std::move(grouped);
  index.etag = out->etag;
  index.generated_ms = static_cast<uint32_t>(static_cast<uint64_t>(platform::wallClockNanos() / 1000000));
  index.url_path = out->url_path;
  index.string_table = out->string_table;
  node_module_bundle::JavascriptBundleContainer& c = out->container;
  c.format_version = 1;
  c.bundle = std::move(index);
  c.framework = settings.framework;
  c.routes = settings.routes;
  c.code_end = code_end;

  MutableString encoded;
  api::schema::MutableStringWriter sink(encoded);
  api::schema::Writer w(sink);
  QIR_TRY_VOID(c.encode(w));
  QIR_TRY_VOID(platform::writeAllAt(fd, encoded.view(), code_end));
  char le[4];
  for (int i = 0; i < 4; i++) le[i] = static_cast<char>(code_end >> (8 * i));
  QIR_TRY_VOID(platform::writeAllAt(fd, std::string_view(le, 4), node_module_bundle::kContainerOffsetAt));
  // On disk before it takes the old bundle's place.
  if (::fsync(fd) != 0) return platform::openError(errno);
  (void)::fchmod(fd, 0755);
  if (::renameat(temp.dir_fd, name.c_str(), temp.dir_fd, std::string(dest).c_str()) != 0)
    return platform::openError(errno);
  temp.keep = true;
  (void)::fsync(temp.dir_fd);
  gen.joinWorkers();
  return Outcome(std::move(out));
}

}  // namespace qir::bundler
