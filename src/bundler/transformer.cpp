#include "bundler/transformer.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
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
    (void)platform::makeDirectory(dir.substr(0, slash));  // the open reports what fails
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

/// The directory part of `path`, up to and with its last slash.
std::string_view directoryOf(std::string_view path) { return path.substr(0, path.rfind('/') + 1); }

/// The threads of a transform into a directory: one per CPU the process may
/// use, up to one per entry point.
unsigned threadsFor(size_t entry_points) {
  return std::max(1u, std::min({platform::logicalCpuCount(), kMaxBuildThreads,
                                static_cast<unsigned>(std::min<size_t>(entry_points, 1024))}));
}

/// Room for what the threads hold open at once (the outputs ahead of the
/// names, the directories kept, an input each), made while this thread is
/// still alone: a table grown later stalls every thread.
void reserveDescriptorsFor(const std::vector<std::string>& given, unsigned threads, size_t max_ahead,
                           uint64_t file_limit) {
  size_t dirs = 1;
  for (size_t i = 1; i < given.size(); ++i) {
    if (directoryOf(given[i]) != directoryOf(given[i - 1])) ++dirs;
  }
  size_t held =
      64 + std::min(given.size(), max_ahead + threads) + std::min<uint64_t>(dirs, file_limit / 4) + 2 * threads;
  platform::reserveDescriptors(static_cast<int>(std::min<uint64_t>(held, file_limit)));
}

}  // namespace

Transformer::~Transformer() {
  writer_.reset();
  if (output_dir_fd_ >= 0) platform::closeFd(output_dir_fd_);
}

/// One transform's entry points, shared out over its threads: each thread
/// takes the next entry point, and none is taken after one failed.
///
/// An output is named once every entry point before it succeeded: a
/// failing entry point leaves exactly the outputs of those before it, as a
/// one-thread transform would, and none of the outputs after it appears.
/// The naming is shared out: a thread that finishes an entry point takes a
/// short run of the outputs that may be named and names them, outside the
/// lock, while the others go on (one thread naming every file held the
/// whole transform to its pace). A naming that fails stops the rest; names
/// that other threads gave later outputs meanwhile are taken back at the end.
class Transformer::Run {
 public:
  /// Everything the threads share, made before any of them starts: a slot
  /// per entry point (a few words each) and a writer per thread.
  Run(Transformer& transformer, logger::Log& log, unsigned threads, size_t max_ahead)
      : transformer_(transformer),
        log_(log),
        opts_(transformer.session_->options()),
        entries_(opts_.entry_points),
        threads_(threads),
        max_ahead_(max_ahead),
        slots_(entries_.size()) {
    for (unsigned i = 1; i < threads; ++i) writers_.push_back(transformer.writer_->makeSibling());
  }

  /// The work of thread `index` (0 is the caller): its entry points, then
  /// its share of the naming and of closing the directories kept open.
  void onThread(unsigned index) {
    {
      std::lock_guard hold(lock_);
      ++started_;
    }
    Scratch scratch;
    // The messages of the entry point at hand, handed to its slot when there
    // are any.
    logger::Log messages(log_.level);
    if (entries_.size() > threads_) {
      std::vector<platform::MemoryRange> made;
      js_ast::Arena::keepChunks(kKeptArenaBytes, made);
    }
    if (transformer_.writer_) scratch.writer = index == 0 ? &*transformer_.writer_ : writers_[index - 1].get();
    transformInOrder(scratch, messages);
    std::unique_lock hold(lock_);
    if (scratch.writer) {
      nameWhatIsLeft(*scratch.writer, hold);
      if (!failed_) closeKeptDirectoriesTogether(*scratch.writer, index, hold);
    }
    // The texts go to the build's log, which outlives the result; this
    // thread's own writer goes here rather than on the one thread at the end.
    (void)scratch.texts.appendTo(log_);
    (void)messages.appendTo(log_);
    hold.unlock();
    if (index > 0 && scratch.writer) writers_[index - 1].reset();
  }

