#pragma once
// The rebuild of one watched file for a hot-reload client: the client names
// the file by its watch id, and a build thread builds it into memory with a
// private copy of the server's bundler (same settings, file system and
// resolver caches; its own linker and log). Nothing is written to disk; the
// file's text and the module text stay in the room the thread lends the
// build until its next one.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bundler/bundler.h"
#include "global/error.h"
#include "js_printer/writer.h"
#include "logger/logger.h"
#include "watcher/watcher.h"

namespace qir::http {

/// What a build command produced.
struct BuildOutcome {
  bool success = false;
  uint32_t id = 0;
  uint32_t from_timestamp = 0;
  /// The wire loader (the loader's value plus one), 0 for none.
  uint8_t loader = 0;
  /// Relative to the project's top-level directory.
  std::string module_path;
  /// The module text of a success.
  std::string_view module_text;
  /// The encoded log of a failure (warnings, errors, messages); empty for
  /// none.
  std::string encoded_log;
  uint32_t completed_timestamp = 0;
  uint32_t line_count = 0;
  /// Why a failure without messages in its log failed, for the terminal.
  std::string cause;
};

class WatchBuilder {
 public:
  /// What a build fills and what is kept for the next (whoever's builder
  /// it is): the file's text, the module text, the joined stylesheets'
  /// lists. A build thread's own, so that a crowd of clients keeps what
  /// the threads keep, not what each client's last build left.
  struct Room {
    js_printer::BufferWriter output;
    std::string input;
    css_scanner::CSSBundleLists css_lists;
  };

  /// A builder over a copy of `server`, made on the thread that uses
  /// `server`; `start_ns` is the server's start on the monotonic clock.
  /// The modules it builds run from memory, where a root-relative import has
  /// no base: they import by absolute URLs of `page_host` (the host the
  /// page's client connected to), or of the server's address when that is
  /// no plain host name.
  static Result<std::unique_ptr<WatchBuilder>> make(const bundler::Bundler& server, watcher::Watcher& watcher,
                                                    uint64_t start_ns, std::string_view page_host = {});
  WatchBuilder(const WatchBuilder&) = delete;
  WatchBuilder& operator=(const WatchBuilder&) = delete;

  /// Rebuilds the file watched under `id` for a command sent at
  /// `timestamp`, in `room` (the outcome's module text lies there). An
  /// unknown id, a file without a loader or a file that does not build is a
  /// failure outcome (with the file's path and log when there is a file,
  /// and its cause); an error (a link that cannot go on, no memory) ends
  /// the client. A file written while it is read is built again once it
  /// holds still.
  Result<BuildOutcome> build(uint32_t id, uint32_t timestamp, Room& room);

  /// The messages of the last build.
  const logger::Log& log() const { return log_; }

  /// Milliseconds since the server started, truncated to 32 bits.
  uint32_t timestamp() const;

 private:
  WatchBuilder(watcher::Watcher& watcher, uint64_t start_ns) : watcher_(watcher), start_ns_(start_ns) {}

  using Item = watcher::Watcher::OpenedFile;
  Result<BuildOutcome> buildOpened(const Item& item, BuildOutcome& outcome, Room& room);
  /// The failure of a listed file that cannot be opened.
  Result<void> readFailure(uint32_t id, Error error, BuildOutcome& outcome);
  /// Builds the module or joins the stylesheet of `item` into `outcome`.
  Result<void> rebuild(const Item& item, BuildOutcome& outcome, Room& room);
  /// Turns the outcome into a failure carrying the log (`why` is the cause
  /// when the log says none).
  Result<void> fail(BuildOutcome& outcome, Error why = Error::None);

  logger::Log log_{logger::LogLevel::warn};
  std::unique_ptr<bundler::Bundler> bundler_;
  watcher::Watcher& watcher_;
  /// The name the file's messages give it.
  std::string name_;
  uint64_t start_ns_;
  uint64_t build_count_ = 0;
};

}  // namespace qir::http
