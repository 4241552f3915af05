#include "http/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "fs/fs.h"
#include "global/output.h"
#include "http/message_framing.h"
#include "http/picohttpparser.h"
#include "http/public_folder.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "router/match.h"
#include "string_immutable/strings.h"

namespace qir::http {
namespace {

using string_immutable::eqlCaseInsensitiveAscii;

constexpr int kMaxEvents = 256;

// How often deadlines are looked at; a deadline is kept within this.
constexpr std::chrono::milliseconds kSweepInterval{250};
// How long accepting pauses when descriptors have run out.
constexpr std::chrono::milliseconds kAcceptPause{100};
// Connections taken per turn, so that a flood of them does not starve the
// clients already connected.
constexpr int kAcceptsPerTurn = 64;
// Requests of one connection served per turn: the rest of what it sent
// ahead waits for the next, so that clients that pipeline hundreds of
// requests at once do not hold up the others' for a whole buffer each.
constexpr int kRequestsPerTurn = 16;
// Once the loop has let go of this much memory, the allocator is asked to
// give its free pages back at the next sweep: of its own, it does so only
// when later allocations look at them, so a server left idle after a large
// answer or a hot-reload client's pile of frames (built on a thread that
// has ended since) would keep them resident.
constexpr size_t kLargeRelease = 1 << 20;
// Bytes queued for all hot-reload clients together: each client has a
// bound of its own, but many of them (every page a browser opens may be
// one) would still take the server's memory without end.
constexpr size_t kMaxQueuedFrameBytesTotal = 128u << 20;

// What the log shows of a target longer than the server takes.
constexpr size_t kShownTargetStart = 64;

// A well-formed answer that still says what the server always said.
constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Tokens of the epoll events that are not connections.
char g_listener_token;
char g_mailbox_token;

/// A descriptor held in reserve, given up when the process runs out of them
/// so that a waiting connection can be taken and refused; -1 when none could
/// be opened.
int openSpareDescriptor() {
  auto fd = platform::openFileAt(platform::kNoFd, "/dev/null");
  return fd.ok() ? *fd : platform::kNoFd;
}

// Whether the client asks for its connection to stay open: HTTP/1.1 unless
// it says "close", HTTP/1.0 only when it says "keep-alive".
bool clientKeepsConnection(const ParsedRequest& request) {
  bool keep = request.minor_version >= 1;
  for (const auto& header : request.headers) {
    if (!eqlCaseInsensitiveAscii(header.name, "Connection")) continue;
    std::string_view value = header.value;
    while (!value.empty()) {
      size_t comma = value.find(',');
      std::string_view token = value.substr(0, comma);
      while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
      while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
      if (eqlCaseInsensitiveAscii(token, "close")) return false;
      if (eqlCaseInsensitiveAscii(token, "keep-alive")) keep = true;
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return keep;
}

// An answer the client can tell the end of without the connection's close.
bool isDelimited(const Response& answer) {
  const uint16_t status = answer.status();
  return answer.hasBody() || status == 204 || status == 304 || (status >= 100 && status < 200);
}

std::string_view statusColor(uint16_t status) {
  if (status == 101 || (status >= 199 && status <= 399)) return "\x1b[32m";
  if (status >= 400 && status <= 499) return "\x1b[33m";
  return "\x1b[31m";
}

}  // namespace

namespace {

ServerNames namesOf(const Listener& listener, std::string_view origin_text) {
  const options::URL origin = options::URL::parse(origin_text);
  return ServerNames(listener.host(), listener.port(), origin.protocol, origin.host, origin.hostname);
}

}  // namespace

Server::Server(Listener listener, Mailbox& mailbox, ServerSettings settings)
    : listener_(std::move(listener)),
      mailbox_(mailbox),
      settings_(std::move(settings)),
      names_(namesOf(listener_, settings_.origin)),
      build_pool_(mailbox, &HotReloadClient::rebuild),
      scratch_(new char[kReceiveBufferSize]) {}

Server::~Server() {
  platform::closeFd(epoll_fd_);
  platform::closeFd(spare_fd_);
}

Result<void> Server::open() {
  (void)fs::RealFS::adjustUlimit();
  // A peer that goes away makes a send fail; it must never end the server.
  ::signal(SIGPIPE, SIG_IGN);
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) return errorFromErrno(errno);
  QIR_TRY_VOID(mailbox_.open());
  epoll_event listening{};
  listening.events = EPOLLIN;
  listening.data.ptr = &g_listener_token;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listener_.fd(), &listening) != 0) return errorFromErrno(errno);
  epoll_event mail{};
  mail.events = EPOLLIN;
  mail.data.ptr = &g_mailbox_token;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, mailbox_.fd(), &mail) != 0) return errorFromErrno(errno);
  spare_fd_ = openSpareDescriptor();
  Output::pretty<"<r>Started Qir at <b><cyan>http://{s}:{d}<r>\n">(std::string_view(listener_.host()), listener_.port());
  Output::flush();
  return success();
}

