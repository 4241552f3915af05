// Routed requests answered by fetch listeners: what goes on the wire for a
// Response, the 500 pages of the failure paths, Request as scripts see it.

#include "javascript/jsc/bindings/value.h"
#include "http/response.h"
#include "jsc_bindings/engine.h"

namespace qir::jsc::testing {
namespace {

// Runs script listeners against requests made in C++ and compares the bytes that come back. SetUp
// registers one listener that forwards to the script variable `handler`, so a test changes the
// behaviour by assigning that variable, not by registering again. answer() makes the whole trip in
// order: assign the handler, build the request, dispatch its event, read the wire. Tests that must
// act between dispatch and read, such as those settling a promise late, do the same steps by hand.
// statusLine(), header() and body() then cut the answer into the parts that are compared.
class FetchEvents : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    // The closing `0` gives the script a known result, so a throw or a syntax error fails here.
    // The listener returns what `handler` returns, which hands an async handler's promise to the
    // dispatcher; without the `return`, its later rejection or end would go unseen.
    ASSERT_EQ(eval("var handler; addEventListener('fetch', function (e) { return handler(e) }); 0"), "0");
  }

  /// The answer to `target` when the listener runs `handler_source`.
  std::string answer(std::string_view handler_source, std::string_view target = "/page",
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void. The
    // source is spliced in as an expression, so it has to be one, such as an arrow function.
    EXPECT_EQ(eval("handler = " + std::string(handler_source) + "; 0"), "0");
    auto wire = request(target, std::move(headers));
    last_result = dispatchFetch(ctx, *wire->event);
    return wire->read();
  }

  // Holds the outcome of the latest answer() call only; the next call overwrites it.
  DispatchResult last_result = DispatchResult::answered;
};

