#pragma once
// The node_modules bundle file around its modules' code: a temporary file
// beside the destination that starts with the header and the runtime copy;
// once the workers have appended the code, the sorted index with the
// bundle's hash, the container after the code with its offset in the
// header, and the move into the destination's place.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bundler/generate_bundle.h"
#include "global/error.h"
#include "logger/logger.h"
#include "node_module_bundle/container.h"

namespace qir::bundler::bundle_file {

/// Where the bundle goes.
struct Destination {
  /// The directory the file goes in, and its name there (whose stem starts
  /// the bundle's URL).
  std::string dir;
  std::string name;
  /// As messages name it: from the top-level directory when below it.
  std::string shown;
};

/// The destination as given: a path from the top-level directory, or
/// absolute. BadPathName when it names no file.
Result<Destination> destinationOf(std::string_view top_level_dir, std::string_view given);

/// The temporary file; removed when the object goes unless it was moved
/// into place.
struct TempFile {
  int dir_fd = -1;
  int fd = -1;
  std::string name;
  bool keep = false;

  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();
};

/// Creates the temporary file in the destination's directory (a directory
/// that cannot be opened is said in `log`), its name made from `given` and
/// the clock.
Result<void> createTempFile(const Destination& destination, std::string_view given, TempFile& temp, logger::Log& log);

/// The header (its container offset still 0) and the runtime copy, where
/// the modules' code then goes.
Result<void> writeFileStart(int fd);

/// Installs the refresh hook of the module `refresh_module` as the bundle
/// loads, after the modules' code: a React renderer looks for the hook once,
/// as it loads, so the bundle installs it before any module of a page can
/// load one (where there is no page, this does nothing).
Result<void> writeRefreshHook(int fd, uint32_t refresh_module);

/// The container of what the workers packed, whose code ends at the
/// file's offset: the modules sorted and grouped by package, the bundle's
/// hash as its entity tag and in its URL, and the settings' framework and
/// routes records.
Result<std::unique_ptr<GeneratedBundle>> indexBundle(
    int fd, const Destination& destination, std::vector<node_module_bundle::JavascriptBundledModule> modules,
    const std::vector<node_module_bundle::JavascriptBundledPackage>& packages, std::string string_table,
    const GenerateSettings& settings);

/// Writes the container after the code, then its offset into the header.
Result<void> writeContainer(int fd, const node_module_bundle::JavascriptBundleContainer& container);

/// Puts the finished file in the destination's place: on disk first,
/// executable (its first line runs qir), renamed over the old bundle in
/// one step.
Result<void> moveIntoPlace(TempFile& temp, const Destination& destination);

}  // namespace qir::bundler::bundle_file
