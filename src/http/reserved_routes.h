#pragma once
// The routes answered before everything else: a request for the loaded
// node_modules bundle (any target ending in ".qir") gets the bundle's code,
// sent from the file to the socket by the kernel.

#include "global/error.h"
#include "http/answer.h"
#include "node_module_bundle/node_module_bundle.h"

namespace qir::http {

/// Answers a ".qir" request with `bundle`'s runtime script and module code
/// (never its header or container), or a 304 for its entity tag; with 404
/// when the bundle file was `refused` at start. Declined when the route does
/// not apply (no bundle named, another extension).
Outcome serveNodeModuleBundle(const Request& request, Response& response,
                              const node_module_bundle::NodeModuleBundle* bundle, bool refused);

}  // namespace qir::http
