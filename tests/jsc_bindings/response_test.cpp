// The Response constructor: body kinds, the init's status, reason phrase
// and headers, and what it refuses.

#include "javascript/jsc/bindings/response.h"
#include "jsc_bindings/engine.h"

namespace qir::jsc::testing {
namespace {

using ResponseClassTest = Engine;

// Bytes as text, other bytes as "\<decimal>".
std::string shown(std::string_view bytes) {
  std::string out;
  // Looping with unsigned char keeps high bytes positive: the accented letter's UTF-8 bytes print
  // as \195\169, not as negative numbers. The decimals are not padded, so a tab is \9.
  for (unsigned char c : bytes) out += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\" + std::to_string(c);
  return out;
}

// Reads the native record and not the script properties, so the tests also see the body kind and
// the stored header text, which scripts are not asked for here.
std::string describe(JSContextRef ctx, JSValueRef value) {
  const Response* r = recordOf<Response>(value, ctx);
  // A value that carries no Response record gives a plain text, so a wrong result fails the
  // comparison and does not crash on a null pointer.
  if (!r) return "no record";
  std::string out = std::to_string(r->status);
  // An empty reason phrase is left out, which is why most expected texts go from the status
  // straight to the kind.
  if (!r->status_text.empty()) out += " '" + shown(r->status_text) + "'";
  // As a number the kind is 0 for bytes, 1 for a string, even an empty one, and 2 for no body.
  out += " kind=" + std::to_string(static_cast<int>(r->kind)) + " body=" + shown(r->body);
  // The header list may be null, so it is checked before its size is read.
  if (r->headers) {
    for (size_t i = 0; i < r->headers->size(); ++i)
      out += " " + std::string(r->headers->name(i)) + "=" + std::string(r->headers->value(i));
  }
  return out;
}

// `status` wins over `statusCode` unless it is undefined. The value is converted to a number and
// cut to an integer, so '302' gives 302 and 201.9 gives 201; an init that is not an object, such
// as 500, is ignored. Of the header values, non-empty strings and numbers are kept, while empty
// strings, booleans, null and objects are dropped without an error. The Uint16Array goes out in
// memory order, so 1 becomes the bytes 1 and 0 on a little-endian machine, and subarray(1, 3) of
// 65 to 68 sends only 66 and 67, "BC".
TEST_F(ResponseClassTest, BodiesAndInits) {
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"new Response()", "404 kind=2 body="},
      {"new Response('hi')", "200 kind=1 body=hi"},
      {"new Response('')", "200 kind=1 body="},
      {"new Response('x', {statusCode: 201})", "201 kind=1 body=x"},
      {"new Response('x', {})", "200 kind=1 body=x"},
      // The web's name. Old behaviour: "Only this name [statusCode] sets the
      // status; "status" is not read".
      {"new Response('x', {status: 404})", "404 kind=1 body=x"},
      {"new Response('x', {status: 201, statusCode: 500})", "201 kind=1 body=x"},
      {"new Response('x', {status: undefined, statusCode: 202})", "202 kind=1 body=x"},
      {"new Response('x', {statusCode: '302'})", "302 kind=1 body=x"},
      {"new Response('x', {status: 201.9})", "201 kind=1 body=x"},
      {"new Response('x', {status: 200})", "200 kind=1 body=x"},
      {"new Response('x', {status: 599})", "599 kind=1 body=x"},
      {"new Response('x', 500)", "200 kind=1 body=x"},
      // The reason phrase: tabs, spaces, visible ASCII and bytes 0x80-0xFF.
      {"new Response('x', {status: 404, statusText: 'Not Found'})", "404 'Not Found' kind=1 body=x"},
      {"new Response('x', {statusText: 'Fine\\t\\u00e9'})", "200 'Fine\\9\\233' kind=1 body=x"},
      {"new Response('x', {statusText: ''})", "200 kind=1 body=x"},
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
    // After a throw, `v` is printed as the reason, so a failing case names its exception and not
    // just a missing record.
    EXPECT_FALSE(threw) << c.script << ": " << toUtf8(ctx, v);
    EXPECT_EQ(describe(ctx, v), c.expected) << c.script;
  }
}

