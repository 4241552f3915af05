// What `qir build --resolve disable` prints must mean what the source means:
// nothing the program relies on is dropped (annotations, the hashbang,
// import attributes, directives), generated names never meet the file's own,
// and what cannot be lowered yet is a located error rather than a silent
// change. Each case transforms fixture files, checks the printed text and,
// where meaning is the point, runs the output under node.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/support.h"

namespace {

using qir::test::run;
using qir::test::runQir;
using qir::test::TempDir;

// Cases are filled by position, so a `{}` in the tables skips a field to reach a later one, and
// trailing fields can be left out. `name` appears only in failure messages.
struct Case {
  std::string name;
  /// The entry point (transformed) and its text.
  std::string file;
  std::string source;
  /// Texts the output must hold, in this order.
  std::vector<std::string> printed = {};
  /// Texts the output must not hold.
  std::vector<std::string> absent = {};
  /// What node prints for the output, saved as an ES module beside the
  /// other files; unchecked when empty.
  std::string runs = {};
  // Extra arguments for qir, placed before the file name on the command line.
  std::vector<std::string> options = {};
  /// Other files of the program (plain JavaScript, not transformed).
  std::vector<std::pair<std::string, std::string>> files = {};
};

// Every case gets a fresh directory, so a tsconfig.json or node_modules written for one can't
// affect another.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& [path, text] : c.files) dir.write(path, text);
    dir.write(c.file, c.source);
    std::vector<std::string> args = {"build", "--resolve", "disable"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.file);
    auto r = runQir(args, {.cwd = dir.path()});
    // A failed build is recorded and the case left there, since its output would only produce
    // misleading failures; the other cases still run.
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err.substr(0, 400);
    if (r.status != 0) continue;
    // `at` moves past each text once found, which enforces both the order and that matches don't
    // overlap: a 10-character text found at 5 makes the next search start at 15. A missing text
    // leaves `at` where it was, so the later ones are still looked for.
    size_t at = 0;
    for (const std::string& text : c.printed) {
      size_t found = r.out.find(text, at);
      EXPECT_NE(found, std::string::npos) << c.name << ": expected, in order: " << text << "\n--- printed:\n" << r.out;
      if (found != std::string::npos) at = found + text.size();
    }
    // These are searched for in the whole output, wherever the printed texts were found.
    for (const std::string& text : c.absent)
      EXPECT_EQ(r.out.find(text), std::string::npos) << c.name << ": unexpected " << text << "\n--- printed:\n" << r.out;
    if (c.runs.empty()) continue;
    // The .mjs ending makes node load it as an ES module whatever a package.json says. It lies in
    // the case's own directory so that relative imports and node_modules resolve, and the import
    // attributes case imports "./out.mjs" by this very name.
    std::string js = dir.write("out.mjs", r.out);
    auto node = run("/usr/bin/env", {"node", js}, {.cwd = dir.path()});
    EXPECT_EQ(node.out, c.runs) << c.name << "\n--- printed:\n" << r.out << "\n--- node:\n" << node.err;
  }
}

// `message` is matched as a part of the output, so a case may give the full error with its source
// line or just the location.
struct Rejected {
  std::string name;
  std::string file;
  std::string source;
  /// The message as printed, location included.
  std::string message;
};

// The counterpart of check() for sources that must fail to build. It passes no further options and
// writes no other files, so the defaults apply.
void checkRejected(const std::vector<Rejected>& cases) {
  for (const Rejected& c : cases) {
    TempDir dir;
    dir.write(c.file, c.source);
    auto r = runQir({"build", "--resolve", "disable", c.file}, {.cwd = dir.path()});
    EXPECT_NE(r.status, 0) << c.name << "\n--- printed:\n" << r.out;
    // Both streams are joined, so the message counts on whichever it was printed.
    std::string all = r.out + r.err;
    EXPECT_NE(all.find(c.message), std::string::npos) << c.name << ": expected " << c.message << "\n--- got:\n" << all;
  }
}

TEST(OutputMeaning, AnnotationsAndTheFirstLineStay) {
  check({
      {"pure annotations stay on the calls and news they mark", "pure.js",
       R"JS(var a = { b: f };
const v = /* @__PURE__ */ f(1);
const w = /* #__PURE__ */ new G();
const x = /*#__PURE__*/ a.b(1) + 1;
const y = /* @__PURE__ */ (() => 2)();
const z = /* unrelated */ f(3), q = /* @__PURE__ */ f;
function f(n) { return n; }
function G() {}
console.log(v, w instanceof G, x, y, z, q === f);
)JS",
       {"const v = /* @__PURE__ */ f(1);", "const w = /* @__PURE__ */ new G", "const x = /* @__PURE__ */ a.b(1) + 1;",
        "const y = /* @__PURE__ */ (() => 2)();", "const z = f(3), q = f;"},
       {},
       "1 true 2 2 3 true\n"},
      {"the hashbang line stays first", "cli.ts",
       "#!/usr/bin/env node\nconst n: number = 1;\nconsole.log(n);\n",
       {"#!/usr/bin/env node\nconst n = 1;"},
       {},
       "1\n"},
  });
}

