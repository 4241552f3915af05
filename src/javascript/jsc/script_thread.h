#pragma once
// The script thread: started by the first routed request, it starts the
// virtual machine, loads the framework's server entry through `qir:main`
// and answers the requests of the request ring one at a time with the
// `fetch` listeners, putting the module registry back after each request.

#include <memory>

#include "global/error.h"
#include "http/request_context.h"
#include "javascript/jsc/virtual_machine.h"

namespace qir::jsc {

class JavaScriptHandler {
 public:
  /// Hands `request` (its matched route set) to the script thread,
  /// starting the thread on the first call with `settings`. The request is
  /// marked `controlled` when the script thread took it; otherwise it has
  /// been answered here: 503 when the ring stayed full, 500 when the thread
  /// could not start (the reason is printed once).
  static void handOff(http::RequestContext& request, const ScriptSettings& settings);
};

}  // namespace qir::jsc
