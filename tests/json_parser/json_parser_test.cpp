// The JSON parser, strict and lenient: values, messages with their exact
// texts and locations, duplicate keys, single-line objects, string forms.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "js_ast/ast.h"
#include "js_lexer/lexer.h"
#include "json_parser/json_parser.h"
#include "logger/logger.h"

using namespace qir;
using namespace qir::js_ast;
using json_parser::kLenientJSON;
using json_parser::kStrictJSON;

namespace {

/// A compact text of a JSON value: strings in double quotes (UTF-8), numbers
/// with %.17g, objects as {"k":v,...}.
std::string show(Expr e, Arena& arena) {
  switch (e.tag()) {
    case Expr::Tag::e_null: return "null";
    case Expr::Tag::e_boolean: return e.data.e_boolean() ? "true" : "false";
    case Expr::Tag::e_number: {
      double v = e.data.e_number()->value;
      // -0.0 compares equal to 0, so the sign bit is what tells them apart; the "negative zero"
      // row relies on it.
      if (v == 0 && std::signbit(v)) return "-0";
      char buf[64];
      // Seventeen significant digits tell any two doubles apart, and %g drops trailing zeros, so
      // 1000.0 comes out as 1000 and 0.5 as 0.5.
      std::snprintf(buf, sizeof buf, "%.17g", v);
      return buf;
    }
    // The decoded bytes go in without escaping, so a decoded \n shows up as a real line break; the
    // expected texts in the tables are written that way.
    case Expr::Tag::e_string: return "\"" + std::string(e.data.e_string()->string(arena)) + "\"";
    case Expr::Tag::e_array: {
      std::string s = "[";
      bool first = true;
      for (Expr item : e.data.e_array()->items) {
        if (!first) s += ",";
        first = false;
        s += show(item, arena);
      }
      return s + "]";
    }
    case Expr::Tag::e_object: {
      std::string s = "{";
      bool first = true;
      for (const Property& p : e.data.e_object()->properties) {
        if (!first) s += ",";
        first = false;
        s += show(*p.key, arena) + ":" + show(*p.value, arena);
      }
      return s + "}";
    }
    // Tags outside JSON come out by name in angle brackets, which keeps a stray node visible in a
    // failed comparison.
    default: return "<" + std::string(Expr::tagName(e.tag())) + ">";
  }
}

/// One message as "kind@offset+length: text".
std::string showMsg(const logger::Msg& m) {
  std::string kind = m.kind == logger::MsgKind::err ? "error" : m.kind == logger::MsgKind::warn ? "warn" : "other";
  std::string where;
  // A message without a location gives just "kind: text". With one, the offset and length follow
  // the kind, as in "warn@9+3" for a key three characters long at offset 9.
  if (m.data.location) {
    where = "@" + std::to_string(m.data.location->offset) + "+" + std::to_string(m.data.location->length);
  }
  return kind + where + ": " + std::string(m.data.text);
}

// Outcome of one parse, copied out because the log and the lexer end with the call. The messages
// are plain strings, but expr still refers to nodes that last until TearDown resets the Store, so
// it must not outlive the test.
struct Parsed {
  bool ok = false;
  Error error = Error::None;
  std::string value;
  std::vector<std::string> msgs;
  Expr expr;
  // Token the lexer stands on once the value is read. It is set on success only, so after a
  // failure the default tells nothing.
  js_lexer::T tokenAfter = js_lexer::T::t_end_of_file;
};

// Gives each test a fresh Store and keeps the arena and the sources as members, so results of
// several parse calls can be held side by side within one test, as the strict and lenient pairs
// are.
class JSONTest : public ::testing::Test {
 protected:
  void SetUp() override { Store::create(); }
  void TearDown() override { Store::reset(); }

