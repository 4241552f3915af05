/*
 * Runs child processes and captures their output, manages temporary directories, and keeps fetched
 * npm packages in a folder that later runs reuse. Everything that starts a program, the registry
 * check and the package fetch included, goes through run(), which reports failure by status and
 * not by exception. Package lookups try the disk before the network, so a fetched package works
 * offline.
 */
#include "support/support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace qir::test {
namespace fs = std::filesystem;

std::string qirPath() { return QIR_EXE; }

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  int outPipe[2], errPipe[2], inPipe[2];
  // Close-on-exec keeps the child from inheriting the write end of its own standard input, which
  // would hide the end of input from it. The copies dup2 makes lack the flag and survive. A result
  // with status -1 means nothing was started.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0) return {};
  int ptyMaster = -1, ptySlave = -1;
  if (options.pseudoTerminalStderr) {
    if (openpty(&ptyMaster, &ptySlave, nullptr, nullptr, nullptr) != 0) return {};
    errPipe[0] = ptyMaster;
    errPipe[1] = ptySlave;
  } else if (pipe2(errPipe, O_CLOEXEC) != 0) {
    return {};
  }

  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Removal comes before the additions, so a name in both lists ends up set.
  for (auto& name : options.unsetEnv) env.erase(name);
  for (auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> envStrings;
  for (auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  // These pointers lead into envStrings, which must not grow from here on: a reallocation would
  // move the strings. The same holds for argStrings and argv.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (options.pseudoTerminalStderr) setsid();
    // A failed chdir ends with the same status as a failed execve, 127, the shell's own for a
    // command not found.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end open, reading the outputs would never reach the end.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);

  RunResult result;
  // Feed standard input and drain both outputs together so that neither side blocks.
  size_t written = 0;
  int inFd = inPipe[1];
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // POLLOUT promises some room, not room for the whole input. A blocking write could stall here
    // while the child waits for its output to be read.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  char buf[65536];
  // A child may exit without reading its input; the write then fails and is handled below instead
  // of killing the test. The setting is process-wide and stays.
  signal(SIGPIPE, SIG_IGN);
  // Runs until both outputs close, not until the child exits: a background process that inherited
  // them keeps this waiting.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) { fds[n] = {outPipe[0], POLLIN, 0}; outIdx = n++; }
    if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; errIdx = n++; }
    if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; inIdx = n++; }
    if (poll(fds, n, -1) < 0) break;
    // Any event counts, since a hang-up may arrive without POLLIN; the read then returns what is
    // left or the end.
    if (outIdx >= 0 && fds[outIdx].revents) {
      ssize_t r = read(outPipe[0], buf, sizeof buf);
      if (r > 0) result.out.append(buf, r); else outOpen = false;
    }
    if (errIdx >= 0 && fds[errIdx].revents) {
      ssize_t r = read(errPipe[0], buf, sizeof buf);
      if (r > 0) result.err.append(buf, r); else errOpen = false;  // a pty reads EIO at the end
    }
    if (inIdx >= 0 && fds[inIdx].revents) {
      ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
      if (w > 0) written += w;
      // A short write continues in the next round. Closing after the last byte is what tells the
      // child that its input has ended.
      if (w < 0 || written == options.input.size()) { close(inFd); inFd = -1; }
    }
  }
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errPipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A child killed by signal 9 gives 137, as in a shell.
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus)) result.status = 128 + WTERMSIG(wstatus);
  if (options.pseudoTerminalStderr) {
    // A terminal turns "\n" into "\r\n"; tests compare what the program wrote.
    std::string clean;
    for (size_t i = 0; i < result.err.size(); ++i) {
      if (result.err[i] == '\r' && i + 1 < result.err.size() && result.err[i + 1] == '\n') continue;
      clean += result.err[i];
    }
    result.err = clean;
  }
  return result;
}

RunResult runQir(const std::vector<std::string>& args, const RunOptions& options) {
  return run(qirPath(), args, options);
}

TempDir::TempDir() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qir-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
    // The path stays empty, and the destructor then removes nothing.
    return;
  }
  char* real = realpath(buf.data(), nullptr);
  path_ = real ? real : buf.data();
  free(real);
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempDir::write(const std::string& relative, const std::string& contents) const {
  std::string full = *this / relative;
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream f(full, std::ios::binary);
  f << contents;
  return full;
}

