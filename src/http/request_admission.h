#pragma once
// What a request must be before any responder sees it. A dev server is
// reachable from every page the user's browser opens: a page of another
// site can make the browser send requests (and, through a rebinding name,
// with that site's own host name), so a request must name this server,
// spell its method exactly and carry a target that decodes cleanly.
//
// Pure functions over the request's texts: nothing here touches a socket.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "global/error.h"
#include "http/request.h"
#include "http/response.h"

namespace qir::http {

/// The names under which browsers and tools may reach this server: the
/// bound address and the loopback names ("localhost", "127.0.0.1",
/// "[::1]") with the bound port, the origin option's host name with the
/// bound port, and the origin option's host exactly as the user wrote it
/// (which a proxy in front of the server may pass on).
class ServerNames {
 public:
  /// `bound_address` is the address text the socket is bound to
  /// ("127.0.0.1"); `origin_*` are the parts of the origin option (empty
  /// when there is none).
  ServerNames(std::string_view bound_address, uint16_t port, std::string_view origin_protocol,
              std::string_view origin_host, std::string_view origin_hostname);

  /// Whether a Host header value (or an absolute target's authority),
  /// "name[:port]", names this server. A missing port is port 80. Names
  /// compare without regard to ASCII case.
  bool allowsHost(std::string_view host) const;
  /// Whether an Origin header value, "scheme://name[:port]", is one of this
  /// server's own origins: plain http with an allowed host, or the origin
  /// option's scheme and host. "null" (an opaque origin) is not.
  bool allowsOrigin(std::string_view origin) const;

  /// The address to give in a refusal: "http://127.0.0.1:3000".
  const std::string& ownAddress() const { return own_address_; }

 private:
  bool allowsNameAndPort(std::string_view name, uint16_t port) const;

  std::vector<std::string> names_;
  uint16_t port_;
  std::string origin_protocol_;
  std::string origin_host_;
  std::string own_address_;
};

/// Whether a recognised method is served by the server's own responders
/// (GET and HEAD); the others reach only the framework's server scripts.
inline bool isServedMethod(Method method) { return method == Method::GET || method == Method::HEAD; }

/// A request target split by its form: an absolute-form target
/// ("http://host:port/path?query") gives its authority and the rest as an
/// origin-form target ("/path?query"); any other target is its own origin
/// form with no authority.
struct RequestTarget {
  bool absolute = false;
  std::string_view authority;
  std::string_view origin_form;
  /// An absolute target without a path ("http://host", "http://host?q")
  /// asks for the root: its origin form needs a "/" in front.
  bool root_added = false;
};

/// Splits `target`. BadRequest for an absolute-form target without a host
/// or with user information.
Result<RequestTarget> splitRequestTarget(std::string_view target);

/// A target once admitted: the authority of an absolute-form target (which
/// stands for the Host header) and the decoded origin-form target.
struct AdmittedTarget {
  bool absolute = false;
  std::string_view authority;
  std::string url;
};

/// splitRequestTarget, then decodeTarget of the origin form. BadRequest
/// when either refuses it.
Result<AdmittedTarget> admitTarget(std::string_view target);

/// Percent-decodes an origin-form target ("%" and two hexadecimal digits
/// of either case become that byte; "+" stays). BadRequest for a "%"
/// without two hexadecimal digits after it and for a target that decodes to
/// a NUL byte (which would end the file name before its extension).
Result<std::string> decodeTarget(std::string_view target);

/// The longest request target the server takes; a longer one is refused
/// (414) before it is decoded. Twice what clients are asked to support, far
/// beyond any path the server can name.
inline constexpr size_t kMaxTargetLength = 16384;

/// Why a request is answered before any responder sees it.
struct Refusal {
  /// 400, 403, 414, 431 or 501.
  uint16_t status = 400;
  Error error = Error::BadRequest;
  /// The one line the answer's body and the server's log give.
  std::string reason;
};

/// Fills `response` with a refusal (through sendError): the status line of
/// `status` (400, 403, 405, 414, 431 or 501) and a plain-text body of `reason` and a
/// line feed. The caller adds what the status asks for (Allow); the server
/// loop says whether the connection stays.
void fillRefusal(Response& response, uint16_t status, std::string_view reason);

/// The refusal of a target longer than kMaxTargetLength (414).
Refusal targetTooLong();

/// The request's texts once admitted: its method and its decoded target.
struct AdmittedRequest {
  Method method = Method::GET;
  std::string url;
};

/// Admits a parsed request: an exact method name (else 501), a target of at
/// most kMaxTargetLength bytes (else 414), one Host header that names this
/// server (a missing one is 400 for HTTP/1.1, whose clients always send it,
/// whatever the target's form; a foreign one 403), an absolute-form target
/// whose authority names this server (which then stands for the Host
/// header), and a target that decodes cleanly (else 400).
std::variant<AdmittedRequest, Refusal> admitRequest(const ParsedRequest& request, const ServerNames& names);

}  // namespace qir::http
