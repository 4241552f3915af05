// Locations of messages and the Source record.

#include "logger/logger.h"
#include "string_mutable/mutable_string.h"

namespace qir::logger {

namespace {

/// Length of the UTF-8 sequence at `s[i]` within `end` and its code point;
/// an invalid or cut sequence counts as one byte.
size_t decodeUtf8(std::string_view s, size_t i, size_t end, uint32_t* cp) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  size_t len;
  uint32_t c;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
    c = b & 0x07;
  } else {
    *cp = 0xFFFD;
    return 1;
  }
  // A sequence cut by `end` is taken as one byte, so the returned length never carries the caller
  // past `end`.
  if (i + len > end) {
    *cp = 0xFFFD;
    return 1;
  }
  for (size_t k = 1; k < len; ++k) {
    unsigned char cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      *cp = 0xFFFD;
      return 1;
    }
    // A continuation byte adds six low bits. For the bytes E2 80 A8 the lead byte leaves 2, the
    // next makes it 0x80 and the last 0x2028, a line separator.
    c = (c << 6) | (cb & 0x3F);
  }
  *cp = c;
  return len;
}

}  // namespace

// Walks the contents from their start, so the cost grows with the offset. Columns count code
// points, not bytes. The line text is a slice of the contents and lasts no longer than they do.
std::optional<Location> Location::initOrNil(const Source* source, Range range) {
  if (!source) return std::nullopt;
  std::string_view c = source->contents;
  size_t n = c.size();
  size_t p = range.loc.start < 0 ? 0 : static_cast<size_t>(range.loc.start);
  // A position at or past the end is located on the last byte.
  size_t e = n == 0 ? 0 : (p < n - 1 ? p : n - 1);

  int32_t line = 1;
  int32_t column = 1;
  size_t line_start = 0;
  uint32_t prev = 0;
  for (size_t i = 0; i < e;) {
    unsigned char b = static_cast<unsigned char>(c[i]);
    // Plain ASCII is most of every source: one column, no decoding.
    if (b >= 0x20 && b < 0x80) {
      ++column;
      ++i;
      prev = b;
      continue;
    }
    uint32_t cp;
    size_t len = decodeUtf8(c, i, e, &cp);
    i += len;
    switch (cp) {
      case 0x2028:
      case 0x2029:
        ++line;
        column = 1;
        line_start = i;
        break;
      case '\r':
        ++line;
        column = 0;
        line_start = i;
        break;
      case '\n':
        if (prev != '\r') ++line;
        column = 1;
        line_start = i;
        break;
      default:
        ++column;
        break;
    }
    prev = cp;
  }

  // The line runs through its terminating break.
  size_t line_end = n;
  // The search starts at the position itself, so a position on a break ends the line there.
  // Position 1 of "ab\ncd" gives the line text "ab\n".
  for (size_t i = e; i < n;) {
    uint32_t cp;
    size_t len = decodeUtf8(c, i, n, &cp);
    i += len;
    if (cp == '\r' || cp == '\n' || cp == 0x2028 || cp == 0x2029) {
      line_end = i;
      break;
    }
  }

  Location loc;
  loc.file = source->path.pretty;
  loc.namespace_ = source->path.namespace_;
  loc.line = line;
  loc.column = column;
  loc.length = range.len < 0 ? 0 : static_cast<uint64_t>(range.len);
  loc.line_text = c.substr(line_start, line_end - line_start);
  // The offset keeps the requested start while line and column use the clamped one: start 25 in
  // ten bytes is located on byte 9 but reports offset 25.
  loc.offset = p;
  return loc;
}

void Location::dumpFields(DumpVisitor& v) const {
  v.field("file", file);
  v.field("namespace", namespace_);
  v.field("line", line);
  v.field("column", column);
  v.field("length", length);
  v.field("line_text", line_text);
  v.field("suggestion", suggestion);
  v.field("offset", offset);
}

void Data::dumpFields(DumpVisitor& v) const {
  v.field("text", text);
  v.field("location", location);
}

// ---------------------------------------------------------------------------

namespace {

std::string identifierOr(std::string_view text) {
  auto r = MutableString::ensureValidIdentifier(text);
  // A failed conversion is not reported but gives "_", which is why initPathString can return a
  // plain Source where initFile returns a Result.
  return r.ok() ? std::move(*r) : std::string("_");
}

}  // namespace

Source Source::initPathString(std::string_view path_text, std::string_view contents) {
  Source s;
  s.path = fs::Path(path_text);
  s.key_path = fs::Path(path_text);
  s.contents = contents;
  // The base made a valid identifier ("foo-bar.js" gives foo_bar).
  s.identifier_name = identifierOr(s.path.name.base);
  return s;
}

Result<Source> Source::initFile(const fs::Path& path, std::string_view contents) {
  Source s;
  s.path = path;
  s.path.namespace_ = "file";
  s.key_path = fs::Path(path.text);
  s.contents = contents;
  s.identifier_name = QIR_TRY(s.path.name.nonUniqueNameString());
  return s;
}

Result<Source> Source::initRecycledFile(const fs::Path& path, std::string_view contents) {
  Source s = QIR_TRY(initFile(path, contents));
  // This flag makes Log::appendToMaybeRecycled copy the texts that point into these contents.
  s.contents_is_recycled = true;
  return s;
}

// The length takes in both quotes, and a backslash hides the byte after it: 'a\'b' gives length 6.
// Where `loc` is not on a single or double quote, or no closing quote follows, the range has
// length 0.
Range Source::rangeOfString(Loc loc) const {
  if (loc.start < 0 || static_cast<size_t>(loc.start) >= contents.size()) return Range::none();
  size_t s = static_cast<size_t>(loc.start);
  char quote = contents[s];
  if (quote == '"' || quote == '\'') {
    for (size_t i = s + 1; i < contents.size(); ++i) {
      char c = contents[i];
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        return Range{loc, static_cast<int32_t>(i - s + 1)};
      }
    }
  }
  return Range{loc, 0};
}

std::string_view Source::textForRange(Range r) const {
  size_t start = r.loc.i();
  // substr throws for a start past the end, so that case is answered first; a length that is too
  // large is cut by substr itself.
  if (start > contents.size()) return {};
  size_t len = r.len < 0 ? 0 : static_cast<size_t>(r.len);
  return contents.substr(start, len);
}

}  // namespace qir::logger
