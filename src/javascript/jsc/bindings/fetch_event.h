#pragma once
// One routed request as scripts see it (`FetchEvent`, `event.request`),
// `addEventListener`, and the writing of a listener's Response to the
// connection.
//
// The engine side's serving loop, per request taken from the ring:
//
//   FetchEvent::Handle event = FetchEvent::create(std::move(request), mailbox, origin);
//   DispatchResult r = dispatchFetch(ctx, *event);   // calls the listeners
//   while (r == DispatchResult::awaiting && !timed_out) {
//     run pending engine work; drainMicrotasks(ctx);  // a promise may settle
//     if (event->answered()) break;
//   }
//   if (!event->answered()) event->answerTimedOut();  // 500, prints a line
//   // then reset the module registry etc.
//
// The record is shared: the loop's handle and every script object made over
// it (events, requests, header views) keep it alive, so a script that keeps
// `event` after its request has ended finds an answered request, not freed
// memory.

#include "javascript/jsc/engine_exports.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <string_view>

#include "http/mailbox.h"
#include "http/request.h"
#include "javascript/jsc/bindings/headers.h"

namespace qir::jsc {

class FetchEvent;

/// The `Request` record: a view of the event's request.
struct Request {
  static constexpr uint16_t kPrivateTag = tag::kRequest;

  FetchEvent* event = nullptr;
  std::string url;  ///< built on first read
  bool url_built = false;
  Headers headers;  ///< built on first read, owned by the request
  bool headers_built = false;
};

class FetchEvent {
 public:
  static constexpr uint16_t kPrivateTag = tag::kFetchEvent;

  /// A counted reference (the record goes when the last one does).
  class Handle {
   public:
    Handle() = default;
    explicit Handle(FetchEvent* e) : e_(e) {
      if (e_) e_->retain();
    }
    Handle(const Handle& o) : Handle(o.e_) {}
    Handle(Handle&& o) noexcept : e_(o.e_) { o.e_ = nullptr; }
    Handle& operator=(Handle o) noexcept {
      std::swap(e_, o.e_);
      return *this;
    }
    ~Handle() {
      if (e_) e_->release();
    }
    FetchEvent* get() const { return e_; }
    FetchEvent* operator->() const { return e_; }
    FetchEvent& operator*() const { return *e_; }
    explicit operator bool() const { return e_ != nullptr; }

   private:
    FetchEvent* e_ = nullptr;
  };

  /// A new event over `request`, a copy of the server loop's record, whose
  /// answer goes back to the loop through `mailbox` under the request's
  /// connection. `origin` is the server's origin text
  /// ("http://localhost:3000") that `request.url` starts with; empty: the
  /// URL is the request target alone.
  static Handle create(http::Request request, http::Mailbox& mailbox, std::string_view origin);

  /// A new script object for the event (every listener gets its own).
  JSObjectRef makeObject(JSContextRef ctx);

  const http::Request& request() const { return request_; }
  /// The request has been answered (its answer posted to the loop).
  bool answered() const { return answered_; }
  /// respondWith was given a promise that has not settled yet, or an
  /// async listener has not finished.
  bool awaitingResponse() const { return (awaiting_ || pending_listener_) && !answered(); }

  enum class Respond : uint8_t {
    sent,       ///< the request is answered
    invalid,    ///< no Response record: nothing written
    body_used,  ///< the Response's body went out with an earlier answer
  };
  /// Writes `response` (a Response object) as the answer; its body moves
  /// to the answer.
  Respond respond(JSContextRef ctx, JSValueRef response);
  /// "HTTP/1.1 500 ERR" with the body "Error: <name>"; closes.
  void answerInternalError(std::string_view name);
  /// The answer for a promise given to respondWith that never settled:
  /// prints a line on standard error, then a 500 page. Also ends the wait.
  void answerTimedOut(JSContextRef ctx);

  /// The length of the Response body the answer carried.
  uint64_t sent_body_bytes = 0;

  // Internal to the bindings.
  void retain() { ++refs_; }
  void release() {
    if (--refs_ == 0) delete this;
  }
  Request request_record;
  bool awaiting_ = false;
  bool pending_listener_ = false;
  std::string origin_;

 private:
  FetchEvent(http::Request request, http::Mailbox& mailbox, std::string_view origin);
  ~FetchEvent();
  Respond send(JSContextRef ctx, JSValueRef response);
  /// Posts `answer` to the server loop: the request is answered.
  void deliver(http::Response answer);
  http::Request request_;
  http::Mailbox& mailbox_;
  bool answered_ = false;
  uint32_t refs_ = 0;
};

/// How a dispatch ended.
enum class DispatchResult : uint8_t {
  answered,  ///< the request has been answered
  awaiting,  ///< a respondWith promise or an async listener is still pending
  stopped,   ///< the engine ended the work (Bindings::stopped); not answered
};

/// Call from the top level of the script thread (it drains microtasks).
/// Calls each `fetch` listener in registration order with a new event
/// object until one answers; a listener's throw or rejected promise is
/// printed and answered with a 500 page; no listener, or none that answers,
/// is answered with "Error: FetchEventError" (and a line on standard error).
/// Work that the engine ended for the runtime is neither reported nor
/// answered.
DispatchResult dispatchFetch(JSContextRef ctx, FetchEvent& event);

/// The request of a `FetchEvent` or `Request` object, else null.
const http::Request* requestOf(JSContextRef ctx, JSValueRef value);

/// The global `addEventListener` (callable, not constructible) and the
/// global `Request` class object (neither).
JSObjectRef makeAddEventListener(JSContextRef ctx);
JSObjectRef makeRequestClassObject(JSContextRef ctx);

/// The names in the bodies of the 500 pages.
namespace page {
inline constexpr std::string_view kRespondWithWasEmpty = "respondWithWasEmpty";
inline constexpr std::string_view kRespondWithWasInvalid = "respondWithWasInvalid";
inline constexpr std::string_view kRejectedPromise = "rejectedPromiseSeeConsole";
inline constexpr std::string_view kTimedOut = "respondWithTimedOut";
inline constexpr std::string_view kTooManyHeaders = "TooManyResponseHeaders";
inline constexpr std::string_view kFetchEventError = "FetchEventError";
inline constexpr std::string_view kScriptError = "JavaScriptErrorNeedARealErrorPageSorryAboutThisSeeTheTerminal";
}  // namespace page

}  // namespace qir::jsc