/// A JSX runtime package `name` whose elements print as text, with both
/// runtime modules and a classic createElement.
std::vector<std::pair<std::string, std::string>> jsxRuntime(const std::string& name) {
  // Placing the package under node_modules lets node resolve the bare name from the output file
  // beside it.
  std::string dir = "node_modules/" + name + "/";
  // `show` calls a component with its props and prints anything else as a tag. Children are
  // flattened, undefined ones dropped and the rest joined; other props print by name only, without
  // their values. A fragment prints as an empty tag name, so `<><b/></>` becomes "<><b></b></>".
  std::string common =
      "export const Fragment = '" + name + "-fragment';\n"
      "export function show(type, props) {\n"
      "  if (typeof type === 'function') return type(props);\n"
      "  const { children, ...rest } = props;\n"
      "  const kids = [children].flat(Infinity).filter((c) => c !== undefined).join('');\n"
      "  const name = type === Fragment ? '' : type;\n"
      "  return '<' + name + Object.keys(rest).map((k) => ' ' + k).join('') + '>' + kids + '</' + name + '>';\n"
      "}\n";
  // `call` takes just the type and the props. The automatic runtime passes a key as a separate
  // argument, so such a key never shows in the text, whereas createElement receives it among the
  // props and prints it. The cases below tell the two forms apart by this.
  std::string automatic = "import { show, Fragment } from './common.js';\nexport { Fragment };\n"
                          "const call = (type, props) => show(type, props);\n";
  // "type": "module" is needed for node to read these .js files as ES modules. The exports map
  // opens only the root and the two runtimes to importers; common.js is reached by relative
  // imports from within the package.
  return {
      {dir + "package.json",
       "{\"name\": \"" + name + "\", \"type\": \"module\", \"exports\": {\".\": \"./index.js\", "
       "\"./jsx-runtime\": \"./jsx-runtime.js\", \"./jsx-dev-runtime\": \"./jsx-dev-runtime.js\"}}"},
      {dir + "common.js", common},
      {dir + "index.js", "import { show, Fragment } from './common.js';\nexport { Fragment };\n"
                         "export function createElement(type, props, ...children) {\n"
                         "  return show(type, { ...props, children });\n}\n"},
      {dir + "jsx-runtime.js", automatic + "export { call as jsx, call as jsxs };\n"},
      {dir + "jsx-dev-runtime.js", automatic + "export { call as jsxDEV };\n"},
  };
}

// A generated import that took one of the file's own names would be a duplicate declaration, or
// would be shadowed inside a function and make the wrong element. Nothing is required of the
// printed text, so the helpers' names may change as long as the program still prints the same.
TEST(OutputMeaning, JsxHelperNamesNeverMeetTheFilesOwn) {
  // In the first case `Box` declares an inner `Fragment`, yet its `<>` must still use the
  // runtime's: it prints "<>inner<b></b></>", while the top-level `Fragment` remains the imported
  // "react-fragment".
  auto react = jsxRuntime("react");
  check({
      {"the file's Fragment, createElement and jsxDEV beside fragments and elements", "own.jsx",
       R"JS(import { Fragment, createElement } from "react";
const jsxDEV = "mine", jsx = "mine too", __jsxFilename = "not a file", jsx_dev_runtime_runtime = 1;
function Box() { const Fragment = "inner"; return <>{Fragment}<b/></>; }
console.log(<><i/><Box/></>, typeof createElement, Fragment, jsxDEV, jsx, __jsxFilename, jsx_dev_runtime_runtime);
)JS",
       {}, {},
       "<><i></i><>inner<b></b></></> function react-fragment mine mine too not a file 1\n",
       {}, react},
      {"production and classic forms too", "prod.jsx",
       "const jsx = 1, jsxs = 2, React = 3, createElement = 4;\n"
       "console.log(<p>{jsx}{jsxs}</p>, <>{React}{createElement}</>);\n",
       {}, {}, "<p>12</p> <>34</>\n", {"--jsx-production"}, react},
      {"classic runtime", "classic.jsx",
       "const React = 'mine';\nconst Fragment = 2;\nconsole.log(<><a/></>, React, Fragment);\n",
       {}, {}, "<><a></a></> mine 2\n", {"--jsx-runtime", "classic"}, react},
  });
}

