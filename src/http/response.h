#pragma once
// One HTTP answer of the development server, owned by the server: the
// status line, the headers, and the body (bytes in memory, or a range of an
// open file that goes from the file to the socket in the kernel). Responders
// fill it; only the connection sends it, and `writeHead` is the one place
// that writes an answer's header block. Sending works on blocking and
// non-blocking sockets alike: `sendSome` moves what the socket takes and
// remembers where it stopped.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "global/error.h"

namespace qir::http {

inline constexpr std::string_view kStatus101 = "HTTP/1.1 101 ACTIVATING WEBSOCKET\r\n";
inline constexpr std::string_view kStatus200 = "HTTP/1.1 200 OK\r\n";
inline constexpr std::string_view kStatus204 = "HTTP/1.1 204 OK\r\n";
inline constexpr std::string_view kStatus302 = "HTTP/1.1 302 =>\r\n";
inline constexpr std::string_view kStatus304 = "HTTP/1.1 304 =>\r\n";
inline constexpr std::string_view kStatus400 = "HTTP/1.1 400 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\n";
inline constexpr std::string_view kStatus404 = "HTTP/1.1 404 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\n";
inline constexpr std::string_view kStatus426 = "HTTP/1.1 426 DID YOU KNOW YOU CAN MAKE THIS SAY WHATEVER YOU WANT\r\n";
inline constexpr std::string_view kStatus500 = "HTTP/1.1 500 ERR\r\n";
inline constexpr std::string_view kStatus503 = "HTTP/1.1 503 ERR\r\n";

/// The server's own status line for `code` (one of the lines above); other
/// codes get "HTTP/1.1 {code} HM\r\n", the line of answers written by scripts.
std::string statusLineFor(uint16_t code);

/// The entity tag of a body: Wyhash (seed 1) in upper-case hexadecimal, no
/// leading zeros.
std::string etagFor(std::string_view body);
/// `value` in upper-case hexadecimal digits, no leading zeros.
std::string upperHex(uint64_t value);

/// Room for the bytes of a small file answered from memory: read at once,
/// they leave with the head in one send. One room serves every answer of a
/// loop: an answer borrows it until it is sent, and the loop copies what
/// the socket does not take at once (Response::ownBody) before it answers
/// another request.
class FileBodyRoom {
 public:
  /// Files up to this size are answered from the room.
  static constexpr size_t kSize = 64 * 1024;
  /// The room, made on first use.
  std::span<char> bytes() {
    if (!bytes_) bytes_.reset(new char[kSize]);
    return {bytes_.get(), kSize};
  }

 private:
  std::unique_ptr<char[]> bytes_;
};

class Response {
 public:
  /// What the "Connection" header (written first, when there is one) says.
  enum class ConnectionHeader : uint8_t { none, close, keep_alive };
  /// How far sending got.
  enum class Progress : uint8_t {
    done,
    /// The socket takes no more now (a non-blocking socket's EAGAIN).
    blocked,
    /// A window of a large file went out: others may be served first.
    more,
    failed,
  };

  Response() = default;
  /// An answer moves (to the loop, from another thread); it is never copied.
  Response(const Response& other) = delete;
  Response& operator=(const Response& other) = delete;
  Response(Response&& other) noexcept;
  Response& operator=(Response&& other) noexcept;
  ~Response();

  /// Sets the status with the server's line for `code`.
  void setStatus(uint16_t code);
  /// Sets the status with a line of the caller's ("HTTP/1.1 201 HM\r\n").
  void setStatus(uint16_t code, std::string_view line);
  bool hasStatus() const { return status_ != 0; }
  /// 0 until a status is set.
  uint16_t status() const { return status_; }

  /// Queues a header (names and values as given; one line each).
  void addHeader(std::string_view name, std::string_view value);
  /// Replaces every header named `name` (in any case) with one.
  void setHeader(std::string_view name, std::string_view value);
  void removeHeader(std::string_view name);
  /// Removes every header whose name is one of `names` (in any case), in
  /// one pass that copies nothing when none is there.
  void removeHeaders(std::span<const std::string_view> names);
  /// The value of the first header named `name`, in any case.
  std::optional<std::string_view> header(std::string_view name) const;
  size_t headerCount() const { return header_count_; }
  void clearHeaders();

  void setConnection(ConnectionHeader value) { connection_ = value; }
  ConnectionHeader connection() const { return connection_; }

  /// A body in memory that the caller keeps alive until the answer is sent
  /// (or until `ownBody`).
  void setBody(std::string_view bytes);
  void setOwnedBody(std::string bytes);
  /// A body in memory that `keeper` keeps alive: the answer holds it until
  /// it is sent (or the response is reset) and never copies it.
  void setKeptBody(std::string_view bytes, std::shared_ptr<const void> keeper);
  /// `length` bytes of the open file `fd` from `offset`; with `owns_fd` the
  /// descriptor is closed with the response.
  void setFileBody(int fd, uint64_t offset, uint64_t length, bool owns_fd);
  /// The room its loop lends it for a small file's bytes (none: a file body
  /// goes from the file). It is the owner's, not the answer's: a reset or an
  /// answer assigned to it leaves it as it is, and a copy has none.
  void lendFileRoom(FileBodyRoom* room) { file_room_ = room; }
  FileBodyRoom* fileRoom() const { return file_room_; }
  /// The header block still gives the body's length, but the body is not
  /// sent (HEAD).
  void leaveOutBody() { leave_out_body_ = true; }
  /// The whole answer is `bytes` exactly (the fixed texts of refusals, sent
  /// without headers).
  void setRaw(std::string_view bytes);
  bool hasBody() const { return body_kind_ != BodyKind::none; }
  bool isFileBody() const { return body_kind_ == BodyKind::file; }
  uint64_t bodyLength() const;
  /// A borrowed body becomes the response's own copy.
  void ownBody();
  /// The bytes of the body's own copy (none for a borrowed or kept body).
  size_t ownedBodySize() const { return body_owned_ ? owned_body_.size() : 0; }

  /// The status line, the "Connection" header, the queued headers, the
  /// "Content-Length" of a body, and the blank line.
  void writeHead(std::string& out) const;

  /// Sends what `fd` takes of the answer, from where the last call
  /// stopped. On `failed`, `error` says why.
  Progress sendSome(int fd, Error& error);
  /// Sends the whole answer on a blocking socket (or waits for a
  /// non-blocking one).
  Result<void> sendAll(int fd);
  /// Bytes sent so far (head and body).
  uint64_t bytesSent() const { return head_sent_ + body_sent_; }

  /// Empty again, for the next answer on the connection.
  void reset();

 private:
  enum class BodyKind : uint8_t { none, bytes, file, raw };
  void releaseFile();
  void prepare();

  uint16_t status_ = 0;
  std::string status_line_;
  /// Every queued header, serialised as "name: value\r\n".
  std::string headers_;
  size_t header_count_ = 0;
  ConnectionHeader connection_ = ConnectionHeader::none;

  BodyKind body_kind_ = BodyKind::none;
  bool leave_out_body_ = false;
  std::string_view body_;
  std::string owned_body_;
  bool body_owned_ = false;
  /// What keeps a kept body alive.
  std::shared_ptr<const void> body_keeper_;
  int file_fd_ = -1;
  bool owns_file_ = false;
  uint64_t file_offset_ = 0;
  uint64_t file_length_ = 0;
  FileBodyRoom* file_room_ = nullptr;

  // Sending state.
  bool prepared_ = false;
  std::string head_;
  size_t head_sent_ = 0;
  uint64_t body_sent_ = 0;
};

}  // namespace qir::http
