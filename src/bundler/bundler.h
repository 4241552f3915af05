#pragma once
// The bundler: the working context of a build. It owns the settings, the
// resolver and the linker, the queue of files still to build and the
// outputs. Entry points are resolved and queued; each queued file is read,
// parsed, linked (which queues the files it imports) and printed, and
// becomes one output file below the output directory, at the place where
// the linker's import paths expect it.

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "api/schema.h"
#include "cache/cache.h"
#include "css_scanner/css_bundler.h"
#include "env_loader/env_loader.h"
#include "bundler/build_file.h"
#include "bundler/client_entry.h"
#include "bundler/file_builder.h"
#include "bundler/tsconfig_reading.h"
#include "fs/fs.h"
#include "fs/output_writer.h"
#include "global/error.h"
#include "js_printer/writer.h"
#include "linker/linker.h"
#include "linker/parse_result.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "options/output_file.h"
#include "resolver/resolver.h"
#include "router/router.h"
#include "watcher/watcher.h"

namespace qir::bundler {

/// The path an entry point is resolved by from the working directory: a
/// bare name is a file there, not a package.
std::string entryPointPath(std::string_view entry);

class Bundler {
 public:
  /// A bundler on the transform options for `use`: the process file system
  /// (rooted at the working directory), the bundle options, a resolver and
  /// a linker. `caches_files`: the build's bundler that keeps every file it
  /// read and gives copied assets content-hashed names.
  static Result<std::unique_ptr<Bundler>> init(logger::Log& log, const api::TransformOptions& args,
                                               options::OptionsUse use, bool caches_files = false);
  Bundler(const Bundler&) = delete;
  Bundler& operator=(const Bundler&) = delete;

  /// A private bundler for another thread: the same settings, file system
  /// and process-wide resolver caches (and their locks), its own resolver,
  /// linker, buffers and queue, reporting to `log`. Made on the thread that
  /// uses this bundler.
  Result<std::unique_ptr<Bundler>> copyFor(logger::Log& log) const;

  /// Resolves each entry point from the working directory and queues it
  /// once; an entry point that does not resolve is reported and skipped.
  /// The number queued.
  size_t enqueueEntryPoints(const std::vector<std::string>& entry_points);

  /// Builds every queued file, and every file they import, into `writer`,
  /// on every CPU the process may use. Outputs and messages come in the
  /// order of a one-thread build (each file's imports queued after the
  /// files before it), so every thread count gives the same build. A file
  /// that fails is reported in the log and the build goes on. With
  /// `wrap_client_entry_points`, every page entry point also gets its client
  /// entry module.
  Result<void> processResolveQueue(fs::OutputWriter& writer, bool wrap_client_entry_points = false);

  /// The loader of `path` by its extension; `file` when it has none listed.
  options::Loader loaderOf(std::string_view path) const;

  /// What this bundler's builds of one file read.
  BuildSession session() const { return BuildSession(options, *fs, file_cache.get(), tsconfig.get()); }

  /// What the serving build of one file printed.
  struct Served {
    /// The module's text: a view of the calling thread's print buffer,
    /// valid until the thread's next serving build.
    std::string_view body;
    /// The file did not parse or could not be read (the log says why).
    bool failed = false;
    /// A module was printed (an external file prints nothing).
    bool printed = false;
  };
  /// The development server's build of one requested file: parsed, its
  /// imports linked to URLs (nothing else is built), and printed into
  /// memory for the server's answer. A stylesheet is joined with the
  /// stylesheets it imports, each watched by `watcher` (when given).
  Result<Served> buildWithResolveResult(const resolver::Result& result, options::Loader loader,
                                        watcher::Watcher* watcher = nullptr, const ClientEntryPoint* entry = nullptr);

  /// Looks up the framework package the options name (first as
  /// "qir-framework-" and the name, for a bare name) and takes its entry
  /// points and its routes; once.
  Result<void> configureFramework(bool load_defines);
  /// The framework, then the router: from the routes directory when routes
  /// are on (MissingRouteDir when it does not exist), else from a single
  /// entry point that names a directory. With `load_defines`, the defines
  /// are configured after it, whatever became of the router.
  Result<void> configureRouter(bool load_defines);
  /// The define table again, with the `.env` files and the process
  /// environment when the environment settings (the framework's, once it is
  /// configured) take variables; once.
  Result<void> configureDefines();
  /// The framework's client or server entry resolved from the working
  /// directory; none without a framework or without that entry.
  Result<std::optional<resolver::Result>> configureFrameworkWithResolveResult(bool client);

  /// Resolves the modules that --inject names, from the working directory
  /// like entry points, into the options' inject list: every module this
  /// bundler builds imports them first. One that does not resolve is an
  /// error in the log (ModuleNotFound).
  Result<void> configureInject();

  /// Points the bundler, its resolver and its linker at `log`.
  void setLog(logger::Log& log);

  /// Nanoseconds spent parsing, over every thread.
  __int128 parseTime() const;

  /// The filesystem router, once configureRouter found routes.
  std::optional<router::Router> router;
  /// The router's directory is the single entry point (which then names
  /// no file to build).
  bool routes_from_entry_point = false;

  /// Whether a built module imports the runtime script.
  bool runtime_needed = false;

  /// The file system on the working directory: the bundler's own (and its
  /// copies'), so that bundlers on two directories live in one process.
  fs::FileSystem* fs = nullptr;
  logger::Log* log = nullptr;
  options::BundleOptions options;
  std::unique_ptr<resolver::Resolver> resolver;
  /// The TypeScript settings of each file (--tsconfig-override, else the
  /// file's tsconfig.json).
  std::unique_ptr<TsconfigReading> tsconfig;
  linker::ResolveQueue resolve_queue;
  linker::ResolveResults resolve_results;
  std::unique_ptr<linker::Linker> linker;
  /// Resolutions shared by the threads of a build.
  linker::ResolveCache resolve_cache;
  std::vector<options::OutputFile> output_files;
  /// The contents of every file read, shared by the build's threads (under
  /// its lock); only in the bundler that caches files.
  std::unique_ptr<cache::Fs> file_cache;

 private:
  Bundler() = default;
  std::shared_ptr<fs::FileSystem> fs_owner_;
  Result<void> loadRouter(const resolver::DirInfo& dir);
  Result<void> configureRoutes();
  env_loader::Loader env_loader_;
  /// `path` relative to the working directory, kept (once per name: a
  /// long-lived bundler rebuilds the same files again and again).
  std::string_view relativeName(std::string_view path);
  std::unordered_set<std::string> names_;
  std::string input_buffer_;
  /// The working lists of the stylesheets the server joins.
  css_scanner::CSSBundleLists css_lists_;
  /// One per thread that has built files. They live as long as the
  /// bundler: outputs point at their texts.
  std::vector<std::unique_ptr<FileBuilder>> builders_;
};

}  // namespace qir::bundler
