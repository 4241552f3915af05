#pragma once
// A package.json "exports" (or "imports") field and the way Node.js maps a
// subpath of the package (or a "#name" its files import) through it: exact
// keys, then the "*" pattern or folder key of the longest prefix whatever
// the order of the keys, condition objects tried in file order, arrays tried
// in order, `null` blocking a key.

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
  bool style = false;        ///< "style": a stylesheet's @import asks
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

  /// For an "imports" field: the target that `specifier` ("#name") maps to,
  /// a path inside the package ("./x.js") or an import path of another
  /// package ("dep/sub"); nullopt when the field maps it to none.
  std::optional<std::string> resolveImport(std::string_view specifier, const ExportConditions& conditions) const;

 private:
  /// Whether an object's keys are subpaths (".", "./x") rather than
  /// conditions.
  bool isSubpathMap() const;
  /// What a value gives: a target, `null` (the key is not exported: no
  /// later condition or array item is tried for it), or nothing (no
  /// condition matched: the next one is tried).
  struct Outcome {
    enum class Kind : uint8_t { none, blocked, found } kind = Kind::none;
    std::string target;
    /// The target when one was found.
    std::optional<std::string> found() && {
      if (kind != Kind::found) return std::nullopt;
      return std::move(target);
    }
  };
  /// The target of the key that matches `wanted` exactly, else of the
  /// pattern or folder key that matches it best.
  std::optional<std::string> resolveKey(std::string_view wanted, bool imports,
                                        const ExportConditions& conditions) const;
  /// Resolves this value as a target with `*` replaced by `match`. Only
  /// "imports" may name another package.
  Outcome resolveTarget(std::string_view match, bool pattern, bool imports, const ExportConditions& conditions) const;

  Kind kind_ = Kind::null;
  std::string text_;
  std::vector<PackageExports> items_;
  /// Object entries in file order: conditions are tried in the order written.
  std::vector<std::pair<std::string, PackageExports>> entries_;
};

}  // namespace qir::resolver
