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
  if (resolver_->tsconfig_override) return tsconfigSettingsOf(resolver_->tsconfig_override);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  const resolver::DirInfo* dir = resolver_->readDirInfoIgnoreError(slash == 0 ? "/" : path.substr(0, slash), *log_);
  return tsconfigSettingsOf(resolver_->tsconfigOf(dir));
}

}  // namespace qir::bundler
