#include "http/public_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "fs/fs.h"
#include "fs/resolve_path.h"
#include "global/output.h"
#include "options/output_path.h"
#include "platform/files.h"

namespace qir::http {
namespace {

using PathBuffer = std::array<char, fs::kMaxPathLength + 1>;

bool insideDir(std::string_view path, std::string_view dir) {
  return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

// What a name below the folder is: a regular file (opened), a directory,
// or nothing to serve.
struct Candidate {
  enum class Kind : uint8_t { file, directory, none } kind = Kind::none;
  int fd = -1;
};

// Opens `name` below the folder; none for a name too long, a failed open,
// anything but a regular file or a directory, or a file whose real path
// leaves the project. `dir_inside`: the folder itself lies in the project,
// so a file reached without leaving the folder does too, and its real path
// need not be asked.
Candidate openCandidate(int dir, bool dir_inside, std::string_view name, std::string_view top_level_dir,
                        struct stat& st) {
  if (name.size() >= fs::kMaxPathLength) return {};
  PathBuffer zero;
  std::copy(name.begin(), name.end(), zero.begin());
  zero[name.size()] = 0;
  int fd = dir_inside ? platform::openBeneath(dir, zero.data()) : -1;
  bool checked = fd >= 0;
  if (fd < 0 && (!dir_inside || errno == EXDEV || errno == ELOOP || errno == ENOSYS || errno == EPERM)) {
    // A link that leaves the folder (or a kernel without the beneath-only
    // open): the real path decides.
    auto opened = platform::openAt(dir, name, O_RDONLY);
    fd = opened.ok() ? *opened : platform::kNoFd;
  }
  if (fd < 0) return {};
  if (!checked) {
    PathBuffer real;
    auto path = platform::getFdPath(fd, real);
    checked = path.ok() && insideDir(*path, top_level_dir);
  }
  if (checked) {
    auto status = platform::fstatFd(fd);
    if (status.ok()) st = *status;
  }
  if (checked && S_ISREG(st.st_mode)) return {Candidate::Kind::file, fd};
  platform::closeFd(fd);
  return {checked && S_ISDIR(st.st_mode) ? Candidate::Kind::directory : Candidate::Kind::none, -1};
}

// The public folder's file for `request`, its absolute path kept in
// `served_path`, or none.
std::optional<ServeResult> matchPublicFolder(const Request& request, options::RouteConfig& routes,
                                             std::string_view top_level_dir, std::string& served_path,
                                             logger::Log& log) {
  if (!routes.static_dir_enabled) return std::nullopt;
  if (routes.static_dir_handle < 0) {
    auto opened = routes.static_dir.size() >= fs::kMaxPathLength
                      ? Result<int>(Error::NameTooLong)
                      : platform::openDirAt(platform::kNoFd, routes.static_dir);
    if (!opened.ok()) {
      Error e = opened.error();
      (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "Opening public directory failed: {s}", errorName(e));
      Output::printError<"Opening public directory failed: {s}\n">(errorName(e));
      routes.static_dir_enabled = false;
      return std::nullopt;
    }
    routes.static_dir_handle = *opened;
  }
  if (!routes.static_dir_inside_project) {
    PathBuffer real;
    auto dir_path = platform::getFdPath(routes.static_dir_handle, real);
    routes.static_dir_inside_project =
        dir_path.ok() && insideDir(*dir_path, options::trimTrailingSlashes(top_level_dir));
  }

  PathBuffer normalized_buffer;
  auto normalized = resolve_path::normalizeStringPosixBuf(request.path(), normalized_buffer);
  if (!normalized.ok()) return std::nullopt;
  std::string_view path = *normalized;

  // The candidates, in order; the first that opens is the answer.
  std::array<std::string, 3> candidates;
  size_t count = 0;
  if (path.empty()) {
    candidates[count++] = "index.html";
  } else {
    candidates[count++] = std::string(path);
    if (request.extension().empty() && path.size() >= 2) {
      candidates[count++] = std::string(path) + ".html";
      candidates[count++] = std::string(path) + "/index.html";
    }
  }
  std::string_view project = options::trimTrailingSlashes(top_level_dir);
  for (size_t i = 0; i < count; ++i) {
    struct stat st {};
    const Candidate found =
        openCandidate(routes.static_dir_handle, *routes.static_dir_inside_project, candidates[i], project, st);
    // A directory is never served, and its fallbacks are never tried.
    if (found.kind == Candidate::Kind::directory && i == 0) return std::nullopt;
    if (found.kind != Candidate::Kind::file) continue;
    PathBuffer absolute_buffer;
    auto absolute = resolve_path::joinAbsStringBuf(routes.static_dir, absolute_buffer, {candidates[i]});
    if (!absolute.ok()) {
      platform::closeFd(found.fd);
      return std::nullopt;
    }
    // The result owns its path: it outlives the thread's buffers.
    ServeResult result{options::OutputFile::initFile(found.fd, {}, static_cast<uint64_t>(st.st_size)), {}};
    result.file.mtime = static_cast<__int128>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    served_path = std::string(*absolute);
    result.file.input = fs::Path(served_path);
    result.file.path = result.file.input;
    std::string_view extension = options::extensionOf(served_path);
    result.mime_type = MimeType::byExtension(extension.empty() ? extension : extension.substr(1));
    return result;
  }
  return std::nullopt;
}

}  // namespace

Outcome servePublicFolder(const Request& request, Response& response, options::RouteConfig& routes,
                          std::string_view top_level_dir, watcher::Watcher* watcher, logger::Log& log) {
  std::string served_path;
  std::optional<ServeResult> found = matchPublicFolder(request, routes, top_level_dir, served_path, log);
  if (!found) return Outcome::declined;
  renderServeResult(request, response, *found, watcher);
  return Outcome::answered;
}

}  // namespace qir::http
