#pragma once
// The framework settings a node_modules bundle was made with: the bundle
// generator writes them into the bundle's container, and the bundle options
// and the development server read them back. Kept beside the schema so that
// the options read the record without depending on the bundle reader.

#include <cstdint>
#include <string_view>
#include <vector>

#include "api/schema_codec.h"
#include "global/error.h"

namespace qir::api {

/// One side's framework: its texts are views (of the decoded container, or
/// of the framework the record was made from).
struct LoadedFramework {
  std::string_view entry_point;
  std::string_view package;
  bool development = false;
  /// `entry_point` is the client entry (else the server's).
  bool client = false;
  /// 1 none, 2 the variables with `env_prefix`, 3 all; 0 reads as 1.
  uint32_t env_behavior = 0;
  std::vector<std::string_view> env_default_keys;
  std::vector<std::string_view> env_default_values;
  std::string_view env_prefix;
  /// 0 to 2.
  uint8_t css_mode = 0;

  static constexpr uint32_t kMaxEnvBehavior = 3;
  static constexpr uint8_t kMaxCssMode = 2;
  template <class Self, class Fields>
  static Result<void> fields(Self& l, Fields& f) {
    return f(l.entry_point, l.package, l.development, l.client, schema::bounded(l.env_behavior, kMaxEnvBehavior),
             l.env_default_keys, l.env_default_values, l.env_prefix, schema::bounded(l.css_mode, kMaxCssMode));
  }
  QIR_SCHEMA_RECORD(LoadedFramework)
  bool operator==(const LoadedFramework&) const = default;
};

}  // namespace qir::api
