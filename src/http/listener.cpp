#include "http/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "http/connection.h"
#include "platform/files.h"

namespace qir::http {
namespace {

constexpr uint16_t kDefaultPort = 3000;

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

}  // namespace

std::string Listener::bindTarget(const options::URL& origin) {
  std::string host(origin.hostname);
  if (auto address = bindAddress(origin.hostname)) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &*address, text, sizeof text)) host = text;
  }
  return host + ":" + std::to_string(origin.getPort().value_or(kDefaultPort));
}

Result<Listener> Listener::open(const options::URL& origin) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errorFromErrno(errno);
  Listener listener;
  listener.fd_ = fd;
  // No SO_REUSEPORT: a second server on the same port must fail, not share it.
  int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Accepted connections inherit keep-alive probes and no delay: an answer
  // leaves in one send, so nothing is gained by holding small packets.
  (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A connection is taken once its request has begun to arrive: a peer that
  // only connects costs the loop nothing until then.
  int defer_seconds = static_cast<int>(kFirstByteTime.count());
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds, sizeof defer_seconds);

  auto address = bindAddress(origin.hostname);
  if (!address) return Error::AddressNotAvailable;
  sockaddr_in bind_to{};
  bind_to.sin_family = AF_INET;
  bind_to.sin_addr = *address;
  bind_to.sin_port = htons(origin.getPort().value_or(kDefaultPort));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0 || ::listen(fd, 1280) != 0)
    return errno == EADDRINUSE ? Error::AddressInUse : errorFromErrno(errno);
  sockaddr_in bound{};
  socklen_t bound_len = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0) return errorFromErrno(errno);
  listener.port_ = ntohs(bound.sin_port);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);
  listener.host_ = text;
  listener.address_ = "http://" + listener.host_ + ":" + std::to_string(listener.port_);
  return listener;
}

Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      port_(other.port_),
      host_(std::move(other.host_)),
      address_(std::move(other.address_)) {}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this == &other) return *this;
  platform::closeFd(fd_);
  fd_ = std::exchange(other.fd_, -1);
  port_ = other.port_;
  host_ = std::move(other.host_);
  address_ = std::move(other.address_);
  return *this;
}

Listener::~Listener() { platform::closeFd(fd_); }

}  // namespace qir::http
