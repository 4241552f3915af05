/*
 * Answers one HTTP request over its socket from the bytes the printer collected. The done step
 * picks the status from the body and its tag; each path sends the status line, then the header
 * block, then the body if there is one. Headers must therefore be in response_headers before
 * flushHeaders runs.
 */
#include "js_printer/socket_writer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "global/output.h"
#include "string_immutable/wyhash.h"

namespace qir::js_printer {

Result<void> ResponseRequest::writeSocket(std::string_view bytes) {
  // send may take only part of the bytes, so the loop drops what was taken and sends the rest;
  // empty input sends nothing and succeeds.
  while (!bytes.empty()) {
    // A peer that went away must not kill the process with SIGPIPE.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    Error e = Error::None;
    if (n < 0) {
      if (errno == EINTR) continue;
      e = errorFromErrno(errno);
    } else if (n == 0) {
      e = Error::SocketClosed;
    }
    if (e != Error::None) {
      Output::printErrorln<"Write error: {s}">(errorName(e));
      return e;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return success();
}

void ResponseRequest::closeSocket() {
  if (closed) return;
  // Set before the descriptor is given back: a second close could hit an unrelated file that has
  // since got the same number.
  closed = true;
  if (unread_body) {
    // A close while request bytes lie unread resets the connection: the
    // answer still held back would be dropped, and the reset can take the
    // sent part with it at the client. So the answer's end is sent first,
    // then what has arrived of the body is read away (up to a bound).
    (void)::shutdown(fd, SHUT_WR);
    constexpr size_t kMaxDrained = 1 << 20;
    char sink[16384];
    for (size_t drained = 0; drained < kMaxDrained;) {
      // Does not wait for more: no data yet, end of stream and an error all end the loop.
      ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
      if (n <= 0) break;
      drained += static_cast<size_t>(n);
    }
  }
  ::close(fd);
}

Result<void> ResponseRequest::flushHeaders() {
  std::string block;
  for (const Header& h : response_headers) {
    block += h.name;
    block += ": ";
    block += h.value;
    block += "\r\n";
  }
  block += "\r\n";
  return writeSocket(block);
}

Result<void> ResponseRequest::sendNoContent() {
  Result<void> first = writeSocket("HTTP/1.1 204 OK\r\n");
  status = 204;
  status_set = true;
  Result<void> headers = flushHeaders();
  // The first failure is the one reported, and the socket is closed either way.
  if (first.ok()) first = headers;
  closeSocket();
  answered = true;
  return first;
}

Result<void> ResponseRequest::prepareToSendBody(size_t length) {
  response_headers.push_back({"Content-Length", std::to_string(length)});
  return flushHeaders();
}

const std::string* ResponseRequest::requestHeader(std::string_view name) const {
  for (const Header& h : request_headers)
    if (h.name == name) return &h.value;
  return nullptr;
}

std::string etagFor(std::string_view body) { return upperHex(wyhash(1, body)); }

std::string upperHex(uint64_t h) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buf[16];
  int n = 0;
  // Digits come out lowest first and are turned round below: 0x1AF fills F, A, 1 and gives "1AF".
  // The loop runs at least once, so 0 gives "0"; 64 bits need at most the 16 places.
  do {
    buf[n++] = kDigits[h & 0xf];
    h >>= 4;
  } while (h != 0);
  std::string out;
  out.reserve(static_cast<size_t>(n));
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

MutableString& SocketPrinterInternal::threadBuffer() {
  static thread_local MutableString buffer;
  return buffer;
}

Result<void> SocketPrinterInternal::done(WriterBase& w) {
  MutableString& buf = w.buffer();
  // A view into the buffer, so the buffer is reset only after the last use of it.
  std::string_view body = buf.view();
  if (body.empty()) {
    Result<void> r = request.sendNoContent();
    buf.reset();
    return r;
  }
  // A body of 65535 bytes is tagged, one of 65536 only with always_tag.
  if (body.size() < kEtagMaxBody || always_tag) {
    std::string tag = etagFor(body);
    request.response_headers.push_back({"ETag", tag});
    const std::string* given = request.requestHeader("If-None-Match");
    if (given && *given == tag) {
      Result<void> r = request.writeSocket("HTTP/1.1 304 =>\r\n");
      request.status = 304;
      request.status_set = true;
      Result<void> h = request.flushHeaders();
      if (r.ok()) r = h;
      request.closeSocket();
      request.answered = true;
      buf.reset();
      return r;
    }
  }
  Result<void> r = request.writeSocket("HTTP/1.1 200 OK\r\n");
  request.status = 200;
  request.status_set = true;
  if (r.ok()) r = request.prepareToSendBody(body.size());
  if (r.ok()) r = request.writeSocket(body);
  buf.reset();
  if (!r.ok()) return r;
  request.closeSocket();
  request.answered = true;
  return success();
}

}  // namespace qir::js_printer
