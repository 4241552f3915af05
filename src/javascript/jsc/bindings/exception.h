#pragma once
// A thrown value described in plain records that the error printer shows
// without calling back into the engine: its kind, name and message, the
// stack frames with their URLs and positions, and the source lines around
// the place of the error.
//
// The public engine interface gives no frame objects: the frames are read
// from the error's `stack` text ("name@url:line:column" per line), and the
// source lines from the runtime's own copy of the evaluated text
// (`Bindings::source_text`). The engine reports the column of the failing
// operation (after `bar` in `bar.baz()`); the marked expression is the name
// ending there, or the token that starts there.

#include "javascript/jsc/engine_exports.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qir::jsc {

enum class StackFrameCode : uint8_t { none = 0, eval = 1, module = 2, function = 3, global = 4, wasm = 5, constructor = 6 };

/// Offsets count bytes of the frame's source text, columns bytes within
/// the line; -1 everywhere is an invalid position.
struct StackFramePosition {
  int32_t source_offset = -1;  ///< never written
  int32_t line = -1;           ///< zero-based
  int32_t line_start = -1;
  int32_t line_end = -1;
  int32_t column_start = -1;  ///< zero-based
  int32_t column_stop = -1;
  int32_t expression_start = -1;
  int32_t expression_stop = -1;

  bool isInvalid() const {
    return source_offset == -1 && line == -1 && line_start == -1 && line_end == -1 && column_start == -1 &&
           column_stop == -1 && expression_start == -1 && expression_stop == -1;
  }
};

struct StackFrame {
  std::string function_name;
  std::string source_url;
  StackFramePosition position;
  StackFrameCode code_type = StackFrameCode::none;
};

/// At most 24 frames and 6 source lines (the error line and 5 above it).
struct StackTrace {
  static constexpr size_t kMaxFrames = 24;
  static constexpr size_t kMaxLines = 6;

  std::array<std::string, kMaxLines> source_lines;
  std::array<int32_t, kMaxLines> source_line_numbers{-1, -1, -1, -1, -1, -1};  ///< one-based; -1: none
  uint8_t source_lines_len = kMaxLines;
  uint8_t source_lines_to_collect = kMaxLines;
  std::array<StackFrame, kMaxFrames> frames;
  uint8_t frames_len = kMaxFrames;  ///< capacity on input, frames filled on output
};

/// Kinds of `ScriptException::type`.
namespace error_type {
inline constexpr uint8_t kError = 0, kEvalError = 1, kRangeError = 2, kReferenceError = 3, kSyntaxError = 4,
                         kTypeError = 5, kURIError = 6, kAggregateError = 7, kOutOfMemory = 8,
                         kStackOverflow = 253, kUnknown = 255;
}

struct ScriptException {
  uint8_t type = error_type::kUnknown;
  uint16_t runtime_type = 0;  ///< type bits of the error's cause
  std::string name;
  std::string message;
  StackTrace stack;
  JSValueRef exception = nullptr;  ///< the error instance it was filled from
};

/// The text shown for a URL the engine evaluated. `first_line_prefix` bytes
/// (ASCII) at the start of line 1 are not the author's (a wrapper head kept
/// on line 1 so that line numbers stay exact): source lines and columns on
/// line 1 leave them out.
struct SourceText {
  SourceText(std::string_view t, size_t prefix = 0) : text(t), first_line_prefix(prefix) {}
  std::string_view text;
  size_t first_line_prefix = 0;
  /// Set when the engine ran a text printed from `text` (which is then what
  /// the author wrote): the engine's places are of `evaluated`, and
  /// `written_offset` gives the byte of `text` that a byte of `evaluated`
  /// came from, none for code of the printer's own.
  std::string_view evaluated;
  std::function<std::optional<size_t>(size_t evaluated_offset)> written_offset;
  /// The runtime's own code (its module loader): its frames are not shown.
  bool internal = false;
};

using SourceLookup = std::function<std::optional<SourceText>(std::string_view url)>;

/// Fills `out` from any thrown value: an error instance by its properties
/// and stack text, any other object by its own name, message, sourceURL and
/// line, a primitive by its string form.
void toScriptException(JSContextRef ctx, JSValueRef value, ScriptException& out, const SourceLookup& sources);

/// Fills `trace.frames` from an engine stack text (frames of native code are
/// skipped) and, for the first frame, its position and source lines.
void populateStackTrace(std::string_view stack_text, StackTrace& trace, const SourceLookup& sources);

/// Position and source lines of a 1-based line and column in `source`
/// (lines of `trace` only when `trace` is given).
void populateStackFramePosition(const SourceText& source, int32_t line, int32_t column, StackFramePosition& position,
                                StackTrace* trace);

}  // namespace qir::jsc
