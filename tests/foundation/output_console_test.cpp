// Console output as a process meets it: the colour decision, buffered and
// direct streams, flushing on crash, and the error-name line. Each case runs
// in a fresh copy of this test binary so that the process-wide switches and
// descriptors are its own.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>
#include <cstdio>

#include "global/output.h"
#include "global/panic.h"
#include "platform/time.h"
#include "support/support.h"

namespace qir {
namespace {

/// Runs before main when this binary is started as a child case.
[[maybe_unused]] const bool kChildCase = [] {
  const char* which = getenv("QIR_OUTPUT_CHILD");
  if (!which) return false;
  std::string c = which;
  Output::initThreadOutput();
  if (c == "template") {
    Output::prettyErrorln<"<r><red>err<r> {s}">(std::string_view("<b>"));
    Output::prettyln<"<b>out<r> {d}">(7);
    Output::flush();
  } else if (c == "crash") {
    Output::prettyln<" <r>Saved to ./{s}\n">(std::string_view("out.js"));
    Global::crash();
  } else if (c == "elapsed") {
    Output::printElapsed(12.3456);
  } else if (c == "unbuffered") {
    Output::enable_buffering = false;
    Output::prettyln<"<d>direct<r>">();
    _exit(0);  // nothing left to flush
  } else if (c == "buffered") {
    Output::prettyln<"kept back">();
    Output::prettyErrorln<"to stderr first">();
    Output::flush();
  } else if (c == "large") {
    // Pieces larger than the buffer and pieces that overflow it keep order.
    std::string a(4000, 'a'), b(200, 'b'), c5(5000, 'c');
    Output::print<"{s}">(a);
    Output::print<"{s}">(b);
    Output::print<"{s}">(c5);
    Output::print<"end">();
    Output::flush();
  } else if (c == "print_error") {
    // A format without tags is written as it is, even where it looks like one.
    Output::printErrorln<"error: Unable to open \"{s}\": \"{s}\"">(std::string_view("a<r>"),
                                                                    std::string_view("FileNotFound"));
    Output::printErrorln<"x <r>\n">();
  } else if (c == "threads") {
    // Every thread writes through its own buffer; a flush writes it whole.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([i] {
        Output::initThreadOutput();
        for (int k = 0; k < 100; ++k) Output::prettyln<"<b>thread {d} line {d}<r>">(i, k);
        Output::flush();
      });
    for (auto& t : threads) t.join();
  } else if (c == "error_name") {
    Output::printErrorName(Error::ModuleNotFound);
  }
  _exit(0);
}();

std::string selfExe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

