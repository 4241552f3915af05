/*
 * Takes sources written with files() through one set of options, resolver and linker, and gives
 * back either printed text from linkFile() or real files that build() writes and runNode()
 * executes. Linking rewrites a module's import records and pushes newly found files on queue;
 * build() pops that queue until it is empty, while linkFile() leaves it filled for the test to
 * inspect. js_ast::Store is created before a script is parsed and reset once its text is printed,
 * so a parsed script must not be used past the reset.
 */
#pragma once
// A project tree under a temporary directory with its own file system,
// resolver, queue and linker, and a small build loop: every queued file is
// parsed, linked and printed (stylesheets through the CSS writer, assets
// copied) to where the build writes it below out/, so the output can be run.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "css_scanner/css_writer.h"
#include "fs/fs.h"
#include "js_ast/store.h"
#include "js_parser/parser.h"
#include "js_printer/js_printer.h"
#include "js_printer/writer.h"
#include "linker/linker.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "resolver/resolver.h"
#include "runtime/runtime.h"
#include "support/support.h"

namespace qir::linker::test {

using qir::test::TempDir;

// Tests override single fields with designated initialisers, such as {.platform =
// options::Platform::node}, which must follow the order of declaration here.
struct TreeSetup {
  ImportPathFormat format = ImportPathFormat::relative;
  options::Platform platform = options::Platform::browser;
  bool caches_files = false;
  api::ResolveMode resolve_mode = api::ResolveMode::dev;
  std::string origin = "http://localhost:3000";
  bool keep_extensions = false;
};

class LinkTree {
 public:
  explicit LinkTree(const TreeSetup& setup = {}) {
    top = tmp.path() + "/";
    fs = std::make_unique<fs::FileSystem>(top);
    log = std::make_unique<logger::Log>(logger::LogLevel::warn);
    map = std::make_unique<resolver::DirInfoMap>();
    opts.platform = setup.platform;
    opts.main_fields = options::defaultMainFields(setup.platform);
    opts.loaders = *options::loadersFromTransformOptions(std::nullopt);
    opts.output_extensions = options::outExtensions(setup.platform);
    opts.import_path_format = setup.format;
    opts.resolve_mode = setup.resolve_mode;
    opts.serve = setup.keep_extensions;
    // The URL is parsed from this member copy because setup may be a temporary that is gone soon
    // after the constructor returns.
    origin_text = setup.origin;
    opts.origin = options::URL::parse(origin_text);
    opts.external = options::ExternalModules::init(top, {}, *log, setup.platform);
    resolver = std::make_unique<resolver::Resolver>(opts, fs.get(), setup.caches_files, map.get());
    linker = std::make_unique<Linker>(opts, *fs, queue, *resolver, results);
  }

  void files(const std::vector<std::pair<std::string, std::string>>& list) {
    for (const auto& [path, contents] : list) tmp.write(path, contents);
  }
  std::string operator/(const std::string& rel) const { return tmp / rel; }

  /// One parsed file, kept with its arena and text.
  struct Parsed {
    std::string path;
    std::string contents;
    js_ast::Arena arena;
    ParseResult result;
  };

  /// Parses the file at `rel` (relative to the tree) into `out`.
  bool parse(const std::string& abs_path, Parsed& out, bool hot_reload = false) {
    // Used as given, so callers join it with the tree first, as in tmp / rel.
    out.path = abs_path;
    out.contents = *qir::test::readFile(abs_path);
    out.result.source = logger::Source::initPathString(out.path, out.contents);
    std::string_view ext = fs::PathName::init(out.path).ext;
    out.result.loader = opts.loaderFor(ext);
    // The result points at the arena inside out, so out must neither move nor be destroyed while
    // the result is in use.
    out.result.arena = &out.arena;
    // Files that are not JavaScript-like get a source and a loader but no syntax tree, and that
    // still counts as success.
    if (!options::isJavaScriptLike(out.result.loader)) return true;
    js_parser::ParserOptions po;
    // The tsx loader sets both flags, ts just this one, jsx just the next, and js neither.
    po.ts = out.result.loader == options::Loader::ts || out.result.loader == options::Loader::tsx;
    po.jsx.parse = out.result.loader == options::Loader::jsx || out.result.loader == options::Loader::tsx;
    po.hot_module_reloading = hot_reload;
    auto parser = js_parser::Parser::init(po, *log, out.result.source, nullptr, out.arena);
    if (!parser.ok()) return false;
    auto ast = parser->parse();
    if (!ast.ok()) return false;
    out.result.ast = std::move(*ast);
    return true;
  }

  /// The module printed as JavaScript.
  static std::string print(const Parsed& p) {
    js_printer::PrinterOptions po;
    po.runtime_helper_refs = p.result.ast.runtime_imports;
    js_printer::BufferWriter buffer;
    js_printer::MemoryWriter writer(buffer);
    auto printed = js_printer::printModule(writer, p.result.ast, p.result.ast.symbols, p.result.source, po);
    EXPECT_TRUE(printed.ok());
    return std::string(writer.done());
  }

