#include "bundler/tsconfig_reading.h"

#include <deque>
#include <memory>
#include <mutex>

#include "resolver/tsconfig_json.h"

namespace qir::bundler {

TsconfigSettings tsconfigSettingsOf(const resolver::TSConfigJSON* config) {
  TsconfigSettings settings;
  if (!config) return settings;
  settings.preserve_unused_imports = config->preserve_imports_not_used_as_values;
  settings.use_define_for_class_fields = config->use_define_for_class_fields.value_or(true);
  return settings;
}

TsconfigReading::TsconfigReading(resolver::Resolver& resolver, logger::Log& log, fs::FileSystem& fs,
                                 const std::optional<std::string>& override_text)
    : resolver_(&resolver) {
  if (!override_text) return;
  // The texts and the config live for the process: messages point into them.
  static std::mutex lock;
  static std::deque<std::string> texts;
  static std::deque<std::unique_ptr<resolver::TSConfigJSON>> configs;
  std::lock_guard hold(lock);
  std::string_view label = texts.emplace_back(std::string(fs.top_level_dir) + "tsconfig.json");
  std::string_view text = texts.emplace_back(*override_text);
  std::unique_ptr<resolver::TSConfigJSON> config = resolver::TSConfigJSON::parse(log, fs, label, text);
  override_ = tsconfigSettingsOf(config.get());
  if (config) configs.push_back(std::move(config));
}

TsconfigSettings TsconfigReading::settingsFor(std::string_view path) const {
  if (override_) return *override_;
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  const resolver::DirInfo* dir = resolver_->readDirInfoIgnoreError(slash == 0 ? "/" : path.substr(0, slash));
  return tsconfigSettingsOf(dir ? dir->tsconfig_json : nullptr);
}

}  // namespace qir::bundler
