// JSON parser throughput over the JSON files of the benchmark corpora
// (bench/fetch-corpora first), and node-store allocation speed. Reports
// bytes per second of JSON text and nodes per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "js_ast/ast.h"
#include "corpus.h"
#include "json_parser/json_parser.h"
#include "logger/logger.h"

namespace {

using namespace qir;

using bench::File;

const std::vector<File>& jsonFiles() {
  static std::vector<File> files = bench::loadFiles("", {".json"});
  return files;
}

template <bool Lenient>
void BM_ParseJSON(benchmark::State& state) {
  const auto& files = jsonFiles();
  if (files.empty()) {
    state.SkipWithError("no input: run bench/fetch-corpora first");
    return;
  }
  std::vector<logger::Source> sources;
  size_t bytes = 0;
  for (const File& f : files) {
    // Configuration files may hold comments: only the lenient instance reads them.
    bool config = std::filesystem::path(f.path).filename().string().rfind("tsconfig", 0) == 0 ||
                  std::filesystem::path(f.path).filename().string().rfind("jsconfig", 0) == 0;
    if (config && !Lenient) continue;
    sources.push_back(logger::Source::initPathString(f.path, f.text));
    bytes += f.text.size();
  }
  js_ast::Store::create();
  js_ast::Arena arena;
  for (auto _ : state) {
    for (const logger::Source& s : sources) {
      logger::Log log;
      auto r = Lenient ? json_parser::ParseTSConfig(s, log, arena) : json_parser::ParseJSON(s, log, arena);
      if (!r.ok() || log.errors != 0) {
        state.SkipWithError(("parse failed: " + std::string(s.path.text)).c_str());
        return;
      }
      benchmark::DoNotOptimize(*r);
      js_ast::Store::reset();
      arena.reset();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["files"] = static_cast<double>(sources.size());
}
BENCHMARK_TEMPLATE(BM_ParseJSON, false)->Name("ParseJSON/strict")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ParseJSON, true)->Name("ParseJSON/lenient")->Unit(benchmark::kMillisecond);

/// Expression nodes made and dropped as one file would: `n` payloads, then a reset.
void BM_StoreAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  js_ast::Store::create();
  for (auto _ : state) {
    for (int i = 0; i < n; i++) {
      js_ast::Expr e = js_ast::Expr::init(js_ast::E::Number{static_cast<double>(i)}, logger::Loc{i});
      benchmark::DoNotOptimize(e);
    }
    js_ast::Store::reset();
  }
  state.SetItemsProcessed(static_cast<int64_t>(n) * state.iterations());
}
BENCHMARK(BM_StoreAppend)->Arg(512)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
