#include "http/serve_result.h"

#include <cerrno>
#include <cstring>

#include "global/output.h"
#include "http/answer.h"
#include "string_immutable/wyhash.h"

namespace qir::http {
namespace {

bool sendsBody(Method method) { return method != Method::HEAD && method != Method::OPTIONS; }

// Every served file is watched (by its path: the watcher holds no
// descriptor of it).
void watchServedFile(watcher::Watcher* watcher, const options::OutputFile& file) {
  if (!watcher->addFile(file.input.text, watcher::watchId(file.input.text), file.loader).ok()) return;
  if (!watcher->running()) {
    if (auto started = watcher->start(); !started.ok()) {
      Output::printError<"Failed to start watcher: {s}\n">(errorName(started.error()));
    }
  }
}

void renderFile(const Request& request, Response& response, ServeResult& result, watcher::Watcher* watcher) {
  options::OutputFile& file = result.file;
  if (file.value.file.autowatch && watcher) watchServedFile(watcher, file);
  // The answer owns the descriptor from here on and closes it once sent.
  answerFile(request, response, file.value.file.fd, 0, file.size, true,
             weakEtagFor(file.input.text, file.size, file.mtime), sendsBody(request.method));
}

void renderBuffer(const Request& request, Response& response, ServeResult& result) {
  std::string& bytes = result.file.value.buffer;
  if (request.queryString().find("v=") != std::string_view::npos) {
    response.addHeader("Cache-Control", "public, immutable, max-age=31556952");
  }
  const std::string tag = etagFor(bytes);
  answerBody(request, response, std::move(bytes), tag, sendsBody(request.method));
}

}  // namespace

std::string weakEtagFor(std::string_view path, uint64_t size, std::optional<__int128> mtime) {
  Wyhash hasher(1);
  hasher.update(path);
  char bytes[16];
  std::memcpy(bytes, &size, 8);
  hasher.update(std::string_view(bytes, 8));
  if (mtime) {
    std::memcpy(bytes, &*mtime, 16);
    hasher.update(std::string_view(bytes, 16));
  }
  return "W/" + upperHex(hasher.final());
}

void renderServeResult(const Request& request, Response& response, ServeResult& result, watcher::Watcher* watcher) {
  if (result.file.value.kind == options::OutputFileContents::Kind::noop) {
    response.setStatus(404);
    return;
  }
  response.addHeader("Content-Type", result.mime_type.value);
  if (result.file.value.kind == options::OutputFileContents::Kind::buffer) {
    renderBuffer(request, response, result);
    return;
  }
  renderFile(request, response, result, watcher);
}

}  // namespace qir::http
