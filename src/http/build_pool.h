#pragma once
// The rebuilds of every hot-reload client: a few threads (one per
// processor, at most 8) take the clients' build commands in turn, each
// client's in the order it sent them. A build holds its file, its syntax
// tree, its output and its reply, and its thread keeps what the build
// leaves (the node stores, the room of WatchBuilder) for the next one: any
// number of clients takes what this many threads take, where a thread of
// each client's own kept its last build's memory for as long as the client
// stayed. A thread is made when a command waits and no thread is free; all
// but one end once they have had nothing to do for a while, and that one
// when no client is left.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "http/mailbox.h"
#include "http/watch_builder.h"
#include "string_mutable/mutable_string.h"

namespace qir::http {

/// How many build threads a server has at most: one per processor, at most 8.
inline unsigned buildThreadCount() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

/// A build command of a hot-reload client.
struct BuildCommand {
  uint32_t timestamp = 0;
  uint32_t id = 0;
};

/// What a build thread keeps from one build to the next and lends to each.
struct BuildRoom {
  WatchBuilder::Room builder;
  /// The reply's message, before the module text.
  MutableString message;
};

class BuildPool {
 public:
  /// One build for a client, on a build thread: the frame that answers it,
  /// or none when the client is to end.
  using Step = std::optional<std::string> (*)(WatchBuilder& builder, const BuildCommand& command, BuildRoom& room);

  /// One client's builds: its builder and the commands not started yet.
  class Queue;

  /// Frames go to `mailbox`, made by `step`.
  BuildPool(Mailbox& mailbox, Step step, unsigned max_threads = buildThreadCount());
  BuildPool(const BuildPool&) = delete;
  BuildPool& operator=(const BuildPool&) = delete;
  /// Drops the commands not started and waits for the builds under way.
  ~BuildPool();

  /// The builds of the client on `connection`, with `builder`, which was
  /// made on the loop's thread and is let go there.
  std::shared_ptr<Queue> open(uint64_t connection, std::unique_ptr<WatchBuilder> builder);
  /// Adds a command to the client's; false when no thread could take it
  /// (none could be made).
  bool post(const std::shared_ptr<Queue>& queue, const BuildCommand& command);
  /// The client ends: its commands not started are dropped; a build under
  /// way finishes and its frame is posted all the same (the loop drops it).
  void close(Queue& queue);

 private:
  struct State;
  /// A build thread.
  static void work(std::shared_ptr<State> state);
  /// Builds the clients' commands in turn while there are any; returns
  /// when the thread is to end.
  static void serve(State& state, BuildRoom& room);
  /// Builds `command` and posts its frame (or the client's end): false
  /// when the client is to end.
  static bool answer(State& state, Queue& queue, const BuildCommand& command, BuildRoom& room);

  /// Shared with the threads, which may outlive the pool by the moment
  /// their last lock takes.
  std::shared_ptr<State> state_;
};

}  // namespace qir::http
