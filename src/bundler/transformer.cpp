#include "bundler/transformer.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <new>

#include "bundler/build_file.h"
#include "fs/fs.h"
#include "fs/resolve_path.h"
#include "global/writer.h"
#include "js_ast/arena.h"
#include "options/defines.h"
#include "options/output_file.h"
#include "options/output_path.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "bundler/build_session.h"
#include "resolver/tsconfig_json.h"

namespace qir::bundler {

namespace {

/// The arena chunks each thread keeps from one file to the next: those of a
/// file of up to about 50 KB. Freed after every file, they went back to the
/// allocator, whose freed pages the next file took again, fresh (three ×10
/// on all cores: 1,300 fewer page faults and some 4 MB less at the peak).
constexpr size_t kKeptArenaBytes = 1 << 20;

/// A message for an entry point that cannot be read, naming it.
void reportUnreadable(logger::Log& log, std::string_view entry_point, Error error) {
  switch (error) {
    case Error::FileNotFound:
      (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "Cannot read \"{s}\": no such file", entry_point);
      break;
    case Error::IsDir:
      (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "Cannot read \"{s}\": it is a directory", entry_point);
      break;
    default:
      (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "Cannot read \"{s}\": {s}", entry_point, errorName(error));
      break;
  }
}

/// The real path of `path`, or `path` itself when it has none.
std::string realOr(std::string_view path) {
  char buf[platform::kMaxPathBytes];
  auto real = platform::realPath(path, buf);
  return real.ok() ? std::string(*real) : std::string(path);
}

/// Creates the parent directories of the absolute path `dir`, so that the
/// output directory itself can be made there.
void createParents(std::string_view dir) {
  for (size_t slash = dir.find('/', 1); slash != std::string_view::npos; slash = dir.find('/', slash + 1))
    (void)::mkdir(std::string(dir.substr(0, slash)).c_str(), 0755);  // the open reports what fails
}

/// The loader `entry_point`'s extension names, or none. The file loader
/// (named or, for an extension of no source, by default) copies assets,
/// which a transform does not.
const options::Loader* loaderOf(std::string_view entry_point, const options::LoaderMap& loaders) {
  std::string_view ext = options::extensionOf(entry_point);
  if (ext.empty()) return nullptr;
  auto it = loaders.find(std::string(ext));
  return it == loaders.end() || it->second == options::Loader::file ? nullptr : &it->second;
}

}  // namespace

Transformer::~Transformer() {
  writer.reset();
  if (output_dir_fd_ >= 0) platform::closeFd(output_dir_fd_);
}

Result<std::vector<Transformer::Made>> Transformer::transformEntryPoints(logger::Log& log,
                                                                      const api::TransformOptions& args) {
  // Into a directory when there are two or more entry points or one was
  // given; standard output takes one entry point at a time, in order.
  const bool to_directory = args.entry_points.size() > 1 || args.output_dir.has_value();
  const unsigned threads =
      to_directory ? std::max(1u, std::min({platform::logicalCpuCount(), kMaxBuildThreads,
                                            static_cast<unsigned>(std::min<size_t>(args.entry_points.size(), 1024))}))
                   : 1;
  // Inputs are read whole and closed right away; what holds descriptors
  // is the outputs written ahead of the last one named (below): a window
  // wide enough that one long file does not stop every thread.
  const uint64_t file_limit = fs::RealFS::adjustUlimit();
  const size_t max_ahead = std::clamp<uint64_t>(file_limit / 4, 256, 4096);
  auto dirOf = [](std::string_view path) { return path.substr(0, path.rfind('/') + 1); };
  if (threads > 1) {
    // Room for what the threads hold open at once (the outputs ahead of the
    // names, the directories kept, an input each), made while this thread
    // is still alone: a table grown later stalls every thread.
    const std::vector<std::string>& given = args.entry_points;
    size_t dirs = 1;
    for (size_t i = 1; i < given.size(); ++i) {
      if (dirOf(given[i]) != dirOf(given[i - 1])) ++dirs;
    }
    size_t held = 64 + std::min(given.size(), max_ahead + threads) + std::min<uint64_t>(dirs, file_limit / 4) +
                  2 * threads;
    platform::reserveDescriptors(static_cast<int>(std::min<uint64_t>(held, file_limit)));
  }
  // The threads are made while the session is set up: made one after the
  // other when the work was ready, the last began ~1.5 ms after the first.
  platform::ThreadsAhead pool(threads);
  // Made after the threads, so that it and what follows go before the
  // threads are waited for: their ends (their memory given back) overlap
  // with that.
  Transformer transformer;
  transformer.log = &log;
  transformer.cwd = QIR_TRY(options::workingDirectoryOf(args));

  // The settings are the bundler's, for a transform: no node_modules bundle,
  // no environment in the defines; its resolver finds each file's
  // tsconfig.json (and nothing else: imports are not resolved here). The
  // output directory is opened here, once it is known to be used.
  auto setup = QIR_TRY(BuildSession::Setup::begin(log, args, options::OptionsUse::transform));
  transformer.session_ = std::move(setup).finish();
  const options::BundleOptions& opts = transformer.session_->options();
  for (const std::string& given : opts.user_inject)
    transformer.inject.emplace_back(QIR_TRY(resolve_path::joinAbsString(transformer.cwd, std::string_view(given))));

  if (to_directory) {
    createParents(opts.output_dir);
    transformer.output_dir_fd_ = options::openOutputDir(opts.output_dir);
    transformer.writer.emplace(transformer.output_dir_fd_);
    transformer.writer->setInputBase(transformer.cwd);
    // The session's entry points outlive the writer.
    transformer.writer->protectAll(opts.entry_points);
  }

  // One slot per entry point, filled by whichever thread takes it: a few
  // words each, made before any thread starts.
  struct Slot {
    Result<std::optional<Made>> output = std::optional<Made>();
    /// Its messages, when it has any (most entry points have none).
    std::unique_ptr<logger::Log> log;
    /// Its output, written but not yet named.
    std::unique_ptr<fs::OutputWriter::Staged> staged;
    bool done = false;
    /// Its output got its name (read once the threads are joined).
    bool named = false;
  };
  const std::vector<std::string>& entries = opts.entry_points;
  std::vector<Slot> slots(entries.size());
  std::vector<std::unique_ptr<fs::OutputWriter>> writers;
  for (unsigned i = 1; i < threads; ++i) writers.push_back(transformer.writer->makeSibling());

  // An output is named once every entry point before it succeeded: a
  // failing entry point leaves exactly the outputs of those before it, as a
  // one-thread transform would, and none of the outputs after it appears.
  // The naming is shared out: a thread that finishes an entry point takes a
  // short run of the outputs that may be named and names them, outside the
  // lock, while the others go on (one thread naming every file held the
  // whole transform to its pace). A naming that fails stops the rest; names
  // that other threads gave later outputs meanwhile are taken back at the end.
  std::mutex commit_lock;
  std::condition_variable committed_more;
  // Slots before `ready` are done and succeeded (it never passes a failed
  // one); those before `claimed` are named or being named.
  size_t ready = 0;
  size_t claimed = 0;
  // An entry point or a naming failed: no entry point starts any more.
  bool failed = false;
  std::atomic<size_t> name_failed_at{SIZE_MAX};
  // `claimed`, read without the lock by threads that are well inside the
  // window.
  std::atomic<size_t> claimed_seen{0};
  constexpr size_t kNamesPerTurn = 16;
  std::atomic<size_t> next{0};
  // Threads that began, and those of them done naming (under the lock).
  unsigned started = 0;
  unsigned done_naming = 0;
  // Makes the output directory of entry point `j` when it is the first of
  // its directory. A thread makes it that many entry points ahead as there
  // are threads: made by the first output written into it, every thread
  // that came to it at once waited on its making (a file system can take a
  // while to make a directory, its parent locked meanwhile). The entry
  // points that far ahead are about to be taken, so a failing one leaves
  // no more directories than when each output made its own.
  auto makeDirectoryAhead = [&](fs::OutputWriter& writer, size_t j) {
    if (j == 0 || j >= entries.size() || dirOf(entries[j]) == dirOf(entries[j - 1])) return;
    if (!loaderOf(entries[j], opts.loaders) || isDeclarationFile(entries[j])) return;
    auto relative = options::outputPathFor(transformer.cwd, entries[j], opts.output_extensions);
    if (relative.ok()) writer.makeDirectoryOf(*relative);
  };
  auto stopStarting = [&] {
    failed = true;
    next.store(entries.size(), std::memory_order_relaxed);
    committed_more.notify_all();
  };
  auto mayName = [&] { return claimed < ready && name_failed_at.load(std::memory_order_relaxed) == SIZE_MAX; };
  // Names up to kNamesPerTurn outputs that may be named; entered and left
  // holding `hold`.
  auto nameSome = [&](fs::OutputWriter& writer, std::unique_lock<std::mutex>& hold) {
    size_t at = claimed;
    size_t end = std::min(ready, claimed + kNamesPerTurn);
    claimed = end;
    claimed_seen.store(end, std::memory_order_relaxed);
    committed_more.notify_all();
    hold.unlock();
    // These slots are done and claimed here: nothing else touches them.
    bool named_all = true;
    for (; at < end; ++at) {
      Slot& slot = slots[at];
      if (at > name_failed_at.load(std::memory_order_relaxed)) break;
      if (!slot.staged) continue;
      Result<void> named = writer.commit(*slot.staged);
      slot.staged.reset();
      if (!named.ok()) {
        slot.output = named.error();
        size_t seen = name_failed_at.load(std::memory_order_relaxed);
        while (at < seen && !name_failed_at.compare_exchange_weak(seen, at, std::memory_order_relaxed)) {
        }
        named_all = false;
        break;
      }
      slot.named = true;
    }
    hold.lock();
    if (!named_all) stopStarting();
  };
  pool.run([&](unsigned index) {
    {
      std::lock_guard hold(commit_lock);
      ++started;
    }
    Scratch scratch;
    // The messages of the entry point at hand, handed to its slot when there
    // are any.
    logger::Log messages(log.level);
    if (entries.size() > threads) {
      std::vector<platform::MemoryRange> made;
      js_ast::Arena::keepChunks(kKeptArenaBytes, made);
    }
    if (transformer.writer) scratch.writer = index == 0 ? &*transformer.writer : writers[index - 1].get();
    // Entry points are taken in order, and none after a failure.
    for (;;) {
      size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= entries.size()) break;
      if (scratch.writer && i >= claimed_seen.load(std::memory_order_relaxed) + max_ahead) {
        // Too far ahead of the names: help name, else wait for them.
        std::unique_lock hold(commit_lock);
        while (!failed && i >= claimed + max_ahead) {
          if (mayName()) {
            nameSome(*scratch.writer, hold);
          } else {
            committed_more.wait(hold);
          }
        }
        if (failed) break;
      }
      if (scratch.writer) makeDirectoryAhead(*scratch.writer, i + threads);
      Slot& slot = slots[i];
      slot.output = transformer.processEntryPoint(entries[i], scratch, messages, opts.loaders);
      if (!messages.msgs.empty() || messages.errors > 0 || messages.warnings > 0 || messages.dropped > 0) {
        slot.log = std::make_unique<logger::Log>(std::move(messages));
        messages = logger::Log(log.level);
      }
      std::unique_lock hold(commit_lock);
      slot.staged = std::move(scratch.staged);
      scratch.staged.reset();
      slot.done = true;
      // Nothing after a failed one starts; what is before it may still finish.
      if (!slot.output.ok()) stopStarting();
      while (ready < slots.size() && slots[ready].done && slots[ready].output.ok()) ++ready;
      if (scratch.writer && mayName()) nameSome(*scratch.writer, hold);
      if (failed) break;
    }
    std::unique_lock hold(commit_lock);
    if (scratch.writer) {
      // What is left to name once this thread has nothing more to build.
      // It stays until every output is named: a long entry point that ends
      // late makes all the outputs after it nameable at once, and the
      // threads still there share them out.
      for (;;) {
        if (mayName()) {
          nameSome(*scratch.writer, hold);
        } else if (failed || claimed >= slots.size()) {
          break;
        } else {
          committed_more.wait(hold);
        }
      }
    }
    if (scratch.writer && !failed) {
      // Every output is named: the directories kept open for them are closed
      // by the threads together, each a share, once none of them is naming
      // (one thread closing them all held up the end).
      if (++done_naming == started) committed_more.notify_all();
      while (!failed && done_naming < started) committed_more.wait(hold);
      if (!failed) {
        hold.unlock();
        scratch.writer->closeKeptDirectories(index, threads);
        hold.lock();
      }
    }
    // The texts go to the build's log, which outlives the result; this
    // thread's own writer goes here rather than on the one thread at the end.
    (void)scratch.texts.appendTo(log);
    (void)messages.appendTo(log);
    hold.unlock();
    if (index > 0 && scratch.writer) writers[index - 1].reset();
  });
  // Names given after a naming failed are taken back.
  if (size_t at = name_failed_at.load(); at != SIZE_MAX) {
    for (size_t j = at + 1; j < slots.size(); ++j) {
      if (!slots[j].named || !slots[j].output.ok() || !*slots[j].output) continue;
      transformer.writer->unname((**slots[j].output).path);
    }
  }
  for (Slot& slot : slots) {
    if (slot.staged) transformer.writer->discard(*slot.staged);
  }

