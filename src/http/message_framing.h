#pragma once
// Where a request starts and where its body ends in the bytes of a kept
// connection, judged before anything answers it. Two parties that frame
// one stream differently (a proxy, a browser, this server) can be made to
// take a body for a request: a request that gives both a length and
// chunks, or lengths that differ, is refused and its connection closed.
//
// Pure functions over the received bytes and the parsed head.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "http/picohttpparser.h"
#include "http/request.h"

namespace qir::http {

/// How the body of a request is framed.
struct BodyFraming {
  enum class Kind : uint8_t {
    /// A body of `length` bytes (0: none).
    length,
    /// Chunks: where they end is known only by reading them.
    chunked,
    /// Framing nothing can rely on: refused with `reason`, and the
    /// connection closes after the answer.
    refused,
  } kind = Kind::length;
  uint64_t length = 0;
  std::string_view reason;
};

/// Fills `into` with the head the parser found (views of its bytes): each
/// field value without the whitespace around it (the parser leaves what
/// follows it), a line that continues the one before (obs-fold) as a
/// header without a name.
void takeParsedHead(ParsedRequest& into, std::string_view method, std::string_view target, int minor_version,
                    std::span<const phr_header> headers);

/// The framing the head of `request` gives its body: Transfer-Encoding
/// (ending in chunked) or Content-Length (one value, or a list of equal
/// ones), never both. A head with a folded line is refused: what the
/// folded header says (a length, its codings) is read one way by one
/// party and another way by the next.
BodyFraming bodyFramingOf(const ParsedRequest& request);

/// Empty lines taken before a request line: a client may end a body with
/// an extra line end, which on a kept connection comes before the next
/// request.
inline constexpr size_t kMaxEmptyLinesBeforeRequest = 4;

/// What comes before a request line at the front of `bytes`.
struct LeadingLines {
  /// The bytes of the empty lines (CRLF or LF) to pass over.
  size_t bytes = 0;
  enum class Then : uint8_t {
    /// A request line starts after them.
    request,
    /// Nothing more yet, or half a line end: the rest is still to come.
    more,
    /// More empty lines than a client sends: no request.
    too_many,
  } then = Then::request;
};
LeadingLines leadingEmptyLines(std::string_view bytes);

/// A request head that does not end within the bytes the server reads for
/// one: which part runs over, and what arrived of the request line (views
/// of `bytes`), so that the refusal can say what was asked.
struct OverlongHead {
  enum class Part : uint8_t {
    /// The request line does not end: its target is longer than any the
    /// server takes (414).
    target,
    /// The request line ends, the header lines after it do not (431).
    header_lines,
    /// No method and target to tell: a bare 400.
    unreadable,
  } part = Part::unreadable;
  std::string_view method;
  std::string_view target;
};
OverlongHead overlongHead(std::string_view bytes);

}  // namespace qir::http
