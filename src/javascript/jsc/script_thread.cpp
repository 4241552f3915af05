#include "javascript/jsc/script_thread.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "global/fmt.h"
#include "global/output.h"
#include "javascript/jsc/bindings/error_printer.h"
#include "javascript/jsc/bindings/fetch_event.h"
#include "javascript/jsc/bindings/value.h"
#include "javascript/jsc/engine_exports.h"
#include "js_ast/store.h"
#include "js_printer/js_printer.h"

namespace qir::jsc {
namespace {

using Clock = std::chrono::steady_clock;

// How long a promise handed to respondWith may stay pending.
constexpr std::chrono::milliseconds kRespondWithTimeout{5000};
// A listener that has run this long holds the thread: requests that come
// meanwhile are answered at once rather than parked behind it.
constexpr std::chrono::milliseconds kStuckAfter{1000};
// The server loop never waits for room in the ring: a request that finds
// it full is answered 503 at once.
constexpr std::chrono::milliseconds kRingPatience{0};
// An answer at least this large is followed by a collection of the engine's
// heap, whose copy of the body is garbage then (a full collection costs
// little beside sending that much).
constexpr uint64_t kCollectAfterBody = 32 << 20;
constexpr size_t kScriptThreadStack = 16 * 1024 * 1024;
// Draining the engine's jobs again gives a promise of the entry module that
// waits only on other promises the chance to settle; past this the entry
// is taken never to finish.
constexpr int kEntryDrains = 64;

constexpr std::string_view kFailedToStart = "JSFailedToStart";

void answerBusy(http::Response& response) {
  http::sendError(response, 503, "ERR", "Error: ScriptThreadBusy", {});
}

// A JavaScript string literal of `text` (the entry module's import paths).
std::string quoted(std::string_view text) {
  js_printer::BufferWriter context;
  js_printer::MemoryWriter writer(context);
  js_printer::printQuotedUTF8(writer, text, false);
  return std::string(writer.written());
}

}  // namespace

class ScriptThread {
 public:
  explicit ScriptThread(JavaScriptHandler& handler)
      : handler_(handler), settings_(handler.settings_), limit_(handler.limit_) {}

  void run() {
    if (!start()) {
      limit_.end();
      Output::flush();
      // Every routed request learns of it, none hangs.
      while (auto request = handler_.ring_.take()) {
        http::Response answer;
        http::sendInternalError(answer, kFailedToStart);
        handler_.answerHandedOff(**request, std::move(answer));
      }
      return;
    }
    serve();
  }

