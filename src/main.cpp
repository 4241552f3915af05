// The qir executable: sets up the process (arguments, console output, the
// colour decision, the start time, the process log, the panic record and
// the bundle reader),
// runs the command line, and turns its error into "error: <name>" and exit
// status 1.

#include <new>

#if QIR_USE_MIMALLOC
#include <mimalloc.h>
#endif

#include "cli/command.h"
#include "global/error.h"
#include "global/output.h"
#include "global/panic.h"
#include "logger/logger.h"
#include "platform/time.h"

namespace {

int finish(qir::Result<void> result) {
  if (qir::Output::sourceSet()) qir::Output::flush();
  if (result.ok()) return 0;
  // Straight to descriptor 2, under the lock of the error-logging facility.
  qir::Output::printErrorName(result.error());
  return 1;
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  using namespace qir;
#if QIR_USE_MIMALLOC
  // A thread that ends (a hot-reload client's builds, a bundle worker)
  // gives its pages back instead of leaving them resident until another
  // thread takes them over: a server open all day keeps the memory it had.
  mi_option_set(mi_option_abandoned_page_decommit, 1);
#endif
  Global::setProcessArgs(argc, argv, envp);
  // The first set-up in the process also decides whether colours are used.
  Output::initThreadOutput();
  Output::start_time = platform::wallClockNanos();

  // The process log lives until the process ends.
  auto* log = new (std::nothrow) logger::Log(logger::LogLevel::warn);
  if (!log) return finish(Error::OutOfMemory);

  PanicState panic_state;
  panic_state.log = log;
  Global::Singleton.store(&panic_state);

  return finish(cli::Command::start(*log));
}
