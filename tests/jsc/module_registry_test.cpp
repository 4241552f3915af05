// The engine-module form run by the module registry: modules parsed by our
// parser, printed in the engine form and evaluated in the engine, with the
// import semantics of ECMAScript modules (live bindings, evaluation order,
// cycles, top-level await, dynamic import, import.meta) and the registry's
// snapshot and reset.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "javascript/jsc/engine.h"
#include "javascript/jsc/module_registry.h"
#include "js_ast/arena.h"
#include "js_ast/store.h"
#include "js_parser/parser.h"
#include "js_printer/engine_module.h"
#include "js_printer/js_printer.h"
#include "logger/logger.h"
#include "runtime/runtime.h"

namespace qir::jsc::test {
namespace {

// The engine-module text of one module, or the parse messages.
std::string engineText(const std::string& path, const std::string& text) {
  // Parsing and printing both finish inside this call, so log, source, arena and syntax tree are
  // locals that end with it. A failure is returned as text in place of the module. The fetch hook
  // passes that text on like any other module source.
  js_ast::Store::create();
  logger::Log log;
  logger::Source source = logger::Source::initPathString(path, text);
  js_ast::Arena arena;
  js_parser::ParserOptions o;
  auto front = js_parser::Parser::init(o, log, source, nullptr, arena);
  if (!front.ok()) return "parse init failed";
  auto ast = front->parse();
  // A parse can hand back a tree and still have logged errors, so both are checked. The first
  // message's text is reported, and the guard covers a failed result with an empty log.
  if (!ast.ok() || log.errors) return "parse failed: " + std::string(log.msgs.empty() ? "" : log.msgs[0].data.text);
  js_printer::BufferWriter context;
  js_printer::MemoryWriter writer(context);
  js_printer::PrinterOptions options;
  auto printed = js_printer::printEngineModule(writer, *ast, ast->symbols, source, options);
  if (!printed.ok()) return "print failed";
  // The written text is copied into an owned string, because the buffer and writer behind it end
  // with this function.
  return std::string(writer.written());
}

// Each test gets a new engine and registry over an in-memory file table. A test fills `files`,
// calls load, then compares what the module bodies pushed to the global `log` array, which shows
// both the values and the order of execution.
class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<Engine>();
    ModuleHooks hooks;
    // The specifier serves as the module key unchanged: nothing is resolved relative to the
    // referrer, so the modules import each other by the exact names used in `files`. An unknown
    // name returns a JavaScript Error value as the failure, and its text shows both names. For an
    // entry passed to load the referrer is empty.
    hooks.resolve = [this](std::string_view specifier, std::string_view referrer) -> HookResult {
      resolves++;
      if (files.count(std::string(specifier))) return std::string(specifier);
      return JSValueRef(makeError(engine->context(), "Cannot find module \"" + std::string(specifier) + "\" from \"" +
                                                         std::string(referrer) + "\""));
    };
    // The count per key lets a test tell a module that was kept from one that was fetched again.
    // The at() lookup relies on resolve, which accepts a specifier only when it is a key of
    // `files`.
    hooks.fetch = [this](std::string_view key) -> HookResult {
      fetches[std::string(key)]++;
      return engineText(std::string(key), files.at(std::string(key)));
    };
    // The hooks capture this fixture and read its maps during each load, so the registry must not
    // outlive it. As a member it cannot.
    registry = std::make_unique<ModuleRegistry>(*engine, std::move(hooks));
    ASSERT_FALSE(registry->failure()) << *registry->failure();
    // Module bodies find this array as a plain global. It must exist before the first load, or
    // their first log.push would throw and reject that load.
    eval("globalThis.log = [];");
  }

  // Runs a plain script, not a module, in the same global object the modules see. A throw comes
  // back as text starting with "threw ", so a comparison fails with the error readable in the
  // output.
  std::string eval(const std::string& script) {
    JSValueRef exception = nullptr;
    JSValueRef v = engine->evaluate(script, "test", &exception);
    if (exception) return "threw " + toUtf8(engine->context(), exception);
    return toUtf8(engine->context(), v);
  }
  // Array join separates entries with one space and turns undefined or null into an empty text, so
  // a lost value would show as a double space.
  std::string logged() { return eval("log.join(' ')"); }
  std::string text(JSValueRef v) { return toUtf8(engine->context(), v); }

  std::map<std::string, std::string> files;
  std::map<std::string, int> fetches;
  int resolves = 0;
  std::unique_ptr<Engine> engine;
  // Declared after the engine so that it is destroyed first: the registry is built on a reference
  // to that engine.
  std::unique_ptr<ModuleRegistry> registry;
};

