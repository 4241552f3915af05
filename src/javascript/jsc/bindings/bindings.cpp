#include "javascript/jsc/bindings/bindings.h"

#include <algorithm>

#include "javascript/jsc/bindings/build_error.h"
#include "javascript/jsc/bindings/console.h"
#include "javascript/jsc/bindings/fetch_event.h"
#include "javascript/jsc/bindings/headers.h"
#include "javascript/jsc/bindings/response.h"
#include "javascript/jsc/bindings/script_class.h"

namespace qir::jsc {
namespace {

// The live states of this thread (the script thread has one; tests may
// have a few in turn).
thread_local std::vector<Bindings*> live;

}  // namespace

Bindings::Bindings(JSGlobalContextRef ctx) : context(ctx) { live.push_back(this); }

Bindings::~Bindings() { live.erase(std::remove(live.begin(), live.end(), this), live.end()); }

Bindings* Bindings::of(JSContextRef ctx) {
  if (!ctx) return nullptr;
  JSGlobalContextRef global = JSContextGetGlobalContext(ctx);
  for (Bindings* b : live)
    if (b->context == global) return b;
  return nullptr;
}

void Bindings::install() {
  JSContextRef ctx = context;
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  // Class globals can be replaced but not deleted; console stays what the
  // engine's own is, not enumerable.
  constexpr JSPropertyAttributes kClass = kJSPropertyAttributeDontDelete;
  setProperty(ctx, global, "Request", makeRequestClassObject(ctx), kClass);
  setProperty(ctx, global, "Response", ScriptClass<ResponseClass>::makeClassObject(ctx), kClass);
  setProperty(ctx, global, "Headers", ScriptClass<HeadersClass>::makeClassObject(ctx), kClass);
  setProperty(ctx, global, "addEventListener", makeAddEventListener(ctx), kClass);
  setProperty(ctx, global, "BuildError", ScriptClass<BuildErrorClass>::makeClassObject(ctx), kClass);
  setProperty(ctx, global, "ResolveError", ScriptClass<ResolveErrorClass>::makeClassObject(ctx), kClass);
  setProperty(ctx, global, "console", makeConsole(ctx), kJSPropertyAttributeDontEnum);
}

}  // namespace qir::jsc
