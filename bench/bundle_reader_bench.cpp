// The node_modules bundle reader on a synthetic bundle of 2,000 packages
// with 10 modules each: loading (one read, decode, package maps), name
// lookups, and copying a 64 MB code part out.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "api/schema_codec.h"
#include "node_module_bundle/node_module_bundle.h"

namespace {

using namespace qir;
using namespace qir::node_module_bundle;

// makeBundle assembles a whole bundle file in memory, and each benchmark hands the resulting
// descriptor to NodeModuleBundle. The layout is the fixed header, filler for the code part, then
// the encoded container, whose offset is patched into the header last. That descriptor is the sole
// handle on the file, so a benchmark keeps it open through its loop and closes it afterwards.
// Building the input stays outside the timed loops.
constexpr uint32_t kPackages = 2000;
constexpr uint32_t kModulesPerPackage = 10;

std::string packageName(uint32_t i) { return "package-" + std::to_string(i); }

/// Writes the bundle to a temporary file and returns its descriptor.
int makeBundle(size_t code_bytes) {
  std::string file(kInitialHeader);
  file += std::string(code_bytes, ' ');
  std::string table;
  JavascriptBundleIndex index;
  // The offset is read before the text is appended, so it points at the text's first byte: the
  // first package gets {0, 9} for "package-0" and then {9, 5} for "1.0.0".
  auto span = [&](const std::string& text) {
    ByteSpan s{static_cast<uint32_t>(table.size()), static_cast<uint32_t>(text.size())};
    table += text;
    return s;
  };
  const uint32_t code_end = static_cast<uint32_t>(file.size());
  for (uint32_t p = 0; p < kPackages; p++) {
    // Braced initialisers run left to right, which puts the name before the version in the table.
    // The multiplier is odd, so the product, wrapping at 32 bits, differs for each package.
    // Package 3 gets 30 and 10, matching the ten modules pushed from position 30.
    JavascriptBundledPackage pkg{span(packageName(p)), span("1.0.0"), p * 2654435761u, p * kModulesPerPackage,
                                 kModulesPerPackage};
    for (uint32_t m = 0; m < kModulesPerPackage; m++)
      index.modules.push_back(
          JavascriptBundledModule{span("lib/module-" + std::to_string(m) + ".js"), {25, 0}, p, p * 16 + m, 3});
    index.packages.push_back(pkg);
  }
  index.string_table = table;
  index.url_path = "/node_modules.1.qir";
  JavascriptBundleContainer c;
  c.format_version = 1;
  c.bundle = std::move(index);
  c.code_end = code_end;
  MutableString out;
  api::schema::MutableStringWriter sink(out);
  api::schema::Writer w(sink);
  (void)c.encode(w);
  file += out.view();
  // Stores the container's offset low byte first, over bytes already in the header, so nothing
  // moves: 300 would become 2C 01 00 00.
  for (int i = 0; i < 4; i++) file[kContainerOffsetAt + i] = static_cast<char>(code_end >> (8 * i));
  char path[] = "/tmp/qir-bundle-bench-XXXXXX";
  int fd = mkstemp(path);
  // The open descriptor keeps the unlinked file alive, and its space is given back at close, even
  // after an abort.
  unlink(path);
  if (write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) std::abort();
  return fd;
}

void BM_LoadBundle(benchmark::State& state) {
  int fd = makeBundle(0);
  for (auto _ : state) {
    auto b = NodeModuleBundle::loadBundle(fd);
    if (!b.ok()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(state.iterations() * kPackages * kModulesPerPackage);
  close(fd);
}
BENCHMARK(BM_LoadBundle)->Unit(benchmark::kMillisecond);

void BM_PackageLookup(benchmark::State& state) {
  int fd = makeBundle(0);
  auto b = NodeModuleBundle::loadBundle(fd);
  std::vector<std::string> names;
  // Every seventh name gives 286 lookups per iteration, from package-0 to package-1995, with the
  // strings built before timing.
  for (uint32_t p = 0; p < kPackages; p += 7) names.push_back(packageName(p));
  for (auto _ : state)
    for (const std::string& n : names) benchmark::DoNotOptimize(b->getPackageIDByName(n));
  state.SetItemsProcessed(state.iterations() * names.size());
  close(fd);
}
BENCHMARK(BM_PackageLookup);

void BM_PrintBundle(benchmark::State& state) {
  const size_t code = 64u << 20;
  int fd = makeBundle(code);
  int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state)
    if (!NodeModuleBundle::printBundle(fd, out).ok()) state.SkipWithError("print failed");
  state.SetBytesProcessed(state.iterations() * code);
  close(out);
  close(fd);
}
BENCHMARK(BM_PrintBundle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