// Dependencies run depth first in import order, before the importer's body. The second import of
// the counter module adds no second run, so "counter side a" comes first.
TEST_F(Modules, ImportsBindLiveAndRunInOrder) {
  files["/a.js"] = R"(
    import def, { count, inc as bump } from "/counter.js";
    import * as all from "/counter.js";
    import "/side.js";
    log.push("a");
    bump(); bump();
    log.push(count, all.count, def(), typeof all, Object.keys(all).join(","), all[Symbol.toStringTag]);
    const o = { count };
    log.push(o.count);
    export const seen = count;
  )";
  files["/counter.js"] = R"(
    log.push("counter");
    export let count = 0;
    export function inc() { count++; }
    export default function () { return "d" + count; }
  )";
  files["/side.js"] = "log.push('side');";
  LoadOutcome out = registry->load("/a.js");
  ASSERT_EQ(out.status, LoadOutcome::Status::fulfilled) << text(out.value);
  // Two bump calls raise count from 0 to 2. The named import, the namespace property, the default
  // function ("d2") and the shorthand { count } must each read the current value; a copy made at
  // import time would show 0. Namespace keys come in alphabetical order.
  EXPECT_EQ(logged(), "counter side a 2 2 d2 object count,default,inc Module 2");
  // One instance per key, however often it is imported.
  EXPECT_EQ(fetches["/counter.js"], 1);
}

// Each export form is read through a second module, so a name must pass through the re-export to
// reach the test. The destructured x is built from an import of the same base module: "A" + "x"
// gives "Ax".
TEST_F(Modules, ReExportsAndExportForms) {
  files["/main.js"] = R"(
    import { a, b, renamed, ns, cls, dflt, x, y, star } from "/re.js";
    log.push(a, b, renamed, ns.a, new cls().k, dflt, x, y, star);
    log.push(Object.keys(ns).join(","));
  )";
  files["/re.js"] = R"(
    export * from "/base.js";
    export { a as renamed } from "/base.js";
    export * as ns from "/base.js";
    export { default as dflt } from "/base.js";
    import { a as local } from "/base.js";
    const [x, { y }] = [local + "x", { y: "y" }];
    export { x, y };
    export var star = "s";
    export class cls { k = "k"; }
  )";
  files["/base.js"] = R"(
    export const a = "A", b = "B";
    export default "D";
  )";
  LoadOutcome out = registry->load("/main.js");
  ASSERT_EQ(out.status, LoadOutcome::Status::fulfilled) << text(out.value);
  // The last entry lists the keys of the base namespace, where default is included. A bare export
  // * does not forward default, which is why the re-exporting module passes it on by name as dflt.
  EXPECT_EQ(logged(), "A B A A k D Ax y s a,b,default");
}

// Loading x first runs y's body, since x imports y and y's import back to x closes the cycle. At
// that moment x has not started: its function declaration is already callable, while its let
// binding may not be read yet.
TEST_F(Modules, CyclesSeeHoistedFunctionsAndDeadZones) {
  files["/x.js"] = R"(
    import { fromY, early } from "/y.js";
    export function hoisted() { return "h"; }
    export let late = "late";
    log.push("x", fromY, early);
  )";
  files["/y.js"] = R"(
    import { hoisted, late } from "/x.js";
    export const fromY = hoisted();
    let dead;
    try { late; dead = "no"; } catch (e) { dead = e instanceof ReferenceError; }
    export const early = dead;
    log.push("y");
  )";
  LoadOutcome out = registry->load("/x.js");
  ASSERT_EQ(out.status, LoadOutcome::Status::fulfilled) << text(out.value);
  // y gets "h" from the hoisted function, and its read of late throws a ReferenceError, recorded
  // as true. Then x runs and logs both results. Had late been readable as undefined, the last word
  // would be "no".
  EXPECT_EQ(logged(), "y x h true");
}