/// A terminal turns "\n" into "\r\n"; compare in one form.
std::string unCR(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

test::RunResult child(const std::string& which, test::RunOptions o = {}) {
  o.env["QIR_OUTPUT_CHILD"] = which;
  return test::run(selfExe(), {}, o);
}

struct ColourCase {
  const char* name;
  bool tty;
  std::optional<std::string> term;  // nullopt: unset
  bool colored;
};

TEST(OutputConsole, ColourDecision) {
  const std::vector<ColourCase> cases = {
      {"terminal, TERM unset", true, std::nullopt, true},
      {"terminal, TERM=xterm", true, "xterm-256color", true},
      {"terminal, TERM=dumb", true, "dumb", false},
      {"pipe, TERM=xterm", false, "xterm", false},
      {"pipe, TERM unset", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RunOptions o;
    o.pseudoTerminalStderr = c.tty;
    if (c.term) o.env["TERM"] = *c.term;
    else o.unsetEnv.push_back("TERM");
    auto r = child("template", o);
    EXPECT_EQ(r.status, 0);
    // Tags in a value are printed as they are; only the template's vanish.
    if (c.colored) {
      EXPECT_EQ(unCR(r.err), "\x1b[0m\x1b[31merr\x1b[0m <b>\n");
      EXPECT_EQ(r.out, "\x1b[1mout\x1b[0m 7\n");
    } else {
      EXPECT_EQ(unCR(r.err), "err <b>\n");
      EXPECT_EQ(r.out, "out 7\n");
    }
    EXPECT_EQ(Output::isColorTerminal(c.tty, c.term ? c.term->c_str() : nullptr), c.colored);
  }
}

struct StreamCase {
  const char* which;
  bool tty;
  int status;
  std::string out;
  std::string err;
};

TEST(OutputConsole, Streams) {
  const std::vector<StreamCase> cases = {
      {"crash", false, 1, " Saved to ./out.js\n", ""},
      {"elapsed", false, 0, "", "[12.35ms]"},
      {"elapsed", true, 0, "", "\x1b[0m\x1b[2m[\x1b[1m12.35ms\x1b[0m\x1b[2m]\x1b[0m"},
      {"unbuffered", false, 0, "direct\n", ""},
      {"buffered", false, 0, "kept back\n", "to stderr first\n"},
      {"large", false, 0, std::string(4000, 'a') + std::string(200, 'b') + std::string(5000, 'c') + "end", ""},
      {"error_name", false, 0, "", "error: ModuleNotFound\n"},
      {"print_error", true, 0, "", "error: Unable to open \"a<r>\": \"FileNotFound\"\nx <r>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.which);
    test::RunOptions o;
    o.pseudoTerminalStderr = c.tty;
    o.env["TERM"] = "xterm";
    auto r = child(c.which, o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(unCR(r.err), c.err);
  }
}

TEST(OutputConsole, ThreadsHaveTheirOwnBuffers) {
  auto r = child("threads");
  EXPECT_EQ(r.status, 0);
  // Each thread's lines arrive whole and in its own order.
  std::vector<int> next(4, 0);
  size_t pos = 0, lines = 0;
  while (pos < r.out.size()) {
    size_t nl = r.out.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    std::string line = r.out.substr(pos, nl - pos);
    int t = -1, k = -1;
    ASSERT_EQ(sscanf(line.c_str(), "thread %d line %d", &t, &k), 2) << line;
    ASSERT_TRUE(t >= 0 && t < 4);
    EXPECT_EQ(k, next[t]++);
    ++lines;
    pos = nl + 1;
  }
  EXPECT_EQ(lines, 400u);
}

TEST(OutputConsole, FlushOnAThreadWithoutOutputDoesNothing) {
  bool set_before = true, set_after = true;
  std::thread t([&] {
    set_before = Output::sourceSet();
    Output::flush();
    set_after = Output::sourceSet();
  });
  t.join();
  EXPECT_FALSE(set_before);
  EXPECT_FALSE(set_after);
}

TEST(OutputConsole, ClocksUseTheirUnits) {
  // Wall-clock nanoseconds agree with time() to the second (units, epoch).
  __int128 ns = platform::wallClockNanos();
  int64_t secs = static_cast<int64_t>(ns / 1000000000);
  EXPECT_LE(std::llabs(secs - static_cast<int64_t>(time(nullptr))), 5);
  uint64_t a = platform::monotonicNanos();
  uint64_t b = platform::monotonicNanos();
  EXPECT_GT(a, 0u);
  EXPECT_GE(b, a);
  EXPECT_EQ(formatString("{d}", ns), std::to_string(static_cast<int64_t>(ns)));
}

TEST(OutputConsole, BufferedWriterKeepsOrder) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    BufferedWriter w(fds[1]);
    ASSERT_TRUE(w.writeAll("head ").ok());
    EXPECT_EQ(w.buffered(), "head ");
    ASSERT_TRUE(w.writeAll(std::string(5000, 'x')).ok());  // larger than the buffer: direct
    EXPECT_EQ(w.buffered(), "");
    ASSERT_TRUE(w.writeAll("tail").ok());
    ASSERT_TRUE(w.flush().ok());
  }
  close(fds[1]);
  std::string got;
  char buf[8192];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_EQ(got, "head " + std::string(5000, 'x') + "tail");
}

}  // namespace
}  // namespace qir
