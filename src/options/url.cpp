/*
 * Splits URL text into slices and joins path parts into the addresses files are served under. The
 * parser walks the text once from left to right: scheme, user information, host and port, then
 * whatever follows the host, with each step starting at the offset the previous one found. Both
 * public joins go through joinNormalize, which resolves dot segments into a caller's buffer, and
 * differ only in what they put in front of the result.
 */
#include "options/url.h"

#include <cstring>
#include <vector>

namespace qir::options {

namespace {

// ':' counts as a start so that a text with only a port parses: ":3000" gives an empty hostname,
// port "3000" and host ":3000".
constexpr bool isHostStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
         c == '_';
}
constexpr bool isTrimmed(char c) { return (c >= 9 && c <= 13) || c == ' '; }
constexpr bool isOriginEdge(char c) { return c == ' ' || c == '#' || c == '/' || c == '?'; }
constexpr size_t npos = std::string_view::npos;

std::string_view trimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}
// Strips both kinds of slash because joinNormalize treats both as separators.
std::string_view trimBothSlashes(std::string_view s) {
  while (!s.empty() && (s.front() == '/' || s.front() == '\\')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
  return s;
}

}  // namespace

URL URL::parse(std::string_view text) {
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  URL url;
  url.href = text;
  const std::string_view t = text;
  const size_t n = t.size();
  if (n == 0) return url;

  // Scheme.
  std::optional<size_t> authority;
  if (isHostStart(t[0]) && n > 2) {
    for (size_t i = 0; i < n; ++i) {
      char c = t[i];
      if (c == '%' || c == '/' || c == '?') break;
      if (c == ':' && i + 3 <= n && t.substr(i + 1, 2) == "//") {
        url.protocol = t.substr(0, i);
        authority = i + 3;
        break;
      }
    }
  }

  // Where the host starts, if there is one.
  std::optional<size_t> host_start;
  if (authority) {
    size_t hs = *authority;
    std::string_view r = t.substr(hs);
    size_t a = r.find('@');
    size_t c = r.find(':');
    size_t av = a == npos ? 0 : a;
    size_t cv = c == npos ? 0 : c;
    if (av > cv) {
      size_t u = r.find_first_of("/@:");
      if (u != npos && r[u] != '/') {
        url.username = r.substr(0, u);
        size_t v = r.find_first_of("/@", u + 1);
        if (v != npos && r[v] == '@') {
          url.password = r.substr(u + 1, v - (u + 1));
          hs += v + 1;
        } else {
          hs += u + 1;
        }
      }
    }
    host_start = hs;
  } else if (t[0] == '@') {
    host_start = 1;
  } else if (isHostStart(t[0])) {
    host_start = 0;
  }

  // Offset where the host part ends and the path begins. It stays 0 for a text without a host,
  // such as "/a/b", which is then path from its first byte.
  size_t o = 0;
  if (host_start) {
    size_t hs = *host_start;
    size_t p = t.find_first_of(":/", hs);
    if (p != npos && t[p] == ':') {
      // "localhost:3000/a" has its colon at 9 and its slash at 14: the hostname is "localhost",
      // the port "3000", the host both with the colon, and o becomes 14.
      size_t slash = t.find('/', p + 1);
      size_t end = slash == npos ? n : slash;
      url.hostname = t.substr(hs, p - hs);
      url.port = t.substr(p + 1, end - (p + 1));
      url.host = t.substr(hs, end - hs);
      o = end;
    } else if (p != npos) {
      url.host = url.hostname = t.substr(hs, p - hs);
      o = p;
    } else {
      url.host = url.hostname = t.substr(hs);
      o = n;
    }
  }

  // Origin: the text before the path, without edge bytes.
  if (o > 0) {
    size_t first = 0;
    while (first < o && isOriginEdge(t[first])) ++first;
    if (first < o) {
      size_t last = o;
      while (last > first && isOriginEdge(t[last - 1])) --last;
      url.origin = t.substr(first, last - first);
    }
  }

  // Search and hash.
  size_t q = t.find('?', o);
  size_t h = npos;
  if (q != npos) {
    h = t.find('#', q);
    url.search = t.substr(q, (h == npos ? n : h) - q);
  } else {
    h = t.find('#', o);
  }
  if (h != npos) url.hash = t.substr(h);

  const bool slash_at_o = o < n && t[o] == '/';
  // Path.
  std::string_view x = "/";
  if (q != npos)
    x = t.substr(o, q - o);
  else if (h != npos)
    x = t.substr(o, h - o);
  else if (slash_at_o && n - o >= 2)
    x = t.substr(o);
  if (x.size() < 2 || trimSlashes(x).size() < 2) {
    url.path = "/";
  } else {
    // Leaves one slash of a leading run: "//ab" becomes "/ab".
    size_t lead = 0;
    while (lead + 1 < x.size() && x[lead] == '/' && x[lead + 1] == '/') ++lead;
    url.path = x.substr(lead);
  }

  // Pathname.
  size_t hpos = h != npos ? h : q != npos ? q : o;
  if (hpos != 0 && slash_at_o) {
    std::string_view pn = t.substr(o, hpos - o);
    url.pathname = pn.empty() ? std::string_view("/") : pn;
  } else {
    url.pathname = slash_at_o && n - o >= 2 ? t.substr(o) : std::string_view("/");
  }
  return url;
}

