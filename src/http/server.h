#pragma once
// The development server's loop: one listening socket and one thread that
// waits on every connection at once (epoll) and moves their bytes, so no
// client can hold up another. A request that has arrived passes the
// responders in order (the reserved routes, the public folder, the router,
// then on-demand handling), is logged in one line, and its answer is sent
// as the client takes it. Answers made on other threads (the script
// thread's, a hot-reload client's builds) and the watcher's file-change
// messages come back through the mailbox.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "global/error.h"
#include "http/answer.h"
#include "http/connection.h"
#include "http/listener.h"
#include "http/mailbox.h"
#include "http/on_demand.h"
#include "http/picohttpparser.h"
#include "http/request_admission.h"
#include "http/reserved_routes.h"
#include "http/script_pages.h"
#include "http/websocket_handler.h"
#include "logger/logger.h"
#include "options/framework.h"
#include "options/url.h"
#include "router/router.h"
#include "watcher/watcher.h"

namespace qir::http {

/// Headers a request may carry.
inline constexpr size_t kMaxRequestHeaders = 100;

/// The responders a request passes, in this order after the public folder
/// (absent ones are left out).
struct Responders {
  /// The routes that come before everything else.
  const ReservedRoutes* reserved_routes = nullptr;
  /// Routed pages (the request carries its matched route); none: pages are
  /// served on demand.
  ScriptPages* script_pages = nullptr;
  /// A request nothing else answered: the project's files, transpiled on
  /// demand. ModuleNotFound is answered 404 by the loop, and so is every
  /// such request without it.
  OnDemand* on_demand = nullptr;
};

/// What a server serves.
struct ServerSettings {
  /// The origin option's text ("" for the default): the names the server
  /// answers to besides its address.
  std::string origin;
  /// The server's own copy: it opens the public folder on first use.
  options::RouteConfig routes;
  std::string top_level_dir;
  const router::Router* router = nullptr;
  /// Every served file is watched.
  watcher::Watcher* watcher = nullptr;
  /// What hot-reload clients are welcomed with and build with.
  const HotReloadSettings* hot_reload = nullptr;
  Responders responders;
};

class Server {
 public:
  /// The server on `listener`'s socket; other threads hand it their
  /// answers through `mailbox`.
  Server(Listener listener, Mailbox& mailbox, ServerSettings settings);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  /// Readies the loop and prints "Started Qir at http://…".
  Result<void> open();
  /// Serves connections until the process ends.
  [[noreturn]] void serve();
  /// Sends `message` to every hot-reload client; any thread.
  void broadcast(std::string_view message);

 private:
  // -- The loop
  void acceptConnections();
  void onEvent(Connection& connection, uint32_t events);
  void onReadable(Connection& connection);
  /// Serves the requests at the front of `data` (`length` bytes).
  void serveReceived(Connection& connection, char* data, size_t length);
  /// Serves the request parsed at the front of `data`; the bytes after it
  /// move to the connection's buffer.
  void serveRequest(Connection& connection, const ParsedRequest& parsed, size_t header_length, char* data,
                    size_t length);
  /// The one answer path, whoever made the answer (a responder, another
  /// thread): the loop's word on it (no body for HEAD, the Connection
  /// header, a length for a bodiless answer of a kept connection), then the
  /// sending.
  void answer(Connection& connection);
  void beginSending(Connection& connection);
  /// Sends what the socket takes of the connection's answer.
  void sendAnswer(Connection& connection);
  /// The answer is out: the next request, or the close.
  void answerDone(Connection& connection);
  void refuse(Connection& connection, Error error);
  /// Serves on the connections whose requests sent ahead waited for this
  /// turn.
  void resumeConnections();
  /// A head that fills the receive buffer and has not ended: 414 for a
  /// request line that runs over, 431 for header lines, else refuse().
  void refuseOverlongHead(Connection& connection, std::string_view bytes);
  void takeDeliveries();
  void sweepDeadlines(Clock::time_point now);
  void setInterest(Connection& connection, uint32_t events);
  void closeConnection(Connection& connection);
  void closeStalled(Connection& connection, std::string_view why);