// The entry imports a module that itself awaits, so the wait must travel up the graph: "after" may
// be logged only when m.js has finished both dynamic imports.
TEST_F(Modules, MetaDynamicImportAndTopLevelAwait) {
  files["/m.js"] = R"(
    log.push(import.meta.filePath, Object.getPrototypeOf(import.meta) === null);
    const lazy = await import("/lazy.js");
    log.push(lazy.value);
    await import("/missing.js").catch((e) => log.push(e.message));
    export const done = true;
  )";
  // The exported value comes from an await, so the promise of import() must not settle until this
  // body has finished. If it settled sooner, lazy.value would not yet be 42.
  files["/lazy.js"] = "log.push('lazy'); export const value = await Promise.resolve(42);";
  files["/after.js"] = "import { done } from '/m.js'; log.push('after', done);";
  // The outcome already holds the final status when load returns, although two modules in the
  // graph suspend. The failed dynamic import does not reject the load, because its promise has a
  // catch handler.
  LoadOutcome out = registry->load("/after.js");
  ASSERT_EQ(out.status, LoadOutcome::Status::fulfilled) << text(out.value);
  EXPECT_EQ(logged(), "/m.js true lazy 42 Cannot find module \"/missing.js\" from \"/m.js\" after true");
}

// The cases share one registry and run in table order. The third depends on it: its import has
// already thrown in the second case, so it must reject with the stored error while "ran" is logged
// once.
TEST_F(Modules, FailuresRejectTheLoad) {
  struct Case {
    const char* name;
    std::string entry;
    std::string expected;
  };
  files["/imports-missing.js"] = "import '/nowhere.js';";
  files["/throws.js"] = "log.push('ran'); throw new TypeError('boom');";
  files["/rethrows.js"] = "import '/throws.js';";
  const Case cases[] = {
      {"unresolved import", "/imports-missing.js", "Error: Cannot find module \"/nowhere.js\" from \"/imports-missing.js\""},
      {"throwing body", "/throws.js", "TypeError: boom"},
      // An errored module throws its error again, without running again.
      {"import of an errored module", "/rethrows.js", "TypeError: boom"},
      {"unknown entry", "/none.js", "Error: Cannot find module \"/none.js\" from \"\""},
  };
  for (const Case& c : cases) {
    LoadOutcome out = registry->load(c.entry);
    EXPECT_EQ(out.status, LoadOutcome::Status::rejected) << c.name;
    EXPECT_EQ(text(out.value), c.expected) << c.name;
  }
  EXPECT_EQ(logged(), "ran");
  // A module whose import failed is not kept: it is fetched again.
  files["/nowhere.js"] = "log.push('now');";
  // With the file now present, the same entry loads. Its fetch count is 2, one for the failed load
  // and one for this, unlike the module with the throwing body, whose error is kept.
  EXPECT_EQ(registry->load("/imports-missing.js").status, LoadOutcome::Status::fulfilled);
  EXPECT_EQ(fetches["/imports-missing.js"], 2);
}

// The loop acts out three requests on one engine: load a page, then reset to the snapshot. The
// module loaded before the snapshot keeps its instance throughout, while the page is dropped and
// evaluated anew each time.
TEST_F(Modules, ResetDropsModulesImportedAfterTheSnapshot) {
  files["/start.js"] = "export let starts = 0; starts++; log.push('start');";
  files["/page.js"] = "import '/start.js'; globalThis.pageRuns = (globalThis.pageRuns || 0) + 1; export let state = 0;";
  ASSERT_EQ(registry->load("/start.js").status, LoadOutcome::Status::fulfilled);
  EXPECT_FALSE(registry->reset());  // no snapshot yet
  // The snapshot is taken after /start.js has loaded, which is what makes that module survive the
  // resets below.
  registry->snapshot();
  for (int request = 0; request < 3; ++request) {
    LoadOutcome page = registry->load("/page.js");
    ASSERT_EQ(page.status, LoadOutcome::Status::fulfilled) << text(page.value);
    EXPECT_TRUE(registry->has("/page.js"));
    EXPECT_TRUE(registry->reset());
    EXPECT_FALSE(registry->has("/page.js"));
    EXPECT_TRUE(registry->has("/start.js"));
  }
  // Reset drops modules but leaves the global object alone, so the page's counter goes 1, 2, 3.
  // The single "start" in the log and the single fetch show that the shared module did not run
  // again.
  EXPECT_EQ(eval("pageRuns"), "3");
  EXPECT_EQ(logged(), "start");
  EXPECT_EQ(fetches["/start.js"], 1);
  // The engine's line numbers are those of the text the registry keeps.
  files["/lines.js"] = "const a = 1;\nconst b = 2;\nthrow new Error('at three');";
  LoadOutcome thrown = registry->load("/lines.js");
  ASSERT_EQ(thrown.status, LoadOutcome::Status::rejected);
  // A rejected load carries the thrown Error as its value. Its line and sourceURL properties are
  // set by the engine, so they show how the module text was handed over.
  JSObjectRef error = JSValueToObject(engine->context(), thrown.value, nullptr);
  EXPECT_EQ(text(getProperty(engine->context(), error, "line")), "3");
  EXPECT_EQ(text(getProperty(engine->context(), error, "sourceURL")), "/lines.js");
  auto kept = registry->moduleText("/lines.js");
  ASSERT_TRUE(kept);
  // The searched text begins at a line break, so whatever else stands on the first line does not
  // matter. The double quotes show that the registry keeps the printed text rather than the file's
  // own.
  EXPECT_NE(kept->find("\nconst b = 2;\nthrow new Error(\"at three\");"), std::string_view::npos) << *kept;
}

