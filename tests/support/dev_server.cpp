/*
 * Runs the dev server as a child process that writes its output to files, and talks to it over
 * plain loopback sockets. The constructor polls the output file until the started line gives the
 * port, which the request functions then take. Responses stay raw text, head included, and the
 * small functions at the end cut them apart. A connection keeps bytes that arrive beyond one
 * response for the next read, so responses are read in the order of their requests.
 */
#include "support/dev_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>
#include <utility>

namespace qir::test {

DevServer::DevServer(const std::string& project, const std::vector<std::string>& args, int descriptor_limit) {
  // Port 0 asks for whichever port is free, which is why the real one has to be read back from the
  // output.
  std::vector<std::string> argv_strings{qirPath(), "dev", "--origin", "http://127.0.0.1:0"};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  const std::string out_path = logs_ / "out", err_path = logs_ / "err";
  pid_ = fork();
  if (pid_ == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(project.c_str()) != 0) _exit(127);
    // Set in the child, so the test process keeps its own limit. The soft and hard limits are
    // equal, so a server without privileges cannot raise its own.
    if (descriptor_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(descriptor_limit), static_cast<rlim_t>(descriptor_limit)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
    }
    // The pointers refer into `argv_strings`, which must stay unchanged until `execv`; the list
    // has to end in a null pointer.
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when `execv` fails. `_exit` skips the exit handlers and buffered output the
    // child copied from the test process.
    _exit(127);
  }
  const std::regex started("Started Qir at http://127\\.0\\.0\\.1:([0-9]+)");
  // 500 rounds of 10 ms give the server about five seconds. If they run out, `port_` is left as it
  // was and the child stays for the destructor to end.
  for (int i = 0; i < 500; ++i) {
    std::smatch m;
    std::string text = out();
    if (std::regex_search(text, m, started)) {
      port_ = std::stoi(m[1]);
      return;
    }
    // The server ended before it was ready, and this call has reaped it. Clearing `pid_` keeps the
    // destructor from signalling a number the system may have given to another process.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

DevServer::~DevServer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaps the killed child, which would otherwise stay a zombie for as long as the tests run.
    waitpid(pid_, nullptr, 0);
  }
}

// A file that cannot be read, as before the child has created it, counts as empty output.
std::string DevServer::out() const { return readFile(logs_ / "out").value_or(""); }
std::string DevServer::err() const { return readFile(logs_ / "err").value_or(""); }

namespace {

// Reads everything afresh each round, so text written before the call counts too. The text is
// looked for before the clock, so even a limit of zero gets one look.
bool waitForText(const std::function<std::string()>& read, const std::string& text, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (read().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

bool DevServer::waitForOutput(const std::string& text, std::chrono::seconds limit) const {
  return waitForText([this] { return out(); }, text, limit);
}

// Returns a descriptor the caller must close, or -1. Close-on-exec keeps a server started later
// from inheriting the connection, which would hold it open after it is closed here.
int connectTo(int port, int receive_buffer) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Before the connection: the window it offers follows the buffer.
  if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Leaves without reading an answer. With MSG_NOSIGNAL, a connection the server has already closed
// gives an error and not a SIGPIPE that would end the tests.
void abandonRequest(int port, const std::string& partial) {
  int fd = connectTo(port);
  if (fd < 0) return;
  (void)::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
  ::close(fd);
}

bool DevServer::waitForError(const std::string& text, std::chrono::seconds limit) const {
  return waitForText([this] { return err(); }, text, limit);
}

HttpConnection::HttpConnection(int port) : fd_(connectTo(port)) {
  if (fd_ < 0) return;
  // A read gives up after twenty seconds, so a silent server cannot hang a test.
  timeval timeout{20, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void HttpConnection::send(const std::string& bytes) {
  if (fd_ >= 0) (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool HttpConnection::fill() {
  char buf[65536];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  pending_.append(buf, static_cast<size_t>(n));
  return true;
}

// `head` tells that the request was a HEAD, whose answer may state a Content-Length without
// sending a body. If the connection ends early, whatever arrived is returned.
std::string HttpConnection::readResponse(bool head) {
  if (fd_ < 0) return "";
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::exchange(pending_, std::string());
  }
  const std::string head_block = pending_.substr(0, end + 4);
  const std::string status = statusLine(head_block);
  const bool no_body = head || status.find(" 204 ") != std::string::npos || status.find(" 304 ") != std::string::npos;
  const std::string length = headerValue(head_block, "Content-Length");
  if (status.find(" 101 ") != std::string::npos || (!no_body && length.empty())) {
    // The body (or the frames) end with the connection.
    while (fill()) {
    }
    return std::exchange(pending_, std::string());
  }
  // With a blank line found at 36 and a Content-Length of 5, the response takes 36 + 4 + 5 = 45
  // bytes.
  const size_t total = end + 4 + (no_body ? 0 : std::stoul(length));
  while (pending_.size() < total) {
    if (!fill()) return std::exchange(pending_, std::string());
  }
  std::string response = pending_.substr(0, total);
  // Bytes past this response belong to the next one and stay.
  pending_.erase(0, total);
  return response;
}

// Bytes left unread, or arriving before the end, make the answer false, so read the expected
// responses first.
bool HttpConnection::closedByServer() {
  if (!pending_.empty()) return false;
  while (!closed_ && fill()) {
  }
  return closed_ && pending_.empty();
}

// The pause comes before each piece but the first. The method is judged by the first piece alone,
// so "HEAD " must not be split.
std::string httpExchange(int port, const std::vector<std::string>& pieces, int pause_ms) {
  HttpConnection connection(port);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    connection.send(pieces[i]);
  }
  return connection.readResponse(!pieces.empty() && pieces[0].starts_with("HEAD "));
}

// Extra headers are given without their line ends, which are added here.
std::string httpGet(int port, const std::string& target, const std::vector<std::string>& headers,
                    const std::string& method) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& h : headers) request += h + "\r\n";
  request += "\r\n";
  return httpExchange(port, {request});
}

std::string statusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }

std::string headerValue(const std::string& response, const std::string& name) {
  size_t end = response.find("\r\n\r\n");
  std::string head = response.substr(0, end);
  // The line break in front keeps "Length" from matching inside "Content-Length". The name must
  // match in case too.
  std::string key = "\r\n" + name + ": ";
  size_t at = head.find(key);
  if (at == std::string::npos) return "";
  size_t start = at + key.size();
  // The last header has no line break after it here; the count is then huge and `substr` stops at
  // the end.
  return head.substr(start, head.find("\r\n", start) - start);
}

std::string body(const std::string& response) {
  size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

}  // namespace qir::test
