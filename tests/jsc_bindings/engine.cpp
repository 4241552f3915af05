/*
 * Runs scripts in a bare context whose console and error output go to two temporary files, which
 * the tests read back and empty. Each evaluated text is also stored under its URL, so that the
 * bindings can look up source lines when they describe an error. Requests take the server's way:
 * an event is created on the fixture's mailbox, and its answer is later found by connection number
 * and sent through a socket pair to obtain the bytes on the wire.
 */
#include "jsc_bindings/engine.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "global/output.h"
#include "javascript/jsc/bindings/value.h"

namespace qir::jsc::testing {
namespace {

// Seeking to the end gives the size, and pread then reads from the start. A failed read gives an
// empty string.
std::string drain(int fd) {
  std::string out;
  off_t end = lseek(fd, 0, SEEK_END);
  out.resize(static_cast<size_t>(end));
  if (end > 0) {
    ssize_t n = pread(fd, out.data(), out.size(), 0);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  (void)ftruncate(fd, 0);
  // Truncating does not move the file offset. Without this rewind the next write would land at the
  // old position and leave zero bytes in front of it.
  lseek(fd, 0, SEEK_SET);
  return out;
}

// A regular file can be measured, reread and truncated, which drain needs and a pipe could not
// offer. It also takes output of any length without a reader.
int tempFd() {
  FILE* f = tmpfile();
  return dup(fileno(f));
}

}  // namespace

void Engine::SetUp() {
  Output::enable_ansi_colors = false;
  ctx = JSGlobalContextCreate(nullptr);
  bindings = std::make_unique<Bindings>(ctx);
  out_fd_ = tempFd();
  err_fd_ = tempFd();
  bindings->stdout_fd = out_fd_;
  bindings->stderr_fd = err_fd_;
  // The returned view points into the map entry, so it holds until the same URL is evaluated again
  // with other text.
  bindings->source_text = [this](std::string_view url) -> std::optional<std::string_view> {
    auto it = sources.find(url);
    if (it == sources.end()) return std::nullopt;
    return std::string_view(it->second);
  };
  bindings->install();
}

void Engine::TearDown() {
  // The bindings were made on this context, so they go before it is released. The descriptors they
  // write to are closed last.
  bindings.reset();
  JSGlobalContextRelease(ctx);
  close(out_fd_);
  close(err_fd_);
}

JSValueRef Engine::evalValue(std::string_view source, bool* threw, std::string_view url) {
  // Stored before evaluation, because the source may be asked for while the script is still
  // running, as when it logs an error.
  sources[std::string(url)] = std::string(source);
  CallResult r = evaluateScript(ctx, source, url);
  if (threw) *threw = r.threw;
  return r.value;
}

std::string Engine::eval(std::string_view source, std::string_view url) {
  bool threw = false;
  JSValueRef v = evalValue(source, &threw, url);
  std::string text = toUtf8(ctx, v);
  return threw ? "threw: " + text : text;
}

std::string Engine::takeStdout() { return drain(out_fd_); }
std::string Engine::takeStderr() { return drain(err_fd_); }

std::unique_ptr<Engine::Wire> Engine::request(std::string_view target,
                                              std::vector<std::pair<std::string, std::string>> headers,
                                              std::string_view method, std::string_view origin) {
  EXPECT_TRUE(mailbox_.open().ok());
  http::ParsedRequest parsed;
  parsed.method = method;
  parsed.target = target;
  for (const auto& [n, v] : headers) parsed.headers.push_back({n, v});
  // Numbers are never reused within a test, so answers to several open requests can be told apart.
  const uint64_t connection = next_connection_++;
  Result<http::Request> request = http::Request::admit(parsed, connection);
  EXPECT_TRUE(request.ok());
  auto wire = std::make_unique<Wire>();
  wire->event = FetchEvent::create(std::move(*request), mailbox_, origin);
  wire->engine = this;
  wire->connection = connection;
  return wire;
}

std::string Engine::Wire::read() { return engine->answerFor(connection); }

std::string Engine::answerFor(uint64_t connection) {
  mailbox_.take(delivered_);
  auto found = std::find_if(delivered_.begin(), delivered_.end(),
                            [&](const http::Delivery& d) { return d.connection == connection; });
  if (found == delivered_.end()) return "";
  http::Delivery delivery = std::move(*found);
  // The answer is removed once found, so a second read of the same request returns an empty
  // string. Answers for other connections stay in the list for their own read.
  delivered_.erase(found);
  if (delivery.kind != http::Delivery::Kind::answer) return "";
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  std::string out;
  // The answer is read on a second thread because a large one can fill the socket's buffer, and
  // the sender would then block with nobody reading.
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fds[1], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  });
  EXPECT_TRUE(delivery.response.sendAll(fds[0]).ok());
  // Closing the sending end gives the reader its end of file. It must come before the join, which
  // would otherwise wait forever.
  close(fds[0]);
  reader.join();
  close(fds[1]);
  return out;
}

}  // namespace qir::jsc::testing
