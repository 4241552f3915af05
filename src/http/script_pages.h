#pragma once
// The responder for routed pages that a framework's server scripts answer:
// the request (its matched route set) is handed to the thread that runs
// them, whose answer comes back through the server loop's mailbox. The
// runtime, which owns that thread, implements it.

#include "http/answer.h"

namespace qir::http {

class ScriptPages {
 public:
  virtual ~ScriptPages() = default;
  /// Handed over, or answered in `response` when the scripts cannot take
  /// the request (they did not start, or are held up).
  virtual Outcome handOff(const Request& request, Response& response) = 0;
};

}  // namespace qir::http
