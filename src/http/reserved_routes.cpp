#include "http/reserved_routes.h"

#include "http/websocket_handler.h"

namespace qir::http {
namespace {
// The bundle file's header before its runtime script.
constexpr uint64_t kBundleHeaderSize = 25;
}  // namespace

Outcome serveNodeModuleBundle(const Request& request, Response& response,
                              const node_module_bundle::NodeModuleBundle* bundle, bool refused) {
  if (request.extension() != "qir") return Outcome::declined;
  if (!bundle) {
    if (!refused) return Outcome::declined;
    // The file that failed to load is not served as a plain file either.
    response.setStatus(404);
    return Outcome::answered;
  }
  std::string_view tag = bundle->bundle.etag;
  response.addHeader("ETag", tag);
  response.addHeader("Content-Type", "text/javascript");
  response.addHeader("Cache-Control", "immutable, max-age=99999");
  std::optional<std::string_view> given = request.header("If-None-Match");
  if (given && *given == tag) {
    response.setStatus(304);
    return Outcome::answered;
  }
  // The descriptor stays the bundle's.
  answerFile(request, response, bundle->fd, kBundleHeaderSize, bundle->code_length, false, {}, true);
  return Outcome::answered;
}

Outcome ReservedRoutes::respond(const Request& request, Response& response) const {
  if (Outcome served = serveNodeModuleBundle(request, response, bundle_, refused_); served != Outcome::declined)
    return served;
  return acceptHotReload(request, response);
}

}  // namespace qir::http
