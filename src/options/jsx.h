#pragma once
// The JSX settings of a build: the classic runtime's factory and fragment
// as dotted member names, and the automatic runtime's import source and
// function names with the development and fast-refresh switches.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/schema.h"
#include "global/error.h"
#include "options/loader.h"

namespace qir::options {

/// The JSX settings.
struct Pragma {
  /// Parts of the classic element factory's member name.
  StringList factory = defaultFactory();
  /// Parts of the classic fragment's member name.
  StringList fragment = defaultFragment();
  api::JsxRuntime runtime = api::JsxRuntime::automatic;
  /// Module the automatic runtime's functions are imported from.
  std::string import_source = "react/jsx-dev-runtime";
  /// Module text of the classic runtime.
  std::string classic_import_source = "react";
  /// The package part of the import source.
  std::string package_name = "react";
  std::string refresh_runtime = "react-refresh/runtime";
  /// The JSX setup works with fast refresh.
  bool fast_refresh_capable = false;
  std::string jsx_function = "jsx";
  std::string jsx_static_function = "jsxs";
  bool development = true;
  /// JSX syntax is parsed.
  bool parse = true;

  /// "React", "createElement" (one shared list).
  static const StringList& defaultFactory();
  /// "React", "Fragment" (one shared list).
  static const StringList& defaultFragment();

  /// The settings of the options' JSX record.
  static Result<Pragma> fromApi(const api::JsxSettings& jsx);

  /// `member` split at every '.'; `list` itself when the parts equal it.
  static StringList memberListToComponentsIfDifferent(const StringList& list, std::string_view member);

  /// The package part of an import source: "@scope/name" for scoped texts,
  /// else the text before its first '/' after the first character.
  static std::string_view packageNameOf(std::string_view import_source);
};

}  // namespace qir::options
