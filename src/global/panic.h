#pragma once
// The ways the program stops: a panic on a broken internal invariant (a
// report with a stack trace, then abort), `Global::crash` for a fatal
// user-facing error (exit status 1), and the abort-signal handler that turns
// an abort after the engine has started into "Qir has crashed :'(" and exit
// status 6.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "global/fmt.h"
#include "global/output.h"

namespace qir {
namespace logger {
class Log;
}

/// The panic record made by the program entry.
struct PanicState {
  std::atomic<uint64_t> panic_count{0};
  bool flag = false;
  logger::Log* log = nullptr;
};

/// The root panic handler: when `Global::Singleton` is set, flushes this
/// thread's output (when set up) and counts the panic; then prints
/// "thread {} panic: " with the message and a stack trace to standard error
/// and aborts. A panic during a panic prints
/// "Panicked during a panic. Aborting.\n" and aborts at once.
[[noreturn]] void panic(std::string_view message);

namespace Global {

/// The process panic record; null until the program entry sets it.
inline std::atomic<PanicState*> Singleton{nullptr};

/// Flushes the output streams and exits with status 1.
[[noreturn]] void crash();

/// Prints the template like `Output::prettyErrorln`, flushes, then panics
/// with the plain form of the same message.
template <FixedString T, class... A>
[[noreturn]] void panic(const A&... args) {
  Output::prettyErrorln<T>(args...);
  Output::flush();
  std::string plain = formatString(PrettyForm<T, false>::value, args...);
  // The report adds its own line break.
  if (!plain.empty() && plain.back() == '\n') plain.pop_back();
  qir::panic(plain);
}

/// The abort-signal handler: rebuilds this thread's output, writes the crash
/// line for the colour setting and exits with status 6.
void global_signal_handler_fn(int sig);

/// Installs `global_signal_handler_fn` for SIGABRT (no flags, empty mask).
/// Only the first call in the process installs it.
void installAbortHandler();

/// The crash line for the colour setting: "Qir has crashed :'(\n" plain,
/// the red "Qir will crash now" line with three crying faces in colour.
std::string_view crashLine(bool colors);

/// The process arguments and environment, stored by the program entry.
struct ProcessArgs {
  int argc = 0;
  char** argv = nullptr;
  /// NAME=VALUE entries, `environ_len` of them before the null terminator.
  char** environ_ptr = nullptr;
  size_t environ_len = 0;
};
/// Stores argv and the environment; counts the environment entries.
void setProcessArgs(int argc, char** argv, char** envp);
const ProcessArgs& processArgs();

}  // namespace Global
}  // namespace qir
