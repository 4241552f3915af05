#pragma once
// The per-directory record of the resolver: parent, listing, node_modules
// presence, symlink-resolved path, own package.json, the tsconfig.json that
// applies, and which directory's browser map governs it. Records are built
// once, top-down, and never change; they live in the process-wide
// directory-record map and never move.

#include <string_view>

#include "allocators/bss.h"
#include "allocators/index_type.h"
#include "fs/fs.h"

namespace qir::resolver {

struct PackageJSON;
struct TSConfigJSON;

struct DirInfo {
  /// The parent's record (notFound when there is none).
  allocators::IndexType parent_index = allocators::IndexType::notFound();
  /// The nearest record, this one or an ancestor, whose package.json has a
  /// non-empty browser map (notFound when there is none).
  allocators::IndexType browser_scope_index = allocators::IndexType::notFound();
  /// The directory's absolute path (interned).
  std::string_view path;
  /// The directory's listing; never freed.
  const fs::DirEntry* listing = nullptr;
  /// The listing holds a directory named node_modules (never set for a
  /// directory that is itself named node_modules).
  bool has_node_modules = false;
  /// This directory's own package.json.
  const PackageJSON* package_json = nullptr;
  /// This directory's configuration file, else the parent's.
  const TSConfigJSON* tsconfig_json = nullptr;
  /// The path with symbolic links resolved, when one was met on the way.
  std::string_view real_path;
  /// This record's own index in the map.
  allocators::IndexType index = allocators::IndexType::notFound();

  /// The listing's descriptor as a directory descriptor of a result (kNoFd
  /// when none is kept).
  int fd() const { return listing ? listing->fd : fs::kNoFd; }
};

/// The process-wide directory-record map: Wyhash (seed 999) of the path.
using DirInfoMap = allocators::BSSMapType<DirInfo, 512>;

}  // namespace qir::resolver
