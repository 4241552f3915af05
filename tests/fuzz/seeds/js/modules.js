import a, { b as c, "d" as e } from "m"; import * as ns from "n";
export { a, c as default }; export * as f from "o";
export const g = async () => await import("p");
