/*
 * Puts the router and the settings of the current virtual machine before scripts, as one global
 * object and a class for matched routes. A script passes an event or a request to `match`, which
 * copies the route found into a heap record and wraps it in a script object; that object's getters
 * then read the record. Script path, query and parameters are worked out at the first read and
 * kept in the record. Everything else asks `VirtualMachine::current()` at each call, and answers
 * with undefined, null or something empty when the thread has no machine.
 */
#include "javascript/jsc/qir_object.h"

#include <optional>
#include <string>
#include <vector>

#include "fs/resolve_path.h"
#include "javascript/jsc/bindings/fetch_event.h"
#include "javascript/jsc/bindings/script_class.h"
#include "javascript/jsc/bindings/value.h"
#include "javascript/jsc/virtual_machine.h"
#include "query_string_map/query_string_map.h"
#include "router/match.h"

namespace qir::jsc {
namespace {

using query_string_map::QueryStringMap;

// The route a request matched. The event handle keeps the request, whose
// texts the match views, alive for as long as the object lives.
struct RouteRecord {
  static constexpr uint16_t kPrivateTag = tag::kRoute;
  FetchEvent::Handle event;
  router::Match matched;
  // Filled by `matchedRoute` when the record is made, and kept beside the match for as long as the
  // record lives.
  std::vector<router::Param> matched_params;
  // This and the two maps below stay unset until their getter first runs; later reads reuse the
  // stored result.
  std::optional<std::string> script_src;
  std::optional<QueryStringMap> query;
  std::optional<QueryStringMap> params;

