/*
 * Reads a bundle file, checks its index and answers package lookups; it can also print the file's
 * code or a size summary. loadBundle takes the container offset from the header, decodes the bytes
 * from there to the end of the file, runs checkIndex and then builds the maps with loadPackageMap.
 * That order matters, because the maps and later lookups rely on spans and indices that checkIndex
 * has compared with the tables. printBundle shares only the header and size checks and never
 * decodes the container.
 */
#include "node_module_bundle/node_module_bundle.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

#include "global/output.h"
#include "platform/files.h"
#include "string_immutable/wyhash.h"

namespace qir::node_module_bundle {

// The last "/node_modules/" wins, so a nested install names the inner package:
// "/p/node_modules/a/node_modules/@s/b/lib/x.js" gives "/p/node_modules/a/node_modules/@s/b" and
// "lib/x.js". Both results are views of `path`.
PackagePath splitPackagePath(std::string_view path) {
  constexpr std::string_view kNodeModules = "/node_modules/";
  size_t at = path.rfind(kNodeModules);
  if (at == std::string_view::npos) return {};
  size_t name_start = at + kNodeModules.size();
  if (name_start >= path.size()) return {};
  size_t slash = path.find('/', name_start);
  // A scoped package's directory is two components: @scope/name.
  if (slash != std::string_view::npos && path[name_start] == '@') slash = path.find('/', slash + 1);
  // A path that stops at the package folder, with or without a final slash, names no file inside
  // it and yields two empty views.
  if (slash == std::string_view::npos || slash + 1 >= path.size()) return {};
  return {path.substr(0, slash), path.substr(slash + 1)};
}


namespace {

uint32_t readLittleEndian32(const char* p) {
  // Plain char may be signed: without the cast a byte of 0x80 or more would sign-extend into the
  // higher bits. Bytes 00 10 00 00 read as 4096.
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

/// Reads from `offset` until `buf` is full or the file ends; the bytes read.
Result<size_t> readFully(int fd, std::span<char> buf, uint64_t offset) {
  size_t got = 0;
  while (got < buf.size()) {
    size_t n = QIR_TRY(platform::preadFd(fd, buf.subspan(got), offset + got));
    // The end of the file is not an error here: the caller gets a short count.
    if (n == 0) break;
    got += n;
  }
  return got;
}

/// The size of a bundle file, which must be a regular file (the container
/// is read at an offset).
Result<uint64_t> bundleFileSize(int fd) {
  struct stat st = QIR_TRY(platform::fstatFd(fd));
  if (!S_ISREG(st.st_mode)) return Error::Unseekable;
  return static_cast<uint64_t>(st.st_size);
}

/// The container offset of the header at the start of `fd`.
Result<uint32_t> readContainerOffset(int fd) {
  char prefix[kHeaderSize];
  size_t got = QIR_TRY(readFully(fd, prefix, 0));
  if (got < kHeaderSize) return Error::JSBundleBadHeaderTooShort;
  // Bytes 0 to 19 and byte 24 must match the template; bytes 20 to 23 hold the offset, which
  // differs between files.
  if (std::memcmp(prefix, kInitialHeader.data(), kContainerOffsetAt) != 0 || prefix[kHeaderSize - 1] != '\n')
    return Error::JSBundleBadHeader;
  return readLittleEndian32(prefix + kContainerOffsetAt);
}

bool inside(ByteSpan span, uint64_t begin, uint64_t end) { return span.offset >= begin && span.end() <= end; }

/// Every length and index of the index agrees with the file and with the
/// rest of the index: later lookups can index without checking.
Result<void> checkIndex(const JavascriptBundleIndex& b, uint32_t code_end) {
  const uint64_t table = b.string_table.size();
  for (const JavascriptBundledModule& m : b.modules) {
    if (!inside(m.path, 0, table) || !inside(m.code, kHeaderSize, code_end) || m.package_id >= b.packages.size() ||
        m.extension_length > m.path.length)
      return Error::JSBundleCorrupt;
  }
  for (uint32_t p = 0; p < b.packages.size(); p++) {
    const JavascriptBundledPackage& pkg = b.packages[p];
    if (!inside(pkg.name, 0, table) || !inside(pkg.version, 0, table) ||
        static_cast<uint64_t>(pkg.first_module) + pkg.module_count > b.modules.size())
      return Error::JSBundleCorrupt;
    // A package's range may hold only modules that name it back, so two packages cannot claim the
    // same module.
    for (uint32_t i = 0; i < pkg.module_count; i++)
      if (b.modules[pkg.first_module + i].package_id != p) return Error::JSBundleCorrupt;
  }
  return success();
}

}  // namespace

size_t NodeModuleBundle::NameHash::operator()(std::string_view name) const { return Wyhash::hash(0, name); }

Result<NodeModuleBundle> NodeModuleBundle::loadBundle(int fd) {
  const uint32_t offset = QIR_TRY(readContainerOffset(fd));
  const uint64_t size = QIR_TRY(bundleFileSize(fd));
  if (offset < kHeaderSize || offset > size) return Error::JSBundleBadOffset;

  NodeModuleBundle out;
  const uint64_t want = size - offset;
  if (want > 0) {
    out.container_bytes.reset(new (std::nothrow) char[want]);
    if (!out.container_bytes) return Error::OutOfMemory;
    // The size kept is the count really read, so if the file shrinks after fstat the decoder does
    // not see uninitialised bytes.
    out.container_size = QIR_TRY(readFully(fd, std::span<char>(out.container_bytes.get(), want), offset));
  }
  api::schema::Reader reader(std::string_view(out.container_bytes.get(), out.container_size));
  out.container = QIR_TRY(JavascriptBundleContainer::decode(reader));
  if (out.container.code_end && *out.container.code_end != offset) return Error::JSBundleCorrupt;
  if (out.container.bundle) {
    QIR_TRY_VOID(checkIndex(*out.container.bundle, offset));
    // The records are copied but not the texts: both indexes view container_bytes, whose heap
    // block stays put when `out` is moved.
    out.bundle = *out.container.bundle;
  }
  // The descriptor is recorded, not duplicated. After an error return it is still open, and
  // closing it is up to the caller.
  out.fd = fd;
  out.code_length = offset - kHeaderSize;
  QIR_TRY_VOID(out.loadPackageMap());
  return out;
}

Result<void> NodeModuleBundle::loadPackageMap() {
  const size_t count = bundle.packages.size();
  packages_by_hash.clear();
  packages_by_name.clear();
  // Sized once for every package: filling them allocates no more buckets.
  packages_by_hash.max_load_factor(0.8f);
  packages_by_name.max_load_factor(0.8f);
  packages_by_hash.reserve(count);
  packages_by_name.reserve(count);
  package_ids.assign(count, 0);
  uint32_t next = 0;
  const IdRun* latest = nullptr;
  for (uint32_t i = 0; i < count; i++) {
    const JavascriptBundledPackage& pkg = bundle.packages[i];
    // When two packages share a hash, the later index replaces the earlier one.
    packages_by_hash[pkg.hash] = i;
    std::string_view name = str(pkg.name);
    // Names a, a, b give slots 0, 1, 2 and the runs a = {0, 2} and b = {2, 1}. With a, b, a the
    // third package finds a's run while `latest` points to b's, and the bundle is refused.
    auto [it, fresh] = packages_by_name.try_emplace(name, IdRun{next, 1});
    if (!fresh) {
      // Same-name packages must be adjacent: a name's list is one run.
      if (&it->second != latest) return Error::JSBundleCorrupt;
      it->second.count++;
    }
    package_ids[next++] = i;
    latest = &it->second;
  }
  return success();
}

std::optional<PackageIDList> NodeModuleBundle::getPackageIDByName(std::string_view name) const {
  if (packages_by_name.empty()) return std::nullopt;
  auto it = packages_by_name.find(name);
  if (it == packages_by_name.end()) return std::nullopt;
  return PackageIDList(package_ids.data() + it->second.start, it->second.count);
}

std::string_view NodeModuleBundle::str(ByteSpan span) const {
  // The sum is 64-bit, so it cannot wrap; without this test substr would throw for an offset past
  // the table.
  if (span.end() > bundle.string_table.size()) return {};
  return bundle.string_table.substr(span.offset, span.length);
}

Result<void> NodeModuleBundle::printBundle(int in, int out) {
  const uint32_t offset = QIR_TRY(readContainerOffset(in));
  const uint64_t size = QIR_TRY(bundleFileSize(in));
  // A file cut short before its container is refused before anything is
  // printed: half a bundle's code would pass for all of it.
  if (offset < kHeaderSize || offset >= size) return Error::JSBundleBadOffset;
  QIR_TRY(platform::copyRange(in, kHeaderSize, offset - kHeaderSize, out));
  return success();
}

void NodeModuleBundle::prettySize(uint32_t bytes, int level) {
  // Exactly 1048576 bytes still prints as 1024.00 KB; one byte more switches to MB.
  const bool mb = bytes > 1048576;
  const double amount = mb ? bytes / 1048576.0 : bytes / 1024.0;
  const std::string_view unit = mb ? "MB" : "KB";
  switch (level) {
    case 0: Output::pretty<"<green>{d: >6.2} {s}<r>">(amount, unit); break;
    case 1: Output::pretty<"{d: >6.2} {s}<r>">(amount, unit); break;
    default: Output::pretty<"<red>{d: >6.2} {s}<r>">(amount, unit); break;
  }
}

void NodeModuleBundle::printSummary() const {
  for (const JavascriptBundledPackage& pkg : bundle.packages) {
    std::string_view name = str(pkg.name);
    Output::pretty<"<r><b><blue>{s}<r> v{s}\n">(name, str(pkg.version));
    for (uint32_t i = pkg.first_module; i < pkg.first_module + pkg.module_count && i < bundle.modules.size(); i++) {
      const JavascriptBundledModule& m = bundle.modules[i];
      Output::pretty<"   ">();
      // Up to 5000 bytes is green, 5001 to 74999 plain, and 75000 or more red.
      prettySize(m.code.length, m.code.length <= 5000 ? 0 : m.code.length < 75000 ? 1 : 2);
      Output::pretty<"   <d>{s}<r>/{s} <r><d>[{d}]<r>\n">(name, str(m.path), i);
    }
    Output::pretty<"\n">();
  }
  Output::pretty<"<b>">();
  prettySize(code_length, 1);
  Output::pretty<"<b> JavaScript<r>\n">();
  Output::pretty<"   <b>{d:6} modules\n">(bundle.modules.size());
  Output::pretty<"   <b>{d:6} packages\n">(bundle.packages.size());
}

}  // namespace qir::node_module_bundle
