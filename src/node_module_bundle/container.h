#pragma once
// The layout of a node_modules bundle file and the records of its index.
//
// A file is, in order: the 25-byte header (an executable first line, two
// line feeds, the uint32 container offset, a line feed), a copy of the
// runtime script followed by two line feeds, the CommonJS-wrapped code of
// every module, and the container message. Everything from byte 25 up to
// the container offset is JavaScript.
//
// Decoded texts (names, paths, the string table) are views of the buffer
// the container was decoded from.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/loaded_framework.h"
#include "api/schema_codec.h"
#include "global/error.h"

namespace qir::node_module_bundle {

/// The header template: the first line, two line feeds, the container offset
/// (0 until the container is written) and a line feed.
inline constexpr std::string_view kInitialHeader{"#!/usr/bin/env qir\n\n\0\0\0\0\n", 25};
inline constexpr uint32_t kHeaderSize = 25;
/// Where the container offset lies in the header.
inline constexpr uint32_t kContainerOffsetAt = 20;

/// A range of bytes: in the string table for names, versions and paths; in
/// the file itself (absolute offsets) for a module's code.
struct ByteSpan {
  uint32_t offset = 0;
  uint32_t length = 0;

  /// One past the last byte, without overflow.
  uint64_t end() const { return static_cast<uint64_t>(offset) + length; }
  template <class Self, class Fields>
  static Result<void> fields(Self& s, Fields& f) {
    return f(s.offset, s.length);
  }
  QIR_SCHEMA_RECORD(ByteSpan)
  bool operator==(const ByteSpan&) const = default;
};

struct JavascriptBundledModule {
  /// The path relative to the package directory, in the string table.
  ByteSpan path;
  /// Where the printed code lies in the file.
  ByteSpan code;
  /// Index of the module's package in `packages`.
  uint32_t package_id = 0;
  /// The number by which the bundle's code and import records name it.
  uint32_t id = 0;
  /// Length of the path's extension with its dot; 0 without one.
  uint8_t extension_length = 0;

  static constexpr size_t kWireSize = 25;
  template <class Self, class Fields>
  static Result<void> fields(Self& m, Fields& f) {
    return f(m.path, m.code, m.package_id, m.id, m.extension_length);
  }
  QIR_SCHEMA_RECORD(JavascriptBundledModule)
  bool operator==(const JavascriptBundledModule&) const = default;
};

struct JavascriptBundledPackage {
  ByteSpan name;
  ByteSpan version;
  /// The resolver's package.json hash: one installed copy of a package.
  uint32_t hash = 0;
  /// The package's modules are `module_count` entries from `first_module`.
  uint32_t first_module = 0;
  uint32_t module_count = 0;

  static constexpr size_t kWireSize = 28;
  template <class Self, class Fields>
  static Result<void> fields(Self& p, Fields& f) {
    return f(p.name, p.version, p.hash, p.first_module, p.module_count);
  }
  QIR_SCHEMA_RECORD(JavascriptBundledPackage)
  bool operator==(const JavascriptBundledPackage&) const = default;
};

struct JavascriptBundleIndex {
  /// Sorted by package name, then path (bytes, unsigned, prefix first).
  std::vector<JavascriptBundledModule> modules;
  /// In the order of their first modules: same-name packages are adjacent.
  std::vector<JavascriptBundledPackage> packages;
  /// Lower-case hex of the bundle hash: the development server's entity tag.
  std::string_view etag;
  /// Milliseconds since the epoch, low 32 bits.
  uint32_t generated_ms = 0;
  /// Written empty; kept and given no meaning.
  std::string_view reserved;
  /// "/{name}.{hash}.qir".
  std::string_view url_path;
  /// The texts that names, versions and paths point into.
  std::string_view string_table;

  template <class Self, class Fields>
  static Result<void> fields(Self& b, Fields& f) {
    return f(b.modules, b.packages, b.etag, b.generated_ms, b.reserved, b.url_path, b.string_table);
  }
  QIR_SCHEMA_RECORD(JavascriptBundleIndex)
  bool operator==(const JavascriptBundleIndex&) const = default;
};

/// The framework settings a bundle was made with (the options read the
/// same record).
using api::LoadedFramework;

/// The routes configuration a bundle was made with.
struct LoadedRoutes {
  std::string_view dir;
  std::vector<std::string_view> extensions;
  /// Empty when the public folder is off.
  std::string_view static_dir;
  std::string_view asset_prefix;

  template <class Self, class Fields>
  static Result<void> fields(Self& l, Fields& f) {
    return f(l.dir, l.extensions, l.static_dir, l.asset_prefix);
  }
  QIR_SCHEMA_RECORD(LoadedRoutes)
  bool operator==(const LoadedRoutes&) const = default;
};

/// The message at the end of a bundle file.
struct JavascriptBundleContainer {
  std::optional<uint32_t> format_version;          // tag 1
  std::optional<JavascriptBundleIndex> bundle;     // tag 2
  std::optional<LoadedFramework> framework;        // tag 3
  std::optional<LoadedRoutes> routes;              // tag 4
  /// The container offset (also in the header).
  std::optional<uint32_t> code_end;                // tag 5

  /// Written: the present fields in tag order, then the closing 0. Read:
  /// EndOfStream for a truncated container, InvalidMessage for a tag above
  /// 5, InvalidValue for an env behaviour above 3 or a CSS mode above 2.
  template <class Self, class Fields>
  static Result<void> fields(Self& c, Fields& f) {
    using api::schema::tagged;
    return f.message(tagged(1, c.format_version), tagged(2, c.bundle), tagged(3, c.framework), tagged(4, c.routes),
                     tagged(5, c.code_end));
  }
  QIR_SCHEMA_RECORD(JavascriptBundleContainer)
  bool operator==(const JavascriptBundleContainer&) const = default;
};

}  // namespace qir::node_module_bundle
