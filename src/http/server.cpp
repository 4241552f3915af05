#include "http/server.h"

#include <arpa/inet.h>
#include <signal.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "fs/fs.h"
#include "global/output.h"
#include "http/picohttpparser.h"
#include "http/public_folder.h"
#include "router/match.h"

namespace qir::http {
namespace {

constexpr size_t kReceiveBufferSize = 32000;
constexpr size_t kMaxHeaders = 100;
constexpr uint16_t kDefaultPort = 3000;
// A client that sends nothing for this long loses its connection, so one
// idle peer cannot hold the single-threaded loop.
constexpr int kReceiveTimeoutSeconds = 10;

// A well-formed answer that still says what the server always said.
constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

thread_local std::array<char, kReceiveBufferSize> t_receive_buffer;
thread_local std::array<phr_header, kMaxHeaders> t_headers;

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The IPv4 address to bind for the origin's host name.
std::optional<in_addr> bindAddress(std::string_view hostname) {
  in_addr address{};
  if (hostname.empty() || hostname == "localhost") {
    address.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  std::string host(hostname);
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return address;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return address;
}

struct Received {
  size_t length = 0;
  int parsed = -2;  // phr_parse_request's answer
  bool peer_closed_early = false;
};

// Reads until the header block is complete, the buffer is full, the peer
// stops sending or the time-out passes.
Received receiveRequest(int fd, ParsedRequest& request) {
  Received r;
  char* buf = t_receive_buffer.data();
  while (r.length < kReceiveBufferSize) {
    ssize_t n = ::recv(fd, buf + r.length, kReceiveBufferSize - r.length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      r.peer_closed_early = r.length == 0;
      break;
    }
    size_t previous = r.length;
    r.length += static_cast<size_t>(n);
    const char *method, *path;
    size_t method_len, path_len, num_headers = kMaxHeaders;
    int minor = 0;
    r.parsed = phr_parse_request(buf, r.length, &method, &method_len, &path, &path_len, &minor, t_headers.data(),
                                 &num_headers, previous);
    if (r.parsed == -2) continue;
    if (r.parsed > 0) {
      request.method = std::string_view(method, method_len);
      request.target = std::string_view(path, path_len);
      request.minor_version = minor;
      request.headers.clear();
      for (size_t i = 0; i < num_headers; ++i) {
        request.headers.push_back({std::string_view(t_headers[i].name, t_headers[i].name_len),
                                   std::string_view(t_headers[i].value, t_headers[i].value_len)});
      }
    }
    break;
  }
  return r;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Whether the request announced more body bytes than came with its headers.
bool announcesUnreadBody(const ParsedRequest& request, size_t received_after_headers) {
  for (const auto& header : request.headers) {
    if (equalsIgnoringCase(header.name, "Transfer-Encoding")) return true;
    if (!equalsIgnoringCase(header.name, "Content-Length")) continue;
    uint64_t length = 0;
    for (char c : header.value) {
      if (c < '0' || c > '9') return true;  // malformed: assume there is more
      if (length > (UINT64_MAX - 9) / 10) return true;
      length = length * 10 + static_cast<uint64_t>(c - '0');
    }
    return length > received_after_headers;
  }
  return false;
}

std::string_view statusColor(uint16_t status) {
  if (status == 101 || (status >= 199 && status <= 399)) return "\x1b[32m";
  if (status >= 400 && status <= 499) return "\x1b[33m";
  return "\x1b[31m";
}

}  // namespace

Server::Server(std::string origin, options::RouteConfig& routes, std::string_view top_level_dir,
               const router::Router* router, watcher::Watcher* watcher, ServerHooks hooks)
    : origin_text_(std::move(origin)),
      routes_(routes),
      top_level_dir_(top_level_dir),
      router_(router),
      watcher_(watcher),
      hooks_(std::move(hooks)) {
  origin_ = options::URL::parse(origin_text_);
}

Result<void> Server::listen() {
  (void)fs::RealFS::adjustUlimit();
  // A peer that goes away makes a send fail; it must never end the server.
  ::signal(SIGPIPE, SIG_IGN);
  // Non-blocking only for accepting: the loop learns that no connection
  // waits, the moment to write out the buffered log lines.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errorFromErrno(errno);
  // No SO_REUSEPORT: a second server on the same port must fail, not share it.
  int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Accepted connections inherit the receive time-out and keep-alive. An
  // answer goes out in one send (head and body together), so nothing needs
  // holding back.
  timeval timeout{kReceiveTimeoutSeconds, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  // A connection is taken once its request has begun to arrive: the loop
  // neither sleeps in the first receive nor waits on a peer that only connects.
  int defer_seconds = kReceiveTimeoutSeconds;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds, sizeof defer_seconds);

  auto address = bindAddress(origin_.hostname);
  if (!address) {
    ::close(fd);
    return Error::AddressNotAvailable;
  }
  sockaddr_in bind_to{};
  bind_to.sin_family = AF_INET;
  bind_to.sin_addr = *address;
  bind_to.sin_port = htons(origin_.getPort().value_or(kDefaultPort));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0 || ::listen(fd, 1280) != 0) {
    Error e = errno == EADDRINUSE ? Error::AddressInUse : errorFromErrno(errno);
    ::close(fd);
    return e;
  }
  sockaddr_in bound{};
  socklen_t bound_len = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0) {
    Error e = errorFromErrno(errno);
    ::close(fd);
    return e;
  }
  listen_fd_ = fd;
  port_ = ntohs(bound.sin_port);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);
  address_ = "http://" + std::string(text) + ":" + std::to_string(port_);
  Output::pretty<"<r>Started Qir at <b><cyan>http://{s}:{d}<r>\n">(std::string_view(text), port_);
  Output::flush();
  return success();
}

