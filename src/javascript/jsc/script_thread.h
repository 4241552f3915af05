#pragma once
// The script thread: started by the first routed request, it starts the
// virtual machine, loads the framework's server entry through `qir:main`
// and answers the requests of the request ring one at a time with the
// `fetch` listeners, putting the module registry back after each request.
// A listener that runs past the execution limit or over the memory ceiling
// is stopped and its request answered 500; requests that would wait behind
// a stuck listener are answered 503 at once.

#include <atomic>
#include <memory>

#include "global/error.h"
#include "http/request_context.h"
#include "javascript/jsc/execution_limit.h"
#include "javascript/jsc/virtual_machine.h"
#include "router/request_ring.h"

namespace qir::jsc {

class JavaScriptHandler {
 public:
  /// The settings the thread starts with; nothing starts before the first
  /// hand-off.
  explicit JavaScriptHandler(ScriptSettings settings);
  JavaScriptHandler(const JavaScriptHandler&) = delete;
  JavaScriptHandler& operator=(const JavaScriptHandler&) = delete;
  /// The thread, once started, serves for the life of the process: the
  /// handler must outlive it (the server holds it until the process ends).
  ~JavaScriptHandler() = default;

  /// Hands `request` (its matched route set) to the script thread,
  /// starting the thread on the first call. The request is marked
  /// `controlled` when the script thread took it; otherwise it has been
  /// answered here: 503 when the thread is stuck or the ring is full, 500
  /// when the thread could not start (the reason is printed once).
  /// Main thread only.
  void handOff(http::RequestContext& request);

 private:
  friend class ScriptThread;
  /// A listener has held the thread past the time a request may wait.
  bool stuck() const;
  /// Answers every parked request 503 (either thread).
  void refuseParked();

  // Routed requests waiting for the script thread: what a burst of page
  // loads asks at once (the server loop never waits for room).
  static constexpr size_t kRingSlots = 1024;
  using Ring = router::RequestRing<std::unique_ptr<http::RequestContext>, kRingSlots>;

  ScriptSettings settings_;
  Ring ring_;
  ExecutionLimit limit_;
  /// The script thread is in the listeners of a request: work that runs
  /// long then means a stuck listener.
  std::atomic<bool> in_listener_{false};
  // Main thread only.
  bool started_ = false;
  bool start_failed_ = false;
};

}  // namespace qir::jsc
