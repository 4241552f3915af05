declare module "m" { export const x: number }
declare global { interface Window { a: 1 } }
namespace N.M { export enum E { A = 1, B = A << 1, C } }
const enum F { G }
abstract class C<T> implements I { private constructor(public readonly a: T, protected b?: string) { super() } abstract m(): void; declare x: number; override y!: string }
