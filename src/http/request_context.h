#pragma once
// One request of the development server, from its parsed request line until
// its answer is complete: the method, the percent-decoded target split into
// path, extension, first segment and query string, and the answer's state.
// The response writing itself (status lines, headers, entity tags, bodies)
// is the socket writer's ResponseRequest, which this record extends, so the
// printer can answer a request straight from its buffer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "global/error.h"
#include "http/mime_type.h"
#include "js_printer/socket_writer.h"
#include "router/match.h"

namespace qir::http {

enum class Method : uint8_t { GET, HEAD, PATCH, PUT, POST, OPTIONS, CONNECT, TRACE };

/// The canonical name ("GET").
std::string_view methodName(Method method);

/// The request line and headers as parsed, slices of the receive buffer.
struct ParsedRequest {
  std::string_view method;
  std::string_view target;
  int minor_version = 1;
  struct Header {
    std::string_view name;
    std::string_view value;
  };
  std::vector<Header> headers;
};

inline constexpr std::string_view kStatus200 = "HTTP/1.1 200 OK\r\n";
inline constexpr std::string_view kStatus304 = "HTTP/1.1 304 =>\r\n";
inline constexpr std::string_view kStatus404 = "HTTP/1.1 404 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\n";
inline constexpr std::string_view kStatus500 = "HTTP/1.1 500 ERR\r\n";

class RequestContext : public js_printer::ResponseRequest {
 public:
  /// The context of a parsed request on the connection `fd`, or
  /// InvalidMethod. The target strings own their bytes.
  static Result<RequestContext> init(const ParsedRequest& request, int fd);

  Method method = Method::GET;
  /// The method and target as received.
  std::string raw_method;
  std::string raw_target;
  /// The whole decoded target.
  std::string url;

  /// The decoded target without its first byte and without the query ("."
  /// for a one-byte target).
  std::string_view path() const { return slice(path_); }
  /// The extension of the decoded path, without its dot.
  std::string_view extension() const { return slice(extension_); }
  /// From the second byte up to the next "/".
  std::string_view firstSegment() const { return slice(first_segment_); }
  /// From the first "?" to the end, "?" included.
  std::string_view queryString() const { return slice(query_string_); }

  bool keep_alive = true;
  MimeType mime_type = kOctetStream;
  /// Another thread has taken the connection over.
  bool controlled = false;
  std::optional<router::Match> matched_route;
  /// The absolute path of the file that answers, when it is one.
  std::string served_path;
  router::MatchBuffer match_buffer;

  /// Queues a response header.
  void addHeader(std::string_view name, std::string_view value) {
    response_headers.push_back({std::string(name), std::string(value)});
  }
  void setStatus(uint16_t code) {
    status = code;
    status_set = true;
  }
  /// Queues the body's entity tag; answers 304 (true: the request is
  /// finished) when the first If-None-Match header equals it.
  Result<bool> writeETag(std::string_view body);
  /// Queues `tag`; answers 304 as writeETag does.
  Result<bool> answerIfTagMatches(std::string_view tag);
  /// The 404 answer with the queued headers; closes.
  Result<void> sendNotFound();
  /// "HTTP/1.1 500 ERR" with the body "Error: " and the error's name;
  /// closes. Send errors are not returned.
  void sendInternalError(std::string_view error_name);
  /// Status line, queued headers, Content-Length and body; closes.
  Result<void> sendBody(std::string_view status_line, uint16_t status, std::string_view body);
  /// Another thread takes the connection over (`controlled`). Answers are
  /// held back until the connection closes, so that each goes out in as few
  /// packets as it can; a connection that lives on sends at once from here.
  void handOver();
  /// Closes and marks the request answered.
  void finish() {
    closeSocket();
    answered = true;
  }

  /// Stores `match` as the matched route, with its parameters copied into
  /// the request, so that the match stays valid in copies of the request.
  void setMatchedRoute(const router::Match& match);

  // A copy (the hand-off to the script thread) points its matched route at
  // its own buffer, URL and parameters.
  RequestContext(const RequestContext& other);
  RequestContext& operator=(const RequestContext& other);
  RequestContext(RequestContext&& other) noexcept : RequestContext(static_cast<const RequestContext&>(other)) {}
  RequestContext& operator=(RequestContext&& other) noexcept { return *this = static_cast<const RequestContext&>(other); }

 private:
  explicit RequestContext(int fd);
  /// The texts of `matched_route` that point into `from`'s buffers point
  /// into this request's instead.
  void rebaseMatch(const RequestContext& from);
  std::vector<router::Param> match_params_;

  // Offset and length into `url` (or into the constant "."), so that a copy
  // of the context (a hand-off to another thread) stays valid.
  struct Slice {
    uint32_t offset = 0, length = 0;
    bool dot = false;
  };
  std::string_view slice(Slice s) const {
    return s.dot ? std::string_view(".") : std::string_view(url).substr(s.offset, s.length);
  }
  Slice sliceOf(std::string_view part) const {
    return Slice{static_cast<uint32_t>(part.data() - url.data()), static_cast<uint32_t>(part.size()), false};
  }
  void split();

  Slice path_, extension_, first_segment_, query_string_;
};

}  // namespace qir::http