void Server::broadcast(std::string_view message) {
  Delivery delivery;
  delivery.kind = Delivery::Kind::broadcast;
  delivery.bytes.assign(message);
  mailbox_.post(std::move(delivery));
}

// ---------------------------------------------------------------------------
// The loop

void Server::serve() {
  // A terminal shows each log line as it happens; a file or pipe gets them
  // in one write whenever the loop has nothing more to do.
  flush_each_request_ = ::isatty(1) == 1;
  std::array<epoll_event, kMaxEvents> events;
  Clock::time_point next_sweep = Clock::now() + kSweepInterval;
  while (true) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_sweep - Clock::now());
    // Requests sent ahead are waiting: look at the others, then serve them.
    const int timeout = resume_.empty() ? static_cast<int>(std::max<int64_t>(0, wait.count()) + 1) : 0;
    int n = ::epoll_wait(epoll_fd_, events.data(), kMaxEvents, timeout);
    if (n < 0 && errno != EINTR) {
      // Nothing the loop can mend by trying at once again.
      Output::flush();
      ::usleep(10000);
    }
    for (int i = 0; i < n; ++i) {
      void* source = events[i].data.ptr;
      if (source == &g_listener_token) {
        acceptConnections();
      } else if (source == &g_mailbox_token) {
        takeDeliveries();
      } else {
        onEvent(*static_cast<Connection*>(source), events[i].events);
        // Answers from other threads go out between requests, not after a
        // whole turn of them (a transpile may take a while).
        if (mailbox_.hasPosts()) takeDeliveries();
      }
    }
    resumeConnections();
    const Clock::time_point now = Clock::now();
    if (now >= next_sweep) {
      sweepDeadlines(now);
      next_sweep = now + kSweepInterval;
    }
    closed_.clear();
    Output::flush();
  }
}

void Server::acceptConnections() {
  for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
    int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        const int error = errno;
        // Out of descriptors: the connection waiting in the queue would wake
        // the loop forever. With the spare descriptor freed it is taken and
        // closed; without one, accepting pauses for a moment.
        if (spare_fd_ >= 0) {
          platform::closeFd(spare_fd_);
          spare_fd_ = -1;
          int refused = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
          if (refused >= 0) platform::closeFd(refused);
          spare_fd_ = openSpareDescriptor();
        }
        if (spare_fd_ < 0 && accepting_) {
          accepting_ = false;
          accept_resumes_at_ = Clock::now() + kAcceptPause;
          (void)::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listener_.fd(), nullptr);
        }
        // Said once while it lasts: clients that keep coming must not fill
        // the log.
        if (!refusing_)
          Output::prettyError<"<r><red>ERR:<r> a connection was refused: {s}\n">(
              errorName(error == EMFILE ? Error::ProcessFdQuotaExceeded : Error::SystemFdQuotaExceeded));
        refusing_ = true;
      }
      return;
    }
    refusing_ = false;
    const uint64_t id = next_id_++;
    auto connection = std::make_unique<Connection>(fd, id, Clock::now());
    Connection& c = *connection;
    c.answer.lendFileRoom(&file_room_);
    connections_.emplace(id, std::move(connection));
    epoll_event interest{};
    interest.events = EPOLLIN | EPOLLRDHUP;
    interest.data.ptr = &c;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &interest) != 0) {
      closeConnection(c);
      continue;
    }
    c.events = interest.events;
    // The request usually came with the connection: no need to wait for
    // the loop's next turn to read it.
    onReadable(c);
  }
}

void Server::setInterest(Connection& c, uint32_t events) {
  if (c.state == Connection::State::closed || c.events == events) return;
  epoll_event interest{};
  interest.events = events;
  interest.data.ptr = &c;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd(), &interest) == 0) c.events = events;
}

void Server::leaveHotReload(Connection& c) {
  if (!c.client) return;
  std::erase(hot_reload_clients_, &c);
  hot_reload_queued_ -= c.queued_bytes;
  c.client.reset();
}

void Server::closeConnection(Connection& c) {
  if (c.state == Connection::State::closed && c.fd() < 0) return;
  leaveHotReload(c);
  c.close();
  // Both go with the connection at the end of the turn.
  released_bytes_ += c.answer.ownedBodySize() + c.queued_bytes;
  auto found = connections_.find(c.id());
  if (found != connections_.end()) {
    closed_.push_back(std::move(found->second));
    connections_.erase(found);
  }
}

void Server::closeStalled(Connection& c, std::string_view why) {
  ++stalled_count_;
  Output::flush();
  Output::prettyError<"<r><yellow>Closed a stalled connection<r>: {s} ({d} so far)\n">(why, stalled_count_);
  closeConnection(c);
}

