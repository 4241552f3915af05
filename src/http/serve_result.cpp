#include "http/serve_result.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "global/output.h"
#include "platform/files.h"
#include "string_immutable/wyhash.h"

namespace qir::http {
namespace {

bool sendsBody(Method method) { return method != Method::HEAD && method != Method::OPTIONS; }

// Every served file is watched; the watcher keeps one descriptor per file.
void watchServedFile(watcher::Watcher* watcher, const options::OutputFile& file, int fd) {
  const uint32_t id = watcher::watchId(file.input.text);
  bool listed = false;
  {
    MutexGuard lock(watcher->mutex());
    listed = watcher->indexOf(id).has_value();
  }
  if (listed || !watcher->appendFile(fd, file.input.text, id, file.loader).ok()) {
    ::close(fd);
    return;
  }
  if (!watcher->running()) {
    if (auto started = watcher->start(); !started.ok()) {
      Output::printError<"Failed to start watcher: {s}\n">(errorName(started.error()));
    }
  }
}

Result<void> renderFile(RequestContext& request, ServeResult& result, watcher::Watcher* watcher) {
  options::OutputFile& file = result.file;
  const int fd = file.value.file.fd;
  Result<void> outcome = success();
  auto tagged = request.answerIfTagMatches(weakEtagFor(file.input.text, file.size, file.mtime));
  if (!tagged.ok()) {
    outcome = tagged.error();
  } else if (!*tagged) {
    if (file.size == 0) {
      outcome = request.sendNoContent();
    } else {
      outcome = request.writeSocket(kStatus200);
      if (outcome.ok()) {
        request.setStatus(200);
        outcome = request.prepareToSendBody(file.size);
      }
      if (outcome.ok() && sendsBody(request.method)) {
        auto sent = platform::sendFileToSocket(fd, 0, file.size, request.fd);
        if (!sent.ok()) {
          Output::printErrorln<"Write error: {s}">(errorName(sent.error()));
          outcome = sent.error();
        }
      }
      request.finish();
    }
  }
  if (file.value.file.close_handle_on_complete) {
    ::close(fd);
  } else if (file.value.file.autowatch && watcher) {
    watchServedFile(watcher, file, fd);
  } else {
    ::close(fd);
  }
  return outcome;
}

Result<void> renderBuffer(RequestContext& request, ServeResult& result) {
  std::string_view bytes = result.file.value.buffer;
  if (request.queryString().find("v=") != std::string_view::npos) {
    request.addHeader("Cache-Control", "public, immutable, max-age=31556952");
  }
  auto tagged = request.writeETag(bytes);
  if (!tagged.ok()) return tagged.error();
  if (*tagged) return success();
  if (bytes.empty()) return request.sendNoContent();
  Result<void> r = request.writeSocket(kStatus200);
  if (r.ok()) {
    request.setStatus(200);
    r = request.prepareToSendBody(bytes.size());
  }
  if (r.ok() && sendsBody(request.method)) r = request.writeSocket(bytes);
  request.finish();
  return r;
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
  return "W/" + js_printer::upperHex(hasher.final());
}

Result<void> renderServeResult(RequestContext& request, ServeResult& result, watcher::Watcher* watcher) {
  if (result.file.value.kind == options::OutputFileContents::Kind::noop) return request.sendNotFound();
  request.mime_type = result.mime_type;
  request.addHeader("Content-Type", result.mime_type.value);
  if (result.file.value.kind == options::OutputFileContents::Kind::buffer) return renderBuffer(request, result);
  return renderFile(request, result, watcher);
}

}  // namespace qir::http
