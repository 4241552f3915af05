// The module form an importer reads from a project file's text before it
// is built. It must find every module statement the parser finds (an ES
// module taken for CommonJS still loads; the other way round its importer
// would get an initialiser), wherever text that only looks like one hides
// it, and answer from the start of a file only where that start shows it.

#include <gtest/gtest.h>

#include <string>

#include "linker/module_form.h"
#include "support/support.h"

namespace qir::linker {
namespace {

TEST(SourceForm, ModuleSyntaxCommonJSNamesOrNeither) {
  struct Case {
    const char* text;
    SourceForm form;
  };
  const Case cases[] = {
      {"import a from 'a';\nmodule.exports = a;", SourceForm::esm},
      {"import 'side';", SourceForm::esm},
      {"import * as ns from 'a';", SourceForm::esm},
      {"import { a } from 'a';", SourceForm::esm},
      {"import type from './t';", SourceForm::esm},
      {"export default 1;", SourceForm::esm},
      {"export { a };", SourceForm::esm},
      {"export * from 'x';", SourceForm::esm},
      {"#!/usr/bin/env node\nexport const a = 1;", SourceForm::esm},
      {"x = 1; export const a = 1;", SourceForm::esm},
      {"exports.a = 1;", SourceForm::commonjs},
      {"module.exports = { export: 1, import: 2 };", SourceForm::commonjs},
      {"const fs = require('fs');", SourceForm::commonjs},
      {"if (x) return;\nf();", SourceForm::commonjs},
      {"console.log(__dirname);", SourceForm::commonjs},
      {"this.t = 1;", SourceForm::commonjs},
      // TypeScript's statements of types are erased: no module syntax.
      {"import type { T } from './t';\nmodule.exports = 1;", SourceForm::commonjs},
      {"import type * as N from './t';\nexports.a = 1;", SourceForm::commonjs},
      {"export type T = 1;\nexport interface I {}\nexports.a = 1;", SourceForm::commonjs},
      {"import type { T } from './t';", SourceForm::script},
      // What only looks like module syntax.
      {"const m = import('x'); exports.m = m;", SourceForm::commonjs},
      {"x = import.meta.url; require('a');", SourceForm::commonjs},
      {"// import a from 'a'\nexports.a = 1;", SourceForm::commonjs},
      {"/* export default 1 */ exports.a = 1;", SourceForm::commonjs},
      {"const s = 'import a from \"a\"'; exports.s = s;", SourceForm::commonjs},
      {"const t = `export ${x} default`; exports.t = t;", SourceForm::commonjs},
      {"const r = /export default/; exports.r = r;", SourceForm::commonjs},
      {"o.export(1); o.import = 2; exports.o = o;", SourceForm::commonjs},
      {"class A { export() {} import = 1; }\nmodule.exports = A;", SourceForm::commonjs},
      {"import fs = require('fs');\nexport = fs;", SourceForm::commonjs},
      // A return or this inside a function is no top-level one.
      {"function f() { return 1; }\nf();", SourceForm::script},
      {"class A { m() { return this; } }", SourceForm::script},
      {"window.x = 1;", SourceForm::script},
      {"", SourceForm::script},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanSourceForm(c.text), c.form) << c.text;
  }
}

TEST(SourceForm, TheStartOfAFileAnswersOnlyForModuleSyntax) {
  // Cut after its last whole line: a statement cut short says nothing.
  EXPECT_EQ(scanSourceForm("// header\nimport a from 'a';\nconst b = 1;\nexpo", false), SourceForm::esm);
  EXPECT_EQ(scanSourceForm("exports.a = 1;\nconst b = 1;\n", false), std::nullopt);
  EXPECT_EQ(scanSourceForm("const a = 1;\nexport", false), std::nullopt);
  EXPECT_EQ(scanSourceForm("const a = 1;\nimport", false), std::nullopt);
}

TEST(SourceForm, AFileIsReadAsFarAsItsFormShows) {
  test::TempDir tmp;
  std::string buffer;
  const std::string filler = "// " + std::string(5000, 'x') + "\n";
  struct Case {
    std::string text;
    SourceForm form;
  };
  const Case cases[] = {
      {"export const a = 1;\n" + filler, SourceForm::esm},
      // Module syntax past the first few kilobytes.
      {filler + filler + "export const a = 1;\n", SourceForm::esm},
      {filler + "module.exports = 1;\n" + filler, SourceForm::commonjs},
      {"exports.a = 1;\n", SourceForm::commonjs},
      {filler, SourceForm::script},
  };
  for (const Case& c : cases) {
    Result<SourceForm> form = sourceFormOfFile(tmp.write("f.js", c.text), buffer);
    ASSERT_TRUE(form.ok());
    EXPECT_EQ(*form, c.form) << c.text.substr(0, 40);
  }
  EXPECT_FALSE(sourceFormOfFile(tmp / "missing.js", buffer).ok());
}

}  // namespace
}  // namespace qir::linker
