/*
 * Carries one HTTP request through the script's fetch listeners and posts a single answer for it.
 * dispatchFetch hands each listener a fresh script object over the shared event; respondWith takes
 * a Response, or a promise for one, and send turns it into headers and a body that deliver gives
 * to the mailbox. The first answer stands, because the answering paths check answered_ before they
 * write, while awaiting_ and pending_listener_ record that a promise is still open. Script objects
 * and pending callbacks hold a count on the event, which is deleted when the last one is released.
 */
#include "javascript/jsc/bindings/fetch_event.h"

#include <memory>

#include "global/fmt.h"
#include "global/output.h"
#include "http/mime_type.h"
#include "javascript/jsc/bindings/bindings.h"
#include "javascript/jsc/bindings/error_printer.h"
#include "javascript/jsc/bindings/promise.h"
#include "javascript/jsc/bindings/response.h"
#include "javascript/jsc/bindings/script_class.h"
#include "javascript/jsc/bindings/value.h"
#include "http/answer.h"
#include "http/response.h"

namespace qir::jsc {
namespace {

constexpr std::string_view kNotAResponse = "event.respondWith() must be a Response or a Promise<Response>.";
constexpr std::string_view kInvalidResponse =
    "event.respondWith()'s Response object was invalid. This may be an internal error.";
/// The most response headers one answer may queue (the server's list).
constexpr size_t kMaxResponseHeaders = 100;

bool isStopped(JSContextRef ctx) {
  Bindings* b = Bindings::of(ctx);
  return b && b->isStopped();
}

void writeStderr(JSContextRef ctx, std::string_view text) {
  Bindings* b = Bindings::of(ctx);
  (void)writeAllToFd(b ? b->stderr_fd : 2, text);
}

// -- Request

// The one text of the request properties this server has no value for.
constexpr std::string_view kFixedText = "";

JSValueRef fixedText(Request&, JSContextRef ctx, JSObjectRef, JSValueRef*) { return makeString(ctx, kFixedText); }

JSValueRef requestMethod(Request& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  return makeString(ctx, http::methodName(r.event->request().method));
}

JSValueRef requestUrl(Request& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  if (!r.url_built) {
    // The origin, then the target as it stood in the request line (not
    // percent-decoded).
    r.url = r.event->origin_ + std::string(r.event->request().rawTarget());
    r.url_built = true;
  }
  return makeString(ctx, r.url);
}

JSValueRef requestHeaders(Request& r, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  // The list is copied from the request on the first read only, so a header that a script sets
  // through one view is still there when it reads the property again. Repeated names become
  // separate entries.
  if (!r.headers_built) {
    const http::Request& request = r.event->request();
    for (size_t i = 0; i < request.headerCount(); ++i) {
      const http::Request::Header h = request.headerAt(i);
      std::string name(Headers::trim(h.name));
      Headers::lowercase(name);
      // Values as received: case matters in them (tokens, cookies).
      r.headers.appendHeader(name, Headers::trim(h.value));
    }
    r.headers_built = true;
  }
  return makeHeadersView(ctx, r.headers, *r.event);
}

struct RequestClass {
  static constexpr const char* kName = "Request";
  using Record = Request;
  static constexpr JSStaticValue kProperties[] = {
      property<Request, &fixedText>("cache"),
      property<Request, &fixedText>("credentials"),
      property<Request, &fixedText>("destination"),
      property<Request, &requestHeaders>("headers"),
      property<Request, &fixedText>("integrity"),
      property<Request, &requestMethod>("method"),
      property<Request, &fixedText>("mode"),
      property<Request, &fixedText>("redirect"),
      property<Request, &fixedText>("referrer"),
      property<Request, &fixedText>("referrerPolicy"),
      property<Request, &requestUrl>("url"),
  };
  static void finalize(Request* r) { r->event->release(); }
};

// -- FetchEvent

JSValueRef respondWith(FetchEvent& e, JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments args,
                       JSValueRef* exception) {
  // A second call is ignored without a throw, be it after an answer or while an earlier promise is
  // open.
  if (e.answered() || e.awaiting_) return JSValueMakeUndefined(ctx);
  if (args.empty() || !args[0]) {
    // Answer before throwing: if the throw leaves the listener, dispatchFetch tries to answer with
    // kScriptError, which does nothing once the request is answered. The page thus keeps the more
    // exact name.
    e.answerInternalError(page::kRespondWithWasEmpty);
    return throwError(ctx, exception, kNotAResponse);
  }
  JSValueRef value = args[0];
  if (ScriptClass<ResponseClass>::isInstance(ctx, value)) {
    switch (e.respond(ctx, value)) {
      case FetchEvent::Respond::sent: break;
      case FetchEvent::Respond::invalid:
        e.answerInternalError(page::kRespondWithWasInvalid);
        return throwError(ctx, exception, kInvalidResponse);
      case FetchEvent::Respond::body_used:
        e.answerInternalError(page::kRespondWithWasInvalid);
        return throwTypeError(ctx, exception, kBodyUsedMessage);
    }
    return JSValueMakeUndefined(ctx);
  }
  bool thenable = false;
  // An object with a callable "then" is enough, it need not be an engine Promise. What it yields
  // is checked only when it settles.
  if (JSValueIsObject(ctx, value)) {
    JSValueRef then = getProperty(ctx, JSValueToObject(ctx, value, nullptr), "then");
    thenable = isCallable(ctx, then);
  }
  if (!thenable) {
    e.answerInternalError(page::kRespondWithWasEmpty);
    return throwError(ctx, exception, kNotAResponse);
  }
  // The answer waits for the promise; the serving loop keeps draining
  // microtasks until it settles or the wait times out.
  e.awaiting_ = true;
  // The callback copies this handle, so the event outlives the call even if the script and the
  // loop drop it first.
  FetchEvent::Handle hold(&e);
  bool attached = onSettled(ctx, value, [hold](JSContextRef c, bool rejected, JSValueRef result) {
    FetchEvent& event = *hold;
    event.awaiting_ = false;
    // The wait may be over by now: after a timeout or a listener's failure the request is already
    // answered, and the late result is dropped without a report.
    if (event.answered() || isStopped(c)) return;
    if (rejected) {
      // There is no script call left to throw into here, so errors are printed and the client gets
      // a 500 page.
      defaultErrorHandler(c, result);
      event.answerInternalError(page::kRejectedPromise);
      return;
    }
    if (!ScriptClass<ResponseClass>::isInstance(c, result)) {
      defaultErrorHandler(c, makeError(c, kNotAResponse));
      event.answerInternalError(page::kRespondWithWasEmpty);
      return;
    }
    switch (event.respond(c, result)) {
      case FetchEvent::Respond::sent: break;
      case FetchEvent::Respond::invalid:
        defaultErrorHandler(c, makeError(c, kInvalidResponse));
        event.answerInternalError(page::kRespondWithWasInvalid);
        break;
      case FetchEvent::Respond::body_used: {
        JSValueRef error = nullptr;
        throwTypeError(c, &error, kBodyUsedMessage);
        defaultErrorHandler(c, error);
        event.answerInternalError(page::kRespondWithWasInvalid);
        break;
      }
    }
  });
  if (!attached) {
    // No callback was attached to clear the flag, so it is cleared here, and the call fails like
    // one given no Response.
    e.awaiting_ = false;
    e.answerInternalError(page::kRespondWithWasEmpty);
    return throwError(ctx, exception, kNotAResponse);
  }
  return JSValueMakeUndefined(ctx);
}

JSValueRef waitUntil(FetchEvent&, JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments, JSValueRef*) {
  return JSValueMakeUndefined(ctx);
}

JSValueRef eventClient(FetchEvent&, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  writeStderr(ctx, "FetchEvent.client is not implemented yet - sorry!!\n");
  if (Output::sourceSet()) Output::flush();
  return JSValueMakeUndefined(ctx);
}

JSValueRef eventRequest(FetchEvent& e, JSContextRef ctx, JSObjectRef, JSValueRef*) {
  // This count belongs to the script object and is given back in RequestClass::finalize. The
  // Request record is a member of the event, so a script that keeps only the request keeps the
  // whole event alive.
  e.retain();
  return ScriptClass<RequestClass>::make(ctx, &e.request_record);
}

struct FetchEventClass {
  static constexpr const char* kName = "FetchEvent";
  using Record = FetchEvent;
  static constexpr JSStaticFunction kFunctions[] = {
      method<FetchEvent, &respondWith>("respondWith"),
      method<FetchEvent, &waitUntil>("waitUntil"),
  };
  static constexpr JSStaticValue kProperties[] = {
      property<FetchEvent, &eventClient>("client"),
      property<FetchEvent, &eventRequest>("request"),
  };
  static void finalize(FetchEvent* e) { e->release(); }
};

// -- Writing the answer

std::string_view contentTypeFor(const http::Request& request, const Response& r) {
  // An extension on the request decides the type, whatever the body holds; the body's kind is
  // looked at only without one.
  if (!request.extension().empty()) return http::MimeType::byExtension(request.extension()).value;
  switch (r.kind) {
    case Response::BodyKind::typed_array: return "application/octet-stream";
    case Response::BodyKind::string:
      // Setting bit 0x20 turns '[' (0x5B) into '{' (0x7B) and leaves '{' as it is, so one compare
      // catches the start of a JSON array or object. Only the first byte counts: a body that
      // starts with a space is sent as text/html.
      if (!r.body.empty() && (static_cast<unsigned char>(r.body[0]) | 0x20) == '{')
        return "application/json;charset=utf-8";
      return "text/html;charset=utf-8";
    case Response::BodyKind::empty: break;
  }
  return "text/plain";
}

}  // namespace

FetchEvent::FetchEvent(http::Request request, http::Mailbox& mailbox, std::string_view origin)
    : origin_(origin), request_(std::move(request)), mailbox_(mailbox) {
  // The record points back at the event that contains it, so an event must stay at one address;
  // create puts it on the heap and hands out handles.
  request_record.event = this;
}

FetchEvent::Handle FetchEvent::create(http::Request request, http::Mailbox& mailbox, std::string_view origin) {
  // refs_ starts at 0 and the Handle raises it to 1; an event without a handle would have no count
  // to release.
  return Handle(new FetchEvent(std::move(request), mailbox, origin));
}

JSObjectRef FetchEvent::makeObject(JSContextRef ctx) {
  retain();
  return ScriptClass<FetchEventClass>::make(ctx, this);
}

void FetchEvent::answerInternalError(std::string_view name) {
  if (answered()) return;
  http::Response answer;
  http::sendInternalError(answer, name);
  deliver(std::move(answer));
}

void FetchEvent::deliver(http::Response answer) {
  // There is no check here, so callers must test answered() first or the connection would be
  // answered twice.
  answered_ = true;
  mailbox_.answer(request_.connection, std::move(answer));
}

FetchEvent::~FetchEvent() {
  // An event dropped unanswered must not leave its connection open.
  if (!answered_) mailbox_.close(request_.connection);
}

void FetchEvent::answerTimedOut(JSContextRef ctx) {
  // Both waits end even if an answer exists. A promise that settles after this finds the request
  // answered and writes nothing.
  awaiting_ = false;
  pending_listener_ = false;
  if (answered()) return;
  writeStderr(ctx, "The promise given to event.respondWith() did not settle in time\n");
  answerInternalError(page::kTimedOut);
}

FetchEvent::Respond FetchEvent::respond(JSContextRef ctx, JSValueRef value) { return send(ctx, value); }

FetchEvent::Respond FetchEvent::send(JSContextRef ctx, JSValueRef value) {
  Response* r = recordOf<Response>(value, ctx);
  if (!r) return Respond::invalid;
  if (answered()) return Respond::sent;
  if (r->body_used) return Respond::body_used;
  http::Response answer;
  bool has_content_type = false;
  if (r->headers) {
    for (size_t i = 0; i < r->headers->size(); ++i) {
      // The exact compares below rely on names stored in lower case, which is how headerPair
      // leaves them.
      std::string_view name = r->headers->name(i);
      // The length sent is always the body's: a declared one that differs
      // would break the framing of the answer.
      if (name == "content-length") continue;
      if (name == "content-type") has_content_type = true;
      answer.addHeader(name, r->headers->value(i));
    }
  }
  // Content-Type, ETag and Content-Length are queued besides.
  if (answer.headerCount() + 3 > kMaxResponseHeaders) {
    // 97 copied headers make 100 and pass; 98 make 101 and end here. The result is still "sent",
    // because the 500 page has answered the request and the caller must not write another.
    writeStderr(ctx, formatString("The Response has more headers than the server can send ({d}, at most {d})\n",
                                  r->headers ? r->headers->size() : 0, kMaxResponseHeaders - 3));
    answerInternalError(page::kTooManyHeaders);
    return Respond::sent;
  }
  const std::string line = !r->status_text.empty() ? formatString("HTTP/1.1 {d} {s}\r\n", r->status, r->status_text)
                           : r->status == 204     ? std::string(http::kStatus204)
                                                  : formatString("HTTP/1.1 {d} HM\r\n", r->status);
  if (r->nullBodyStatus()) {
    // 204 and 304 answers end at their header block: no body, no length.
    answer.setStatus(r->status, line);
    deliver(std::move(answer));
    return Respond::sent;
  }
  if (!has_content_type) answer.addHeader("Content-Type", contentTypeFor(request_, *r));
  // An empty answer keeps its status (a redirect stays a redirect).
  if (!r->body.empty() && http::answerIfTagMatches(request_, answer, http::etagFor(r->body))) {
    // On a match the answer goes out as answerIfTagMatches left it, without the Response's own
    // status line. The body is not moved or marked used, so the same Response can answer a later
    // request.
    deliver(std::move(answer));
    return Respond::sent;
  }
  answer.setStatus(r->status, line);
  if (r->body.empty()) {
    // body_used stays unset here, so an empty Response can be given to several events.
    answer.setOwnedBody(std::string());
  } else {
    // The bytes go to the answer, which frees them once sent: the event may
    // live on in the script, its answer's memory not.
    sent_body_bytes = r->body.size();
    // The length had to be read first, as the exchange leaves the body empty. The flag makes a
    // later use of this Response fail with body_used instead of going out as an empty answer.
    answer.setOwnedBody(std::exchange(r->body, std::string()));
    r->body_used = true;
  }
  deliver(std::move(answer));
  return Respond::sent;
}

DispatchResult dispatchFetch(JSContextRef ctx, FetchEvent& event) {
  Bindings* b = Bindings::of(ctx);
  if (!b || b->listeners(EventType::fetch).empty()) {
    writeStderr(ctx, "Missing \"fetch\" handler. Did you run \"addEventListener(\"fetch\", (event) = {})\"?\n");
    event.answerInternalError(page::kFetchEventError);
    return DispatchResult::answered;
  }
  // A copy: a listener may register more listeners while it runs.
  std::vector<JSObjectRef> listeners = b->listeners(EventType::fetch);
  for (JSObjectRef listener : listeners) {
    JSValueRef object = event.makeObject(ctx);
    CallResult called = callAsFunction(ctx, listener, nullptr, std::span<const JSValueRef>(&object, 1));
    // Tested before the throw, so that a call the engine cut short is not printed as a script
    // error or answered.
    if (b->isStopped()) return DispatchResult::stopped;
    if (called.threw) {
      defaultErrorHandler(ctx, called.value);
      // Has no effect if the listener answered before it threw: that answer stands and only the
      // error is printed.
      event.answerInternalError(page::kScriptError);
      return DispatchResult::answered;
    }
    // An async listener's promise: a rejection is reported like a throw;
    // one still pending after the drain is waited for, and settling without
    // an answer is the same as returning without one.
    if (JSValueIsObject(ctx, called.value)) {
      FetchEvent::Handle hold(&event);
      // Shared with the callback, which can run after this function has returned and its locals
      // are gone.
      auto settled = std::make_shared<bool>(false);
      (void)onSettled(ctx, called.value, [hold, settled](JSContextRef c, bool rejected, JSValueRef result) {
        *settled = true;
        FetchEvent& e = *hold;
        if (isStopped(c)) return;
        // Tells two moments of settling apart. During the drain below it is false, and the loop
        // itself goes on to the next listener. Once dispatchFetch has returned awaiting it is
        // true, and this callback has to write the missing answer.
        bool waited = e.pending_listener_;
        e.pending_listener_ = false;
        if (rejected) {
          if (e.answered()) return;
          defaultErrorHandler(c, result);
          e.answerInternalError(page::kScriptError);
        } else if (waited && !e.answered() && !e.awaiting_) {
          writeStderr(c, "\"fetch\" handler never called event.respondWith()\n");
          e.answerInternalError(page::kFetchEventError);
        }
      });
      drainMicrotasks(ctx);
      if (b->isStopped()) return DispatchResult::stopped;
      // An open respondWith promise already marks the event as waiting, so this flag is set only
      // when there is neither that nor an answer. Listeners registered after this one are not
      // called.
      if (!*settled && !event.answered() && !event.awaiting_) {
        event.pending_listener_ = true;
        return DispatchResult::awaiting;
      }
    }
    if (event.answered()) return DispatchResult::answered;
    if (event.awaiting_) return DispatchResult::awaiting;
  }
  writeStderr(ctx, "\"fetch\" handler never called event.respondWith()\n");
  event.answerInternalError(page::kFetchEventError);
  return DispatchResult::answered;
}

// -- addEventListener

namespace {

JSValueRef addListener(JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments args, JSValueRef*) {
  // The listener is the last argument, not the second: with ("fetch", options, fn) it is fn. Calls
  // that do not fit return undefined without a throw.
  if (args.size() < 2 || !JSValueIsString(ctx, args[0]) || !isCallable(ctx, args[args.size() - 1]))
    return JSValueMakeUndefined(ctx);
  std::string type = toUtf8(ctx, args[0]);
  if (type.size() > 128) return JSValueMakeUndefined(ctx);
  Bindings* b = Bindings::of(ctx);
  if (!b) return JSValueMakeUndefined(ctx);
  EventType kind;
  if (type == "fetch") {
    kind = EventType::fetch;
  } else if (type == "error") {
    kind = EventType::error;
  } else {
    return JSValueMakeUndefined(ctx);
  }
  JSObjectRef fn = JSValueToObject(ctx, args[args.size() - 1], nullptr);
  // The engine's collector does not look into the vector, so the function must be protected for as
  // long as it is listed. Registering the same function twice lists it twice.
  JSValueProtect(ctx, fn);
  b->listeners(kind).push_back(fn);
  return JSValueMakeUndefined(ctx);
}

}  // namespace

struct AddEventListenerClass {
  static constexpr const char* kName = "addEventListener";
  using Record = void;
  static JSValueRef call(JSContextRef ctx, JSObjectRef function, JSObjectRef self, Arguments args,
                         JSValueRef* exception) {
    return addListener(ctx, function, self, args, exception);
  }
};

const http::Request* requestOf(JSContextRef ctx, JSValueRef value) {
  // The result points into the event and takes no count, so it must not be used after the event's
  // last holder is gone.
  if (FetchEvent* e = recordOf<FetchEvent>(value, ctx)) return &e->request();
  if (Request* r = recordOf<Request>(value, ctx)) return &r->event->request();
  return nullptr;
}

JSObjectRef makeAddEventListener(JSContextRef ctx) { return ScriptClass<AddEventListenerClass>::makeClassObject(ctx); }
JSObjectRef makeRequestClassObject(JSContextRef ctx) { return ScriptClass<RequestClass>::makeClassObject(ctx); }

}  // namespace qir::jsc
