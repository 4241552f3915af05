#include "bundler/bundler.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "cache/cache.h"
#include "css_scanner/css_writer.h"
#include "fs/resolve_path.h"
#include "global/output.h"
#include "js_ast/store.h"
#include "node_module_bundle/node_module_bundle.h"
#include "options/defines.h"
#include "options/output_path.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "runtime/runtime.h"

namespace qir::bundler {

Result<std::unique_ptr<Bundler>> Bundler::make(const BuildSession& session, logger::Log& log,
                                               const options::BundleOptions* link_options) {
  try {
    std::unique_ptr<Bundler> bundler(new Bundler(session, log, link_options ? *link_options : session.options()));
    bundler->resolver_ = QIR_TRY(session.resolverFor());
    bundler->linker_ = std::make_unique<linker::Linker>(bundler->link_options_, session.fs(), bundler->resolve_queue_,
                                                        *bundler->resolver_, bundler->resolve_results_);
    return bundler;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

size_t Bundler::enqueueEntryPoints(const std::vector<std::string>& entry_points) {
  size_t queued = 0;
  for (const std::string& entry : entry_points) {
    js_ast::StoreScope nodes;
    auto result =
        resolver_->resolve(session_.fs().top_level_dir, entryPointPath(entry), js_ast::ImportKind::entry_point, *log_);
    if (!result.ok()) {
      Output::printError<"Error resolving \"{s}\": {s}\n">(std::string_view(entry), errorName(result.error()));
      (void)log_->addErrorFmt(nullptr, logger::Loc::empty(), "Could not resolve the entry point \"{s}\"",
                             std::string_view(entry));
      continue;
    }
    size_t before = resolve_queue_.size();
    if (!linker_->enqueue(*result)) return queued;
    if (resolve_queue_.size() > before) ++queued;
  }
  return queued;
}

__int128 Bundler::parseTime() const {
  __int128 total = 0;
  for (const auto& builder : builders_) total += builder->parse_time;
  return total;
}

namespace {

/// A queued file and what building it gave.
struct QueuedFile {
  resolver::Result result;
  BuiltFile built;
  /// The queue keys of `built.found`, in its order.
  std::vector<uint64_t> found_keys;
};

/// The keys of the files queued, in shards under locks of their own: most
/// imports name a file queued already, and telling so takes no lock that
/// every thread's next file waits on.
class QueuedKeys {
 public:
  explicit QueuedKeys(const linker::ResolveResults& before) {
    for (uint64_t key : before) shardOf(key).keys.insert(key);
  }
  /// Whether `key` was not queued before (it is now).
  bool insert(uint64_t key) {
    Shard& shard = shardOf(key);
    std::lock_guard hold(shard.lock);
    return shard.keys.insert(key).second;
  }

 private:
  struct alignas(64) Shard {
    std::mutex lock;
    std::unordered_set<uint64_t> keys;
  };
  static constexpr size_t kShards = 64;
  // The keys are hashes: their top bits pick the shard, the low bits the
  // bucket within it.
  Shard& shardOf(uint64_t key) { return shards_[key >> 58]; }
  Shard shards_[kShards];
};

}  // namespace

Result<void> Bundler::processResolveQueue(fs::OutputWriter& writer, bool wrap_client_entry_points) {
  // Files in the order the threads queued them (a deque: adding one never
  // moves another that a thread is building).
  std::deque<QueuedFile> files;
  std::unordered_map<uint64_t, size_t> index_of;
  std::vector<size_t> order;
  for (resolver::Result& item : resolve_queue_) {
    index_of.emplace(linker_->queueKey(item.paths.primary.text), files.size());
    order.push_back(files.size());
    files.push_back(QueuedFile{std::move(item), {}});
  }
  resolve_queue_.clear();
  QueuedKeys queued(resolve_results_);

  const unsigned threads = std::max(1u, std::min(platform::logicalCpuCount(), kMaxBuildThreads));
  // The descriptors the file layer keeps (a directory's own, an output
  // directory's) otherwise grow the table while the threads run, each
  // growth a stall of every thread that opens a file.
  if (threads > 1) platform::reserveDescriptors(static_cast<int>(std::min<uint64_t>(
                       session_.fs().fs.file_limit / 4 * 3, kReservedDescriptors)));
  // A file whose importers scan it for its module form is read once for
  // them and for its own build, where the build keeps what it reads.
  if (cache::Fs* files = session_.fileCache(); files && !source_forms_.kept_text) {
    source_forms_.kept_text = [files, &fs = session_.fs()](std::string_view path) -> Result<std::string_view> {
      cache::Entry read = QIR_TRY(files->readFile(fs, path));
      return read.contents;
    };
  }
  while (builders_.size() < threads)
    builders_.push_back(std::make_unique<FileBuilder>(session_, *resolver_, resolve_cache_, source_forms_, *log_));
  std::vector<std::unique_ptr<fs::OutputWriter>> writers;
  for (unsigned i = 1; i < threads; ++i) writers.push_back(writer.makeSibling());

  std::mutex lock;
  std::condition_variable changed;
  size_t next = 0;
  size_t building = 0;
  platform::runInParallel(threads, [&](unsigned index) {
    FileBuilder& builder = *builders_[index];
    fs::OutputWriter& out = index == 0 ? writer : *writers[index - 1];
    // The imports of the thread's current file that were not queued before,
    // found with no lock held, and the keys of all it handed over.
    std::vector<std::pair<uint64_t, const resolver::Result*>> fresh;
    std::vector<uint64_t>* found_keys = nullptr;
    // Queues the imports from the first without a key on that were not
    // queued before; the lock is taken only when there is one.
    auto enqueue = [&](const linker::ResolveQueue& found_files) {
      fresh.clear();
      for (size_t i = found_keys->size(); i < found_files.size(); ++i) {
        const resolver::Result& found = found_files[i];
        uint64_t key = linker_->queueKey(found.paths.primary.text);
        found_keys->push_back(key);
        if (queued.insert(key)) fresh.emplace_back(key, &found);
      }
      if (fresh.empty()) return size_t{0};
      std::lock_guard hold(lock);
      for (const auto& [key, found] : fresh) {
        index_of.emplace(key, files.size());
        files.push_back(QueuedFile{*found, {}});
      }
      return fresh.size();
    };
    // A file's imports are queued once it is linked, while it is printed
    // and written: the first files of a build otherwise kept the other
    // threads waiting through every step of theirs. One waiting thread is
    // woken per new file.
    const FileBuilder::ShareFound share = [&](const linker::ResolveQueue& found) {
      for (size_t added = enqueue(found); added > 0; --added) changed.notify_one();
    };
    std::unique_lock hold(lock);
    for (;;) {
      changed.wait(hold, [&] { return next < files.size() || building == 0; });
      if (next == files.size()) break;
      QueuedFile& file = files[next++];
      ++building;
      hold.unlock();
      file.built.log.level = log_->level;
      found_keys = &file.found_keys;
      builder.build(file.result, wrap_client_entry_points, out, file.built, share);
      hold.lock();
      --building;
      // Every waiting thread once the work is done; the wakes go out with
      // the lock released, so that the woken do not wait for it at once.
      if (next == files.size() && building == 0) {
        hold.unlock();
        changed.notify_all();
        hold.lock();
      }
    }
    changed.notify_all();
  });
  for (const auto& [key, index] : index_of) resolve_results_.insert(key);

  // The one-thread order: each file's imports, first seen, after the files
  // queued before them (files queued by an earlier call are not here).
  std::vector<bool> placed(files.size(), false);
  for (size_t i : order) placed[i] = true;
  size_t outputs = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const QueuedFile& file = files[order[i]];
    outputs += file.built.outputs.size();
    // Keys beyond `found` belong to imports shared before the file failed.
    const size_t found = std::min(file.found_keys.size(), file.built.found);
    for (uint64_t key : std::span(file.found_keys).first(found)) {
      auto it = index_of.find(key);
      if (it == index_of.end() || placed[it->second]) continue;
      placed[it->second] = true;
      order.push_back(it->second);
    }
  }
  output_files_.reserve(output_files_.size() + outputs + 1);
  staged_.reserve(staged_.size() + outputs + 1);
  for (size_t i : order) {
    BuiltFile& built = files[i].built;
    for (options::OutputFile& out : built.outputs) output_files_.push_back(std::move(out));
    for (fs::OutputWriter::Staged& out : built.staged) staged_.push_back(std::move(out));
    (void)built.log.appendTo(*log_);
    if (built.runtime_needed) runtime_needed_ = true;
  }

  if (runtime_needed_) {
    std::string_view script = runtime::script();
    staged_.push_back(QIR_TRY(writer.stage("__runtime.js", script)));
    options::OutputFile runtime_file;
    runtime_file.loader = options::Loader::js;
    runtime_file.input = fs::Path::init("__runtime.js");
    runtime_file.path = fs::Path::init("__runtime.js");
    runtime_file.size = script.size();
    runtime_file.value.kind = options::OutputFileContents::Kind::move;
    runtime_file.value.file.pathname = "__runtime.js";
    output_files_.push_back(std::move(runtime_file));
  }
  return success();
}

Result<void> Bundler::nameOutputs(fs::OutputWriter& writer) {
  // Shares of up to kShare outputs of one directory each, taken by every
  // thread with a writer of its own (for its hidden names): threads naming
  // files of one directory at once wait on each other for it, and the names
  // come in a burst at the end of the build.
  constexpr size_t kShare = 64;
  std::vector<size_t> by_directory(staged_.size());
  std::iota(by_directory.begin(), by_directory.end(), size_t{0});
  std::stable_sort(by_directory.begin(), by_directory.end(),
                   [&](size_t a, size_t b) { return staged_[a].dir_fd < staged_[b].dir_fd; });
  std::vector<std::pair<size_t, size_t>> shares;
  for (size_t at = 0; at < by_directory.size();) {
    size_t end = at + 1;
    const int dir = staged_[by_directory[at]].dir_fd;
    while (end < by_directory.size() && end - at < kShare && staged_[by_directory[end]].dir_fd == dir) ++end;
    shares.emplace_back(at, end);
    at = end;
  }
  const unsigned threads = static_cast<unsigned>(
      std::clamp<size_t>(shares.size() / 4, 1, std::min(platform::logicalCpuCount(), kMaxBuildThreads)));
  std::vector<std::unique_ptr<fs::OutputWriter>> writers;
  for (unsigned i = 1; i < threads; ++i) writers.push_back(writer.makeSibling());
  // The first output (by place) whose step failed, and its error; with
  // `stop`, no share is begun after a failure.
  struct Failure {
    size_t at = SIZE_MAX;
    Error error = Error::None;
  };
  auto eachFile = [&](Result<void> (fs::OutputWriter::*step)(fs::OutputWriter::Staged&), bool stop, unsigned count) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    Failure first;
    platform::runInParallel(count, [&](unsigned index) {
      fs::OutputWriter& out = index == 0 ? writer : *writers[index - 1];
      for (size_t share = next.fetch_add(1); share < shares.size() && !(stop && failed.load());
           share = next.fetch_add(1)) {
        for (size_t k = shares[share].first; k < shares[share].second; ++k) {
          const size_t i = by_directory[k];
          Result<void> done = (out.*step)(staged_[i]);
          if (done.ok()) continue;
          failed.store(true);
          std::lock_guard hold(lock);
          if (i < first.at) first = Failure{i, done.error()};
        }
      }
    });
    return first;
  };
  auto say = [&](const Failure& failure) {
    (void)log_->addErrorFmt(nullptr, logger::Loc::empty(), "Cannot write \"{s}\": {s}",
                            std::string_view(staged_[failure.at].path), errorName(failure.error));
  };
  if (Failure failure = eachFile(&fs::OutputWriter::link, true, threads); failure.error != Error::None) {
    say(failure);
    dropOutputs(writer);
    return failure.error;
  }
  // Every output has its name or a hidden one beside its old file: only now
  // is an old file replaced. One that cannot be stays as it was; the others
  // are all replaced. Into a new directory there is nothing to replace.
  const bool replaces = std::any_of(staged_.begin(), staged_.end(),
                                    [](const fs::OutputWriter::Staged& staged) { return !staged.temp.empty(); });
  Failure failure = eachFile(&fs::OutputWriter::replace, false, replaces ? threads : 1);
  if (failure.error != Error::None) say(failure);
  staged_.clear();
  if (failure.error != Error::None) return failure.error;
  return success();
}

void Bundler::dropOutputs(fs::OutputWriter& writer) {
  for (fs::OutputWriter::Staged& staged : staged_) writer.discard(staged);
  staged_.clear();
  writer.removeMadeDirectories();
}

}  // namespace qir::bundler
