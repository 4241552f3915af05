#include "bundler/tsconfig_reading.h"

#include <memory>
#include <string>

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
  // The messages of its reading point into the label and the text: the log
  // keeps both as long as those messages.
  auto label = log.ownText(std::string(fs.top_level_dir) + "tsconfig.json");
  auto text = label.ok() ? log.ownText(*override_text) : label;
  if (!text.ok()) {
    override_ = TsconfigSettings();
    return;
  }
  std::unique_ptr<resolver::TSConfigJSON> config = resolver::TSConfigJSON::parse(log, fs, *label, *text);
  override_ = tsconfigSettingsOf(config.get());
}

TsconfigSettings TsconfigReading::settingsFor(std::string_view path) const {
  if (override_) return *override_;
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  const resolver::DirInfo* dir = resolver_->readDirInfoIgnoreError(slash == 0 ? "/" : path.substr(0, slash));
  return tsconfigSettingsOf(dir ? dir->tsconfig_json : nullptr);
}

}  // namespace qir::bundler