  /// Runs the parser instance over `text` exactly as a caller does: lexer
  /// started on the source, one value read.
  Parsed parse(std::string_view text, bool lenient, logger::LogLevel level = logger::LogLevel::warn) {
    // Held through unique_ptr so that the Source stays at one address while the vector grows; the
    // reference taken below and handed to the lexer depends on that.
    sources_.push_back(std::make_unique<logger::Source>(logger::Source::initPathString("test.json", text)));
    const logger::Source& source = *sources_.back();
    logger::Log log(level);
    Parsed out;
    auto lexer = js_lexer::Lexer::init(log, source, arena_, lenient ? kLenientJSON : kStrictJSON);
    if (!lexer.ok()) {
      out.error = lexer.error();
    } else {
      // The parser type has to match the options given to the lexer above, so both are chosen by
      // the same flag.
      Result<Expr> r = lenient ? json_parser::LenientParser(*lexer).parseExpr()
                               : json_parser::StrictParser(*lexer).parseExpr();
      out.ok = r.ok();
      if (r.ok()) {
        out.expr = *r;
        out.value = show(*r, arena_);
        out.tokenAfter = lexer->token;
      } else {
        out.error = r.error();
      }
    }
    // Gathered on success and failure alike, since recovery can return a value and errors
    // together.
    for (const logger::Msg& m : log.msgs) out.msgs.push_back(showMsg(m));
    return out;
  }

  Arena arena_;
  std::vector<std::unique_ptr<logger::Source>> sources_;
};

// One input with the outcome of both parsers. The expected value decides the branch too: "" means
// failure, which cannot clash with a success because show gives two quotes even for an empty
// string.
struct JSONCase {
  std::string name;
  std::string input;
  /// Expected value, or "" when the parse fails.
  std::string strictValue;
  std::vector<std::string> strictMsgs;
  std::string lenientValue;
  std::vector<std::string> lenientMsgs;
  Error error = Error::None;  // the failure of both instances, when they fail
};

}  // namespace

TEST_F(JSONTest, StrictAndLenientTable) {
  // Both parsers accept the comma and leave it out of the value; strict reports it too. In "[1,
  // 2,]" the last comma is the sixth character, hence error@5+1.
  const std::string trailing = "JSON does not support trailing commas";
  const std::vector<JSONCase> cases = {
      {"scalars", "[true, false, null, 0, 1.5, 1e3, \"s\"]", "[true,false,null,0,1.5,1000,\"s\"]", {},
       "[true,false,null,0,1.5,1000,\"s\"]", {}},
      {"empty array", "[]", "[]", {}, "[]", {}},
      {"empty object", "{}", "{}", {}, "{}", {}},
      {"nested", "{\"a\": [1, {\"b\": []}], \"c\": {}}", "{\"a\":[1,{\"b\":[]}],\"c\":{}}", {},
       "{\"a\":[1,{\"b\":[]}],\"c\":{}}", {}},
      {"trailing comma in array", "[1, 2,]", "[1,2]", {"error@5+1: " + trailing}, "[1,2]", {}},
      {"trailing comma in object", "{\"a\": 1,}", "{\"a\":1}", {"error@7+1: " + trailing}, "{\"a\":1}", {}},
      {"trailing comma nested", "[[1,],]", "[[1]]", {"error@3+1: " + trailing, "error@5+1: " + trailing},
       "[[1]]", {}},
      {"leading comma", "[,1]", "", {"error@1+1: Unexpected ,"}, "", {"error@1+1: Unexpected ,"},
       Error::ParserError},
      {"empty source", "", "", {"error@0+0: Unexpected end of file"}, "", {"error@0+0: Unexpected end of file"},
       Error::ParserError},
      {"white space only", "  \n ", "", {"error@4+0: Unexpected end of file"}, "",
       {"error@4+0: Unexpected end of file"}, Error::ParserError},
      {"identifier", "{\"a\": undefined}", "", {"error@6+9: Unexpected undefined"}, "",
       {"error@6+9: Unexpected undefined"}, Error::ParserError},
      {"plus sign", "+1", "", {"error@0+1: Unexpected +"}, "", {"error@0+1: Unexpected +"}, Error::ParserError},
      {"duplicate key", "{\"a\": 1, \"a\": 2}", "{\"a\":1,\"a\":2}",
       {"warn@9+3: Duplicate key \"a\" in object literal"}, "{\"a\":1,\"a\":2}",
       {"warn@9+3: Duplicate key \"a\" in object literal"}},
      {"duplicate keys compare raw text", "{\"a\": 1, \"\\u0061\": 2}", "{\"a\":1,\"a\":2}", {},
       "{\"a\":1,\"a\":2}", {}},
      {"nested objects have their own keys", "{\"a\": {\"a\": 1}, \"b\": {\"a\": 2}}",
       "{\"a\":{\"a\":1},\"b\":{\"a\":2}}", {}, "{\"a\":{\"a\":1},\"b\":{\"a\":2}}", {}},
      {"duplicate after nested object", "{\"x\": {\"y\": 1}, \"x\": 2}", "{\"x\":{\"y\":1},\"x\":2}",
       {"warn@16+3: Duplicate key \"x\" in object literal"}, "{\"x\":{\"y\":1},\"x\":2}",
       {"warn@16+3: Duplicate key \"x\" in object literal"}},
      {"negative zero", "-0", "-0", {}, "-0", {}},
      {"minus then space", "- 1", "-1", {}, "-1", {}},
      {"negative in array", "[-1.5,-2]", "[-1.5,-2]", {}, "[-1.5,-2]", {}},
      {"escapes decoded", "[\"a\\nb\", \"\\u00e9\", \"\\ud83d\\ude00\"]",
       "[\"a\nb\",\"\xC3\xA9\",\"\xF0\x9F\x98\x80\"]", {}, "[\"a\nb\",\"\xC3\xA9\",\"\xF0\x9F\x98\x80\"]", {}},
      {"non-ASCII kept", "{\"k\xC3\xA9y\": \"v\xE2\x82\xAC\"}", "{\"k\xC3\xA9y\":\"v\xE2\x82\xAC\"}", {},
       "{\"k\xC3\xA9y\":\"v\xE2\x82\xAC\"}", {}},
  };
  for (const JSONCase& c : cases) {
    for (bool lenient : {false, true}) {
      SCOPED_TRACE(c.name + (lenient ? " (lenient)" : " (strict)"));
      Parsed p = parse(c.input, lenient);
      const std::string& value = lenient ? c.lenientValue : c.strictValue;
      const auto& msgs = lenient ? c.lenientMsgs : c.strictMsgs;
      if (value.empty()) {
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(errorName(p.error), errorName(c.error));
      } else {
        EXPECT_TRUE(p.ok) << errorName(p.error);
        EXPECT_EQ(p.value, value);
      }
      EXPECT_EQ(p.msgs, msgs);
    }
  }
}

