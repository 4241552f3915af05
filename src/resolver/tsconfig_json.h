#pragma once
// A directory's tsconfig.json (or jsconfig.json): the base URL, the "paths"
// map and the JSX, class-field and unused-import settings. Comments and
// trailing commas are accepted; "extends" is only warned about.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/schema.h"
#include "logger/logger.h"
#include "options/jsx.h"

namespace qir::fs {
class FileSystem;
}

namespace qir::resolver {

struct TSConfigJSON {
  /// Absolute path of the file read (kept for the process).
  std::string_view path;
  /// compilerOptions.baseUrl made absolute; empty when not given.
  std::string_view base_url;
  /// What "paths" substitutions resolve against: base_url, else the file's
  /// directory. Set only when `paths` has entries.
  std::string_view paths_base_url;
  /// Whether compilerOptions.baseUrl was given (as a string, even empty).
  bool has_base_url = false;
  /// compilerOptions.paths: pattern to its valid substitutions, in file order.
  std::vector<std::pair<std::string, std::vector<std::string>>> paths;
  options::Pragma jsx;
  /// The JSX keys of compilerOptions as written, which the build's JSX
  /// settings take where the command line gives none: each text empty when
  /// not given (a member name also when it is not valid); the runtime that
  /// "jsx" picks, when it picks one.
  struct JsxKeys {
    std::string_view factory;
    std::string_view fragment;
    std::string_view import_source;
    std::optional<api::JsxRuntime> runtime;

    bool any() const { return !factory.empty() || !fragment.empty() || !import_source.empty() || runtime; }
  } jsx_keys;
  std::optional<bool> use_define_for_class_fields;
  bool preserve_imports_not_used_as_values = false;

  /// Parses the file at `path` with `contents` (both kept by the caller for
  /// the process). Base URLs are made absolute against the file's directory
  /// and interned in `fs`'s directory-name store. nullptr for text that does
  /// not parse or a path without a directory.
  static std::unique_ptr<TSConfigJSON> parse(logger::Log& log, fs::FileSystem& fs, std::string_view path,
                                             std::string_view contents);

  /// The parts of a dotted JSX member name ("React.createElement"); empty
  /// (after a warning at the key) when a part is no identifier.
  static std::vector<std::string> parseMemberExpressionForJSX(logger::Log& log, const logger::Source& source,
                                                              logger::Loc key_loc, std::string_view text);
  /// At most one '*'; warns otherwise.
  static bool isValidTSConfigPathPattern(std::string_view text, logger::Log& log, const logger::Source& source,
                                         logger::Loc loc);
  /// A substitution that may stand without a base URL: relative ("./",
  /// "../", "." or "..") or a drive path; warns for other non-relative texts.
  static bool isValidTSConfigPathNoBaseURLPattern(std::string_view text, logger::Log& log,
                                                  const logger::Source& source, logger::Loc loc);
};

}  // namespace qir::resolver
