// Printer throughput over real library sources (three), one file at a time:
// parse + print as a build does it (node stores reset between files), and
// print alone into a reused memory buffer (no allocation once it has grown);
// zod (TypeScript) and tldraw (TSX) through parse, visit and print.
// MB/s are of input source. Run bench/fetch-corpora first.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "js_ast/ast.h"
#include "js_parser/parser.h"
#include "js_printer/js_printer.h"
#include "logger/logger.h"
#include "corpus.h"

namespace {

using namespace qir;

using bench::File;
using bench::loadFiles;

// Two kinds of measurement share these inputs: parseAndPrint does both steps inside the timed
// loop, while BM_PrintOnlyThreeJs parses beforehand and times the printer alone. File lists sit in
// function-local statics, so a list is read from disk on first use and kept for later calls. The
// node store has to be created before the first parse. It is reset after each file in the combined
// run but not in the print-only one, whose trees must all stay alive.
const std::vector<File>& threeFiles() {
  static auto files = loadFiles("three@0.160.0/src", {".js"});
  return files;
}

void parseAndPrint(benchmark::State& state, const std::vector<File>& files, bool ts, bool jsxForTsx) {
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
  js_ast::Store::create();
  js_printer::BufferWriter buffer;
  for (auto _ : state) {
    for (const auto& source : sources) {
      // Declared ahead of the AST, so the arena is destroyed after it and lasts through printing.
      js_ast::Arena arena;
      logger::Log log;
      js_parser::ParserOptions options;
      options.ts = ts;
      std::string_view path = source.path.text;
      // Decided per file, because `<T>x` is a type assertion in .ts but opens an element in .tsx.
      // The length test comes first, since size() - 4 would wrap round on a shorter path.
      options.jsx.parse = jsxForTsx && path.size() > 4 && path.substr(path.size() - 4) == ".tsx";
      auto front = js_parser::Parser::init(options, log, source, nullptr, arena);
      auto ast = front->parse();
      if (!ast.ok()) {
        state.SkipWithError(("parse error in " + std::string(source.path.text)).c_str());
        return;
      }
      js_printer::MemoryWriter w(buffer);
      // Starts the file's output afresh in the buffer shared by all files; without it the output
      // would pile up over the run.
      w.reset();
      auto n = js_printer::printModule(w, *ast, ast->symbols, source, {});
      benchmark::DoNotOptimize(n);
      // Must follow printing, which still walks the nodes this drops.
      js_ast::Store::reset();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_ParseAndPrintThreeJs(benchmark::State& state) { parseAndPrint(state, threeFiles(), false, false); }
BENCHMARK(BM_ParseAndPrintThreeJs)->Unit(benchmark::kMillisecond);

void BM_ParseAndPrintZodTs(benchmark::State& state) {
  static auto files = loadFiles("zod@4.1.12/src", {".ts"});
  parseAndPrint(state, files, true, false);
}
BENCHMARK(BM_ParseAndPrintZodTs)->Unit(benchmark::kMillisecond);

void BM_ParseAndPrintTldrawTsx(benchmark::State& state) {
  static auto files = loadFiles("tldraw@3.4.0/src", {".ts", ".tsx"});
  parseAndPrint(state, files, true, true);
}
BENCHMARK(BM_ParseAndPrintTldrawTsx)->Unit(benchmark::kMillisecond);

void BM_PrintOnlyThreeJs(benchmark::State& state) {
  const auto& files = threeFiles();
  if (files.empty()) {
    state.SkipWithError("no input: run bench/fetch-corpora first");
    return;
  }
  // Keeps together what one parsed file needs for as long as it is printed. The ast comes last, so
  // it is destroyed before the arena, log and source it was parsed with.
  struct Parsed {
    logger::Source source;
    js_ast::Arena arena;
    logger::Log log;
    std::optional<js_ast::ModuleAst> ast;
  };
  js_ast::Store::create();
  std::vector<std::unique_ptr<Parsed>> parsed;
  size_t bytes = 0;
  for (const auto& f : files) {
    // Held by pointer because the parser is given references to the members, whose addresses must
    // not change when the vector grows.
    auto p = std::make_unique<Parsed>();
    p->source = logger::Source::initPathString(f.path, f.text);
    auto front = js_parser::Parser::init({}, p->log, p->source, nullptr, p->arena);
    auto ast = front->parse();
    // A file that fails to parse is left out before its bytes are counted, so the rate covers just
    // what is printed. parseAndPrint ends the run instead.
    if (!ast.ok()) continue;
    p->ast.emplace(std::move(*ast));
    bytes += f.text.size();
    parsed.push_back(std::move(p));
  }
  js_printer::BufferWriter buffer;
  for (auto _ : state) {
    for (const auto& p : parsed) {
      js_printer::MemoryWriter w(buffer);
      w.reset();
      auto n = js_printer::printModule(w, *p->ast, p->ast->symbols, p->source, {});
      benchmark::DoNotOptimize(n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_PrintOnlyThreeJs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