TEST_F(JSONTest, RecoversFromMissingPunctuation) {
  // The found token stands in for the expected one; the value is returned
  // and the log tells that the text was not valid.
  struct Missing {
    std::string input;
    std::string value;
    std::string msg;
  };
  // Each location is that of the token found, not of the gap before it: in {"a" 1} the key ends at
  // offset 3, and the report is on the 1 at offset 5.
  const std::vector<Missing> cases = {
      {"{\"a\" 1}", "{\"a\":<e_missing>}", "error@5+1: Expected \":\" but found 1"},
      {"[1 2]", "[1,<e_missing>]", "error@3+1: Expected \",\" but found 2"},
      {"{a: 1}", "{\"a\":1}", "error@1+1: Expected string but found a"},
      {"{\"a\": 1 \"b\": 2}", "{\"a\":1,\"b\":2}", "error@8+3: Expected \",\" but found \"b\""},
      {"-true", "-0", "error@1+4: Expected number but found true"},
  };
  for (const Missing& m : cases) {
    SCOPED_TRACE(m.input);
    Parsed p = parse(m.input, false);
    // Has to end the test when the list is empty, because the next line reads the first message.
    ASSERT_FALSE(p.msgs.empty());
    EXPECT_EQ(p.msgs[0], m.msg);
  }
}

TEST_F(JSONTest, DuplicateKeyWarningIsDroppedAtErrorLevel) {
  Parsed p = parse("{\"a\": 1, \"a\": 2}", false, logger::LogLevel::err);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.value, "{\"a\":1,\"a\":2}");
  EXPECT_TRUE(p.msgs.empty());
}

TEST_F(JSONTest, ManyKeysStillFindDuplicates) {
  std::string text = "{";
  for (int i = 0; i < 200; i++) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  // The text so far ends in ", ", so its length is the offset of the opening quote of the repeated
  // "k7".
  size_t dupAt = text.size();
  text += "\"k7\": 0, \"k199\": 1}";
  Parsed p = parse(text, false);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.expr.data.e_object()->properties.size(), 202u);
  ASSERT_EQ(p.msgs.size(), 2u);
  EXPECT_EQ(p.msgs[0], "warn@" + std::to_string(dupAt) + "+4: Duplicate key \"k7\" in object literal");
  // The repeated "k7" entry is nine characters long with its comma and trailing space, which puts
  // the next key at dupAt + 9; "k199" is six long with its quotes.
  EXPECT_EQ(p.msgs[1], "warn@" + std::to_string(dupAt + 9) + "+6: Duplicate key \"k199\" in object literal");
}

