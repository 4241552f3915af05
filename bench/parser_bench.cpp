// Parse throughput over real library sources, for the whole of Parser::parse
// (lexer, parse pass, visit pass, driver) and for the parse pass alone:
// three (JavaScript), zod (TypeScript) and tldraw (TSX), one file at a time,
// with the node stores and the arena reset between files as a build does.
// Run bench/fetch-corpora first.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "js_ast/ast.h"
#include "js_parser/instances.h"
#include "js_parser/parser.h"
#include "logger/logger.h"
#include "corpus.h"

namespace {

using namespace qir;

using bench::File;
using bench::loadFiles;

// Two drivers run over the same three file sets. parseFiles goes through Parser::init and parse,
// while parsePassFiles builds the lexer and a FeatureParser itself and stops after
// parseAndPrepare. Comparing the two results for one library therefore shows roughly what the
// later steps cost. Both need the node store created first, use a new arena and log per file, and
// end the run at the first error.
void parseFiles(benchmark::State& state, const std::vector<File>& files, bool ts, bool jsx) {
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
  js_parser::ParserOptions options;
  options.ts = ts;
  // Set once for the whole list, not by extension, so the .ts files of tldraw are parsed with JSX
  // on too.
  options.jsx.parse = jsx;
  js_ast::Store::create();
  for (auto _ : state) {
    for (const auto& source : sources) {
      js_ast::Arena arena;
      logger::Log log;
      auto front = js_parser::Parser::init(options, log, source, nullptr, arena);
      if (!front.ok()) {
        state.SkipWithError("parse error");
        return;
      }
      auto ast = front->parse();
      // A usable AST is not enough: errors may have been logged on the way, and a file with any
      // would not be a fair measurement.
      if (!ast.ok() || log.errors > 0) {
        state.SkipWithError(("parse error in " + std::string(source.path.text)).c_str());
        return;
      }
      // Reads the result before the reset below drops the nodes behind it, and keeps the compiler
      // from discarding the parse.
      benchmark::DoNotOptimize(ast->parts.size());
      js_ast::Store::reset();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["files"] = static_cast<double>(files.size());
}

/// The parse pass alone (with the driver's preparation before the visit).
template <js_parser::ParserFeatures F>
void parsePassFiles(benchmark::State& state, const std::vector<File>& files, bool ts, bool jsx) {
  if (files.empty()) {
    state.SkipWithError("no input: run bench/fetch-corpora first");
    return;
  }
  std::vector<logger::Source> sources;
  size_t bytes = 0;
  for (const auto& f : files) {
    sources.push_back(logger::Source::initPathString(f.path, f.text));
    bytes += f.text.size();
  }
  // F fixes the language at compile time and these options repeat it at run time, so callers must
  // pass a matching pair, such as kTs with ts = true and jsx = false.
  js_parser::ParserOptions options;
  options.ts = ts;
  options.jsx.parse = jsx;
  js_ast::Store::create();
  for (auto _ : state) {
    for (const auto& source : sources) {
      js_ast::Arena arena;
      logger::Log log;
      auto lexer = js_lexer::Lexer::init(log, source, arena);
      if (!lexer.ok()) {
        state.SkipWithError("parse error");
        return;
      }
      // Made after the arena, log and lexer it is given, so it is destroyed before them at the end
      // of the turn.
      auto parser = std::make_unique<js_parser::FeatureParser<F>>(options, *lexer, log, source, nullptr, arena);
      auto stmts = parser->parseAndPrepare();
      if (!stmts.ok() || log.errors > 0) {
        state.SkipWithError("parse error");
        return;
      }
      benchmark::DoNotOptimize(stmts->size());
      // Once per file, or the store would keep growing through the run; the statements must not be
      // used after this.
      js_ast::Store::reset();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// Same folder and extension as BM_ParseThreeJs: if this took 30 ms and that one 50 ms, about 20 ms
// would belong to the steps after the parse pass.
void BM_ParsePassThreeJs(benchmark::State& state) {
  static auto files = loadFiles("three@0.160.0/src", {".js"});
  parsePassFiles<js_parser::kJs>(state, files, false, false);
}
BENCHMARK(BM_ParsePassThreeJs)->Unit(benchmark::kMillisecond);

void BM_ParsePassZodTs(benchmark::State& state) {
  // Although ".d.ts" ends in ".ts", loadFiles leaves declaration files out here.
  static auto files = loadFiles("zod@4.1.12/src", {".ts"});
  parsePassFiles<js_parser::kTs>(state, files, true, false);
}
BENCHMARK(BM_ParsePassZodTs)->Unit(benchmark::kMillisecond);

// kTsJsx is used for both extensions, in line with the two true flags.
void BM_ParsePassTldrawTsx(benchmark::State& state) {
  static auto files = loadFiles("tldraw@3.4.0/src", {".ts", ".tsx"});
  parsePassFiles<js_parser::kTsJsx>(state, files, true, true);
}
BENCHMARK(BM_ParsePassTldrawTsx)->Unit(benchmark::kMillisecond);

void BM_ParseThreeJs(benchmark::State& state) {
  static auto files = loadFiles("three@0.160.0/src", {".js"});
  parseFiles(state, files, false, false);
}
BENCHMARK(BM_ParseThreeJs)->Unit(benchmark::kMillisecond);

void BM_ParseZodTs(benchmark::State& state) {
  static auto files = loadFiles("zod@4.1.12/src", {".ts"});
  parseFiles(state, files, true, false);
}
BENCHMARK(BM_ParseZodTs)->Unit(benchmark::kMillisecond);

void BM_ParseTldrawTsx(benchmark::State& state) {
  static auto files = loadFiles("tldraw@3.4.0/src", {".ts", ".tsx"});
  parseFiles(state, files, true, true);
}
BENCHMARK(BM_ParseTldrawTsx)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