// The stub package provides both runtimes and they print alike, so running the output can't tell
// development from production; the printed import path does. The absent texts start with a quote,
// so they catch an import path beginning with "react" and not the word elsewhere.
TEST(OutputMeaning, AutomaticRuntimeFollowsTheImportSource) {
  auto preact = jsxRuntime("preact");
  // Where the key stands decides the form. After the spread, as in the first case, the automatic
  // runtime is used and the key stays out of the props: "<div a></div>". Before the spread, as in
  // the last, createElement from the package's root gets it as a prop: "<div key a b></div>".
  check({
      {"fragments and elements, development", "app.jsx",
       "console.log(<><b>x</b></>, <div {...{a: 1}} key=\"k\"/>);\n",
       {"from \"preact/jsx-dev-runtime\""},
       {"\"react", "createElement"},
       "<><b>x</b></> <div a></div>\n",
       {"--jsx-import-source", "preact"}, preact},
      {"fragments and elements, production", "app.jsx",
       "console.log(<><b>x</b></>);\n",
       {"from \"preact/jsx-runtime\""},
       {"\"react", "createElement", "jsxDEV"},
       "<><b>x</b></>\n",
       {"--jsx-import-source", "preact", "--jsx-production"}, preact},
      {"the classic form of a key before a spread calls the source's createElement", "key.jsx",
       "const p = { a: 1 };\nconsole.log(<div key=\"k\" {...p} b=\"2\"/>);\n",
       {"from \"preact\""},
       {"\"react"},
       "<div key a b></div>\n",
       {"--jsx-import-source", "preact"}, preact},
  });
}

// A named import of an export that doesn't exist stops an ES module from linking, so the namespace
// must not be turned into named imports. Here m.js exports only `a`: `M.b` falls back, `typeof
// M.c` is "undefined", and `M.T` is a type that disappears.
TEST(OutputMeaning, NamespaceImportsKeepTheirMemberReads) {
  check({
      {"a member the target lacks reads as undefined instead of failing to link", "ns.ts",
       "import * as M from \"./m.js\";\nconst t: M.T = M.a;\nconsole.log(t, M.b ?? \"fallback\", typeof M.c);\n",
       {"import * as M from \"./m.js\";", "M.b ?? \"fallback\""},
       {"import {"},
       "1 fallback undefined\n",
       {}, {{"m.js", "export const a = 1;\n"}}},
  });
}

TEST(OutputMeaning, ClassFieldsFollowUseDefineForClassFields) {
  // The base constructor calls `init` before the subclass's fields are set up, so `queue` shows
  // whether a bare field declaration overwrites an earlier value. `doubled` reads a parameter
  // property and so shows which of the two is set first, and `"label" in Scheduler` whether a bare
  // static field exists.
  const std::string program = R"TS(class Base {
  constructor() { this.init(); }
  init() {}
}
class Scheduler extends Base {
  queue: string[];
  doubled = this.size * 2;
  static count = 1;
  static label: string;
  constructor(public size: number) { super(); }
  init() { this.queue = ["set by the base"]; }
}
class Plain { a = 1; b = this.a + 1; }
class Derived extends Plain { c = this.b + 1; }
const s = new Scheduler(2);
console.log(JSON.stringify(s.queue), s.doubled, Object.keys(s).join(), Scheduler.count, "label" in Scheduler);
console.log(Object.keys(new Derived()).join(), new Derived().c);
)TS";
  // With define semantics `queue` is reset to undefined and `doubled` is undefined * 2, NaN, as
  // `size` is assigned later. With assignments `queue` keeps the base's value and `doubled` is 2 *
  // 2 = 4. Object.keys starts with `queue` both times because the base's `init` created it first,
  // and defining it again keeps its place. `Derived` has no constructor, so the assignment form
  // needs one that passes its arguments on to super(). Its `c` is 3 either way: a = 1, b = 2, c =
  // 3.
  check({
      // Define semantics (the default): a field without a value is an own
      // property again, and parameter properties are fields declared first,
      // assigned after the other fields' initialisers ran.
      {"define semantics", "define.ts", program,
       {"class Scheduler extends Base {\n  size;\n  queue;\n  doubled = this.size * 2;"},
       {},
       "undefined NaN queue,size,doubled 1 true\na,b,c 3\n"},
      // Assignments: after super() and the parameter properties, in source
      // order; fields without a value make no property.
      {"assignment semantics from tsconfig.json", "assign.ts", program,
       {"  constructor(size) {\n    super();\n    this.size = size;\n    this.doubled = this.size * 2;\n  }",
        "  constructor(...args) {\n    super(...args);\n    this.c = this.b + 1;\n  }"},
       {"queue;"},
       "[\"set by the base\"] 4 queue,size,doubled 1 false\na,b,c 3\n",
       {},
       {{"tsconfig.json", "{\"compilerOptions\": {\"useDefineForClassFields\": false}}"}}},
  });
}