TEST_F(JSONTest, CommentsAreErrorsOnlyInStrictMode) {
  const std::vector<std::string> inputs = {
      "{\"a\": /* c */ 1}",
      "{\"a\": 1 // c\n}",
      "// leading\n[1]",
  };
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    Parsed lenient = parse(in, true);
    EXPECT_TRUE(lenient.ok);
    EXPECT_TRUE(lenient.msgs.empty());
    Parsed strict = parse(in, false);
    // A message is required here, not a failed result, because strict parsing can report an error
    // and still return the value.
    EXPECT_FALSE(strict.msgs.empty()) << "a comment is an error in strict JSON";
  }
}

TEST_F(JSONTest, SingleLineObjects) {
  struct Line {
    std::string input;
    bool singleLine;
  };
  // A line break before a key, a comma or the closing brace makes the object multi-line. In the
  // row with the nested array the break lies inside that array, so the outer object stays
  // single-line.
  const std::vector<Line> cases = {
      {"{\"a\":1}", true},
      {"{\"a\":1\n}", false},
      {"{\n\"a\":1}", false},
      {"{\"a\":1\n,\"b\":2}", false},
      {"{\"a\":1,\n\"b\":2}", false},
      {"{\"a\":[\n1]}", true},  // only the object's own tokens count
      {"{}", true},
  };
  for (const Line& l : cases) {
    Parsed p = parse(l.input, true);
    ASSERT_TRUE(p.ok) << l.input;
    EXPECT_EQ(p.expr.data.e_object()->is_single_line, l.singleLine) << l.input;
  }
  Parsed arr = parse("[1]", true);
  // The flag is expected to be false for an array even when it is written on one line, so false
  // must not be read as "spans several lines" here.
  EXPECT_FALSE(arr.expr.data.e_array()->is_single_line);
}

TEST_F(JSONTest, LocationsOfNodes) {
  // Offsets in this text: two spaces put { at 2, then "a" is at 3, [ at 8, the minus at 12, "b" at
  // 17 and "x" at 22. Strings are located at their opening quote.
  Parsed p = parse("  {\"a\": [1, -2], \"b\": \"x\"}", false);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.expr.loc.start, 2);
  E::Object* o = p.expr.data.e_object();
  EXPECT_EQ(o->properties[0].key->loc.start, 3);
  Expr arr = *o->properties[0].value;
  EXPECT_EQ(arr.loc.start, 8);
  EXPECT_EQ(arr.data.e_array()->items[1].loc.start, 12) << "a negative number is at its minus sign";
  EXPECT_EQ(o->properties[1].key->loc.start, 17);
  EXPECT_EQ(o->properties[1].value->loc.start, 22);
  EXPECT_EQ(o->properties[0].kind, Property::Kind::normal);
  EXPECT_FALSE(o->properties[0].initializer.has_value());
}

// A string without escapes is a view into the source, so its text is valid only as long as the
// source contents are; one with an escape is decoded into storage of its own.
TEST_F(JSONTest, StringsKeepSourceViewUnlessDecoded) {
  std::string text = "[\"plain\", \"esc\\u0041\"]";
  Parsed p = parse(text, false);
  ASSERT_TRUE(p.ok);
  std::string_view contents = sources_.back()->contents;
  E::String* plain = p.expr.data.e_array()->items[0].data.e_string();
  EXPECT_TRUE(plain->isUTF8());
  EXPECT_EQ(plain->utf8.data(), contents.data() + 2) << "no copy of the source text";
  EXPECT_FALSE(plain->prefer_template);
  E::String* esc = p.expr.data.e_array()->items[1].data.e_string();
  // Decoding puts the text in the UTF-16 field value and leaves utf8 empty, so code that reads
  // either field directly has to ask isUTF8 first.
  EXPECT_FALSE(esc->isUTF8());
  EXPECT_EQ(esc->value, u"escA");
  EXPECT_TRUE(esc->utf8.empty());
}

// The parser reads one value and does not judge what follows, but the lexer has already moved on
// to the next token, here the identifier xyz. A caller that requires the end of the text has to
// look at that token itself.
TEST_F(JSONTest, TextAfterTheValueIsNotExamined) {
  Parsed p = parse("{} xyz", false);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.value, "{}");
  EXPECT_TRUE(p.msgs.empty());
  EXPECT_EQ(p.tokenAfter, js_lexer::T::t_identifier);
}

