#pragma once
// The module form of a project's file without a "type" to say it, as its
// importers must know it before it is built: the parser makes a file with
// module syntax an ES module and a file with a CommonJS sign a CommonJS
// body (printed as the module `__require` loads). A scan of the tokens
// tells them apart without a parse. Where it errs, it errs towards
// CommonJS: `__require` of an ES module gives its namespace, while an ES
// import of a CommonJS body would get its initialiser.

#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "global/error.h"

namespace qir::linker {

enum class SourceForm : uint8_t {
  /// An `import` or `export` statement.
  esm,
  /// No module syntax, and a name of CommonJS (`require`, `module`,
  /// `exports`, `__dirname`, `__filename`) or a top-level `return` or
  /// `this`.
  commonjs,
  /// Neither: a script, printed as an ES module of no exports.
  script,
};

/// The form of module text. With `complete` false the text is the start
/// of a file: only module syntax seen in it is an answer (none otherwise).
std::optional<SourceForm> scanSourceForm(std::string_view text, bool complete = true);

/// The form of the file at `path`, read through `buffer` (reused from call
/// to call): the first few kilobytes answer for most ES modules.
Result<SourceForm> sourceFormOfFile(std::string_view path, std::string& buffer);

/// The forms of files found by a build's threads, each file scanned once.
/// Valid while the files do not change.
class SourceFormCache {
 public:
  /// The text of a file as the build keeps it for its own read (a build
  /// that keeps the files it reads): read once for both. Without it a file
  /// is read here, through the caller's buffer.
  std::function<Result<std::string_view>(std::string_view path)> kept_text;

  /// The form of the file at `path`; a file that cannot be read is a
  /// script (its own build says why).
  SourceForm formOf(std::string_view path, std::string& buffer);

 private:
  /// By the Wyhash of the path, as the build's queue knows files.
  using Forms = std::unordered_map<uint64_t, SourceForm>;
  struct Shard {
    mutable std::shared_mutex lock;
    Forms forms;
  };
  static constexpr size_t kShards = 64;
  Shard shards_[kShards];
};

}  // namespace qir::linker
