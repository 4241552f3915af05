#pragma once
// The HTTP response writer: the printed module is collected in a
// thread-local buffer and, when printing is done, sent as one response with
// an entity tag (ETag, the Wyhash of the body with seed 1) and a 304 answer
// when the request's If-None-Match carries that tag.
//
// The writer talks to its request through ResponseRequest, a small record of
// what the development server's request context provides: the client socket,
// the request headers, the response headers and the answer's status.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "global/error.h"
#include "js_printer/writer.h"

namespace qir::js_printer {

/// One HTTP request as the socket writer needs it.
class ResponseRequest {
 public:
  struct Header {
    std::string name;
    std::string value;
  };

  explicit ResponseRequest(int fd) : fd(fd) {}

  /// Writes all of `bytes` to the client (never raising SIGPIPE); a write of
  /// 0 bytes is SocketClosed. On failure prints "Write error: {s}".
  Result<void> writeSocket(std::string_view bytes);
  /// "HTTP/1.1 204 OK", the headers, then closes the socket.
  Result<void> sendNoContent();
  /// Adds "Content-Length" and writes the headers.
  Result<void> prepareToSendBody(size_t length);
  /// Every response header as "name: value\r\n", then "\r\n", in one write.
  Result<void> flushHeaders();
  /// Closes the client socket (once), after reading away what has arrived
  /// of an unread request body.
  void closeSocket();

  /// The value of the first request header named exactly `name`.
  const std::string* requestHeader(std::string_view name) const;

  int fd;
  std::vector<Header> request_headers;
  std::vector<Header> response_headers;
  uint16_t status = 0;
  bool status_set = false;
  bool answered = false;
  bool closed = false;
  /// The request announced a body that is still unread (nobody reads one).
  bool unread_body = false;
};

/// The context of the socket writer (SocketPrinterInternal): the request and
/// whether the served file is a stylesheet or JSON (those get an entity tag
/// whatever their size).
struct SocketPrinterInternal {
  /// Bodies below this size get an entity tag.
  static constexpr size_t kEtagMaxBody = 65536;

  ResponseRequest& request;
  bool always_tag;

  SocketPrinterInternal(ResponseRequest& request, bool always_tag) : request(request), always_tag(always_tag) {}
  static MutableString& bufferFor(ResponseRequest&, bool) { return threadBuffer(); }
  void attach(WriterBase& w) { w.buffer().reset(); }
  /// Sends the response (204 for an empty body, 304 for a matching tag,
  /// otherwise 200 with the body); empties the buffer.
  Result<void> done(WriterBase& w);
  static MutableString& threadBuffer();
};
using SocketWriter = NewWriter<SocketPrinterInternal>;

/// The entity tag of a body: Wyhash (seed 1) in upper-case hex, no leading
/// zeros.
std::string etagFor(std::string_view body);
/// `value` in upper-case hexadecimal digits, no leading zeros.
std::string upperHex(uint64_t value);

}  // namespace qir::js_printer
