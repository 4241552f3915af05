#pragma once
// The define table: global names replaced by fixed values while parsing
// (user defines, `process.env` defines from the environment, a few fixed
// defaults) and the global names known to exist without side effects, so
// that unused references to them can be dropped.

#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/schema.h"
#include "global/error.h"
#include "js_ast/arena.h"
#include "js_ast/ast.h"
#include "options/loader.h"
#include "string_immutable/wyhash.h"

namespace qir::logger {
class Log;
}
namespace qir::env_loader {
class Loader;
}

namespace qir::options {

struct Env;
enum class EnvMode : uint8_t;
class DefineTextMap;

/// The value of one define.
struct DefineData {
  /// What replaces the name. Payloads live in the table's own arena, so
  /// they stay valid across node-store resets and threads.
  js_ast::Expr::Data replacement = js_ast::Expr::Data(js_ast::Expr::Tag::e_undefined, uint64_t{0});
  /// The entry only marks a known global name; it has no value of its own.
  bool no_value = false;
  /// For a value written as an identifier: its text.
  std::optional<std::string_view> identifier_text;
  /// The value was written as an identifier ("undefined" included).
  bool from_identifier = false;
  /// Reserved; always false here.
  bool can_be_removed_if_unused = false;
};

/// A define of a dotted name.
struct DotDefine {
  std::vector<std::string_view> parts;
  DefineData settings;
};

/// The defines of one bundler. Read-only once built.
struct DefineTable {
  DefineTable() = default;
  DefineTable(const DefineTable&) = delete;
  DefineTable& operator=(const DefineTable&) = delete;

  /// Every identifier and property access of a file is looked up here.
  struct NameHash {
    size_t operator()(std::string_view name) const { return static_cast<size_t>(wyhash(0, name)); }
  };
  /// Single names.
  std::unordered_map<std::string_view, DefineData, NameHash> identifiers;
  /// Dotted names, keyed by their last part.
  std::unordered_map<std::string_view, std::vector<DotDefine>, NameHash> dotted;

  /// The define of a single name, or null.
  const DefineData* identifier(std::string_view name) const {
    if (!identifier_classes_.test(classOf(name))) return nullptr;
    auto it = identifiers.find(name);
    return it == identifiers.end() ? nullptr : &it->second;
  }
  /// The dotted defines whose last part is `last`, or null.
  const std::vector<DotDefine>* dottedFor(std::string_view last) const {
    if (!dotted_classes_.test(classOf(last))) return nullptr;
    auto it = dotted.find(last);
    return it == dotted.end() ? nullptr : &it->second;
  }
  /// Notes the keys of both maps for the quick refusal of other names; the
  /// table's builder calls it once the maps are complete.
  void seal();

  /// A copy of `text` that lives as long as the table.
  std::string_view own(std::string_view text);
  /// Expression payloads and texts of the values.
  js_ast::Arena arena;

 private:
  // Most names a file reads are no key: one bit per class of length, first
  // and last byte says so without hashing or touching the maps.
  static constexpr size_t kClasses = 4096;
  static size_t classOf(std::string_view name) {
    if (name.empty()) return 0;
    return (name.size() * 977 + static_cast<unsigned char>(name.front()) * 31 +
            static_cast<unsigned char>(name.back())) % kClasses;
  }
  std::bitset<kClasses> identifier_classes_;
  std::bitset<kClasses> dotted_classes_;
  std::deque<std::string> texts_;
};

/// The global names known to be free of side effects, as part lists.
struct GlobalDefine {
  uint8_t count;
  std::string_view parts[3];
};
extern const GlobalDefine GlobalDefinesKey[];
/// 734.
extern const size_t kGlobalDefinesCount;

/// Adds the variables of `loader` as `process.env.NAME` defines to
/// `defines`, as JSON string literals, filtered by `mode` and `prefix`; then
/// the `defaults` pairs (define key and value text). Keys already present
/// are kept.
Result<void> copyEnvironmentForDefine(const env_loader::Loader& loader, DefineTextMap& defines,
                                      std::span<const std::pair<std::string, std::string>> defaults, EnvMode mode,
                                      std::string_view prefix);

/// Builds the define table of a bundler from the user's define pairs, the
/// environment loader's variables (filtered by `env`; none without a
/// loader), the fixed defaults and the built-in tables. `process.env.NODE_ENV`
/// defaults to "production" for a production build, else "development",
/// only when no define or variable gave it. A user value that does not parse
/// fails the table (its message is in the log); an environment value that
/// does not parse costs only its own entry, with a warning.
Result<std::shared_ptr<DefineTable>> definesFromTransformOptions(logger::Log& log,
                                                                  const std::optional<api::DefineMap>& defines,
                                                                  bool hot_reload, Platform platform,
                                                                  const env_loader::Loader* loader, const Env* env,
                                                                  bool production = false);

/// The parsing and table stage alone, over define texts already gathered.
Result<std::shared_ptr<DefineTable>> definesFromTextMap(logger::Log& log, const DefineTextMap& texts);

/// The text map stage alone (steps before parsing), for callers and tests
/// that inspect it.
DefineTextMap defineTextsFromTransformOptions(const std::optional<api::DefineMap>& defines, bool hot_reload,
                                              Platform platform, const env_loader::Loader* loader, const Env* env,
                                              bool production);

}  // namespace qir::options
