#include "http/request_context.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include "query_string_map/query_string_map.h"

namespace qir::http {
namespace {

// "%XX" decoded up to the first "%" without two hexadecimal digits; a
// target without "%" is its own decoding.
std::string decodeTarget(std::string_view target) {
  // Longer targets are decoded from their first 16 KiB only.
  constexpr size_t kMaxDecoded = 16384;
  if (target.find('%') == std::string_view::npos) return std::string(target);
  std::string out;
  out.reserve(std::min(target.size(), kMaxDecoded));
  // A failed decoding keeps what came before the bad "%".
  (void)query_string_map::PercentEncoding::decode(out, target.substr(0, std::min(target.size(), kMaxDecoded)));
  return out;
}

std::optional<Method> parseMethod(std::string_view text) {
  if (text.size() < 3) return std::nullopt;
  char a = text[0], b = text[1];
  bool upper = a >= 'A' && a <= 'Z' && b >= 'A' && b <= 'Z';
  bool lower = a >= 'a' && a <= 'z' && b >= 'a' && b <= 'z';
  if (!upper && !lower) return std::nullopt;
  if (lower) {
    a = static_cast<char>(a - 'a' + 'A');
    b = static_cast<char>(b - 'a' + 'A');
  }
  struct Row {
    char a, b;
    Method method;
  };
  static constexpr Row kRows[] = {{'G', 'E', Method::GET},  {'H', 'E', Method::HEAD},    {'P', 'A', Method::PATCH},
                                  {'P', 'U', Method::PUT},  {'P', 'O', Method::POST},    {'O', 'P', Method::OPTIONS},
                                  {'C', 'O', Method::CONNECT}, {'T', 'R', Method::TRACE}};
  for (const Row& row : kRows) {
    if (row.a == a && row.b == b) return row.method;
  }
  return std::nullopt;
}

}  // namespace

std::string_view methodName(Method method) {
  switch (method) {
    case Method::GET: return "GET";
    case Method::HEAD: return "HEAD";
    case Method::PATCH: return "PATCH";
    case Method::PUT: return "PUT";
    case Method::POST: return "POST";
    case Method::OPTIONS: return "OPTIONS";
    case Method::CONNECT: return "CONNECT";
    case Method::TRACE: return "TRACE";
  }
  return "GET";
}

Result<RequestContext> RequestContext::init(const ParsedRequest& request, int fd) {
  std::optional<Method> method = parseMethod(request.method);
  if (!method) return Error::InvalidMethod;
  RequestContext context(fd);
  context.method = *method;
  context.raw_method = std::string(request.method);
  context.raw_target = std::string(request.target);
  for (const auto& h : request.headers) context.request_headers.push_back({std::string(h.name), std::string(h.value)});
  context.url = decodeTarget(request.target);
  context.split();
  return context;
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

RequestContext::RequestContext(int fd) : ResponseRequest(fd) {}

RequestContext::RequestContext(const RequestContext& other) : ResponseRequest(other) { *this = other; }

RequestContext& RequestContext::operator=(const RequestContext& other) {
  if (this == &other) return *this;
  ResponseRequest::operator=(other);
  method = other.method;
  raw_method = other.raw_method;
  raw_target = other.raw_target;
  url = other.url;
  keep_alive = other.keep_alive;
  mime_type = other.mime_type;
  controlled = other.controlled;
  matched_route = other.matched_route;
  served_path = other.served_path;
  match_buffer = other.match_buffer;
  path_ = other.path_;
  extension_ = other.extension_;
  first_segment_ = other.first_segment_;
  query_string_ = other.query_string_;
  match_params_ = other.match_params_;
  rebaseMatch(other);
  return *this;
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

void RequestContext::handOver() {
  controlled = true;
  int off = 0;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
}

Result<bool> RequestContext::answerIfTagMatches(std::string_view tag) {
  addHeader("ETag", tag);
  const std::string* given = requestHeader("If-None-Match");
  if (!given || *given != tag) return false;
  Result<void> sent = writeSocket(kStatus304);
  if (!sent.ok()) {
    finish();
    return sent.error();
  }
  setStatus(304);
  Result<void> flushed = flushHeaders();
  finish();
  if (!flushed.ok()) return flushed.error();
  return true;
}

Result<bool> RequestContext::writeETag(std::string_view body) { return answerIfTagMatches(js_printer::etagFor(body)); }

Result<void> RequestContext::sendNotFound() {
  Result<void> sent = writeSocket(kStatus404);
  if (!sent.ok()) {
    finish();
    return sent;
  }
  setStatus(404);
  Result<void> flushed = flushHeaders();
  finish();
  return flushed;
}

void RequestContext::sendInternalError(std::string_view error_name) {
  std::string body = "Error: " + std::string(error_name);
  (void)sendBody(kStatus500, 500, body);
}

Result<void> RequestContext::sendBody(std::string_view status_line, uint16_t code, std::string_view body) {
  Result<void> r = writeSocket(status_line);
  if (r.ok()) {
    setStatus(code);
    r = prepareToSendBody(body.size());
  }
  if (r.ok() && !body.empty()) r = writeSocket(body);
  finish();
  return r;
}

}  // namespace qir::http
