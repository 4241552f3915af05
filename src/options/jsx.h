#pragma once
// The JSX settings of a build: the classic runtime's factory and fragment
// as dotted member names, and the automatic runtime's import source and
// function names with the development and fast-refresh switches. One type
// from the options to the parser: the parser reads it as it is.
//
// Its texts are views. The settings made here (the defaults, fromApi,
// memberListToComponentsIfDifferent) view texts that live for the process,
// because the parsed trees and their import records keep views of them.

#include <span>
#include <string_view>
#include <vector>

#include "api/schema.h"
#include "global/error.h"

namespace qir::options {

/// The JSX settings.
struct Pragma {
  static constexpr std::string_view kDefaultFactory[2] = {"React", "createElement"};
  static constexpr std::string_view kDefaultFragment[2] = {"React", "Fragment"};

  /// The classic element factory, split at dots; never empty.
  std::span<const std::string_view> factory{kDefaultFactory};
  /// The classic fragment, split at dots; never empty.
  std::span<const std::string_view> fragment{kDefaultFragment};
  api::JsxRuntime runtime = api::JsxRuntime::automatic;
  /// Module the automatic runtime's functions are imported from.
  std::string_view import_source = "react/jsx-dev-runtime";
  /// Module text of the classic runtime.
  std::string_view classic_import_source = "react";
  /// The package part of the import source.
  std::string_view package_name = "react";
  std::string_view refresh_runtime = "react-refresh/runtime";
  /// The JSX setup works with fast refresh.
  bool fast_refresh_capable = false;
  std::string_view jsx_function = "jsx";
  std::string_view jsxs_function = "jsxs";
  bool development = true;
  /// JSX syntax is parsed (the loader is jsx or tsx); a dispatch byte of
  /// the parser.
  bool parse = true;

  bool isAutomatic() const { return runtime == api::JsxRuntime::automatic; }

  /// The settings of the options' JSX record.
  static Result<Pragma> fromApi(const api::JsxSettings& jsx);

  /// `member` split at every '.'; `list` itself when the parts equal it.
  static std::span<const std::string_view> memberListToComponentsIfDifferent(std::span<const std::string_view> list,
                                                                              std::string_view member);

  /// The package part of an import source: "@scope/name" for scoped texts,
  /// else the text before its first '/' after the first character.
  static std::string_view packageNameOf(std::string_view import_source);
};

/// A copy of `text` that lives for the process (settings are made a few
/// times per process; their texts are never freed).
std::string_view keepSettingText(std::string_view text);

}  // namespace qir::options
