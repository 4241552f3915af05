// Small programs in JavaScript, TypeScript, JSX and TSX go through the
// built qir executable (`qir build --resolve disable`), and what they print
// under node must be what the source means. Each row holds a form that real
// code uses and that a wrong tree, a lost parenthesis or a dropped lowering
// breaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using qir::test::run;
using qir::test::runQir;
using qir::test::TempDir;

struct Program {
  std::string name;
  std::string file;
  std::string source;
  std::string expected;
  std::vector<std::string> options = {};
};

/// A tiny React stand-in: elements become plain objects that print the same
/// whichever runtime form built them.
void writeReactStub(const TempDir& dir) {
  dir.write("node_modules/react/package.json",
            R"({"name": "react", "type": "module", "exports": {".": "./index.js",
"./jsx-runtime": "./jsx-runtime.js", "./jsx-dev-runtime": "./jsx-dev-runtime.js"}})");
  std::string common = R"JS(
export const Fragment = "#frag";
function flat(children) {
  return children.flat(Infinity).filter((c) => c !== null && c !== undefined && c !== false && c !== true);
}
function show(type, props, children) {
  const name = typeof type === "function" ? type.name : type;
  const attrs = Object.keys(props).filter((k) => k !== "children").sort()
    .map((k) => " " + k + "=" + JSON.stringify(props[k])).join("");
  return "<" + name + attrs + ">" + flat(children).join("") + "</" + name + ">";
}
export function element(type, props, children) {
  if (typeof type === "function") return type({ ...props, children: flat(children) });
  return show(type, props, children);
}
)JS";
  dir.write("node_modules/react/common.js", common);
  dir.write("node_modules/react/index.js",
            "import { element, Fragment } from './common.js';\nexport { Fragment };\n"
            "export function createElement(type, props, ...children) { return element(type, props || {}, children); }\n"
            "export default { createElement, Fragment };\n");
  std::string automatic =
      "import { element, Fragment } from './common.js';\nexport { Fragment };\n"
      "function call(type, props, key) {\n"
      "  const { children, ...rest } = props;\n"
      "  if (key !== undefined) rest.key = key;\n"
      "  return element(type, rest, children === undefined ? [] : [children]);\n"
      "}\n";
  dir.write("node_modules/react/jsx-runtime.js", automatic + "export { call as jsx, call as jsxs };\n");
  dir.write("node_modules/react/jsx-dev-runtime.js", automatic + "export { call as jsxDEV };\n");
}

