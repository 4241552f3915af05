export function C<T,>({ a }: { a: T }) { return <div onClick={(e: MouseEvent) => a as any}>{a satisfies T}</div> }
