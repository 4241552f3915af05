#pragma once
// One request of the development server, from its parsed request line until
// its answer is complete: the method, the percent-decoded target split into
// path, extension, first segment and query string, and the answer's state.
// The answer is the request's `response`: responders fill it and mark the
// request answered; the server sends it. Every answer that depends on the
// request (entity tags and 304, 204 for empty contents, 200) is decided
// here, by answerBody and answerFile.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "global/error.h"
#include "http/mime_type.h"
#include "http/mailbox.h"
#include "http/response.h"
#include "router/match.h"

namespace qir::http {

enum class Method : uint8_t { GET, HEAD, PATCH, PUT, POST, OPTIONS, CONNECT, TRACE };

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

class RequestContext {
 public:
  struct Header {
    std::string name;
    std::string value;
  };

  /// The context of an admitted request (its exact method and its decoded
  /// target) on the connection `fd`. The target strings own their bytes.
  static RequestContext init(const ParsedRequest& request, Method method, std::string url, int fd);
  /// The same for a request whose host nobody checks: InvalidMethod for a
  /// method that is not an exact name, BadRequest for a target that does not
  /// decode cleanly.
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

  /// The connection the request came on.
  int fd;
  std::vector<Header> request_headers;
  /// The value of the first request header named `name`, in any case.
  const std::string* requestHeader(std::string_view name) const;

  /// The answer, filled by the responders.
  Response response;
  /// A responder finished the answer.
  bool answered = false;
  /// The connection is closed (a request of its own, not one the server
  /// loop holds).
  bool closed = false;
  /// The request announced a body that is still unread (nobody reads one).
  bool unread_body = false;

  bool keep_alive = true;
  MimeType mime_type = kOctetStream;
  /// Another thread has taken the connection over.
  bool controlled = false;
  std::optional<router::Match> matched_route;
  /// The absolute path of the file that answers, when it is one.
  std::string served_path;
  router::MatchBuffer match_buffer;

  /// Queues a response header.
  void addHeader(std::string_view name, std::string_view value) { response.addHeader(name, value); }
  void setStatus(uint16_t code) { response.setStatus(code); }

  /// Queues the entity tag `tag`; answers 304 (true: the request is
  /// finished) when the first If-None-Match header equals it.
  bool answerIfTagMatches(std::string_view tag);
  /// answerIfTagMatches with the tag of `body`.
  bool writeETag(std::string_view body) { return answerIfTagMatches(etagFor(body)); }
  /// The answer for a body in memory, borrowed until the answer is sent:
  /// with a `tag`, the entity tag and 304 when If-None-Match equals it; 204
  /// for an empty body; otherwise 200 with the body, which `send_body`
  /// false leaves out (its length is still given).
  Result<void> answerBody(std::string_view body, std::string_view tag, bool send_body);
  /// answerBody with a body the answer takes over.
  Result<void> answerBody(std::string&& body, std::string_view tag, bool send_body);
  /// answerBody with a body that `keeper` keeps alive, held by the answer.
  Result<void> answerBody(std::string_view body, std::shared_ptr<const void> keeper, std::string_view tag,
                          bool send_body);
  /// The same for `length` bytes of the open file `file` from `offset`,
  /// closed with the answer when `owns_fd`.
  Result<void> answerFile(int file, uint64_t offset, uint64_t length, bool owns_fd, std::string_view tag,
                          bool send_body);
  /// "HTTP/1.1 204 OK" with the queued headers.
  Result<void> sendNoContent();
  /// The 404 answer with the queued headers.
  Result<void> sendNotFound();
  /// "HTTP/1.1 500 ERR" with the body "Error: " and the error's name. Send
  /// errors are not returned.
  void sendInternalError(std::string_view error_name);
  /// `status_line` (of `status`), the queued headers, Content-Length and a
  /// copy of `body`.
  Result<void> sendBody(std::string_view status_line, uint16_t status, std::string_view body);
  /// The request is the server loop's: the loop sends its answer. Handed
  /// to another thread, its answer goes back to the loop through `mailbox`
  /// under the id of its connection.
  void answerThroughLoop(Mailbox* mailbox, uint64_t connection) {
    route_ = Route::by_loop;
    mailbox_ = mailbox;
    connection_id_ = connection;
  }
  /// Another thread takes the request over (`controlled`); a copy made from
  /// here on posts its answer to the server loop.
  void handOver();
  /// The loop answers a request it handed over after all (the other thread
  /// could not take it).
  void takeBack();
  /// What the hot-reload route made of the request: a refusal (the answer,
  /// if any, is the handshake's and nothing is logged) or the upgrade (once
  /// its 101 is sent, the connection carries the client's frames).
  enum class Upgrade : uint8_t { none, refused, accepted };
  Upgrade hot_reload_upgrade = Upgrade::none;
  /// Marks the request answered. A request of its own (made outside the
  /// server loop) sends the answer at once and closes; the result is that
  /// send's. One of the loop leaves the sending to the loop.
  Result<void> finish();
  /// Ends the connection without (more of) an answer. A request of its own
  /// is closed at once (once), after reading away what has arrived of an
  /// unread request body; one of the loop is closed by the loop.
  void closeSocket();

  /// Stores `match` as the matched route, with its parameters copied into
  /// the request, so that the match stays valid in copies of the request.
  void setMatchedRoute(const router::Match& match);

  // A copy (the hand-off to the script thread) points its matched route at
  // its own buffer, URL and parameters.
  RequestContext(const RequestContext& other);
  RequestContext& operator=(const RequestContext& other);
  RequestContext(RequestContext&& other) noexcept;
  RequestContext& operator=(RequestContext&& other) noexcept;

 private:
  explicit RequestContext(int fd) : fd(fd) {}
  // How a finished answer leaves: at once on `fd`, taken by the loop that
  // runs the responders, or posted back to it from another thread.
  enum class Route : uint8_t { at_once, by_loop, by_mailbox };
  Route route_ = Route::at_once;
  Mailbox* mailbox_ = nullptr;
  uint64_t connection_id_ = 0;

  Result<void> answerBytes(std::string_view body, std::string* owned, std::shared_ptr<const void> keeper,
                           std::string_view tag, bool send_body);
  /// Everything but the response.
  void copyRequest(const RequestContext& other);
  /// Everything but the response and the matched route.
  template <class Other>
  void takeRequest(Other&& other);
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
