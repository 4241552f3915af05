// The stylesheet scanner and writer as tables: strings, url( forms, escapes,
// comments, @import with media, abandoned statements and invalid bytes.
#include <gtest/gtest.h>

#include <string>

#include "css_scanner/scanner.h"
#include "link_tree.h"

namespace qir::css_scanner {
namespace {

using linker::test::LinkTree;

// Joins the messages in log order as "kind: text" lines and leaves out locations, so a table row
// can state the kind, the text and the number of messages in one string.
std::string messagesOf(const logger::Log& log) {
  std::string out;
  for (const auto& m : log.msgs) out += std::string(logger::msgKindName(m.kind)) + ": " + std::string(m.data.text) + "\n";
  return out;
}

TEST(CSSScanner, Stepping) {
  struct Case {
    std::string bytes;
    // The end marker kEnd is not listed. Bytes that form no character still give an entry: the
    // cut-off "\xE2\x82" gives two replacements, one for each byte.
    std::vector<int32_t> codepoints;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a\xC3\xA9", {'a', 0xE9}},
      {"\xC0\x80z", {0, 'z'}},           // overlong: code point 0 of two bytes
      {"\xED\xA0\x80z", {0, 'z'}},       // a surrogate
      {"\x80z", {kReplacement, 'z'}},    // a lone continuation byte does not end the text
      {"\xFFz", {kReplacement, 'z'}},
      {"z\xE2\x82", {'z', kReplacement, kReplacement}},  // cut off by the end
      {"\xF0\x9F\x98\x80", {0x1F600}},
  };
  for (const Case& c : cases) {
    logger::Log log(logger::LogLevel::warn);
    logger::Source src = logger::Source::initPathString("a.css", c.bytes);
    Scanner s(src, log);
    std::vector<int32_t> got;
    // The first step loads the first character, so the scanner must be stepped before codepoint is
    // read. The loop has to compare with kEnd and not with 0, since the overlong and surrogate
    // rows yield a real code point 0 in mid-text.
    for (s.step(); s.codepoint != kEnd; s.step()) got.push_back(s.codepoint);
    EXPECT_EQ(got, c.codepoints) << c.bytes;
    // The scanner must have passed over each byte of the input, malformed ones included; otherwise
    // text copied by offsets would lose its tail.
    EXPECT_EQ(s.end, c.bytes.size());
  }
}

TEST(CSSScanner, StringsAndURLBodies) {
  struct Case {
    std::string input;  // starts on the quote, or on the URL body
    std::string text;   // "<none>" when the read fails
    bool valid = true;
    bool has_escape = false;
    std::string messages = "";
    std::string rest = "";  // what follows the read
  };
  // Escapes stay as written in the returned text, backslash included. A bare newline ends the read
  // with an error, while a backslash before \n or \r\n carries the string on to the next line.
  const std::vector<Case> strings = {
      {R"("a\"b")", R"(a\"b)"},
      {"'it''s'", "it", true, false, "", "'s'"},
      {"\"a\nb\"", "<none>", true, false, "error: Unterminated string token\n"},
      {"\"a\\\nb\"", "a\\\nb"},
      {"\"a\\\r\nb\"", "a\\\r\nb"},
      {"\"abc", "<none>", true, false, "error: Unterminated string token\n"},
  };
  for (const Case& c : strings) {
    logger::Log log(logger::LogLevel::warn);
    logger::Source src = logger::Source::initPathString("a.css", c.input);
    Scanner s(src, log);
    s.step();
    // The scanner stands on the opening quote, and that character is passed in as the one that
    // must close the string.
    auto text = s.consumeString(s.codepoint);
    EXPECT_EQ(text ? std::string(*text) : "<none>", c.text) << c.input;
    EXPECT_EQ(messagesOf(log), c.messages) << c.input;
    if (text) {
      // Checked after a successful read: s.end is then just past the closing quote. For 'it''s'
      // the text is "it" and 's' remains, because a doubled quote is no escape in CSS but the
      // start of a second string.
      EXPECT_EQ(src.contents.substr(s.end), c.rest) << c.input;
    }
  }
  const std::string unclosed = "error: Expected \")\" to end URL token\n";
  // The inputs begin after "url(". In the rows marked invalid the text is the whole input, closing
  // parenthesis included, so the caller can copy it unchanged. Valid and error-free are different
  // things: the empty input is valid and still logs the missing ")". In the row a\)b) the escaped
  // parenthesis belongs to the text and the second one ends it.
  const std::vector<Case> urls = {
      {"a.png)", "a.png"},
      {"a b.png)", "a b.png"},
      {"a.png\t)", "a.png\t"},
      {" a.png)", " a.png"},
      {"\ta.png)", "\ta.png)", false, false, unclosed},
      {"a\"b)", "a\"b)", false, false, unclosed},
      {"a(b)", "a(b)", false, false, unclosed},
      {"a\\)b)", "a\\)b", true, true},
      {"", "", true, false, unclosed},
      {"\\12345 x)", "\\12345 x", true, true},
      {"\\123456)", "\\123456", true, true},
      {"\\\xC3\xA9)", "\\\xC3\xA9", true, true},
      {"a\\", "a\\", false, true, unclosed},
      {"a\x01)", "a\x01)", false, false, "error: Invalid escape\n"},
      {"a\"b\\)c)", "a\"b\\)c)", false, true, unclosed},
  };
  for (const Case& c : urls) {
    logger::Log log(logger::LogLevel::warn);
    logger::Source src = logger::Source::initPathString("a.css", c.input);
    Scanner s(src, log);
    // Puts the scanner on the first character of the body, which consumeURL expects to be loaded
    // already. For the empty input this step arrives at the end.
    s.step();
    CSSTextContent t = s.consumeURL();
    EXPECT_EQ(t.text, c.text) << c.input;
    EXPECT_EQ(t.valid, c.valid) << c.input;
    EXPECT_EQ(t.has_escape, c.has_escape) << c.input;
    EXPECT_EQ(messagesOf(log), c.messages) << c.input;
    EXPECT_EQ(t.quote, CSSQuote::none);
  }
}

TEST(CSSScanner, SingleLineCommentWarning) {
  // The same text at two log levels: at err the warning is dropped, but the scanner must still
  // move to the same place.
  for (logger::LogLevel level : {logger::LogLevel::warn, logger::LogLevel::err}) {
    logger::Log log(level);
    logger::Source src = logger::Source::initPathString("a.css", "// note\tx");
    Scanner s(src, log);
    // Three steps pass both slashes and load the space after them, the position from which the
    // comment's text is read.
    s.step();
    s.step();
    s.step();
    s.consumeToEndOfSingleLineComment();
    EXPECT_EQ(s.codepoint, '\t');
    EXPECT_EQ(messagesOf(log), level == logger::LogLevel::err
                                   ? ""
                                   : "warn: Comments in CSS use \"/* ... */\" instead of \"//\"\n");
  }
}

/// Writes `css` through the writer in a tree holding a.css, b.css, x.png,
/// a.woff and b.woff beside it; the output or "error: <name>".
struct Written {
  // Holds the error's name in place of the output when the run fails; text written before the
  // failure is not shown.
  std::string out;
  std::string messages;
  // How many files the run handed to the resolve queue, counted after the writer is done.
  size_t queued = 0;
};
// Each call builds a new tree, so the queue and the log start empty and one row cannot affect the
// next. The files must exist on disk because the writer resolves each local target through the
// linker.
Written writeStylesheet(const std::string& css, linker::test::TreeSetup setup = {}) {
  LinkTree t(setup);
  t.files({{"src/a.css", "a{}"}, {"src/b.css", "b{}"}, {"src/x.png", "x"}, {"src/a.woff", "a"},
           {"src/b.woff", "b"}, {"src/main.css", css}});
  LinkTree::Parsed p;
  t.parse(t / "src/main.css", p);
  StringOutput output;
  // The same log is passed for both log parameters, so all messages end up in one list in the
  // order they were made.
  CSSWriter<StringOutput> writer(output, *t.linker, p.result.source, *t.log, *t.log);
  auto r = writer.run();
  Written w;
  w.out = r.ok() ? output.text : "error: " + std::string(errorName(r.error()));
  w.messages = t.messages();
  w.queued = t.queue.size();
  // The writer's own byte count must match what reached the output. This is checked for failed
  // runs too, where the output may be partial.
  EXPECT_EQ(writer.written, output.text.size());
  return w;
}

TEST(CSSWriter, ReferencesRewrittenEverythingElseCopied) {
  struct Case {
    std::string css;
    std::string out;
    std::string messages = "";
  };
  // In a rewritten row the path is resolved from src/, where main.css lies: x.png becomes ./x.png.
  // Reading the other differences: a recognised @import gains a newline after its semicolon, so
  // "@import "./a.css" screen;" comes out with "\n" added, while @IMPORT and @import"a.css" gain
  // none and are copied. URL( is written back in lower case.
  const std::vector<Case> cases = {
      {"a { color: red } /* c */\n", "a { color: red } /* c */\n"},
      {"a{b:url(x.png)}", "a{b:url(./x.png)}"},
      // Wherever a url() stands, its target is rewritten; a longer name
      // ending in "url(" is another function. Old behaviour, replaced: only
      // a url() after ':' or ',' was.
      {"a{background:red url(x.png)}", "a{background:red url(./x.png)}"},
      {"a{b:image-set(url(\"x.png\") 1x, url(a.woff) 2x)}", "a{b:image-set(url(\"./x.png\") 1x, url(./a.woff) 2x)}"},
      {"a{b:-webkit-image-set(url(x.png) 1x)}", "a{b:-webkit-image-set(url(./x.png) 1x)}"},
      {"a{b:cross-fade(url(x.png) 20%,url(a.woff))}", "a{b:cross-fade(url(./x.png) 20%,url(./a.woff))}"},
      {"a{b:f(g(url(x.png)))}", "a{b:f(g(url(./x.png)))}"},
      {"a{b:url(x.png)url(a.woff)}", "a{b:url(./x.png)url(./a.woff)}"},
      {"a{mask:linear-gradient(red,blue)/**/url(x.png)}", "a{mask:linear-gradient(red,blue)/**/url(./x.png)}"},
      {"a{--u:url(x.png)}", "a{--u:url(./x.png)}"},
      {"a{b:myurl(x.png) -url(x.png) _url(x.png) 5url(x.png) \\75url(x.png) #url(x.png)}",
       "a{b:myurl(x.png) -url(x.png) _url(x.png) 5url(x.png) \\75url(x.png) #url(x.png)}"},
      {"@url(x.png);", "@url(x.png);"},
      // An escaped quote is no string's start.
      {"a{b:\\\" url(x.png)}", "a{b:\\\" url(./x.png)}"},
      {"src:url(a.woff),url(b.woff)", "src:url(./a.woff),url(./b.woff)"},
      {"a{b:url(\"x.png\")}", "a{b:url(\"./x.png\")}"},
      {"a{b:url('x.png')}", "a{b:url('./x.png')}"},
      {"a{b:url(\"x.png\" )}", "a{b:url(\"x.png\" )}"},
      {"a{b:URL(x.png)}", "a{b:url(./x.png)}"},
      {"@IMPORT \"a.css\";", "@IMPORT \"a.css\";"},
      {"@import\"a.css\";", "@import\"a.css\";"},
      {"@import \"./a.css\" screen;", "@import \"./a.css\" screen;\n"},
      {"@import url(./a.css);", "@import url(./a.css);\n"},
      {"@import url('./a.css') print;", "@import url('./a.css') print;\n"},
      {"@import \"./a.css\";@import \"./b.css\";", "@import \"./a.css\";\n@import \"./b.css\";\n"},
      {"/* c */@import \"./a.css\";", "/* c */@import \"./a.css\";\n"},
      {"a{content:\"a\"\"b\"}", "a{content:\"a\"\"b\"}"},
      // A quoted url( target not followed by ')' leaves the statement as written.
      {"@import url(\"./a.css\" x);b{}", "@import url(\"./a.css\" x);b{}"},
      {"a{b:url(x.png)}/* open", "a{b:url(./x.png)}/* open",
       "error: Expected \"*/\" to terminate multi-line comment\n"},
      {"a{}// c\nb{}", "a{}// c\nb{}", "warn: Comments in CSS use \"/* ... */\" instead of \"//\"\n"},
      // A byte that cannot start UTF-8 is one character: the rest is kept.
      {"a{}\x80 b{c:url(x.png)}", "a{}\x80 b{c:url(./x.png)}"},
      {"a{b:url(https://example.com/x.png)}", "a{b:url(https://example.com/x.png)}"},
      {"@import \"https://example.com/x.css\";", "@import \"https://example.com/x.css\";\n"},
      {"@import url(//cdn.example.com/x.css);", "@import url(//cdn.example.com/x.css);\n"},
  };
  for (const Case& c : cases) {
    Written w = writeStylesheet(c.css);
    // The input is the failure message, since many rows differ by a few characters and the output
    // alone would not tell which one failed.
    EXPECT_EQ(w.out, c.out) << c.css;
    EXPECT_EQ(w.messages, c.messages) << c.css;
  }
}

TEST(CSSWriter, MalformedStatements) {
  struct Case {
    std::string css;
    std::string out;
    std::string messages;
  };
  // The first rows stop at different points of the word url: "foo" and "ux" fail before "ur" is
  // complete, "urx" fails after it with another message, and url without a parenthesis has a
  // third. The import without a semicolon is different again: the error is logged, but the run
  // returns normally with the text before it.
  const std::vector<Case> cases = {
      {"@import foo;", "error: SyntaxError", "error: Expected @import to start with a string or url()\n"},
      {"@import ux;", "error: SyntaxError", "error: Expected @import to start with a string or url()\n"},
      {"@import urx;", "error: SyntaxError", "error: Expected @import to start with a \", ' or url()\n"},
      {"@import url\"a\";", "error: SyntaxError", "error: Expected \"(\" in @import url\n"},
      {"a{} @import \"./a.css\"", "a{} ", "error: Expected \";\" at end of @import\n"},
      {"a{content:\"x\n}", "error: SyntaxError", "error: Unterminated string token\n"},
      {"a{b:url(missing.png)}", "error: ModuleNotFound", "error: Could not resolve: \"missing.png\"\n"},
  };
  for (const Case& c : cases) {
    Written w = writeStylesheet(c.css);
    // Compares just the beginning, so the row for the missing semicolon pins "a{} " and leaves
    // open what may follow.
    EXPECT_EQ(w.out.substr(0, c.out.size()), c.out) << c.css;
    if (c.out.starts_with("error:")) {
      // A run that failed yields nothing but the error's name, so for these rows the whole string
      // has to match.
      EXPECT_EQ(w.out, c.out) << c.css;
    }
    EXPECT_EQ(w.messages, c.messages) << c.css;
  }
}

TEST(CSSWriter, ImportTargetsQueuedOnceUnlessLazy) {
  // Both statements are written out, but the shared target goes into the queue a single time.
  EXPECT_EQ(writeStylesheet("@import \"./a.css\";@import \"./a.css\";").queued, 1u);
  // In lazy mode the import is still written, yet its target is not handed on for building.
  EXPECT_EQ(writeStylesheet("@import \"./a.css\";", {.resolve_mode = api::ResolveMode::lazy}).queued, 0u);
  // An external address is copied into the output and has no file to build.
  EXPECT_EQ(writeStylesheet("@import \"https://example.com/x.css\";").queued, 0u);
  // The absolute URL format writes URLs on the origin.
  EXPECT_EQ(writeStylesheet("@import \"./a.css\";a{b:url(x.png)}", {.format = linker::ImportPathFormat::absolute_url}).out,
            "@import \"http://localhost:3000/src/a.css\";\na{b:url(http://localhost:3000/src/x.png)}");
}

}  // namespace
}  // namespace qir::css_scanner
