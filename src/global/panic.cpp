#include "global/panic.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "global/backtrace.h"

namespace qir {

namespace {

/// Serialises the reports of concurrent panics so they do not interleave.
std::mutex panic_mutex;
/// This thread is printing a panic report.
thread_local bool panicking = false;
std::atomic<bool> abort_handler_installed{false};
Global::ProcessArgs process_args;

void writeRaw(std::string_view s) { (void)writeAllToFd(2, s); }

}  // namespace

[[noreturn]] void panic(std::string_view message) {
  if (panicking) {
    writeRaw("Panicked during a panic. Aborting.\n");
    // Straight to the default action: a handler that panicked again would
    // otherwise be re-entered by abort() without end.
    signal(SIGABRT, SIG_DFL);
    abort();
  }
  panicking = true;
  if (PanicState* state = Global::Singleton.load()) {
    if (Output::sourceSet()) Output::flush();
    state->panic_count.fetch_add(1);
  }
  {
    // Held until the process is gone: a second thread that panics meanwhile
    // waits here instead of printing a report of its own.
    panic_mutex.lock();
    char head[64];
    FixedBufferWriter w(head, sizeof head);
    (void)format(w, "thread {} panic: ", static_cast<int64_t>(syscall(SYS_gettid)));
    writeRaw(w.written());
    writeRaw(message);
    writeRaw("\n");
    writeBacktrace(2);
  }
  abort();
}

namespace Global {

[[noreturn]] void crash() {
  Output::flush();
  _exit(1);
}

std::string_view crashLine(bool colors) {
  return colors ? PrettyForm<"<r><red>Qir will crash now<r> \xF0\x9F\x98\xAD\xF0\x9F\x98\xAD\xF0\x9F\x98\xAD\n",
                             true>::value
                : std::string_view("Qir has crashed :'(\n");
}

void global_signal_handler_fn(int) {
  // Rebuild this thread's output: what waits in its buffers is dropped.
  Output::initThreadOutput();
  writeRaw(crashLine(Output::colors()));
  _exit(6);
}

void installAbortHandler() {
  bool expected = false;
  if (!abort_handler_installed.compare_exchange_strong(expected, true)) return;
  warmUpBacktrace();
  struct sigaction act {};
  act.sa_handler = global_signal_handler_fn;
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;
  sigaction(SIGABRT, &act, nullptr);
}

void setProcessArgs(int argc, char** argv, char** envp) {
  process_args.argc = argc;
  process_args.argv = argv;
  process_args.environ_ptr = envp;
  size_t n = 0;
  if (envp)
    while (envp[n]) ++n;
  process_args.environ_len = n;
}

const ProcessArgs& processArgs() { return process_args; }

}  // namespace Global
}  // namespace qir
