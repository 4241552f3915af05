// The binding layer: predicates and names of values, conversions, arrays,
// calls that throw, and settling promises from the top level.

#include "javascript/jsc/bindings/promise.h"
#include "javascript/jsc/bindings/value.h"
#include "jsc_bindings/engine.h"

namespace qir::jsc::testing {
namespace {

using BindingLayer = Engine;

// isClass follows what can be called with new rather than the class keyword: ordinary functions,
// Map and a bound function count, arrows do not. A name is read from plain objects too, so {name:
// 'obj'} gives "obj" although it is not callable.
TEST_F(BindingLayer, ClassesCallablesAndTheirNames) {
  struct Case {
    const char* script;
    bool is_class, is_callable;
    // Expected getNameProperty text. An own name of '' does not end the search on a function: g
    // was written as function named(), so the answer is "named".
    const char* name;
  } cases[] = {
      {"(class Shape {})", true, true, "Shape"},
      {"(function plain() {})", true, true, "plain"},
      {"(() => {})", false, true, ""},
      {"var arrow = () => {}; arrow", false, true, "arrow"},
      {"Map", true, true, "Map"},
      {"(function f() {}).bind(null)", true, true, "bound f"},
      {"var g = function named() {}; Object.defineProperty(g, 'name', {value: ''}); g", true, true, "named"},
      {"({name: ''})", false, false, ""},
      {"({name: 'obj'})", false, false, "obj"},
      {"42", false, false, ""},
  };
  for (const Case& c : cases) {
    JSValueRef v = evalValue(c.script);
    EXPECT_EQ(isClass(ctx, v), c.is_class) << c.script;
    EXPECT_EQ(isCallable(ctx, v), c.is_callable) << c.script;
    EXPECT_EQ(getNameProperty(ctx, v), c.name) << c.script;
  }
}

TEST_F(BindingLayer, ErrorKinds) {
  EXPECT_TRUE(isErrorInstance(ctx, evalValue("new TypeError('x')")));
  EXPECT_FALSE(isErrorInstance(ctx, evalValue("({name: 'Error', message: 'x'})")));
  EXPECT_TRUE(isAggregateError(ctx, evalValue("new AggregateError([1], 'm')")));
  EXPECT_FALSE(isAggregateError(ctx, evalValue("new Error('m')")));
  EXPECT_TRUE(isGlobalObject(ctx, evalValue("globalThis")));
  JSValueRef errors[] = {evalValue("new Error('a')"), evalValue("'b'")};
  JSObjectRef aggregate = createAggregateError(ctx, errors, "two");
  EXPECT_TRUE(isAggregateError(ctx, aggregate));
  EXPECT_EQ(toUtf8(ctx, getProperty(ctx, aggregate, "message")), "two");
  // Converting the errors array to text joins its items with commas, so this one string checks
  // their order, their count and that a non-error such as 'b' is kept.
  EXPECT_EQ(toUtf8(ctx, getProperty(ctx, aggregate, "errors")), "Error: a,b");
}

// Large and small magnitudes are written out in full, where JavaScript's own conversion would give
// 1e+21 and 1e-7; the non-finite values are in lower case.
TEST_F(BindingLayer, NumbersAsTheConsoleWritesThem) {
  struct Case {
    double n;
    const char* text;
  } cases[] = {{1.5, "1.5"}, {-0.25, "-0.25"}, {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"},
               {0.1 + 0.2, "0.30000000000000004"}, {__builtin_nan(""), "nan"}, {__builtin_inf(), "inf"},
               {-__builtin_inf(), "-inf"}};
  for (const Case& c : cases) EXPECT_EQ(numberText(c.n), c.text);
  EXPECT_TRUE(isInt32(-7));
  // Negative zero equals 0, but an int32 would lose its sign; 2147483648 is one past the largest
  // int32.
  EXPECT_FALSE(isInt32(-0.0));
  EXPECT_FALSE(isInt32(2147483648.0));
  EXPECT_FALSE(isInt32(0.5));
}

TEST_F(BindingLayer, StringsCrossAsUtf8Copies) {
  // The accented letter takes two UTF-8 bytes and the emoji four, which are one and two UTF-16
  // units in JavaScript, so the round trip covers both widths.
  std::string text = "caf\xc3\xa9 \xf0\x9f\x98\x80";
  JSValueRef v = makeString(ctx, text);
  text.assign(text.size(), 'x');  // the engine kept its own copy
  EXPECT_EQ(toUtf8(ctx, v), "caf\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(eval("'\\u00e9'.length"), "1");
  bool threw = false;
  // Converting a Symbol to a string throws a TypeError. The text comes back empty, and the flag is
  // what sets this apart from a string that really is empty.
  EXPECT_EQ(toUtf8(ctx, evalValue("Symbol('s')"), nullptr, &threw), "");
  EXPECT_TRUE(threw);
}

TEST_F(BindingLayer, RecordsAndStringArrays) {
  JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
  std::string_view one[] = {"a"};
  std::string_view two[] = {"a", "b"};
  // A list of one is stored as a bare string, while two items or none give an array, so readers of
  // a record have to accept both shapes.
  putRecord(ctx, object, "one", one);
  putRecord(ctx, object, "two", two);
  putRecord(ctx, object, "none", {});
  setProperty(ctx, JSContextGetGlobalObject(ctx), "rec", object);
  EXPECT_EQ(eval("[typeof rec.one, Array.isArray(rec.two) && rec.two.length, Array.isArray(rec.none) && rec.none.length,"
                 " Object.keys(rec).join()].join(' ')"),
            "string 2 0 one,two,none");
  EXPECT_EQ(eval("JSON.stringify(rec)"), "{\"one\":\"a\",\"two\":[\"a\",\"b\"],\"none\":[]}");
  EXPECT_TRUE(JSValueIsArray(ctx, createStringArray(ctx, {})));
}

TEST_F(BindingLayer, ForEachSeesElementsAddedDuringTheWalk) {
  JSValueRef array = evalValue("var grow = [1, 2]; grow");
  std::vector<std::string> seen;
  forEach(ctx, array, [&](JSValueRef element) {
    seen.push_back(toUtf8(ctx, element));
    // Pushes on the first element only: a push on each one would grow the array as fast as it is
    // walked.
    if (seen.size() == 1) (void)evalValue("grow.push(3)");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
  seen.clear();
  forEach(ctx, evalValue("new Set(['x', 'y'])"), [&](JSValueRef element) { seen.push_back(toUtf8(ctx, element)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y"}));
}

TEST_F(BindingLayer, CallsThatThrowComeBackAsValues) {
  CallResult r = callAsFunction(ctx, evalValue("(function () { throw new RangeError('r') })"), nullptr, {});
  EXPECT_TRUE(r.threw);
  EXPECT_EQ(toUtf8(ctx, r.value), "RangeError: r");
  EXPECT_TRUE(callAsFunction(ctx, nullptr, nullptr, {}).not_callable);
  EXPECT_TRUE(callAsFunction(ctx, evalValue("({})"), nullptr, {}).not_callable);
  // With a null receiver, a non-strict function sees the global object as this.
  r = callAsFunction(ctx, evalValue("(function () { return this === globalThis })"), nullptr, {});
  EXPECT_EQ(toUtf8(ctx, r.value), "true");
}

TEST_F(BindingLayer, PromisesSettleWhenMicrotasksDrain) {
  std::vector<std::string> outcomes;
  auto record = [&](JSContextRef c, bool rejected, JSValueRef result) {
    outcomes.push_back((rejected ? "rejected " : "fulfilled ") + toUtf8(c, result));
  };
  ASSERT_TRUE(onSettled(ctx, evalValue("Promise.resolve(1)"), record));
  ASSERT_TRUE(onSettled(ctx, evalValue("Promise.reject(new Error('no'))"), record));
  // A value that is no promise counts as already fulfilled, and the object on the next line is
  // followed through its own then method.
  ASSERT_TRUE(onSettled(ctx, evalValue("7"), record));
  ASSERT_TRUE(onSettled(ctx, evalValue("({ then(ok) { ok('thenable') } })"), record));
  ASSERT_TRUE(onSettled(ctx, evalValue("new Promise(() => {})"), record));
  // Each engine entry from the top level drains the queue when it returns:
  // every settled value has been reported by now, the pending one never.
  drainMicrotasks(ctx);
  // Five registrations give four outcomes, in the order they were made; the promise that stays
  // pending adds none.
  EXPECT_EQ(outcomes, (std::vector<std::string>{"fulfilled 1", "rejected Error: no", "fulfilled 7",
                                                "fulfilled thenable"}));
}

}  // namespace
}  // namespace qir::jsc::testing
