const r = /[a-z]+\/(?<n>x)/giu.test(s) ? 0x1F : 1e-7 + 1_000n;
switch (r) { case 1: default: throw new Error(`${r}`) }
