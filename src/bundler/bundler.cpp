#include "bundler/bundler.h"

#include <unistd.h>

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
  auto relative = fs->relativeTo(path);
  return *names_.emplace(relative.ok() ? *relative : path).first;
}

Result<std::unique_ptr<Bundler>> Bundler::init(logger::Log& log, const api::TransformOptions& args,
                                               options::OptionsUse use, bool caches_files) {
  std::unique_ptr<Bundler> bundler(new Bundler());
  bundler->log = &log;
  bundler->fs_owner_ = QIR_TRY(fs::FileSystem::make(QIR_TRY(options::workingDirectoryOf(args))));
  bundler->fs = bundler->fs_owner_.get();
  options::LoadedBundle bundle;
  if (std::optional<options::BundleFile> file = QIR_TRY(options::bundleFileFor(*bundler->fs, args, use)))
    bundle = node_module_bundle::openProjectBundle(*file);
  bundler->options = QIR_TRY(options::BundleOptions::fromApi(*bundler->fs, log, args, use, &bundle));
  options::BundleOptions& opts = bundler->options;
  (void)fs::RealFS::adjustUlimit();

  bundler->resolver = std::make_unique<resolver::Resolver>(opts, bundler->fs, &log, caches_files);
  bundler->tsconfig =
      std::make_unique<TsconfigReading>(*bundler->resolver, log, *bundler->fs, bundler->options.tsconfig_override);
  if (caches_files) bundler->file_cache = std::make_unique<cache::Fs>(cache::FsForm::content_map);
  bundler->linker = std::make_unique<linker::Linker>(opts, *bundler->fs, log, bundler->resolve_queue,
                                                     *bundler->resolver, bundler->resolve_results);
  return bundler;
}

Result<std::unique_ptr<Bundler>> Bundler::copyFor(logger::Log& to) const {
  try {
    std::unique_ptr<Bundler> copy(new Bundler());
    copy->fs_owner_ = fs_owner_;
    copy->fs = fs;
    copy->log = &to;
    copy->options = options;
    copy->resolver = std::make_unique<resolver::Resolver>(resolver->opts, fs, &to, resolver->caches_files,
                                                          resolver->dir_cache);
    copy->resolver->directory_watch_hook = resolver->directory_watch_hook;
    if (tsconfig) copy->tsconfig = std::make_unique<TsconfigReading>(*tsconfig, *copy->resolver);
    copy->linker = std::make_unique<linker::Linker>(copy->options, *fs, to, copy->resolve_queue, *copy->resolver,
                                                    copy->resolve_results);
    copy->linker->css_import_callback = linker->css_import_callback;
    return copy;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

namespace {

/// A bare name given on the command line is a file of the working
/// directory, not a package, when such a file exists.
std::string asPathFromTopLevel(const fs::FileSystem& fs, std::string_view given) {
  std::string path(given);
  if (path.starts_with('/') || path.starts_with("./") || path.starts_with("../")) return path;
  std::string local = std::string(fs.top_level_dir) + path;
  return ::access(local.c_str(), F_OK) == 0 ? "./" + path : path;
}

}  // namespace

Result<void> Bundler::configureInject() {
  options.inject.clear();
  for (const std::string& given : options.user_inject) {
    js_ast::StoreScope nodes;
    auto result = resolver->resolve(fs->top_level_dir, asPathFromTopLevel(*fs, given), js_ast::ImportKind::stmt);
    if (!result.ok() || result->is_external || !result->paths.primary.isFile()) {
      (void)log->addErrorFmt(nullptr, logger::Loc::empty(), "Could not resolve the module to inject \"{s}\"",
                             std::string_view(given));
      return Error::ModuleNotFound;
    }
    options.inject.emplace_back(result->paths.primary.text);
  }
  return success();
}

std::string entryPointPath(std::string_view entry) {
  if (entry.starts_with('/') || entry.starts_with("./") || entry.starts_with("../")) return std::string(entry);
  return "./" + std::string(entry);
}

size_t Bundler::enqueueEntryPoints(const std::vector<std::string>& entry_points) {
  size_t queued = 0;
  for (const std::string& entry : entry_points) {
    js_ast::StoreScope nodes;
    auto result = resolver->resolve(fs->top_level_dir, entryPointPath(entry), js_ast::ImportKind::entry_point);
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

options::Loader Bundler::loaderOf(std::string_view path) const {
  return options.loaderFor(options::extensionOf(path));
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
  const linker::ResolveResults queued_before = resolve_results;
  std::vector<size_t> order;
  for (resolver::Result& item : resolve_queue) {
    index_of.emplace(linker->queueKey(item.paths.primary.text), files.size());
    order.push_back(files.size());
    files.push_back(QueuedFile{std::move(item), {}});
  }
  resolve_queue.clear();

  const unsigned threads = std::max(1u, std::min(platform::logicalCpuCount(), kMaxBuildThreads));
  const BuildSession built_for = session();
  while (builders_.size() < threads)
    builders_.push_back(std::make_unique<FileBuilder>(built_for, *resolver, resolve_cache));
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
      uint64_t key = linker->queueKey(found.paths.primary.text);
      if (!resolve_results.insert(key).second) continue;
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
      file.built.log.level = log->level;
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
      uint64_t key = linker->queueKey(found.paths.primary.text);
      if (seen.insert(key).second) order.push_back(index_of.at(key));
    }
  }
  for (size_t i : order) {
    BuiltFile& built = files[i].built;
    for (options::OutputFile& out : built.outputs) output_files.push_back(std::move(out));
    (void)built.log.appendTo(*log);
    if (built.runtime_needed) runtime_needed = true;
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

}  // namespace qir::bundler
