/*
 * Splits a data URL at its first comma into slices of the input, then classifies the media type on
 * request. "data:text/css;base64,YQ==" gives "text/css", the base64 flag and the data "YQ==" still
 * encoded.
 */
#include "resolver/data_url.h"

namespace qir::resolver {

std::optional<DataURL> DataURL::parse(std::string_view text) {
  if (!text.starts_with("data:")) return std::nullopt;
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  DataURL url;
  // The comma cannot come before index 5, since the prefix holds none, so the length never wraps
  // below zero.
  std::string_view media = text.substr(5, comma - 5);
  if (media.ends_with(";base64")) {
    url.is_base64 = true;
    media.remove_suffix(7);
  }
  url.mime_type = media;
  url.data = text.substr(comma + 1);
  return url;
}

DataURL::MimeType DataURL::decodeMimeType() const {
  std::string_view type = mime_type.substr(0, mime_type.find(';'));
  // Keyed by length: at most one comparison.
  switch (type.size()) {
    case 8: return type == "text/css" ? MimeType::TextCSS : MimeType::Unsupported;
    case 15: return type == "text/javascript" ? MimeType::TextJavaScript : MimeType::Unsupported;
    case 16: return type == "application/json" ? MimeType::ApplicationJSON : MimeType::Unsupported;
    default: return MimeType::Unsupported;
  }
}

}  // namespace qir::resolver
