// Members read off a namespace import, through parse + visit + print: the
// namespace stays bound and each member prints as its property (a named
// import of a name the target lacks would fail to link).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print_helpers.h"

namespace qir::js_printer::test {
namespace {

struct Case {
  const char* source;
  const char* expected;
};

TEST(NamespaceImport, MembersAndTheBinding) {
  std::vector<Case> cases = {
      // Only members read: still the namespace.
      {"import * as ns from 'm'; ns.b; ns.a; ns.b;", "import * as ns from \"m\";\nns.b;\n\nns.a;\nns.b;\n"},
      {"import * as ns from 'm'; import * as ns2 from 'n'; ns.x(ns2.y);",
       "import * as ns from \"m\";\nimport * as ns2 from \"n\";\nns.x(ns2.y);\n\n"},
      {"import * as ns from 'm'; function f() { return ns.a.b; }",
       "import * as ns from \"m\";\nfunction f() {\n  return ns.a.b;\n\n}\n\n"},
      // The namespace is read itself: it stays bound, members stay properties.
      {"import * as ns from 'm'; ns.b(); ns.a; f(ns);", "import * as ns from \"m\";\nns.b();\n\nns.a;\nf(ns);\n"},
      // A default name beside the star: never `import d, {a}, * as ns`.
      {"import d, * as ns from 'm'; ns.a; d;", "import d, * as ns from \"m\";\nns.a;\n\nd;\n"},
      // Writes and deletes stay on the namespace object.
      {"import * as ns from 'm'; ns.a = 1; ns.b;", "import * as ns from \"m\";\nns.a = 1;\n\nns.b;\n"},
      {"import * as ns from 'm'; delete ns.a; ns.b++;", "import * as ns from \"m\";\ndelete ns.a;\n\nns.b++;\n"},
      // Optional chains are not members; names that cannot be bindings, or
      // that the file already uses, keep the namespace.
      {"import * as ns from 'm'; ns?.a; ns['a-b']; ns.default;",
       "import * as ns from \"m\";\nns?.a;\n\nns[\"a-b\"];\nns.default;\n"},
      {"import * as ns from 'm'; ns['a-b']; ns.default; let a = 1; ns.a + a;",
       "import * as ns from \"m\";\nns[\"a-b\"];\n\nns.default;\nlet a = 1;\nns.a + a;\n"},
      {"import * as ns from 'm'; function g(a) { return ns.a; }",
       "import * as ns from \"m\";\nfunction g(a) {\n  return ns.a;\n\n}\n\n"},
      {"import * as ns from 'm'; ns.window; window;", "import * as ns from \"m\";\nns.window;\n\nwindow;\n"},
      {"import * as a from 'm'; import * as b from 'n'; a.X; b.X;",
       "import * as a from \"m\";\nimport * as b from \"n\";\na.X;\n\nb.X;\n"},
      {"import * as ns from 'm'; ns['c'];", "import * as ns from \"m\";\nns.c;\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(transpile(c.source), c.expected) << c.source;
  // TypeScript keeps a namespace read through members.
  for (const Case& c : cases) EXPECT_EQ(transpile(c.source, true), c.expected) << c.source;
}

TEST(NamespaceImport, TypeScriptDropsANamespaceUsedOnlyAsAType) {
  std::vector<Case> cases = {
      {"import * as ns from 'm'; let x: ns.T = 1;", "let x = 1;\n"},
      {"import * as ns from 'm'; let x: ns.T = ns.v;", "import * as ns from \"m\";\nlet x = ns.v;\n\n"},
      {"import * as ns from 'm'; import * as t from 't'; let x: t.T = ns.v(t2);",
       "import * as ns from \"m\";\nlet x = ns.v(t2);\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(transpile(c.source, true), c.expected) << c.source;
}

TEST(NamespaceImport, CommonJSFormBindsWhatTheMembersNeed) {
  std::vector<Case> cases = {
      {"import * as ns from 'm'; ns.a; f(ns);", "var ns = $1a();\nns.a;\n\nf(ns);\n"},
      {"import * as ns from 'm'; ns.a(ns.b);", "var ns = $1a();\nns.a(ns.b);\n\n"},
  };
  for (const Case& c : cases) {
    auto p = parse(c.source);
    ASSERT_TRUE(p->ast) << c.source;
    for (js_ast::ImportRecord& r : p->ast->import_records) {
      r.in_bundle = true;
      r.bundle_module_id = 0x1a;
    }
    EXPECT_EQ(printToString(*p, {}, true), c.expected) << c.source;
  }
}

}  // namespace
}  // namespace qir::js_printer::test
