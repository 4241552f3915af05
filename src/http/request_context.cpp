#include "http/request_context.h"

#include "http/request_admission.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "global/output.h"
#include "string_immutable/strings.h"


namespace qir::http {
namespace {

// Files up to this size are sent from memory with their head.
constexpr uint64_t kInlineFileBody = 64 * 1024;

struct MethodName {
  Method method;
  std::string_view name;
};
constexpr MethodName kMethodNames[] = {{Method::GET, "GET"},         {Method::HEAD, "HEAD"},   {Method::PATCH, "PATCH"},
                                       {Method::PUT, "PUT"},         {Method::POST, "POST"},   {Method::OPTIONS, "OPTIONS"},
                                       {Method::CONNECT, "CONNECT"}, {Method::TRACE, "TRACE"}};

}  // namespace

std::string_view methodName(Method method) {
  for (const MethodName& row : kMethodNames) {
    if (row.method == method) return row.name;
  }
  return "GET";
}

std::optional<Method> methodFromName(std::string_view name) {
  for (const MethodName& row : kMethodNames) {
    if (row.name == name) return row.method;
  }
  return std::nullopt;
}

RequestContext RequestContext::init(const ParsedRequest& request, Method method, std::string url, int fd) {
  RequestContext context(fd);
  context.method = method;
  context.raw_method = std::string(request.method);
  context.raw_target = std::string(request.target);
  for (const auto& h : request.headers) context.request_headers.push_back({std::string(h.name), std::string(h.value)});
  context.url = std::move(url);
  context.split();
  return context;
}

Result<RequestContext> RequestContext::init(const ParsedRequest& request, int fd) {
  std::optional<Method> method = methodFromName(request.method);
  if (!method) return Error::InvalidMethod;
  AdmittedTarget target = QIR_TRY(admitTarget(request.target));
  return init(request, *method, std::move(target.url), fd);
}

void RequestContext::split() {
  std::string_view u = url;
  if (u.empty()) return;
  // The query starts at the first "?"; a "." or "/" in it is no part of the path.
  size_t query = u.find('?');
  std::string_view before = query == std::string_view::npos ? u : u.substr(0, query);
  if (query != std::string_view::npos) query_string_ = sliceOf(u.substr(query));
  if (u.size() == 1) {
    path_.dot = true;
  } else {
    path_ = sliceOf(before.substr(std::min<size_t>(1, before.size())));
  }
  size_t slash = before.rfind('/');
  size_t dot = before.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && (slash == std::string_view::npos || dot > slash)) {
    extension_ = sliceOf(before.substr(dot + 1));
  }
  std::string_view rest = u.substr(1);
  size_t next = rest.find('/');
  first_segment_ = sliceOf(next == std::string_view::npos ? rest : rest.substr(0, next));
}

RequestContext::RequestContext(const RequestContext& other) : fd(other.fd) { *this = other; }

RequestContext& RequestContext::operator=(const RequestContext& other) {
  if (this == &other) return *this;
  copyRequest(other);
  response = other.response;
  return *this;
}

RequestContext::RequestContext(RequestContext&& other) noexcept : fd(other.fd) { *this = std::move(other); }

RequestContext& RequestContext::operator=(RequestContext&& other) noexcept {
  if (this == &other) return *this;
  if (other.matched_route) {
    // Its texts point into the other's buffers, which a copy rebases.
    copyRequest(other);
  } else {
    takeRequest(std::move(other));
  }
  response = std::move(other.response);
  return *this;
}

void RequestContext::copyRequest(const RequestContext& other) {
  takeRequest(other);
  matched_route = other.matched_route;
  match_buffer = other.match_buffer;
  match_params_ = other.match_params_;
  rebaseMatch(other);
}

