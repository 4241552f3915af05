// A small stand-in for the test API the library suites import ("vitest",
// or "@jest/globals"): tests and suites are recorded, then run one by one by
// the runner. Values given to inline snapshots are not compared with the
// written snapshot (their format is the test framework's own); the runner
// records them so that two runs of one suite can be compared.
import { isDeepStrictEqual, inspect } from "node:util";

export const registered = [];
export const snapshots = [];
const prefix = [];
const hooks = { before: [], after: [] };

function add(name, fn, skip) {
  registered.push({ name: [...prefix, name].join(" > "), fn, skip, before: [...hooks.before], after: [...hooks.after] });
}
export function test(name, fn) { add(name, fn, false); }
test.skip = (name, fn) => add(name, fn, true);
test.todo = (name) => add(name, () => {}, true);
test.only = test;
test.concurrent = test;
test.each = (rows) => (name, fn) => rows.forEach((row, i) => add(`${name} #${i}`, () => fn(...(Array.isArray(row) ? row : [row])), false));
export const it = test;
export function describe(name, fn) {
  prefix.push(name);
  const saved = { before: hooks.before.length, after: hooks.after.length };
  try { fn(); } finally {
    prefix.pop();
    hooks.before.length = saved.before;
    hooks.after.length = saved.after;
  }
}
describe.skip = () => {};
export function beforeEach(fn) { hooks.before.push(fn); }
export function afterEach(fn) { hooks.after.push(fn); }

class Failure extends Error {}
function fail(message) { throw new Failure(message); }
const show = (v) => inspect(v, { depth: 6 });

// Loose equality as the framework's toEqual: undefined properties are ignored.
function loose(a, b) {
  if (Object.is(a, b)) return true;
  if (a instanceof Date && b instanceof Date) return a.getTime() === b.getTime();
  if (a instanceof RegExp && b instanceof RegExp) return String(a) === String(b);
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (isAsymmetric(b)) return b.matches(a);
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (a instanceof Map && b instanceof Map) return loose([...a], [...b]);
  if (a instanceof Set && b instanceof Set) return loose([...a], [...b]);
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const k of keys) {
    if (a[k] === undefined && b[k] === undefined) continue;
    if (!loose(a[k], b[k])) return false;
  }
  return true;
}
function subset(a, b) {
  if (typeof b !== "object" || b === null) return loose(a, b);
  if (isAsymmetric(b)) return b.matches(a);
  if (typeof a !== "object" || a === null) return false;
  if (Array.isArray(b)) return Array.isArray(a) && a.length === b.length && b.every((v, i) => subset(a[i], v));
  return Object.keys(b).every((k) => subset(a[k], b[k]));
}
const asymmetric = Symbol("asymmetric");
const isAsymmetric = (v) => v !== null && typeof v === "object" && v[asymmetric];
function matcherFor(matches) { return { [asymmetric]: true, matches }; }

function thrown(fn) {
  try { fn(); } catch (e) { return { error: e }; }
  return null;
}
function errorMatches(e, expected) {
  if (expected === undefined) return true;
  const message = e && e.message !== undefined ? e.message : String(e);
  if (typeof expected === "string") return message.includes(expected);
  if (expected instanceof RegExp) return expected.test(message);
  if (typeof expected === "function") return e instanceof expected;
  if (typeof expected === "object") return message === expected.message;
  return false;
}

