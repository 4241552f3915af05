#include "http/reserved_routes.h"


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
    QIR_TRY_VOID(request.sendNotFound());
    return true;
  }
  std::string_view tag = bundle->bundle.etag;
  request.addHeader("ETag", tag);
  request.addHeader("Content-Type", "text/javascript");
  request.addHeader("Cache-Control", "immutable, max-age=99999");
  request.mime_type = MimeType{"text/javascript", MimeCategory::javascript};
  const std::string* given = request.requestHeader("If-None-Match");
  if (given && *given == tag) {
    request.setStatus(304);
    QIR_TRY_VOID(request.finish());
    return true;
  }
  // The descriptor stays the bundle's.
  QIR_TRY_VOID(request.answerFile(bundle->fd, kBundleHeaderSize, bundle->code_length, false, {}, true));
  return true;
}

}  // namespace qir::http
