#pragma once
// One request of the development server as responders read it: the method,
// the target as received and percent-decoded (split into path, extension,
// first segment and query string), the headers, and the route it matched.
// Every text lives in the record's own bytes and is held as an offset, so a
// plain copy (the hand-off to the script thread) is a whole copy, and the
// record kept in a connection is refilled for its next request in the room
// the last one left.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "global/error.h"
#include "router/match.h"

namespace qir::http {

enum class Method : uint8_t { GET, HEAD, PATCH, PUT, POST, OPTIONS, CONNECT, TRACE, DELETE };

/// The canonical name ("GET").
std::string_view methodName(Method method);
/// The method of an exact, case-sensitive method name; none for any other
/// text (the server answers it 501).
std::optional<Method> methodFromName(std::string_view name);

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

class Request {
 public:
  struct Header {
    std::string_view name;
    std::string_view value;
  };

  /// The record of an admitted request (its exact method and its decoded
  /// target) that came on `connection`; the texts are copied.
  void assign(const ParsedRequest& parsed, Method method, std::string_view url, uint64_t connection);
  /// The same for a request whose host nobody checks: InvalidMethod for a
  /// method that is not an exact name, BadRequest for a target that does not
  /// decode cleanly.
  static Result<Request> admit(const ParsedRequest& parsed, uint64_t connection = 0);

  Method method = Method::GET;
  /// The minor version of HTTP/1.x the request was sent in.
  int minor_version = 1;
  /// The id of the server loop's connection the request came on.
  uint64_t connection = 0;

  /// The method and target as received.
  std::string_view rawMethod() const { return text(raw_method_); }
  std::string_view rawTarget() const { return text(raw_target_); }
  /// The whole decoded target.
  std::string_view url() const { return text(url_); }
  /// The decoded target without its first byte and without the query ("."
  /// for a one-byte target).
  std::string_view path() const { return text(path_); }
  /// The extension of the decoded path, without its dot.
  std::string_view extension() const { return text(extension_); }
  /// From the second byte up to the next "/".
  std::string_view firstSegment() const { return text(first_segment_); }
  /// From the first "?" to the end, "?" included.
  std::string_view queryString() const { return text(query_string_); }

  size_t headerCount() const { return headers_.size(); }
  Header headerAt(size_t i) const { return {text(headers_[i].name), text(headers_[i].value)}; }
  /// The value of the first request header named `name`, in any case.
  std::optional<std::string_view> header(std::string_view name) const;
  /// How many request headers are named `name`, in any case.
  size_t headersNamed(std::string_view name) const;

  /// Keeps `match` (without a redirect) as the route the request matched;
  /// its texts are copied.
  void setMatchedRoute(const router::Match& match);
  bool hasMatchedRoute() const { return route_.has_value(); }
  /// The matched route, its texts views of this record; `params` receives
  /// its parameters, which the match views.
  std::optional<router::Match> matchedRoute(std::vector<router::Param>& params) const;

 private:
  struct Text {
    uint32_t offset = 0, length = 0;
  };
  std::string_view text(Text t) const { return std::string_view(bytes_).substr(t.offset, t.length); }
  Text append(std::string_view part);
  void split();

  std::string bytes_;
  Text raw_method_, raw_target_, url_, path_, extension_, first_segment_, query_string_;
  struct HeaderText {
    Text name, value;
  };
  std::vector<HeaderText> headers_;

  struct RouteText {
    Text pathname, file_path, name, basename;
    uint32_t hash = 0;
    bool client_entry_enabled = false;
  };
  std::optional<RouteText> route_;
  struct ParamText {
    Text name, value;
    router::SegmentKind kind = router::SegmentKind::dynamic;
  };
  std::vector<ParamText> params_;
};

}  // namespace qir::http