void Server::onEvent(Connection& c, uint32_t events) {
  if (c.state == Connection::State::closed) return;
  if (c.state == Connection::State::hot_reload || c.state == Connection::State::closing) {
    if (events & (EPOLLERR | EPOLLHUP)) {
      if (c.state == Connection::State::hot_reload) Output::print<"Websocket closed.\n">();
      closeConnection(c);
      return;
    }
    if (events & EPOLLOUT) sendQueue(c);
    if ((c.state == Connection::State::hot_reload || c.state == Connection::State::closing) &&
        (events & (EPOLLIN | EPOLLRDHUP)))
      onHotReloadReadable(c);
    return;
  }
  if (c.state == Connection::State::sending && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
    sendAnswer(c);
    return;
  }
  if (events & (EPOLLIN | EPOLLRDHUP)) {
    onReadable(c);
    return;
  }
  // A connection waiting for another thread's answer whose peer is gone.
  if (events & (EPOLLERR | EPOLLHUP)) closeConnection(c);
}

namespace {

enum class ReadAway { nothing, some, closed };

// Reads what has arrived and lets it go, a share per turn of the loop (a
// peer that sends as fast as it is read must not hold the loop), until the
// peer has closed or the connection broke.
ReadAway readAway(int fd) {
  constexpr int kReadsPerTurn = 64;
  char sink[16384];
  ReadAway read = ReadAway::nothing;
  for (int reads = 0; reads < kReadsPerTurn;) {
    ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n > 0) {
      read = ReadAway::some;
      ++reads;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? read : ReadAway::closed;
  }
  return read;
}

}  // namespace