void Server::serve() {
  // A terminal shows each log line as it happens; a file or pipe gets them
  // in one write whenever no connection is waiting.
  flush_each_request_ = ::isatty(1) == 1;
  while (true) {
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      Output::flush();
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd waiting{listen_fd_, POLLIN, 0};
        (void)::poll(&waiting, 1, -1);
      }
      continue;
    }
    serveConnection(client);
  }
}

void Server::serveConnection(int fd) {
  ParsedRequest parsed;
  Received received = receiveRequest(fd, parsed);
  if (received.peer_closed_early) {
    ::close(fd);
    return;
  }
  // The parser accepts an empty method or target; a request has both.
  Error parse_error = Error::None;
  if (received.parsed == -1) parse_error = Error::BadRequest;
  if (received.parsed == -2) parse_error = Error::ShortRead;
  if (received.parsed > 0 && (parsed.method.empty() || parsed.target.empty())) parse_error = Error::BadRequest;
  if (parse_error != Error::None) {
    sendAll(fd, kBadRequest);
    (void)::shutdown(fd, SHUT_WR);
    ::close(fd);
    Output::flush();
    Output::printError<"ERR: {s}\n">(errorName(parse_error));
    return;
  }

  auto context = RequestContext::init(parsed, fd);
  if (!context.ok()) {
    Output::flush();
    Output::prettyError<"<r>[<red>{s}<r>] - <b>{s}<r>: {s}\n">(errorName(context.error()), parsed.method,
                                                              parsed.target);
    ::close(fd);
    return;
  }
  RequestContext& request = *context;
  logger::Log log(logger::LogLevel::warn);

  for (const auto& header : parsed.headers) {
    if (header.name == "Connection") {
      request.keep_alive = equalsIgnoringCase(header.value, "keep-alive");
      break;
    }
  }
  request.unread_body = announcesUnreadBody(parsed, received.length - static_cast<size_t>(received.parsed));
  if (!request.keep_alive) {
    int off = 0;
    (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &off, sizeof off);
  }

  Result<void> outcome = respond(request, log);
  if (request.controlled) return;
  if (!outcome.ok()) {
    Output::flush();
    Output::printError<"FAIL [{s}] - {s}: {s}\n">(errorName(outcome.error()), request.raw_method,
                                                   request.raw_target);
    if (!request.answered) request.sendInternalError("InternalError");
    if (!log.msgs.empty()) (void)log.printForLogLevelFd(2);
    request.closeSocket();
    Output::flush();
    return;
  }
  if (!request.answered) request.sendInternalError("InternalError");
  const bool had_messages = !log.msgs.empty();
  if (had_messages) {
    Output::flush();
    (void)log.printForLogLevelFd(2);
  }
  logRequest(request, had_messages);
  request.closeSocket();
  if (flush_each_request_) Output::flush();
}

Result<void> Server::respond(RequestContext& request, logger::Log& log) {
  if (hooks_.reserved_routes) {
    auto handled = hooks_.reserved_routes(request, log);
    if (!handled.ok()) return handled.error();
    if (*handled == Handled::yes) return success();
  }
  // Every answer from here on ends by closing the connection, and says so:
  // a client told "keep-alive" would count each close as a failed read.
  request.response.setConnection(Response::ConnectionHeader::close);
  if (auto found = matchPublicFolder(request, routes_, top_level_dir_, log)) return renderServeResult(request, *found, watcher_);

  auto onDemand = [&]() -> Result<void> {
    if (!hooks_.handle_request) return request.sendNotFound();
    Result<void> r = hooks_.handle_request(request, log);
    if (!r.ok() && r.error() == Error::ModuleNotFound) {
      (void)request.sendNotFound();
      return success();
    }
    return r;
  };
  if (!router_ || !router::isRoutable(request.extension())) return onDemand();

  auto matched = router::match(*router_, request.path(), request.match_buffer);
  if (!matched) return onDemand();
  if (matched->redirect_path) {
    request.addHeader("Location", "/" + std::string(*matched->redirect_path));
    request.setStatus(302);
    return request.finish();
  }
  request.setMatchedRoute(*matched);
  if (!hooks_.serve_page) return onDemand();
  return hooks_.serve_page(request, *request.matched_route, log);
}

void Server::logRequest(const RequestContext& request, bool had_messages) {
  const uint16_t status = request.response.hasStatus() ? request.response.status() : 500;
  std::string_view method = methodName(request.method);
  if (!Output::colors()) {
    Output::print<"{d} {s} {s} as {s}\n">(status, method, std::string_view(request.raw_target),
                                          request.mime_type.value);
    return;
  }
  std::string_view color = statusColor(status);
  if (!had_messages) {
    Output::print<"\x1b[0m{s}{d}\x1b[0m\x1b[2m {s} \x1b[0m{s}\x1b[2m as {s}\x1b[0m\n">(
        color, status, method, std::string_view(request.raw_target), request.mime_type.value);
  } else {
    Output::print<"\x1b[0m{s}{d}\x1b[0m\x1b[2m \x1b[0m{s}\x1b[2m {s} as {s}\x1b[0m\n">(
        color, status, method, std::string_view(request.raw_target), request.mime_type.value);
  }
}

}  // namespace qir::http