std::optional<uint16_t> URL::getPort() const {
  std::string_view s = port;
  if (s.empty()) return std::nullopt;
  bool negative = false;
  // One sign is accepted; "-0" is still port 0, while "-1" is refused at the end.
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // An underscore may only stand between digits. Refusing it at the front also makes the look at
  // s[i - 1] below stay in range.
  if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
  uint32_t value = 0;
  bool any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      if (s[i - 1] == '_') return std::nullopt;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any = true;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so value is at most 65535 before the next step and cannot overflow
    // 32 bits however long the text is.
    if (value > 65535) return std::nullopt;
  }
  if (!any) return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  return static_cast<uint16_t>(value);
}

Result<std::string_view> URL::joinNormalize(std::span<char> buf, std::string_view prefix, std::string_view dir,
                                            std::string_view base, std::string_view ext) {
  std::string joined = "/";
  joined += prefix;
  // Every part is a segment of its own: "static" and "src" join as static/src.
  if (!dir.empty()) {
    joined += '/';
    joined += trimBothSlashes(dir);
  }
  if (!base.empty()) {
    joined += '/';
    joined += trimBothSlashes(base);
  }
  // Added without a separator, so the extension has to bring its own dot.
  joined += ext;
  // Normalising never lengthens the text, so whatever passes here fits the 2048-byte buffers of
  // the two callers below. The check in the loop serves smaller buffers.
  if (joined.size() > 2048) return Error::NameTooLong;

  // Segments separated by '/' or '\\'; "." dropped, ".." pops.
  size_t out = 0;
  size_t i = 0;
  // Where each kept segment starts in buf, so that ".." can cut the output back. For "/a/b/../c"
  // the starts are 0 and 2; ".." sets out to 2, then to 1 to drop the separator, and the result is
  // "a/c".
  std::vector<size_t> starts;
  while (i < joined.size()) {
    while (i < joined.size() && (joined[i] == '/' || joined[i] == '\\')) ++i;
    size_t s = i;
    while (i < joined.size() && joined[i] != '/' && joined[i] != '\\') ++i;
    std::string_view seg(joined.data() + s, i - s);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." with no segment left to remove is dropped, so the result cannot climb above the
      // root.
      if (!starts.empty()) {
        out = starts.back();
        starts.pop_back();
        if (out > 0) --out;  // the separator before the segment
      }
      continue;
    }
    size_t need = seg.size() + (out > 0 ? 1 : 0);
    if (out + need > buf.size()) return Error::NameTooLong;
    if (out > 0) buf[out++] = '/';
    starts.push_back(out);
    std::memcpy(buf.data() + out, seg.data(), seg.size());
    out += seg.size();
  }
  return std::string_view(buf.data(), out);
}

Result<std::string> URL::joinAlloc(std::string_view prefix, std::string_view dir, std::string_view base,
                                   std::string_view ext) const {
  // The joined view points into this stack buffer and must be copied into the returned string.
  char buf[2048];
  std::string_view path = QIR_TRY(joinNormalize(buf, prefix, dir, base, ext));
  std::string out(origin);
  out += '/';
  out += path;
  return out;
}

Result<std::string> URL::joinRootRelative(std::string_view prefix, std::string_view dir, std::string_view base,
                                          std::string_view ext) {
  char buf[2048];
  std::string_view path = QIR_TRY(joinNormalize(buf, prefix, dir, base, ext));
  // A join that normalises to nothing gives "/" alone.
  std::string out = "/";
  out += path;
  return out;
}

}  // namespace qir::options
