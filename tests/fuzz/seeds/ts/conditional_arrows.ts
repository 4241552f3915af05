let a = c ? (x): R => e : d;
let b = p ? (x, y = 1): R => q ? (z): S => z : y : null;
let i = c ? (x): y => { for (using of = r; ; ) {} };
async function f() { for (await using of of xs) {} }
class A { y = x; constructor(x: number, public q: number) { let z = 3; } }