// Without a line end, find() gives npos and the whole text comes back, so a malformed answer shows
// up in the failure message.
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The value of the first header named `name`, ignoring case.
std::string header(const std::string& answer, std::string_view name) {
  auto lower = [](std::string s) {
    // The cast to unsigned char is needed: std::tolower is undefined for negative values, which
    // bytes from 0x80 up would be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // The leading line end ties the match to the start of a line, so "length" does not match inside
  // "Content-Length", and the status line cannot match at all.
  std::string key = lower("\r\n" + std::string(name) + ": ");
  // Lowercasing keeps every byte at its place, so an offset found in the lowered copy is valid in
  // `answer`, and the value is returned in its own case.
  size_t at = lower(answer).find(key);
  // A match after the blank line belongs to the body and does not count. If there is no blank
  // line, the second find() is npos and the match stands.
  if (at == std::string::npos || at > answer.find("\r\n\r\n")) return "(none)";
  size_t start = at + key.size();
  return answer.substr(start, answer.find("\r\n", start) - start);
}

std::string body(const std::string& answer) {
  size_t end = answer.find("\r\n\r\n");
  // The 4 skips the two line ends of the blank line. The marker text keeps a cut-off answer apart
  // from one whose body is empty.
  return end == std::string::npos ? "(no header end)" : answer.substr(end + 4);
}

TEST_F(FetchEvents, AResponseOnTheWire) {
  std::string a = answer("e => e.respondWith(new Response('{\"a\":1}', {statusCode: 201, headers: {'X-Id': 'Q7'}}))");
  // The whole answer is compared, so header order counts: the script's headers first, with
  // lowercased names, then Content-Type, ETag and Content-Length. `{"a":1}` is 7 bytes and is
  // typed as JSON although the script passed a plain string.
  EXPECT_EQ(a, "HTTP/1.1 201 HM\r\nx-id: Q7\r\nContent-Type: application/json;charset=utf-8\r\nETag: " +
                   http::etagFor("{\"a\":1}") + "\r\nContent-Length: 7\r\n\r\n{\"a\":1}");
  EXPECT_EQ(last_result, DispatchResult::answered);
}

// The type can come from the script's own header, the path's extension or the body. On "/p.css"
// the script's `text/x-mine` wins over the extension, while "/style.css" alone gives `text/css`.
// An empty string body still counts as text and gets the HTML type; a Response without a body gets
// `text/plain`.
TEST_F(FetchEvents, ContentTypes) {
  struct Case {
    const char* handler;
    const char* target;
    const char* type;
  } cases[] = {
      {"e => e.respondWith(new Response('[1]'))", "/p", "application/json;charset=utf-8"},
      {"e => e.respondWith(new Response('<p>'))", "/p", "text/html;charset=utf-8"},
      {"e => e.respondWith(new Response(new Uint8Array([1])))", "/p", "application/octet-stream"},
      {"e => e.respondWith(new Response('a{}'))", "/style.css", "text/css"},
      {"e => e.respondWith(new Response('x', {headers: {'content-type': 'text/x-mine'}}))", "/p.css", "text/x-mine"},
      {"e => e.respondWith(new Response('', {statusCode: 404}))", "/p", "text/html;charset=utf-8"},
      {"e => e.respondWith(new Response())", "/p", "text/plain"},
  };
  for (const Case& c : cases) {
    std::string a = answer(c.handler, c.target);
    EXPECT_EQ(header(a, "Content-Type"), c.type) << c.handler;
    // Searches again just past the first hit, so the same type sent twice fails. Were the type
    // absent, `first + 1` would wrap to 0 and the search find nothing, but the check before has
    // failed by then.
    size_t first = a.find(": " + std::string(c.type));
    EXPECT_EQ(a.find(": " + std::string(c.type), first + 1), std::string::npos) << "one Content-Type: " << a;
  }
}

// "(none)" as the length means the header is not sent at all, which differs from "0". The length
// of 8 in the UTF-8 case is 1 for h, 2 for the accented letter, 1 for the space and 4 for the
// emoji.
TEST_F(FetchEvents, StatusLinesAndLengths) {
  struct Case {
    const char* handler;
    const char* status_line;
    const char* length;
    const char* body;
  } cases[] = {
      {"e => e.respondWith(new Response('x', {statusCode: 201}))", "HTTP/1.1 201 HM", "1", "x"},
      // An empty answer keeps its status; only 204 is the no-content answer.
      {"e => e.respondWith(new Response('', {statusCode: 302, headers: {Location: '/login'}}))", "HTTP/1.1 302 HM", "0",
       ""},
      {"e => e.respondWith(new Response())", "HTTP/1.1 404 HM", "0", ""},
      {"e => e.respondWith(new Response('', {statusCode: 204}))", "HTTP/1.1 204 OK", "(none)", ""},
      // 204 and 304 end at their header block, whatever the body.
      {"e => e.respondWith(new Response('gone', {status: 204}))", "HTTP/1.1 204 OK", "(none)", ""},
      {"e => e.respondWith(new Response('same', {status: 304}))", "HTTP/1.1 304 HM", "(none)", ""},
      {"e => e.respondWith(new Response(new Uint8Array(3), {status: 204, statusText: 'No Content'}))",
       "HTTP/1.1 204 No Content", "(none)", ""},
      // The reason phrase of statusText.
      {"e => e.respondWith(new Response('tea', {status: 418, statusText: \"I'm a teapot\"}))", "HTTP/1.1 418 I'm a teapot",
       "3", "tea"},
      // UTF-8 bytes, counted as bytes.
      {"e => e.respondWith(new Response('h\\u00e9 \\u{1F600}'))", "HTTP/1.1 200 HM", "8", "h\xc3\xa9 \xf0\x9f\x98\x80"},
      // A declared length never replaces the body's own.
      {"e => e.respondWith(new Response('four', {headers: {'Content-Length': '99'}}))", "HTTP/1.1 200 HM", "4",
       "four"},
  };
  for (const Case& c : cases) {
    std::string a = answer(c.handler);
    EXPECT_EQ(statusLine(a), c.status_line) << c.handler;
    EXPECT_EQ(header(a, "Content-Length"), c.length) << c.handler;
    EXPECT_EQ(body(a), c.body) << c.handler;
  }
  // Index 1 is the 302 case with the Location header, so a row added before it in the table would
  // break this check.
  EXPECT_EQ(header(answer(cases[1].handler), "location"), "/login");
  EXPECT_EQ(header(answer("e => e.respondWith(new Response('gone', {status: 204}))"), "Content-Type"), "(none)");
}

TEST_F(FetchEvents, MatchingEntityTagIsNotModified) {
  // The tag is computed by the function that also predicts the ETag header in AResponseOnTheWire,
  // so no hash is written out here.
  std::string tag = http::etagFor("same");
  std::string a = answer("e => e.respondWith(new Response('same'))", "/p", {{"If-None-Match", tag}});
  // This 304 comes from the server's own comparison and has another reason phrase than the "HM" of
  // a 304 that a script asks for.
  EXPECT_EQ(statusLine(a), "HTTP/1.1 304 =>");
  EXPECT_EQ(body(a), "");
  // The same tag inside one more pair of quotes is a different string, so the full answer is sent.
  a = answer("e => e.respondWith(new Response('same'))", "/p", {{"If-None-Match", "\"" + tag + "\""}});
  EXPECT_EQ(statusLine(a), "HTTP/1.1 200 HM");
}

TEST_F(FetchEvents, TooManyHeadersIsAnInternalError) {
  std::string a = answer(
      "e => { var h = {}; for (var i = 0; i < 120; i++) h['x-' + i] = 'v'; e.respondWith(new Response('x', {headers: "
      "h})) }");
  // The script's response is given up as a whole: neither its status nor its body 'x' is sent with
  // a shortened header list.
  EXPECT_EQ(statusLine(a), "HTTP/1.1 500 ERR");
  EXPECT_EQ(body(a), "Error: TooManyResponseHeaders");
  EXPECT_NE(takeStderr().find("more headers than the server can send"), std::string::npos);
  // 97 script headers plus Content-Type, ETag and Content-Length make 100 header lines, which
  // still fit.
  a = answer(
      "e => { var h = {}; for (var i = 0; i < 97; i++) h['x-' + i] = 'v'; e.respondWith(new Response('x', {headers: "
      "h})) }");
  EXPECT_EQ(statusLine(a), "HTTP/1.1 200 HM");
}

// A synchronous throw and an async rejection end in the same page. Where respondWith() itself
// throws, the script catches the exception, yet the request is still answered with a 500. The
// class object `Response` is told apart from 42: it passes for a Response but has no record, so it
// is invalid and not empty.
TEST_F(FetchEvents, FailurePaths) {
  struct Case {
    const char* handler;
    const char* body;
    const char* printed;  // a part of what standard error shows
  } cases[] = {
      {"e => { throw new TypeError('listener broke') }", "Error: JavaScriptErrorNeedARealErrorPageSorryAboutThisSeeTheTerminal",
       "TypeError: listener broke"},
      {"async e => { throw new RangeError('later') }",
       "Error: JavaScriptErrorNeedARealErrorPageSorryAboutThisSeeTheTerminal", "RangeError: later"},
      {"e => { e.respondWith(Promise.reject(new Error('nope'))) }", "Error: rejectedPromiseSeeConsole", "Error: nope"},
      {"e => { e.respondWith(Promise.resolve(7)) }", "Error: respondWithWasEmpty",
       "event.respondWith() must be a Response or a Promise<Response>."},
      {"e => { try { e.respondWith(42) } catch (x) { console.log(x.message) } }", "Error: respondWithWasEmpty", ""},
      {"e => { try { e.respondWith() } catch (x) { console.log(x.message) } }", "Error: respondWithWasEmpty", ""},
      {"e => { try { e.respondWith(Response) } catch (x) { console.log(x.message) } }", "Error: respondWithWasInvalid",
       ""},
      {"e => {}", "Error: FetchEventError", "\"fetch\" handler never called event.respondWith()"},
  };
  for (const Case& c : cases) {
    std::string a = answer(c.handler);
    EXPECT_EQ(statusLine(a), "HTTP/1.1 500 ERR") << c.handler;
    EXPECT_EQ(body(a), c.body) << c.handler;
    EXPECT_NE(takeStderr().find(c.printed), std::string::npos) << c.handler;
  }
  // Taken once after the loop, so the text also proves the order: the lines come from the 42 case,
  // the case without an argument and the class object case.
  EXPECT_EQ(takeStdout(),
            "event.respondWith() must be a Response or a Promise<Response>.\n"
            "event.respondWith() must be a Response or a Promise<Response>.\n"
            "event.respondWith()'s Response object was invalid. This may be an internal error.\n");
}

TEST_F(FetchEvents, PromisesOfResponses) {
  // Settled within the listener's own microtasks.
  std::string a = answer("async e => { e.respondWith((async () => new Response('later'))()) }");
  // answer() reads straight after the dispatch and drains nothing itself, so this passes only if
  // the dispatch ran the microtasks.
  EXPECT_EQ(body(a), "later");

  // Settled afterwards: the loop keeps draining until it has.
  ASSERT_EQ(eval("var release; handler = e => e.respondWith(new Promise(ok => { release = ok })); 0"), "0");
  // `release` holds the promise's resolver, which lets the test settle it after the dispatch has
  // returned.
  auto wire = request("/p");
  // `awaiting` tells the caller that the request is still open and nothing may be taken as its
  // answer yet.
  EXPECT_EQ(dispatchFetch(ctx, *wire->event), DispatchResult::awaiting);
  EXPECT_TRUE(wire->event->awaitingResponse());
  EXPECT_EQ(eval("release(new Response('at last')); 0"), "0");
  drainMicrotasks(ctx);
  EXPECT_TRUE(wire->event->answered());
  EXPECT_EQ(body(wire->read()), "at last");

  // An async listener that answers after awaiting something that settles
  // later is waited for too; one that ends without answering is an error.
  ASSERT_EQ(eval("handler = async e => { var r = await new Promise(ok => { release = ok }); e.respondWith(r) }; 0"),
            "0");
  wire = request("/p");
  // respondWith() has not been called at this point. The promise returned by the async listener is
  // what keeps the request open.
  EXPECT_EQ(dispatchFetch(ctx, *wire->event), DispatchResult::awaiting);
  EXPECT_TRUE(wire->event->awaitingResponse());
  EXPECT_EQ(eval("release(new Response('awaited')); 0"), "0");
  EXPECT_EQ(body(wire->read()), "awaited");
  ASSERT_EQ(eval("handler = async e => { await new Promise(ok => { release = ok }) }; 0"), "0");
  wire = request("/p");
  EXPECT_EQ(dispatchFetch(ctx, *wire->event), DispatchResult::awaiting);
  // Ends the listener without an answer. Only now can the missing respondWith() be reported, since
  // until then the listener might still have called it.
  EXPECT_EQ(eval("release(); 0"), "0");
  EXPECT_EQ(body(wire->read()), "Error: FetchEventError");
  EXPECT_NE(takeStderr().find("never called event.respondWith()"), std::string::npos);

  // Never settled: the loop's time-out answers.
  ASSERT_EQ(eval("handler = e => e.respondWith(new Promise(() => {})); 0"), "0");
  wire = request("/p");
  EXPECT_EQ(dispatchFetch(ctx, *wire->event), DispatchResult::awaiting);
  // Draining cannot settle this promise, so the event stays unanswered until the time-out is
  // delivered by hand; the test waits on no clock.
  drainMicrotasks(ctx);
  EXPECT_FALSE(wire->event->answered());
  wire->event->answerTimedOut(ctx);
  a = wire->read();
  EXPECT_EQ(statusLine(a), "HTTP/1.1 500 ERR");
  EXPECT_EQ(body(a), "Error: respondWithTimedOut");
  EXPECT_NE(takeStderr().find("did not settle"), std::string::npos);
}

TEST_F(FetchEvents, OneAnswerPerRequest) {
  std::string a = answer(
      "e => { e.respondWith(new Response('first')); e.respondWith(new Response('second')); calls = (calls || 0) + 1 }");
  // The body is compared as a whole, so any trace of 'second' in it would fail.
  EXPECT_EQ(body(a), "first");
  // A second listener is not called once the first has answered.
  ASSERT_EQ(eval("var calls = 0; addEventListener('fetch', e => { calls += 100 }); 0"), "0");
  a = answer("e => { calls += 1; e.respondWith(new Response('one')) }");
  // The second listener adds 100, so a result of 101 would show that it ran.
  EXPECT_EQ(eval("calls"), "1");
  // An event kept past its request finds it answered.
  a = answer("e => { kept = e; e.respondWith(new Response('done')) }");
  // The request made inside answer() is gone by now, but the script still holds the event. A late
  // respondWith() must not throw, and the URL must still be readable.
  EXPECT_EQ(eval("kept.respondWith(new Response('again')); typeof kept.request.url"), "string");

  // A body goes out once, as the web's does; a Response without one can
  // answer again.
  ASSERT_EQ(eval("var once = new Response('only once'), none = new Response('', {status: 302}); 0"), "0");
  EXPECT_EQ(body(answer("e => e.respondWith(once)")), "only once");
  // `once` was sent just above. Given directly, it makes respondWith() throw into the script, so
  // the message reaches standard output through console.log.
  a = answer("e => { try { e.respondWith(once) } catch (x) { console.log(x.name + ': ' + x.message) } }");
  EXPECT_EQ(statusLine(a), "HTTP/1.1 500 ERR");
  EXPECT_EQ(body(a), "Error: respondWithWasInvalid");
  EXPECT_EQ(takeStdout(), "TypeError: The Response's body has already been sent\n");
  // Inside a promise the used Response is noticed only on settling, when no script call is left to
  // throw into, so the message goes to standard error.
  a = answer("e => e.respondWith(Promise.resolve(once))");
  EXPECT_EQ(body(a), "Error: respondWithWasInvalid");
  EXPECT_NE(takeStderr().find("The Response's body has already been sent"), std::string::npos);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(statusLine(answer("e => e.respondWith(none)")), "HTTP/1.1 302 HM");
  // Sending the body leaves the status and `ok` of the object as they were.
  EXPECT_EQ(eval("once.status + ' ' + once.ok"), "200 true");
}

TEST_F(FetchEvents, ListenerRegistration) {
  struct Case {
    const char* call;
    bool registers;
  } cases[] = {
      {"addEventListener('fetch')", false},
      {"addEventListener('fetch', 1)", false},
      {"addEventListener('load', function () {})", false},
      {"addEventListener('fetch', {}, function () {})", true},
      {"addEventListener('error', function () {})", false},
      {"addEventListener('fetch', function () {})", true},
  };
  // Not zero: SetUp has registered a listener already, so each case is measured as a difference.
  size_t before = bindings->listeners(EventType::fetch).size();
  for (const Case& c : cases) {
    // Wrong arguments are ignored without a throw. The function need not be the second argument,
    // as the case with `{}` before it shows.
    EXPECT_EQ(eval(c.call), "undefined");
    size_t now = bindings->listeners(EventType::fetch).size();
    EXPECT_EQ(now - before, c.registers ? 1u : 0u) << c.call;
    before = now;
  }
  // The 'error' case left the fetch list alone but was recorded under its own type.
  EXPECT_EQ(bindings->listeners(EventType::error).size(), 1u);
}

TEST_F(FetchEvents, NoListenerAtAll) {
  // The fixture's context already has a listener, so a second one with bindings of its own is
  // needed. It shares the context group, which JavaScriptCore requires for values to pass between
  // contexts.
  Bindings empty_state(JSGlobalContextCreateInGroup(JSContextGetGroup(ctx), nullptr));
  // Sends the second bindings' messages to the descriptor that takeStderr() reads.
  empty_state.stderr_fd = bindings->stderr_fd;
  auto wire = request("/p");
  // The error page counts as an answer, so the result is `answered` and not a failure code.
  EXPECT_EQ(dispatchFetch(empty_state.context, *wire->event), DispatchResult::answered);
  EXPECT_EQ(body(wire->read()), "Error: FetchEventError");
  EXPECT_EQ(takeStderr(), "Missing \"fetch\" handler. Did you run \"addEventListener(\"fetch\", (event) = {})\"?\n");
  JSGlobalContextRelease(empty_state.context);
}

TEST_F(FetchEvents, RequestAsScriptsSeeIt) {
  // `%32` must reach the script undecoded, and the spaces around the token must be gone while its
  // case stays.
  auto wire = request("/blog/1?x=%32", {{"Content-Type", "Text/HTML"}, {"X-Token", " AbC "}}, "HEAD",
                      "http://localhost:3000");
  setProperty(ctx, JSContextGetGlobalObject(ctx), "event", wire->event->makeObject(ctx));
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"event.request.url", "http://localhost:3000/blog/1?x=%32"},
      {"event.request.url === event.request.url", "true"},
      {"event.request.method", "HEAD"},
      {"event.request.headers.get('content-type') + '|' + event.request.headers.get('X-TOKEN')", "Text/HTML|AbC"},
      {"event.request !== event.request", "true"},
      {"var a = event.request.headers, b = event.request.headers; a.set('x-new', '1'); "
       "[a !== b, b.get('x-new'), event.request.headers.get('x-new')].join()",
       "true,1,1"},
      {"event.request.headers instanceof Headers", "true"},
      {"typeof event.request.cache + typeof event.request.referrerPolicy", "stringstring"},
      {"event.request instanceof Request", "true"},
  };
  // The cases share one context and run in order. Each read of `request` or `headers` gives a new
  // object, but the header objects share one store: a value set through `a` is read through `b`
  // and through a later `headers`.
  for (const Case& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;
  // Compares addresses: the event and its request object both lead to the one native request, and
  // an object of another class gives null.
  EXPECT_EQ(requestOf(ctx, evalValue("event")), &wire->event->request());
  EXPECT_EQ(requestOf(ctx, evalValue("event.request")), &wire->event->request());
  EXPECT_EQ(requestOf(ctx, evalValue("new Headers()")), nullptr);

  auto bare = request("/blog/1?x=2");
  setProperty(ctx, JSContextGetGlobalObject(ctx), "bare", bare->event->makeObject(ctx));
  // No origin was passed to request(), so the URL is just the path and query.
  EXPECT_EQ(eval("bare.request.url"), "/blog/1?x=2");
  EXPECT_EQ(eval("var n = 0; var h = bare.request.headers; h.get('a') === null"), "true");
}

TEST_F(FetchEvents, ClientAndWaitUntil) {
  auto wire = request("/p");
  setProperty(ctx, JSContextGetGlobalObject(ctx), "event", wire->event->makeObject(ctx));
  EXPECT_EQ(eval("String(event.client) + String(event.waitUntil(Promise.resolve()))"), "undefinedundefined");
  // The exact match also shows that waitUntil() prints nothing, unlike `client`.
  EXPECT_EQ(takeStderr(), "FetchEvent.client is not implemented yet - sorry!!\n");
}

}  // namespace
}  // namespace qir::jsc::testing
