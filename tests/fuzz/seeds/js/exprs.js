let x = a ?? b || c && d, y = a?.[b]?.(c) ** 2;
x ||= y; x &&= y; x ??= `t${a}u${`v${b}`}`;
const { p = 1, ...q } = r, [s, , ...t] = u;
label: for (const k in o) { if (k) continue label; else break }