// The range check comes before any narrowing: 65736 is 65536 + 200 and would pass as 200 if it
// were first cut to 16 bits. Conversion follows JavaScript's number rules, so null is refused as 0
// and 'ok' as NaN. With 200 and 599 accepted in the table above, 199 and 600 pin both ends. A line
// end in statusText would start a new header line, and U+0100 does not fit in one byte, so both
// are refused; U+00FF does fit and reads back as the same character. An omitted body is allowed
// but null is not, and a DataView is refused although it is a view of a buffer.
TEST_F(ResponseClassTest, PropertiesAndRefusals) {
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"var r = new Response('x', {statusCode: 201}); r.ok + ' ' + r.status", "true 201"},
      {"var r = new Response('x', {status: 503, statusText: 'Busy \\u00ff'}); r.ok + ' ' + r.status + ' ' + r.statusText",
       "false 503 Busy \u00ff"},
      {"JSON.stringify(new Response('x').statusText)", "\"\""},
      {"new Response().ok", "false"},
      // A status outside 200-599 is a RangeError. Old behaviour: the status
      // was "reduced modulo 65536" and "a status below 200 is replaced by
      // 200" (-1 gave 65535, 1e9 gave 51712, 0, 199 and NaN gave 200).
      {"new Response('x', {status: 199})", "threw: RangeError: The status provided (199) is outside the range [200, 599]"},
      {"new Response('x', {status: 600})", "threw: RangeError: The status provided (600) is outside the range [200, 599]"},
      {"new Response('x', {statusCode: -1})", "threw: RangeError: The status provided (-1) is outside the range [200, 599]"},
      {"new Response('x', {statusCode: 0})", "threw: RangeError: The status provided (0) is outside the range [200, 599]"},
      {"new Response('x', {status: 101})", "threw: RangeError: The status provided (101) is outside the range [200, 599]"},
      {"new Response('x', {statusCode: 65736})",
       "threw: RangeError: The status provided (65736) is outside the range [200, 599]"},
      {"new Response('x', {status: 1e9})",
       "threw: RangeError: The status provided (1000000000) is outside the range [200, 599]"},
      {"new Response('x', {statusCode: NaN})", "threw: RangeError: The status provided (NaN) is outside the range [200, 599]"},
      {"new Response('x', {status: 'ok'})", "threw: RangeError: The status provided (NaN) is outside the range [200, 599]"},
      {"new Response('x', {status: null})", "threw: RangeError: The status provided (0) is outside the range [200, 599]"},
      {"new Response('x', {status: Infinity})",
       "threw: RangeError: The status provided (Infinity) is outside the range [200, 599]"},
      {"new Response('x', {get status() { throw new Error('from the getter') }})", "threw: Error: from the getter"},
      {"new Response('x', {statusText: 'a\\r\\nSet-Cookie: x'})",
       "threw: TypeError: Invalid statusText: it must be a reason phrase of an HTTP status line"},
      {"new Response('x', {statusText: '\\u0100'})",
       "threw: TypeError: Invalid statusText: it must be a reason phrase of an HTTP status line"},
      {"new Response(null)", "threw: Error: Body must be a string or a TypedArray (for now)"},
      {"new Response(1)", "threw: Error: Body must be a string or a TypedArray (for now)"},
      {"new Response({}, {statusCode: 200})", "threw: Error: Body must be a string or a TypedArray (for now)"},
      {"new Response(new DataView(new ArrayBuffer(2)))", "threw: Error: Body must be a string or a TypedArray (for now)"},
      {"new Response('x', {headers: {'Bad Name': 'v'}})", "threw: TypeError: Invalid header name: \"Bad Name\""},
      {"new Response('x', {headers: {Location: '/a\\r\\nSet-Cookie: x=1'}})",
       "threw: TypeError: Invalid header value for \"Location\""},
  };
  // eval() turns a throw into "threw: " and the error's text, so results and refusals share one
  // comparison. An exception from the script's own getter comes through unchanged.
  for (const Case& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

}  // namespace
}  // namespace qir::jsc::testing
