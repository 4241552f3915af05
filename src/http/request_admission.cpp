/*
 * Decides whether a parsed request may reach the responders, and words the refusal when it may
 * not. admitRequest checks the method, the target's length, its form, the host and finally the
 * decoding, and the first check that fails settles the status. ServerNames holds the names the
 * host is compared with, and splitHost breaks a host text into the name and port for that
 * comparison. admitTarget runs just the splitting and decoding steps, for callers that do not
 * check the host. The split results are views of the received target, so its bytes must outlive
 * them.
 */
#include "http/request_admission.h"

#include <algorithm>

#include "http/answer.h"
#include "query_string_map/query_string_map.h"
#include "string_immutable/strings.h"

namespace qir::http {
namespace {

using string_immutable::eqlCaseInsensitiveAscii;
using string_immutable::hasPrefixCaseInsensitiveAscii;

constexpr uint16_t kDefaultHttpPort = 80;

/// A host text split into its name and port: "[::1]:3000" gives "[::1]"
/// and 3000, "localhost" gives "localhost" and the default port. None for a
/// port that is not a decimal number of at most 65535 or an empty name.
struct HostParts {
  std::string_view name;
  uint16_t port = kDefaultHttpPort;
};

std::optional<HostParts> splitHost(std::string_view host, uint16_t default_port) {
  HostParts parts;
  parts.port = default_port;
  size_t name_end = host.size();
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The closing bracket belongs to the name, and the colons inside the brackets are not taken
    // for the port separator. After it only a port or the end may follow.
    name_end = close + 1;
    if (name_end < host.size() && host[name_end] != ':') return std::nullopt;
  } else {
    name_end = std::min(host.find(':'), host.size());
  }
  parts.name = host.substr(0, name_end);
  // An IPv6 address without brackets, such as "::1", ends up here: its first colon is at 0, so the
  // name is empty.
  if (parts.name.empty()) return std::nullopt;
  if (name_end == host.size()) return parts;
  std::string_view port = host.substr(name_end + 1);
  // "localhost:" is refused for its empty port. Five digits give at most 99999, so the sum below
  // cannot overflow before it is compared with 65535.
  if (port.empty() || port.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  parts.port = static_cast<uint16_t>(value);
  return parts;
}

/// The value of the only header named `name` (names without regard to
/// case); `count` says how many there were.
std::optional<std::string_view> onlyHeader(const ParsedRequest& request, std::string_view name, int& count) {
  std::optional<std::string_view> found;
  count = 0;
  for (const auto& header : request.headers) {
    if (!eqlCaseInsensitiveAscii(header.name, name)) continue;
    // With duplicates the first value is still returned, so the caller has to look at count before
    // relying on it.
    if (count++ == 0) found = header.value;
  }
  return found;
}

Refusal refusal(uint16_t status, Error error, std::string reason) { return Refusal{status, error, std::move(reason)}; }


// 400 has no case of its own and takes the default text.
std::string_view refusalReason(uint16_t status) {
  switch (status) {
    case 403: return "Forbidden";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT";
  }
}

}  // namespace

ServerNames::ServerNames(std::string_view bound_address, uint16_t port, std::string_view origin_protocol,
                         std::string_view origin_host, std::string_view origin_hostname)
    : names_{"localhost", "127.0.0.1", "[::1]"},
      port_(port),
      origin_protocol_(origin_protocol),
      origin_host_(origin_host),
      own_address_("http://" + std::string(bound_address) + ":" + std::to_string(port)) {
  // The bound address may repeat a loopback name already in the list; the search stops at the
  // first match, so a duplicate changes nothing.
  if (!bound_address.empty()) names_.emplace_back(bound_address);
  if (!origin_hostname.empty()) names_.emplace_back(origin_hostname);
}

bool ServerNames::allowsNameAndPort(std::string_view name, uint16_t port) const {
  // The port counts as much as the name: on port 3000, "localhost:3000" passes but "localhost"
  // means port 80 and does not.
  if (port != port_) return false;
  return std::any_of(names_.begin(), names_.end(),
                     [name](const std::string& allowed) { return eqlCaseInsensitiveAscii(name, allowed); });
}

bool ServerNames::allowsHost(std::string_view host) const {
  // Compared whole and before any splitting, so the origin option's host passes even when its port
  // is not the bound one. The emptiness test keeps an empty Host value from matching an option
  // that was not given.
  if (!origin_host_.empty() && eqlCaseInsensitiveAscii(host, origin_host_)) return true;
  std::optional<HostParts> parts = splitHost(host, kDefaultHttpPort);
  return parts && allowsNameAndPort(parts->name, parts->port);
}

bool ServerNames::allowsOrigin(std::string_view origin) const {
  size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return false;
  std::string_view scheme = origin.substr(0, scheme_end);
  std::string_view host = origin.substr(scheme_end + 3);
  // The scheme and host must both match the option, which is how an https origin can pass. Below,
  // the server's other names are accepted with plain http only.
  if (!origin_protocol_.empty() && eqlCaseInsensitiveAscii(scheme, origin_protocol_) &&
      eqlCaseInsensitiveAscii(host, origin_host_))
    return true;
  if (!eqlCaseInsensitiveAscii(scheme, "http")) return false;
  std::optional<HostParts> parts = splitHost(host, kDefaultHttpPort);
  return parts && allowsNameAndPort(parts->name, parts->port);
}

Refusal targetTooLong() {
  return refusal(414, Error::NameTooLong,
                 "The request target is longer than " + std::to_string(kMaxTargetLength) + " bytes.");
}

void fillRefusal(Response& response, uint16_t status, std::string_view reason) {
  std::string body(reason);
  body.push_back('\n');
  sendError(response, status, refusalReason(status), body, kRefusalTextType);
}

Result<RequestTarget> splitRequestTarget(std::string_view target) {
  RequestTarget out;
  out.origin_form = target;
  constexpr std::string_view kScheme = "http://";
  if (!hasPrefixCaseInsensitiveAscii(target, kScheme)) return out;
  std::string_view rest = target.substr(kScheme.size());
  size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  out.absolute = true;
  out.authority = rest.substr(0, authority_end);
  // User information is refused rather than skipped, so the authority can be compared with the
  // server's names as it stands.
  if (out.authority.empty() || out.authority.find('@') != std::string_view::npos) return Error::BadRequest;
  std::string_view after = rest.substr(authority_end);
  // A fragment is never part of what a client asks for.
  after = after.substr(0, std::min(after.find('#'), after.size()));
  // "http://host" and "http://host?q" ask for the root.
  out.root_added = !after.starts_with('/');
  out.origin_form = after;
  return out;
}

Result<std::string> decodeTarget(std::string_view target) {
  if (target.find('%') == std::string_view::npos) return std::string(target);
  std::string out;
  out.reserve(target.size());
  if (!query_string_map::PercentEncoding::decode(out, target).ok()) return Error::BadRequest;
  if (out.find('\0') != std::string::npos) return Error::BadRequest;
  return out;
}

Result<AdmittedTarget> admitTarget(std::string_view target) {
  RequestTarget split = QIR_TRY(splitRequestTarget(target));
  // Decoding comes after the split, so a percent-encoded "/" or "?" cannot end the authority
  // early. The authority itself stays undecoded.
  std::string decoded = QIR_TRY(decodeTarget(split.origin_form));
  return AdmittedTarget{split.absolute, split.authority, split.root_added ? "/" + decoded : std::move(decoded)};
}

std::variant<AdmittedRequest, Refusal> admitRequest(const ParsedRequest& request, const ServerNames& names) {
  AdmittedRequest admitted;
  std::optional<Method> method = methodFromName(request.method);
  if (!method) return refusal(501, Error::InvalidMethod, "This server does not implement the method.");
  admitted.method = *method;

  // Tested before the target is split or decoded, which bounds the work spent on a long one.
  if (request.target.size() > kMaxTargetLength) return targetTooLong();
  auto split = splitRequestTarget(request.target);
  if (!split.ok()) return refusal(400, Error::BadRequest, "The request target is not a URL of this server.");
  const RequestTarget& target = *split;
  int host_count = 0;
  std::optional<std::string_view> host = onlyHeader(request, "Host", host_count);
  if (host_count > 1) return refusal(400, Error::BadRequest, "The request names more than one host.");
  // An HTTP/1.1 client always sends Host, whatever the target's form; an
  // absolute target's authority then stands for it.
  if (!host && request.minor_version >= 1) return refusal(400, Error::BadRequest, "The request names no host.");
  // The replacement comes after the two Host checks, so an absolute target does not excuse a
  // repeated or missing header. From here on the authority alone is compared, not the header's
  // value.
  if (target.absolute) host = target.authority;
  // Only an HTTP/1.0 request with neither a Host header nor an absolute target gets past here
  // without a name to compare.
  if (host && !names.allowsHost(*host)) {
    return refusal(403, Error::AccessDenied,
                   "\"" + std::string(*host) + "\" is not a name of this server; open " + names.ownAddress() + ".");
  }

  auto decoded = decodeTarget(target.origin_form);
  if (!decoded.ok()) return refusal(400, Error::BadRequest, "The request target is not a well-formed path.");
  admitted.url = target.root_added ? "/" + *decoded : std::move(*decoded);
  return admitted;
}

}  // namespace qir::http
