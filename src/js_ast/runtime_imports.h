#pragma once
// The functions of the runtime script that a module may import, one optional
// symbol each, in a fixed index order.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "js_ast/ref.h"

namespace qir::js_ast::runtime {

/// X(name), in index order.
#define QIR_RUNTIME_IMPORTS(X) \
  X(__name)                    \
  X(__toModule)                \
  X(__require)                 \
  X(__commonJS)                \
  X(__export)                  \
  X(__reExport)                \
  X(__load)                    \
  X(load_from_bundle)          \
  X(register_)                 \
  X(lazy_export)               \
  X(__HMRModule)               \
  X(__HMRClient)               \
  X(__FastRefreshModule)

struct Imports {
  enum Index : uint8_t {
#define QIR_X(name) name,
    QIR_RUNTIME_IMPORTS(QIR_X)
#undef QIR_X
    kCount
  };
  /// The name an import of each entry uses.
  static constexpr std::string_view kNames[kCount] = {
      "__name", "__toModule", "__require", "__commonJS", "__export", "__reExport", "__load",
      "load_from_bundle", "register", "lazy_export", "__HMRModule", "__HMRClient", "__FastRefreshModule"};

  std::array<std::optional<Ref>, kCount> refs{};

  /// The entry at `index`; none for an index out of range.
  std::optional<Ref> get(size_t index) const {
    if (index >= kCount) return std::nullopt;
    return refs[index];
  }
  void set(Index i, Ref r) { refs[i] = r; }
};

/// Walks the present entries of an Imports record in index order.
struct Iterator {
  struct Entry {
    uint8_t index;
    Ref ref;
  };
  const Imports& imports;
  uint8_t pos = 0;

  explicit Iterator(const Imports& imports) : imports(imports) {}
  std::optional<Entry> next() {
    while (pos < Imports::kCount) {
      uint8_t i = pos++;
      if (imports.refs[i]) return Entry{i, *imports.refs[i]};
    }
    return std::nullopt;
  }
};

}  // namespace qir::js_ast::runtime
