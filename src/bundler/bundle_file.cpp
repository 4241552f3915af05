#include "bundler/bundle_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <utility>

#include "api/schema_codec.h"
#include "fs/resolve_path.h"
#include "platform/files.h"
#include "platform/time.h"
#include "runtime/runtime.h"
#include "string_immutable/wyhash.h"
#include "string_mutable/mutable_string.h"

namespace qir::bundler::bundle_file {

using node_module_bundle::ByteSpan;
using node_module_bundle::JavascriptBundledModule;
using node_module_bundle::JavascriptBundledPackage;

namespace {

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

/// Where the modules' code starts: after the header and the runtime copy.
uint64_t codeStart() { return node_module_bundle::kInitialHeader.size() + runtime::script().size() + 2; }

/// Sorts the modules by package name, then package hash (two installed
/// copies of one package stay apart), then path.
void sortModules(std::vector<JavascriptBundledModule>& modules, const std::vector<JavascriptBundledPackage>& packages,
                 std::string_view table) {
  auto text = [&](ByteSpan s) { return table.substr(s.offset, s.length); };
  auto before = [&](const JavascriptBundledModule& a, const JavascriptBundledModule& b) {
    const JavascriptBundledPackage& pa = packages[a.package_id];
    const JavascriptBundledPackage& pb = packages[b.package_id];
    if (int c = text(pa.name).compare(text(pb.name)); c != 0) return c < 0;
    if (pa.hash != pb.hash) return pa.hash < pb.hash;
    return text(a.path) < text(b.path);
  };
  std::stable_sort(modules.begin(), modules.end(), before);
}

/// The modules' code as the workers wrote it, mapped from the file in one
/// piece. (Read back into fresh memory, a large bundle's code was zeroed,
/// faulted in page by page and copied.) A file system that cannot map the
/// file has it read.
class WrittenCode {
 public:
  static Result<WrittenCode> of(int fd, uint32_t code_end) {
    WrittenCode code;
    if (auto m = platform::MappedFile::map(fd, code_end); m.ok() && m->view().size() == code_end) {
      code.mapped_ = std::move(*m);
      return code;
    }
    std::string& read = code.read_back_;
    read.assign(code_end - codeStart(), '\0');
    for (size_t done = 0; done < read.size();) {
      size_t got = QIR_TRY(platform::preadFd(fd, std::span<char>(read.data() + done, read.size() - done),
                                             codeStart() + done));
      if (got == 0) return Error::ShortRead;
      done += got;
    }
    return code;
  }
  /// From the first module's code (the file's offset codeStart()).
  std::string_view view() const {
    return mapped_.view().empty() ? std::string_view(read_back_) : mapped_.view().substr(codeStart());
  }