// The limit of 1000 levels has to stop the parse long before the 200000 brackets are used up.
// Brackets at offsets 0 to 999 open the permitted levels and the one at offset 1000 is refused,
// with a single message rather than one for each open level.
TEST_F(JSONTest, DeepNestingIsAnErrorNotACrash) {
  for (bool lenient : {false, true}) {
    std::string deep(200000, '[');
    Parsed p = parse(deep, lenient);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, Error::ParserError);
    ASSERT_EQ(p.msgs.size(), 1u);
    EXPECT_EQ(p.msgs[0], "error@1000+1: JSON nesting is deeper than 1000 levels");
  }
  std::string ok = std::string(999, '[') + std::string(999, ']');
  EXPECT_TRUE(parse(ok, false).ok);
}

TEST_F(JSONTest, UnterminatedInputEndsWithAnError) {
  const std::vector<std::string> inputs = {"{", "[", "{\"a\"", "{\"a\":", "{\"a\":1", "[1,", "[1", "\"abc", "-"};
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    Parsed p = parse(in, false);
    EXPECT_FALSE(p.msgs.empty());
    // Two endings are accepted: the parse fails, or recovery returns a value and the first message
    // is an error. rfind with position 0 tests for a prefix.
    EXPECT_TRUE(!p.ok || p.msgs[0].rfind("error", 0) == 0);
  }
}

// ---------------------------------------------------------------------------
// Whole-file entry points

TEST_F(JSONTest, WholeFileEntryPoints) {
  struct File {
    std::string text;
    // Picks the entry point: ParseTSConfig, which takes comments and trailing commas, or
    // ParseJSON, which reports text left over after the value.
    bool tsconfig;
    std::string value;
    std::vector<std::string> msgs;
  };
  // In the second row the first object fills offsets 0 to 7, so the stray { is at 9. The value
  // read before it is still returned, which means a caller has to look at the log as well as the
  // result.
  const std::vector<File> cases = {
      {"{\"a\": 1}\n", false, "{\"a\":1}", {}},
      {"{\"a\": 1} {}", false, "{\"a\":1}", {"error@9+1: Expected end of file but found {"}},
      {"{\n  // comment\n  \"a\": [1, 2,],\n}\n", true, "{\"a\":[1,2]}", {}},
      {"/* header */ {\"compilerOptions\": {\"strict\": true,},}", true, "{\"compilerOptions\":{\"strict\":true}}",
       {}},
  };
  for (const File& f : cases) {
    SCOPED_TRACE(f.text);
    logger::Source source = logger::Source::initPathString("file.json", f.text);
    logger::Log log;
    Result<Expr> r = f.tsconfig ? json_parser::ParseTSConfig(source, log, arena_)
                                : json_parser::ParseJSON(source, log, arena_);
    ASSERT_TRUE(r.ok()) << errorName(r.error());
    EXPECT_EQ(show(*r, arena_), f.value);
    std::vector<std::string> msgs;
    for (const auto& m : log.msgs) msgs.push_back(showMsg(m));
    EXPECT_EQ(msgs, f.msgs);
  }
}

