/*
 * Settles where a request's body ends, and examines raw bytes that have no parsed request yet.
 * takeParsedHead fills a ParsedRequest, and bodyFramingOf reads its headers to the end before
 * judging lengths and codings, so their order does not decide which is believed. leadingEmptyLines
 * and overlongHead work on the bytes alone: one measures the empty lines ahead of a request, the
 * other tells whether the target or the header lines were still arriving when the bytes ran out.
 */
#include "http/message_framing.h"

#include <optional>

#include "string_immutable/strings.h"

namespace qir::http {
namespace {

using string_immutable::eqlCaseInsensitiveAscii;

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A length: one or more digits, nothing else, within 64 bits.
std::optional<uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    // Tested before the digit is added: a value within this bound, times ten plus 9, still fits 64
    // bits.
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

BodyFraming refused(std::string_view reason) { return {BodyFraming::Kind::refused, 0, reason}; }

// Longer than the name of any method a client sends.
constexpr size_t kLongestMethod = 32;

bool isMethodByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

void takeParsedHead(ParsedRequest& into, std::string_view method, std::string_view target, int minor_version,
                    std::span<const phr_header> headers) {
  into.method = method;
  into.target = target;
  into.minor_version = minor_version;
  // The target may still hold an earlier request's headers, and push_back would add to them.
  into.headers.clear();
  for (const phr_header& header : headers) {
    std::string_view value(header.value, header.value_len);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // A folded line has no name: the parser gives it a null one.
    into.headers.push_back({header.name ? std::string_view(header.name, header.name_len) : std::string_view(), value});
  }
}

// A nameless line is refused first, since the name comparisons below would pass over it although
// it may carry on a length or a coding.
BodyFraming bodyFramingOf(const ParsedRequest& request) {
  for (const auto& header : request.headers)
    if (header.name.empty()) return refused("The request continues a header on a line of its own.");
  bool has_length = false, bad_length = false, lengths_differ = false;
  bool transfer = false, chunked = false, after_chunked = false;
  std::optional<uint64_t> length;
  for (const auto& header : request.headers) {
    if (eqlCaseInsensitiveAscii(header.name, "Transfer-Encoding")) {
      // The codings of every such header make one list, which chunked ends
      // and nothing follows (chunked again included).
      transfer = true;
      std::string_view codings = header.value;
      while (true) {
        const size_t comma = codings.find(',');
        std::string_view coding = trimSpaces(codings.substr(0, comma));
        if (!coding.empty()) {
          // "gzip, chunked" ends with only chunked set; "chunked, gzip" clears it again, and
          // "chunked, chunked" leaves it set but marks after_chunked.
          if (chunked) after_chunked = true;
          chunked = eqlCaseInsensitiveAscii(coding, "chunked");
        }
        if (comma == std::string_view::npos) break;
        codings.remove_prefix(comma + 1);
      }
      continue;
    }
    if (!eqlCaseInsensitiveAscii(header.name, "Content-Length")) continue;
    has_length = true;
    // "5, 5" is a length given twice, as a proxy that joins headers writes.
    std::string_view values = header.value;
    while (true) {
      const size_t comma = values.find(',');
      // Unlike an empty coding, an empty element counts as bad here: "5," yields 5 and then an
      // empty text, which decimal rejects.
      std::optional<uint64_t> value = decimal(trimSpaces(values.substr(0, comma)));
      if (!value) {
        bad_length = true;
      } else if (length && *length != *value) {
        lengths_differ = true;
      } else {
        length = value;
      }
      if (comma == std::string_view::npos) break;
      values.remove_prefix(comma + 1);
    }
  }
  // With both present, two readers of the same bytes could disagree on where the body ends, so
  // neither is preferred.
  if (transfer && has_length) return refused("The request gives both a Content-Length and a Transfer-Encoding.");
  if (transfer) {
    if (request.minor_version < 1) return refused("An HTTP/1.0 request has no Transfer-Encoding.");
    if (!chunked || after_chunked) return refused("The request's Transfer-Encoding does not end in chunked.");
    return {BodyFraming::Kind::chunked, 0, {}};
  }
  if (bad_length) return refused("The request's Content-Length is not a length.");
  if (lengths_differ) return refused("The request gives differing lengths.");
  // Without a Content-Length the body is taken as empty.
  return {BodyFraming::Kind::length, length.value_or(0), {}};
}

LeadingLines leadingEmptyLines(std::string_view bytes) {
  LeadingLines lines;
  for (size_t count = 0;; ++count) {
    std::string_view rest = bytes.substr(lines.bytes);
    size_t line_end = 0;
    if (rest.starts_with("\r\n")) {
      line_end = 2;
    } else if (rest.starts_with('\n')) {
      line_end = 1;
    } else if (rest.empty() || rest == "\r") {
      // A lone "\r" may be the first half of a line end, so it is not yet judged to be the
      // request's start.
      lines.then = LeadingLines::Then::more;
      return lines;
    } else {
      return lines;
    }
    // The count starts at 0, so exactly the permitted number of lines is passed; the one beyond is
    // not added to lines.bytes.
    if (count == kMaxEmptyLinesBeforeRequest) {
      lines.then = LeadingLines::Then::too_many;
      return lines;
    }
    lines.bytes += line_end;
  }
}

// Returns the head untouched as soon as the bytes stop looking like an HTTP/1 request line.
OverlongHead overlongHead(std::string_view bytes) {
  OverlongHead head;
  const size_t method_end = bytes.find(' ');
  if (method_end == 0 || method_end == std::string_view::npos || method_end > kLongestMethod) return head;
  const std::string_view method = bytes.substr(0, method_end);
  for (char c : method)
    if (!isMethodByte(c)) return head;
  std::string_view rest = bytes.substr(method_end + 1);
  const size_t line_end = rest.find('\n');
  const size_t target_end = rest.find(' ');
  if (rest.empty() || target_end == 0) return head;
  if (line_end == std::string_view::npos) {
    // A line that went on past its target is no request line.
    if (target_end != std::string_view::npos) return head;
    // "GET /aaaa" with no line end gives the target "/aaaa", as far as it has arrived.
    head = {OverlongHead::Part::target, method, rest};
    return head;
  }
  std::string_view line = rest.substr(0, line_end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  // The space was sought in all the bytes, so it may lie in a later line: in "/x\nHost: a" it is
  // at 8, past the line's 2.
  if (target_end == std::string_view::npos || target_end > line.size()) return head;
  const std::string_view version = line.substr(target_end + 1);
  // A second space in the line lands in the version: "/x y HTTP/1.1" leaves "y HTTP/1.1", which is
  // 10 long and not 8.
  if (version.size() != 8 || !version.starts_with("HTTP/1.") || version[7] < '0' || version[7] > '9') return head;
  head = {OverlongHead::Part::header_lines, method, line.substr(0, target_end)};
  return head;
}

}  // namespace qir::http
