// Content types by extension: every row of the table, case-sensitivity and
// lengths outside the table.

#include <gtest/gtest.h>

#include "http/mime_type.h"

namespace qir::http {
namespace {

// Passes each extension in a literal table to MimeType::byExtension and checks both halves of the
// result, the content type text and the category. The rows depend on nothing before them, so their
// order is free and a new extension needs only a new row.
TEST(MimeType, ByExtension) {
  using C = MimeCategory;
  struct Case {
    // Written without the leading dot; the empty string stands for a name that has no extension.
    const char* extension;
    const char* value;
    // Checked apart from the text because neither follows from the other: "xhtml" is
    // application/xhtml+xml yet counts as html, and "txt" has a type of its own but shares the
    // category other with unknown extensions.
    MimeCategory category;
  };
  const Case cases[] = {
      {"js", "text/javascript;charset=utf-8", C::javascript},
      {"mjs", "text/javascript;charset=utf-8", C::javascript},
      {"jsx", "text/javascript;charset=utf-8", C::javascript},
      {"css", "text/css", C::css},
      {"htm", "text/html;charset=utf-8", C::html},
      {"html", "text/html;charset=utf-8", C::html},
      {"xhtml", "application/xhtml+xml;charset=utf-8", C::html},
      {"json", "application/json;charset=utf-8", C::json},
      {"wasm", "application/wasm", C::wasm},
      {"txt", "text/plain", C::other},
      {"xml", "text/xml", C::other},
      {"csv", "text/csv", C::other},
      {"zip", "application/zip", C::other},
      {"gif", "image/gif", C::image},
      {"png", "image/png", C::image},
      {"jpg", "image/jpeg", C::image},
      {"jpeg", "image/jpeg", C::image},
      {"svg", "image/svg+xml", C::image},
      {"ico", "image/vnd.microsoft.icon", C::image},
      {"bmp", "image/bmp", C::image},
      {"tiff", "image/tiff", C::image},
      {"webp", "image/webp", C::image},
      {"aiff", "audio/aiff", C::audio},
      {"otf", "font/otf", C::font},
      {"ttf", "font/ttf", C::font},
      {"woff", "font/woff", C::font},
      {"woff2", "font/woff2", C::font},
      {"wav", "audio/wave", C::audio},
      {"mid", "audio/mid", C::audio},
      {"midi", "audio/midi", C::audio},
      {"aac", "audio/aac", C::audio},
      {"mp3", "audio/mpeg", C::audio},
      {"mp4", "video/mp4", C::video},
      {"webm", "video/webm", C::video},
      // Only lower case matches; source files and lengths outside 2-5 are unknown.
      {"JS", "application/octet-stream", C::other},
      {"Png", "application/octet-stream", C::other},
      {"HTML", "application/octet-stream", C::other},
      {"ts", "application/octet-stream", C::other},
      {"tsx", "application/octet-stream", C::other},
      {"map", "application/octet-stream", C::other},
      {"md", "application/octet-stream", C::other},
      {"gz", "application/octet-stream", C::other},
      {"", "application/octet-stream", C::other},
      {"j", "application/octet-stream", C::other},
      {"woff22", "application/octet-stream", C::other},
  };
  for (const Case& c : cases) {
    MimeType type = MimeType::byExtension(c.extension);
    // EXPECT_EQ compares characters here only if value is a string class or view; given two const
    // char* it would compare addresses. Being EXPECT rather than ASSERT, a mismatch lets the
    // remaining rows run, and the streamed extension tells which row failed.
    EXPECT_EQ(type.value, c.value) << c.extension;
    EXPECT_EQ(type.category, c.category) << c.extension;
  }
}

}  // namespace
}  // namespace qir::http
