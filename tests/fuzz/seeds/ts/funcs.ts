function f<T>(this: Window, a?: T, ...rest: [number, string?]): asserts a is T {}
export default function <const T,>(x: T): x is T { return true }
let g = async <T,>(x: T): Promise<T> => x;
import type { X } from "x"; export type { Y } from "y"; import z = require("z");
