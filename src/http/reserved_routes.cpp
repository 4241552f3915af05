#include "http/reserved_routes.h"

#include "platform/files.h"

namespace qir::http {
namespace {
// The bundle file's header before its runtime script.
constexpr uint64_t kBundleHeaderSize = 25;
}  // namespace

Result<bool> serveNodeModuleBundle(RequestContext& request, const node_module_bundle::NodeModuleBundle* bundle,
                                   bool refused) {
  if (request.extension() != "qir") return false;
  if (!bundle) {
    if (!refused) return false;
    // The file that failed to load is not served as a plain file either.
    request.addHeader("Connection", "close");
    QIR_TRY_VOID(request.sendNotFound());
    return true;
  }
  std::string_view tag = bundle->bundle.etag;
  request.addHeader("Connection", "close");
  request.addHeader("ETag", tag);
  request.addHeader("Content-Type", "text/javascript");
  request.addHeader("Cache-Control", "immutable, max-age=99999");
  request.mime_type = MimeType{"text/javascript", MimeCategory::javascript};
  const std::string* given = request.requestHeader("If-None-Match");
  if (given && *given == tag) {
    Result<void> sent = request.writeSocket(kStatus304);
    if (sent.ok()) {
      request.setStatus(304);
      sent = request.flushHeaders();
    }
    request.finish();
    if (!sent.ok()) return sent.error();
    return true;
  }
  Result<void> sent = request.writeSocket(kStatus200);
  if (sent.ok()) {
    request.setStatus(200);
    sent = request.prepareToSendBody(bundle->code_length);
  }
  if (sent.ok()) {
    auto copied = platform::sendFileToSocket(bundle->fd, kBundleHeaderSize, bundle->code_length, request.fd);
    if (!copied.ok()) sent = copied.error();
  }
  request.finish();
  if (!sent.ok()) return sent.error();
  return true;
}

}  // namespace qir::http
