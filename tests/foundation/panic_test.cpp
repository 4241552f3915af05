// Stopping: the root panic with its report and stack trace, the panic
// family, a panic during a panic, and the abort-signal handler. Each case
// runs in a fresh copy of this test binary.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <regex>
#include <thread>
#include <vector>
#include <string>

#include "global/output.h"
#include "global/panic.h"
#include "support/support.h"

namespace qir {
namespace {

PanicState panic_state;

void panicAgain(int) { qir::panic("again"); }

[[maybe_unused]] const bool kChildCase = [] {
  const char* which = getenv("QIR_PANIC_CHILD");
  if (!which) return false;
  std::string c = which;
  Output::initThreadOutput();
  if (c == "root") {
    Global::Singleton = &panic_state;
    Output::prettyln<"pending">();
    qir::panic("sentinel mismatch");
  } else if (c == "root_no_singleton") {
    Output::prettyln<"pending">();
    qir::panic("sentinel mismatch");
  } else if (c == "root_with_handler") {
    Global::installAbortHandler();
    qir::panic("sentinel mismatch");
  } else if (c == "family") {
    Global::Singleton = &panic_state;
    Global::panic<"<r><red>bad thing<r>: {s}">(std::string_view("x.js"));
  } else if (c == "family_newline") {
    Global::panic<"<r>Internal error: {s}\n">(std::string_view("popScope"));
  } else if (c == "nested") {
    signal(SIGABRT, panicAgain);
    qir::panic("first");
  } else if (c == "concurrent") {
    // Reports of panics on several threads never interleave: the first one
    // is printed whole and ends the process.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([] { qir::panic("from a worker thread with a long enough message to interleave"); });
    for (auto& t : threads) t.join();
  } else if (c == "abort") {
    Global::installAbortHandler();
    Global::installAbortHandler();  // a second install changes nothing
    Output::prettyln<"dropped">();   // waiting output is not written
    abort();
  }
  _exit(0);
}();

std::string selfExe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string unCR(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

test::RunResult child(const std::string& which, bool tty = false) {
  test::RunOptions o;
  o.env["QIR_PANIC_CHILD"] = which;
  o.env["TERM"] = "xterm";
  o.pseudoTerminalStderr = tty;
  return test::run(selfExe(), {}, o);
}

constexpr int kAbortStatus = 128 + SIGABRT;

struct PanicCase {
  const char* which;
  bool tty;
  int status;
  std::string out;
  std::string err_pattern;  // ECMAScript regex over the whole of stderr
};

TEST(Panic, Reports) {
  const std::string trace = "(.*\\n)+";  // at least one frame line
  const std::vector<PanicCase> cases = {
      // With the panic record set, waiting output is written out first.
      {"root", false, kAbortStatus, "pending\n", "thread [0-9]+ panic: sentinel mismatch\\n" + trace},
      {"root_no_singleton", false, kAbortStatus, "", "thread [0-9]+ panic: sentinel mismatch\\n" + trace},
      {"root_with_handler", false, 6, "",
       "thread [0-9]+ panic: sentinel mismatch\\n" + trace + "Qir has crashed :'\\(\\n"},
      // The message twice: as written by the template, then in the report.
      {"family", false, kAbortStatus, "", "bad thing: x\\.js\\nthread [0-9]+ panic: bad thing: x\\.js\\n" + trace},
      {"family_newline", false, kAbortStatus, "",
       "Internal error: popScope\\nthread [0-9]+ panic: Internal error: popScope\\n/" + trace},
      {"nested", false, kAbortStatus, "",
       "thread [0-9]+ panic: first\\n" + trace + "Panicked during a panic\\. Aborting\\.\\n"},
      {"concurrent", false, kAbortStatus, "",
       "thread [0-9]+ panic: from a worker thread with a long enough message to interleave\\n" + trace},
      {"abort", false, 6, "", "Qir has crashed :'\\(\\n"},
      {"abort", true, 6, "", "\x1b\\[0m\x1b\\[31mQir will crash now\x1b\\[0m \xF0\x9F\x98\xAD\xF0\x9F\x98\xAD\xF0\x9F\x98\xAD\\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.which) + (c.tty ? " (terminal)" : ""));
    auto r = child(c.which, c.tty);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    std::string err = unCR(r.err);
    EXPECT_TRUE(std::regex_match(err, std::regex(c.err_pattern))) << err;
    // One report per process: "panic: " heads exactly one line, none at all
    // for a plain abort.
    size_t reports = 0;
    for (size_t at = err.find(" panic: "); at != std::string::npos; at = err.find(" panic: ", at + 1)) ++reports;
    EXPECT_EQ(reports, std::string(c.which) == "abort" ? 0u : 1u) << err;
  }
}

TEST(Panic, CrashLines) {
  EXPECT_EQ(Global::crashLine(false), "Qir has crashed :'(\n");
  EXPECT_EQ(Global::crashLine(true),
            "\x1b[0m\x1b[31mQir will crash now\x1b[0m \xF0\x9F\x98\xAD\xF0\x9F\x98\xAD\xF0\x9F\x98\xAD\n");
}

TEST(Panic, ProcessArgsCountTheEnvironment) {
  char a0[] = "qir", e0[] = "A=1", e1[] = "B=2";
  char* argv[] = {a0, nullptr};
  char* envp[] = {e0, e1, nullptr};
  Global::setProcessArgs(1, argv, envp);
  EXPECT_EQ(Global::processArgs().argc, 1);
  EXPECT_EQ(Global::processArgs().environ_len, 2u);
  EXPECT_STREQ(Global::processArgs().environ_ptr[1], "B=2");
}

}  // namespace
}  // namespace qir
