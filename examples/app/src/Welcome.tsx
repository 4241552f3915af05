// One greeting line; returning visitors are welcomed back.
import { greet, type Visitor } from "./greeting";

export interface WelcomeProps {
  visitor: Visitor;
}

export function Welcome({ visitor }: WelcomeProps) {
  return <p className={visitor.visits > 1 ? "greeting returning" : "greeting"}>{greet(visitor)}</p>;
}
