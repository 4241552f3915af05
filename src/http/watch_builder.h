#pragma once
// The rebuild of one watched file for a hot-reload client: the client names
// the file by its watch id, and its thread builds it into memory with a
// private copy of the server's bundler (same settings, file system and
// resolver caches; its own linker, log and buffers). Nothing is written to
// disk; the module text stays in the builder's buffer until the next build.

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
  /// `timestamp`. An unknown id, a file without a loader or a file that
  /// does not build is a failure outcome (with the file's path and log when
  /// there is a file, and its cause); an error (a link that cannot go on,
  /// no memory) ends the client. A file written while it is read is built
  /// again once it holds still.
  Result<BuildOutcome> build(uint32_t id, uint32_t timestamp);

  /// The messages of the last build.
  const logger::Log& log() const { return log_; }

  /// Milliseconds since the server started, truncated to 32 bits.
  uint32_t timestamp() const;

 private:
  WatchBuilder(watcher::Watcher& watcher, uint64_t start_ns) : watcher_(watcher), start_ns_(start_ns) {}

  using Item = watcher::Watcher::OpenedFile;
  Result<BuildOutcome> buildOpened(const Item& item, BuildOutcome& outcome);
  /// The failure of a listed file that cannot be opened.
  Result<void> readFailure(uint32_t id, Error error, BuildOutcome& outcome);
  /// Builds the module or joins the stylesheet of `item` into `outcome`.
  Result<void> rebuild(const Item& item, BuildOutcome& outcome);
  /// Turns the outcome into a failure carrying the log (`why` is the cause
  /// when the log says none).
  Result<void> fail(BuildOutcome& outcome, Error why = Error::None);

  logger::Log log_{logger::LogLevel::warn};
  std::unique_ptr<bundler::Bundler> bundler_;
  watcher::Watcher& watcher_;
  js_printer::BufferWriter output_;
  /// The file's text, and the name its messages give it.
  std::string input_;
  std::string name_;
  css_scanner::CSSBundleLists css_lists_;
  uint64_t start_ns_;
  uint64_t build_count_ = 0;
};

}  // namespace qir::http