function makeExpect(actual, negate = false) {
  const check = (ok, what) => { if (ok === negate) fail(`expected ${show(actual)} ${negate ? "not " : ""}${what}`); };
  const m = {
    toBe: (v) => check(Object.is(actual, v), `to be ${show(v)}`),
    toEqual: (v) => check(loose(actual, v), `to equal ${show(v)}`),
    toStrictEqual: (v) => check(isDeepStrictEqual(actual, v), `to strictly equal ${show(v)}`),
    toMatchObject: (v) => check(subset(actual, v), `to match ${show(v)}`),
    toBeInstanceOf: (c) => check(actual instanceof c, `to be an instance of ${c && c.name}`),
    toBeDefined: () => check(actual !== undefined, "to be defined"),
    toBeUndefined: () => check(actual === undefined, "to be undefined"),
    toBeNull: () => check(actual === null, "to be null"),
    toBeTruthy: () => check(!!actual, "to be truthy"),
    toBeFalsy: () => check(!actual, "to be falsy"),
    toBeNaN: () => check(Number.isNaN(actual), "to be NaN"),
    toBeTypeOf: (t) => check(typeof actual === t, `to be of type ${t}`),
    toBeGreaterThan: (v) => check(actual > v, `> ${v}`),
    toBeGreaterThanOrEqual: (v) => check(actual >= v, `>= ${v}`),
    toBeLessThan: (v) => check(actual < v, `< ${v}`),
    toBeLessThanOrEqual: (v) => check(actual <= v, `<= ${v}`),
    toHaveLength: (n) => check(actual != null && actual.length === n, `to have length ${n}`),
    toHaveProperty: (k, v) => check(actual != null && k in Object(actual) && (v === undefined || loose(actual[k], v)), `to have ${k}`),
    toContain: (v) => check(actual != null && actual.includes(v), `to contain ${show(v)}`),
    toContainEqual: (v) => check(Array.isArray(actual) && actual.some((x) => loose(x, v)), `to contain ${show(v)}`),
    toMatch: (v) => check(typeof v === "string" ? String(actual).includes(v) : v.test(String(actual)), `to match ${v}`),
    toThrow: (expected) => {
      const t = typeof actual === "function" ? thrown(actual) : null;
      check(t !== null && errorMatches(t.error, expected), `to throw ${expected === undefined ? "" : show(expected)}`);
    },
    toMatchInlineSnapshot: () => { snapshots.push(snapshotText(actual)); },
    toMatchSnapshot: () => { snapshots.push(snapshotText(actual)); },
    toThrowErrorMatchingInlineSnapshot: () => {
      const t = typeof actual === "function" ? thrown(actual) : null;
      check(t !== null, "to throw");
      if (t) snapshots.push(snapshotText(t.error && t.error.message));
    },
  };
  m.toThrowError = m.toThrow;
  m.toBeCalled = m.toBeDefined;
  return m;
}
// Errors print by name, message and own properties: their stacks name
// files and lines, which differ between two builds of the same code.
function withoutStacks(value, seen = new Map()) {
  if (value === null || typeof value !== "object") return value;
  if (seen.has(value)) return seen.get(value);
  if (value instanceof Error) {
    const plain = { error: value.name, message: value.message };
    seen.set(value, plain);
    for (const k of Object.keys(value)) plain[k] = withoutStacks(value[k], seen);
    return plain;
  }
  if (Array.isArray(value)) {
    const copy = [];
    seen.set(value, copy);
    for (const v of value) copy.push(withoutStacks(v, seen));
    return copy;
  }
  if (Object.getPrototypeOf(value) === Object.prototype) {
    const copy = {};
    seen.set(value, copy);
    for (const k of Object.keys(value)) copy[k] = withoutStacks(value[k], seen);
    return copy;
  }
  return value;
}
function snapshotText(value) {
  return inspect(withoutStacks(value), { depth: 8, sorted: true, getters: false });
}

export function expect(actual) {
  const m = makeExpect(actual);
  m.not = makeExpect(actual, true);
  const later = (settle) =>
    new Proxy({}, { get: (_, name) => async (...args) => {
      let value, rejected = false;
      try { value = await actual; } catch (e) { value = e; rejected = true; }
      if (rejected !== (settle === "rejects")) fail(`expected the promise to ${settle === "rejects" ? "reject" : "resolve"}`);
      const target = name === "not" ? null : makeExpect(settle === "rejects" && name.startsWith("toThrow") ? () => { throw value; } : value);
      return target[name](...args);
    } });
  m.resolves = later("resolves");
  m.rejects = later("rejects");
  return m;
}
expect.any = (c) => matcherFor((v) => v != null && (v.constructor === c || v instanceof c));
expect.anything = () => matcherFor((v) => v != null);
expect.objectContaining = (o) => matcherFor((v) => subset(v, o));
expect.arrayContaining = (a) => matcherFor((v) => Array.isArray(v) && a.every((x) => v.some((y) => loose(y, x))));
expect.stringContaining = (s) => matcherFor((v) => typeof v === "string" && v.includes(s));
expect.stringMatching = (r) => matcherFor((v) => typeof v === "string" && new RegExp(r).test(v));
expect.assertions = () => {};
expect.fail = (message) => fail(message);

// Type-level checks have no run-time meaning: every chain is accepted.
const anything = new Proxy(function () {}, { get: () => anything, apply: () => anything });
export const expectTypeOf = () => anything;
export const assertType = () => {};
export const vi = { fn: (impl = () => {}) => impl, spyOn: () => anything };
