/*
 * Turns the tsconfig that governs a source file into the settings its build uses. A path leads to
 * a config, either the resolver's override or the one found through the file's directory, and the
 * plain flags are copied from it. JSX settings are merged with the command line's once per config,
 * then shared under a lock.
 */
#include "bundler/tsconfig_reading.h"

#include "resolver/tsconfig_json.h"

namespace qir::bundler {

TsconfigSettings tsconfigSettingsOf(const resolver::TSConfigJSON* config) {
  TsconfigSettings settings;
  if (!config) return settings;
  settings.preserve_unused_imports = config->preserve_imports_not_used_as_values;
  settings.use_define_for_class_fields = config->use_define_for_class_fields.value_or(true);
  return settings;
}

TsconfigSettings TsconfigReading::settingsFor(std::string_view path) const {
  if (resolver_->tsconfig_override) return settingsOf(resolver_->tsconfig_override);
  // "/src/a.ts" looks up "/src" and "/a.ts" looks up "/"; a path without a slash gets default
  // settings.
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  const resolver::DirInfo* dir = resolver_->readDirInfoIgnoreError(slash == 0 ? "/" : path.substr(0, slash), *log_);
  return settingsOf(resolver_->tsconfigOf(dir));
}

TsconfigSettings TsconfigReading::settingsOf(const resolver::TSConfigJSON* config) const {
  TsconfigSettings settings = tsconfigSettingsOf(config);
  if (config && config->jsx_keys.any()) settings.jsx = jsxOf(*config);
  return settings;
}

const options::Pragma* TsconfigReading::jsxOf(const resolver::TSConfigJSON& config) const {
  // Held through the merge, so two threads cannot both build one config's entry. Entries are keyed
  // by the config's address, and callers keep pointers into the map.
  std::lock_guard<std::mutex> guard(jsx_lock_);
  if (auto found = jsx_.find(&config); found != jsx_.end()) return &found->second;
  // Without a record of the command line's, the settings a build has by
  // default: development, no fast refresh.
  api::JsxSettings jsx = command_line_jsx_.value_or(api::JsxSettings{.development = true});
  const resolver::TSConfigJSON::JsxKeys& keys = config.jsx_keys;
  if (jsx.factory.empty()) jsx.factory = keys.factory;
  if (jsx.fragment.empty()) jsx.fragment = keys.fragment;
  if (jsx.import_source.empty()) jsx.import_source = keys.import_source;
  // The command line's runtime is automatic unless it asked for the classic
  // one, which then holds.
  if (jsx.runtime == api::JsxRuntime::automatic && keys.runtime) jsx.runtime = *keys.runtime;
  Result<options::Pragma> made = options::Pragma::fromApi(jsx);
  // A failure is not stored, so the next call tries again.
  if (!made.ok()) return nullptr;
  return &jsx_.emplace(&config, *made).first->second;
}

}  // namespace qir::bundler
