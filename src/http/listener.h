#pragma once
// The development server's listening socket. It is opened before the rest
// of the server is made: the address it is bound to is the origin that the
// served modules link to, a setting of the build session.

#include <cstdint>
#include <string>
#include <string_view>

#include "global/error.h"
#include "options/url.h"

namespace qir::http {

class Listener {
 public:
  /// Listens on the host of `origin` (the origin option; 127.0.0.1 when it
  /// names none or localhost) and its port (3000 when it names none or an
  /// invalid one). AddressInUse when another server has the port.
  static Result<Listener> open(const options::URL& origin);
  /// The host and port `open` binds for `origin` ("127.0.0.1:3000"), as
  /// given when the host name does not resolve.
  static std::string bindTarget(const options::URL& origin);
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  int fd() const { return fd_; }
  uint16_t port() const { return port_; }
  /// The bound address ("127.0.0.1").
  const std::string& host() const { return host_; }
  /// "http://{host}:{port}".
  const std::string& address() const { return address_; }

 private:
  Listener() = default;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string host_;
  std::string address_;
};

}  // namespace qir::http