 private:
  platform::MappedFile mapped_;
  std::string read_back_;
};

/// The packages in the order of their modules, and the bundle's hash.
struct GroupedPackages {
  std::vector<JavascriptBundledPackage> packages;
  uint64_t bundle_hash = 0;
};

/// Groups the sorted modules by package: each package names its run of
/// modules and each module its package's new place. Hashes what a browser
/// would load: the paths, the packages and the code itself, so an edit of
/// the same length makes a new bundle.
GroupedPackages groupByPackage(std::vector<JavascriptBundledModule>& modules,
                               const std::vector<JavascriptBundledPackage>& packages, std::string_view table,
                               std::string_view code) {
  auto text = [&](ByteSpan s) { return table.substr(s.offset, s.length); };
  Wyhash hasher(0);
  auto feed32 = [&](uint32_t v) {
    char le[4];
    for (int i = 0; i < 4; i++) le[i] = static_cast<char>(v >> (8 * i));
    hasher.update(std::string_view(le, 4));
  };
  const uint64_t code_start = codeStart();
  GroupedPackages grouped;
  grouped.packages.reserve(packages.size());
  for (size_t i = 0; i < modules.size();) {
    uint32_t p = modules[i].package_id;
    size_t j = i;
    while (j < modules.size() && modules[j].package_id == p) {
      JavascriptBundledModule& m = modules[j];
      m.package_id = static_cast<uint32_t>(grouped.packages.size());
      hasher.update(text(m.path));
      feed32(m.code.length);
      hasher.update(code.substr(m.code.offset - code_start, m.code.length));
      j++;
    }
    JavascriptBundledPackage pkg = packages[p];
    pkg.first_module = static_cast<uint32_t>(i);
    pkg.module_count = static_cast<uint32_t>(j - i);
    feed32(pkg.hash);
    grouped.packages.push_back(pkg);
    i = j;
  }
  grouped.bundle_hash = hasher.final();
  return grouped;
}

}  // namespace

TempFile::~TempFile() {
  platform::closeFd(fd);
  if (!keep && !name.empty()) (void)platform::removeAt(dir_fd, name);
  platform::closeFd(dir_fd);
}

Result<Destination> destinationOf(std::string_view top_level_dir, std::string_view given) {
  const std::string path(QIR_TRY(resolve_path::joinAbsString(top_level_dir, given)));
  const size_t last_slash = path.rfind('/');
  Destination d;
  d.dir = last_slash == 0 ? "/" : path.substr(0, last_slash);
  d.name = path.substr(last_slash + 1);
  std::string_view shown = path;
  if (shown.starts_with(top_level_dir)) shown.remove_prefix(top_level_dir.size());
  d.shown = shown;
  if (d.name.empty()) return Error::BadPathName;
  return d;
}

// Beside the destination, so the rename stays on one file system and
// replaces the old bundle in one step; its name differs between calls
// (the destination's hash times the clock).
Result<void> createTempFile(const Destination& destination, std::string_view given, TempFile& temp, logger::Log& log) {
  auto dir_fd = platform::openDirAt(AT_FDCWD, destination.dir);
  if (!dir_fd.ok()) {
    (void)log.addErrorFmt(nullptr, logger::Loc::empty(), "Cannot write \"{s}\": its directory: {s}",
                          std::string_view(destination.shown), errorName(dir_fd.error()));
    return dir_fd.error();
  }
  temp.dir_fd = *dir_fd;
  const uint64_t seed = Wyhash::hash(0, given);
  const uint64_t now = static_cast<uint64_t>(platform::wallClockNanos());
  std::string name = "." + hex(seed * now) + ".qir";
  temp.fd = QIR_TRY(platform::openAt(temp.dir_fd, name, O_RDWR | O_CREAT | O_TRUNC | O_EXCL, 0666));
  temp.name = std::move(name);
  return success();
}

Result<void> writeFileStart(int fd) {
  QIR_TRY_VOID(platform::writeAll(fd, node_module_bundle::kInitialHeader));
  QIR_TRY_VOID(platform::writeAll(fd, runtime::script()));
  return platform::writeAll(fd, "\n\n");
}

Result<void> writeRefreshHook(int fd, uint32_t refresh_module) {
  return platform::writeAll(fd, "\n__FastRefreshModule.injectHook($" + hex(refresh_module) + "());\n");
}

Result<std::unique_ptr<GeneratedBundle>> indexBundle(int fd, const Destination& destination,
                                                     std::vector<JavascriptBundledModule> modules,
                                                     const std::vector<JavascriptBundledPackage>& packages,
                                                     std::string string_table, const GenerateSettings& settings) {
  const uint32_t code_end = static_cast<uint32_t>(QIR_TRY(platform::currentOffset(fd)));
  auto out = std::make_unique<GeneratedBundle>();
  out->string_table = std::move(string_table);
  sortModules(modules, packages, out->string_table);
  GroupedPackages grouped;
  {
    const WrittenCode code = QIR_TRY(WrittenCode::of(fd, code_end));
    grouped = groupByPackage(modules, packages, out->string_table, code.view());
  }
  out->etag = hex(grouped.bundle_hash);
  std::string_view name = destination.name;
  std::string_view stem = name.substr(0, name.rfind('.') == std::string_view::npos ? name.size() : name.rfind('.'));
  out->url_path = "/" + std::string(stem) + "." + out->etag + ".qir";

  node_module_bundle::JavascriptBundleIndex index;
  index.modules = std::move(modules);
  index.packages = std::move(grouped.packages);
  index.etag = out->etag;
  index.generated_ms = static_cast<uint32_t>(static_cast<uint64_t>(platform::wallClockNanos() / 1000000));
  index.url_path = out->url_path;
  index.string_table = out->string_table;
  node_module_bundle::JavascriptBundleContainer& c = out->container;
  c.format_version = 1;
  c.bundle = std::move(index);
  c.framework = settings.framework;
  c.routes = settings.routes;
  c.code_end = code_end;
  return out;
}

Result<void> writeContainer(int fd, const node_module_bundle::JavascriptBundleContainer& container) {
  const uint32_t code_end = *container.code_end;
  MutableString encoded;
  api::schema::MutableStringWriter sink(encoded);
  api::schema::Writer w(sink);
  QIR_TRY_VOID(container.encode(w));
  QIR_TRY_VOID(platform::writeAllAt(fd, encoded.view(), code_end));
  char le[4];
  for (int i = 0; i < 4; i++) le[i] = static_cast<char>(code_end >> (8 * i));
  return platform::writeAllAt(fd, std::string_view(le, 4), node_module_bundle::kContainerOffsetAt);
}

Result<void> moveIntoPlace(TempFile& temp, const Destination& destination) {
  QIR_TRY_VOID(platform::syncFd(temp.fd));
  (void)platform::setModeFd(temp.fd, 0755);
  QIR_TRY_VOID(platform::renameAt(temp.dir_fd, temp.name, temp.dir_fd, destination.name));
  temp.keep = true;
  (void)platform::syncFd(temp.dir_fd);
  return success();
}

}  // namespace qir::bundler::bundle_file
