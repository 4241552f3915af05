#pragma once
// Renamer: the printed name of a Ref. Symbols print under the names the
// parse and visit passes gave them; a source-contents Ref names a slice of
// the printed source.

#include <span>
#include <string_view>

#include "js_ast/ref.h"
#include "js_ast/symbol.h"
#include "logger/logger.h"

namespace qir::renamer {

class Renamer {
 public:
  /// One symbol list per source index; the printer prints one module, so
  /// usually a single list.
  Renamer(std::span<const std::span<const js_ast::Symbol>> symbol_map, const logger::Source& source)
      : symbol_map_(symbol_map), source_(&source) {}

  /// The name of `ref`, without copying. A Ref that names no symbol is an
  /// internal error ("Invalid symbol").
  std::string_view nameForSymbol(js_ast::Ref ref) const;

  /// The symbol `ref` names, or null for a source slice, the invalid Ref or
  /// an index out of range.
  const js_ast::Symbol* symbol(js_ast::Ref ref) const;

  std::span<const std::span<const js_ast::Symbol>> symbolMap() const { return symbol_map_; }
  const logger::Source& source() const { return *source_; }

 private:
  std::span<const std::span<const js_ast::Symbol>> symbol_map_;
  const logger::Source* source_;
};

/// The "Invalid symbol" internal error: prints the dump of the Ref and stops
/// the process.
[[noreturn]] void invalidSymbol(js_ast::Ref ref);

}  // namespace qir::renamer
