#pragma once
// A `qir dev` process for a test: started in a project directory on a port
// the system picks (127.0.0.1:0), its standard output and error collected in
// files, stopped when the object goes. And a raw HTTP client for it.

#include <chrono>
#include <string>
#include <vector>

#include "support/support.h"

namespace qir::test {

class DevServer {
 public:
  /// Starts `qir dev --origin http://127.0.0.1:0 <args>` in `project` and waits
  /// for its start line; port() is 0 when it did not start. A
  /// `descriptor_limit` above 0 is the process's limit of open files (soft
  /// and hard, so it cannot raise it).
  DevServer(const std::string& project, const std::vector<std::string>& args = {}, int descriptor_limit = 0);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  int port() const { return port_; }
  /// The server's process id (-1 when it did not start).
  int pid() const { return pid_; }
  /// What the server printed so far.
  std::string out() const;
  std::string err() const;
  /// The file that collects standard output.
  std::string outPath() const { return logs_ / "out"; }
  /// Waits until standard output holds `text`, `limit` at most (a deadline
  /// that tells a hang, never a measure of speed).
  bool waitForOutput(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) const;
  /// The same for standard error.
  bool waitForError(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) const;

 private:
  TempDir logs_;
  int pid_ = -1;
  int port_ = 0;
};

/// One connection to the server, which may carry several requests.
class HttpConnection {
 public:
  explicit HttpConnection(int port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void send(const std::string& bytes);
  /// The next answer: its head and the body its Content-Length gives (none
  /// after a HEAD request, a 204 or a 304); without a length, everything
  /// until the server closes (the frames after a 101 too). What arrived when
  /// the connection ends before the answer does.
  std::string readResponse(bool head = false);
  /// Whether the server closed the connection (waiting for it), with
  /// nothing more sent.
  bool closedByServer();

 private:
  bool fill();
  int fd_;
  std::string pending_;
  bool closed_ = false;
};

/// Sends `request` as it is (in pieces, each after a pause of `pause_ms`
/// when several are given) to 127.0.0.1:`port` and returns the answer (see
/// HttpConnection::readResponse).
std::string httpExchange(int port, const std::vector<std::string>& pieces, int pause_ms = 0);
/// A connected socket to 127.0.0.1:`port`, or -1. With `receive_buffer`
/// (bytes), the socket's receive buffer is that small from the start, so
/// that what the client does not read backs up at the server soon.
int connectTo(int port, int receive_buffer = 0);
/// Connects, sends `partial` and closes without waiting for an answer.
void abandonRequest(int port, const std::string& partial);
/// A GET (or another method) with extra header lines ("Name: value").
std::string httpGet(int port, const std::string& target, const std::vector<std::string>& headers = {},
                    const std::string& method = "GET");

/// The status line of a response, without its line end.
std::string statusLine(const std::string& response);
/// The value of the first header `name` of a response, or "".
std::string headerValue(const std::string& response, const std::string& name);
/// The body of a response (after the blank line).
std::string body(const std::string& response);

}  // namespace qir::test
