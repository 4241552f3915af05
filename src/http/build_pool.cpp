#include "http/build_pool.h"

#include <unistd.h>

#include "global/output.h"
#include "platform/thread.h"

namespace qir::http {
namespace {

// A thread beyond the first that has had no command for this long ends,
// and with it what its builds kept.
constexpr std::chrono::seconds kIdleThreadTime{10};

}  // namespace

class BuildPool::Queue {
 public:
  Queue(uint64_t connection, std::unique_ptr<WatchBuilder> builder)
      : connection(connection), builder(std::move(builder)) {}

  const uint64_t connection;
  const std::unique_ptr<WatchBuilder> builder;
  // Under the pool's lock:
  std::deque<BuildCommand> commands;
  /// On the ready list, or built for by a thread: a client's commands are
  /// built one at a time, in order.
  bool scheduled = false;
  bool closed = false;
};

struct BuildPool::State {
  State(Mailbox& mailbox, Step step, unsigned max_threads)
      : mailbox(mailbox), step(step), max_threads(std::max(max_threads, 1u)) {}

  Mailbox& mailbox;
  const Step step;
  const unsigned max_threads;
  std::mutex mutex;
  /// A command for a waiting thread, or the stop.
  std::condition_variable wake;
  /// A thread ended.
  std::condition_variable ended;
  /// The clients whose next command waits, each once, in turn.
  std::deque<std::shared_ptr<Queue>> ready;
  unsigned threads = 0;
  /// Threads waiting for a command, and the wake-ups given to them.
  unsigned idle = 0;
  unsigned wakeups = 0;
  /// Threads past their work, letting go of what they kept.
  unsigned ending = 0;
  /// Queues not closed: while there are none, no thread waits for work.
  size_t open_queues = 0;
  bool stopping = false;

  /// The client's builds end (once).
  void closeLocked(Queue& queue) {
    queue.commands.clear();
    if (queue.closed) return;
    queue.closed = true;
    // With no client left, the threads end now and give back what they keep.
    if (--open_queues == 0) wake.notify_all();
  }
};

BuildPool::BuildPool(Mailbox& mailbox, Step step, unsigned max_threads)
    : state_(std::make_shared<State>(mailbox, step, max_threads)) {}

BuildPool::~BuildPool() {
  State& s = *state_;
  std::unique_lock<std::mutex> hold(s.mutex);
  s.stopping = true;
  s.ready.clear();
  s.wake.notify_all();
  s.ended.wait(hold, [&] { return s.threads == 0 && s.ending == 0; });
}

std::shared_ptr<BuildPool::Queue> BuildPool::open(uint64_t connection, std::unique_ptr<WatchBuilder> builder) {
  auto queue = std::make_shared<Queue>(connection, std::move(builder));
  std::lock_guard<std::mutex> hold(state_->mutex);
  ++state_->open_queues;
  return queue;
}

bool BuildPool::post(const std::shared_ptr<Queue>& queue, const BuildCommand& command) {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    if (queue->closed || s.stopping) return true;
    queue->commands.push_back(command);
    if (queue->scheduled) return true;
    queue->scheduled = true;
    s.ready.push_back(queue);
    if (s.idle > s.wakeups) {
      ++s.wakeups;
      s.wake.notify_one();
      return true;
    }
    // A busy thread takes it after its build.
    if (s.threads >= s.max_threads) return true;
    ++s.threads;
  }
  auto thread = platform::Thread::spawn([state = state_] { work(state); });
  if (thread.ok()) {
    thread->detach();
    return true;
  }
  std::lock_guard<std::mutex> hold(s.mutex);
  --s.threads;
  // Another thread takes it in turn; with none, nothing ever would.
  return s.threads > 0;
}

void BuildPool::close(Queue& queue) {
  std::lock_guard<std::mutex> hold(state_->mutex);
  state_->closeLocked(queue);
  // Waiting in turn: it leaves the list. Built for: the thread lets it go.
  if (std::erase_if(state_->ready, [&](const std::shared_ptr<Queue>& q) { return q.get() == &queue; }) > 0)
    queue.scheduled = false;
}

void BuildPool::work(std::shared_ptr<State> state) {
  State& s = *state;
  Output::enable_ansi_colors.store(::isatty(2) == 1, std::memory_order_relaxed);
  {
    BuildRoom room;
    serve(s, room);
  }
  // What the thread kept is let go (the node stores as it ends, just
  // after): the loop gives the pages back, which it would not do of itself
  // for a thread that is gone.
  Delivery end;
  end.kind = Delivery::Kind::let_go;
  s.mailbox.post(std::move(end));
  std::lock_guard<std::mutex> hold(s.mutex);
  --s.ending;
  s.ended.notify_all();
}

void BuildPool::serve(State& s, BuildRoom& room) {
  std::unique_lock<std::mutex> hold(s.mutex);
  while (!s.stopping) {
    if (s.ready.empty()) {
      ++s.idle;
      const bool woken = s.wake.wait_for(
          hold, kIdleThreadTime, [&] { return s.stopping || s.wakeups > 0 || s.open_queues == 0; });
      --s.idle;
      if (s.wakeups > 0) {
        --s.wakeups;
        continue;
      }
      // A thread that has had nothing to do for a while ends, but for one
      // while any client may send a command.
      if (s.ready.empty() && (s.open_queues == 0 || (!woken && s.threads > 1))) break;
      continue;
    }
    std::shared_ptr<Queue> queue = std::move(s.ready.front());
    s.ready.pop_front();
    const BuildCommand command = queue->commands.front();
    queue->commands.pop_front();
    hold.unlock();
    const bool built = answer(s, *queue, command, room);
    hold.lock();
    if (!built) s.closeLocked(*queue);
    if (!queue->closed && !queue->commands.empty()) {
      s.ready.push_back(std::move(queue));
      continue;
    }
    queue->scheduled = false;
    if (!queue->closed) {
      // The client holds it too (it closes its builds before it lets go,
      // which waits for this lock): this is not the last hold.
      queue.reset();
      continue;
    }
    // The builder was made on the loop's thread and goes there, so that the
    // loop gives its pages back (freed here, they would stay resident until
    // the loop's allocations came upon them).
    hold.unlock();
    Delivery last;
    last.kind = Delivery::Kind::let_go;
    last.keeper = std::move(queue);
    s.mailbox.post(std::move(last));
    hold.lock();
  }
  // Counted as ending until its memory is let go: the pool's end waits.
  --s.threads;
  ++s.ending;
}

bool BuildPool::answer(State& s, Queue& queue, const BuildCommand& command, BuildRoom& room) {
  std::optional<std::string> frame = s.step(*queue.builder, command, room);
  Delivery answer;
  answer.connection = queue.connection;
  if (frame) {
    answer.kind = Delivery::Kind::frame;
    answer.bytes = std::move(*frame);
  } else {
    // A build error ends the client: the browser reconnects.
    answer.kind = Delivery::Kind::end_client;
  }
  s.mailbox.post(std::move(answer));
  return frame.has_value();
}

}  // namespace qir::http
