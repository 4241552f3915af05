// Lexer throughput over real library sources (bench/fetch-corpora first).
// Reports bytes per second of source text tokenised, one file at a time,
// with the arena reset between files as a parse would.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "js_lexer/lexer.h"
#include "js_lexer/token_walker.h"
#include "logger/logger.h"

namespace {

using namespace qir;

struct File {
  std::string path, text;
};

std::string corporaDir() {
  const char* env = std::getenv("QIR_CORPORA");
  return env ? env : QIR_CORPORA_DIR;
}

std::vector<File> loadFiles(const std::string& sub, const std::vector<std::string>& exts) {
  std::vector<File> files;
  std::filesystem::path root = std::filesystem::path(corporaDir()) / sub;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string p = it->path().string();
    bool match = std::any_of(exts.begin(), exts.end(), [&](const std::string& e) {
      return p.size() >= e.size() && p.compare(p.size() - e.size(), e.size(), e) == 0;
    });
    if (!match) continue;
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files.push_back({p, ss.str()});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
  return files;
}

void lexFiles(benchmark::State& state, const std::vector<File>& files) {
  if (files.empty()) {
    state.SkipWithError("no input: run bench/fetch-corpora first");
    return;
  }
  std::vector<logger::Source> sources;
  sources.reserve(files.size());
  size_t bytes = 0;
  for (const auto& f : files) {
    sources.push_back(logger::Source::initPathString(f.path, f.text));
    bytes += f.text.size();
  }
  js_ast::Arena arena;
  uint64_t tokens = 0;
  for (auto _ : state) {
    for (const auto& source : sources) {
      logger::Log log;
      auto lex = js_lexer::Lexer::init(log, source, arena);
      if (!lex.ok()) {
        state.SkipWithError("lex error");
        return;
      }
      auto walked = js_lexer::test::walkTokens(*lex);
      if (walked.error != Error::None) {
        state.SkipWithError("lex error");
        return;
      }
      tokens += walked.tokens;
      arena.reset();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

void BM_LexThreeSrc(benchmark::State& state) {
  static const auto files = loadFiles("three@0.160.0/src", {".js"});
  lexFiles(state, files);
}
BENCHMARK(BM_LexThreeSrc)->Unit(benchmark::kMillisecond);

void BM_LexThreeBundle(benchmark::State& state) {
  static const auto files = loadFiles("three@0.160.0/build", {"three.module.js"});
  lexFiles(state, files);
}
BENCHMARK(BM_LexThreeBundle)->Unit(benchmark::kMillisecond);

void BM_LexZodTypeScript(benchmark::State& state) {
  static const auto files = loadFiles("zod@3.23.8/lib", {".ts"});
  lexFiles(state, files);
}
BENCHMARK(BM_LexZodTypeScript)->Unit(benchmark::kMillisecond);

void BM_LexRxjsTypeScriptSrc(benchmark::State& state) {
  static const auto files = loadFiles("rxjs@7.8.1/src", {".ts"});
  lexFiles(state, files);
}
BENCHMARK(BM_LexRxjsTypeScriptSrc)->Unit(benchmark::kMillisecond);

void BM_LexReactDomMinified(benchmark::State& state) {
  static const auto files = loadFiles("react-dom@18.3.1/umd", {".min.js"});
  lexFiles(state, files);
}
BENCHMARK(BM_LexReactDomMinified)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
