#pragma once
// The bundler: the working context of a build on a session. It owns its
// resolver and linker, the queue of files still to build, the threads'
// builders and the outputs. Entry points are resolved and queued; each
// queued file is read, parsed, linked (which queues the files it imports)
// and printed, and becomes one output file below the output directory, at
// the place where the linker's import paths expect it.

#include <memory>
#include <string>
#include <vector>

#include "bundler/build_file.h"
#include "bundler/build_session.h"
#include "bundler/file_builder.h"
#include "fs/fs.h"
#include "fs/output_writer.h"
#include "global/error.h"
#include "linker/linker.h"
#include "linker/parse_result.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "options/output_file.h"
#include "resolver/resolver.h"

namespace qir::bundler {

class Bundler {
 public:
  /// A bundler of `session`'s files whose builds report to `log`, with a
  /// resolver and a linker of its own. Its linker writes import paths by
  /// `link_options` (the session's settings when null).
  static Result<std::unique_ptr<Bundler>> make(const BuildSession& session, logger::Log& log,
                                               const options::BundleOptions* link_options = nullptr);
  Bundler(const Bundler&) = delete;
  Bundler& operator=(const Bundler&) = delete;

  const BuildSession& session() const { return session_; }
  /// The settings this bundler's linker writes import paths by: the
  /// session's, or those made for a hot-reload client's page.
  const options::BundleOptions& linkOptions() const { return link_options_; }
  resolver::Resolver& resolver() { return *resolver_; }
  linker::Linker& linker() { return *linker_; }
  logger::Log& log() const { return *log_; }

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
  /// The outputs of the builds so far, handed over.
  std::vector<options::OutputFile> takeOutputFiles() { return std::move(output_files_); }
  /// The outputs are written as they are built but named only here, once
  /// the whole build succeeded: every one appears, on every CPU, or (after
  /// a message) none does and the directory is as it was. A file that
  /// replaces an old one is named last.
  Result<void> nameOutputs(fs::OutputWriter& writer);
  /// A failed build leaves the output directory as it was: its outputs and
  /// the directories made for them go.
  void dropOutputs(fs::OutputWriter& writer);

  /// Nanoseconds spent resolving and parsing, over every thread.
  int64_t resolveTime() const { return resolver_->elapsed; }
  __int128 parseTime() const;

 private:
  Bundler(const BuildSession& session, logger::Log& log, const options::BundleOptions& link_options)
      : session_(session), log_(&log), link_options_(link_options) {}

  const BuildSession& session_;
  logger::Log* log_;
  options::BundleOptions link_options_;
  std::unique_ptr<resolver::Resolver> resolver_;
  std::unique_ptr<linker::Linker> linker_;
  linker::ResolveQueue resolve_queue_;
  linker::ResolveResults resolve_results_;
  /// Resolutions shared by the threads of a build.
  linker::ResolveCache resolve_cache_;
  /// The module forms of the project's files, shared by the same threads.
  linker::SourceFormCache source_forms_;
  std::vector<options::OutputFile> output_files_;
  /// The outputs' files, written but not yet named.
  std::vector<fs::OutputWriter::Staged> staged_;
  /// Whether a built module imports the runtime script.
  bool runtime_needed_ = false;
  /// One per thread that has built files. They live as long as the
  /// bundler: outputs point at their texts.
  std::vector<std::unique_ptr<FileBuilder>> builders_;
};

}  // namespace qir::bundler