void Server::onReadable(Connection& c) {
  if (c.state == Connection::State::draining) {
    const ReadAway read = readAway(c.fd());
    if (read == ReadAway::closed) closeConnection(c);
    else if (read == ReadAway::some) c.deadline = std::min(Clock::now() + kDrainTime, c.drain_ends);
    return;
  }
  // More is read once what it sent ahead has been served.
  if (c.state != Connection::State::reading || c.resume_next_turn) return;
  // A request that arrives in one read is parsed where it was read; one in
  // pieces collects in the connection's own buffer.
  const bool kept = c.length > 0;
  char* data = kept ? c.buffer() : scratch_.get();
  ssize_t n;
  do {
    n = ::recv(c.fd(), data + c.length, kReceiveBufferSize - c.length, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    // The peer closed (or the connection broke) before a whole request.
    closeConnection(c);
    return;
  }
  if (!c.request_started) {
    c.request_started = true;
    c.deadline = Clock::now() + kRequestTime;
  }
  serveReceived(c, data, c.length + static_cast<size_t>(n));
}

void Server::resumeConnections() {
  resuming_.swap(resume_);
  for (uint64_t id : resuming_) {
    auto found = connections_.find(id);
    if (found == connections_.end()) continue;
    Connection& c = *found->second;
    c.resume_next_turn = false;
    if (c.state == Connection::State::reading && c.length > 0) serveReceived(c, c.buffer(), c.length);
  }
  resuming_.clear();
}

void Server::serveReceived(Connection& c, char* data, size_t length) {
  c.serving = true;
  int served = 0;
  while (c.state == Connection::State::reading && length > 0) {
    if (served == kRequestsPerTurn) {
      // The rest is in the connection's buffer (the last request moved it
      // there) and waits for the next turn.
      c.resume_next_turn = true;
      resume_.push_back(c.id());
      break;
    }
    const LeadingLines lines = leadingEmptyLines(std::string_view(data, length));
    if (lines.then == LeadingLines::Then::too_many) {
      refuse(c, Error::BadRequest);
      break;
    }
    data += lines.bytes;
    length -= lines.bytes;
    if (lines.then == LeadingLines::Then::more) {
      // Line ends alone (or half of one) so far: kept for the next read.
      if (length > 0) std::memmove(c.buffer(), data, length);
      c.length = length;
      break;
    }
    const char *method, *path;
    size_t method_len, path_len, num_headers = headers_.size();
    int minor = 0;
    int parsed = phr_parse_request(data, length, &method, &method_len, &path, &path_len, &minor, headers_.data(),
                                   &num_headers, 0);
    if (parsed == -2 && length < kReceiveBufferSize) {
      // Not all of it yet: kept for the next read (it may start inside
      // the buffer, after the line ends passed over).
      if (data != c.buffer()) std::memmove(c.buffer(), data, length);
      c.length = length;
      break;
    }
    if (parsed == -2) {
      refuseOverlongHead(c, std::string_view(data, length));
      break;
    }
    if (parsed < 0 || method_len == 0 || path_len == 0) {
      // The parser accepts an empty method or target; a request has both.
      refuse(c, Error::BadRequest);
      break;
    }
    // Views of the request's bytes, one record reused for every request.
    takeParsedHead(parsed_, std::string_view(method, method_len), std::string_view(path, path_len), minor,
                   std::span<const phr_header>(headers_.data(), num_headers));
    serveRequest(c, parsed_, static_cast<size_t>(parsed), data, length);
    ++served;
    if (c.state != Connection::State::reading) break;
    // The next request sent ahead, if any.
    length = c.length;
    data = length > 0 ? c.buffer() : data;
  }
  c.serving = false;
  if (c.state == Connection::State::reading) c.releaseBufferIfEmpty();
}

void Server::refuse(Connection& c, Error error) {
  c.answer.reset();
  c.answer.setStatus(400);
  c.answer.setRaw(kBadRequest);
  c.keep_alive = false;
  // What came after is no request: read away once the answer is out, as a
  // close with unread bytes would reset the connection and could take the
  // answer with it.
  c.unread_body = true;
  c.length = c.consumed = 0;
  Output::flush();
  Output::printError<"ERR: {s}\n">(errorName(error));
  beginSending(c);
}

void Server::refuseOverlongHead(Connection& c, std::string_view bytes) {
  const OverlongHead head = overlongHead(bytes);
  if (head.part == OverlongHead::Part::unreadable) {
    refuse(c, Error::ShortRead);
    return;
  }
  parsed_.method = head.method;
  parsed_.target = head.target;
  parsed_.minor_version = 1;
  parsed_.headers.clear();
  ++c.requests_served;
  c.unread_body = true;
  if (head.part == OverlongHead::Part::target) {
    refuseParsed(c, parsed_, targetTooLong());
  } else {
    refuseParsed(c, parsed_,
                 Refusal{431, Error::BadRequest,
                         "The request's header lines run past " + std::to_string(kReceiveBufferSize) + " bytes."});
  }
}

void Server::serveRequest(Connection& c, const ParsedRequest& parsed, size_t header_length, char* data,
                          size_t length) {
  const BodyFraming body = bodyFramingOf(parsed);
  ++c.requests_served;
  c.answer.reset();
  if (body.kind == BodyFraming::Kind::refused) {
    // Nothing after the head can be told from a request: what has come is
    // read away after the answer, and the connection closes.
    c.unread_body = true;
    refuseParsed(c, parsed, Refusal{400, Error::BadRequest, std::string(body.reason)});
    return;
  }
  const size_t after_headers = length - header_length;
  c.unread_body = body.kind == BodyFraming::Kind::chunked || body.length > after_headers;
  // A body that came along is passed over; one still to come never is.
  const size_t consumed = c.unread_body ? length : header_length + static_cast<size_t>(body.length);
  c.keep_alive = !c.unread_body && clientKeepsConnection(parsed) && c.requests_served < kMaxRequestsPerConnection;

  auto admission = admitRequest(parsed, names_);
  if (const Refusal* refused = std::get_if<Refusal>(&admission)) {
    refuseParsed(c, parsed, *refused);
    return;
  }
  AdmittedRequest& admitted = std::get<AdmittedRequest>(admission);
  Request& request = c.request;
  request.assign(parsed, admitted.method, admitted.url, c.id());
  // The request owns copies of its texts: the bytes after it can move.
  const size_t rest = length - consumed;
  if (rest > 0) {
    char* kept = c.buffer();
    if (data != kept || consumed > 0) std::memmove(kept, data + consumed, rest);
  }
  c.length = rest;

  logger::Log log(logger::LogLevel::warn);
  Result<Outcome> outcome = respond(request, c.answer, log);
  if (outcome.ok() && *outcome == Outcome::upgraded) {
    // The handshake's answer, as it is; on 101 the connection carries
    // frames from here.
    c.keep_alive = false;
    if (c.answer.status() == 101) {
      startHotReload(c, request.header("Host").value_or(std::string_view()));
    } else if (c.answer.hasStatus()) {
      beginSending(c);
    } else {
      closeConnection(c);
    }
    return;
  }
  if (outcome.ok() && *outcome == Outcome::handed_over) {
    c.state = Connection::State::waiting;
    setInterest(c, 0);
    return;
  }
  if (!outcome.ok()) {
    Output::flush();
    Output::printError<"FAIL [{s}] - {s}: {s}\n">(errorName(outcome.error()), request.rawMethod(),
                                                   request.rawTarget());
    if (!c.answer.hasStatus()) sendInternalError(c.answer, "InternalError");
    if (!log.msgs.empty()) (void)log.printForLogLevelFd(2);
    // The server keeps the bundle it started with.
    if (outcome.error() == Error::RebuildJSB)
      Output::prettyErrorln<"Then start <b>qir dev<r> again: open pages reload with the new bundle.">();
  } else {
    if (!c.answer.hasStatus()) sendInternalError(c.answer, "InternalError");
    const bool had_messages = !log.msgs.empty();
    if (had_messages) {
      Output::flush();
      (void)log.printForLogLevelFd(2);
    }
    logRequest(request, c.answer, had_messages);
    if (flush_each_request_) Output::flush();
  }
  answer(c);
}

void Server::answer(Connection& c) {
  // The server frames every answer (its length, its Connection header):
  // hop-by-hop headers its maker set (a script's) would contradict that
  // framing, Transfer-Encoding over a body sent by its length above all.
  static constexpr std::string_view kHopByHop[] = {"Transfer-Encoding", "Connection", "Keep-Alive",
                                                   "Upgrade",           "TE",         "Trailer"};
  c.answer.removeHeaders(kHopByHop);
  // Whoever answered (a source, a route, a script), a HEAD answer gives the
  // body's length and never the body.
  if (c.request.method == Method::HEAD) c.answer.leaveOutBody();
  // A bodiless answer of a kept connection gives its end by its length.
  if (c.keep_alive && !isDelimited(c.answer)) c.answer.setBody({});
  c.answer.setConnection(c.keep_alive ? Response::ConnectionHeader::keep_alive : Response::ConnectionHeader::close);
  beginSending(c);
}

void Server::beginSending(Connection& c) {
  c.state = Connection::State::sending;
  c.deadline = Clock::now() + kSendStallTime;
  sendAnswer(c);
}

void Server::sendAnswer(Connection& c) {
  const uint64_t before = c.answer.bytesSent();
  Error error = Error::None;
  switch (c.answer.sendSome(c.fd(), error)) {
    case Response::Progress::done:
      answerDone(c);
      return;
    case Response::Progress::more:
    case Response::Progress::blocked:
      // The rest goes when the socket takes more; a body borrowed from a
      // buffer that the next request reuses becomes the answer's own.
      c.answer.ownBody();
      if (c.answer.bytesSent() != before) c.deadline = Clock::now() + kSendStallTime;
      setInterest(c, EPOLLOUT);
      return;
    case Response::Progress::failed:
      if (error != Error::ConnectionResetByPeer && error != Error::BrokenPipe)
        Output::printErrorln<"Write error: {s}">(errorName(error));
      closeConnection(c);
      return;
  }
}

void Server::answerDone(Connection& c) {
  released_bytes_ += c.answer.ownedBodySize();
  c.answer.reset();
  if (c.unread_body) {
    // The answer's end goes first, then what has arrived of the body is
    // read away: a close with unread bytes would reset the connection and
    // could take the answer with it at the client.
    drain(c);
    return;
  }
  if (!c.keep_alive) {
    // Requests the client sent ahead of this last one (past the
    // connection's request limit) are read away before the close: a close
    // with them unread would reset the connection and take the answers
    // still on their way with it.
    drain(c);
    return;
  }
  c.state = Connection::State::reading;
  c.request_started = c.length > 0;
  c.deadline = Clock::now() + (c.request_started ? kRequestTime : kIdleTime);
  setInterest(c, EPOLLIN | EPOLLRDHUP);
  // A request sent ahead is served at once (by the loop that serves the
  // buffer, when the answer went out while it did).
  if (c.length > 0 && !c.serving) serveReceived(c, c.buffer(), c.length);
}

void Server::drain(Connection& c) {
  (void)::shutdown(c.fd(), SHUT_WR);
  c.state = Connection::State::draining;
  const Clock::time_point now = Clock::now();
  c.drain_ends = now + kDrainLimit;
  c.deadline = now + kDrainTime;
  c.length = 0;
  c.releaseBufferIfEmpty();
  setInterest(c, EPOLLIN | EPOLLRDHUP);
  onReadable(c);
}

void Server::takeDeliveries() {
  deliveries_.clear();
  mailbox_.take(deliveries_);
  for (Delivery& d : deliveries_) {
    if (d.kind == Delivery::Kind::broadcast) {
      // A copy of the list: a client that falls behind leaves it.
      std::vector<Connection*> clients = hot_reload_clients_;
      for (Connection* c : clients) {
        if (c->state != Connection::State::hot_reload) continue;
        const std::string_view message = d.bytes;
        uint8_t head[10];
        FrameHeader header;
        header.opcode = static_cast<uint8_t>(FrameOpcode::binary);
        header.length_code = lengthCode(message.size());
        const size_t head_size = encodeFrameHeader(header, message.size(), head);
        std::string frame(reinterpret_cast<const char*>(head), head_size);
        frame.append(message);
        enqueueFrame(*c, std::move(frame));
      }
      continue;
    }
    if (d.kind == Delivery::Kind::let_go) {
      // A builder holds a copy of the server's bundler: far more than the
      // threshold. It goes below.
      released_bytes_ += kLargeRelease;
      continue;
    }
    auto found = connections_.find(d.connection);
    if (found == connections_.end()) continue;
    Connection& c = *found->second;
    switch (d.kind) {
      case Delivery::Kind::answer:
        // The connection's own record still says how to answer.
        if (c.state != Connection::State::waiting) break;
        c.answer = std::move(d.response);
        answer(c);
        break;
      case Delivery::Kind::close:
        if (c.state == Connection::State::waiting) closeConnection(c);
        break;
      case Delivery::Kind::frame:
        if (c.state != Connection::State::hot_reload) break;
        c.client->buildAnswered();
        if (enqueueFrame(c, std::move(d.bytes))) handleHotReloadBytes(c);
        break;
      case Delivery::Kind::end_client:
        if (c.state == Connection::State::hot_reload) closeConnection(c);
        break;
      case Delivery::Kind::broadcast:
      case Delivery::Kind::let_go: break;
    }
  }
  // What was not taken (for a connection gone since) goes here.
  for (const Delivery& d : deliveries_) released_bytes_ += d.bytes.size() + d.response.ownedBodySize();
  deliveries_.clear();
}

void Server::sweepDeadlines(Clock::time_point now) {
  if (released_bytes_ >= kLargeRelease) {
    platform::returnFreePages();
    released_bytes_ = 0;
  }
  if (!accepting_ && now >= accept_resumes_at_) {
    epoll_event listening{};
    listening.events = EPOLLIN;
    listening.data.ptr = &g_listener_token;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listener_.fd(), &listening) == 0) accepting_ = true;
    if (spare_fd_ < 0) spare_fd_ = openSpareDescriptor();
  }
  std::vector<Connection*> expired;
  for (auto& [id, connection] : connections_) {
    Connection& c = *connection;
    if (now < c.deadline) continue;
    switch (c.state) {
      case Connection::State::reading:
      case Connection::State::sending:
      case Connection::State::draining: expired.push_back(&c); break;
      case Connection::State::hot_reload:
      case Connection::State::closing:
        if (!c.queueEmpty()) expired.push_back(&c);
        break;
      case Connection::State::waiting:
      case Connection::State::closed: break;
    }
  }
  for (Connection* c : expired) {
    switch (c->state) {
      case Connection::State::reading:
        if (c->request_started) {
          // Best effort: the socket takes the short refusal or nothing.
          (void)::send(c->fd(), kBadRequest.data(), kBadRequest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          closeStalled(*c, "its request did not arrive within 10s");
        } else {
          closeConnection(*c);
        }
        break;
      case Connection::State::sending: closeStalled(*c, "its answer was not read for 10s"); break;
      case Connection::State::hot_reload: closeStalled(*c, "a hot-reload client did not read for 10s"); break;
      default: closeConnection(*c); break;
    }
  }
}

