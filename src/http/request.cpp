/*
 * Turns one parsed request into the record that responders read, and answers lookups on it. assign
 * copies the request line, the decoded target and the headers into one byte string, then calls
 * split, which marks the path, extension, first segment and query string as ranges of those bytes.
 * setMatchedRoute later adds the route's texts to the same bytes, and matchedRoute turns the
 * ranges back into views. The bytes can move when they grow, so a view taken earlier must not be
 * used after assign or setMatchedRoute, while the ranges stay good across setMatchedRoute.
 */
#include "http/request.h"

#include "http/request_admission.h"
#include "string_immutable/strings.h"

namespace qir::http {
namespace {

struct MethodName {
  Method method;
  std::string_view name;
};
constexpr MethodName kMethodNames[] = {{Method::GET, "GET"},         {Method::HEAD, "HEAD"},   {Method::PATCH, "PATCH"},
                                       {Method::PUT, "PUT"},         {Method::POST, "POST"},   {Method::OPTIONS, "OPTIONS"},
                                       {Method::CONNECT, "CONNECT"}, {Method::TRACE, "TRACE"},
                                       {Method::DELETE, "DELETE"}};

// A connection keeps the room of its last request for the next one, unless
// that request was a large one: an idle connection holds little.
constexpr size_t kKeptRoom = 8192;

}  // namespace

std::string_view methodName(Method method) {
  for (const MethodName& row : kMethodNames) {
    if (row.method == method) return row.name;
  }
  // Reached only for a value outside the enumeration, since the table has a row for each method.
  return "GET";
}

std::optional<Method> methodFromName(std::string_view name) {
  for (const MethodName& row : kMethodNames) {
    if (row.name == name) return row.method;
  }
  return std::nullopt;
}

// The offset is the size before the append. Offsets and lengths are 32 bits wide, so the record's
// texts together must stay below 4 GiB.
Request::Text Request::append(std::string_view part) {
  Text t{static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(part.size())};
  bytes_.append(part);
  return t;
}

void Request::assign(const ParsedRequest& parsed, Method method_, std::string_view url, uint64_t connection_) {
  // clear() keeps the capacity, so swapping with an empty string is what gives a large buffer
  // back. The texts passed in must not view this record, whose bytes are emptied before the
  // copying starts.
  if (bytes_.capacity() > kKeptRoom) std::string().swap(bytes_);
  bytes_.clear();
  headers_.clear();
  params_.clear();
  route_.reset();
  method = method_;
  minor_version = parsed.minor_version;
  connection = connection_;
  // The extra byte is for the "." that split appends for a one-byte target.
  size_t total = parsed.method.size() + parsed.target.size() + url.size() + 1;
  for (const auto& h : parsed.headers) total += h.name.size() + h.value.size();
  bytes_.reserve(total);
  raw_method_ = append(parsed.method);
  raw_target_ = append(parsed.target);
  url_ = append(url);
  for (const auto& h : parsed.headers) {
    HeaderText header;
    header.name = append(h.name);
    header.value = append(h.value);
    headers_.push_back(header);
  }
  split();
}

Result<Request> Request::admit(const ParsedRequest& parsed, uint64_t connection_) {
  std::optional<Method> method = methodFromName(parsed.method);
  if (!method) return Error::InvalidMethod;
  AdmittedTarget target = QIR_TRY(admitTarget(parsed.target));
  Request request;
  request.assign(parsed, *method, target.url, connection_);
  return request;
}

// For "/blog/post.tsx?v=1.2" the query starts at 14, the last slash before it is at 5 and the last
// dot at 10. That gives the path "blog/post.tsx", the extension "tsx", the first segment "blog"
// and the query string "?v=1.2".
void Request::split() {
  path_ = extension_ = first_segment_ = query_string_ = Text{};
  const std::string_view u = url();
  if (u.empty()) return;
  auto at = [&](size_t from, size_t to) {
    return Text{url_.offset + static_cast<uint32_t>(from), static_cast<uint32_t>(to - from)};
  };
  // The query starts at the first "?"; a "." or "/" in it is no part of the path.
  const size_t query = u.find('?');
  const size_t before = query == std::string_view::npos ? u.size() : query;
  if (query != std::string_view::npos) query_string_ = at(query, u.size());
  const size_t slash = u.substr(0, before).rfind('/');
  const size_t dot = u.substr(0, before).rfind('.');
  // The dot must come after the last slash, so "/v1.2/notes" has no extension.
  if (dot != std::string_view::npos && dot > 0 && (slash == std::string_view::npos || dot > slash))
    extension_ = at(dot + 1, before);
  const size_t next = u.find('/', 1);
  first_segment_ = at(1, next == std::string_view::npos ? u.size() : next);
  if (u.size() == 1) {
    path_ = append(".");
  } else {
    // A target that starts with "?" has before == 0; the minimum then gives an empty path instead
    // of a length that wraps below zero.
    path_ = at(std::min<size_t>(1, before), before);
  }
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const HeaderText& h : headers_)
    if (string_immutable::eqlCaseInsensitiveAscii(text(h.name), name)) return text(h.value);
  return std::nullopt;
}

size_t Request::headersNamed(std::string_view name) const {
  size_t count = 0;
  for (const HeaderText& h : headers_) count += string_immutable::eqlCaseInsensitiveAscii(text(h.name), name);
  return count;
}

void Request::setMatchedRoute(const router::Match& match) {
  // The match's texts may view this record's own bytes (the path): they
  // are gathered before the bytes grow.
  std::string texts;
  // Offsets are computed as if texts already followed bytes_: with 200 bytes held, a 5-byte
  // pathname gets offset 200 and the file path 205. bytes_ must therefore not change until texts
  // is added to it below.
  auto keep = [&](std::string_view part) {
    Text t{static_cast<uint32_t>(bytes_.size() + texts.size()), static_cast<uint32_t>(part.size())};
    texts.append(part);
    return t;
  };
  RouteText route;
  route.pathname = keep(match.pathname);
  route.file_path = keep(match.file_path);
  route.name = keep(match.name);
  route.basename = keep(match.basename);
  route.hash = match.hash;
  route.client_entry_enabled = match.client_entry_enabled;
  params_.clear();
  for (const router::Param& p : match.params) params_.push_back({keep(p.name), keep(p.value), p.kind});
  bytes_ += texts;
  route_ = route;
}

std::optional<router::Match> Request::matchedRoute(std::vector<router::Param>& params) const {
  if (!route_) return std::nullopt;
  // Left untouched when there is no route. Afterwards the caller's vector has to outlive the
  // returned match, as does this record.
  params.clear();
  for (const ParamText& p : params_) params.push_back({text(p.name), text(p.value), p.kind});
  router::Match match;
  match.pathname = text(route_->pathname);
  match.file_path = text(route_->file_path);
  match.name = text(route_->name);
  match.basename = text(route_->basename);
  match.hash = route_->hash;
  match.params = params;
  match.client_entry_enabled = route_->client_entry_enabled;
  return match;
}

}  // namespace qir::http
