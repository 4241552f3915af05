// Resolution speed over a generated tree of 200 packages (main fields,
// nested files, scoped packages) and a source tree importing them: warm
// resolutions answered from the directory records, and cold ones that build
// every record and read every package.json again.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/fs.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "resolver/resolver.h"

namespace {

using namespace qir;

// corpus() writes the package tree to a temporary folder on first use and lists the imports to
// resolve, four per package and 800 in all. resolveAll goes through that list once untimed and
// then in the timed loop. The warm run keeps its resolver and directory map throughout, while the
// cold run replaces both before each iteration. The FileSystem object and the log are shared by
// all iterations in either case.
constexpr int kPackages = 200;

struct Import {
  std::string dir, path;
};

struct Corpus {
  std::string root;  // ends in '/'
  std::vector<Import> imports;
};

void writeFile(const std::filesystem::path& p, const std::string& text) {
  // An output stream does not create missing folders, so the parents come first; folders already
  // there are no error.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

const Corpus& corpus() {
  static Corpus c = [] {
    Corpus out;
    char tmpl[] = "/tmp/qir-resolver-bench-XXXXXX";
    char* made = ::mkdtemp(tmpl);
    // Resolves symbolic links, as on macOS, where /tmp leads to /private/tmp. The result is
    // allocated with malloc, hence the free below.
    char* real = made ? ::realpath(made, nullptr) : nullptr;
    out.root = std::string(real ? real : "/tmp") + "/";
    std::free(real);
    // atexit takes a plain function, so the lambda cannot capture the path. Being constructed
    // before the handler is registered, this string is destroyed after the handler has run.
    static std::string made_root = out.root;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made_root, ec);
    });
    namespace fs = std::filesystem;
    fs::path root(out.root);
    for (int i = 0; i < kPackages; i++) {
      // Every fifth package is scoped: 40 of the 200, from @scope/p0 to @scope/p195.
      std::string name = (i % 5 == 0 ? "@scope/p" : "p") + std::to_string(i);
      fs::path pkg = root / "node_modules" / name;
      writeFile(pkg / "package.json", "{\"name\":\"" + name + "\",\"version\":\"1.0.0\",\"module\":\"./esm/index.js\","
                                      "\"main\":\"./lib/index\"}");
      writeFile(pkg / "esm/index.js", "");
      writeFile(pkg / "lib/index.js", "");
      writeFile(pkg / "lib/util.js", "");
      std::string src = "src/feature" + std::to_string(i % 20);
      writeFile(root / src / ("c" + std::to_string(i) + ".tsx"), "");
      // Four forms of import per package. For i = 25, src/feature5 imports "@scope/p25",
      // "@scope/p25/lib/util", "./c25" and "../feature6"; the last names a folder and needs the
      // index.ts written after this loop.
      out.imports.push_back({out.root + src, name});
      out.imports.push_back({out.root + src, name + "/lib/util"});
      out.imports.push_back({out.root + src, "./c" + std::to_string(i)});
      out.imports.push_back({out.root + src, "../feature" + std::to_string((i + 1) % 20)});
    }
    for (int i = 0; i < 20; i++) writeFile(root / ("src/feature" + std::to_string(i)) / "index.ts", "");
    return out;
  }();
  return c;
}

void resolveAll(benchmark::State& state, bool cold) {
  const Corpus& c = corpus();
  fs::FileSystem files(c.root);
  logger::Log log;
  auto map = std::make_unique<resolver::DirInfoMap>();
  // Reads map when called, so a new map must be in place before make() runs.
  auto make = [&] {
    options::BundleOptions opts;
    return std::make_unique<resolver::Resolver>(std::move(opts), &files, false, map.get());
  };
  auto r = make();
  // Fills the directory records, so the warm loop does not pay for first reads.
  for (const Import& imp : c.imports) (void)r->resolve(imp.dir, imp.path, js_ast::ImportKind::stmt, log);
  size_t failures = 0;
  for (auto _ : state) {
    if (cold) {
      // Keeps tearing down the old records and building the empty map and resolver out of the cold
      // figure.
      state.PauseTiming();
      map = std::make_unique<resolver::DirInfoMap>();
      r = make();
      state.ResumeTiming();
    }
    for (const Import& imp : c.imports) {
      auto res = r->resolve(imp.dir, imp.path, js_ast::ImportKind::stmt, log);
      if (!res.ok()) failures++;
      benchmark::DoNotOptimize(res);
    }
  }
  // Checked after the loop: a single failed import voids the whole run, as a failure may take a
  // different time from a success.
  if (failures) state.SkipWithError("an import did not resolve");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.imports.size()));
}

void BM_ResolveWarm(benchmark::State& state) { resolveAll(state, false); }
void BM_ResolveColdRecords(benchmark::State& state) { resolveAll(state, true); }

BENCHMARK(BM_ResolveWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveColdRecords)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
