#pragma once
// The debug notes of one resolution: what each step tried, indented by the
// nesting of the steps, collected only while the log is at level verbose and
// handed to the log as one message at the end of the resolution.

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "global/error.h"
#include "global/fmt.h"
#include "logger/logger.h"

namespace qir::resolver {

class DebugLogs {
 public:
  /// The text of the message that carries the notes; always empty.
  std::string what;
  /// One space per open nesting level.
  std::string indent;
  /// The notes in order, each prefixed with the indent of its time.
  std::vector<std::string> notes;

  /// Appends the indent followed by `text`.
  Result<void> addNote(std::string_view text);
  /// Formats `fmt` with `args` ("{s}" placeholders) and appends it; a note
  /// that cannot be made is dropped.
  template <class... A>
  void addNoteFmt(std::string_view fmt, const A&... args) {
    try {
      (void)addNote(formatString(fmt, args...));
    } catch (const std::bad_alloc&) {
    }
  }
  void increaseIndent() { indent.push_back(' '); }
  void decreaseIndent() {
    if (!indent.empty()) indent.pop_back();
  }

  /// Moves the notes into `log` as one message (kind verbose on success,
  /// debug on failure) when the log's level admits it; the notes are emptied
  /// either way, except after a success below level verbose.
  void flush(logger::Log& log, bool success);
};

}  // namespace qir::resolver
