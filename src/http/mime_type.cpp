/*
 * Finds the content type and category for a file extension in constant tables, one for each
 * extension length from 2 to 5. The length of the argument selects the table, and a linear scan
 * compares it with the rows there. An unlisted length and a failed scan both end in kOctetStream,
 * so the lookup has no error to report. The returned views point at string literals and stay valid
 * for the whole run.
 */
#include "http/mime_type.h"

#include <array>

namespace qir::http {
namespace {

struct Row {
  std::string_view extension;
  MimeType type;
};

using C = MimeCategory;
constexpr std::string_view kJavaScript = "text/javascript;charset=utf-8";
constexpr std::string_view kHtml = "text/html;charset=utf-8";

// Grouped by extension length: the lookup reads only the rows of one length.
constexpr std::array kLength2 = {Row{"js", {kJavaScript, C::javascript}}};
// A row must sit in the table of its extension's length: in another one it would never match, and
// nothing would report it.
constexpr std::array kLength3 = {
    Row{"mjs", {kJavaScript, C::javascript}},        Row{"jsx", {kJavaScript, C::javascript}},
    Row{"css", {"text/css", C::css}},                Row{"htm", {kHtml, C::html}},
    Row{"txt", {"text/plain", C::other}},            Row{"xml", {"text/xml", C::other}},
    Row{"csv", {"text/csv", C::other}},              Row{"zip", {"application/zip", C::other}},
    Row{"gif", {"image/gif", C::image}},             Row{"png", {"image/png", C::image}},
    Row{"jpg", {"image/jpeg", C::image}},            Row{"svg", {"image/svg+xml", C::image}},
    Row{"ico", {"image/vnd.microsoft.icon", C::image}}, Row{"bmp", {"image/bmp", C::image}},
    Row{"otf", {"font/otf", C::font}},               Row{"ttf", {"font/ttf", C::font}},
    Row{"wav", {"audio/wave", C::audio}},            Row{"mid", {"audio/mid", C::audio}},
    Row{"aac", {"audio/aac", C::audio}},             Row{"mp3", {"audio/mpeg", C::audio}},
    Row{"mp4", {"video/mp4", C::video}},
};
constexpr std::array kLength4 = {
    Row{"html", {kHtml, C::html}},           Row{"json", {"application/json;charset=utf-8", C::json}},
    Row{"wasm", {"application/wasm", C::wasm}}, Row{"jpeg", {"image/jpeg", C::image}},
    Row{"tiff", {"image/tiff", C::image}},   Row{"webp", {"image/webp", C::image}},
    Row{"aiff", {"audio/aiff", C::audio}},   Row{"woff", {"font/woff", C::font}},
    Row{"midi", {"audio/midi", C::audio}},   Row{"webm", {"video/webm", C::video}},
};
constexpr std::array kLength5 = {
    Row{"xhtml", {"application/xhtml+xml;charset=utf-8", C::html}},
    Row{"woff2", {"font/woff2", C::font}},
};

// Each table is an array type of its own size, hence the template over N.
template <size_t N>
MimeType find(const std::array<Row, N>& rows, std::string_view extension) {
  for (const Row& row : rows) {
    if (row.extension == extension) return row.type;
  }
  return kOctetStream;
}

}  // namespace

// The extension comes without its dot: "jpeg" has size 4 and gives image/jpeg from kLength4, while
// ".js" has size 3, matches nothing in kLength3 and gives kOctetStream.
MimeType MimeType::byExtension(std::string_view extension) {
  switch (extension.size()) {
    case 2: return find(kLength2, extension);
    case 3: return find(kLength3, extension);
    case 4: return find(kLength4, extension);
    case 5: return find(kLength5, extension);
    default: return kOctetStream;
  }
}

}  // namespace qir::http
