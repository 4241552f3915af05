// The Response constructor: body kinds, the init's status and headers, and
// what it refuses.

#include "javascript/jsc/bindings/response.h"
#include "jsc_bindings/engine.h"

namespace qir::jsc::testing {
namespace {

using ResponseClassTest = Engine;

std::string describe(JSContextRef ctx, JSValueRef value) {
  const Response* r = recordOf<Response>(value, ctx);
  if (!r) return "no record";
  std::string out = std::to_string(r->status) + " kind=" + std::to_string(static_cast<int>(r->kind)) + " body=";
  for (unsigned char c : r->body) out += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\" + std::to_string(c);
  if (r->headers) {
    for (size_t i = 0; i < r->headers->size(); ++i)
      out += " " + std::string(r->headers->name(i)) + "=" + std::string(r->headers->value(i));
  }
  return out;
}

TEST_F(ResponseClassTest, BodiesAndInits) {
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"new Response()", "404 kind=2 body="},
      {"new Response('hi')", "200 kind=1 body=hi"},
      {"new Response('')", "200 kind=1 body="},
      {"new Response('x', {statusCode: 201})", "201 kind=1 body=x"},
      {"new Response('x', {statusCode: 199})", "200 kind=1 body=x"},
      {"new Response('x', {statusCode: 0})", "200 kind=1 body=x"},
      {"new Response('x', {})", "200 kind=1 body=x"},
      {"new Response('x', {status: 404})", "200 kind=1 body=x"},
      {"new Response('x', {statusCode: '302'})", "302 kind=1 body=x"},
      {"new Response('x', {statusCode: 65736})", "200 kind=1 body=x"},
      {"new Response('x', {statusCode: -1})", "65535 kind=1 body=x"},
      {"new Response('x', {statusCode: 201.9})", "201 kind=1 body=x"},
      {"new Response('x', {statusCode: NaN})", "200 kind=1 body=x"},
      {"new Response('x', 500)", "200 kind=1 body=x"},
      // Names lowercased and trimmed; values trimmed but kept byte for byte.
      {"new Response('x', {headers: {'Content-Type': 'Text/Plain', ' X-A ': ' v '}})",
       "200 kind=1 body=x content-type=Text/Plain x-a=v"},
      {"new Response('x', {headers: {a: '', b: 42, c: 1.5, d: true, e: null, f: {}}})", "200 kind=1 body=x b=42 c=1.5"},
      {"var h = new Headers(); h.set('X-From', 'Headers'); new Response('x', {headers: h, statusCode: 203})",
       "203 kind=1 body=x x-from=Headers"},
      // Bytes: the view's own bytes only; an array buffer sends all of its.
      {"new Response(new Uint16Array([1, 2, 3, 4]))", "200 kind=0 body=\\1\\0\\2\\0\\3\\0\\4\\0"},
      {"new Response(new Uint8Array([65, 66, 67, 68]).subarray(1, 3))", "200 kind=0 body=BC"},
      {"new Response(new Uint8Array([72, 73]).buffer)", "200 kind=0 body=HI"},
      {"new Response(new Uint8Array([72, 73]), {statusCode: 202})", "202 kind=0 body=HI"},
      // A string body is sent as UTF-8.
      {"new Response('\\u00e9\\u4e2d')", "200 kind=1 body=\\195\\169\\228\\184\\173"},
  };
  for (const Case& c : cases) {
    bool threw = false;
    JSValueRef v = evalValue(c.script, &threw);
    EXPECT_FALSE(threw) << c.script << ": " << toUtf8(ctx, v);
    EXPECT_EQ(describe(ctx, v), c.expected) << c.script;
  }
}

TEST_F(ResponseClassTest, PropertiesAndRefusals) {
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"var r = new Response('x', {statusCode: 201}); r.ok + ' ' + r.status", "true 201"},
      {"var r = new Response('x', {statusCode: -1}); r.ok + ' ' + r.status", "false 65535"},
      {"new Response().ok", "false"},
      {"new Response(null)", "threw: Error: Body must be a string or a TypedArray (for now)"},
      {"new Response(1)", "threw: Error: Body must be a string or a TypedArray (for now)"},
      {"new Response({}, {statusCode: 200})", "threw: Error: Body must be a string or a TypedArray (for now)"},
      {"new Response(new DataView(new ArrayBuffer(2)))", "threw: Error: Body must be a string or a TypedArray (for now)"},
      {"new Response('x', {headers: {'Bad Name': 'v'}})", "threw: TypeError: Invalid header name: \"Bad Name\""},
      {"new Response('x', {headers: {Location: '/a\\r\\nSet-Cookie: x=1'}})",
       "threw: TypeError: Invalid header value for \"Location\""},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

}  // namespace
}  // namespace qir::jsc::testing
