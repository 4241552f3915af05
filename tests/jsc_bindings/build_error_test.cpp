// BuildError and ResolveError objects: their properties, their own copy of
// the message, position objects.

#include "javascript/jsc/bindings/build_error.h"
#include "jsc_bindings/engine.h"

namespace qir::jsc::testing {
namespace {

using BuildErrors = Engine;

// Every field of the location has its own value, so a mix-up would show in the JSON text. Column
// 16 counts from 0 and points at the opening quote; length 10 is the eight letters of left-pad
// plus both quotes.
TEST_F(BuildErrors, ResolveErrorProperties) {
  std::string text = "Could not resolve: \"left-pad\". Maybe you need to install it?";
  std::string file = "pages/index.js";
  std::string line = "import pad from \"left-pad\";";
  logger::Msg msg;
  msg.data.text = text;
  logger::Location loc;
  loc.file = file;
  loc.line = 3;
  loc.column = 16;
  loc.length = 10;
  loc.line_text = std::string_view(line);
  loc.offset = 52;
  msg.data.location = loc;
  // The specifier is a slice of the message text: it starts at index 20, just past the opening
  // quote, and is 8 characters long. The last argument shows up as the import kind "dynamic".
  msg.metadata = logger::Metadata::resolve(20, 8, 3);
  JSObjectRef error = makeResolveError(ctx, msg, "/app/pages/index.js");
  // The object keeps its own copy: the log's texts may go first.
  text.assign(text.size(), '#');
  file.assign(file.size(), '#');
  line.assign(line.size(), '#');
  setProperty(ctx, JSContextGetGlobalObject(ctx), "failure", error);
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"failure.name", "ResolveError"},
      {"failure.specifier", "left-pad"},
      {"failure.importKind", "dynamic"},
      {"failure.referrer", "/app/pages/index.js"},
      {"failure.message", "Could not resolve: \"left-pad\". Maybe you need to install it?"},
      {"JSON.stringify(failure.position)",
       "{\"lineText\":\"import pad from \\\"left-pad\\\";\",\"file\":\"pages/index.js\",\"namespace\":\"file\","
       "\"line\":3,\"column\":16,\"length\":10,\"offset\":52}"},
      {"failure.position !== failure.position", "true"},
      {"failure instanceof ResolveError", "true"},
      {"failure instanceof BuildError", "false"},
      {"String(BuildError.message)", "undefined"},
  };
  // position is built anew on each read, so two reads are never the same object.
  for (const Case& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

// A message without a location gives a null position, not an object with empty fields. The
// referrer belongs to resolve errors, so here it reads as undefined.
TEST_F(BuildErrors, BuildErrorProperties) {
  logger::Msg msg;
  msg.data.text = "Expected \";\"";
  setProperty(ctx, JSContextGetGlobalObject(ctx), "failure", makeBuildError(ctx, msg));
  EXPECT_EQ(eval("[failure.name, failure.message, String(failure.position), failure instanceof BuildError].join('|')"),
            "BuildError|Expected \";\"|null|true");
  EXPECT_EQ(eval("String(failure.referrer)"), "undefined");
}

}  // namespace
}  // namespace qir::jsc::testing
