#pragma once
// The table-driven parser of the process arguments. A caller declares a
// constant table of parameters; the table is turned into its parse form at
// compile time, so every lookup of a parameter by name is a constant slot
// number and nothing is searched by name after parsing.
//
//   inline constexpr clap::Table kParams{std::array{
//       clap::ParameterSpec{.description = "...", .value_name = "STR",
//                           .short_name = 'o', .long_name = "outdir",
//                           .arity = clap::ValueArity::single}, ...}};
//   constexpr size_t kOutdir = kParams.single("outdir");
//   auto args = clap::parse(kParams.view(), iter, &diag);
//   args->single(kOutdir);
//
// Values are views into the argument vector; no argument text is copied.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "global/error.h"

namespace qir::clap {

/// How many values a parameter takes.
enum class ValueArity : uint8_t {
  flag = 0,    ///< none
  single = 1,  ///< one; the last occurrence wins
  list = 2,    ///< one per occurrence, all kept
};

/// One declared row of a parameter table. A row with neither a short nor a
/// long name receives the positional arguments.
struct ParameterSpec {
  std::string_view description;
  /// Shown between angle brackets by `help`.
  std::string_view value_name;
  std::optional<char> short_name;
  std::optional<std::string_view> long_name;
  ValueArity arity = ValueArity::flag;
};

/// The parse form of a row: its slot among the named rows of its arity.
struct Param {
  uint16_t slot = 0;
  std::optional<char> short_name;
  std::optional<std::string_view> long_name;
  ValueArity arity = ValueArity::flag;

  constexpr bool positional() const { return !short_name && !long_name; }
};

/// A table and its parse form, independent of its size.
struct TableView {
  std::span<const ParameterSpec> specs;
  std::span<const Param> params;
  size_t flag_count = 0;
  size_t single_count = 0;
  size_t list_count = 0;
};

/// A constant parameter table with its parse form.
template <size_t N>
class Table {
 public:
  constexpr explicit Table(const std::array<ParameterSpec, N>& specs) : specs_(specs) {
    for (size_t i = 0; i < N; ++i) {
      const ParameterSpec& s = specs[i];
      Param& p = params_[i];
      p.short_name = s.short_name;
      p.long_name = s.long_name;
      p.arity = s.arity;
      if (p.positional()) continue;
      switch (s.arity) {
        case ValueArity::flag: p.slot = static_cast<uint16_t>(flags_++); break;
        case ValueArity::single: p.slot = static_cast<uint16_t>(singles_++); break;
        case ValueArity::list: p.slot = static_cast<uint16_t>(lists_++); break;
      }
    }
  }

  /// The slot of a named row; meant for constant evaluation, where a name
  /// that is not in the table (or has another arity) fails to compile.
  constexpr size_t flag(std::string_view long_name) const { return slotOf(long_name, ValueArity::flag); }
  constexpr size_t single(std::string_view long_name) const { return slotOf(long_name, ValueArity::single); }
  constexpr size_t list(std::string_view long_name) const { return slotOf(long_name, ValueArity::list); }

  constexpr TableView view() const {
    return TableView{std::span<const ParameterSpec>(specs_), std::span<const Param>(params_), flags_,
                     singles_, lists_};
  }
  /// The first `n` rows as a table of their own (same slots).
  constexpr TableView prefix(size_t n) const {
    TableView v = view();
    v.specs = v.specs.first(n);
    v.params = v.params.first(n);
    return v;
  }
  constexpr const std::array<ParameterSpec, N>& specs() const { return specs_; }

 private:
  constexpr size_t slotOf(std::string_view name, ValueArity arity) const {
    for (const Param& p : params_) {
      if (p.long_name && *p.long_name == name && p.arity == arity) return p.slot;
    }
    throw "no parameter of that name and arity";  // a compile error in constant evaluation
  }