TEST_F(JSONTest, PackageAndTSConfigFiles) {
  const std::string packageJSON = R"({
  "name": "@scope/pkg",
  "version": "1.2.3-beta.1",
  "type": "module",
  "main": "./dist/index.cjs",
  "module": "./dist/index.mjs",
  "browser": {"./server.js": false, "fs": "./empty.js"},
  "exports": {".": {"import": "./dist/index.mjs", "require": "./dist/index.cjs"}},
  "scripts": {"build": "tsc -p . && node build.mjs"},
  "keywords": ["a", "b\u00e9"],
  "engines": {"node": ">=18"},
  "sideEffects": false,
  "private": true,
  "license": "MIT"
}
)";
  logger::Source pkgSource = logger::Source::initPathString("package.json", packageJSON);
  logger::Log log;
  Result<Expr> pkg = json_parser::ParseJSON(pkgSource, log, arena_);
  ASSERT_TRUE(pkg.ok());
  EXPECT_TRUE(log.msgs.empty());
  struct Field {
    std::string key;
    std::string value;
  };
  const std::vector<Field> fields = {
      {"name", "\"@scope/pkg\""},
      {"version", "\"1.2.3-beta.1\""},
      {"type", "\"module\""},
      {"main", "\"./dist/index.cjs\""},
      {"browser", "{\"./server.js\":false,\"fs\":\"./empty.js\"}"},
      {"keywords", "[\"a\",\"b\xC3\xA9\"]"},
      {"sideEffects", "false"},
  };
  for (const Field& f : fields) {
    auto v = pkg->asProperty(f.key);
    ASSERT_TRUE(v.has_value()) << f.key;
    EXPECT_EQ(show(v->expr, arena_), f.value) << f.key;
  }
  EXPECT_FALSE(pkg->asProperty("missing").has_value());

  const std::string tsconfig = R"(// Base settings
{
  "extends": "./tsconfig.base.json",
  "compilerOptions": {
    /* Module resolution */
    "baseUrl": ".",
    "paths": {
      "@/*": ["src/*"],   // app code
      "~lib": ["lib/index.ts",],
    },
    "jsx": "react-jsx",
    "jsxImportSource": "preact",
    "useDefineForClassFields": true,
    "importsNotUsedAsValues": "remove",
  },
  "include": ["src"],
}
)";
  logger::Source tsSource = logger::Source::initPathString("tsconfig.json", tsconfig);
  Result<Expr> ts = json_parser::ParseTSConfig(tsSource, log, arena_);
  ASSERT_TRUE(ts.ok());
  EXPECT_TRUE(log.msgs.empty());
  auto options = ts->asProperty("compilerOptions");
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(show(options->expr.asProperty("paths")->expr, arena_),
            "{\"@/*\":[\"src/*\"],\"~lib\":[\"lib/index.ts\"]}");
  EXPECT_EQ(show(options->expr.asProperty("baseUrl")->expr, arena_), "\".\"");
  // The same file is not strict JSON.
  logger::Log strictLog;
  (void)json_parser::ParseJSON(tsSource, strictLog, arena_);
  EXPECT_GT(strictLog.errors, 0u);
}

TEST_F(JSONTest, JavaScriptOnlyLiteralsAreErrorsInStrictJSON) {
  struct Form {
    std::string input;
    std::string value;
    std::string strictMsg;  // "" when valid JSON
  };
  // Each location covers the literal without a sign before it: in [- 0x1] the minus is at 1 and
  // the report starts at 3, over the three characters 0x1. The last row is valid JSON, so it
  // expects no message.
  const std::vector<Form> cases = {
      {"['a']", "[\"a\"]", "error@1+3: JSON strings must use double quotes"},
      {"{'k': 1}", "{\"k\":1}", "error@1+3: JSON strings must use double quotes"},
      {"[01]", "[1]", "error@1+2: Invalid JSON number: 01"},
      {"[1.]", "[1]", "error@1+2: Invalid JSON number: 1."},
      {"[.5]", "[0.5]", "error@1+2: Invalid JSON number: .5"},
      {"[0x10]", "[16]", "error@1+4: Invalid JSON number: 0x10"},
      {"[1_000]", "[1000]", "error@1+5: Invalid JSON number: 1_000"},
      {"[- 0x1]", "[-1]", "error@3+3: Invalid JSON number: 0x1"},
      {"[0, 0.0, -0.5e+3, 1E5, 2e-2, 10]", "[0,0,-500,100000,0.02,10]", ""},
  };
  for (const Form& f : cases) {
    SCOPED_TRACE(f.input);
    Parsed strict = parse(f.input, false);
    ASSERT_TRUE(strict.ok) << "the value is still returned";
    EXPECT_EQ(strict.value, f.value);
    EXPECT_EQ(strict.msgs, f.strictMsg.empty() ? std::vector<std::string>{} : std::vector<std::string>{f.strictMsg});
    Parsed lenient = parse(f.input, true);
    ASSERT_TRUE(lenient.ok);
    EXPECT_EQ(lenient.value, f.value);
    EXPECT_TRUE(lenient.msgs.empty()) << "configuration files accept them";
  }
}

