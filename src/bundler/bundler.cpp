#include "bundler/bundler.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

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

std::string_view Bundler::relativeName(std::string_view path) {
  auto relative = session_.fs().relativeTo(path);
  return *names_.emplace(relative.ok() ? *relative : path).first;
}

Result<std::unique_ptr<Bundler>> Bundler::make(const BuildSession& session, logger::Log& log,
                                               const options::BundleOptions* link_options) {
  try {
    std::unique_ptr<Bundler> bundler(new Bundler(session, log, link_options ? *link_options : session.options()));
    bundler->resolver_ = QIR_TRY(session.resolverFor(log));
    bundler->linker_ = std::make_unique<linker::Linker>(bundler->link_options_, session.fs(), log,
                                                        bundler->resolve_queue_, *bundler->resolver_,
                                                        bundler->resolve_results_);
    return bundler;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

size_t Bundler::enqueueEntryPoints(const std::vector<std::string>& entry_points) {
  size_t queued = 0;
  for (const std::string& entry : entry_points) {
    js_ast::StoreScope nodes;
    auto result = resolver_->resolve(session_.fs().top_level_dir, entryPointPath(entry), js_ast::ImportKind::entry_point);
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
};

}  // namespace

Result<void> Bundler::processResolveQueue(fs::OutputWriter& writer, bool wrap_client_entry_points) {
  // Files in the order the threads queued them (a deque: adding one never
  // moves another that a thread is building).
  std::deque<QueuedFile> files;
  std::unordered_map<uint64_t, size_t> index_of;
  // The files queued before: a one-thread build would not queue them again.
  const linker::ResolveResults queued_before = resolve_results_;
  std::vector<size_t> order;
  for (resolver::Result& item : resolve_queue_) {
    index_of.emplace(linker_->queueKey(item.paths.primary.text), files.size());
    order.push_back(files.size());
    files.push_back(QueuedFile{std::move(item), {}});
  }
  resolve_queue_.clear();

  const unsigned threads = std::max(1u, std::min(platform::logicalCpuCount(), kMaxBuildThreads));
  // The descriptors the file layer keeps (a directory's own, an output
  // directory's) otherwise grow the table while the threads run, each
  // growth a stall of every thread that opens a file.
  if (threads > 1) platform::reserveDescriptors(static_cast<int>(std::min<uint64_t>(
                       session_.fs().fs.file_limit / 2, kReservedDescriptors)));
  while (builders_.size() < threads)
    builders_.push_back(std::make_unique<FileBuilder>(session_, *resolver_, resolve_cache_));
  std::vector<std::unique_ptr<fs::OutputWriter>> writers;
  for (unsigned i = 1; i < threads; ++i) writers.push_back(writer.makeSibling());

  std::mutex lock;
  std::condition_variable changed;
  size_t next = 0;
  size_t building = 0;
  // Queues the imports not queued before; holding `lock`.
  auto enqueue = [&](const auto& found_files) {
    size_t added = 0;
    for (const resolver::Result& found : found_files) {
      uint64_t key = linker_->queueKey(found.paths.primary.text);
      if (!resolve_results_.insert(key).second) continue;
      index_of.emplace(key, files.size());
      files.push_back(QueuedFile{found, {}});
      ++added;
    }
    return added;
  };
  platform::runInParallel(threads, [&](unsigned index) {
    FileBuilder& builder = *builders_[index];
    fs::OutputWriter& out = index == 0 ? writer : *writers[index - 1];
    // A file's imports are queued once it is linked, while it is printed
    // and written: the first files of a build otherwise kept the other
    // threads waiting through every step of theirs.
    const FileBuilder::ShareFound share = [&](const linker::ResolveQueue& found) {
      size_t added;
      {
        std::lock_guard early(lock);
        added = enqueue(found);
      }
      for (; added > 0; --added) changed.notify_one();
    };
    std::unique_lock hold(lock);
    for (;;) {
      changed.wait(hold, [&] { return next < files.size() || building == 0; });
      if (next == files.size()) break;
      QueuedFile& file = files[next++];
      ++building;
      hold.unlock();
      file.built.log.level = log_->level;
      builder.build(file.result, wrap_client_entry_points, out, file.built, &share);
      hold.lock();
      size_t added = enqueue(file.built.found);
      --building;
      // One waiting thread per new file; all of them once the work is done.
      if (next == files.size() && building == 0) {
        changed.notify_all();
      } else {
        for (size_t i = 0; i < added; ++i) changed.notify_one();
      }
    }
    changed.notify_all();
  });

  // The one-thread order: each file's imports, first seen, after the files
  // queued before them.
  linker::ResolveResults seen = queued_before;
  for (size_t i = 0; i < order.size(); ++i) {
    for (const resolver::Result& found : files[order[i]].built.found) {
      uint64_t key = linker_->queueKey(found.paths.primary.text);
      if (seen.insert(key).second) order.push_back(index_of.at(key));
    }
  }
  for (size_t i : order) {
    BuiltFile& built = files[i].built;
    for (options::OutputFile& out : built.outputs) output_files_.push_back(std::move(out));
    (void)built.log.appendTo(*log_);
    if (built.runtime_needed) runtime_needed_ = true;
  }

  if (runtime_needed_) {
    std::string_view script = runtime::script();
    QIR_TRY_VOID(writer.write("__runtime.js", script));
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

}  // namespace qir::bundler