template <class Other>
void RequestContext::takeRequest(Other&& other) {
  auto&& from = std::forward<Other>(other);
  fd = from.fd;
  request_headers = std::forward<Other>(other).request_headers;
  answered = from.answered;
  closed = from.closed;
  unread_body = from.unread_body;
  method = from.method;
  raw_method = std::forward<Other>(other).raw_method;
  raw_target = std::forward<Other>(other).raw_target;
  url = std::forward<Other>(other).url;
  keep_alive = from.keep_alive;
  mime_type = from.mime_type;
  controlled = from.controlled;
  served_path = std::forward<Other>(other).served_path;
  path_ = from.path_;
  extension_ = from.extension_;
  first_segment_ = from.first_segment_;
  query_string_ = from.query_string_;
  hot_reload_upgrade = from.hot_reload_upgrade;
  route_ = from.route_;
  mailbox_ = from.mailbox_;
  connection_id_ = from.connection_id_;
}

void RequestContext::setMatchedRoute(const router::Match& match) {
  match_params_.assign(match.params.begin(), match.params.end());
  matched_route = match;
  matched_route->params = match_params_;
}

void RequestContext::rebaseMatch(const RequestContext& from) {
  if (!matched_route) return;
  // Texts in the route list and the file system's names live for the
  // process; those in the match buffer or the URL move with the request.
  auto rebase = [&](std::string_view text) -> std::string_view {
    const char* p = text.data();
    const char* buf = from.match_buffer.bytes.data();
    if (p >= buf && p < buf + from.match_buffer.bytes.size())
      return std::string_view(match_buffer.bytes.data() + (p - buf), text.size());
    const char* u = from.url.data();
    if (p >= u && p <= u + from.url.size()) return std::string_view(url.data() + (p - u), text.size());
    return text;
  };
  router::Match& m = *matched_route;
  m.pathname = rebase(m.pathname);
  m.file_path = rebase(m.file_path);
  m.name = rebase(m.name);
  m.basename = rebase(m.basename);
  if (m.redirect_path) m.redirect_path = rebase(*m.redirect_path);
  for (router::Param& p : match_params_) {
    p.name = rebase(p.name);
    p.value = rebase(p.value);
  }
  m.params = match_params_;
}

const std::string* RequestContext::requestHeader(std::string_view name) const {
  for (const Header& h : request_headers)
    if (string_immutable::eqlCaseInsensitiveAscii(h.name, name)) return &h.value;
  return nullptr;
}

bool RequestContext::answerIfTagMatches(std::string_view tag) {
  addHeader("ETag", tag);
  const std::string* given = requestHeader("If-None-Match");
  if (!given || *given != tag) return false;
  response.setStatus(304);
  (void)finish();
  return true;
}

Result<void> RequestContext::answerBody(std::string_view body, std::string_view tag, bool send_body) {
  return answerBytes(body, nullptr, nullptr, tag, send_body);
}

Result<void> RequestContext::answerBody(std::string&& body, std::string_view tag, bool send_body) {
  return answerBytes(body, &body, nullptr, tag, send_body);
}

Result<void> RequestContext::answerBody(std::string_view body, std::shared_ptr<const void> keeper,
                                        std::string_view tag, bool send_body) {
  return answerBytes(body, nullptr, std::move(keeper), tag, send_body);
}

Result<void> RequestContext::answerBytes(std::string_view body, std::string* owned,
                                         std::shared_ptr<const void> keeper, std::string_view tag, bool send_body) {
  if (!tag.empty() && answerIfTagMatches(tag)) return success();
  if (body.empty()) return sendNoContent();
  response.setStatus(200);
  if (owned) {
    response.setOwnedBody(std::move(*owned));
  } else if (keeper) {
    response.setKeptBody(body, std::move(keeper));
  } else {
    response.setBody(body);
  }
  if (!send_body) response.leaveOutBody();
  return finish();
}

