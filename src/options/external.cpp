/*
 * Turns a build's external list into names, absolute paths and patterns that imports can be
 * matched against. When the target is node, the Node.js built-ins go in first; then a non-empty
 * entry becomes a split wildcard, an absolute path or a package name, tested in that order. A bad
 * pattern is logged and ends the reading, while a path that cannot be resolved ends the process.
 */
#include "options/external.h"

#include "fs/resolve_path.h"
#include "global/output.h"
#include "global/panic.h"
#include "logger/logger.h"

namespace qir::options {

namespace {

/// The built-in names grouped by length (2 to 19 bytes), so a lookup
/// compares only names of the asked length.
struct BuiltinsByLength {
  // The length is the index, so a built-in of 20 bytes or more would need a larger array here and
  // a higher bound in isNodeBuiltin.
  std::vector<std::string_view> by_len[20];
  BuiltinsByLength() {
    for (std::string_view n : NodeBuiltinPatterns) by_len[n.size()].push_back(n);
  }
};

}  // namespace

bool ExternalModules::isNodeBuiltin(std::string_view name) {
  static const BuiltinsByLength table;
  // Must come before the indexing, since a longer name would read past the array.
  if (name.size() < 2 || name.size() > 19) return false;
  for (std::string_view n : table.by_len[name.size()])
    if (n == name) return true;
  return false;
}

ExternalModules ExternalModules::init(std::string_view top_level_dir, const std::vector<std::string>& external,
                                      logger::Log& log, Platform platform) {
  ExternalModules result;
  if (platform == Platform::node) {
    result.package_names.reserve(128);
    for (std::string_view n : NodeBuiltinPatterns) {
      result.package_names.emplace(n);
      // Node.js names each of them with the scheme too ("node:fs").
      result.package_names.emplace(std::string("node:") += n);
    }
    // The built-ins that exist only under the scheme.
    for (std::string_view n : {"node:sea", "node:sqlite", "node:test"}) result.package_names.emplace(n);
  }
  for (const std::string& entry : external) {
    if (entry.empty()) continue;
    size_t star = entry.find('*');
    if (star != std::string::npos) {
      if (entry.find('*', star + 1) != std::string::npos) {
        (void)log.addErrorFmt(nullptr, logger::Loc{}, "External path \"{s}\" cannot have more than one \"*\" wildcard",
                              std::string_view(entry));
        // Only the patterns are dropped; the names and paths gathered so far stay in the returned
        // record.
        result.wildcards.clear();
        return result;
      }
      result.wildcards.push_back(WildcardPattern{entry.substr(0, star), entry.substr(star + 1)});
      continue;
    }
    if (fs::isPathSpecifier(entry)) {
      auto abs = resolve_path::joinAbsString(top_level_dir, std::string_view(entry));
      if (!abs.ok()) {
        Output::flush();
        Output::prettyError<"<r><red>{s}<r> resolving external: <b>\"{s}\"<r>\n">(errorName(abs.error()),
                                                                                   std::string_view(entry));
        Global::crash();
      }
      if (!abs->empty()) result.absolute_paths.emplace(*abs);
      continue;
    }
    result.package_names.emplace(entry);
  }
  result.wildcards.shrink_to_fit();
  return result;
}

}  // namespace qir::options
