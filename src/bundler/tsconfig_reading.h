#pragma once
// The TypeScript settings a file is parsed with, read one way for every
// command (the build in every resolve mode, the transform, qir dev and its
// rebuilds, qir qir): those of the --tsconfig-override text for every file
// when it is given, else those of the tsconfig.json (or jsconfig.json) of
// the file's directory or its nearest parent, as the resolver reads it.

#include <string_view>

#include "bundler/build_file.h"
#include "resolver/resolver.h"

namespace qir::bundler {

class TsconfigReading {
 public:
  /// The settings that `resolver` finds (its override, when it has one);
  /// what reading the directories meets goes to `log` (the session's, which
  /// every thread may write under the resolver's lock).
  TsconfigReading(resolver::Resolver& resolver, logger::Log& log) : resolver_(&resolver), log_(&log) {}

  /// The settings of the file at `path` (absolute). Safe from every thread
  /// that may use the resolver.
  TsconfigSettings settingsFor(std::string_view path) const;

 private:
  resolver::Resolver* resolver_;
  logger::Log* log_;
};

/// The settings a parsed tsconfig.json gives; the defaults for none.
TsconfigSettings tsconfigSettingsOf(const resolver::TSConfigJSON* config);

}  // namespace qir::bundler
