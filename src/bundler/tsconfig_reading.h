#pragma once
// The TypeScript settings a file is parsed with, read one way for every
// command (the build in every resolve mode, the transform, qir dev and its
// rebuilds, qir qir): those of the --tsconfig-override text for every file
// when it is given, else those of the tsconfig.json (or jsconfig.json) of
// the file's directory or its nearest parent, as the resolver reads it.

#include <optional>
#include <string>
#include <string_view>

#include "bundler/build_file.h"
#include "fs/fs.h"
#include "logger/logger.h"
#include "resolver/resolver.h"

namespace qir::bundler {

class TsconfigReading {
 public:
  /// Reads the override text (its messages go to `log`, naming it as the
  /// working directory's tsconfig.json); the resolver finds the others.
  TsconfigReading(resolver::Resolver& resolver, logger::Log& log, fs::FileSystem& fs,
                  const std::optional<std::string>& override_text);
  /// The same settings through another resolver (another thread's).
  TsconfigReading(const TsconfigReading& other, resolver::Resolver& resolver)
      : resolver_(&resolver), override_(other.override_) {}

  /// The settings of the file at `path` (absolute). Safe from every thread
  /// that may use the resolver.
  TsconfigSettings settingsFor(std::string_view path) const;

 private:
  resolver::Resolver* resolver_;
  std::optional<TsconfigSettings> override_;
};

/// The settings a parsed tsconfig.json gives; the defaults for none.
TsconfigSettings tsconfigSettingsOf(const resolver::TSConfigJSON* config);

}  // namespace qir::bundler
