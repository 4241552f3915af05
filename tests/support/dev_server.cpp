#include "support/dev_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

namespace qir::test {

DevServer::DevServer(const std::string& project, const std::vector<std::string>& args) {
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
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const std::regex started("Started Qir at http://127\\.0\\.0\\.1:([0-9]+)");
  for (int i = 0; i < 500; ++i) {
    std::smatch m;
    std::string text = out();
    if (std::regex_search(text, m, started)) {
      port_ = std::stoi(m[1]);
      return;
    }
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
    waitpid(pid_, nullptr, 0);
  }
}

std::string DevServer::out() const { return readFile(logs_ / "out").value_or(""); }
std::string DevServer::err() const { return readFile(logs_ / "err").value_or(""); }

bool DevServer::waitForOutput(const std::string& text) const {
  for (int i = 0; i < 1000; ++i) {
    if (out().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

void abandonRequest(int port, const std::string& partial) {
  int fd = connectTo(port);
  if (fd < 0) return;
  (void)::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
  ::close(fd);
}

bool DevServer::waitForError(const std::string& text) const {
  for (int i = 0; i < 1000; ++i) {
    if (err().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string httpExchange(int port, const std::vector<std::string>& pieces, int pause_ms) {
  int fd = connectTo(port);
  if (fd < 0) return "";
  timeval timeout{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    (void)::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
  }
  std::string response;
  char buf[65536];
  while (true) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    response.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return response;
}

std::string httpGet(int port, const std::string& target, const std::vector<std::string>& headers,
                    const std::string& method) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& h : headers) request += h + "\r\n";
  request += "\r\n";
  return httpExchange(port, {request});
}

std::string statusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }

std::string headerValue(const std::string& response, const std::string& name) {
  size_t end = response.find("\r\n\r\n");
  std::string head = response.substr(0, end);
  std::string key = "\r\n" + name + ": ";
  size_t at = head.find(key);
  if (at == std::string::npos) return "";
  size_t start = at + key.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

std::string body(const std::string& response) {
  size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

}  // namespace qir::test
