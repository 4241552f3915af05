#pragma once
// Environment variables for the define table: the `.env` tokenizer with its
// `$NAME` expansion, the parser that fills the variable map, and the loader
// that reads the process environment and the `.env` files of the project
// directory, then turns the variables into `process.env.NAME` defines.
//
// Precedence for one name: the process environment, then `.env.local`, then
// `.env.development` or `.env.production`, then `.env`; within one file the
// first line wins.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "global/error.h"
#include "global/writer.h"

namespace qir::fs {
class FileSystem;
class RealFS;
class DirEntry;
}  // namespace qir::fs

namespace qir::env_loader {

/// One variable: its value text and, for a quoted `.env` value, the quote
/// character its text starts with (0 otherwise). The quotes stay in the text;
/// the define table strips them.
struct Value {
  std::string_view text;
  char quote = 0;
};

/// Name to value, in insertion order. Names and unexpanded values are views
/// into the texts they were read from (which must outlive the map); copies
/// made with `own` live as long as the map.
class Map {
 public:
  Map() = default;
  Map(Map&&) = default;
  Map& operator=(Map&&) = default;
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;

  const Value* get(std::string_view name) const;
  bool contains(std::string_view name) const { return index_.count(name) != 0; }
  /// Sets or replaces the value of `name`.
  void put(std::string_view name, Value value);
  /// Stores `value` unless `name` is already there; whether it stored.
  bool putIfAbsent(std::string_view name, Value value);
  size_t size() const { return entries_.size(); }
  const std::pair<std::string_view, Value>& at(size_t i) const { return entries_[i]; }
  /// A copy of `text` that lives as long as the map.
  std::string_view own(std::string_view text);

 private:
  std::vector<std::pair<std::string_view, Value>> entries_;
  std::unordered_map<std::string_view, size_t> index_;
  std::deque<std::string> owned_;
};

/// One token of the tokenizer: views into the source text.
struct EnvPair {
  std::string_view name;
  std::string_view value;
  /// The value holds a `$` reference to expand.
  bool needs_expansion = false;
  /// '"' or '\'' for a quoted value, else 0.
  char quote = 0;
};

/// Size of the buffer that receives an expanded value; longer results are cut.
inline constexpr size_t kNestedValueBufferSize = 4096;

/// Tokenizer over one `.env` text. Never reports an error: anything it does
/// not understand is skipped. A byte that is not part of valid UTF-8 is one
/// opaque character (part of a value, skipped between pairs).
class Lexer {
 public:
  explicit Lexer(std::string_view contents) : contents_(contents) {}

  /// The next pair, or nullopt at the end of the text (or at a NUL byte
  /// between pairs).
  std::optional<EnvPair> next();

  /// Writes `value` to `out` with each `$NAME` replaced by the value of NAME
  /// in `map` (nothing when absent). A backslash keeps itself and the next
  /// byte. Writing stops when `out` is full.
  static void eatNestedValue(const Map& map, FixedBufferWriter& out, std::string_view value);

  /// The code point that stands for one opaque byte.
  static constexpr int32_t kOpaque = 0x110000;

 private:
  /// Decodes the code point at `end_` into `cp_` and advances.
  void step();
  void skipComment();
  std::optional<EnvPair> readValue(std::string_view name);

  std::string_view contents_;
  /// Offset of the next code point to decode.
  size_t end_ = 0;
  /// Offset of the current code point.
  size_t start_ = 0;
  /// The current code point; -1 at the end of input.
  int32_t cp_ = -1;
  bool started_ = false;
  bool has_nested_value_ = false;
};

/// Stores every pair of one `.env` text into a map.
struct Parser {
  /// The first value stored for a name wins over later ones.
  static void parse(std::string_view contents, Map& map);
};

/// Which middle file `Loader::load` reads.
enum class DotEnvKind : uint8_t { development, production };

/// The variables of the process environment and the project's `.env` files.
class Loader {
 public:
  Loader() = default;
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  /// The four files, in report order.
  enum FileIndex : uint8_t { kLocal = 0, kDevelopment = 1, kProduction = 2, kEnv = 3 };
  static constexpr std::string_view kFileNames[4] = {".env.local", ".env.development", ".env.production", ".env"};

  /// Copies the process environment (`envp`, else `environ`) into the map;
  /// a second call does nothing. Each entry is split at its first '='; its
  /// value is taken as it is. A later entry of the same name wins.
  void loadProcess(char** envp = nullptr);

  /// Reads the `.env` files that `dir` (the listing of the project
  /// directory) holds, then prints the report line to standard error.
  Result<void> load(fs::RealFS& fs, const fs::DirEntry& dir, DotEnvKind kind);
  /// `load` without the report line; the wall-clock start time in `*start_ns`.
  Result<void> loadFiles(fs::RealFS& fs, const fs::DirEntry& dir, DotEnvKind kind);

  /// The whole loading step of a build: the process environment, then the
  /// `.env` files of the file system's top-level directory (listed through
  /// its cache) with the report line. A directory that cannot be listed
  /// loads no files.
  Result<void> loadAll(fs::FileSystem& fs, DotEnvKind kind);

  /// The report line since `start_ns` on standard error (nothing when no
  /// file was tried), then the console is flushed.
  void printLoaded(int64_t start_ns) const;
  /// The report line for an elapsed time into `w`:
  /// `[0.52ms] ".env.local", ".env"` and a line feed.
  void writeLoaded(Writer& w, double elapsed_ms, bool colors) const;

  Map map;
  bool loaded[4] = {false, false, false, false};
  bool did_load_process = false;

 private:
  /// Contents of every file read; the map's views point into them.
  std::vector<std::unique_ptr<char[]>> sources_;
};

/// `text` as a JSON string literal: quotes around, and '"', '\\' and control
/// characters escaped.
std::string jsonStringLiteral(std::string_view text);

/// A variable's value as the user meant it: the quotes of a quoted `.env`
/// value removed.
std::string_view unquotedValue(const Value& value);

}  // namespace qir::env_loader
