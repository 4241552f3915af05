#pragma once
// The content type the development server sends for a file extension: a
// fixed table, compared byte for byte (only lower-case extensions match).

#include <cstdint>
#include <string_view>

namespace qir::http {

enum class MimeCategory : uint8_t {
  image = 0,
  html = 2,
  font = 3,
  other = 4,
  css = 5,
  json = 6,
  audio = 7,
  video = 8,
  javascript = 9,
  wasm = 10,
};

struct MimeType {
  std::string_view value;
  MimeCategory category = MimeCategory::other;

  /// The type of an extension without its dot; "application/octet-stream"
  /// for any extension the table does not hold.
  static MimeType byExtension(std::string_view extension);
};

/// The type of anything unknown, and of a request before a responder sets one.
inline constexpr MimeType kOctetStream{"application/octet-stream", MimeCategory::other};

}  // namespace qir::http
