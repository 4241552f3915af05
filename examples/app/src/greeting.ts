// Who visits and what they are told.
export interface Visitor {
  name: string;
  visits: number;
}

export type Tone = "plain" | "warm";

export const visitors: readonly Visitor[] = [
  { name: "Ada", visits: 3 },
  { name: "Linus", visits: 1 },
];

export function greet(visitor: Visitor, tone: Tone = "warm"): string {
  const base = visitor.visits > 1 ? `Welcome back, ${visitor.name}` : `Hello, ${visitor.name}`;
  return tone === "warm" ? `${base}!` : base;
}