/// Transforms each program alone, writes the output as an ES module beside
/// the stub runtime and compares what node prints.
void runPrograms(const std::vector<Program>& programs) {
  for (const Program& p : programs) {
    TempDir dir;
    writeReactStub(dir);
    dir.write(p.file, p.source);
    std::vector<std::string> args = {"build", "--resolve", "disable"};
    args.insert(args.end(), p.options.begin(), p.options.end());
    args.push_back(p.file);
    auto r = runQir(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << p.name << ": " << r.err.substr(0, 400) << r.out.substr(0, 400);
    if (r.status != 0) continue;
    std::string js = dir.write("out.mjs", r.out);
    auto node = run("/usr/bin/env", {"node", js}, {.cwd = dir.path()});
    EXPECT_EQ(node.out, p.expected) << p.name << "\n--- printed:\n" << r.out << "\n--- node:\n" << node.err;
  }
}

TEST(RunPrograms, JavaScriptAndTypeScript) {
  runPrograms({
      {"unused values, settled branches and unwrapped blocks keep what runs", "shrink.js",
       R"JS('use strict';
let log = [];
const f = (x) => (log.push(x), x);
let a = 1;
a ? f('yes') : 1;
a ? 1 : f('never');
typeof notDeclaredAnywhere;
if (!!a || false) f('if');
if (false) { var hoisted = 1; }
if ((f('test'), true)) { f('live'); } else { f('dead'); }
{ f('block'); }
let k; for (k in { p: 1 }) {}
try { undeclaredWrite = 1; } catch (e) { f(e.constructor.name); }
console.log(log.join(' '), typeof hoisted, k);
)JS",
       "yes if test live block ReferenceError undefined p\n"},
      {"top-level vars declared in blocks, branches, loops and patterns", "vars.js",
       R"JS(let a = 1;
console.log(typeof x, typeof p);
{ var x = 1; }
if (a) { var y; }
if (a) { var {p, q: [r]} = {p: 1, q: [2]}, s = 3; }
for (;;) { var i = 0; break; }
for (var j = 5; j < 6; j++) { var k = j; }
function f() { { var local = 1; } return local; }
console.log(x, y, p, r, s, i, j, k, f());
)JS",
       "undefined undefined\n1 undefined 1 2 3 0 6 5 1\n"},
      {"break and continue where they may stand", "flow.js",
       R"JS(let out = [];
outer: for (let i = 0; i < 3; i++) { switch (i) { case 1: continue outer; default: out.push(i); break; } }
L: { out.push('b'); break L; }
do { out.push('d'); break; } while (true);
for (const x of [1]) { [1].forEach(() => { for (;;) break; }); continue; }
class C { static { for (;;) break; } m() { while (true) { return 'm'; } } }
console.log(out.join(''), new C().m());
)JS",
       "02bd m\n"},
      {"defines leave writes and optional chains alone", "defines.ts",
       R"TS(globalThis.DEBUG = 0;
DEBUG = 1; DEBUG++;
namespace N { export let x = "namespace x"; console.log(G, DEBUG, globalThis.DEBUG); }
const process = { env: { NODE_ENV: "own" } };
console.log(globalThis.process.env.NODE_ENV === "production", process.env.NODE_ENV, FLAG ? "on" : "off");
)TS",
       "namespace x true 2\nfalse own on\n",
       {"--define", "DEBUG:true", "--define", "G:x", "--define", "FLAG:1", "--define", "process.env.NODE_ENV:\"production\""}},
      {"a folded call target or delete operand keeps its this", "detached.js",
       R"JS(const a = { b() { return this === a ? "method" : "detached"; } };
console.log((true ? a.b : 0)(), (1 && a.b)(), (null ?? a.b)(), (0 || a.b)(), (a.b)());
const o = { p: 1 };
delete (true ? o.p : 0);
const t = () => null;
console.log(o.p, t`` ?? "fallback");
)JS",
       "detached detached detached detached method\n1 fallback\n"},
      {"what strict code and patterns still allow", "allowed.js",
       R"JS(const [a, b] = [{ __proto__: null, x: 1 }, { __proto__: { y: 2 } }];
let p, q;
({ __proto__: p, __proto__: q } = { __proto__: { z: 3 } });
function eval2(v) { return v; }
class C { #v = 4; static has(o) { return #v in o; } get v() { return this.#v; } }
function d1(a = 1) { { 'use strict' } return a; }
function d2(a = 2) { ('use strict'); return a; }
function d3(a = 3) { 'use\x20strict'; return a; }
const spread = [...[1, 2],];
console.log(a.x, b.y, p === q, eval2(5), C.has(new C()), new C().v, spread.length, d1() + d2() + d3());
)JS",
       "1 2 true 5 true 4 2 6\n"},
      {"unused reads before a declaration, folded names and joined numbers keep their meaning", "keep.js",
       R"JS(let r = "none";
try { x; } catch (e) { r = e.name; }
let x;
const f = (true ? function () {} : 0), g = 1 && (() => 1), K = (false ? 0 : class {});
const o = { t() { return this === o; } };
console.log(r, JSON.stringify([f.name, g.name, K.name]), (true ? o.t : 0)``,
  '' + 12345678901234567890, '' + 1e21, '' + 1.5e-7, '' + 0.1);
)JS",
       "ReferenceError [\"\",\"\",\"\"] false 12345678901234567000 1e+21 1.5e-7 0.1\n"},
      {"optional chains keep going past their first link", "chain.js",
       R"JS(const n = null, o = { b: { c: 1, f() { return this.c; } }, arr: [() => 2] };
console.log(n?.b.c, n?.b[0](), o?.b.c, o?.arr[0](), o.b?.f(), n?.(), o.z?.(1).x, (o?.b).c, delete n?.x);
const g = o?.b; console.log(g.c, o?.["b"]?.c, typeof n?.b.c.d.e);
)JS",
       R"JS(undefined undefined 1 2 1 undefined undefined 1 true
1 1 undefined
)JS"},
      {"optional chains through calls, private names, parentheses and new", "chain2.js",
       R"JS(class P { #x = { y: 1 }; get(o) { return o?.#x.y; } }
const n = null, o = { f() { return { g: () => this === o } } , h() { return this === o; } };
console.log(new P().get(n), new P().get(new P()), n?.f().g(), o?.f().g(), n?.()(), (o?.h)(), o.h?.(), n?.a.b.c(), n?.[0][1], new (o?.f().constructor)() instanceof Object);
const q = o?.f?.().g?.(); console.log(q, !n?.a, typeof n?.a, n?.a ?? 'def', `${n?.a}`);
let c = 0; n?.[c++]; o?.[c++]; console.log(c);
)JS",
       R"JS(undefined 1 undefined true undefined true true undefined undefined true
true true undefined def undefined
1
)JS"},
      {"optional chains through non-null assertions and type arguments", "chain.ts",
       R"JS(const n: any = null, o = { b: { c: 2, m<T>(x: T) { return x; } } };
const nn = (x?: typeof o) => x?.b!.c;
console.log(nn(), nn(o), n?.b!.c.d, o?.b.m<string>('t'), n?.b.m<number>(1), (o?.b as any).c, o?.b!['c']);
)JS",
       "undefined 2 undefined t undefined 2 2\n"},
      {"?? and || mixed, logical assignment", "nullish.js",
       R"JS(const a = null, b = 0, c = '';
console.log(a ?? b, (a ?? b) || 5, a ?? (b || 6), (c || null) ?? 'd', a?.x ?? 'e');
let x = null; x ??= 3; let y = 1; y ||= 9; let z = 1; z &&= 7; console.log(x, y, z);
)JS",
       R"JS(0 5 6 d e
