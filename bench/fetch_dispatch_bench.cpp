// The script thread's per-request path on the bindings' side: a FetchEvent
// made from a request record, one listener answering with a Response, the
// answer taken from the mailbox, written to a socket and read back; and
// Headers operations from script.

#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "http/mailbox.h"
#include "http/request.h"
#include "javascript/jsc/bindings/bindings.h"
#include "javascript/jsc/bindings/fetch_event.h"
#include "javascript/jsc/bindings/value.h"

namespace {

using namespace qir;

// Both benchmarks run script in a Context, whose ctx must be declared before bindings because
// bindings is initialised from it. The dispatch benchmark keeps one context, listener and mailbox
// for the whole run and sends each answer through a fresh socket pair. The headers benchmark
// evaluates a function once and times calls to it.
struct Context {
  JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
  jsc::Bindings bindings{ctx};
  Context() { bindings.install(); }
  ~Context() { JSGlobalContextRelease(ctx); }
};

void BM_DispatchAndAnswer(benchmark::State& state) {
  Context c;
  (void)jsc::evaluateScript(c.ctx,
                            "addEventListener('fetch', e => e.respondWith(new Response('<p>' + e.request.url + '</p>',"
                            " {statusCode: 200, headers: {'Cache-Control': 'no-store'}})))");
  http::ParsedRequest parsed;
  parsed.method = "GET";
  parsed.target = "/blog/42?x=1";
  parsed.headers = {{"Host", "localhost:3000"}, {"Accept", "text/html"}, {"User-Agent", "bench"}};
  http::Mailbox mailbox;
  if (!mailbox.open().ok()) state.SkipWithError("mailbox");
  std::vector<http::Delivery> delivered;
  char buf[4096];
  for (auto _ : state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) state.SkipWithError("socketpair");
    Result<http::Request> request = http::Request::admit(parsed, 1);
    jsc::FetchEvent::Handle event = jsc::FetchEvent::create(std::move(*request), mailbox, "http://localhost:3000");
    jsc::dispatchFetch(c.ctx, *event);
    // Drops the previous iteration's answers, so that the loop below sends just what this dispatch
    // delivered.
    delivered.clear();
    mailbox.take(delivered);
    for (http::Delivery& d : delivered) (void)d.response.sendAll(fds[0]);
    // Closing the sending end makes read return 0 after the last byte; left open, the loop below
    // would block for ever. One thread writes everything before it reads, so an answer has to fit
    // in the socket's buffer.
    close(fds[0]);
    while (read(fds[1], buf, sizeof buf) > 0) {
    }
    close(fds[1]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchAndAnswer);

void BM_HeadersFromScript(benchmark::State& state) {
  Context c;
  // The names set cycle through ten and those read through seven, so each get finds a value: at i
  // = 8 it sets x-name-8 and reads X-NAME-1, in other case than it was stored.
  JSValueRef fn = jsc::evaluateScript(c.ctx,
                                      "(function () { var h = new Headers(); for (var i = 0; i < 100; i++) {"
                                      " h.set('x-name-' + (i % 10), 'value ' + i); h.get('X-NAME-' + (i % 7)); }"
                                      " return h })")
                      .value;
  for (auto _ : state) benchmark::DoNotOptimize(jsc::callAsFunction(c.ctx, fn, nullptr, {}).value);
  // One call makes 100 sets and 100 gets.
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_HeadersFromScript);

}  // namespace

BENCHMARK_MAIN();
