/*
 * Builds one HTTP answer and writes it to a socket in as many steps as the socket needs. Setters
 * record the status, header lines and one body, which is borrowed, owned, kept alive by a shared
 * pointer, read from a file or raw. The first sendSome call freezes the head through prepare, then
 * two counters for head and body bytes let later calls resume where the last one stopped. Status,
 * headers and body must therefore be set before sending starts. sendAll repeats sendSome until it
 * ends, and reset empties the object for another answer.
 */
#include "http/response.h"

#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/files.h"
#include "string_immutable/strings.h"
#include "string_immutable/wyhash.h"

namespace qir::http {
namespace {

using string_immutable::eqlCaseInsensitiveAscii;

// A large file goes out this much at a time, so that one fast reader of a
// big file does not keep every other client waiting.
constexpr uint64_t kFileWindow = 1 << 20;

// The header lines of `headers` ("name: value\r\n" each), one at a time.
template <class Fn>
void forEachHeader(std::string_view headers, Fn&& fn) {
  while (!headers.empty()) {
    size_t end = headers.find("\r\n");
    std::string_view line = headers.substr(0, end);
    // The first ": " splits the line, so a value may contain one too: "A: b: c" gives "A" and "b:
    // c". Lines must have the form that addHeader writes.
    size_t colon = line.find(": ");
    if (!fn(line.substr(0, colon), line.substr(colon + 2), static_cast<size_t>(line.data() - headers.data())))
      return;
    headers.remove_prefix(end + 2);
  }
}

// `into` takes `from`'s bytes and lets go of its own buffer: an assignment
// of a short string copies into the old buffer and keeps all of its room,
// so a kept connection would hold the largest body it ever sent.
void takeReleasing(std::string& into, std::string&& from) { std::string(std::move(from)).swap(into); }
void release(std::string& bytes) { std::string().swap(bytes); }

void appendDecimal(std::string& out, uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its error
  // code needs no check.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace

namespace {

// Appends a complete line with its line break. A code outside the list still gets a valid one: 418
// becomes "HTTP/1.1 418 HM".
void appendStatusLine(std::string& out, uint16_t code) {
  switch (code) {
    case 101: out += kStatus101; return;
    case 200: out += kStatus200; return;
    case 204: out += kStatus204; return;
    case 302: out += kStatus302; return;
    case 304: out += kStatus304; return;
    case 400: out += kStatus400; return;
    case 404: out += kStatus404; return;
    case 426: out += kStatus426; return;
    case 500: out += kStatus500; return;
    case 503: out += kStatus503; return;
    default: break;
  }
  out += "HTTP/1.1 ";
  appendDecimal(out, code);
  out += " HM\r\n";
}

}  // namespace

std::string statusLineFor(uint16_t code) {
  std::string line;
  appendStatusLine(line, code);
  return line;
}

// The tag is bare hex digits without quotes, and equal bodies give equal tags.
std::string etagFor(std::string_view body) { return upperHex(wyhash(1, body)); }

std::string upperHex(uint64_t h) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buf[16];
  int n = 0;
  // Digits come out lowest first and are reversed below: 0x1A3 fills the buffer with "3A1" and
  // returns "1A3". The loop tests at its end so that 0 gives "0", not an empty string; leading
  // zeros are not written.
  do {
    buf[n++] = kDigits[h & 0xf];
    h >>= 4;
  } while (h != 0);
  std::string out;
  out.reserve(static_cast<size_t>(n));
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

Response::Response(Response&& other) noexcept { *this = std::move(other); }

// Takes over the whole answer, including how far sending has got, so a half-sent response
// continues from its new place.
Response& Response::operator=(Response&& other) noexcept {
  if (this == &other) return *this;
  releaseFile();
  status_ = other.status_;
  status_line_ = std::move(other.status_line_);
  headers_ = std::move(other.headers_);
  header_count_ = other.header_count_;
  connection_ = other.connection_;
  body_kind_ = other.body_kind_;
  leave_out_body_ = other.leave_out_body_;
  takeReleasing(owned_body_, std::move(other.owned_body_));
  body_owned_ = other.body_owned_;
  body_keeper_ = std::move(other.body_keeper_);
  // An owned body needs a fresh view: a short string keeps its bytes inside the string object, so
  // the other's view would still point into the other object. Borrowed and kept bytes stay where
  // they are.
  body_ = body_owned_ ? std::string_view(owned_body_) : other.body_;
  file_fd_ = other.file_fd_;
  owns_file_ = other.owns_file_;
  file_offset_ = other.file_offset_;
  file_length_ = other.file_length_;
  prepared_ = other.prepared_;
  head_ = std::move(other.head_);
  head_sent_ = other.head_sent_;
  body_sent_ = other.body_sent_;
  // Ownership of the descriptor has passed on. It must be cleared before reset, whose releaseFile
  // would otherwise close the file this response is about to send.
  other.owns_file_ = false;
  other.file_fd_ = -1;
  other.reset();
  return *this;
}

Response::~Response() { releaseFile(); }

// Closes only an owned descriptor; a borrowed one is just forgotten. Repeated calls do nothing
// more.
void Response::releaseFile() {
  if (owns_file_) platform::closeFd(file_fd_);
  owns_file_ = false;
  file_fd_ = -1;
}

// Clearing the custom line makes writeHead derive the line from the code again.
void Response::setStatus(uint16_t code) {
  status_ = code;
  status_line_.clear();
}

// The line is sent as given, so it must bring its own line break.
void Response::setStatus(uint16_t code, std::string_view line) {
  status_ = code;
  status_line_.assign(line);
}

// Appends without looking for an equal name, so repeated headers are possible; setHeader replaces
// instead. Neither text may contain a line break, because forEachHeader finds the lines by it.
void Response::addHeader(std::string_view name, std::string_view value) {
  headers_.append(name);
  headers_ += ": ";
  headers_.append(value);
  headers_ += "\r\n";
  ++header_count_;
}

void Response::removeHeader(std::string_view name) { removeHeaders(std::span<const std::string_view>(&name, 1)); }

void Response::removeHeaders(std::span<const std::string_view> names) {
  auto listed = [&](std::string_view name) {
    for (std::string_view n : names)
      if (eqlCaseInsensitiveAscii(name, n)) return true;
    return false;
  };
  // The first pass only looks for a match, so the usual case of nothing to remove builds no new
  // string.
  bool found = false;
  forEachHeader(headers_, [&](std::string_view n, std::string_view, size_t) {
    found = listed(n);
    return !found;
  });
  if (!found) return;
  std::string kept;
  size_t count = 0;
  forEachHeader(headers_, [&](std::string_view n, std::string_view v, size_t) {
    if (!listed(n)) {
      kept.append(n);
      kept += ": ";
      kept.append(v);
      kept += "\r\n";
      ++count;
    }
    return true;
  });
  headers_ = std::move(kept);
  header_count_ = count;
}

// Drops every line of that name, whatever its case, and puts the new one last.
void Response::setHeader(std::string_view name, std::string_view value) {
  if (header(name)) removeHeader(name);
  addHeader(name, value);
}

// The first match wins. The view points into the header text and is valid only until the headers
// change.
std::optional<std::string_view> Response::header(std::string_view name) const {
  std::optional<std::string_view> found;
  forEachHeader(headers_, [&](std::string_view n, std::string_view v, size_t) {
    if (!eqlCaseInsensitiveAscii(n, name)) return true;
    found = v;
    return false;
  });
  return found;
}

void Response::clearHeaders() {
  headers_.clear();
  header_count_ = 0;
}

// Borrows the bytes: they must outlive sending unless ownBody copies them. They must not lie in
// this response's own body, which is freed first.
void Response::setBody(std::string_view bytes) {
  releaseFile();
  release(owned_body_);
  body_owned_ = false;
  body_keeper_.reset();
  body_ = bytes;
  body_kind_ = BodyKind::bytes;
}

void Response::setKeptBody(std::string_view bytes, std::shared_ptr<const void> keeper) {
  // setBody drops any earlier keeper, so the new one has to be stored after it.
  setBody(bytes);
  body_keeper_ = std::move(keeper);
}

void Response::setOwnedBody(std::string bytes) {
  releaseFile();
  body_keeper_.reset();
  takeReleasing(owned_body_, std::move(bytes));
  body_owned_ = true;
  body_ = owned_body_;
  body_kind_ = BodyKind::bytes;
}

void Response::setFileBody(int fd, uint64_t offset, uint64_t length, bool owns_fd) {
  releaseFile();
  body_keeper_.reset();
  body_ = {};
  release(owned_body_);
  body_owned_ = false;
  file_fd_ = fd;
  owns_file_ = owns_fd;
  file_offset_ = offset;
  file_length_ = length;
  body_kind_ = BodyKind::file;
}

// These bytes are the entire message. The head stays empty for this kind, so the status and queued
// headers are not sent.
void Response::setRaw(std::string_view bytes) {
  releaseFile();
  body_keeper_.reset();
  owned_body_.assign(bytes);
  body_owned_ = true;
  body_ = owned_body_;
  body_kind_ = BodyKind::raw;
}

// Gives the full length even when the body is left out, as the Content-Length of a HEAD answer
// needs.
uint64_t Response::bodyLength() const {
  switch (body_kind_) {
    case BodyKind::none: return 0;
    case BodyKind::bytes:
    case BodyKind::raw: return body_.size();
    case BodyKind::file: return file_length_;
  }
  return 0;
}

// Copies a borrowed body so that the lender's buffer may be reused. Owned, kept, raw and file
// bodies need no copy. Progress is counted in bytes, not pointers, so this also works between two
// sendSome calls.
void Response::ownBody() {
  if (body_kind_ != BodyKind::bytes || body_owned_ || body_keeper_) return;
  owned_body_.assign(body_);
  body_owned_ = true;
  body_ = owned_body_;
}

void Response::writeHead(std::string& out) const {
  if (body_kind_ == BodyKind::raw) return;
  if (status_line_.empty()) {
    appendStatusLine(out, status_);
  } else {
    out += status_line_;
  }
  switch (connection_) {
    case ConnectionHeader::none: break;
    case ConnectionHeader::close: out += "Connection: close\r\n"; break;
    case ConnectionHeader::keep_alive: out += "Connection: keep-alive\r\n"; break;
  }
  out += headers_;
  // Without any body set, as for a 204 or 304, no length is written.
  if (body_kind_ == BodyKind::bytes || body_kind_ == BodyKind::file) {
    out += "Content-Length: ";
    appendDecimal(out, bodyLength());
    out += "\r\n";
  }
  out += "\r\n";
}

// Headers changed after this no longer reach the client. Calling it again in the middle of an
// answer would start over from the first byte.
void Response::prepare() {
  head_.clear();
  writeHead(head_);
  head_sent_ = 0;
  body_sent_ = 0;
  prepared_ = true;
}

// Returns blocked when the socket is full, more when a file's turn is used up, and done or failed
// at the end. The error is set only on failure.
Response::Progress Response::sendSome(int fd, Error& error) {
  if (!prepared_) prepare();
  // Raw bytes include their own head, so leaving out the body does not apply to them.
  const bool send_body = !leave_out_body_ || body_kind_ == BodyKind::raw;
  const uint64_t body_total = send_body ? bodyLength() : 0;
  auto failed = [&](int err) {
    error = err == 0 ? Error::SocketClosed : errorFromErrno(err);
    return Progress::failed;
  };

  if (body_kind_ != BodyKind::file || !send_body) {
    // The head and a body in memory in one call: a small answer is one packet.
    std::string_view body = send_body ? body_ : std::string_view();
    while (head_sent_ < head_.size() || body_sent_ < body.size()) {
      iovec parts[2];
      int count = 0;
      if (head_sent_ < head_.size()) parts[count++] = {head_.data() + head_sent_, head_.size() - head_sent_};
      if (body_sent_ < body.size())
        parts[count++] = {const_cast<char*>(body.data()) + body_sent_, body.size() - static_cast<size_t>(body_sent_)};
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<size_t>(count);
      // The flag makes a connection closed by the peer an error here instead of a signal that ends
      // the process.
      ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::blocked;
        return failed(errno);
      }
      if (n == 0) return failed(0);
      size_t sent = static_cast<size_t>(n);
      // Sent bytes count for the head first. With a head of 100 and a body of 50, a send of 120
      // completes the head and leaves the body at 20.
      const size_t to_head = std::min(sent, head_.size() - head_sent_);
      head_sent_ += to_head;
      body_sent_ += sent - to_head;
    }
    return Progress::done;
  }

  while (head_sent_ < head_.size()) {
    // More follows at once: the head and the file's first bytes share a packet.
    ssize_t n = ::send(fd, head_.data() + head_sent_, head_.size() - head_sent_, MSG_NOSIGNAL | MSG_MORE);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::blocked;
      return failed(errno);
    }
    if (n == 0) return failed(0);
    head_sent_ += static_cast<size_t>(n);
  }
  uint64_t this_turn = 0;
  while (body_sent_ < body_total) {
    // The limit holds per call: a file of 2.5 MiB on a socket that takes everything gives more,
    // more, done.
    if (this_turn >= kFileWindow) return Progress::more;
    // With an explicit offset, sendfile leaves the descriptor's own position alone, so several
    // responses can send from one shared descriptor.
    off_t at = static_cast<off_t>(file_offset_ + body_sent_);
    size_t want = static_cast<size_t>(std::min(body_total - body_sent_, kFileWindow - this_turn));
    ssize_t n = ::sendfile(fd, file_fd_, &at, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::blocked;
      return failed(errno);
    }
    // The file is shorter than its length said: the answer cannot be whole.
    if (n == 0) {
      error = Error::EndOfStream;
      return Progress::failed;
    }
    body_sent_ += static_cast<uint64_t>(n);
    this_turn += static_cast<uint64_t>(n);
  }
  return Progress::done;
}

Result<void> Response::sendAll(int fd) {
  while (true) {
    Error error = Error::None;
    switch (sendSome(fd, error)) {
      case Progress::done: return success();
      case Progress::more: continue;
      case Progress::failed: return error;
      case Progress::blocked: {
        // Waits without a time limit, so this blocks the calling thread. The result of poll is not
        // needed: the next sendSome meets any socket error itself.
        pollfd writable{fd, POLLOUT, 0};
        (void)::poll(&writable, 1, -1);
        continue;
      }
    }
  }
}

void Response::reset() {
  releaseFile();
  status_ = 0;
  status_line_.clear();
  headers_.clear();
  header_count_ = 0;
  connection_ = ConnectionHeader::none;
  body_kind_ = BodyKind::none;
  leave_out_body_ = false;
  body_ = {};
  // The body's buffer goes now, while the loop still knows it was large
  // and gives the freed pages back, not at the connection's next answer.
  release(owned_body_);
  body_owned_ = false;
  body_keeper_.reset();
  file_offset_ = file_length_ = 0;
  prepared_ = false;
  head_.clear();
  head_sent_ = 0;
  body_sent_ = 0;
}

}  // namespace qir::http
