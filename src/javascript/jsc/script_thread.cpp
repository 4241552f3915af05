#include "javascript/jsc/script_thread.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "global/output.h"
#include "javascript/jsc/bindings/error_printer.h"
#include "javascript/jsc/bindings/fetch_event.h"
#include "javascript/jsc/bindings/value.h"
#include "js_ast/store.h"
#include "js_printer/js_printer.h"
#include "router/request_ring.h"

namespace qir::jsc {
namespace {

using Clock = std::chrono::steady_clock;
using Ring = router::RequestRing<std::unique_ptr<http::RequestContext>>;

// How long the server loop waits for room in a full ring before it answers
// the request itself.
constexpr std::chrono::milliseconds kRingPatience{10000};
// How long a promise handed to respondWith may stay pending.
constexpr std::chrono::milliseconds kRespondWithTimeout{5000};
constexpr size_t kScriptThreadStack = 16 * 1024 * 1024;
// Draining the engine's jobs again gives a promise of the entry module that
// waits only on other promises the chance to settle; past this the entry
// is taken never to finish.
constexpr int kEntryDrains = 64;

constexpr std::string_view kFailedToStart = "JSFailedToStart";

Ring& ring() {
  static Ring r;
  return r;
}

// A JavaScript string literal of `text` (the entry module's import paths).
std::string quoted(std::string_view text) {
  js_printer::BufferWriter context;
  js_printer::MemoryWriter writer(context);
  js_printer::printQuotedUTF8(writer, text, false);
  return std::string(writer.written());
}

class ScriptThread {
 public:
  explicit ScriptThread(const ScriptSettings& settings) : settings_(settings) {}

  void run() {
    if (!start()) {
      Output::flush();
      // Every routed request learns of it, none hangs.
      while (auto request = ring().take()) (*request)->sendInternalError(kFailedToStart);
      return;
    }
    serve();
  }

 private:
  bool start() {
    logger::Log log(logger::LogLevel::warn);
    auto made = VirtualMachine::init(settings_, log);
    if (!made.ok()) {
      (void)log.printForLogLevelFd(2);
      Output::prettyError<"<r>JavaScript VM failed to start: <red>{s}<r>\n">(errorName(made.error()));
      return false;
    }
    vm_ = std::move(*made);
    vm_->main = settings_.framework.server_entry_point;
    const std::string path = quoted(vm_->main);
    // No `export *` of the entry: nothing reads the namespace of qir:main,
    // and a server entry inside the node_modules bundle cannot be
    // re-exported whole.
    vm_->entry_text = "//Auto-generated file\nimport * as start from " + path + ";\n";

    JSContextRef ctx = vm_->context();
    LoadOutcome loaded = vm_->registry().load(kMainKey);
    for (int i = 0; i < kEntryDrains && loaded.status == LoadOutcome::Status::pending; ++i) {
      drainMicrotasks(ctx);
      loaded = vm_->registry().load(kMainKey);
    }
    if (loaded.status != LoadOutcome::Status::fulfilled) {
      Output::prettyError<"<r><red>JavaScript VM failed to start<r>\n">();
      if (loaded.status == LoadOutcome::Status::rejected) {
        defaultErrorHandler(ctx, loaded.value);
      } else {
        Output::prettyError<"<r>The server entry <b>{s}<r> never finished loading.\n">(std::string_view(vm_->main));
      }
      return false;
    }
    if (!vm_->bindings().hasAnyListener()) {
      Output::prettyError<
          "<r><red>error<r>: Framework didn't run <cyan>addEventListener(\"fetch\", callback)<r>, which means it can't "
          "accept HTTP requests.\nShutting down JS.\n">();
      return false;
    }
    js_ast::Store::reset();
    vm_->registry().snapshot();
    Output::flush();
    return true;
  }

  struct Pending {
    FetchEvent::Handle event;
    Clock::time_point deadline;
  };

  void serve() {
    JSContextRef ctx = vm_->context();
    while (true) {
      std::optional<Clock::time_point> deadline;
      for (const Pending& p : pending_) {
        if (!deadline || p.deadline < *deadline) deadline = p.deadline;
      }
      std::optional<std::unique_ptr<http::RequestContext>> request = ring().take(deadline);
      if (request) {
        FetchEvent::Handle event = FetchEvent::create(std::move(**request), settings_.origin);
        request->reset();
        DispatchResult result = dispatchFetch(ctx, *event);
        if (result == DispatchResult::awaiting && !event->answered())
          pending_.push_back({event, Clock::now() + kRespondWithTimeout});
        // Modules first imported for this request run afresh for the next.
        vm_->registry().reset();
        js_ast::Store::reset();
      }
      expirePending();
      Output::flush();
    }
  }

  // Answers the requests whose respondWith promise is pending past its
  // time; forgets those answered meanwhile.
  void expirePending() {
    const Clock::time_point now = Clock::now();
    std::vector<Pending> kept;
    for (Pending& p : pending_) {
      if (p.event->answered()) continue;
      if (p.deadline <= now) {
        p.event->answerTimedOut(vm_->context());
        continue;
      }
      kept.push_back(std::move(p));
    }
    pending_ = std::move(kept);
  }

  const ScriptSettings& settings_;
  std::unique_ptr<VirtualMachine> vm_;
  std::vector<Pending> pending_;
};

void* threadMain(void* arg) {
  std::unique_ptr<ScriptSettings> settings(static_cast<ScriptSettings*>(arg));
  Output::initThreadOutput();
  js_ast::Store::create();
  ScriptThread thread(*settings);
  thread.run();
  Output::flush();
  return nullptr;
}

Result<void> spawnThread(const ScriptSettings& settings) {
  auto record = std::make_unique<ScriptSettings>(settings);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return Error::SystemResources;
  pthread_attr_setstacksize(&attr, kScriptThreadStack);
  pthread_attr_setguardsize(&attr, 4096);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &threadMain, record.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return rc == EAGAIN ? Error::SystemResources : Error::Unexpected;
  record.release();
  pthread_detach(thread);
  return success();
}

// Main thread only.
bool g_started = false;
bool g_start_failed = false;

}  // namespace

void JavaScriptHandler::handOff(http::RequestContext& request, const ScriptSettings& settings) {
  if (!g_started) {
    g_started = true;
    if (settings.watcher && !settings.watcher->running()) (void)settings.watcher->start();
    Result<void> spawned = spawnThread(settings);
    if (!spawned.ok()) {
      g_start_failed = true;
      Output::prettyError<"<r>JavaScript VM failed to start: <red>{s}<r>\n">(errorName(spawned.error()));
    }
  }
  if (g_start_failed) {
    request.sendInternalError(kFailedToStart);
    return;
  }
  // The script thread writes its answer itself, at once.
  request.handOver();
  auto copy = std::make_unique<http::RequestContext>(request);
  if (!ring().put(copy, kRingPatience)) {
    // The script thread is stuck or far behind: the client hears so.
    request.controlled = false;
    (void)request.sendBody("HTTP/1.1 503 ERR\r\n", 503, "Error: ScriptThreadBusy");
  }
}

}  // namespace qir::jsc
