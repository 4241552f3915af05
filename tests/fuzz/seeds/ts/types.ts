type A<T extends object = {}> = { readonly [K in keyof T]?: T[K] extends infer U ? U : never };
interface I extends J<K> { (x: number): string; new (): I; m?(): void; [k: string]: unknown }
let v = <T>x as unknown satisfies I;
