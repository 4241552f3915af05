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
#include "corpus.h"

namespace {

using namespace qir;

using bench::File;
using bench::loadFiles;

// One driver serves the five benchmarks below, which differ just in the files they pick. Sources
// are made before timing; the loop then gives each one a new log and lexer over a shared arena,
// and the first error ends the run. Each benchmark keeps its list in a static because the library
// may call it several times while settling on an iteration count.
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
  // Summed over all iterations, so it goes to the rate counter as it is, whereas bytes covers one
  // pass and is multiplied by the iteration count.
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
      // Comes last in the turn because the lexer was given this arena; the token count has been
      // taken by then.
      arena.reset();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(files.size());
  // Decimal megabytes of one pass: 1,270,000 bytes show as 1.27.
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
  // Asking for ".d.ts" by name is what makes loadFiles keep declaration files; with ".ts" alone,
  // as for rxjs below, it drops them.
  static const auto files = loadFiles("zod@3.23.8/lib", {".d.ts"});
  lexFiles(state, files);
}
BENCHMARK(BM_LexZodTypeScript)->Unit(benchmark::kMillisecond);

void BM_LexRxjsTypeScriptSrc(benchmark::State& state) {
  static const auto files = loadFiles("rxjs@7.8.1/src", {".ts"});
  lexFiles(state, files);
}
BENCHMARK(BM_LexRxjsTypeScriptSrc)->Unit(benchmark::kMillisecond);

void BM_LexReactDomMinified(benchmark::State& state) {
  // Minified text has few blanks and comments, so it holds more tokens per byte; compare tokens/s
  // with the other inputs as well as MB/s.
  static const auto files = loadFiles("react-dom@18.3.1/umd", {".min.js"});
  lexFiles(state, files);
}
BENCHMARK(BM_LexReactDomMinified)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
