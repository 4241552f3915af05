#pragma once
// The routes answered before everything else: a request for the loaded
// node_modules bundle (any target ending in ".qir") gets the bundle's code,
// sent from the file to the socket by the kernel; the hot-reload path
// ("_api.hmr") gets the websocket handshake.

#include "http/answer.h"
#include "node_module_bundle/node_module_bundle.h"

namespace qir::http {

/// Answers a ".qir" request with `bundle`'s runtime script and module code
/// (never its header or container), or a 304 for its entity tag; with 404
/// when the bundle file was `refused` at start. Declined when the route does
/// not apply (no bundle named, another extension).
Outcome serveNodeModuleBundle(const Request& request, Response& response,
                              const node_module_bundle::NodeModuleBundle* bundle, bool refused);

class ReservedRoutes {
 public:
  /// The routes of the loaded `bundle` (none: no bundle; `refused`: the
  /// project's bundle file did not load) and of the hot-reload websocket.
  ReservedRoutes(const node_module_bundle::NodeModuleBundle* bundle, bool refused)
      : bundle_(bundle), refused_(refused) {}

  /// The bundle's answer, the handshake's (upgraded), or declined.
  Outcome respond(const Request& request, Response& response) const;

 private:
  const node_module_bundle::NodeModuleBundle* bundle_;
  bool refused_;
};

}  // namespace qir::http
