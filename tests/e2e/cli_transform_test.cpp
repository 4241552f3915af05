// `qir build --resolve disable` turns TypeScript, TSX, JSX and JavaScript
// into JavaScript that Node.js accepts: small programs run and print what
// they should, and real-world package sources pass `node --check`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using qir::test::run;
using qir::test::runQir;
using qir::test::TempDir;

// One table row: `source` is written as `file` into a fresh directory, transformed with `options`,
// and what node prints must equal `expected` to the byte, the newline console.log adds included.
struct Program {
  std::string name;
  // No argument states the language, so the extension here is the only hint the command gets that
  // a source is TypeScript, TSX, JSX or JavaScript.
  std::string file;
  std::string source;
  std::vector<std::string> options;
  std::string expected;
};

/// Transforms each program alone and runs the output through node.
void runPrograms(const std::vector<Program>& programs) {
  for (const Program& p : programs) {
    // Declared inside the loop, so no program sees the files or the out.mjs of the one before it.
    TempDir dir;
    dir.write(p.file, p.source);
    std::vector<std::string> args = {"build", "--resolve", "disable"};
    // The row's options go in before the entry point: a JSX row ends up as build --resolve disable
    // --jsx-runtime classic ... view.jsx.
    args.insert(args.end(), p.options.begin(), p.options.end());
    args.push_back(p.file);
    // Without an output directory the JavaScript arrives on standard output, which is why r.out is
    // the program to run. The entry point is a bare file name, so it is found only because the
    // command runs in the directory it was written to.
    auto r = runQir(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << p.name << ": " << r.err.substr(0, 300);
    // EXPECT_EQ has already recorded the failure. Going on to the next program avoids running an
    // incomplete output and still reports on the other rows.
    if (r.status != 0) continue;
    // The .mjs extension makes node read the output as an ES module whatever the source was
    // called; the row that keeps its import statement would not parse as CommonJS.
    std::string js = dir.write("out.mjs", r.out);
    // Only standard output is compared. A program that throws before it prints shows up as a
    // mismatch, and the message then carries node's error text beside the generated code.
    auto node = run("/usr/bin/env", {"node", js});
    EXPECT_EQ(node.out, p.expected) << p.name << "\n--- printed:\n" << r.out << "\n--- node:\n" << node.err;
  }
}

TEST(CliTransformRuns, SmallProgramsPrintWhatTheyShould) {
  // Each expected text depends on run-time meaning and not just on valid syntax. In the casts row
  // "7" stays a string, so adding 3 gives "73" and not 10. In the enum row Blue follows Green = 5
  // and becomes 6, while Color[5] needs the reverse mapping from value to name.
  runPrograms({
      {"typescript types vanish", "types.ts",
       "interface P { x: number }\ntype Q = P & { y?: string };\n"
       "function f<T extends P>(p: T): number { return p.x * 2; }\n"
       "const q: Q = { x: 21 };\nconsole.log(f(q), q.y === undefined);\n",
       {}, "42 true\n"},
      {"import types with attributes", "import-types.ts",
       "type A = typeof import('./x', { with: { 'resolution-mode': 'import' } });\n"
       "let b: import('./y', { with: {} }).T | undefined;\nconsole.log(b);\n",
       {}, "undefined\n"},
      {"casts and non-null", "casts.ts",
       "const v = (\"7\" as unknown as string)!;\nconst n = <number>(<unknown>3);\nconsole.log(v + n);\n", {}, "73\n"},
      {"javascript destructuring and classes", "plain.js",
       "const { a, ...rest } = { a: 1, b: 2, c: 3 };\nclass A { #x = 4; get x() { return this.#x; } }\n"
       "console.log(a, JSON.stringify(rest), new A().x, [1, 2, 3].map((v) => v ** 2).join());\n",
       {}, "1 {\"b\":2,\"c\":3} 4 1,4,9\n"},
      {"template literals and regexps", "strings.js",
       "const name = 'qir';\nconsole.log(`<${name.toUpperCase()}>`, /a+b/g.test('xaab'), '\\u0041');\n", {},
       "<QIR> true A\n"},
      {"enums", "enum.ts", "enum Color { Red, Green = 5, Blue }\nconsole.log(Color.Red, Color.Blue, Color[5]);\n", {},
       "0 6 Green\n"},
      {"imports stay as written", "imports.ts",
       "import { readFileSync } from 'node:fs';\nimport type { Stats } from 'node:fs';\n"
       "const s: Stats | null = null;\nconsole.log(typeof readFileSync, s);\n",
       {}, "function null\n"},
  });
}

// Constructor parameter properties are lowered, and classic JSX calls the
// factory the file declares without importing it.
TEST(CliTransformRuns, ProgramsThatNeedLowering) {
  // A lowered constructor has to assign its properties: Point(40) stores x = 40 and the default y
  // = 2, so sum() is 42. In the derived class those assignments must come after super(x), since
  // `this` does not exist earlier. The first JSX row counts three children, the text "hi ", the
  // number 2 and the br element, so children[2].tag is "br". In the local row the fragment reaches
  // h as its tag, which gives ["F",1].
  runPrograms({
      {"parameter properties", "class.ts",
       "class Point { constructor(public x: number, private y = 2) {} sum(): number { return this.x + this.y; } }\n"
       "console.log(new Point(40).sum());\n",
       {}, "42\n"},
      {"override parameter properties", "override.ts",
       "class B { constructor(public x = 0) {} }\n"
       "class D extends B { constructor(override x: number, public override readonly y = 2) { super(x); } }\n"
       "const d = new D(5); console.log(d.x, d.y);\n",
       {}, "5 2\n"},
      {"classic jsx with a factory", "view.jsx",
       "function h(tag, props, ...children) { return { tag, props, children }; }\n"
       "function Frag() {}\n"
       "const el = <div id=\"a\">hi {1 + 1}<br /></div>;\n"
       "console.log(el.tag, el.props.id, el.children.length, el.children[2].tag);\n",
       {"--jsx-runtime", "classic", "--jsx-factory", "h", "--jsx-fragment", "Frag"}, "div a 3 br\n"},
      {"classic jsx with a factory declared in a function", "local.jsx",
       "function r() { const h = (t, p, ...c) => [t, c.length]; const Frag = 'F'; return [<div>a</div>, <>x</>]; }\n"
       "console.log(JSON.stringify(r()));\n",
       {"--jsx-runtime", "classic", "--jsx-factory", "h", "--jsx-fragment", "Frag"}, "[[\"div\",1],[\"F\",1]]\n"},
      {"classic tsx with types", "view.tsx",
       "function h(tag: string, props: any, ...children: unknown[]) { return [tag, children.length]; }\n"
       "const Frag = 'frag';\n"
       "const make = (n: number): unknown => <ul>{n}<li /></ul>;\n"
       "console.log(JSON.stringify(make(3)), JSON.stringify(<><b /></>));\n",
       {"--jsx-runtime", "classic", "--jsx-factory", "h", "--jsx-fragment", "Frag"}, "[\"ul\",2] [\"frag\",1]\n"},
  });
}

TEST(CliTransformRuns, RealWorldSourcesPassNodeCheck) {
  struct Source {
    std::string package;
    std::string version;
    std::vector<std::string> files;
    std::string extension;  // of the checked copy: ".mjs" for modules, ".cjs" for CommonJS
  };
  std::vector<Source> sources = {
      {"rxjs", "7.8.1",
       {"src/internal/Observable.ts", "src/internal/Subject.ts", "src/internal/operators/map.ts",
        "src/internal/util/pipe.ts", "src/internal/scheduler/AsyncAction.ts"},
       ".mjs"},
      {"three", "0.160.0",
       {"src/math/Vector3.js", "src/core/Object3D.js", "src/math/Matrix4.js", "build/three.module.js"}, ".mjs"},
      {"react", "18.2.0", {"cjs/react.development.js"}, ".cjs"},
  };
  // Every package is asked for before the first one is transformed, so a package that is not to be
  // had shows up before any work is done.
  for (const Source& s : sources) QIR_SKIP_WITHOUT_PACKAGE(s.package, s.version);
  for (const Source& s : sources) {
    std::string root = qir::test::npmPackage(s.package, s.version);
    // Leaves the whole test, not just this package: the file names below are relative to the root
    // and mean nothing without it.
    if (root.empty()) return;
    for (const std::string& file : s.files) {
      auto r = runQir({"build", "--resolve", "disable", file}, {.cwd = root});
      EXPECT_EQ(r.status, 0) << file << ": " << r.err.substr(0, 300);
      if (r.status != 0) continue;
      TempDir dir;
      // The extension decides the grammar node checks against: import and export are syntax errors
      // in a .cjs file, and .mjs forces module parsing without a package.json.
      std::string js = dir.write("checked" + s.extension, r.out);
      // --check parses without running, so the imports left as written need not lead to any file
      // beside the copy.
      auto check = run("/usr/bin/env", {"node", "--check", js});
      EXPECT_EQ(check.status, 0) << s.package << "/" << file << ":\n" << check.err;
    }
  }
}

TEST(CliTransformRuns, OutputDirectoryPlacement) {
  struct Row {
    std::string name;
    std::vector<std::string> args;
    std::string outdir;                // relative to the project
    std::vector<std::string> outputs;  // relative to the output directory, as listed
  };
  // The first two rows name no directory and expect `out`. Every row keeps the src/ or lib/ part
  // of the path, even with a single entry point, and the leading "./" of ./lib/c.js is gone from
  // the output's name.
  std::vector<Row> rows = {
      {"two entry points go to out", {"src/a.ts", "lib/c.js"}, "out", {"src/a.js", "lib/c.js"}},
      {"extensions become .js", {"src/view.tsx", "src/a.ts", "./lib/c.js"}, "out",
       {"src/view.js", "src/a.js", "lib/c.js"}},
      {"one entry point with --outdir", {"-o", "dist", "src/a.ts"}, "dist", {"src/a.js"}},
      {"a nested output directory", {"--outdir", "dist/deep/er", "src/view.tsx"}, "dist/deep/er", {"src/view.js"}},
      {"absolute paths inside the project", {"-o", "dist", "@/src/a.ts"}, "dist", {"src/a.js"}},
  };
  for (const Row& row : rows) {
    TempDir dir;
    // Kept in a variable because the end of the loop compares the file with it, to show that the
    // build left its source alone.
    std::string a = "export const a: number = 1;\n";
    dir.write("src/a.ts", a);
    dir.write("src/view.tsx", "export const view = (n: number): string => `${n}`;\n");
    dir.write("lib/c.js", "export function c() { return 3; }\n");
    std::vector<std::string> args = {"build", "--resolve", "disable"};
    // The rows are built before any temporary directory exists, so "@/" marks a path to be made
    // absolute here: "@/src/a.ts" becomes the project directory plus src/a.ts, while "dist" passes
    // through unchanged.
    for (const std::string& arg : row.args) args.push_back(arg.starts_with("@/") ? dir / arg.substr(2) : arg);
    auto r = runQir(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << row.name << ": " << r.err;
    for (size_t i = 0; i < row.outputs.size(); ++i) {
      const std::string& out = row.outputs[i];
      auto printed = qir::test::readFile(dir / (row.outdir + "/" + out));
      // ASSERT and not EXPECT, because the optional is dereferenced on the next line; a missing
      // output therefore ends the test for the remaining rows too.
      ASSERT_TRUE(printed.has_value()) << row.name << ": " << out << " missing";
      // The copy is numbered by its index and renamed to .mjs, so that node checks it as a module
      // although the output itself ends in .js.
      std::string module = dir.write("check/" + std::to_string(i) + ".mjs", *printed);
      auto check = run("/usr/bin/env", {"node", "--check", module});
      EXPECT_EQ(check.status, 0) << row.name << ": " << out << "\n" << check.err;
      // Every output is listed with its size.
      EXPECT_NE(r.out.find("\n  " + out + "  "), std::string::npos) << row.name << ": " << r.out;
    }
    EXPECT_NE(r.out.find(" KB\n"), std::string::npos) << row.name;
    // Comparing optionals also catches a source that has disappeared, since an empty optional
    // never equals one with a value.
    EXPECT_EQ(qir::test::readFile(dir / "src/a.ts"), std::optional<std::string>(a)) << row.name;
  }
}

TEST(CliTransformRuns, EntryPointsStartFromTheWorkingDirectoryOption) {
  TempDir dir;
  // The project sits one level down in app/, so neither "/" nor the temporary directory, where the
  // rows start the command, is itself the project.
  dir.write("app/src/main.ts", "const answer: number = 6 * 7;\nconsole.log(answer);\n");
  struct Row {
    std::string name;
    std::string cwd;
    std::vector<std::string> args;
  };
  // From "/" the name src/main.ts can be found only through --cwd. The second row's --cwd is
  // itself relative and has to be resolved against the directory the process started in.
  std::vector<Row> rows = {
      {"--cwd names the project", "/", {"--cwd", dir / "app", "src/main.ts"}},
      {"a relative --cwd", dir.path(), {"--cwd", "app", "src/main.ts"}},
      {"an absolute entry point", "/", {dir / "app/src/main.ts"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"build", "--resolve", "disable"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    auto r = runQir(args, {.cwd = row.cwd});
    EXPECT_EQ(r.status, 0) << row.name << ": " << r.err;
    // Standard error must be empty, so a mere warning fails the row as well.
    EXPECT_EQ(r.err, "") << row.name;
    // `row` is a reference into the vector, so the pointer difference is its index and the files
    // are out-0.mjs to out-2.mjs. Iterating by value would break this.
    std::string js = dir.write("out-" + std::to_string(&row - rows.data()) + ".mjs", r.out);
    EXPECT_EQ(run("/usr/bin/env", {"node", js}).out, "42\n") << row.name << ": " << r.out;
  }
}

}  // namespace

// Whole packages transpiled file by file still work: their own modules
// import each other through the outputs, and a program that uses them
// prints what the untouched package would. zod's v3 sources lean on
// exported namespaces and enums, three's math on classes and getters,
// rxjs on TypeScript classes, overloads and generics.
TEST(CliTransformRuns, RealPackagesRunAfterTranspiling) {
  struct Package {
    std::string name, version, extension;
    std::string program;  // run from the output folder
    std::string expected;
    bool extensionless_imports = false;  // the sources import "./a" for "./a.ts"
  };
  // The expected lines can be worked out by hand. For three, a quarter turn about z takes (1, 2,
  // 3) to (-2, 1, 3), and the box spans -1..3, -4..0 and 1..2, so its size is 4 4 1. For rxjs, the
  // filter drops 10 and the running sums of 20, 30 and 40 are 20, 50 and 90; interval gives 0, 1
  // and 2, which add up to 3; the observable fails twice and succeeds on its third try.
  const std::vector<Package> packages = {
      {"zod", "4.1.12", ".ts",
       R"JS(import { z } from "./src/index.js";
import * as z3 from "./src/v3/index.js";
const U = z.object({ name: z.string().min(2), age: z.number().int().positive(), tags: z.array(z.enum(["a", "b"])).optional() });
console.log(U.safeParse({ name: "Al", age: 3, tags: ["a"] }).success,
  U.safeParse({ name: "A", age: -1 }).error.issues.map((i) => i.path.join(".") + ":" + i.code).join(","));
const V = z3.z.object({ s: z3.z.string().email(), e: z3.z.nativeEnum({ A: 1, B: 2 }), u: z3.z.union([z3.z.literal("x"), z3.z.number()]) });
const r = V.safeParse({ s: "nope", e: 3, u: true });
console.log(r.success, r.error.issues.map((i) => i.code).join(","), z3.z.ZodFirstPartyTypeKind.ZodString,
  V.parse({ s: "a@b.co", e: 2, u: "x" }).e, JSON.stringify(z3.z.string().optional().parse(undefined)));
)JS",
       "true name:too_small,age:too_small\nfalse invalid_string,invalid_enum_value,invalid_union ZodString 2 undefined\n"},
      {"three", "0.160.0", ".js",
       R"JS(import { Vector3 } from "./src/math/Vector3.js";
import { Matrix4 } from "./src/math/Matrix4.js";
import { Quaternion } from "./src/math/Quaternion.js";
import { Box3 } from "./src/math/Box3.js";
const v = new Vector3(1, 2, 3).applyMatrix4(new Matrix4().makeRotationZ(Math.PI / 2));
const q = new Quaternion().setFromAxisAngle(new Vector3(0, 1, 0), Math.PI);
const box = new Box3().setFromPoints([new Vector3(-1, 0, 2), new Vector3(3, -4, 1)]);
console.log(v.toArray().map((n) => n.toFixed(3)).join(" "), q.toArray().map((n) => n.toFixed(3)).join(" "),
  box.getSize(new Vector3()).toArray().join(" "));
)JS",
       "-2.000 1.000 3.000 0.000 1.000 0.000 0.000 4 4 1\n"},
      {"rxjs", "7.8.1", ".ts",
       R"JS(import { of } from "./src/internal/observable/of.js";
import { from } from "./src/internal/observable/from.js";
import { interval } from "./src/internal/observable/interval.js";
import { BehaviorSubject } from "./src/internal/BehaviorSubject.js";
import { Observable } from "./src/internal/Observable.js";
import { firstValueFrom } from "./src/internal/firstValueFrom.js";
import { lastValueFrom } from "./src/internal/lastValueFrom.js";
import { map } from "./src/internal/operators/map.js";
import { filter } from "./src/internal/operators/filter.js";
import { scan } from "./src/internal/operators/scan.js";
import { take } from "./src/internal/operators/take.js";
import { mergeMap } from "./src/internal/operators/mergeMap.js";
import { toArray } from "./src/internal/operators/toArray.js";
import { retry } from "./src/internal/operators/retry.js";
import { reduce } from "./src/internal/operators/reduce.js";
const out = [];
of(1, 2, 3, 4).pipe(map((x) => x * 10), filter((x) => x > 10), scan((a, b) => a + b, 0)).subscribe((v) => out.push(v));
const s = new BehaviorSubject(5);
s.next(6);
out.push(s.getValue());
const arr = await lastValueFrom(from([1, 2, 3]).pipe(mergeMap((x) => of(x, x)), toArray()));
const t = await firstValueFrom(interval(1).pipe(take(3), reduce((a, b) => a + b, 0)));
let tries = 0;
const r = await lastValueFrom(new Observable((sub) => {
  if (++tries < 3) sub.error(new Error("x"));
  else { sub.next("ok"); sub.complete(); }
}).pipe(retry(5)));
console.log(out.join(","), arr.join(""), t, r, tries);
)JS",
       "20,50,90,6 112233 3 ok 3\n", true},
  };
  for (const Package& pkg : packages) QIR_SKIP_WITHOUT_PACKAGE(pkg.name, pkg.version);
  for (const Package& pkg : packages) {
    std::string root = qir::test::npmPackage(pkg.name, pkg.version);
    if (root.empty()) return;
    std::vector<std::string> args = {"build", "--resolve", "disable", "--outdir"};
    TempDir out;
    // Must come straight after "--outdir", as its value; the entry points follow it.
    args.push_back(out.path());
    for (const std::string& path : qir::test::filesUnder(root + "/src", {pkg.extension})) {
      // Cuts off the root and the slash after it, leaving names such as src/math/Box3.js. The
      // outputs keep that path, which is what the programs import.
      std::string relative = path.substr(root.size() + 1);
      // Declaration files end in .ts too and so pass the extension filter, but they hold only
      // types.
      if (relative.find("/tests/") != std::string::npos || relative.ends_with(".d.ts")) continue;
      args.push_back(relative);
    }
    auto r = runQir(args, {.cwd = root});
    ASSERT_EQ(r.status, 0) << pkg.name << ": " << r.err.substr(0, 400) << r.out.substr(0, 400);
    // The outputs end in .js, and this file makes node load them as ES modules.
    out.write("package.json", "{\"type\": \"module\"}\n");
    std::string program = out.write("program.mjs", pkg.program);
    std::vector<std::string> nodeArgs = {"node"};
    // The hook first tries a specifier as written, then with ".js", then as a folder: "./util",
    // then "./util.js", then "./util/index.js". A failed name that does not start with a dot keeps
    // its original error.
    if (pkg.extensionless_imports) {
      // Node resolves only whole file names in modules; a loader hook adds
      // the extension the sources left out.
      out.write("hooks.mjs", R"JS(export async function resolve(specifier, context, next) {
  try { return await next(specifier, context); } catch (e) {
    if (!specifier.startsWith(".")) throw e;
    try { return await next(specifier + ".js", context); } catch { return next(specifier + "/index.js", context); }
  }
}
)JS");
      nodeArgs.push_back("--import");
      // A data: module has no folder of its own, so register gets the output folder as the base
      // for ./hooks.mjs. The closing slash matters: without it the name would resolve in the
      // parent folder.
      nodeArgs.push_back("data:text/javascript,import{register}from'node:module';register('./hooks.mjs',"
                         "'file://" + out.path() + "/')");
    }
    // Comes last, since node hands whatever follows the program's name to the program and not to
    // itself.
    nodeArgs.push_back(program);
    auto node = run("/usr/bin/env", nodeArgs, {.cwd = out.path()});
    EXPECT_EQ(node.out, pkg.expected) << pkg.name << "\n--- node:\n" << node.err.substr(0, 2000);
  }
}
