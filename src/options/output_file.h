#pragma once
// What a build produces and where it goes: the output directory, the
// output-file record (a buffer, an open file, nothing, or a pending build)
// and the result of a whole build with the log's errors and warnings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fs/path.h"
#include "global/error.h"
#include "logger/logger.h"
#include "options/loader.h"

namespace qir::resolver {
struct Result;
}

namespace qir::options {

/// Opens the output directory `path` (relative to the working directory or
/// absolute), creating it with mode 0755 when it cannot be opened. On
/// failure prints "error: Unable to mkdir ..." or "error: Unable to open ..."
/// and ends the process with status 1.
int openOutputDir(std::string_view path);

/// The non-fatal core of openOutputDir: the descriptor, or the step that
/// failed (`mkdir_failed`) with the error.
struct OutputDirFailure {
  bool mkdir_failed;
  Error error;
};
std::variant<int, OutputDirFailure> tryOpenOutputDir(std::string_view path);

/// A file operation: an output already written, or a file to copy or send.
struct FileOperation {
  std::string_view pathname;
  int fd = 0;
  /// A second descriptor (the directory), 0 when none.
  int dir = 0;
  bool is_tmpdir = false;
  bool is_outdir = false;
  bool close_handle_on_complete = false;
  /// The responder hands the descriptor to the file watcher.
  bool autowatch = true;
};

/// What is to be written or sent.
struct OutputFileContents {
  enum class Kind : uint8_t { move = 0, copy = 1, noop = 2, buffer = 3, pending = 4 };
  Kind kind = Kind::noop;
  /// move, copy.
  FileOperation file;
  /// buffer.
  std::string buffer;
  /// pending: the resolver's result for the file still to build.
  const resolver::Result* pending = nullptr;
};

/// One output of a build. Path texts are borrowed from the caller.
struct OutputFile {
  Loader loader = Loader::js;
  /// The input path (absolute for everything the bundler builds).
  fs::Path input;
  /// The output path.
  fs::Path path;
  OutputFileContents value;
  uint64_t size = 0;
  /// Modification time, nanoseconds.
  std::optional<__int128> mtime;

  /// Bytes in memory: loader js (or `loader`), both paths the given path.
  static OutputFile initBuf(std::string buffer, std::string_view path, Loader loader = Loader::js);
  /// An open file of the public folder: loader file, the descriptor, no
  /// directory descriptor, not closed when done, watched.
  static OutputFile initFile(int fd, std::string_view path, uint64_t size);
};

/// The outcome of a build for the command line.
struct TransformResult {
  std::vector<logger::Msg> errors;
  std::vector<logger::Msg> warnings;
  std::vector<OutputFile> output_files;
  std::string base_dir;
  /// The open output directory, or -1.
  int root_dir = -1;

  /// Copies the log's errors and warnings in log order (notes, debug and
  /// verbose messages are skipped).
  static Result<TransformResult> init(std::string_view base_dir, std::vector<OutputFile> output_files,
                                      const logger::Log& log);
};

}  // namespace qir::options