3 1 7
)JS"},
      {"precedence: ** with unary, in, comma, new", "prec.js",
       R"JS(const a = 2;
console.log((-a) ** 2, 2 ** -1, (2 ** 3) ** 2, 2 ** 3 ** 2, -(a ** 2), (+'3') ** 2, typeof (a + 1), !(a > 1), -(-a), +(+a), - -a, a - -a, a + +a, (a, a + 1));
console.log(1 + 2 * 3, (1 + 2) * 3, 10 - (3 - 2), 2 * (3 % 2), (a < 3) === true, 'x' in {x: 1}, !('y' in {}), (1, 2) + 1, new Date(0).getTime(), new (class { v = 4 })().v);
)JS",
       R"JS(4 0.5 64 512 -4 9 number false 2 2 2 4 4 3
7 9 9 2 true true true 3 0 4
)JS"},
      {"arrow bodies that are objects, sequences and calls", "arrows.js",
       R"JS(const f = () => ({ a: 1 }); const g = () => ({}).x; const h = (x = 1, ...r) => x + r.length;
const k = async () => 5; const m = x => y => x * y; const seq = () => (1, 2);
console.log(JSON.stringify(f()), g(), h(), h(2, 3, 4), m(3)(4), seq(), typeof k);
const fnExpr = (function () { return 'iife'; })(); const arr = (() => [1])(); console.log(fnExpr, arr[0], (() => {})());
)JS",
       R"JS({"a":1} undefined 1 4 12 2 function
iife 1 undefined
)JS"},
      {"automatic semicolons around ( [ ++ and return", "asi.js",
       R"JS(let a = 1
let b = a
;[1, 2].forEach(v => b += v)
const c = b
;(function () { a = 10 })()
let d = a
++d
console.log(a, b, c, d)
function r() {
  return
  42
}
console.log(r())
let i = 0
i
++
i
console.log(i)
const t = `x`
console.log(t)
)JS",
       R"JS(10 4 4 11
undefined
1
x
)JS"},
      {"classes: fields, static, private, accessors, super", "classes.js",
       R"JS(class A {
  #x = 1; static count = 0; y = this.#x + 1; static #secret = 's';
  constructor(v) { this.v = v; A.count++; }
  get x() { return this.#x; } set x(v) { this.#x = v * 2; }
  #priv() { return 'p' + this.#x; } callPriv() { return this.#priv(); }
  static make() { return new A(0); } static get secret() { return A.#secret; }
  has(o) { return #x in o; } ['comp' + 'uted']() { return 'c'; }
  static init = true;
}
class B extends A {
  constructor() { super(5); this.z = super.callPriv(); }
  get x() { return super.x + 100; } toString() { return `B(${this.v})`; }
}
const b = new B(); const a1 = new A(1); a1.x = 3;
console.log(a1.x, b.x, b.y, b.z, A.count, A.make().v, A.secret, b.has(b), b.has({}), b.computed(), A.init, String(b));
const C = class Named { who() { return Named.name; } }; console.log(new C().who());
)JS",
       R"JS(6 101 2 p1 2 0 s true false c true B(5)
Named
)JS"},
      {"class static blocks: run once in order, this is the class, var stays inside", "static_blocks.js",
       R"JS(var log = [];
class A {
  static x = 1;
  static #hidden = 'h';
  static { var y = 2; this.x += y; log.push('first ' + this.x); }
  static z = A.x * 10;
  static { log.push('second ' + A.z + ' ' + A.#hidden); }
}
console.log(log.join(', '), A.x, A.z, typeof y);
)JS",
       R"JS(first 3, second 30 h 3 30 undefined
)JS"},
      {"generators, async functions and async iteration", "gen.js",
       R"JS(function* g(n) { for (let i = 0; i < n; i++) yield i; return 'end'; }
function* d() { yield* g(2); const x = yield 'q'; yield x; }
const it = d(); console.log([...g(3)].join(), it.next().value, it.next().value, it.next().value, it.next(9).value);
async function af(x) { await null; return x * 2; }
const aa = async (x) => (await af(x)) + 1;
async function* ag() { yield 1; yield await af(2); }
(async () => { const out = []; for await (const v of ag()) out.push(v); console.log(await aa(3), out.join(), await Promise.all([af(1), af(2)])); })();
const o = { *gen() { yield 'm'; }, async am() { return 'am'; } }; console.log(o.gen().next().value); o.am().then(v => console.log(v));
)JS",
       R"JS(0,1,2 0 1 q 9
m
am
7 1,4 [ 2, 4 ]
)JS"},
      {"destructuring with defaults, rest and computed keys", "destr.js",
       R"JS(const { a = 1, b: { c = 2 } = {}, ...rest } = { d: 4, e: 5 };
const [x, , y = 3, ...zs] = [1, 2, undefined, 4, 5];
function f({ p = 'p', q } = {}, [r] = [7]) { return p + q + r; }
let m, n; ({ m, n = 6 } = { m: 5 }); [m, n] = [n, m];
for (const [k, v] of Object.entries({ k1: 1 })) console.log(k, v);
console.log(a, c, JSON.stringify(rest), x, y, zs.join(), f(), f({ q: 'Q' }, [8]), m, n);
const { 'quoted-key': qk, [`dyn${1}`]: dk } = { 'quoted-key': 'qk', dyn1: 'dk' }; console.log(qk, dk);
)JS",
       R"JS(k1 1
1 2 {"d":4,"e":5} 1 3 4,5 pundefined7 pQ8 6 5
qk dk
)JS"},
      {"template literals, tags and String.raw", "templ.js",
       R"JS(const n = 3;
console.log(`a${n}b${n + 1}c`, `\${n}`, `line1
line2`, String.raw`\n${n}\t`, `\u0041\x42`, `${`nested ${n}`}`, `$`, `$${n}`, `\``);
function tag(s, ...v) { return s.raw.join('|') + v.join(','); }
console.log(tag`x${1}\ny${2}z`, tag``, String.raw`\unicode`);
)JS",
       R"JS(a3b4c ${n} line1
