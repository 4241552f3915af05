#pragma once
// The client entry module of a framework page: a small generated module
// that imports the framework's client entry and the page, installs a
// one-time global error hook and hands the page's exports to the
// framework's start function. The build writes one beside every page; the
// development server answers a ".entry" path with one.
//
// A record is filled in place and its `source` points into its own
// buffers, so it is neither copied nor moved once generated.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "fs/path.h"
#include "global/error.h"
#include "logger/logger.h"
#include "string_mutable/mutable_string.h"

namespace qir::bundler {

class ClientEntryPoint {
 public:
  static constexpr size_t kCodeCapacity = 8096;
  static constexpr size_t kPathCapacity = 1024;
  /// The namespace of the generated module's path.
  static constexpr std::string_view kNamespace = "client-entry";
  /// What the base name of a generated module's path ends in.
  static constexpr std::string_view kSuffix = ".entry";

  ClientEntryPoint() = default;
  ClientEntryPoint(const ClientEntryPoint&) = delete;
  ClientEntryPoint& operator=(const ClientEntryPoint&) = delete;

  /// Fills the record for the page `page` (its path split) and the
  /// framework's client entry path: the module text, its path (the page's
  /// directory under `top_level_dir`, its base name, ".entry" and its
  /// extension) and `source`. The paths pasted into the module's string
  /// literals are escaped. `NoSpaceLeft` when the text does not fit,
  /// `NameTooLong` when the path does not; the record is then unusable.
  Result<void> generate(std::string_view top_level_dir, const fs::PathName& page, std::string_view client_entry_path);

  std::string_view code() const { return std::string_view(code_, code_len_); }
  std::string_view path() const { return std::string_view(path_, path_len_); }

  /// The generated module's path for `page`, written into `buf`: the page's
  /// directory joined onto `top_level_dir`, its base name, ".entry" and its
  /// extension (/app/pages/index.tsx gives /app/pages/index.entry.tsx).
  /// `NameTooLong` when it does not fit.
  static Result<std::string_view> entryPathOf(std::string_view top_level_dir, const fs::PathName& page,
                                              std::span<char> buf);

  /// The page that a ".entry" path stands for, written into `buf`: the
  /// directory with its trailing "/" ("./" when there is none), the base name
  /// without ".entry", the extension (pages/index.entry.tsx gives
  /// pages/index.tsx). None when the base name does not end in ".entry";
  /// `NameTooLong` when the page path does not fit.
  static Result<std::optional<std::string_view>> pagePathOf(const fs::PathName& path, std::span<char> buf);

  /// The generated module as a source: its path (namespace "client-entry")
  /// and text, both pointing into this record.
  logger::Source source;

 private:
  char code_[kCodeCapacity];
  size_t code_len_ = 0;
  char path_[kPathCapacity];
  size_t path_len_ = 0;
  /// The texts pasted into the template's single-quoted literals, escaped:
  /// a quote, backslash or line break in a path must not end the literal.
  /// Kept for the record's next page.
  MutableString escaped_texts_;
};

}  // namespace qir::bundler
