// Real code round trip: every source file of a pinned npm package parses,
// prints, passes `node --check`, and prints the same text when its output
// is transpiled again.

#include <gtest/gtest.h>

#include "print_helpers.h"

using qir::js_ast::Symbol;
#include "support/support.h"

namespace qir::js_printer::test {
namespace {

struct Corpus {
  const char* package;
  const char* version;
  const char* dir;
  std::vector<std::string> extensions;
  size_t minimumFiles;
  bool ts = false;
  bool jsx = false;
};

/// Stands in for the visit pass, which is not there yet: it drops the
/// statements the parse pass leaves for TypeScript-only declarations.
void dropTypeScriptOnlyStatements(js_ast::ModuleAst& ast) {
  for (js_ast::Part& part : ast.parts) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < part.stmts.size(); i++)
      if (!part.stmts[i].is(js_ast::Stmt::Tag::s_type_script)) part.stmts[kept++] = part.stmts[i];
    part.stmts.shrink(kept);
  }
}

void roundTrip(const Corpus& c) {
  QIR_SKIP_WITHOUT_PACKAGE(c.package, c.version);
  std::string root = qir::test::npmPackage(c.package, c.version);
  if (root.empty()) return;
  auto files = qir::test::filesUnder(root + "/" + c.dir, c.extensions);
  ASSERT_GE(files.size(), c.minimumFiles);
  qir::test::TempDir out;
  size_t failures = 0, n = 0;
  std::string list;
  for (const std::string& file : files) {
    if (file.size() > 5 && file.compare(file.size() - 5, 5, ".d.ts") == 0) continue;
    auto text = qir::test::readFile(file);
    ASSERT_TRUE(text.has_value());
    bool jsx = c.jsx && file.size() > 4 && file.compare(file.size() - 4, 4, ".tsx") == 0;
    auto p = parse(*text, c.ts, jsx);
    if (qir::test::rejectedForDecorators(p->log)) continue;
    if (p->ast && c.ts) dropTypeScriptOnlyStatements(*p->ast);
    if (!p->ast || p->error != Error::None) {
      if (++failures <= 5) ADD_FAILURE() << "does not parse: " << file;
      continue;
    }
    std::string first = printToString(*p);
    auto again = parse(first);
    std::string second = again->ast && again->error == Error::None ? printToString(*again) : "<parse error>";
    const std::string& expected = first;
    if (expected != second) {
      if (++failures <= 5) {
        size_t at = 0;
        while (at < expected.size() && at < second.size() && expected[at] == second[at]) at++;
        size_t from = at > 200 ? at - 200 : 0;
        ADD_FAILURE() << "not stable: " << file << "\nfirst:\n"
                      << expected.substr(from, 400) << "\nsecond:\n"
                      << second.substr(from, 400);
      }
      continue;
    }
    std::string name = out.write("f" + std::to_string(n) + ".mjs", first);
    list += name + "\n";
    // The CommonJS form of the same module, as the node_modules bundle holds
    // it, is valid script code too.
    auto& ast = *p->ast;
    ast.symbols.push_back(Symbol("exports", Symbol::Kind::other));
    PrinterOptions o;
    o.runtime_helper_refs.set(js_ast::runtime::Imports::__export,
                              js_ast::Ref(static_cast<uint32_t>(ast.symbols.size() - 1), 0));
    for (uint32_t i = 0; i < ast.import_records.size(); i++) {
      ast.import_records[i].in_bundle = true;
      ast.import_records[i].bundle_module_id = i;
    }
    std::string cjs = printToString(*p, o, true);
    list += out.write("f" + std::to_string(n++) + ".cjs", cjs) + "\n";
  }
  // `node --check` on every output, a few processes at a time.
  out.write("list.txt", list);
  auto r = qir::test::run("/bin/sh", {"-c", "xargs -P 8 -n 16 sh -c 'for f; do node --check \"$f\" >/dev/null 2>&1 || "
                                            "echo \"$f\"; done' _ < " + out / "list.txt"});
  EXPECT_EQ(r.status, 0);
  if (!r.out.empty()) {
    std::string firstBad = r.out.substr(0, r.out.find('\n'));
    auto check = qir::test::run("node", {"--check", firstBad});
    ADD_FAILURE() << "node --check rejects:\n" << r.out.substr(0, 2000) << "\n" << check.err.substr(0, 2000);
  }
  EXPECT_EQ(failures, 0u) << failures << " of " << files.size();
}

TEST(PrintRoundTrip, ThreeJavaScriptSources) { roundTrip({"three", "0.160.0", "src", {".js"}, 300}); }

TEST(PrintRoundTrip, ZodTypeScriptSources) { roundTrip({"zod", "4.1.12", "src", {".ts"}, 200, true}); }

TEST(PrintRoundTrip, TldrawTsxSources) { roundTrip({"tldraw", "3.4.0", "src", {".ts", ".tsx"}, 200, true, true}); }

}  // namespace
}  // namespace qir::js_printer::test
