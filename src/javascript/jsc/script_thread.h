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
#include "http/answer.h"
#include "http/mailbox.h"
#include "http/request.h"
#include "http/script_pages.h"
#include "javascript/jsc/execution_limit.h"
#include "javascript/jsc/virtual_machine.h"
#include "router/request_ring.h"

namespace qir::jsc {

class JavaScriptHandler : public http::ScriptPages {
 public:
  /// The settings the thread starts with; nothing starts before the first
  /// hand-off. Answers go back to the server loop through `mailbox`.
  JavaScriptHandler(ScriptSettings settings, http::Mailbox& mailbox);
  JavaScriptHandler(const JavaScriptHandler&) = delete;
  JavaScriptHandler& operator=(const JavaScriptHandler&) = delete;
  /// The thread, once started, serves for the life of the process: the
  /// handler must outlive it (the server holds it until the process ends).
  ~JavaScriptHandler() override = default;

  /// Hands a copy of `request` (its matched route set) to the script
  /// thread, starting the thread on the first call: handed over, when the
  /// script thread took it; otherwise answered in `response`: 503 when the
  /// thread is stuck or the ring is full, 500 when the thread could not
  /// start (the reason is printed once). Main thread only.
  http::Outcome handOff(const http::Request& request, http::Response& response) override;

 private:
  friend class ScriptThread;
  /// A listener has held the thread past the time a request may wait.
  bool stuck() const;
  /// Answers every parked request 503 (either thread).
  void refuseParked();
  /// Posts `answer` to the server loop for the handed-off `request`.
  void answerHandedOff(const http::Request& request, http::Response answer);

  // Routed requests waiting for the script thread: what a burst of page
  // loads asks at once (the server loop never waits for room).
  static constexpr size_t kRingSlots = 1024;
  using Ring = router::RequestRing<std::unique_ptr<http::Request>, kRingSlots>;

  ScriptSettings settings_;
  http::Mailbox& mailbox_;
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
