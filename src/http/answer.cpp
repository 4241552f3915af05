/*
 * Fills a response from bytes in memory, from an open file or from an error text. The in-memory
 * overloads meet in answerBytes and differ only in who keeps the bytes alive. Body and file
 * answers share one order: the entity tag is tried first, then empty contents give 204, and only
 * then is a 200 set up.
 */
#include "http/answer.h"

#include <charconv>

#include "platform/files.h"

namespace qir::http {
namespace {

void answerBytes(const Request& request, Response& response, std::string_view body, std::string* owned,
                 std::shared_ptr<const void> keeper, std::string_view tag, bool send_body) {
  // The tag is tried before the length, so an empty body whose tag matches gets 304, not 204.
  if (!tag.empty() && answerIfTagMatches(request, response, tag)) return;
  if (body.empty()) {
    response.setStatus(204);
    return;
  }
  response.setStatus(200);
  // Here `body` is a view of the same string, so it must not be read once the string has been
  // moved from.
  if (owned) {
    response.setOwnedBody(std::move(*owned));
  } else if (keeper) {
    response.setKeptBody(body, std::move(keeper));
  } else {
    response.setBody(body);
  }
  if (!send_body) response.leaveOutBody();
}

}  // namespace

bool answerIfTagMatches(const Request& request, Response& response, std::string_view tag) {
  // Queued before the comparison, so the 304 and the full answer both carry the tag.
  response.addHeader("ETag", tag);
  std::optional<std::string_view> given = request.header("If-None-Match");
  if (!given || *given != tag) return false;
  response.setStatus(304);
  return true;
}

void answerBody(const Request& request, Response& response, std::string_view body, std::string_view tag,
                bool send_body) {
  answerBytes(request, response, body, nullptr, nullptr, tag, send_body);
}

void answerBody(const Request& request, Response& response, std::string&& body, std::string_view tag, bool send_body) {
  // A named rvalue reference is an lvalue, so this passes a view and a pointer to one string; the
  // move happens in answerBytes, and only if a body is sent back.
  answerBytes(request, response, body, &body, nullptr, tag, send_body);
}

void answerBody(const Request& request, Response& response, std::string_view body, std::shared_ptr<const void> keeper,
                std::string_view tag, bool send_body) {
  answerBytes(request, response, body, nullptr, std::move(keeper), tag, send_body);
}

void answerFile(const Request& request, Response& response, int file, uint64_t offset, uint64_t length, bool owns_fd,
                std::string_view tag, bool send_body) {
  // The descriptor goes with the answer, whatever the answer is.
  if (!tag.empty() && answerIfTagMatches(request, response, tag)) {
    if (owns_fd) platform::closeFd(file);
    return;
  }
  if (length == 0) {
    if (owns_fd) platform::closeFd(file);
    response.setStatus(204);
    return;
  }
  response.setStatus(200);
  FileBodyRoom* room = response.fileRoom();
  // The size test comes first because the room's span is cut to `length` below; a longer file, or
  // a response without a room, goes out as a file body.
  if (send_body && room && length <= FileBodyRoom::kSize) {
    // A small file is read now and leaves with its head in one send; the
    // bytes are borrowed from the loop's room like a printed module's from
    // its buffer.
    std::span<char> bytes = room->bytes().first(static_cast<size_t>(length));
    auto read = platform::preadFd(file, bytes, offset);
    // A failed or short read falls through with the descriptor still open, so the file body below
    // can take over the same range.
    if (read.ok() && *read == bytes.size()) {
      if (owns_fd) platform::closeFd(file);
      response.setBody(std::string_view(bytes.data(), bytes.size()));
      return;
    }
  }
  response.setFileBody(file, offset, length, owns_fd);
  if (!send_body) response.leaveOutBody();
}

void sendError(Response& response, uint16_t status, std::string_view reason, std::string_view body,
               std::string_view type) {
  if (!type.empty()) response.setHeader("Content-Type", type);
  std::string line = "HTTP/1.1 ";
  char digits[8];
  // A 16-bit status has at most five digits (65535), so the conversion always fits and `ec` needs
  // no check.
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, status);
  line.append(digits, end);
  line += ' ';
  line += reason;
  line += "\r\n";
  response.setStatus(status, line);
  // The text is copied because callers may pass a temporary, as sendInternalError does.
  response.setOwnedBody(std::string(body));
}

void sendInternalError(Response& response, std::string_view error_name) {
  sendError(response, 500, "ERR", "Error: " + std::string(error_name));
}

}  // namespace qir::http
