// Headers as scripts use them: case-insensitive names, values kept byte for
// byte, the first match deciding, copies independent, bad text refused.

#include "jsc_bindings/engine.h"

namespace qir::jsc::testing {
namespace {

using HeadersClassTest = Engine;

TEST_F(HeadersClassTest, ScriptOperations) {
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      // set trims the name and value; lookups ignore case but do not trim.
      {"var h = new Headers(); h.set('X-Foo', '  Bar '); [h.get('x-foo'), h.get('X-FOO'), h.get(' x-foo')].join('|')",
       "Bar|Bar|"},
      {"var h = new Headers(); h.set('X-Foo', 'x'); String(h.get(' x-foo'))", "null"},
      {"var h = new Headers(); h.append('a', '1'); h.append('A', '2'); h.get('a')", "1,2"},
      {"var h = new Headers(); h.set('a', '1'); h.set('a', '2'); h.get('A')", "2"},
      {"var h = new Headers(); h.set('a', '1'); h.delete('A'); String(h.get('a'))", "null"},
      // Wrong arguments change nothing.
      {"var h = new Headers(); String(h.set('a')) + String(h.get('a'))", "undefinednull"},
      {"var h = new Headers(); h.set('a', 5); String(h.get('a'))", "null"},
      {"var h = new Headers(); h.set('a', 'b'); String(h.get(1))", "null"},
      // Values keep their case; names do not matter in case.
      {"var h = new Headers(); h.set('Set-Cookie', 'Token=AbC'); h.get('set-cookie')", "Token=AbC"},
      // Copies are independent both ways.
      {"var a = new Headers(); a.set('x', '1'); var b = new Headers(a); b.set('x', '2'); a.set('y', '3');"
       "[a.get('x'), b.get('x'), String(b.get('y'))].join()",
       "1,2,null"},
      {"var h = new Headers({a: '1'}); String(h.get('a'))", "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

TEST_F(HeadersClassTest, NamesMustBeTokensAndValuesOneLine) {
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"new Headers().set('bad name', 'x')", "threw: TypeError: Invalid header name: \"bad name\""},
      {"new Headers().append('a:b', 'x')", "threw: TypeError: Invalid header name: \"a:b\""},
      {"new Headers().set('', 'x')", "threw: TypeError: Invalid header name: \"\""},
      {"new Headers().set('x', 'a\\r\\nInjected: 1')", "threw: TypeError: Invalid header value for \"x\""},
      {"new Headers().set('x', 'a\\nb')", "threw: TypeError: Invalid header value for \"x\""},
      {"new Headers().append('x', 'a\\u0000b')", "threw: TypeError: Invalid header value for \"x\""},
      // Line ends around a value are trimmed away, not refused; a tab stays.
      {"var h = new Headers(); h.set('x', '\\r\\nok\\t\\n'); JSON.stringify(h.get('x'))", "\"ok\\t\""},
      {"var h = new Headers(); h.set(\"!#$%&'*+-.^_`|~09az\", 'v'); h.get(\"!#$%&'*+-.^_`|~09AZ\")", "v"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

TEST_F(HeadersClassTest, TheFirstOfTwoSameNamedEntriesDecides) {
  auto wire = request("/", {{"A", "1"}, {"a", "2"}});
  JSObjectRef event = wire->event->makeObject(ctx);
  setProperty(ctx, JSContextGetGlobalObject(ctx), "event", event);
  EXPECT_EQ(eval("var h = event.request.headers; h.set('a', 'x'); h.get('a')"), "x");
  EXPECT_EQ(eval("h.delete('a'); h.get('a')"), "2");
}

TEST_F(HeadersClassTest, IteratorsAreNotThereYet) {
  EXPECT_EQ(eval("String(new Headers().entries())"), "null");
  EXPECT_EQ(eval("String(new Headers().keys())"), "null");
  EXPECT_EQ(takeStderr(),
            "Headers.entries() is not implemented yet - sorry!!\nHeaders.keys() is not implemented yet- sorry!!\n");
}

}  // namespace
}  // namespace qir::jsc::testing