  const router::Match& match() const { return matched; }
};

JSValueRef stringArray(JSContextRef ctx, const std::vector<std::string>& items) {
  std::vector<JSValueRef> values;
  values.reserve(items.size());
  for (const std::string& s : items) values.push_back(makeString(ctx, s));
  return JSObjectMakeArray(ctx, values.size(), values.data(), nullptr);
}

// One property per distinct name: the value, or an array of the values.
JSValueRef mapObject(JSContextRef ctx, const QueryStringMap& map) {
  JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
  QueryStringMap::Iterator it(map);
  std::string_view slots[256];
  while (auto entry = it.next(slots)) {
    // For `?a=1&b=2&b=3`, `a` has one value and becomes the string "1", while `b` has two and
    // becomes the array ["2", "3"]. Script code must therefore expect either shape.
    if (entry->values.size() == 1) {
      setProperty(ctx, object, entry->name, makeString(ctx, entry->values[0]));
      continue;
    }
    std::vector<JSValueRef> values;
    for (std::string_view v : entry->values) values.push_back(makeString(ctx, v));
    setProperty(ctx, object, entry->name, JSObjectMakeArray(ctx, values.size(), values.data(), nullptr));
  }
  return object;
}

// The text after the question mark, so `?a=1` gives `a=1`. The result is a view, not a copy: the
// request has to outlive it.
std::string_view queryText(const http::Request& request) {
  std::string_view q = request.queryString();
  if (q.starts_with('?')) q.remove_prefix(1);
  return q;
}

// ---- Route

JSValueRef routeImport(RouteRecord& r, JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments, JSValueRef* exception) {
  VirtualMachine* vm = VirtualMachine::current();
  if (!vm) return JSValueMakeUndefined(ctx);
  // The page's namespace; a page still evaluating (it awaits at its top
  // level) gives the promise of it, which the listener can wait for.
  LoadOutcome out = vm->registry().load(r.match().file_path);
  // A rejected load becomes a script exception: the engine reads the exception slot, and the null
  // return only goes with it. Fulfilled and pending loads both fall through to the value below.
  if (out.status == LoadOutcome::Status::rejected) {
    *exception = out.value;
    return nullptr;
  }
  return out.value ? out.value : JSValueMakeUndefined(ctx);
}

JSValueRef routePathname(RouteRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return makeString(ctx, r.match().pathname);
}
JSValueRef routeFilePath(RouteRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return makeString(ctx, r.match().file_path);
}
JSValueRef routeName(RouteRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return makeString(ctx, r.match().name);
}
JSValueRef routeKind(RouteRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  std::string_view name = r.match().name;
  // The order of the tests matters, since each later pattern is also found in the names the
  // earlier ones accept: `[[...slug]]` contains `[...`, and both contain `[`. So
  // `/docs/[[...slug]]` is optional-catch-all, `/docs/[...slug]` catch-all, `/blog/[id]` dynamic
  // and `/about` exact.
  std::string_view kind = name.find("[[...") != std::string_view::npos ? "optional-catch-all"
                          : name.find("[...") != std::string_view::npos ? "catch-all"
                          : name.find('[') != std::string_view::npos    ? "dynamic"
                                                                        : "exact";
  return makeString(ctx, kind);
}
JSValueRef routeScriptSrc(RouteRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  VirtualMachine* vm = VirtualMachine::current();
  if (!vm) return JSValueMakeUndefined(ctx);
  if (!r.script_src) {
    std::string path(r.match().file_path);
    if (r.match().client_entry_enabled) {
      // pages/a/[b].tsx is served as pages/a/[b].entry.tsx.
      size_t slash = path.rfind('/');
      size_t dot = path.rfind('.');
      // The dot counts only inside the last path segment. In `/a.b/page` the dot is at 2 and the
      // slash at 4, so the path stays as it is instead of becoming `/a.entry.b/page`.
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.insert(dot, ".entry");
    }
    // With an origin configured this is a full URL under the asset prefix; otherwise it is the
    // path relative to the project, without a leading slash.
    r.script_src = vm->publicPath(path);
  }
  return makeString(ctx, *r.script_src);
}
JSValueRef routeQuery(RouteRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  if (!r.query) {
    // Combines the route's own parameters with those of the request's query string; `params` below
    // passes an empty query and so holds the route's alone.
    r.query = QueryStringMap::initWithScanner(r.match().params,
                                              query_string_map::Scanner(queryText(r.event->request())));
  }
  return mapObject(ctx, *r.query);
}
JSValueRef routeParams(RouteRecord& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  if (!r.params) r.params = QueryStringMap::initWithScanner(r.match().params, query_string_map::Scanner(""));
  return mapObject(ctx, *r.params);
}

struct RouteClass {
  static constexpr const char* kName = "Route";
  using Record = RouteRecord;
  static constexpr JSStaticFunction kFunctions[] = {method<RouteRecord, &routeImport>("import")};
  static constexpr JSStaticValue kProperties[] = {
      property<RouteRecord, &routePathname>("pathname"), property<RouteRecord, &routeFilePath>("filePath"),
      property<RouteRecord, &routeScriptSrc>("scriptSrc"), property<RouteRecord, &routeKind>("kind"),
      property<RouteRecord, &routeName>("name"),         property<RouteRecord, &routeQuery>("query"),
      property<RouteRecord, &routeParams>("params")};
  // Frees the record `qirMatch` allocated, and with it the handle on the event.
  static void finalize(RouteRecord* record) { delete record; }
};

// ---- Qir

JSValueRef qirMatch(JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments args, JSValueRef* exception) {
  if (args.empty()) return throwError(ctx, exception, "Expected string, FetchEvent, or Request but there were no arguments");
  FetchEvent* event = nullptr;
  if (FetchEvent* e = recordOf<FetchEvent>(args[0], ctx)) {
    event = e;
  } else if (Request* request = recordOf<Request>(args[0], ctx)) {
    event = request->event;
  }
  // No event behind the argument gives undefined, while an event whose request matched no route
  // gives null, so a script can tell the two apart.
  if (!event) return JSValueMakeUndefined(ctx);
  if (!event->request().hasMatchedRoute()) return JSValueMakeNull(ctx);
  auto* record = new RouteRecord();
  record->event = FetchEvent::Handle(event);
  // The result is dereferenced unchecked, which relies on the `hasMatchedRoute` test above.
  record->matched = *event->request().matchedRoute(record->matched_params);
  // From here the script object owns the record, and `finalize` deletes it.
  return ScriptClass<RouteClass>::make(ctx, record);
}

JSValueRef qirGetImportedStyles(JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments, JSValueRef*) {
  VirtualMachine* vm = VirtualMachine::current();
  // Taking empties the list: a second call gives an empty array until another stylesheet import is
  // linked. Styles are gathered while modules are built, so a page has to be imported before its
  // styles can be read here.
  return stringArray(ctx, vm ? vm->takeImportedStyles() : std::vector<std::string>{});
}

JSValueRef qirGetRouteFiles(JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments, JSValueRef*) {
  VirtualMachine* vm = VirtualMachine::current();
  // Null means there is no router; a router whose entry points cannot be listed gives an empty
  // array instead.
  if (!vm || !vm->settings().router) return JSValueMakeNull(ctx);
  std::vector<std::string> files;
  auto entries = vm->settings().router->getEntryPoints();
  if (entries.ok()) {
    const std::string& prefix = vm->bundler().session().options().routes.asset_prefix;
    for (const std::string& path : *entries) {
      // At most 1024 files are reported; the rest are left out silently.
      if (files.size() == 1024) break;
      auto relative = vm->bundler().session().fs().relativeTo(path);
      std::string joined = prefix + "/" + std::string(relative.ok() ? *relative : path);
      char buf[4096];
      auto normal = resolve_path::normalizeStringPosixBuf(joined, buf);
      // Prefix `assets` and file `pages/index.tsx` join to `assets/pages/index.tsx` and come out
      // as `/assets/pages/index.tsx`. The text is copied out of `buf`, which lasts for one
      // iteration only. A path that cannot be normalized is used as joined.
      files.push_back("/" + std::string(normal.ok() ? *normal : joined));
    }
  }
  return stringArray(ctx, files);
}

JSValueRef qirRoute(JSContextRef ctx, JSObjectRef, JSValueRef*) { return ScriptClass<RouteClass>::makeClassObject(ctx); }
JSValueRef qirMain(JSContextRef ctx, JSObjectRef, JSValueRef*) {
  VirtualMachine* vm = VirtualMachine::current();
  return makeString(ctx, vm ? std::string_view(vm->main) : "");
}
JSValueRef qirCwd(JSContextRef ctx, JSObjectRef, JSValueRef*) {
  VirtualMachine* vm = VirtualMachine::current();
  return makeString(ctx, vm ? vm->bundler().session().fs().top_level_dir : "");
}
JSValueRef qirOrigin(JSContextRef ctx, JSObjectRef, JSValueRef*) {
  VirtualMachine* vm = VirtualMachine::current();
  return makeString(ctx, vm ? vm->bundler().session().options().origin.origin : "");
}
JSValueRef qirRoutesDir(JSContextRef ctx, JSObjectRef, JSValueRef*) {
  VirtualMachine* vm = VirtualMachine::current();
  // The session's options decide whether there is a directory to report, but the text returned
  // comes from the router's configuration.
  if (!vm || !vm->settings().router || vm->bundler().session().options().routes.dir.empty()) return JSValueMakeUndefined(ctx);
  return makeString(ctx, vm->settings().router->config().dir);
}
JSValueRef qirAssetPrefix(JSContextRef ctx, JSObjectRef, JSValueRef*) {
  VirtualMachine* vm = VirtualMachine::current();
  return makeString(ctx, vm ? std::string_view(vm->bundler().session().options().routes.asset_prefix) : "");
}

// Has no record: its functions and getters keep nothing between calls and look the machine up each
// time.
struct QirClass {
  static constexpr const char* kName = "Qir";
  using Record = void;
  static constexpr JSStaticFunction kFunctions[] = {method<&qirMatch>("match"),
                                                    method<&qirGetImportedStyles>("getImportedStyles"),
                                                    method<&qirGetRouteFiles>("getRouteFiles")};
  static constexpr JSStaticValue kProperties[] = {property<&qirRoute>("Route"),         property<&qirMain>("main"),
                                                  property<&qirCwd>("cwd"),             property<&qirOrigin>("origin"),
                                                  property<&qirRoutesDir>("routesDir"), property<&qirAssetPrefix>("assetPrefix")};
};

}  // namespace

// Runs while the machine is still being set up, before it becomes the thread's current one. That
// works because the getters look for a machine when read, not when installed.
void installQirGlobal(JSContextRef ctx) {
  setProperty(ctx, JSContextGetGlobalObject(ctx), "Qir", ScriptClass<QirClass>::makeClassObject(ctx),
              kJSPropertyAttributeDontDelete);
}

}  // namespace qir::jsc