// ---------------------------------------------------------------------------
// Hot-reload clients

void Server::startHotReload(Connection& c, std::string_view page_host) {
  // The 101 answer and the welcome go out first, in this order.
  std::string head;
  c.answer.writeHead(head);
  c.answer.reset();
  static const HotReloadSettings kNoSettings;
  c.client = std::make_unique<HotReloadClient>(c.id(), settings_.hot_reload ? *settings_.hot_reload : kNoSettings,
                                               build_pool_, std::string(page_host));
  c.state = Connection::State::hot_reload;
  // Frames sent right behind the upgrade request stay in the buffer.
  c.consumed = 0;
  hot_reload_clients_.push_back(&c);
  Output::pretty<"<r><green>101<r><d> Hot Module Reloading connected.<r>\n">();
  Output::flush();
  head += c.client->welcomeFrame();
  setInterest(c, EPOLLIN | EPOLLRDHUP);
  if (enqueueFrame(c, std::move(head)) && c.length > 0) handleHotReloadBytes(c);
}

bool Server::enqueueFrame(Connection& c, std::string frame) {
  const bool was_empty = c.queueEmpty();
  const size_t queued = c.queued_bytes;
  if (!c.enqueue(std::move(frame))) {
    closeStalled(c, "a hot-reload client fell too far behind");
    return false;
  }
  hot_reload_queued_ += c.queued_bytes - queued;
  if (was_empty) c.deadline = Clock::now() + kSendStallTime;
  sendQueue(c);
  if (hot_reload_queued_ > kMaxQueuedFrameBytesTotal) boundHotReloadQueues();
  return c.state == Connection::State::hot_reload;
}

