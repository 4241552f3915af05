#pragma once
// A package.json "exports" field and the way Node.js maps a subpath of the
// package through it: exact subpaths, "*" patterns (longest prefix first),
// condition objects tried in file order, arrays tried in order, `null`
// blocking a subpath.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "js_ast/arena.h"
#include "js_ast/ast.h"

namespace qir::resolver {

/// The conditions a resolution matches, besides "default".
struct ExportConditions {
  bool browser = false;      ///< "browser" (else "node")
  bool require = false;      ///< "require" (else "import")
  bool production = false;   ///< "production" (else "development")
  /// Whether `name` is one of the active conditions.
  bool has(std::string_view name) const;
};

class PackageExports {
 public:
  enum class Kind : uint8_t { null, target, list, object };

  /// The field read from parsed JSON; nullopt when it is absent or of a
  /// kind no package can mean (a number, a boolean).
  static std::optional<PackageExports> fromJSON(const js_ast::Expr& json, js_ast::Arena& arena);

  /// The target path ("./dist/x.js", relative to the package's directory)
  /// that `subpath` ("." or "./name") maps to; nullopt when the field has no
  /// mapping for it, or maps it to `null` or to no valid target.
  std::optional<std::string> resolve(std::string_view subpath, const ExportConditions& conditions) const;

 private:
  /// Whether an object's keys are subpaths (".", "./x") rather than
  /// conditions.
  bool isSubpathMap() const;
  /// Resolves this value as a target with `*` replaced by `match`: a
  /// resolved target, or nullopt (no match, or blocked).
  std::optional<std::string> resolveTarget(std::string_view match, bool pattern,
                                           const ExportConditions& conditions) const;

  Kind kind_ = Kind::null;
  std::string text_;
  std::vector<PackageExports> items_;
  /// Object entries in file order: conditions are tried in the order written.
  std::vector<std::pair<std::string, PackageExports>> entries_;
};

}  // namespace qir::resolver