  std::array<ParameterSpec, N> specs_;
  std::array<Param, N> params_{};
  size_t flags_ = 0;
  size_t singles_ = 0;
  size_t lists_ = 0;
};

/// The argument source: a vector of zero-terminated texts and the index of
/// the next one. Element 0 is the program path.
class OsIterator {
 public:
  explicit OsIterator(std::span<const char* const> argv) : argv_(argv), index_(argv.empty() ? 0 : 1) {}
  /// Over the arguments that the program entry stored.
  static OsIterator fromProcess();

  std::optional<std::string_view> programPath() const {
    if (argv_.empty()) return std::nullopt;
    return std::string_view(argv_[0]);
  }
  std::optional<std::string_view> next() {
    if (index_ >= argv_.size()) return std::nullopt;
    return std::string_view(argv_[index_++]);
  }
  size_t index() const { return index_; }
  /// Moves the next index (the bundle printer restarts after the program path).
  void setIndex(size_t i) { index_ = i; }

 private:
  std::span<const char* const> argv_;
  size_t index_;
};

/// What a parse error is about, for `report`.
struct Diagnostic {
  /// The failing argument after its "-" or "--"; the whole argument for a
  /// positional one.
  std::string_view argument;
  std::optional<char> short_name;
  std::optional<std::string_view> long_name;

  /// Writes the one-line message for `error` straight to `fd`; the error of
  /// a failed write.
  Result<void> report(int fd, Error error) const;
};

/// One recognised argument.
struct ParsedArg {
  const Param* param = nullptr;
  std::optional<std::string_view> value;
};

/// What a long option that no row names does to the parse.
enum class UnknownLongOption : uint8_t {
  error,  ///< `InvalidArgument`, reported like an unknown short option
  stop,   ///< the parse ends there as though the arguments had run out
  skip,   ///< the argument is passed over
};

/// The streaming parser: yields one recognised argument at a time.
class StreamingClap {
 public:
  StreamingClap(TableView table, OsIterator& iter, Diagnostic* diagnostic = nullptr,
                UnknownLongOption unknown = UnknownLongOption::error)
      : table_(table), iter_(iter), diagnostic_(diagnostic), unknown_(unknown) {}

  /// The next argument, nothing at the end, or `DoesntTakeValue`,
  /// `MissingValue`, `InvalidArgument`.
  Result<std::optional<ParsedArg>> next();

 private:
  enum class State : uint8_t { normal, chaining, rest_positional };

  Result<std::optional<ParsedArg>> chainging();
  Result<std::optional<ParsedArg>> longOption(std::string_view text);
  Result<std::optional<ParsedArg>> positional(std::string_view arg);
  const Param* positionalParam();
  Error fail(Error e, std::string_view argument, std::optional<char> short_name,
             std::optional<std::string_view> long_name);

  TableView table_;
  OsIterator& iter_;
  Diagnostic* diagnostic_;
  UnknownLongOption unknown_;
  State state_ = State::normal;
  std::string_view chain_text_;
  size_t chain_index_ = 0;
  const Param* positional_ = nullptr;
  bool positional_searched_ = false;
  /// The last long option was unknown and passed over.
  bool skipped_ = false;
};

/// The result of `parse`.
struct ParsedArgs {
  std::optional<std::string_view> program_path;
  std::vector<std::optional<std::string_view>> singles;
  std::vector<std::vector<std::string_view>> lists;
  std::vector<bool> flags;
  std::vector<std::string_view> positionals;

  bool flag(size_t slot) const { return flags[slot]; }
  std::optional<std::string_view> single(size_t slot) const { return singles[slot]; }
  const std::vector<std::string_view>& list(size_t slot) const { return lists[slot]; }
};

/// Parses every argument of `iter` against `table`. On an error nothing
/// gathered is returned, and `diagnostic` (when given) says what failed.
Result<ParsedArgs> parse(TableView table, OsIterator& iter, Diagnostic* diagnostic = nullptr,
                         UnknownLongOption unknown = UnknownLongOption::error);

/// Writes the option listing of `table` straight to `fd`: one line per
/// named row, the name column padded to the widest row. Write failures end
/// the listing silently.
void help(int fd, TableView table);

/// The listing as text (what `help` writes).
std::string helpText(TableView table);

}  // namespace qir::clap
