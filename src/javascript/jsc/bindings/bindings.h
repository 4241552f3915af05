#pragma once
// What the runtime keeps per engine global context, and the one call that
// puts the script-visible classes of this library on a global object.
//
//   JSGlobalContextRef ctx = ...;                 // the engine side makes it
//   qir::jsc::Bindings bindings(ctx);             // lives as long as ctx
//   bindings.source_text = [&](std::string_view url) { ... };
//   bindings.install();   // Request Response Headers addEventListener
//                         // BuildError ResolveError console
//
// The engine side adds its own globals (`Qir`, `process`, ...) with the
// class mechanism of script_class.h. Listeners registered by scripts stay in
// `listeners` (protected from collection for the life of the process).
// Everything runs on the script thread.

#include "javascript/jsc/engine_exports.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "javascript/jsc/bindings/exception.h"

namespace qir::jsc {

enum class EventType : uint8_t { fetch = 0, error = 1 };

class Bindings {
 public:
  explicit Bindings(JSGlobalContextRef ctx);
  ~Bindings();
  Bindings(const Bindings&) = delete;
  Bindings& operator=(const Bindings&) = delete;

  /// The state of the global context `ctx` belongs to, or null.
  static Bindings* of(JSContextRef ctx);

  /// Defines the globals Request, Response, Headers, addEventListener,
  /// BuildError, ResolveError (DontDelete) and console (DontEnum) on the
  /// global object.
  void install();

  /// The listeners of one event type, in registration order.
  std::vector<JSObjectRef>& listeners(EventType type) { return listeners_[static_cast<size_t>(type)]; }
  bool hasAnyListener() const { return !listeners_[0].empty() || !listeners_[1].empty(); }

  JSGlobalContextRef context;
  /// The text of the script or module that the engine ran under `url`,
  /// exactly as it was evaluated, with the length of a wrapper head on its
  /// first line (a plain string_view means none): stack traces quote its
  /// lines. Unset or none: no source lines are shown.
  SourceLookup source_text;
  /// Where console messages (standard output) and error descriptions
  /// (standard error) go.
  int stdout_fd = 1;
  int stderr_fd = 2;
  /// True while the engine is ending the current script work because it
  /// passed a limit of the runtime's: the failure is then not the script's
  /// to report, and the request is answered by whoever set the limit.
  std::function<bool()> stopped;

  bool isStopped() const { return stopped && stopped(); }

 private:
  std::vector<JSObjectRef> listeners_[2];
};

}  // namespace qir::jsc
