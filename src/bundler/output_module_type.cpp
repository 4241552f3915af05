/*
 * Decides after a build whether the output directory needs a package.json of its own, and creates
 * one when the nearest above it is not of type esm. A package.json already in the directory ends
 * the work early, with at most a warning. A failed write becomes a warning too, so an error comes
 * back only when adding to the log fails.
 */
#include "bundler/output_module_type.h"

#include <fcntl.h>

#include <string>

#include "logger/logger.h"
#include "platform/files.h"
#include "resolver/package_json.h"
#include "resolver/resolver.h"

namespace qir::bundler {

namespace {

constexpr std::string_view kModulePackageJson = "{\"type\": \"module\"}\n";

// Trailing slashes go first: "/a/b/" gives "/a", "/a" gives "/", and "/" gives itself. A name
// without a slash gives an empty view, which the caller takes as having no parent.
std::string_view parentOf(std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  size_t slash = dir.rfind('/');
  if (slash == std::string_view::npos) return std::string_view();
  return slash == 0 ? dir.substr(0, 1) : dir.substr(0, slash);
}

}  // namespace

Result<void> keepOutputsESModules(std::string_view output_dir, resolver::Resolver& resolver, logger::Log& log) {
  std::string own = std::string(output_dir);
  if (!own.ends_with('/')) own += '/';
  own += "package.json";
  if (platform::statPath(own).ok()) {
    // The user's own (or one an earlier build wrote): it decides.
    const resolver::PackageJSON* there = resolver.nearestPackageJSON(output_dir, log);
    if (there && there->module_type != resolver::ModuleType::esm)
      QIR_TRY_VOID(log.addWarningFmt(nullptr, logger::Loc{-1},
                                     "\"{s}\" does not say \"type\": \"module\": Node.js takes the built .js files "
                                     "for CommonJS, which they are not",
                                     own));
    return success();
  }
  const std::string_view parent = parentOf(output_dir);
  const resolver::PackageJSON* nearest = parent.empty() ? nullptr : resolver.nearestPackageJSON(parent, log);
  // With no package.json above, nothing is written either.
  if (!nearest || nearest->module_type == resolver::ModuleType::esm) return success();
  // Made new, never over a file that came meanwhile.
  Result<int> fd = platform::openAt(platform::kNoFd, own, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  Result<void> written = success();
  if (fd.ok()) {
    written = platform::writeAll(*fd, kModulePackageJson);
    platform::closeFd(*fd);
  } else {
    written = fd.error();
  }
  // `nearest` is not null here, since the early return above covers that case.
  if (!written.ok())
    QIR_TRY_VOID(log.addWarningFmt(nullptr, logger::Loc{-1},
                                   "Cannot write \"{s}\" ({s}): Node.js takes the built .js files for CommonJS, as "
                                   "\"{s}\" says",
                                   own, errorName(written.error()), nearest->source.path.text));
  return success();
}

}  // namespace qir::bundler
