#pragma once
// The single-file transform: with module resolution off, every entry point
// is read, parsed and printed on its own, its import paths left exactly as
// written. The output goes to standard output, or into a file inside the
// output directory.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/schema.h"
#include "fs/output_writer.h"
#include "global/error.h"
#include "js_printer/writer.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "options/output_file.h"

namespace qir::bundler {

/// What the transform of every entry point shares.
class Transformer {
 public:
  logger::Log* log = nullptr;
  /// The absolute working directory that relative entry points start from.
  std::string cwd;
  /// The build's settings: loaders, JSX, platform, output extensions and
  /// directory, the define table.
  options::BundleOptions bundle_options;
  /// The writer into the output directory; absent when printing to
  /// standard output.
  std::optional<fs::OutputWriter> writer;
  /// The text of the file given with --tsconfig-override: when set, it is
  /// the tsconfig of every entry point.
  std::optional<std::string> tsconfig_override;

  Transformer() = default;
  Transformer(const Transformer&) = delete;
  Transformer& operator=(const Transformer&) = delete;
  ~Transformer();

  /// Transform mode of the build command: every entry point of `args` in
  /// order, into the output directory when there are two or more or one was
  /// given, else to standard output. Stops at the first error.
  static Result<options::TransformResult> transformEntryPoints(logger::Log& log, const api::TransformOptions& args);

  /// Transforms one entry point and appends its output record. An entry
  /// point without a loader is an error that names it; a declaration file
  /// prints nothing.
  Result<void> processEntryPoint(std::string_view entry_point, std::vector<options::OutputFile>& outputs,
                                 bool close_input, const options::LoaderMap& loaders, options::Pragma& jsx);

  /// What a tsconfig.json says about the TypeScript output.
  struct TsconfigSettings {
    /// Imports used only as types are kept: compilerOptions
    /// importsNotUsedAsValues "preserve" or "error".
    bool preserve_unused_imports = false;
    /// compilerOptions.useDefineForClassFields (true when absent).
    bool use_define_for_class_fields = true;
  };
  /// The settings for the file at `abs_path`: those of the override, else of
  /// the nearest tsconfig.json (or jsconfig.json) of the file's directory or
  /// a parent.
  TsconfigSettings tsconfigFor(std::string_view abs_path);

 private:
  /// The output directory's open descriptor, or -1.
  int output_dir_fd_ = -1;
  /// A copy of `text` that lives as long as the process.
  static std::string_view keep(std::string text);
  /// Reads the entry point's file into the reused input buffer; a failure
  /// is also a message that names the entry point.
  Result<std::string_view> readEntryPoint(std::string_view entry_point, const std::string& path);

  /// The settings read from the override, once.
  std::optional<TsconfigSettings> override_settings_;
  /// Directory (absolute) to the settings of the tsconfig that applies there.
  std::unordered_map<std::string, TsconfigSettings> settings_by_dir_;
  /// Reads one tsconfig text; the defaults when it does not parse.
  TsconfigSettings readTsconfigSettings(std::string_view path, std::string contents);
  /// The input file's bytes and the printed output, reused from file to file.
  std::string input_buffer_;
  js_printer::BufferWriter print_buffer_;
};

}  // namespace qir::bundler