  /// Once every thread is done: the names given after a failed naming taken
  /// back, the outputs never named dropped, and the slots' messages handed
  /// to the build's log up to the first failure, which is the result.
  Result<std::vector<Made>> finish() {
    if (size_t at = name_failed_at_.load(); at != SIZE_MAX) {
      for (size_t j = at + 1; j < slots_.size(); ++j) {
        if (!slots_[j].named || !slots_[j].output.ok() || !*slots_[j].output) continue;
        transformer_.writer_->unname((**slots_[j].output).path);
      }
    }
    for (Slot& slot : slots_) {
      if (slot.staged) transformer_.writer_->discard(*slot.staged);
    }
    std::vector<Made> outputs;
    outputs.reserve(entries_.size());
    for (Slot& slot : slots_) {
      if (!slot.done) break;
      if (slot.log) (void)slot.log->appendTo(log_);
      if (!slot.output.ok()) return slot.output.error();
      if (*slot.output) outputs.push_back(**slot.output);
    }
    return outputs;
  }

 private:
  /// One entry point's share, filled by whichever thread takes it.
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

  /// The outputs one thread names in a turn.
  static constexpr size_t kNamesPerTurn = 16;

  /// Entry points are taken in order, and none after a failure.
  void transformInOrder(Scratch& scratch, logger::Log& messages) {
    for (;;) {
      size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= entries_.size()) return;
      if (scratch.writer && !waitForRoomAhead(i, *scratch.writer)) return;
      if (scratch.writer) makeDirectoryAhead(*scratch.writer, i + threads_);
      Slot& slot = slots_[i];
      slot.output = transformer_.processEntryPoint(entries_[i], scratch, messages, opts_.loaders);
      keepMessages(slot, messages);
      if (!settle(slot, scratch)) return;
    }
  }

  /// Entry point `i` may be written when it is less than `max_ahead_` past
  /// the outputs named; until then this thread helps name, or waits for the
  /// names. False once the transform failed.
  bool waitForRoomAhead(size_t i, fs::OutputWriter& writer) {
    if (i < claimed_seen_.load(std::memory_order_relaxed) + max_ahead_) return true;
    std::unique_lock hold(lock_);
    while (!failed_ && i >= claimed_ + max_ahead_) {
      if (mayName()) {
        nameSome(writer, hold);
      } else {
        committed_more_.wait(hold);
      }
    }
    return !failed_;
  }

  /// Makes the output directory of entry point `j` when it is the first of
  /// its directory. A thread makes it that many entry points ahead as there
  /// are threads: made by the first output written into it, every thread
  /// that came to it at once waited on its making (a file system can take a
  /// while to make a directory, its parent locked meanwhile). The entry
  /// points that far ahead are about to be taken, so a failing one leaves
  /// no more directories than when each output made its own.
  void makeDirectoryAhead(fs::OutputWriter& writer, size_t j) const {
    if (j == 0 || j >= entries_.size() || directoryOf(entries_[j]) == directoryOf(entries_[j - 1])) return;
    if (!loaderOf(entries_[j], opts_.loaders) || isDeclarationFile(entries_[j])) return;
    auto relative = options::outputPathFor(transformer_.cwd_, entries_[j], opts_.output_extensions);
    if (relative.ok()) writer.makeDirectoryOf(*relative);
  }

  /// The entry point's messages go to its slot when there are any.
  void keepMessages(Slot& slot, logger::Log& messages) const {
    if (messages.msgs.empty() && messages.errors == 0 && messages.warnings == 0 && messages.dropped == 0) return;
    slot.log = std::make_unique<logger::Log>(std::move(messages));
    messages = logger::Log(log_.level);
  }

  /// The slot is done, its output staged: the outputs that may be named now
  /// are, and nothing after a failed one starts (what is before it may still
  /// finish). False once the transform failed.
  bool settle(Slot& slot, Scratch& scratch) {
    std::unique_lock hold(lock_);
    slot.staged = std::move(scratch.staged);
    scratch.staged.reset();
    slot.done = true;
    if (!slot.output.ok()) stopStarting();
    while (ready_ < slots_.size() && slots_[ready_].done && slots_[ready_].output.ok()) ++ready_;
    if (scratch.writer && mayName()) nameSome(*scratch.writer, hold);
    return !failed_;
  }

  /// What is left to name once this thread has nothing more to build. It
  /// stays until every output is named: a long entry point that ends late
  /// makes all the outputs after it nameable at once, and the threads still
  /// there share them out. Entered and left holding `hold`.
  void nameWhatIsLeft(fs::OutputWriter& writer, std::unique_lock<std::mutex>& hold) {
    for (;;) {
      if (mayName()) {
        nameSome(writer, hold);
      } else if (failed_ || claimed_ >= slots_.size()) {
        return;
      } else {
        committed_more_.wait(hold);
      }
    }
  }

  /// Every output is named: the directories kept open for them are closed
  /// by the threads together, each a share, once none of them is naming
  /// (one thread closing them all held up the end). Entered and left holding
  /// `hold`.
  void closeKeptDirectoriesTogether(fs::OutputWriter& writer, unsigned index, std::unique_lock<std::mutex>& hold) {
    if (++done_naming_ == started_) committed_more_.notify_all();
    while (!failed_ && done_naming_ < started_) committed_more_.wait(hold);
    if (failed_) return;
    hold.unlock();
    writer.closeKeptDirectories(index, threads_);
    hold.lock();
  }

  /// Under the lock.
  void stopStarting() {
    failed_ = true;
    next_.store(entries_.size(), std::memory_order_relaxed);
    committed_more_.notify_all();
  }

  /// Under the lock.
  bool mayName() const {
    return claimed_ < ready_ && name_failed_at_.load(std::memory_order_relaxed) == SIZE_MAX;
  }

  /// Names up to kNamesPerTurn outputs that may be named; entered and left
  /// holding `hold`.
  void nameSome(fs::OutputWriter& writer, std::unique_lock<std::mutex>& hold) {
    size_t at = claimed_;
    size_t end = std::min(ready_, claimed_ + kNamesPerTurn);
    claimed_ = end;
    claimed_seen_.store(end, std::memory_order_relaxed);
    committed_more_.notify_all();
    hold.unlock();
    // These slots are done and claimed here: nothing else touches them.
    bool named_all = true;
    for (; at < end; ++at) {
      Slot& slot = slots_[at];
      if (at > name_failed_at_.load(std::memory_order_relaxed)) break;
      if (!slot.staged) continue;
      Result<void> named = writer.commit(*slot.staged);
      slot.staged.reset();
      if (!named.ok()) {
        slot.output = named.error();
        size_t seen = name_failed_at_.load(std::memory_order_relaxed);
        while (at < seen && !name_failed_at_.compare_exchange_weak(seen, at, std::memory_order_relaxed)) {
        }
        named_all = false;
        break;
      }
      slot.named = true;
    }
    hold.lock();
    if (!named_all) stopStarting();
  }

  Transformer& transformer_;
  logger::Log& log_;
  const options::BundleOptions& opts_;
  /// The session's entry points.
  const std::vector<std::string>& entries_;
  const unsigned threads_;
  /// How far past the outputs named an entry point may be written.
  const size_t max_ahead_;
  std::vector<Slot> slots_;
  /// The writers of the threads after the first.
  std::vector<std::unique_ptr<fs::OutputWriter>> writers_;

  std::mutex lock_;
  std::condition_variable committed_more_;
  // Slots before `ready_` are done and succeeded (it never passes a failed
  // one); those before `claimed_` are named or being named.
  size_t ready_ = 0;
  size_t claimed_ = 0;
  // An entry point or a naming failed: no entry point starts any more.
  bool failed_ = false;
  std::atomic<size_t> name_failed_at_{SIZE_MAX};
  // `claimed_`, read without the lock by threads that are well inside the
  // window.
  std::atomic<size_t> claimed_seen_{0};
  std::atomic<size_t> next_{0};
  // Threads that began, and those of them done naming (under the lock).
  unsigned started_ = 0;
  unsigned done_naming_ = 0;
};