// In a derived class `this` can't be used until super() has returned, so the assignment of a
// parameter property has to follow that call rather than open the constructor.
TEST(OutputMeaning, ParameterPropertiesFollowSuper) {
  // For new A(1), y is 2 and super(2) sets v to 2; only then is x set to 1, which prints "1 2".
  // The directive must remain the constructor's first statement to count as one.
  check({
      {"after a super() that is a statement, below directives", "after.ts",
       "class B { constructor(public v = 0) {} }\n"
       "class A extends B { constructor(public x: number) { 'use strict'; const y = x + 1; super(y); } }\n"
       "const a = new A(1); console.log(a.x, a.v);\n",
       {}, {}, "1 2\n"},
  });
  // In a branch or an arrow there is no single statement after which the assignments could go, so
  // these are refused. Lines and columns count from 1 and point at the super call: in the first
  // case, the one right after `if (f)` at column 54.
  checkRejected({
      {"a super() inside an if", "nested.ts",
       "class B {}\nclass A extends B {\n  constructor(public x: number, f: boolean) { if (f) super(); else super(); }\n}\n",
       "error: A \"super\" call must be a statement of the constructor itself when the class has parameter properties "
       "or initialized fields\n"
       "  constructor(public x: number, f: boolean) { if (f) super(); else super(); }\n\nnested.ts:3:54"},
      {"a super() inside an arrow", "arrow.ts",
       "class B {}\nclass A extends B { constructor(private x: number) { const s = () => super(); s(); } }\n",
       "arrow.ts:2:70"},
  });
}

// A directive counts only ahead of all other statements; below an import, "use client" would be a
// plain string without effect.
TEST(OutputMeaning, DirectivesStayBeforeGeneratedImports) {
  // The two directives and the import are one expected text, so nothing may come between them. The
  // hashbang is a separate text because the source has a comment after it. The case only checks
  // printing, so no JSX runtime is supplied.
  check({
      {"JSX imports land after the prologue", "client.jsx",
       "#!/usr/bin/env node\n// a note\n\"use client\";\n'use strict';\nexport const a = <div/>;\n",
       {"#!/usr/bin/env node\n", "\"use client\";\n\"use strict\";\nimport "}},
  });
}

// Node refuses to import JSON without the type attribute, so losing one would stop the program
// from loading.
TEST(OutputMeaning, ImportAttributesStay) {
  // The older `assert` form prints as `with`, and a quoted key keeps its quotes. The file imports
  // itself as "./out.mjs", the name check() saves it under, so its re-exports are used as well.
  // All four ways lead to one loaded JSON module, hence the three comparisons by identity.
  check({
      {"on imports and re-exports, so node loads the JSON", "attrs.ts",
       R"TS(import data from "./data.json" with { type: "json" };
import old from "./data.json" assert { type: "json" };
export { default as again } from "./data.json" with { type: "json" };
export * as all from "./data.json" with { 'type': "json" };
import { again, all } from "./out.mjs";
console.log(data.n, old === data, again === data, all.default === data);
)TS",
       {"import data from \"./data.json\" with { type: \"json\" };",
        "import old from \"./data.json\" with { type: \"json\" };",
        "export {default as again} from \"./data.json\" with { type: \"json\" };",
        "export * as all from \"./data.json\" with { 'type': \"json\" };"},
       {},
       "1 true true true\n",
       {},
       {{"data.json", "{\"n\": 1}"}}},
  });
}

// Each location is that of the `@` sign, not of the class or member it decorates: in "export const
// A = @dec" 17 characters come before it, giving column 18.
TEST(OutputMeaning, DecoratorsAreALocatedError) {
  // JavaScript files are covered as well as TypeScript ones, so the refusal can't depend on the
  // file's language. The parameter case checks the location alone.
  checkRejected({
      {"on a TypeScript class", "dec.ts", "const n = 1;\n@sealed class A {}\n",
       "error: Decorators are not supported yet\n@sealed class A {}\n\ndec.ts:2:1"},
      {"on a TypeScript member, after an export", "member.ts", "export class A {\n  @observable x = 1;\n}\n",
       "error: Decorators are not supported yet\n  @observable x = 1;\n\nmember.ts:2:3"},
      {"on a TypeScript parameter", "param.ts", "class A { constructor(@inject a: string) {} }\n",
       "param.ts:1:23"},
      {"on a JavaScript class expression", "expr.js", "export const A = @dec class {};\n",
       "error: Decorators are not supported yet\nexport const A = @dec class {};\n\nexpr.js:1:18"},
      {"on a JavaScript method", "method.js", "class A {\n  @bound m() {}\n}\n",
       "error: Decorators are not supported yet\n  @bound m() {}\n\nmethod.js:2:3"},
  });
}

}  // namespace
