#pragma once
// The single-file transform: with module resolution off, every entry point
// is read, parsed and printed on its own, its import paths left exactly as
// written. The output goes to standard output, or into a file inside the
// output directory.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/schema.h"
#include "bundler/build_file.h"
#include "bundler/build_session.h"
#include "fs/output_writer.h"
#include "global/error.h"
#include "js_printer/writer.h"
#include "logger/logger.h"
#include "options/bundle_options.h"

namespace qir::bundler {

/// What the transform of every entry point shares.
class Transformer {
 public:
  Transformer() = default;
  Transformer(const Transformer&) = delete;
  Transformer& operator=(const Transformer&) = delete;
  ~Transformer();

  /// What the transform of one entry point made: a few words, kept for
  /// every entry point until the outputs are listed (an output record each
  /// would take most of a large transform's memory meanwhile).
  struct Made {
    /// The entry point as given.
    std::string_view input;
    /// The output's path below the output directory; empty when the code
    /// went to standard output.
    std::string_view path;
    uint64_t size = 0;
    options::Loader loader = options::Loader::js;
  };

  /// Transform mode of the build command: every entry point of `args`,
  /// into the output directory when there are two or more or one was given,
  /// else to standard output. Into a directory the entry points are
  /// transformed on every CPU the process may use; outputs and messages come
  /// in the order of the entry points all the same. Ends with the error of
  /// the first entry point that fails, after the messages of those before it
  /// and its own; the outputs of the entry points before it are written,
  /// none of those after it. What each entry point made, in their order
  /// (declaration files make nothing); its texts are texts of `log`, which
  /// outlives the result.
  static Result<std::vector<Made>> transformEntryPoints(logger::Log& log, const api::TransformOptions& args);

 private:
  /// The entry points shared out over the threads, their outputs named in
  /// the entry points' order (transformer.cpp).
  class Run;

  /// What one thread transforms with: the input and print buffers, reused
  /// from file to file, and its writer into the output directory.
  struct Scratch {
    std::string input;
    js_printer::BufferWriter print;
    fs::OutputWriter* writer = nullptr;
    /// The output of the last entry point, written but not yet named.
    std::unique_ptr<fs::OutputWriter::Staged> staged;
    /// The texts that the results and the messages of this thread's entry
    /// points name (the entry point as given, the output's path), until the
    /// build's log takes them.
    logger::Log texts;
  };

  /// The working directory, the session and the injected modules of `args`;
  /// the output directory opened when the outputs go there.
  Result<void> setUp(logger::Log& log, const api::TransformOptions& args, bool to_directory);
  /// Makes the output directory (and its parents) and the writer into it.
  void openOutputDirectory();

  /// Transforms one entry point: what it made, or none for a declaration
  /// file (which prints nothing). Messages go to `log`; the texts that the
  /// result and the messages name go to `scratch.texts`. An entry point
  /// without a loader is an error that names it.
  Result<std::optional<Made>> processEntryPoint(std::string_view entry_point, Scratch& scratch, logger::Log& log,
                                                const options::LoaderMap& loaders);
  /// Reads the entry point's file into `buffer`; a failure is also a
  /// message in `log` that names the entry point.
  Result<std::string_view> readEntryPoint(std::string_view entry_point, const std::string& path,
                                          std::string& buffer, logger::Log& log);
  /// The imports --inject adds to the file at `path` (absolute), by their
  /// paths from its directory: none for JSON or an injected module itself.
  Result<std::vector<std::string>> importsToInject(const std::string& path, options::Loader loader) const;

  /// The absolute working directory that relative entry points start from.
  std::string cwd_;
  /// The writer into the output directory; absent when printing to
  /// standard output.
  std::optional<fs::OutputWriter> writer_;
  /// The modules --inject names, as absolute paths from the working
  /// directory (nothing is resolved here): each file imports them first,
  /// by its path from the file's directory.
  std::vector<std::string> inject_;
  /// The output directory's open descriptor, or -1.
  int output_dir_fd_ = -1;
  /// The file system, the settings (loaders, JSX, platform, output
  /// extensions and directory, the define table) and each file's
  /// TypeScript settings.
  std::unique_ptr<const BuildSession> session_;
};

}  // namespace qir::bundler