Result<std::vector<Transformer::Made>> Transformer::transformEntryPoints(logger::Log& log,
                                                                      const api::TransformOptions& args) {
  // Into a directory when there are two or more entry points or one was
  // given; standard output takes one entry point at a time, in order.
  const bool to_directory = args.entry_points.size() > 1 || args.output_dir.has_value();
  const unsigned threads = to_directory ? threadsFor(args.entry_points.size()) : 1;
  // Inputs are read whole and closed right away; what holds descriptors
  // is the outputs written ahead of the last one named: a window wide
  // enough that one long file does not stop every thread.
  const uint64_t file_limit = fs::RealFS::adjustUlimit();
  const size_t max_ahead = std::clamp<uint64_t>(file_limit / 4, 256, 4096);
  if (threads > 1) reserveDescriptorsFor(args.entry_points, threads, max_ahead, file_limit);
  // The threads are made while the session is set up: made one after the
  // other when the work was ready, the last began ~1.5 ms after the first.
  platform::ThreadsAhead pool(threads);
  // Made after the threads, so that it and what follows go before the
  // threads are waited for: their ends (their memory given back) overlap
  // with that.
  Transformer transformer;
  QIR_TRY_VOID(transformer.setUp(log, args, to_directory));
  Run run(transformer, log, threads, max_ahead);
  pool.run([&run](unsigned index) { run.onThread(index); });
  return run.finish();
}