// The cases share one global object, so their order counts: process.browser is read as false
// before a later case assigns true to it. That delete yields false means the property cannot be
// removed. The typeof form gives "undefined" for a missing global where a plain read would throw.
TEST_F(Modules, GlobalsOfTheEngine) {
  const std::pair<const char*, const char*> cases[] = {
      {"process.platform", "linux"},
      {"process.browser", "false"},
      {"process.notNodeJS", "true"},
      {"JSON.stringify(process.env)", "{}"},
      {"delete globalThis.process", "false"},
      {"process.browser = true; process.browser", "true"},
      // Globals no server-side interface of ours provides.
      {"typeof setTimeout", "undefined"},
      {"typeof fetch", "undefined"},
      {"typeof URL", "undefined"},
      {"typeof TextEncoder", "undefined"},
      {"typeof require", "undefined"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(eval(script), expected) << script;
}

// The runtime script that pages and bundles get runs in the engine too:
// without a window its hot-reload records only run and export modules (the
// client connects nowhere), its schema reader and helpers load and work.
TEST_F(Modules, TheRuntimeScriptRunsWithoutAPage) {
  // The key is no path, which works because the resolve hook takes any name that is in `files`.
  files["<RUNTIME"] = std::string(runtime::script());
  files["/m.js"] = R"(
    import { __HMRClient, __HMRModule, __FastRefreshModule, __commonJS, __require, $$m } from "<RUNTIME";
    log.push(typeof __HMRClient, typeof __HMRModule, typeof __FastRefreshModule);
    const init = $$m("pkg", "index.js", (module, exports) => { exports.n = 41 + 1; });
    log.push(init().n, init().default.n, __require({ default: () => "called" }));
  )";
  LoadOutcome out = registry->load("/m.js");
  ASSERT_EQ(out.status, LoadOutcome::Status::fulfilled) << text(out.value);
  // The wrapped function sets n to 41 + 1, and 42 is readable both on the result and through its
  // default property. The last word is the return value of the default function passed to
  // __require.
  EXPECT_EQ(logged(), "object function function 42 42 called");
}

// Covers default exports of a value, an unnamed function and an unnamed class, and an export whose
// name is a string that is no identifier. At the top level of a module `this` is undefined, unlike
// in a script.
TEST_F(Modules, DefaultForms) {
  files["/forms.js"] = R"(
    import D, { named } from "/defaults.js";
    import Anon from "/anon.js";
    import Cls from "/cls.js";
    import * as strs from "/strings.js";
    log.push(D, named, Anon(), new Cls().v, strs["a-b"], typeof this);
  )";
  files["/defaults.js"] = "export default 5; export const named = 'n';";
  files["/anon.js"] = "export default function () { return 'anon'; }";
  files["/cls.js"] = "export default class { v = 'cls'; }";
  files["/strings.js"] = "const v = 'dash'; export { v as 'a-b' };";
  LoadOutcome out = registry->load("/forms.js");
  ASSERT_EQ(out.status, LoadOutcome::Status::fulfilled) << text(out.value);
  EXPECT_EQ(logged(), "5 n anon cls dash undefined");
}

TEST_F(Modules, AnImporterWaitsForItsAsynchronousImports) {
  // a runs once b is done; c does not wait for b. (b's body starts a job
  // later than a module's would: the engine form pauses at a yield, which
  // an async generator resumes in a job of its own.)
  files["/a.js"] = "import '/b.js'; import '/c.js'; log.push('a');";
  // One await is enough to make this module asynchronous. If its importer did not wait, "a" would
  // be logged ahead of "b-end".
  files["/b.js"] = "log.push('b-start'); await null; log.push('b-end');";
  files["/c.js"] = "log.push('c');";
  LoadOutcome out = registry->load("/a.js");
  ASSERT_EQ(out.status, LoadOutcome::Status::fulfilled) << text(out.value);
  EXPECT_EQ(logged(), "c b-start b-end a");
}

}  // namespace
}  // namespace qir::jsc::test