TEST_F(JSONTest, StrictValidityAgreesWithTheJSONGrammar) {
  // Valid means: a value comes back and the log holds no error. The verdicts
  // are those of a reference JSON decoder.
  struct Verdict {
    std::string input;
    bool valid;
  };
  const std::vector<Verdict> cases = {
      {"[1]", true},
      {"[1,]", false},
      {"[,]", false},
      {"{}", true},
      {"{\"a\":1,}", false},
      {"[01]", false},
      {"[-01]", false},
      {"[-]", false},
      {"[--1]", false},
      {"[1e5]", true},
      {"[1e+5]", true},
      {"[1E-5]", true},
      {"[1.5e]", false},
      {"[.5]", false},
      {"[5.]", false},
      {"[\"\\u00e9\"]", true},
      {"[\"\\ud800\"]", true},
      {"[\"\\x41\"]", false},
      {"[\"\\a\"]", false},
      {"[\"\\/\"]", true},
      {"[\"\\b\\f\\n\\r\\t\"]", true},
      {"[\"\\v\"]", false},
      {"[\"\\0\"]", false},
      {"[\"\\u00\"]", false},
      {"[\"\\u{41}\"]", false},
      {"[true false]", false},
      {"[null]", true},
      {"[nul]", false},
      {"[True]", false},
      {"\"abc\"", true},
      {"123", true},
      {"-0", true},
      {" [1] ", true},
      {"\t[1]\n", true},
      {"[\"a\x7f\"]", true},
      {"[\"\xe2\x80\xa8\"]", true},
      {"{\"a\" : 1 , \"b\" : [ ] }", true},
      {"{\"a\":{\"b\":{\"c\":[[[]]]}}}", true},
      {"[1 ,2 , 3]", true},
      {"[1;2]", false},
      {"{\"a\":1 \"b\":2}", false},
      {"{a:1}", false},
      {"{\"a\"}", false},
      {"{\"a\":}", false},
      {"[1,,2]", false},
      {"[\"\\\"]", false},
      {"[\"\\\\\"]", true},
      {"[1e400]", true},
      {"[-1e-400]", true},
      {"[123456789012345678901234567890]", true},
      {"/**/[1]", false},
      {"[1]//", false},
      {"[\"\\uD83D\\uDE00\"]", true},
      {"[\"\\uDE00\\uD83D\"]", true},
      {"[0e0]", true},
      {"[0.e1]", false},
      {"[1.0e+]", false},
      {"[+0]", false},
      {"['x']", false},
      {"[`x`]", false},
      {"[\"a\\\nb\"]", false},
      {"[1n]", false},
      {"[0b1]", false},
      {"[0o7]", false},
      {"[1_0]", false},
      {"{\"__proto__\":1}", true},
      {"[\"\\u0000\"]", true},
      {"[\"\\U0041\"]", false},

  };
  for (const Verdict& v : cases) {
    sources_.push_back(std::make_unique<logger::Source>(logger::Source::initPathString("v.json", v.input)));
    logger::Log log;
    Result<Expr> r = json_parser::ParseJSON(*sources_.back(), log, arena_);
    // Both halves are needed: [1,] returns a value but logs an error, so ok alone would call it
    // valid. Warnings do not count against validity.
    EXPECT_EQ(r.ok() && log.errors == 0, v.valid) << v.input << "\n" << log.dump();
  }
}

TEST_F(JSONTest, LargeNestedObjectsKeepTheirOwnKeys) {
  // Each level past a few keys uses a key set of its own; deeper levels must
  // neither disturb nor inherit an outer level's keys.
  auto object = [](int depth, auto& self) -> std::string {
    // The lambda receives itself as self because it cannot name itself, and its stated return type
    // lets it call itself before a type could be deduced.
    std::string s = "{";
    for (int i = 0; i < 30; i++) {
      s += "\"k" + std::to_string(i) + "\": ";
      // While depth lasts, keys k5, k15 and k25 hold nested objects, three per object; the rest
      // hold their own number. At depth 0 all thirty are numbers, which ends the recursion.
      s += depth > 0 && i % 10 == 5 ? self(depth - 1, self) : std::to_string(i);
      s += ", ";
    }
    // The repeat comes after the nested objects are closed, so it is found only if the outer
    // object's keys survived them.
    return s + "\"k3\": 0}";  // one duplicate per object
  };
  std::string text = object(3, object);
  Parsed p = parse(text, false);
  ASSERT_TRUE(p.ok);
  // 1 + 3 + 9 + 27 objects, each with exactly one duplicate.
  ASSERT_EQ(p.msgs.size(), 40u);
  for (const std::string& m : p.msgs) EXPECT_NE(m.find("Duplicate key \"k3\""), std::string::npos) << m;
}