line2 \n3\t AB nested 3 $ $3 `
x|\ny|z1,2  \unicode
)JS"},
      {"labels, every for form, switch fall-through", "labels.js",
       R"JS(let out = [];
outer: for (let i = 0; i < 3; i++) { inner: for (let j = 0; j < 3; j++) { if (j === 1) continue outer; if (i === 2) break outer; out.push(i + '' + j); } }
blk: { out.push('b'); break blk; out.push('never'); }
for (var k in { p: 1, q: 2 }) out.push(k);
for (const v of [7, 8]) out.push(v);
for (let i = 0, j = 10; i < j; i += 5, j -= 1) out.push(i);
for (;;) { out.push('once'); break; }
let w = 0; while (w < 2) w++; do { w++; } while (w < 5);
for (const x in 'ab') out.push(x);
switch (w) { case 5: out.push('five'); case 6: out.push('fall'); break; default: out.push('def'); }
console.log(out.join(), w, ('x' in {x: 1}) ? 'in' : 'out');
for (let i = ('a' in {a:1}) ? 0 : 1; i < 1; i++) out.push('inhead');
console.log(out.at(-1));
)JS",
       R"JS(00,10,b,p,q,7,8,0,5,once,0,1,five,fall 5 in
inhead
)JS"},
      {"regular expression literals beside division", "regex.js",
       R"JS(const r = /[/]\d+/g, s = 'a/12b/3';
console.log(s.match(r).join(), /a\/b/.test('a/b'), 'x'.replace(/x/, '$&$&'), /(?<y>\d{4})/u.exec('in 2024').groups.y, 10 / 2 / 5, [/=/.source]);
let a = 4, g = 2; console.log(a /g/ 1, /[\]/]/.test(']'));
)JS",
       R"JS(/12,/3 true xx 2024 1 [ '=' ]
2 true
)JS"},
      {"object literals: accessors, computed and keyword keys", "objget.js",
       R"JS(let store = 1;
const o = { get v() { return store; }, set v(x) { store = x + 1; }, ['k' + 1]: 'computed', 'a-b': 2, 3: 'three', m() { return this.v; }, __proto__: { inherited: true }, async: 1, get: 2, set: 3, static: 4 };
o.v = 10; const sh = 'short'; const o2 = { sh, ...o, v: 'over' };
console.log(o.v, o.k1, o['a-b'], o[3], o.m(), o.inherited, o.async + o.get + o.set + o.static, o2.sh, o2.v, Object.keys(o2).length);
)JS",
       R"JS(11 computed 2 three 11 true 10 short over 10
)JS"},
      {"enums: numeric, string, const, bitwise, merged, declared", "enums.ts",
       R"JS(enum Dir { Up = 1, Down, Left = Up << 3, Right = ~0 }
enum S { A = 'a', B = 'b' + 'c', C = A }
const enum K { X = 10, Y = X * 2 }
enum Merge { P = 1 } enum Merge { Q = 2 }
declare enum Ambient { Z }
console.log(Dir.Down, Dir[2], Dir.Left, Dir.Right, S.B, S.C, K.Y, Merge.Q, Object.keys(S).join());
)JS",
       R"JS(2 Down 8 -1 bc a 20 2 A,B,C
)JS"},
      {"namespaces: nested, merged, dotted, declared", "ns.ts",
       R"JS(namespace Geo { export const pi = 3; export function area(r: number) { return pi * r * r; } export namespace Inner { export const deep = 'd'; } }
namespace Geo { export const tau = Geo.pi * 2; }
namespace A.B.C { export let v = 'abc'; }
module Legacy { export const old = true; }
declare namespace Gone { const x: number; }
console.log(Geo.area(2), Geo.Inner.deep, Geo.tau, A.B.C.v, Legacy.old);
)JS",
       R"JS(12 d 6 abc true
)JS"},
      {"constructor parameter properties, also after super", "params.ts",
       R"JS(class Point {
  readonly tag = 'pt';
  constructor(public x: number, private y = 2, protected readonly z?: number) { }
  sum(): number { return this.x + this.y + (this.z ?? 0); }
}
class P3 extends Point { constructor(public w: number) { super(w, 1, 1); } }
const p = new P3(10); console.log(new Point(40).sum(), p.sum(), p.w, p.tag);
)JS",
       R"JS(42 12 10 pt
)JS"},
      {"as, satisfies, angle casts, non-null and definite", "casts.ts",
       R"JS(const v = ("7" as unknown as string)!;
const n = <number>(<unknown>3);
const cfg = { port: 80 } satisfies { port: number };
const el: { a?: { b: number } } = { a: { b: 2 } };
const m = new Map<string, number>([['k', 1]]);
console.log(v + n, cfg.port, el.a!.b, el!.a!.b * 2, m.get('k')!, (el as any).a.b);
let definite!: number; definite = 5; console.log(definite);
)JS",
       R"JS(73 80 2 4 1 2
5
)JS"},
      {"generic arrows and calls beside comparisons", "generics.ts",
       R"JS(const id = <T,>(x: T): T => x;
const pair = <A, B extends object = {}>(a: A, b: B): [A, B] => [a, b];
async function load<T>(v: T): Promise<T> { return v; }
function first<T extends readonly unknown[]>(xs: T): T[0] { return xs[0]; }
const cmp = (a: number, b: number) => a < b; const f = (x: number) => x > 1 ? 'big' : 'small';
const lt = 1 < 2, gt = 3 > 2;
console.log(id(5), JSON.stringify(pair(1, {b: 2})), first([9, 8] as const), cmp(1, 2), f(2), lt, gt);
load<string>('l').then(console.log);
type Fn = <T>(x: T) => T; const g: Fn = (x) => x; console.log(g('g'));
)JS",
       R"JS(5 [1,{"b":2}] 9 true big true true
g
l
)JS"},
      {"type-only imports and exports vanish", "imports.ts",
       R"JS(import type { Stats } from 'node:fs';
import { type Dirent, readFileSync } from 'node:fs';
import { type PathLike } from 'node:fs';
import * as path from 'node:path';
export type { Stats };
export type Alias = string;
export interface I { x: number }
const s: Stats | Dirent | PathLike | null = null;
console.log(typeof readFileSync, s, path.basename('/a/b.txt'));
)JS",
       R"JS(function null b.txt
)JS"},
      {"declare, abstract classes, overloads, declared fields", "declare.ts",
       R"JS(declare const ENV: string;
declare function ext(x: number): void;
declare class Ext { m(): void }
declare module 'foo' { export const q: number; }
declare global { interface Window { z: number } }
abstract class Shape { abstract area(): number; describe() { return `area ${this.area()}`; } }
class Sq extends Shape { constructor(private s: number) { super(); } area() { return this.s ** 2; } }
function over(x: string): string;
function over(x: number): number;
function over(x: any) { return x; }
class Over { m(x: string): void; m(x: any) { console.log('m', x); } declare d: number; }
console.log(new Sq(3).describe(), over(1), over('s'), 'd' in new Over()); new Over().m(1);
let u: unknown = 1, tup: [a: number, b?: string] = [1]; console.log(u, tup.length);
)JS",
       R"JS(area 9 1 s false
m 1
1 1
)JS"},
      {"TypeScript class members with modifiers", "tsclass.ts",
       R"JS(class A<T> {
  private items: T[] = [];
  static readonly LIMIT: number = 2;
  public name?: string;
  #hidden: number = 3;
  add(this: A<T>, x: T): this { this.items.push(x); return this; }
  get size(): number { return this.items.length + this.#hidden; }
  protected override_me?(): void;
}
interface HasLen { length: number }
function len<T extends HasLen>(x: T) { return x.length; }
const a = new A<number>().add(1).add(2);
console.log(a.size, A.LIMIT, len('abc'), a.name);
)JS",
       R"JS(5 2 3 undefined
)JS"},
      {"exports, top-level await, import() and export * as", "mod.ts",
       R"JS(export default class Thing { static n = 1 }
export const value = await Promise.resolve(41) + 1;
export function later() { return early; }
const early = 'e';
export { early as renamed };
export * as path from 'node:path';
console.log(value, Thing.n, later(), typeof (await import('node:path')).join);
)JS",
       "42 1 e function\n"},
      {"literals, new.target, import.meta, static private members, undefined shadowed", "misc.mjs",
       R"JS(const big = 1_000n * 2n, sep = 1_000_000, hex = 0xff, oct = 0o17, bin = 0b101, exp = 1e21, small = 1e-7, neg = -0;
let p = 2; p **= 3;
function F() { return new.target === F; }
class S { static #count = 0; static inc() { return ++S.#count; } static async *[Symbol.asyncIterator]() {} }
const spread = Math.max(...[1, 5, 3], ...new Set([9]));
const fnIn = () => { for (let i = ('x' in {}) ? 1 : 0; i < 1; i++) return i; };
const obj = { async *gen() {}, get ['x' + 1]() { return 'gx'; } };
console.log(big, sep, hex, oct, bin, exp, small, Object.is(neg, -0), p, new F(), F(), S.inc(), S.inc(), spread, fnIn(), obj.x1);
console.log(typeof import.meta.url, void 0 ?? 'v', (() => { try { null.x } catch { return 'caught' } finally { } })());
const a = [1, 2, 3]; const [first, ...others] = a; console.log(first, others, a?.[1], 'a' + -1, 1 - -1, 1 + +1, -(-1), + +1, typeof typeof 1);
let x = 5; const r = x --> 3; console.log(r, x, x++ + ++x, x);
console.log(((a, b) => a + b)(1, 2), (function* () { yield 1 })().next().value, `${1}${2}`, '\u{1F600}'.length, '\0'.length, "'\"", '\\');
var u = 'undefined'; { let undefined = 3; console.log(undefined, void 0); }
label: { if (x) break label; }
console.log(0.1 + 0.2, 1 / 3, 123456789012345680000, 0.000001, 2 ** 53, -1e-7, 1e300 * 10, NaN);
)JS",
       R"JS(2000n 1000000 255 15 5 1e+21 1e-7 true 8 F {} false 1 2 9 0 gx
string v caught
1 [ 2, 3 ] 2 a-1 2 2 1 1 string
true 4 10 6
3 1 12 2 1 '" \
3 undefined
0.30000000000000004 0.3333333333333333 123456789012345680000 0.000001 9007199254740992 -1e-7 1e+301 NaN
)JS"},
      {"type predicates, const assertions, protected constructors, enum flags, this parameters", "more.ts",
       R"JS(export {};
type U = 'a' | 'b';
let v: U = 'a';
function assertIsString(val: any): asserts val is string {}
function isNum(x: unknown): x is number { return typeof x === 'number'; }
abstract class Base<T = string> { protected constructor(readonly id: T) {} abstract get name(): string; }
class Impl extends Base<number> { constructor() { super(7); } get name() { return 'impl' + this.id; } }
const o = { a: 1 } as const;
const tuple = [1, 'x'] as [number, string];
let fn: (a: number, b?: string, ...rest: boolean[]) => void = () => {};
const obj2 = { method<T>(x: T): T { return x; } };
enum E { A = 1 << 0, B = 1 << 1, AB = A | B }
export namespace Util { export function twice(n: number) { return n * 2; } }
const big: bigint = 10n;
let opt = (x?: number) => x ?? -1;
class G { private static instance?: G; static get(): G { return G.instance ??= new G(); } }
console.log(v, isNum(3), new Impl().name, o.a, tuple[1], obj2.method<string>('m'), E.AB, E[2], Util.twice(4), big, opt(), G.get() === G.get());
const x = <const T,>(t: T) => t; console.log(x('c'));
let q = 1 as number < 2; console.log(q);
function f(this: Window | void, a = 1): void { console.log(a); } f();
for (const k of <string[]>['z']) console.log(k);
try { throw 1 } catch (e: unknown) { console.log('e', e) }
)JS",
       R"JS(a true impl7 1 x m 3 B 8 10n -1 true
c
true
1
z
e 1
)JS"},
  });
}

// A file whose parse reports an error is never printed as if it were fine:
// its tree is not the program that was written.
TEST(RunPrograms, SourcesWithErrorsFail) {
  struct Case {
    std::string file;
    std::string source;
    std::string message;
  };
  std::vector<Case> cases = {
      {"tag.js", "const a = null;\nconsole.log(a?.b`x`);\n", "Template literals are not allowed in optional chains"},
      {"keyword.js", "const {if} = o;\n", "Expected identifier but found \"if\""},
      {"rest.ts", "const [...r, last] = [1, 2];\n", "Unexpected \",\" after rest pattern"},
      {"break.js", "break;\n", "Cannot use \"break\" here"},
      {"break-in-fn.js", "for (;;) { function g() { break; } }\n", "Cannot use \"break\" here"},
      {"continue.js", "switch (x) { case 1: continue; }\n", "Cannot use \"continue\" here"},
      {"continue-arrow.js", "for (;;) { () => { continue; }; }\n", "Cannot use \"continue\" here"},
      {"label.js", "L: { for (;;) continue L; }\n", "Cannot \"continue\" to label L"},
      {"return.mjs", "export const a = 1;\nreturn;\n", "Top-level return cannot be used inside an ECMAScript module"},
      {"class-strict.js", "class A { m() { function g(a, a) {} } }\n", "\"a\" cannot be bound multiple times"},
      {"class-eval.js", "class A { m(eval) {} }\n", "All code inside a class is implicitly in strict mode"},
      {"fn-eval.js", "'use strict';\nfunction eval() {}\n", "Declarations with the name eval cannot be used in strict mode"},
      {"proto.js", "x = {__proto__: a, __proto__: b};\n", "Cannot specify the \"__proto__\" property more than once per object"},
      {"private.js", "class C { m(o) { return o.#y; } }\n", "Private name \"#y\" must be declared in an enclosing class"},
      {"strict-params.js", "function f(a = 1) { 'use strict'; }\n",
       "Cannot use a \"use strict\" directive in a function with a non-simple parameter list"},
      {"reserved.mjs", "export {};\nvar implements = 1;\n", "implements is a reserved word and cannot be used in strict mode"},
      {"reserved-read.mjs", "export {};\nf(package);\n", "package is a reserved word and cannot be used in strict mode"},
      {"import-write.mjs", "import { x } from './m.mjs';\nx = 1;\n", "Cannot assign to import \"x\""},
      {"rest-comma.js", "let a, arr = [];\n[...a,] = arr;\n", "Unexpected \",\" after rest pattern"},
      {"rest-comma-object.js", "let a, o = {};\n({...a,} = o);\n", "Unexpected \",\" after rest pattern"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write(c.file, c.source);
    auto r = runQir({"build", "--resolve", "disable", c.file}, {.cwd = dir.path()});
    EXPECT_NE(r.status, 0) << c.file << ": " << r.out;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << c.file << ": " << r.out << r.err;
  }
}

// TypeScript lets the blocks of one merged namespace or enum read each
// other's exported members by their bare names.
TEST(RunPrograms, MergedDeclarationsSeeEachOthersMembers) {
  runPrograms({
      {"merged namespace", "ns.ts",
       "namespace Geo { export const pi = 3; }\nnamespace Geo { export const tau = pi * 2; }\nconsole.log(Geo.tau);\n",
       "6\n"},
      {"merged enum", "enum.ts", "enum M { P = 1 }\nenum M { Q = P + 1 }\nconsole.log(M.Q, M[2]);\n", "2 Q\n"},
      {"functions, classes, patterns, writes and nested blocks of earlier blocks", "ns2.ts",
       R"TS(const pi = 100, hidden = 'outer';
namespace N {
  export let count = 1;
  export function twice(x: number) { return 2 * x; }
  export class Box { v = 7; }
  export const { a, b: [c] } = { a: 'A', b: ['C'] };
  const hidden = 'inner';
  export enum Color { Red = 5, Green = Red + 1 }
  export namespace Deep { export const pi = 3; }
}
namespace N {
  count += 1;
  export const read = () => [twice(count), new Box().v, a, c, hidden, Color.Green, Deep.pi];
  export namespace Deep { export const tau = pi * 2; }
}
console.log(N.count, N.read().join(' '), N.Deep.tau, pi);
)TS",
       "2 4 7 A C outer 6 3 6 100\n"},
      {"namespaces merged into a function and a class declare nothing of their own", "ns4.ts",
       R"TS(function f() { return f.x; }
namespace f { export const x = 1; }
namespace f { export const y = x + 1; }
class K {}
namespace K { export const a = 'a'; }
namespace K { export const b = a + 'b'; }
console.log(f(), f.y, K.b);
)TS",
       "1 2 ab\n"},
      {"auto-accessor fields are accessors", "accessor.ts",
       R"TS(class A { accessor v = 0; static accessor s = "st"; #v = "mine"; own() { return this.#v; } }
class B extends A { get v() { return 99; } }
const a = new A(); a.v = 5;
console.log(new B().v, a.v, JSON.stringify(a), A.s, a.own(), Object.getOwnPropertyNames(A.prototype).join());
)TS",
       "99 5 {} st mine constructor,v,own\n"},
      {"enum members after computed ones count on from them", "enum3.ts",
       R"TS(namespace N { export enum C { P = 5 } }
enum D { Y = N.C.P, Z, W }
const base = () => 10;
enum F { A = base(), B, S = "s" }
const K = class F { static B = "class"; get() { return F.B; } };
console.log(D.Z, D.W, D[7], F.B, F[11], F.S, new K().get());
)TS",
       "6 7 W 11 B s class\n"},
      {"dotted names twice and a local shadowing a merged member", "ns3.ts",
       R"TS(namespace A.B { export const x = 1; export const y = 2; }
namespace A.B { export const z = x + 10; export function f() { const y = 'own'; return y; } }
console.log(A.B.z, A.B.f());
)TS",
       "11 own\n"},
      {"enum blocks: computed members, strings and a namespace of the same name", "enum2.ts",
       R"TS(declare function id(n: number): number;
const id = (n: number) => n;
enum E { A = id(4), S = 'str' }
enum E { B = A + 1, T = S }
namespace E { export const both = A + B; }
console.log(E.B, E.T, E.both, E[5]);
)TS",
       "5 str 9 B\n"},
  });
}

TEST(RunPrograms, JSXAndTSXInEveryRuntimeForm) {
  // One source per language, the same expected text whichever runtime form
  // the elements are built with.
  const std::string appExpected = R"JS(<div data-n=2 hidden=true id="x"><li key="a">a</li><li key="b">b</li></div>
<section class="card"><h2>T</h2>one 2 & <> © AB</section>
<#frag><b>frag</b>text</#frag>
<p>multi line   text</p> <img alt="q\"uote"></img> <i>{braces}</i>
<ul><b key="a">a</b><b key="b">b</b></ul>
)JS";
  const std::string appSource = R"JS(function Card({ title, children }) { return <section class="card"><h2>{title}</h2>{children}</section>; }
  const items = ['a', 'b'];
  const extra = { id: 'x', 'data-n': 2 };
  console.log(<div {...extra} hidden>{items.map((i) => <li key={i}>{i}</li>)}</div>);
  console.log(<Card title="T">one {1 + 1} &amp; &lt;&gt; &copy; &#65;&#x42;</Card>);
  console.log(<><b>frag</b>{null}{false}text</>);
  console.log(<p>
    multi
    line   text
  </p>, <img alt='q"uote' />, <i>{"{braces}"}</i>);
  console.log(<ul>{...items.map((i) => <b key={i}>{i}</b>)}</ul>);
  )JS";
  const std::string viewSource = R"JS(interface Props { name: string; count?: number }
  const Hello = ({ name, count = 1 }: Props) => <span data-count={count}>Hi {name}!</span>;
  function List<T,>({ xs }: { xs: T[] }) { return <ul>{xs.map((x) => <li>{String(x)}</li>)}</ul>; }
  const el = <Hello name="tsx" /> as unknown as string;
  console.log(el, <List xs={[1, 2]} />, <Hello {...{ name: 'spread', count: 3 }} />);
  const gen = <T,>(x: T) => x; console.log(gen('arrow'));
  )JS";
  runPrograms({
      {"jsx: children, fragments, spread props, keys, entities, text lines (automatic development)", "app.jsx",
       appSource,
       appExpected, {}},
      {"jsx: children, fragments, spread props, keys, entities, text lines (classic)", "app.jsx",
       appSource,
       appExpected, {"--jsx-runtime", "classic"}},
      {"jsx: children, fragments, spread props, keys, entities, text lines (automatic production)", "app.jsx",
       appSource,
       appExpected, {"--jsx-production"}},
      {"tsx: typed components, generic components and arrows, casts (automatic development)", "view.tsx",
       viewSource,
       "<span data-count=1>Hi tsx!</span> <ul><li>1</li><li>2</li></ul> <span data-count=3>Hi spread!</span>\narrow\n", {}},
      {"tsx: typed components, generic components and arrows, casts (classic)", "view.tsx",
       viewSource,
       "<span data-count=1>Hi tsx!</span> <ul><li>1</li><li>2</li></ul> <span data-count=3>Hi spread!</span>\narrow\n", {"--jsx-runtime", "classic"}},
      {"tsx: typed components, generic components and arrows, casts (automatic production)", "view.tsx",
       viewSource,
       "<span data-count=1>Hi tsx!</span> <ul><li>1</li><li>2</li></ul> <span data-count=3>Hi spread!</span>\narrow\n", {"--jsx-production"}},
      {"classic jsx with a factory and fragment the file declares", "own.jsx",
       R"JS(function h(tag, props, ...children) { return { tag, props, children }; }
function Frag() {}
const el = <div id="a">hi {1 + 1}<br /><></></div>;
console.log(el.tag, el.props.id, el.children.length, el.children[2].tag, el.children[3].tag === Frag);
)JS",
       "div a 4 br true\n", {"--jsx-runtime", "classic", "--jsx-factory", "h", "--jsx-fragment", "Frag"}},
      {"classic tsx with its own factory and the default fragment", "own.tsx",
       R"JS(function h(tag: string, props: any, ...children: unknown[]) { return [tag, children.length]; }
const make = (n: number): unknown => <ul>{n}<li /></ul>;
console.log(JSON.stringify(make(3)), JSON.stringify(<><b /></>));
)JS",
       "[\"ul\",2] [\"#frag\",1]\n", {"--jsx-runtime", "classic", "--jsx-factory", "h"}},
  });
}

}  // namespace
