#pragma once
// `data:` URLs as import paths: the split into media type and data, and the
// media kinds that stay modules of their own (CSS, JavaScript, JSON). Nothing
// is copied or decoded: every part is a slice of the input.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qir::resolver {

struct DataURL {
  /// The media kinds the resolver tells apart.
  enum class MimeType : uint8_t { Unsupported = 0, TextCSS = 1, TextJavaScript = 2, ApplicationJSON = 3 };

  /// The text between "data:" and the first ',', without a ";base64" end.
  std::string_view mime_type;
  /// Everything after the first ','.
  std::string_view data;
  bool is_base64 = false;

  /// The parts of `text`, or nullopt when it is no data URL.
  static std::optional<DataURL> parse(std::string_view text);

  /// The media kind, parameters after ';' ignored; case matters.
  MimeType decodeMimeType() const;
};

}  // namespace qir::resolver
