#pragma once
// The script runtime of one script thread: the engine with its global object and
// bindings, the module registry, and the bundler that transpiles every
// module the engine imports (the resolve and fetch hooks). Made and used on
// the script thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/schema.h"
#include "bundler/bundler.h"
#include "global/error.h"
#include "javascript/jsc/bindings/bindings.h"
#include "javascript/jsc/engine.h"
#include "javascript/jsc/execution_limit.h"
#include "javascript/jsc/microtask_watch.h"
#include "javascript/jsc/module_registry.h"
#include "js_printer/options.h"
#include "logger/logger.h"
#include "node_module_bundle/node_module_bundle.h"
#include "options/framework.h"
#include "router/router.h"
#include "watcher/watcher.h"

namespace qir::jsc {

/// The generated server entry module's key.
inline constexpr std::string_view kMainKey = "qir:main";
/// The runtime script's key.
inline constexpr std::string_view kRuntimeKey = "<RUNTIME";

/// What the script thread is started with (a copy of the server's settings).
struct ScriptSettings {
  api::TransformOptions args;
  options::Framework framework;
  /// The server's address ("http://127.0.0.1:3000"): the origin of request
  /// URLs and public paths.
  std::string origin;
  std::shared_ptr<node_module_bundle::NodeModuleBundle> bundle;
  watcher::Watcher* watcher = nullptr;
  /// The server's router (read-only while requests are served).
  const router::Router* router = nullptr;
  /// The server's session, whose file system and directory records its
  /// watcher keeps current: the machine reads through them (its own when
  /// null).
  const bundler::BuildSession* server_session = nullptr;
  /// How long and how large the scripts' work may grow.
  ExecutionLimit::Bounds limits;
};

class VirtualMachine {
 public:
  /// The bundler, engine, globals and registry. Errors of the bundler's
  /// set-up are returned (their messages are in `log`). The bundler and
  /// its resolvers report to `log` for the machine's life: it must outlive
  /// the machine.
  static Result<std::unique_ptr<VirtualMachine>> init(const ScriptSettings& settings, logger::Log& log);
  VirtualMachine(const VirtualMachine&) = delete;
  VirtualMachine& operator=(const VirtualMachine&) = delete;
  ~VirtualMachine();

  /// The calling thread's machine once made (a script thread's).
  static VirtualMachine* current();

  JSGlobalContextRef context() const { return engine_->context(); }
  Bindings& bindings() { return *bindings_; }
  ModuleRegistry& registry() { return *registry_; }
  bundler::Bundler& bundler() { return *bundler_; }
  const ScriptSettings& settings() const { return settings_; }

  /// The resolved path of the framework's server entry ("" before start-up
  /// has resolved it).
  std::string main;
  /// The text of `qir:main`, which imports the server entry.
  std::string entry_text;
  /// The limit on the scripts' work, which the time the module hooks take
  /// does not count against (set by the script thread).
  ExecutionLimit* limit = nullptr;

  /// `file_path`'s URL on the development server: the origin, "/", and the
  /// path relative to the project (with the asset prefix).
  std::string publicPath(std::string_view file_path) const;
  /// Stylesheets imported by modules since the last call, as public URLs.
  std::vector<std::string> takeImportedStyles();

  // The module hooks.
  HookResult resolve(std::string_view specifier, std::string_view referrer);
  HookResult fetch(std::string_view key);
  /// Whether the module `key` the engine last fetched is a CommonJS file in
  /// its wrapper.
  bool commonjs(std::string_view key) const;

 private:
  VirtualMachine() = default;
  /// The key of the loaded node_modules bundle, when one is loaded.
  std::optional<std::string_view> bundleUrl() const;
  /// The engine-module text of JavaScript held in memory (the runtime
  /// script, the bundle's code, the entry module), linked when `link`.
  HookResult printText(std::string_view key, std::string_view text, bool link);
  HookResult printFile(std::string_view path);
  /// The module id of the file `resolved` names in the loaded bundle: a
  /// file of a package the bundle holds at the same version (what reading
  /// its package's directories meets goes to `log`).
  std::optional<uint32_t> bundledModuleOf(const resolver::Result& resolved, logger::Log& log) const;
  /// The text of a module inside the bundle (its key is
  /// `js_printer::engineBundledModuleKey`): a module that hands out the
  /// bundled module's exports.
  HookResult bundledModule(std::string_view url, std::string_view loader);
  /// The project's file that a URL of this server names (stripped of the
  /// origin, or its host, the origin's path and the asset prefix); none
  /// for anything else.
  std::optional<std::string> fileOfServerUrl(std::string_view specifier) const;
  /// What a module the engine runs was printed from, for the places its
  /// errors are shown at.
  struct WrittenModule {
    std::string text;
    std::vector<js_printer::SourceMark> marks;
    /// Printed in the CommonJS wrapper.
    bool commonjs = false;
  };
  /// Builds a module for the engine; a failure becomes the error value.
  /// With `show_warnings`, the warnings of a module that built are printed.
  /// With `written`, the source text is kept there (`input.source_marks`
  /// having been pointed at its marks).
  HookResult build(std::string_view key, const bundler::BuildInput& input, bool show_warnings,
                   WrittenModule* written = nullptr);
  /// The text shown for a URL in stack traces.
  std::optional<SourceText> sourceTextOf(std::string_view url) const;
  /// The error value of a failed fetch, from its log (or `code` alone).
  JSValueRef fetchError(std::string_view key, const logger::Log& log, Error code);

  ScriptSettings settings_;
  std::unique_ptr<const bundler::BuildSession> session_;
  std::unique_ptr<bundler::Bundler> bundler_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Bindings> bindings_;
  std::unique_ptr<MicrotaskWatch> watch_;
  std::unique_ptr<ModuleRegistry> registry_;
  std::optional<std::string> runtime_text_;
  std::optional<std::string> bundle_text_;
  std::vector<std::string> imported_styles_;
  /// By module key, the files the engine runs as their authors wrote them.
  std::unordered_map<std::string, WrittenModule> written_;
  /// The file the engine imports, read for its build.
  std::string read_buffer_;
};

}  // namespace qir::jsc
