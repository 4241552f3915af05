#pragma once
// The build session: what every build of one command reads, made once and
// read-only afterwards. It owns the file system on the working directory,
// the settings, the resolver (whose directory records every thread shares,
// under their own locks), the TypeScript settings of each file, the
// file-content cache and the filesystem router. The configure steps (the
// framework, the router, the defines, the injected modules) run on the
// session's Setup and settle the settings before the session is made; the
// queue of files and the threads that build them are the Bundler's.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/schema.h"
#include "bundler/build_file.h"
#include "bundler/tsconfig_reading.h"
#include "cache/cache.h"
#include "env_loader/env_loader.h"
#include "fs/fs.h"
#include "global/error.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "resolver/resolver.h"
#include "router/router.h"

namespace qir::bundler {

/// The path an entry point is resolved by from the working directory: a
/// bare name is a file there, not a package.
std::string entryPointPath(std::string_view entry);

class BuildSession {
 public:
  class Setup;
  BuildSession(const BuildSession&) = delete;
  BuildSession& operator=(const BuildSession&) = delete;

  const options::BundleOptions& options() const { return options_; }
  fs::FileSystem& fs() const { return *fs_; }
  /// Keeps every file read for the session's life (the build command's).
  cache::Fs* fileCache() const { return file_cache_.get(); }
  /// Where a TypeScript file's settings come from.
  const TsconfigReading* tsconfig() const { return tsconfig_.get(); }
  /// The filesystem router, when the configure steps found routes.
  const std::optional<router::Router>& router() const { return router_; }
  /// The router's directory is the single entry point (which then names no
  /// file to build).
  bool routesFromEntryPoint() const { return routes_from_entry_point_; }

  /// The session's resolver: its caches are locked inside, so every thread
  /// may resolve through it.
  resolver::Resolver& resolver() const { return *resolver_; }
  /// A resolver of its own (a bundler's, with its own count of time),
  /// sharing the session's directory records.
  Result<std::unique_ptr<resolver::Resolver>> resolverFor() const;

  /// The directory records of its resolvers.
  resolver::DirInfoMap& directoryRecords() const { return *resolver_->dir_cache; }

  /// The loader of `path` by its extension; `file` when it has none listed.
  options::Loader loaderOf(std::string_view path) const;

  /// The framework's client or server entry resolved from the working
  /// directory; none without a framework or without that entry. Messages go
  /// to `log`.
  Result<std::optional<resolver::Result>> frameworkEntry(bool client, logger::Log& log) const;

 private:
  BuildSession() = default;

  std::unique_ptr<fs::FileSystem> own_fs_;
  fs::FileSystem* fs_ = nullptr;
  /// The directory records of every resolver of the session, unless it
  /// reads through another's: a session on another project or other
  /// settings reads directories its own way.
  std::unique_ptr<resolver::DirInfoMap> own_directories_;
  options::BundleOptions options_;
  std::unique_ptr<resolver::Resolver> resolver_;
  std::unique_ptr<TsconfigReading> tsconfig_;
  std::unique_ptr<cache::Fs> file_cache_;
  std::optional<router::Router> router_;
  bool routes_from_entry_point_ = false;
};

/// A session being set up: the settings the command line gives for `use`,
/// then the configure steps its command runs, then `finish`.
class BuildSession::Setup {
 public:
  /// The process file system's view of the working directory, the bundle
  /// options (with the project's node_modules bundle for the uses that load
  /// one), a resolver, the TypeScript settings; the configure steps report
  /// to `log`.
  /// `caches_files`: the build's session, which keeps every file it read
  /// and gives copied assets content-hashed names.
  /// `reading_with`: another session on the same directory whose file
  /// system and directory records this one reads through, and which
  /// outlives it (a server's scripts see the directories its watcher keeps
  /// current); else the session has its own.
  static Result<Setup> begin(logger::Log& log, const api::TransformOptions& args, options::OptionsUse use,
                             bool caches_files = false, const BuildSession* reading_with = nullptr);
  Setup(Setup&&) = default;

  /// The settings, for the command's own steps before `finish`.
  options::BundleOptions& options() { return session_->options_; }
  fs::FileSystem& fs() { return *session_->fs_; }
  resolver::Resolver& resolver() { return *session_->resolver_; }
  /// The directory records its resolvers share (a watcher forgets the
  /// changed ones).
  resolver::DirInfoMap& directoryRecords() { return *session_->resolver_->dir_cache; }
  std::optional<router::Router>& router() { return session_->router_; }
  void setRoutesFromEntryPoint(bool from_entry) { session_->routes_from_entry_point_ = from_entry; }

  /// What a command configures. The steps run in one order: the framework
  /// (the package the options name, first as "qir-framework-" and the name
  /// for a bare name, with its entry points and routes), the router (from
  /// the routes directory when routes are on, MissingRouteDir when it does
  /// not exist, else from a single entry point that names a directory), the
  /// define table again (with the `.env` files and the process environment
  /// when the environment settings, the framework's once it is configured,
  /// take variables), and the modules --inject names.
  struct Steps {
    /// The framework's define settings (its client and server environment)
    /// load with it.
    bool framework_defines = true;
    /// A failure of the defines fails the set-up; otherwise they are made
    /// even after the router failed, and their failure is passed over (the
    /// package bundle).
    bool defines_must_load = true;
    /// Resolves the modules --inject names, from the working directory like
    /// entry points, into the options' inject list: every module the
    /// session builds imports them first. One that does not resolve is an
    /// error in the log (ModuleNotFound).
    bool inject = true;
  };
  enum class Step : uint8_t { framework, router, defines, inject };
  /// Runs `steps`; the first failure is returned, with its step in `failed`
  /// when given.
  Result<void> configure(const Steps& steps, Step* failed = nullptr);
  /// The define table again (see Steps); for a session whose settings the
  /// command sets itself.
  Result<void> configureDefines();

  /// The settled session.
  std::unique_ptr<const BuildSession> finish() &&;

 private:
  Setup() = default;
  /// Once.
  Result<void> configureFramework(bool load_defines);
  Result<void> loadRouter(const resolver::DirInfo& dir);
  Result<void> configureRoutes();
  Result<void> configureInject();

  std::unique_ptr<BuildSession> session_;
  logger::Log* log_ = nullptr;
  std::unique_ptr<env_loader::Loader> env_loader_;
};

}  // namespace qir::bundler
