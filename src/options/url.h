#pragma once
// The URL record of the origin option and the absolute URLs files are
// served under: parsing without allocating, the port, and the joins.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "global/error.h"

namespace qir::options {

/// A parsed URL. Every text is a slice of the parsed text (or of the
/// constant "/"), so a URL must not outlive its text.
struct URL {
  std::string_view hash;
  std::string_view host;
  std::string_view hostname;
  std::string_view href;
  std::string_view origin;
  std::string_view password;
  std::string_view pathname = "/";
  std::string_view path = "/";
  std::string_view port;
  std::string_view protocol;
  std::string_view search;
  std::string_view username;
  /// The bundle options supplied the default port.
  bool port_was_automatically_set = false;

  /// Splits `text`; never fails.
  static URL parse(std::string_view text);
  /// The port as a number; none for an empty, malformed or too large text.
  std::optional<uint16_t> getPort() const;

  /// "/", the prefix, the directory and base name without their outer
  /// slashes (joined by "/"), and the extension, normalised into `buf`
  /// ("/" and "\\" both separate; no leading separator).
  static Result<std::string_view> joinNormalize(std::span<char> buf, std::string_view prefix, std::string_view dir,
                                                std::string_view base, std::string_view ext);
  /// "{origin}/{joined path}".
  Result<std::string> joinAlloc(std::string_view prefix, std::string_view dir, std::string_view base,
                                std::string_view ext) const;
  /// "/{joined path}": the same place on whatever host the page was loaded
  /// from.
  static Result<std::string> joinRootRelative(std::string_view prefix, std::string_view dir, std::string_view base,
                                              std::string_view ext);
};

}  // namespace qir::options