void Server::boundHotReloadQueues() {
  // The client furthest behind goes first, as often as it takes: the others
  // are served on.
  while (hot_reload_queued_ > kMaxQueuedFrameBytesTotal) {
    auto largest = std::ranges::max_element(hot_reload_clients_, {}, [](const Connection* c) { return c->queued_bytes; });
    if (largest == hot_reload_clients_.end() || (*largest)->queued_bytes == 0) return;
    closeStalled(**largest, "the hot-reload clients' queues together passed 128 MiB, and this one's was the largest");
  }
}

void Server::sendQueue(Connection& c) {
  constexpr size_t kFramesPerSend = 16;
  while (!c.queueEmpty()) {
    iovec parts[kFramesPerSend];
    size_t count = 0;
    for (auto it = c.queue.begin(); it != c.queue.end() && count < kFramesPerSend; ++it, ++count) {
      const size_t skip = count == 0 ? c.queue_sent : 0;
      parts[count] = {it->data() + skip, it->size() - skip};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    ssize_t n = ::sendmsg(c.fd(), &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      // The client's reader sees the same end and says so.
      if (c.state == Connection::State::hot_reload) Output::print<"Websocket closed.\n">();
      closeConnection(c);
      return;
    }
    c.dequeue(static_cast<size_t>(n));
    hot_reload_queued_ -= static_cast<size_t>(n);
    released_bytes_ += static_cast<size_t>(n);
    c.deadline = Clock::now() + kSendStallTime;
  }
  if (c.state == Connection::State::closing && c.queueEmpty()) {
    // The close frame is out.
    leaveHotReload(c);
    drain(c);
    return;
  }
  uint32_t events = EPOLLIN | EPOLLRDHUP;
  if (!c.queueEmpty()) events |= EPOLLOUT;
  // A client with builds enough in hand is not read until they are answered
  // (one that ends is read all along: what it sends is let go).
  if (c.state == Connection::State::hot_reload && c.client->pendingBuilds() >= kMaxPendingBuilds)
    events &= ~(EPOLLIN | EPOLLRDHUP);
  setInterest(c, events);
}

void Server::closeHotReload(Connection& c) {
  c.state = Connection::State::closing;
  c.client->stopBuilds();
  c.length = 0;
  c.releaseBufferIfEmpty();
  sendQueue(c);
}

void Server::onHotReloadReadable(Connection& c) {
  if (c.state == Connection::State::closing) {
    // Its frames mean nothing now; once it has closed its end, so does
    // the server.
    if (readAway(c.fd()) == ReadAway::closed) closeConnection(c);
    return;
  }
  if (c.client->pendingBuilds() < kMaxPendingBuilds) {
    char* data = c.buffer();
    const size_t room = kFrameBufferSize > c.length ? kFrameBufferSize - c.length : 0;
    ssize_t n = room == 0 ? -1 : ::recv(c.fd(), data + c.length, room, 0);
    if (room > 0 && n == 0) {
      Output::print<"Websocket closed.\n">();
      closeConnection(c);
      return;
    }
    if (n < 0 && room > 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      std::string text = "error." + std::string(errorName(errorFromErrno(errno)));
      Output::prettyError<"<r><red>ERR:<r> <b>{s}<r>\n">(std::string_view(text));
      closeConnection(c);
      return;
    }
    if (n > 0) c.length += static_cast<size_t>(n);
  }
  handleHotReloadBytes(c);
}

void Server::handleHotReloadBytes(Connection& c) {
  // Frames held back while builds were in hand are taken now.
  if (c.length > 0 && c.client->pendingBuilds() < kMaxPendingBuilds) {
    Connection* target = &c;
    auto send = [this, target](std::string_view bytes) { return enqueueFrame(*target, std::string(bytes)); };
    std::optional<size_t> used =
        c.client->handleFrames(std::span<uint8_t>(reinterpret_cast<uint8_t*>(c.buffer()), c.length), send);
    if (c.state != Connection::State::hot_reload) return;
    if (!used) {
      closeHotReload(c);
      return;
    }
    c.consumed = *used;
    c.dropConsumed();
  }
  sendQueue(c);
}

// ---------------------------------------------------------------------------
// Requests

void Server::refuseParsed(Connection& c, const ParsedRequest& parsed, const Refusal& refusal) {
  // Nothing sent after a refused request is read.
  c.keep_alive = false;
  c.length = 0;
  c.answer.reset();
  fillRefusal(c.answer, refusal.status, refusal.reason);
  std::optional<Method> method = methodFromName(parsed.method);
  // The answer path's HEAD rule reads the method of the connection's record.
  c.request.method = method.value_or(Method::GET);
  // A target longer than the server takes is shown by its start: printed
  // whole, each such request would put kilobytes in both lines.
  std::string cut;
  std::string_view target = parsed.target;
  if (target.size() > kMaxTargetLength) {
    cut.assign(target.substr(0, kShownTargetStart)).append("…");
    target = cut;
  }
  Output::flush();
  Output::printError<"Refused {s} {s}: {s}\n">(parsed.method, target, std::string_view(refusal.reason));
  logLine(refusal.status, method ? methodName(*method) : parsed.method, target, kRefusalTextType, false);
  if (flush_each_request_) Output::flush();
  answer(c);
}

Outcome Server::refuseRequest(const Request& request, Response& response, uint16_t status, std::string_view reason,
                              std::string_view allow) {
  fillRefusal(response, status, reason);
  if (!allow.empty()) response.addHeader("Allow", allow);
  Output::flush();
  Output::printError<"Refused {s} {s}: {s}\n">(request.rawMethod(), request.rawTarget(), reason);
  return Outcome::answered;
}

Result<Outcome> Server::respondToOtherMethod(Request& request, Response& response, logger::Log& log) {
  // Only a framework's server scripts answer other methods, on their routes.
  ScriptPages* pages = settings_.responders.script_pages;
  if (settings_.router && pages && router::isRoutable(request.extension())) {
    auto matched = router::match(*settings_.router, request.path(), match_buffer_);
    if (matched && !matched->redirect_path) {
      request.setMatchedRoute(*matched);
      return pages->handOff(request, response);
    }
  }
  return refuseRequest(request, response, 405, "This server answers GET and HEAD here.", "GET, HEAD");
}

Result<Outcome> Server::respond(Request& request, Response& response, logger::Log& log) {
  if (request.path() == kHotReloadPath) {
    if (request.method != Method::GET)
      return refuseRequest(request, response, 405, "The hot-reload socket opens with GET.", "GET");
    // A page of another site must not join: it would get every change and
    // could ask for any watched file's module. With two origins, which one
    // decides would be a guess.
    std::optional<std::string_view> origin = request.header("Origin");
    if (origin && request.headersNamed("Origin") > 1)
      return refuseRequest(request, response, 400, "The request names more than one origin.");
    if (origin && !names_.allowsOrigin(*origin)) {
      std::string reason = "The hot-reload socket is not open to ";
      reason.append(*origin).append(".");
      return refuseRequest(request, response, 403, reason);
    }
  }
  if (!isServedMethod(request.method)) return respondToOtherMethod(request, response, log);
  if (const ReservedRoutes* reserved = settings_.responders.reserved_routes) {
    if (Outcome answered = reserved->respond(request, response); answered != Outcome::declined) return answered;
  }
  if (Outcome found = servePublicFolder(request, response, settings_.routes, settings_.top_level_dir,
                                        settings_.watcher, log);
      found != Outcome::declined)
    return found;
  const router::Router* router = settings_.router;
  if (!router || !router::isRoutable(request.extension())) return respondOnDemand(request, response, log);
  auto matched = router::match(*router, request.path(), match_buffer_);
  if (!matched) return respondOnDemand(request, response, log);
  return respondToRoute(request, response, *matched, log);
}

Result<Outcome> Server::respondToRoute(Request& request, Response& response, const router::Match& match,
                                       logger::Log& log) {
  if (match.redirect_path) {
    std::string location = "/";
    location.append(*match.redirect_path);
    response.addHeader("Location", location);
    response.setStatus(302);
    return Outcome::answered;
  }
  request.setMatchedRoute(match);
  if (ScriptPages* pages = settings_.responders.script_pages) return pages->handOff(request, response);
  return respondOnDemand(request, response, log);
}

Result<Outcome> Server::respondOnDemand(const Request& request, Response& response, logger::Log& log) {
  OnDemand* on_demand = settings_.responders.on_demand;
  if (!on_demand) {
    response.setStatus(404);
    return Outcome::answered;
  }
  Result<Outcome> r = on_demand->respond(request, response, log);
  if (!r.ok() && r.error() == Error::ModuleNotFound) {
    response.setStatus(404);
    return Outcome::answered;
  }
  return r;
}

void Server::logRequest(const Request& request, const Response& response, bool had_messages) {
  const uint16_t status = response.hasStatus() ? response.status() : 500;
  // The type the answer carries; an answer of none, like an unknown file,
  // is logged as bytes.
  const std::string_view type = response.header("Content-Type").value_or(kOctetStream.value);
  logLine(status, methodName(request.method), request.rawTarget(), type, had_messages);
}

void Server::logLine(uint16_t status, std::string_view method, std::string_view target, std::string_view mime_type,
                     bool had_messages) {
  if (!Output::colors()) {
    Output::print<"{d} {s} {s} as {s}\n">(status, method, target, mime_type);
    return;
  }
  std::string_view color = statusColor(status);
  if (!had_messages) {
    Output::print<"\x1b[0m{s}{d}\x1b[0m\x1b[2m {s} \x1b[0m{s}\x1b[2m as {s}\x1b[0m\n">(color, status, method, target,
                                                                                       mime_type);
  } else {
    Output::print<"\x1b[0m{s}{d}\x1b[0m\x1b[2m \x1b[0m{s}\x1b[2m {s} as {s}\x1b[0m\n">(color, status, method, target,
                                                                                       mime_type);
  }
}

}  // namespace qir::http
