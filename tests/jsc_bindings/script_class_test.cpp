// The class mechanism as scripts meet it: misuse messages, class objects
// without records, instanceof by class, functions called on foreign objects.

#include "javascript/jsc/bindings/headers.h"
#include "javascript/jsc/bindings/script_class.h"
#include "jsc_bindings/engine.h"

namespace qir::jsc::testing {
namespace {

using ScriptClasses = Engine;

// A class without records, as the engine side's `Qir` is one.
JSValueRef probePing(JSContextRef ctx, JSObjectRef, JSObjectRef, Arguments args, JSValueRef* exception) {
  // The check has to come before `args[0]` is read. A native function reports an error through
  // `exception`, and the script sees that as a throw.
  if (args.empty()) return throwError(ctx, exception, "ping needs an argument");
  return makeString(ctx, "pong " + toUtf8(ctx, args[0]));
}
JSValueRef probeKind(JSContextRef ctx, JSObjectRef, JSValueRef*) { return makeString(ctx, "probe"); }

// Describes a class to ScriptClass: the name, the record type and the tables of functions and
// properties. The name also appears in the misuse messages and in "[object Probe]". With `void` as
// the record type there is nothing to construct, so `new Probe()` throws.
struct ProbeClass {
  static constexpr const char* kName = "Probe";
  using Record = void;
  // The callback is a template argument, so the binding is fixed at compile time and the table can
  // be constexpr.
  static constexpr JSStaticFunction kFunctions[] = {method<&probePing>("ping")};
  static constexpr JSStaticValue kProperties[] = {property<&probeKind>("kind")};
};

TEST_F(ScriptClasses, AClassWithoutRecords) {
  // The functions and properties are reached on the class object itself, since no instance can
  // exist.
  setProperty(ctx, JSContextGetGlobalObject(ctx), "Probe", ScriptClass<ProbeClass>::makeClassObject(ctx));
  EXPECT_EQ(eval("Probe.ping(1) + ' ' + Probe.kind"), "pong 1 probe");
  EXPECT_EQ(eval("Probe.ping()"), "threw: Error: ping needs an argument");
  EXPECT_EQ(eval("new Probe()"), "threw: Error: Probe is not a constructor");
  EXPECT_EQ(eval("Probe()"), "threw: Error: Probe is not a function");
  EXPECT_EQ(eval("String(Probe)"), "[object Probe]");
}

// Request can be neither called nor constructed by scripts, whereas Response and Headers refuse
// only the plain call. addEventListener is the reverse, and the last case shows its proper use
// passing.
TEST_F(ScriptClasses, MisuseThrowsTheClassMessage) {
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"new Request()", "threw: Error: Request is not a constructor"},
      {"Request()", "threw: Error: Request is not a function"},
      {"Response()", "threw: Error: Response is not a function"},
      {"Headers()", "threw: Error: Headers is not a function"},
      {"new addEventListener()", "threw: Error: addEventListener is not a constructor"},
      {"BuildError()", "threw: Error: BuildError is not a function"},
      {"new BuildError()", "threw: Error: BuildError is not a constructor"},
      {"new ResolveError()", "threw: Error: ResolveError is not a constructor"},
      {"ResolveError()", "threw: Error: ResolveError is not a function"},
      {"addEventListener('fetch', function () {})", "undefined"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

TEST_F(ScriptClasses, ClassObjectsCarryNoRecord) {
  EXPECT_EQ(eval("String(Response.status)"), "undefined");
  EXPECT_EQ(eval("String(Headers.get('a'))"), "undefined");
  // instanceof looks at the object's class, which the class object shares with its instances. It
  // therefore says true here although there is no record behind it, so a true result does not
  // promise one.
  EXPECT_EQ(eval("Response instanceof Response"), "true");
  EXPECT_EQ(eval("String(Request.url)"), "undefined");
}

TEST_F(ScriptClasses, InstanceofFollowsTheClassNotThePrototype) {
  EXPECT_EQ(eval("new Headers() instanceof Headers"), "true");
  // An ordinary instanceof would follow the prototype chain and say true. This object has the
  // right prototype but was not made by the class.
  EXPECT_EQ(eval("Object.create(Object.getPrototypeOf(new Headers())) instanceof Headers"), "false");
  EXPECT_EQ(eval("({}) instanceof Headers"), "false");
  EXPECT_EQ(eval("new Response('x') instanceof Headers"), "false");
}

TEST_F(ScriptClasses, AFunctionOnAnotherClassesObjectDoesNothing) {
  // Calling through `get.call` gives the function a Response as `this`. It must not read that
  // record as Headers, and the status of 201 shows that the Response was left alone.
  EXPECT_EQ(eval("var h = new Headers(); var r = new Response('x', {statusCode: 201});"
                 "String(h.get.call(r, 'a')) + ' ' + r.status"),
            "undefined 201");
  EXPECT_EQ(eval("var set = new Headers().set; set.call({}, 'a', 'b'); String(set.call(new Response('y'), 'a', 'b'))"),
            "undefined");
}

TEST_F(ScriptClasses, GlobalsStayButCanBeReplaced) {
  // In sloppy mode a refused delete gives false and does not throw, so the script goes on to the
  // typeof.
  EXPECT_EQ(eval("delete globalThis.Headers; typeof Headers"), "function");
  // Built-in globals such as Array are not enumerable and stay out of the list. Capitals sort
  // before small letters, which puts addEventListener last.
  EXPECT_EQ(eval("Object.keys(globalThis).filter(k => /^[A-Z]|addEventListener|console/.test(k)).sort().join()"),
            "BuildError,Headers,Request,ResolveError,Response,addEventListener");
  EXPECT_EQ(eval("var Response = 1; Response"), "1");
}

TEST_F(ScriptClasses, GetReturnsOneClass) {
  JSClassRef a = ScriptClass<HeadersClass>::get();
  JSClassRef b = ScriptClass<HeadersClass>::get();
  EXPECT_EQ(a, b);
  // Each get() hands out a reference of its own, so two calls need two releases although the
  // pointer is the same.
  JSClassRelease(a);
  JSClassRelease(b);
}

TEST(PrivateData, TagsAreCheckedExactly) {
  alignas(8) static char record[16];
  void* tagged = tagPointer(record, tag::kHeaders);
  EXPECT_EQ(untagPointer(tagged, tag::kHeaders), record);
  // The tag works as a type check: asking with another class's tag gives null and not a pointer to
  // the wrong record type.
  EXPECT_EQ(untagPointer(tagged, tag::kResponse), nullptr);
  EXPECT_EQ(untagPointer(nullptr, tag::kHeaders), nullptr);
  // Tagging a null pointer must not turn it into something that looks like a record, even when the
  // tags match.
  EXPECT_EQ(untagPointer(tagPointer(nullptr, tag::kHeaders), tag::kHeaders), nullptr);
}

}  // namespace
}  // namespace qir::jsc::testing
