/*
 * Keeps one output record per thread in thread-local bytes and hands out its writers. The writer
 * accessors go through source(), which builds the record on first use, while flush() leaves a
 * thread without one alone. The first set-up in the process also settles the colour switch that
 * the threads share.
 */
#include "global/output.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

namespace qir::Output {

namespace {

// The record is built in place on first set-up and never destroyed: output
// may still be flushed from exit paths after thread-local destructors ran.
alignas(ThreadOutput) thread_local unsigned char tls_storage[sizeof(ThreadOutput)];
thread_local bool tls_source_set = false;

}  // namespace

ThreadOutput& source() {
  if (!tls_source_set) initThreadOutput();
  return *std::launder(reinterpret_cast<ThreadOutput*>(tls_storage));
}

bool sourceSet() { return tls_source_set; }

bool isColorTerminal(bool stderr_is_tty, const char* term) {
  if (!stderr_is_tty) return false;
  return term == nullptr || strcmp(term, "dumb") != 0;
}

bool stderrSupportsColor() { return isColorTerminal(isatty(2) == 1, getenv("TERM")); }

void initThreadOutput() {
  // On a thread already set up, this builds a fresh record over the old one without destroying it,
  // so bytes still buffered are lost.
  new (tls_storage) ThreadOutput();
  tls_source_set = true;
  bool expected = false;
  // The exchange succeeds once per process, so later set-ups leave the colour switch as it is.
  if (stdout_stream_set.compare_exchange_strong(expected, true)) {
    enable_ansi_colors.store(stderrSupportsColor(), std::memory_order_relaxed);
  }
}

void flush() {
  if (!tls_source_set) return;
  ThreadOutput& out = *std::launder(reinterpret_cast<ThreadOutput*>(tls_storage));
  (void)out.buffered_stdout.flush();
  (void)out.buffered_stderr.flush();
}

Writer& stdoutWriter() {
  ThreadOutput& out = source();
  if (enable_buffering.load(std::memory_order_relaxed)) return out.buffered_stdout;
  return out.stdout_writer;
}

Writer& stderrDirect() { return source().stderr_writer; }

BufferedWriter& stdoutBuffered() { return source().buffered_stdout; }

void printErrorName(Error e) {
  MutexGuard guard(stderr_mutex);
  // A local writer prints the line without needing this thread's record.
  FdWriter w(2);
  (void)format(w, "error: {s}\n", errorName(e));
}

void printElapsed(double ms) { prettyError<"<r><d>[<b>{d:>.2}ms<r><d>]<r>">(ms); }

}  // namespace qir::Output
