// A count that goes up and down with two buttons.
import { useState } from "react";

export interface CounterProps {
  label: string;
  start?: number;
}

export function Counter({ label, start = 0 }: CounterProps) {
  const [count, setCount] = useState<number>(start);
  return (
    <p className="counter">
      <button onClick={() => setCount((n) => n - 1)}>-</button>
      <output>
        {label}: {count}
      </output>
      <button onClick={() => setCount((n) => n + 1)}>+</button>
    </p>
  );
}