  /// Parses, links and prints one file; "error: <name>" when linking fails.
  std::string linkFile(const std::string& rel, bool hot_reload = false) {
    js_ast::Store::create();
    Parsed p;
    if (!parse(tmp / rel, p, hot_reload)) return "parse failed";
    // An import that resolves to nothing is logged and still leaves this result ok; the error
    // branch is for a failure of the link itself.
    auto linked = linker->link(p.result.source.path, p.result, *log);
    if (!linked.ok()) {
      js_ast::Store::reset();
      return "error: " + std::string(errorName(linked.error()));
    }
    std::string out = print(p);
    js_ast::Store::reset();
    return out;
  }

  /// Builds `entries` and everything they reach into out/; false when a file
  /// fails (the reason in the test's failures).
  bool build(const std::vector<std::string>& entries) {
    for (const std::string& e : entries) {
      resolver::Result r;
      // The path is made from a view, so kept() stores the joined string for as long as the tree
      // lives.
      r.paths.primary = fs::Path(kept(tmp / e));
      linker->enqueue(r);
    }
    // Linking inside the loop adds to the queue, so it runs until nothing new turns up. A file is
    // queued once however many modules import it, which lets import cycles end.
    while (!queue.empty()) {
      resolver::Result next = queue.front();
      queue.pop_front();
      std::string path(next.paths.primary.text);
      // src/math.ts is placed at src/math.js, matching the ./math.js that its importer is
      // rewritten to.
      std::string placed = *linker->outputPathOf(path);
      options::Loader loader = opts.loaderFor(fs::PathName::init(path).ext);
      if (loader == options::Loader::css) {
        Parsed p;
        parse(path, p);
        css_scanner::StringOutput output;
        css_scanner::CSSWriter<css_scanner::StringOutput> writer(output, *linker, p.result.source, *log, *log);
        if (!writer.run().ok()) {
          ADD_FAILURE() << "stylesheet " << path << " failed";
          return false;
        }
        tmp.write("out/" + placed, output.text);
        continue;
      }
      if (loader == options::Loader::json) {
        // Node needs a module here: {"v": 7} is written as export default {"v": 7}; so that a
        // default import yields the object.
        tmp.write("out/" + placed, "export default " + *qir::test::readFile(path) + ";\n");
        continue;
      }
      if (!options::isJavaScriptLike(loader)) {
        tmp.write("out/" + placed, *qir::test::readFile(path));
        continue;
      }
      js_ast::Store::create();
      Parsed p;
      if (!parse(path, p)) {
        ADD_FAILURE() << "parse of " << path << " failed: " << messages();
        return false;
      }
      auto linked = linker->link(p.result.source.path, p.result, *log);
      if (!linked.ok()) {
        ADD_FAILURE() << "link of " << path << " failed: " << errorName(linked.error());
        return false;
      }
      tmp.write("out/" + placed, print(p));
      js_ast::Store::reset();
    }
    return true;
  }

  /// The runtime script beside the outputs, as the build writes it.
  void writeRuntime() { tmp.write("out/__runtime.js", std::string(runtime::script())); }

  /// Runs out/<rel> under node; what it prints (stderr after a failure).
  std::string runNode(const std::string& rel) {
    auto r = qir::test::run("/usr/bin/env", {"node", tmp / ("out/" + rel)}, {.cwd = tmp.path()});
    if (r.status != 0) return "node failed: " + r.err;
    return r.out;
  }

  std::string messages() const {
    std::string out;
    for (const auto& m : log->msgs) out += std::string(logger::msgKindName(m.kind)) + ": " + std::string(m.data.text) + "\n";
    return out;
  }

  std::string_view kept(std::string s) {
    // Each string has its own allocation, so growth of texts moves the pointers and not the
    // characters; views handed out earlier stay valid, even for short strings stored inside the
    // string object.
    texts.push_back(std::make_unique<std::string>(std::move(s)));
    return *texts.back();
  }

  // Declared first so that it is destroyed last, after the file system, resolver and linker. In
  // the same way linker comes after the queue and results it is given, and is destroyed before
  // them.
  TempDir tmp;
  std::string top;
  std::string origin_text;
  std::unique_ptr<fs::FileSystem> fs;
  std::unique_ptr<logger::Log> log;
  std::unique_ptr<resolver::DirInfoMap> map;
  options::BundleOptions opts;
  std::unique_ptr<resolver::Resolver> resolver;
  ResolveQueue queue;
  ResolveResults results;
  std::unique_ptr<Linker> linker;
  std::vector<std::unique_ptr<std::string>> texts;
};

}  // namespace qir::linker::test