std::string TempDir::mkdir(const std::string& relative) const {
  std::string full = *this / relative;
  fs::create_directories(full);
  return full;
}

std::string TempDir::symlink(const std::string& target, const std::string& relative) const {
  std::string full = *this / relative;
  fs::create_directories(fs::path(full).parent_path());
  // The target is not checked, so a dangling link can be made; a relative one is resolved from the
  // link's own folder.
  fs::create_symlink(target, full);
  return full;
}

// An empty file gives an empty string, which differs from nullopt.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool npmRegistryReachable() {
  // The first answer, a failure too, holds for the whole process. A missing npm also counts as
  // unreachable.
  static const bool reachable =
      run("/bin/sh", {"-c", "timeout 30 npm ping --silent --fetch-retries=0 --fetch-timeout=10000 >/dev/null 2>&1"})
          .status == 0;
  return reachable;
}

namespace {

/// Where `npmPackage` keeps `name@version`.
std::string packageRoot(const std::string& name, const std::string& version) {
  std::string safe = name;
  std::replace(safe.begin(), safe.end(), '/', '+');
  return std::string(QIR_TEST_DATA_DIR) + "/npm/" + safe + "@" + version;
}

}  // namespace

std::optional<std::string> packageOutOfReach(const std::string& name, const std::string& version) {
  if (fs::exists(packageRoot(name, version) + "/package/package.json") || npmRegistryReachable()) return std::nullopt;
  return "the npm registry cannot be reached, so " + name + "@" + version + " cannot be fetched";
}

std::string npmPackage(const std::string& name, const std::string& version) {
  std::string root = packageRoot(name, version);
  std::string pkg = root + "/package";
  // The rename below puts the package in place whole, so its package.json is enough to show that
  // it is complete.
  if (fs::exists(pkg + "/package.json")) return pkg;
  if (auto why = packageOutOfReach(name, version)) {
    // The test should have been skipped at its top; a test that did not ask
    // must not pass without having run.
    ADD_FAILURE() << *why << " (skip the test at its top with QIR_SKIP_WITHOUT_PACKAGE)";
    return {};
  }
  fs::create_directories(root);
  // Pack into a scratch folder and unpack there, then publish atomically so
  // that concurrent tests never see a half-unpacked tree. Most tarballs hold
  // one folder named `package`, some another name.
  std::string scratch = root + ".tmp." + std::to_string(getpid());
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  // npm pack prints the tarball's name last, hence `tail`. The final `mv` gives the single
  // unpacked folder the name `package`, whatever it was called.
  RunResult packed = run("/bin/sh", {"-c", "cd '" + scratch + "' && npm pack --silent '" + name + "@" + version +
                                           "' > packed.txt && t=\"$(tail -n1 packed.txt)\" && mkdir unpacked && tar xzf \"$t\" -C unpacked"
                                           " && mv unpacked/* package"});
  if (packed.status != 0 || !fs::exists(scratch + "/package/package.json")) {
    fs::remove_all(scratch);
    ADD_FAILURE() << "npm pack " << name << "@" << version << " failed: " << packed.err;
    return {};
  }
  std::error_code ec;
  // The error is not checked here: when another process placed the package first, the rename fails
  // but the package is there, which the next check accepts.
  fs::rename(scratch + "/package", pkg, ec);
  fs::remove_all(scratch);
  if (!fs::exists(pkg + "/package.json")) {
    ADD_FAILURE() << "could not place " << pkg;
    return {};
  }
  return pkg;
}

std::vector<std::string> filesUnder(const std::string& dir, const std::vector<std::string>& extensions) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    std::string p = it->path().string();
    for (auto& ext : extensions) {
      if (p.size() >= ext.size() && p.compare(p.size() - ext.size(), ext.size(), ext) == 0) {
        files.push_back(p);
        // One match is enough; without this, a `.d.ts` file would be listed twice for {".ts",
        // ".d.ts"}.
        break;
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool rejectedForDecorators(const logger::Log& log) {
  // Stays false for a log without errors, so a source that was accepted does not count as
  // rejected. Other kinds of message are passed over, and one different error decides against it.
  bool any = false;
  for (const logger::Msg& m : log.msgs) {
    if (m.kind != logger::MsgKind::err) continue;
    if (m.data.text != "Decorators are not supported yet") return false;
    any = true;
  }
  return any;
}

}  // namespace qir::test
