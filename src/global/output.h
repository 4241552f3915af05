#pragma once
// Console output of every thread: a per-thread record with buffered and
// direct writers over descriptors 1 and 2, the process-wide colour and
// buffering switches, and the template families that print through them.
//
//   Output::prettyln<" <r>Saved to ./{s}\n">(path);          // stdout, buffered
//   Output::prettyErrorln<"<r><red>error<r>: {s}">(name);     // stderr, direct
//   Output::printErrorln<"error: Unable to open \"{s}\": \"{s}\"">(p, e);
//
// The coloured and plain forms of a template are made at compile time;
// choosing one costs one test. The "ln" members add a line break unless the
// template already ends with one. Write errors on the console are ignored.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "global/error.h"
#include "global/fmt.h"
#include "global/writer.h"
#include "lock/mutex.h"

namespace qir::Output {

/// The output record of one thread.
struct ThreadOutput {
  BufferedWriter buffered_stdout{1};
  BufferedWriter buffered_stderr{2};
  FdWriter stdout_writer{1};
  FdWriter stderr_writer{2};
};

/// Templates are written in their coloured form (else plain).
inline std::atomic<bool> enable_ansi_colors{true};
/// `prettyln` writes into the buffered standard output (else directly).
inline std::atomic<bool> enable_buffering{true};
/// The colour test has run in this process.
inline std::atomic<bool> stdout_stream_set{false};
/// Wall-clock nanoseconds of the program start. Written once by `main`
/// before any other thread exists, read-only afterwards.
inline __int128 start_time = 0;

/// This thread's record (valid after `initThreadOutput`).
ThreadOutput& source();
/// Whether this thread has set up its output.
bool sourceSet();

/// Sets up this thread's output; the first call in the process also runs
/// the colour test (`isColorTerminal`).
void initThreadOutput();

/// Standard error is a terminal and TERM is not "dumb" (unset counts as
/// colour). `term` is TERM's value, or null when unset.
bool isColorTerminal(bool stderr_is_tty, const char* term);
/// The colour test on the real descriptor 2 and environment.
bool stderrSupportsColor();

/// Writes out this thread's buffered standard output, then its buffered
/// standard error; nothing on a thread that never set up its output.
void flush();

/// Whether templates print in colour right now.
inline bool colors() { return enable_ansi_colors.load(std::memory_order_relaxed); }

/// The writers of this thread, set up on first use.
Writer& stdoutWriter();        ///< buffered or direct by `enable_buffering`
Writer& stderrDirect();
BufferedWriter& stdoutBuffered();

namespace detail {
template <FixedString T>
constexpr bool endsWithNewline() {
  auto v = T.view();
  return !v.empty() && v.back() == '\n';
}
template <FixedString T, class... A>
void writeTemplate(Writer& w, bool colors, bool newline, const A&... args) {
  (void)format(w, prettyForm<T>(colors), args...);
  if (newline && !endsWithNewline<T>()) (void)w.writeByte('\n');
}
}  // namespace detail

/// A template to standard output (buffered when `enable_buffering`).
template <FixedString T, class... A>
void pretty(const A&... args) {
  detail::writeTemplate<T>(stdoutWriter(), colors(), false, args...);
}
template <FixedString T, class... A>
void prettyln(const A&... args) {
  detail::writeTemplate<T>(stdoutWriter(), colors(), true, args...);
}
/// A template straight to standard error.
template <FixedString T, class... A>
void prettyError(const A&... args) {
  detail::writeTemplate<T>(stderrDirect(), colors(), false, args...);
}
template <FixedString T, class... A>
void prettyErrorln(const A&... args) {
  detail::writeTemplate<T>(stderrDirect(), colors(), true, args...);
}
/// A format without tags straight to standard error.
template <FixedString T, class... A>
void printError(const A&... args) {
  (void)format(stderrDirect(), T.view(), args...);
}
template <FixedString T, class... A>
void printErrorln(const A&... args) {
  Writer& w = stderrDirect();
  (void)format(w, T.view(), args...);
  if (!detail::endsWithNewline<T>()) (void)w.writeByte('\n');
}
/// A format without tags to standard output.
template <FixedString T, class... A>
void print(const A&... args) {
  (void)format(stdoutWriter(), T.view(), args...);
}

/// Templates known only at run time (tags handled at each call).
template <class... A>
void prettyErrorlnDynamic(std::string_view tmpl, const A&... args) {
  std::string form = prettyFmt(tmpl, colors());
  (void)format(stderrDirect(), form, args...);
  if (form.empty() || form.back() != '\n') (void)stderrDirect().writeByte('\n');
}
template <class... A>
void prettylnDynamic(std::string_view tmpl, const A&... args) {
  std::string form = prettyFmt(tmpl, colors());
  (void)format(stdoutWriter(), form, args...);
  if (form.empty() || form.back() != '\n') (void)stdoutWriter().writeByte('\n');
}

/// "<r><d>[<b>{d:>.2}ms<r><d>]<r>" to standard error: "[12.35ms]" plain.
void printElapsed(double ms);

/// The lock of the standard error-logging facility.
inline Mutex stderr_mutex;

/// "error: {s}\n" with the error's name, straight to descriptor 2 under
/// `stderr_mutex`: the last line `main` prints for an error.
void printErrorName(Error e);

}  // namespace qir::Output