Result<void> RequestContext::answerFile(int file, uint64_t offset, uint64_t length, bool owns_fd, std::string_view tag,
                                        bool send_body) {
  // The descriptor goes with the answer, whatever the answer is.
  if (!tag.empty() && answerIfTagMatches(tag)) {
    if (owns_fd) ::close(file);
    return success();
  }
  if (length == 0) {
    if (owns_fd) ::close(file);
    return sendNoContent();
  }
  response.setStatus(200);
  if (send_body && length <= kInlineFileBody) {
    // A small file is read now and leaves with its head in one send; the
    // bytes are borrowed from the thread's buffer like a printed module's
    // (the server copies what the socket does not take at once).
    static thread_local std::unique_ptr<char[]> buffer(new char[kInlineFileBody]);
    ssize_t n = ::pread(file, buffer.get(), static_cast<size_t>(length), static_cast<off_t>(offset));
    if (n == static_cast<ssize_t>(length)) {
      if (owns_fd) ::close(file);
      response.setBody(std::string_view(buffer.get(), static_cast<size_t>(length)));
      return finish();
    }
  }
  response.setFileBody(file, offset, length, owns_fd);
  if (!send_body) response.leaveOutBody();
  return finish();
}

Result<void> RequestContext::sendNoContent() {
  response.setStatus(204);
  return finish();
}

Result<void> RequestContext::sendNotFound() {
  response.setStatus(404);
  return finish();
}

void RequestContext::sendInternalError(std::string_view error_name) {
  std::string body = "Error: " + std::string(error_name);
  // A type queued for the answer that failed (a module's) gives way: the
  // message must not be taken for a script.
  mime_type = MimeType{"text/plain", MimeCategory::other};
  response.setHeader("Content-Type", "text/plain");
  (void)sendBody(kStatus500, 500, body);
}

Result<void> RequestContext::sendBody(std::string_view status_line, uint16_t code, std::string_view body) {
  response.setStatus(code, status_line);
  response.setOwnedBody(std::string(body));
  return finish();
}

void RequestContext::handOver() {
  controlled = true;
  if (route_ == Route::by_loop && mailbox_) route_ = Route::by_mailbox;
}

void RequestContext::takeBack() {
  controlled = false;
  if (route_ == Route::by_mailbox) route_ = Route::by_loop;
}

Result<void> RequestContext::finish() {
  if (closed || answered) {
    answered = true;
    return Error::SocketClosed;
  }
  answered = true;
  // Whoever answered (a source, a route, a script), a HEAD answer gives the
  // body's length and never the body.
  if (method == Method::HEAD) response.leaveOutBody();
  switch (route_) {
    case Route::by_loop: return success();
    case Route::by_mailbox: {
      closed = true;
      Delivery answer;
      answer.kind = Delivery::Kind::answer;
      answer.connection = connection_id_;
      answer.response = std::move(response);
      mailbox_->post(std::move(answer));
      return success();
    }
    case Route::at_once: break;
  }
  Result<void> sent = response.sendAll(fd);
  if (!sent.ok()) Output::printErrorln<"Write error: {s}">(errorName(sent.error()));
  closeSocket();
  return sent;
}

void RequestContext::closeSocket() {
  if (closed) return;
  closed = true;
  if (route_ == Route::by_loop) return;
  if (route_ == Route::by_mailbox) {
    if (answered) return;
    Delivery end;
    end.kind = Delivery::Kind::close;
    end.connection = connection_id_;
    mailbox_->post(std::move(end));
    return;
  }
  if (unread_body) {
    // A close while request bytes lie unread resets the connection: the
    // answer still held back would be dropped, and the reset can take the
    // sent part with it at the client. So the answer's end is sent first,
    // then what has arrived of the body is read away (up to a bound).
    (void)::shutdown(fd, SHUT_WR);
    constexpr size_t kMaxDrained = 1 << 20;
    char sink[16384];
    for (size_t drained = 0; drained < kMaxDrained;) {
      ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
      if (n <= 0) break;
      drained += static_cast<size_t>(n);
    }
  }
  ::close(fd);
}

}  // namespace qir::http
