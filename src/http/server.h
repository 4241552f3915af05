#pragma once
// The development server's loop: one listening socket, one connection at a
// time, one request per connection. Each request passes the responders in
// order (the reserved routes, the public folder, the router, then on-demand
// handling) and is logged in one line.

#include <functional>
#include <string>
#include <string_view>

#include "global/error.h"
#include "http/request_context.h"
#include "logger/logger.h"
#include "options/framework.h"
#include "options/url.h"
#include "router/router.h"
#include "watcher/watcher.h"

namespace qir::http {

/// What a responder did with a request.
enum class Handled : uint8_t { no, yes };

struct ServerHooks {
  /// Answers the routes that come before everything else (the node_modules
  /// bundle, the hot-reload websocket).
  std::function<Result<Handled>(RequestContext&, logger::Log&)> reserved_routes;
  /// Answers a request nothing else did: the project's files, transpiled on
  /// demand. ModuleNotFound is answered 404 by the loop.
  std::function<Result<void>(RequestContext&, logger::Log&)> handle_request;
  /// Answers a routed page; none: pages are served on demand.
  std::function<Result<void>(RequestContext&, router::Match&, logger::Log&)> serve_page;
};

class Server {
 public:
  /// `origin` is the origin option's text ("" for the default).
  Server(std::string origin, options::RouteConfig& routes, std::string_view top_level_dir,
         const router::Router* router, watcher::Watcher* watcher, ServerHooks hooks);

  /// Opens the listening socket and prints "Started Qir at http://…".
  /// The host is the origin's (127.0.0.1 when it names none or localhost),
  /// the port the origin's (3000 when it names none or an invalid one).
  Result<void> listen();
  /// Serves connections until the process ends.
  [[noreturn]] void serve();
  /// Serves one accepted connection.
  void serveConnection(int fd);

  /// The bound port (after listen).
  uint16_t port() const { return port_; }
  /// "http://{address}:{port}" of the bound socket (after listen).
  const std::string& address() const { return address_; }

 private:
  Result<void> respond(RequestContext& request, logger::Log& log);
  void logRequest(const RequestContext& request, bool had_messages);

  std::string origin_text_;
  options::URL origin_;
  options::RouteConfig& routes_;
  std::string top_level_dir_;
  const router::Router* router_;
  watcher::Watcher* watcher_;
  ServerHooks hooks_;
  int listen_fd_ = -1;
  bool flush_each_request_ = true;
  uint16_t port_ = 0;
  std::string address_;
};

}  // namespace qir::http
