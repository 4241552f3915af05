#pragma once
// What responders do with a request, and the answers that depend on it:
// entity tags and 304, 204 for empty contents, 200 with a body or a file,
// and the one sender of refusals and internal errors. A responder reads the
// request and fills the response; it never sends: the server loop does.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"

namespace qir::http {

/// What a responder did with a request. Only the server loop turns it into
/// the connection's state.
enum class Outcome : uint8_t {
  /// Not its request: the next responder's.
  declined,
  /// The response is filled; the loop sends it.
  answered,
  /// Another thread answers it, through the loop's mailbox.
  handed_over,
  /// The response is the websocket handshake's: on 101 the connection
  /// carries frames once it is sent; any other answer, or none, ends it.
  upgraded,
};

/// Queues the entity tag `tag`; answers 304 (true: the response is done)
/// when the request's first If-None-Match header equals it.
bool answerIfTagMatches(const Request& request, Response& response, std::string_view tag);

/// The answer for a body in memory, borrowed until the answer is sent:
/// with a `tag`, the entity tag and 304 when If-None-Match equals it; 204
/// for an empty body; otherwise 200 with the body, which `send_body` false
/// leaves out (its length is still given).
void answerBody(const Request& request, Response& response, std::string_view body, std::string_view tag,
                bool send_body);
/// answerBody with a body the answer takes over.
void answerBody(const Request& request, Response& response, std::string&& body, std::string_view tag, bool send_body);
/// answerBody with a body that `keeper` keeps alive, held by the answer.
void answerBody(const Request& request, Response& response, std::string_view body, std::shared_ptr<const void> keeper,
                std::string_view tag, bool send_body);
/// The same for `length` bytes of the open file `file` from `offset`,
/// closed with the answer when `owns_fd`.
void answerFile(const Request& request, Response& response, int file, uint64_t offset, uint64_t length, bool owns_fd,
                std::string_view tag, bool send_body);

/// The Content-Type of the server's own error texts.
inline constexpr std::string_view kErrorTextType = "text/plain";
/// That of refusals, whose reason is a line of text.
inline constexpr std::string_view kRefusalTextType = "text/plain;charset=utf-8";

/// The one sender of refusals and internal errors: the status line
/// "HTTP/1.1 {status} {reason}", `body`, and `type` (when not empty) as the
/// Content-Type, replacing one queued for an answer that failed (a module's
/// must not make the message pass for a script).
void sendError(Response& response, uint16_t status, std::string_view reason, std::string_view body,
               std::string_view type = kErrorTextType);
/// sendError of "HTTP/1.1 500 ERR" with the body "Error: " and `error_name`.
void sendInternalError(Response& response, std::string_view error_name);

}  // namespace qir::http
