#pragma once
// The global `Qir` (the router and the development server's settings as
// framework code sees them) and the `Route` class of its `match`.

#include "javascript/jsc/engine_exports.h"

namespace qir::jsc {

/// Defines the global `Qir` on `ctx`'s global object (DontDelete).
void installQirGlobal(JSContextRef ctx);

}  // namespace qir::jsc
