#pragma once
// Path names and path records: the split of a path into directory, base,
// extension and file name, and the record that names one module or file
// (display text, text, namespace) for the log, the parser and the resolver.

#include <optional>
#include <string>
#include <string_view>

#include "global/error.h"

namespace qir::fs {

/// Whether an import path is written as a path (absolute, or from the
/// importing file's directory: "/", "./", "../", ".", "..") rather than as
/// a package name.
constexpr bool isPathSpecifier(std::string_view path) {
  return path.starts_with('/') || path.starts_with("./") || path.starts_with("../") || path == "." || path == "..";
}

/// A path split into its parts. Every part is a slice of the text the record
/// was made from; nothing is copied.
struct PathName {
  /// The last segment without its extension.
  std::string_view base;
  /// The text before the separator that precedes the base; absent when the
  /// path has no such separator.
  std::optional<std::string_view> dir;
  /// From the last '.' of the last segment, the dot included; empty when the
  /// last segment has no dot.
  std::string_view ext;
  /// The text after the directory and its separator (the whole path when the
  /// directory is absent or empty).
  std::string_view filename;
  /// The text the record was made from.
  std::string_view path;

  /// Splits `path`.
  static PathName init(std::string_view path);

  /// The directory with its separator ("./" when there is none).
  std::string_view dirWithTrailingSlash() const;

  /// The directory text, or "" when absent.
  std::string_view dirOrEmpty() const { return dir.value_or(std::string_view()); }

  /// A non-unique identifier for the file: the base, or for an `index` file
  /// its directory's name, made a valid identifier.
  Result<std::string> nonUniqueNameString() const;
};

/// The record that names a file or module.
struct Path {
  /// The text shown to the user.
  std::string_view pretty;
  /// The path text itself.
  std::string_view text;
  /// The text before symbolic links were followed (empty when the same).
  std::string_view pre_symlink_text;
  /// "file" for files on disk; other namespaces for virtual modules.
  std::string_view namespace_ = "file";
  /// The split of `text`.
  PathName name;
  /// A module replaced by nothing (for example by a browser map).
  bool is_disabled = false;

  Path() = default;
  /// A file path: pretty and text both `text`, namespace "file".
  explicit Path(std::string_view text)
      : pretty(text), text(text), name(PathName::init(text)) {}
  Path(std::string_view text, std::string_view ns)
      : pretty(text), text(text), namespace_(ns), name(PathName::init(text)) {}

  static Path init(std::string_view text) { return Path(text); }
  static Path initWithNamespace(std::string_view text, std::string_view ns) { return Path(text, ns); }

  bool isFile() const { return namespace_ == "file"; }
};

}  // namespace qir::fs
