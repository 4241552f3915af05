#pragma once
// The single-file transform: with module resolution off, every entry point
// is read, parsed and printed on its own, its import paths left exactly as
// written. The output goes to standard output, or into a file inside the
// output directory.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "global/error.h"
#include "js_parser/module_ast.h"
#include "js_printer/writer.h"
#include "logger/logger.h"
#include "options/defines.h"
#include "options/jsx.h"
#include "options/loader.h"
#include "options/output_file.h"
#include "options/output_path.h"

namespace qir::bundler {

/// What the transform of every entry point shares.
class Transformer {
 public:
  logger::Log* log = nullptr;
  /// The absolute working directory that relative entry points start from.
  std::string cwd;
  std::shared_ptr<options::DefineTable> define;

  /// The open output directory, or -1 to print to standard output.
  int output_dir_fd = -1;
  /// The output directory's absolute path (its real path when it exists).
  std::string output_dir;
  /// Source extension to output extension, for files placed in the output
  /// directory.
  options::OutExtensionMap out_extensions;
  /// Device and inode of a file, which tell two paths of one file apart
  /// from two files without resolving either path.
  struct FileId {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator==(const FileId&) const = default;
  };
  /// An entry point's file and its absolute path.
  struct InputFile {
    FileId id;
    std::string path;
  };
  /// Every entry point's file: no output may replace one of them.
  std::vector<InputFile> inputs;
  /// The text of the file given with --tsconfig-override: when set, it is
  /// the tsconfig of every entry point.
  std::optional<std::string> tsconfig_override;

  Transformer() = default;
  Transformer(const Transformer&) = delete;
  Transformer& operator=(const Transformer&) = delete;
  ~Transformer();

  /// Transforms one entry point and appends its output record. A file whose
  /// extension has no loader is skipped without error.
  Result<void> processEntryPoint(std::string_view entry_point, std::vector<options::OutputFile>& outputs,
                                 bool close_input, const options::LoaderMap& loaders, options::Pragma& jsx);

  /// Whether TypeScript in the file at `abs_path` keeps imports used only as
  /// types: compilerOptions.importsNotUsedAsValues "preserve" or "error" in
  /// the override, else in the nearest tsconfig.json (or jsconfig.json) of
  /// the file's directory or a parent.
  bool preserveUnusedImports(std::string_view abs_path);

 private:
  /// Writes `code` to the file `relative` inside the output directory,
  /// creating the directories on the way, never through a symbolic link.
  Result<void> writeOutputFile(std::string_view relative, std::string_view code);
  /// `PathAlreadyExists` (and a message in the log) when the file
  /// `relative` inside the output directory is one of the inputs.
  Result<void> checkNotAnInput(std::string_view relative);
  /// A copy of `text` that lives as long as the process.
  static std::string_view keep(std::string text);

  /// The output directory last written into (relative, without its
  /// trailing slash) and its open descriptor (-1: none): consecutive
  /// outputs mostly share one, so it is walked to and created once.
  /// The setting read from the override, once.
  std::optional<bool> override_preserve_;
  /// Directory (absolute) to the setting of the tsconfig that applies there.
  std::unordered_map<std::string, bool> preserve_by_dir_;
  /// Reads one tsconfig text; false when it does not parse.
  bool readPreserveSetting(std::string_view path, std::string contents);
  std::string cached_dir_;
  int cached_dir_fd_ = -1;
  /// The input file's bytes and the printed output, reused from file to file.
  std::string input_buffer_;
  js_printer::BufferWriter print_buffer_;
  /// Walks from the output directory down to `dir` (relative), creating
  /// what is missing, never following a symbolic link; caches the result.
  Result<int> openOutputSubdir(std::string_view dir);
};

/// Prints a parsed module as JavaScript into `out`.
Result<void> printModule(const js_parser::ModuleAst& ast, const logger::Source& source, std::string& out);
/// Prints a parsed module into `buffer` (emptied first); `out` views the
/// text, valid until the buffer is printed into again.
Result<void> printModule(const js_parser::ModuleAst& ast, const logger::Source& source,
                         js_printer::BufferWriter& buffer, std::string_view& out);

}  // namespace qir::bundler
