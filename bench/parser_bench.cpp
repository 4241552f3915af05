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
    if (p.size() > 5 && p.compare(p.size() - 5, 5, ".d.ts") == 0) continue;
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
      if (!ast.ok() || log.errors > 0) {
        state.SkipWithError(("parse error in " + std::string(source.path.text)).c_str());
        return;
      }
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
      auto parser = std::make_unique<js_parser::NewParser<F>>(options, *lexer, log, source, nullptr, arena);
      auto stmts = parser->parseAndPrepare();
      if (!stmts.ok() || log.errors > 0) {
        state.SkipWithError("parse error");
        return;
      }
      benchmark::DoNotOptimize(stmts->size());
      js_ast::Store::reset();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_ParsePassThreeJs(benchmark::State& state) {
  static auto files = loadFiles("three@0.160.0/src", {".js"});
  parsePassFiles<js_parser::kJs>(state, files, false, false);
}
BENCHMARK(BM_ParsePassThreeJs)->Unit(benchmark::kMillisecond);

void BM_ParsePassZodTs(benchmark::State& state) {
  static auto files = loadFiles("zod@4.1.12/src", {".ts"});
  parsePassFiles<js_parser::kTs>(state, files, true, false);
}
BENCHMARK(BM_ParsePassZodTs)->Unit(benchmark::kMillisecond);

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
