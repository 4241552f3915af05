#pragma once
// The TypeScript settings a file is parsed with, read one way for every
// command (the build in every resolve mode, the transform, qir dev and its
// rebuilds, qir qir): those of the --tsconfig-override text for every file
// when it is given, else those of the tsconfig.json (or jsconfig.json) of
// the file's directory or its nearest parent, as the resolver reads it.
// Its JSX keys fill what the command line's JSX options leave unsaid.

#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "bundler/build_file.h"
#include "resolver/resolver.h"

namespace qir::bundler {

class TsconfigReading {
 public:
  /// The settings that `resolver` finds (its override, when it has one);
  /// what reading the directories meets goes to `log` (the session's, which
  /// every thread may write under the resolver's lock). `jsx` is the
  /// command line's JSX record, when it gave one.
  TsconfigReading(resolver::Resolver& resolver, logger::Log& log, const std::optional<api::JsxSettings>& jsx)
      : resolver_(&resolver), log_(&log), command_line_jsx_(jsx) {}

  /// The settings of the file at `path` (absolute). Safe from every thread
  /// that may use the resolver.
  TsconfigSettings settingsFor(std::string_view path) const;

 private:
  TsconfigSettings settingsOf(const resolver::TSConfigJSON* config) const;
  /// The JSX settings of the files under `config`, made once per file read.
  const options::Pragma* jsxOf(const resolver::TSConfigJSON& config) const;

  resolver::Resolver* resolver_;
  logger::Log* log_;
  std::optional<api::JsxSettings> command_line_jsx_;
  mutable std::mutex jsx_lock_;
  mutable std::unordered_map<const resolver::TSConfigJSON*, options::Pragma> jsx_;
};

/// The settings a parsed tsconfig.json gives; the defaults for none.
TsconfigSettings tsconfigSettingsOf(const resolver::TSConfigJSON* config);

}  // namespace qir::bundler