  // -- Hot-reload clients
  void startHotReload(Connection& connection, std::string_view page_host);
  void onHotReloadReadable(Connection& connection);
  /// Handles the frames in the connection's buffer, then sends its queue.
  void handleHotReloadBytes(Connection& connection);
  void sendQueue(Connection& connection);
  /// Ends a hot-reload client whose last frame (its close) is queued: the
  /// queue is sent, then the connection is drained and closed, so that the
  /// close reaches the client (a close with unread input would reset the
  /// connection and could discard it).
  void closeHotReload(Connection& connection);
  /// The client leaves the hot-reload list; its builds stop.
  void leaveHotReload(Connection& connection);
  /// Half-closes the socket and reads away what arrives for a bounded time
  /// before the close.
  void drain(Connection& connection);
  bool enqueueFrame(Connection& connection, std::string frame);
  /// Closes the clients with the largest queues while all queues together
  /// hold more than their bound.
  void boundHotReloadQueues();

  // -- Requests
  /// Passes the connection's request to the responders in order.
  Result<Outcome> respond(Request& request, Response& response, logger::Log& log);
  /// A request of a method only scripts answer: its route's script, or 405.
  Result<Outcome> respondToOtherMethod(Request& request, Response& response, logger::Log& log);
  /// The request matched a route: a redirect, or its page.
  Result<Outcome> respondToRoute(Request& request, Response& response, const router::Match& match,
                                 logger::Log& log);
  /// On-demand handling, with 404 for a path that is no file of the project.
  Result<Outcome> respondOnDemand(const Request& request, Response& response, logger::Log& log);
  /// Answers `request` with a refusal (and `allow`, when given, as its Allow
  /// header) and says why on standard error.
  Outcome refuseRequest(const Request& request, Response& response, uint16_t status, std::string_view reason,
                        std::string_view allow = {});
  /// Answers a request that is refused before it becomes a Request.
  void refuseParsed(Connection& connection, const ParsedRequest& parsed, const Refusal& refusal);
  void logRequest(const Request& request, const Response& response, bool had_messages);
  void logLine(uint16_t status, std::string_view method, std::string_view target, std::string_view mime_type,
               bool had_messages);

  Listener listener_;
  Mailbox& mailbox_;
  ServerSettings settings_;
  /// The names a request may give for this server.
  ServerNames names_;
  int epoll_fd_ = -1;
  /// Held open so that, when descriptors run out, one can be freed to
  /// accept a waiting connection and close it (else it would wake the loop
  /// forever).
  int spare_fd_ = -1;
  bool accepting_ = true;
  /// Connections are being refused for want of descriptors (said once).
  bool refusing_ = false;
  /// Memory the loop has let go of (answers' own bodies, hot-reload frames)
  /// since the allocator last gave free pages back.
  size_t released_bytes_ = 0;
  Clock::time_point accept_resumes_at_{};
  bool flush_each_request_ = true;

  /// The hot-reload clients' rebuilds.
  BuildPool build_pool_;
  std::vector<Delivery> deliveries_;
  uint64_t next_id_ = 1;
  /// What every connection's answer reads a small file into (made before
  /// the connections, gone after them).
  FileBodyRoom file_room_;
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
  /// Closed during the current turn; freed at its end (events of the same
  /// turn may still name them).
  std::vector<std::unique_ptr<Connection>> closed_;
  /// Connections with requests sent ahead left for the next turn (by id:
  /// one may close meanwhile), and the list being served.
  std::vector<uint64_t> resume_;
  std::vector<uint64_t> resuming_;
  /// The hot-reload clients, in the order they came.
  std::vector<Connection*> hot_reload_clients_;
  /// Bytes of all their queues not sent yet.
  size_t hot_reload_queued_ = 0;
  /// The receive buffer of a request that arrives in one read.
  std::unique_ptr<char[]> scratch_;
  /// The parser's headers and the request they make, reused for every
  /// request.
  std::array<phr_header, kMaxRequestHeaders> headers_;
  ParsedRequest parsed_;
  /// Where the router builds a match.
  router::MatchBuffer match_buffer_;
  uint64_t stalled_count_ = 0;
};

}  // namespace qir::http
