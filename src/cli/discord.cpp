/*
 * Looks up the opener in PATH, then spawns it by the full path found, so PATH is searched just
 * once, and waits for the child.
 */
#include "cli/discord.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"

extern char** environ;

namespace qir::cli {

std::optional<std::string> findExecutable(std::string_view name, const char* path_value) {
  std::string_view dirs = path_value ? std::string_view(path_value) : "/usr/local/bin:/bin/:/usr/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty entry, as in "/bin::/usr/bin", conventionally means the current directory, so it is
    // skipped like a relative one.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      auto st = platform::statPath(candidate);
      // Directories usually have execute permission too, so the access check alone could accept
      // one.
      if (st.ok() && S_ISREG(st->st_mode) && platform::accessPath(candidate, X_OK).ok()) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Result<void> openDiscord() {
  auto opener = findExecutable("xdg-open", getenv("PATH"));
  if (!opener) return Error::FileNotFound;

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return Error::SystemResources;
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  std::string url(kDiscordUrl);
  // argv takes mutable, null-terminated strings, hence the copy of the constant view.
  std::vector<char*> argv{opener->data(), url.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, opener->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return errorFromErrno(rc);

  int status = 0;
  // A signal can interrupt the wait; without the retry the child could stay unreaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return success();
}

}  // namespace qir::cli