 private:
  bool start() {
    auto made = VirtualMachine::init(settings_, log_);
    if (!made.ok()) {
      (void)log_.printForLogLevelFd(2);
      Output::prettyError<"<r>JavaScript VM failed to start: <red>{s}<r>\n">(errorName(made.error()));
      return false;
    }
    vm_ = std::move(*made);
    JSContextRef ctx = vm_->context();
    limit_.attach(ctx);
    vm_->limit = &limit_;
    vm_->bindings().stopped = [this] { return limit_.tripped() != ExecutionLimit::Reason::none; };
    // Requests parked before the listener counted as stuck hear so then,
    // not once the limit stops it.
    limit_.on_poll = [this] {
      if (handler_.stuck()) handler_.refuseParked();
    };
    vm_->main = settings_.framework.server_entry_point;
    const std::string path = quoted(vm_->main);
    // No `export *` of the entry: nothing reads the namespace of qir:main,
    // and a server entry inside the node_modules bundle cannot be
    // re-exported whole.
    vm_->entry_text = "//Auto-generated file\nimport * as start from " + path + ";\n";

    limit_.begin();
    LoadOutcome loaded = vm_->registry().load(kMainKey);
    for (int i = 0; i < kEntryDrains && loaded.status == LoadOutcome::Status::pending && !stopped(); ++i) {
      drainMicrotasks(ctx);
      loaded = vm_->registry().load(kMainKey);
    }
    if (loaded.status != LoadOutcome::Status::fulfilled || stopped()) {
      Output::prettyError<"<r><red>JavaScript VM failed to start<r>\n">();
      if (ExecutionLimit::Reason why = limit_.tripped(); why != ExecutionLimit::Reason::none) {
        Output::prettyError<"<r>{s}\n">(std::string_view(stopMessage(why, "The server entry " + vm_->main)));
      } else if (loaded.status == LoadOutcome::Status::rejected) {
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
    js_ast::StoreScope::releaseLeftovers();
    vm_->registry().snapshot();
    limit_.end();
    Output::flush();
    return true;
  }

  bool stopped() const { return limit_.tripped() != ExecutionLimit::Reason::none; }

  std::string stopMessage(ExecutionLimit::Reason why, std::string_view what) const {
    const ExecutionLimit::Bounds& b = limit_.bounds();
    if (why == ExecutionLimit::Reason::time) {
      const auto ms = static_cast<uint64_t>(b.time.count());
      if (ms % 1000 == 0) return formatString("{s} ran longer than {d} s and was stopped", what, ms / 1000);
      return formatString("{s} ran longer than {d} ms and was stopped", what, ms);
    }
    return formatString("{s} used more than {d} MiB of memory and was stopped", what, b.memory >> 20);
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
      std::optional<std::unique_ptr<http::Request>> request = handler_.ring_.take(deadline);
      if (request) {
        limit_.begin();
        FetchEvent::Handle event = FetchEvent::create(std::move(**request), handler_.mailbox_, settings_.origin);
        request->reset();
        // The listeners and the jobs they queue hold the thread, before
        // their answer and after it alike.
        handler_.in_listener_.store(true, std::memory_order_relaxed);
        DispatchResult result = dispatchFetch(ctx, *event);
        handler_.in_listener_.store(false, std::memory_order_relaxed);
        if (ExecutionLimit::Reason why = limit_.tripped(); why != ExecutionLimit::Reason::none) {
          answerStopped(*event, why);
        } else if (result == DispatchResult::awaiting && !event->answered()) {
          pending_.push_back({event, Clock::now() + kRespondWithTimeout});
        }
        // A large body's engine string is garbage once sent: collected now,
        // before the next request makes another.
        if (event->sent_body_bytes >= kCollectAfterBody) JSSynchronousGarbageCollectForDebugging(ctx);
        // Modules first imported for this request run afresh for the next.
        vm_->registry().reset();
        js_ast::StoreScope::releaseLeftovers();
        limit_.end();
      }
      expirePending();
      Output::flush();
    }
  }

  // The engine ended a listener that passed a limit: its request hears why,
  // and so does the terminal.
  void answerStopped(FetchEvent& event, ExecutionLimit::Reason why) {
    const http::Request& request = event.request();
    std::string message = stopMessage(
        why, "The fetch listener for " + std::string(request.rawMethod()) + " " + std::string(request.rawTarget()));
    Output::prettyError<"<r><red>error<r>: {s}\n">(std::string_view(message));
    event.answerInternalError(message);
    JSContextRef ctx = vm_->context();
    // What the stopped work held (a chain of jobs piles up promises as fast
    // as buffers) is garbage now; collected at once, so that the memory
    // goes back and the next request does not start over the ceiling: the
    // engine's own collections wait for allocation, which an idle thread
    // does not do.
    JSSynchronousGarbageCollectForDebugging(ctx);
    // An ending that came while the engine ran its queued jobs waits for the
    // next entry into the engine: that is this empty script, not the next
    // request's listener.
    for (int i = 0; i < 3; ++i) {
      limit_.begin();
      if (!evaluateScript(ctx, "").threw && !stopped()) break;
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

  JavaScriptHandler& handler_;
  const ScriptSettings& settings_;
  ExecutionLimit& limit_;
  /// The machine's bundler and resolvers report here for its whole life.
  logger::Log log_{logger::LogLevel::warn};
  std::unique_ptr<VirtualMachine> vm_;
  std::vector<Pending> pending_;
};

namespace {

void* threadMain(void* arg) {
  JavaScriptHandler& handler = *static_cast<JavaScriptHandler*>(arg);
  Output::initThreadOutput();
  ScriptThread thread(handler);
  thread.run();
  Output::flush();
  return nullptr;
}

Result<void> spawnThread(JavaScriptHandler& handler) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return Error::SystemResources;
  pthread_attr_setstacksize(&attr, kScriptThreadStack);
  pthread_attr_setguardsize(&attr, 4096);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &threadMain, &handler);
  pthread_attr_destroy(&attr);
  if (rc != 0) return rc == EAGAIN ? Error::SystemResources : Error::Unexpected;
  pthread_detach(thread);
  return success();
}

}  // namespace

JavaScriptHandler::JavaScriptHandler(ScriptSettings settings, http::Mailbox& mailbox)
    : settings_(std::move(settings)), mailbox_(mailbox), limit_(settings_.limits) {}

http::Outcome JavaScriptHandler::handOff(const http::Request& request, http::Response& response) {
  if (!started_) {
    started_ = true;
    if (settings_.watcher && !settings_.watcher->running()) (void)settings_.watcher->start();
    Result<void> spawned = spawnThread(*this);
    if (!spawned.ok()) {
      start_failed_ = true;
      Output::prettyError<"<r>JavaScript VM failed to start: <red>{s}<r>\n">(errorName(spawned.error()));
    }
  }
  if (start_failed_) {
    http::sendInternalError(response, kFailedToStart);
    return http::Outcome::answered;
  }
  if (stuck()) {
    answerBusy(response);
    refuseParked();
    return http::Outcome::answered;
  }
  // The script thread's answer goes back to the server loop, which sends it.
  auto copy = std::make_unique<http::Request>(request);
  if (!ring_.put(copy, kRingPatience)) {
    answerBusy(response);
    return http::Outcome::answered;
  }
  return http::Outcome::handed_over;
}

void JavaScriptHandler::answerHandedOff(const http::Request& request, http::Response answer) {
  mailbox_.answer(request.connection, std::move(answer));
}

bool JavaScriptHandler::stuck() const {
  return in_listener_.load(std::memory_order_relaxed) && limit_.busyFor() > kStuckAfter;
}

void JavaScriptHandler::refuseParked() {
  // A listener holds the thread until the execution limit stops it: the
  // requests parked behind it hear so now.
  for (std::unique_ptr<http::Request>& parked : ring_.takeAll()) {
    http::Response answer;
    answerBusy(answer);
    answerHandedOff(*parked, std::move(answer));
  }
}

}  // namespace qir::jsc