  std::vector<Made> outputs;
  outputs.reserve(entries.size());
  for (Slot& slot : slots) {
    if (!slot.done) break;
    if (slot.log) (void)slot.log->appendTo(log);
    if (!slot.output.ok()) return slot.output.error();
    if (*slot.output) outputs.push_back(**slot.output);
  }
  return outputs;
}

Result<std::string_view> Transformer::readEntryPoint(std::string_view entry_point, const std::string& path,
                                                     std::string& buffer, logger::Log& log) {
  fs::RealFS& real = session_->fs().fs;
  auto fd = real.openForRead(path);
  if (!fd.ok()) {
    reportUnreadable(log, entry_point, fd.error());
    return fd.error();
  }
  auto read = real.readFileWithHandle(buffer, path, std::nullopt, *fd);
  // Inputs are read whole, so their descriptors are never needed again.
  platform::closeFd(*fd);
  if (!read.ok()) {
    reportUnreadable(log, entry_point, read.error());
    return read.error();
  }
  return read->contents;
}

Result<std::optional<Transformer::Made>> Transformer::processEntryPoint(std::string_view entry_point,
                                                                        Scratch& scratch, logger::Log& log,
                                                                        const options::LoaderMap& loaders) {
  fs::OutputWriter* writer = scratch.writer;
  char buf[resolve_path::kJoinBufferSize + 1];
  auto abs = resolve_path::joinAbsStringBuf(cwd, std::span<char>(buf, sizeof buf), {entry_point});
  if (!abs.ok()) return abs.error();
  if (abs->size() >= resolve_path::kJoinBufferSize) return Error::NameTooLong;
  std::string path(*abs);

  const options::Loader* found = loaderOf(entry_point, loaders);
  if (!found) {
    (void)log.addErrorFmt(nullptr, logger::Loc::empty(),
                          "No loader for \"{s}\": its extension is not one that is transformed", entry_point);
    return Error::InvalidLoader;
  }
  options::Loader loader = *found;

  // Where the output goes is settled before anything is read.
  std::string_view relative;
  if (writer) {
    relative = QIR_TRY(scratch.texts.ownText(
        QIR_TRY(options::outputPathFor(cwd, entry_point, session_->options().output_extensions))));
    if (std::optional<std::string_view> input = writer->inputAt(relative)) {
      // Named by the input's own real path (a hard link has another).
      (void)log.addErrorFmt(nullptr, logger::Loc::empty(),
                            "Refusing to overwrite the input file \"{s}\" with its own output", realOr(*input));
      return Error::PathAlreadyExists;
    }
  }

  std::string_view contents = QIR_TRY(readEntryPoint(entry_point, path, scratch.input, log));
  // The source keeps the entry point as it was given.
  std::string_view entry_text = QIR_TRY(scratch.texts.ownText(entry_point));
  logger::Source source = logger::Source::initPathString(entry_text, contents);
  // The contents are freed after this file: the log copies what points into them.
  source.contents_is_recycled = true;

  // Parse and print into memory, so that a failure leaves no half-written
  // output behind. The parse's messages reach the build's log on every way
  // out.
  BuildInput input;
  input.path = path;
  input.loader = loader;
  input.source = &source;
  input.msg_limit = logger::kMsgLimitPerFile;
  // A declaration file is parsed (its errors count) but holds no code.
  input.form = isDeclarationFile(entry_point) ? ModuleForm::none : ModuleForm::esm;
  // The injected modules, by their paths from this file (none in an
  // injected module itself).
  std::vector<std::string> injected;
  if (loader != options::Loader::json && std::find(inject.begin(), inject.end(), path) == inject.end()) {
    std::string_view dir = std::string_view(path).substr(0, path.rfind('/') + 1);
    for (const std::string& target : inject) {
      std::string text(QIR_TRY(resolve_path::relative(dir, target)));
      injected.push_back(text.starts_with("../") ? text : "./" + text);
    }
  }
  auto inject_step = [&injected](linker::ParseResult& parsed, js_printer::PrinterOptions&, logger::Log&) {
    return linker::prependImports(parsed, injected);
  };
  if (!injected.empty()) input.link = inject_step;
  BuiltModule built = QIR_TRY(buildFile(*session_, input, scratch.print, log));
  if (input.form == ModuleForm::none) return std::optional<Made>();
  std::string_view code = built.code;

  Made made;
  made.loader = loader;
  made.input = entry_text;
  made.size = code.size();
  if (!writer) {
    QIR_TRY_VOID(writeAllToFd(1, code));
  } else {
    // Named once every entry point before it succeeded.
    scratch.staged = std::make_unique<fs::OutputWriter::Staged>(QIR_TRY(writer->stage(relative, code)));
    made.path = relative;
  }
  return std::optional<Made>(made);
}

}  // namespace qir::bundler
