function f(a, b = a, ...c) { "use strict"; with (x) {} return arguments.length }
var o = { __proto__: null, get a() {}, set a(v) {}, [k]: 1, async *m() {} };