Result<void> Transformer::setUp(logger::Log& log, const api::TransformOptions& args, bool to_directory) {
  cwd_ = QIR_TRY(options::workingDirectoryOf(args));
  // The settings are the bundler's, for a transform: no node_modules bundle,
  // no environment in the defines; its resolver finds each file's
  // tsconfig.json (and nothing else: imports are not resolved here). The
  // output directory is opened here, once it is known to be used.
  auto setup = QIR_TRY(BuildSession::Setup::begin(log, args, options::OptionsUse::transform));
  session_ = std::move(setup).finish();
  for (const std::string& given : session_->options().user_inject)
    inject_.emplace_back(QIR_TRY(resolve_path::joinAbsString(cwd_, std::string_view(given))));
  if (to_directory) openOutputDirectory();
  return success();
}

void Transformer::openOutputDirectory() {
  const options::BundleOptions& opts = session_->options();
  createParents(opts.output_dir);
  output_dir_fd_ = options::openOutputDir(opts.output_dir);
  writer_.emplace(output_dir_fd_);
  writer_->setInputBase(cwd_);
  // The session's entry points outlive the writer.
  writer_->protectAll(opts.entry_points);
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
  auto abs = resolve_path::joinAbsStringBuf(cwd_, std::span<char>(buf, sizeof buf), {entry_point});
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
        QIR_TRY(options::outputPathFor(cwd_, entry_point, session_->options().output_extensions))));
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
  std::vector<std::string> injected = QIR_TRY(importsToInject(path, loader));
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

Result<std::vector<std::string>> Transformer::importsToInject(const std::string& path,
                                                               options::Loader loader) const {
  std::vector<std::string> injected;
  if (loader == options::Loader::json || std::find(inject_.begin(), inject_.end(), path) != inject_.end())
    return injected;
  std::string_view dir = directoryOf(path);
  for (const std::string& target : inject_) {
    std::string text(QIR_TRY(resolve_path::relative(dir, target)));
    injected.push_back(text.starts_with("../") ? text : "./" + text);
  }
  return injected;
}

}  // namespace qir::bundler
