// JSON files of real npm packages (fetched at pinned versions by the test
// set-up, never committed) parse without messages, and read back the values
// they hold.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "js_ast/ast.h"
#include "json_parser/json_parser.h"
#include "logger/logger.h"
#include "support/support.h"

using namespace qir;
using namespace qir::js_ast;

namespace {

struct Package {
  std::string name;
  std::string version;
};

const std::vector<Package> kPackages = {
    {"react", "18.2.0"},
    {"zod", "3.22.4"},
    {"mime-db", "1.52.0"},
    {"spdx-license-ids", "3.0.16"},
    {"unicode-emoji-json", "0.6.0"},
    {"@mdn/browser-compat-data", "5.5.0"},
};

std::string text(Expr e, Arena& arena) {
  // A node that is not a string yields a marker rather than an empty text, so a mismatch says what
  // went wrong.
  auto s = e.asString(arena);
  return s ? std::string(*s) : "<not a string>";
}

/// A canonical JSON text of a value, in the form Python's json.dumps gives
/// with ensure_ascii off and no spaces: keys in source order, integral
/// numbers without a fraction, other numbers in their shortest form.
void canonical(Expr e, Arena& arena, std::string& out) {
  switch (e.tag()) {
    case Expr::Tag::e_null: out += "null"; return;
    case Expr::Tag::e_boolean: out += e.data.e_boolean() ? "true" : "false"; return;
    case Expr::Tag::e_number: {
      double v = e.data.e_number()->value;
      char buf[64];
      // Whole numbers below 2^53 in magnitude fit a long long exactly and are written without a
      // fraction: 3.0 becomes 3. Larger ones go the other way, together with the fractions.
      if (v == std::floor(v) && std::fabs(v) < 9007199254740992.0) {
        out += std::to_string(static_cast<long long>(v));
      } else {
        // to_chars without a precision gives the shortest text that reads back as the same double.
        // It adds no terminating null, so the length comes from r.ptr.
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
      }
      return;
    }
    case Expr::Tag::e_string: {
      out += '"';
      for (char c : e.data.e_string()->string(arena)) {
        // char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and pass as
        // below 0x20. Going through unsigned char keeps such bytes out of the escape branch.
        auto u = static_cast<unsigned char>(c);
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          case '\b': out += "\\b"; break;
          case '\f': out += "\\f"; break;
          default:
            if (u < 0x20) {
              char esc[8];
              std::snprintf(esc, sizeof esc, "\\u%04x", u);
              out += esc;
            } else {
              out += c;
            }
        }
      }
      out += '"';
      return;
    }
    case Expr::Tag::e_array: {
      out += '[';
      bool first = true;
      for (Expr item : e.data.e_array()->items) {
        if (!first) out += ',';
        first = false;
        canonical(item, arena, out);
      }
      out += ']';
      return;
    }
    case Expr::Tag::e_object: {
      out += '{';
      bool first = true;
      for (const Property& p : e.data.e_object()->properties) {
        if (!first) out += ',';
        first = false;
        // Keys take the string branch, so they get the same escapes as values. A repeated key
        // would be written twice, while Python's dict keeps just one, so a file with duplicates
        // would not compare equal.
        canonical(*p.key, arena, out);
        out += ':';
        canonical(*p.value, arena, out);
      }
      out += '}';
      return;
    }
    default: out += "<unexpected>"; return;
  }
}

}  // namespace

TEST(NpmJSON, ValuesAgreeWithAReferenceDecoder) {
  for (const Package& p : kPackages) QIR_SKIP_WITHOUT_PACKAGE(p.name, p.version);
  // Python's json module is the reference: the same file must give the same
  // canonical text, string escapes and numbers included.
  const char* script =
      "import json,sys\n"
      "for path in sys.argv[1:]:\n"
      "  with open(path, encoding='utf-8') as f: v = json.load(f)\n"
      "  sys.stdout.write(json.dumps(v, ensure_ascii=False, separators=(',', ':')) + '\\n')\n";
  for (const Package& p : kPackages) {
    std::string dir = test::npmPackage(p.name, p.version);
    if (dir.empty()) return;
    // The same list is handed to Python and walked below, so the n-th output line belongs to the
    // n-th file; its order must not change in between.
    std::vector<std::string> files = test::filesUnder(dir, {".json"});
    std::vector<std::string> args = {"python3", "-c", script};
    args.insert(args.end(), files.begin(), files.end());
    test::RunResult ref = test::run("/usr/bin/env", args);
    if (ref.status != 0) GTEST_SKIP() << "python3 is not available: " << ref.err;
    size_t pos = 0;
    for (const std::string& path : files) {
      SCOPED_TRACE(path);
      // json.dumps writes a line break inside a string as \n, so a real newline in the output
      // marks the end of one file's text.
      size_t nl = ref.out.find('\n', pos);
      ASSERT_NE(nl, std::string::npos);
      std::string expected = ref.out.substr(pos, nl - pos);
      pos = nl + 1;
      auto contents = test::readFile(path);
      ASSERT_TRUE(contents.has_value());
      // Clears the Store before the next file is parsed. Nothing from an earlier result may be
      // used past this point, which is why the parsed value lives inside the loop body.
      Store::reset();
      Arena arena;
      logger::Source source = logger::Source::initPathString(path, *contents);
      logger::Log log;
      Result<Expr> r = json_parser::ParseJSON(source, log, arena);
      ASSERT_TRUE(r.ok());
      std::string mine;
      canonical(*r, arena, mine);
      EXPECT_EQ(mine, expected);
    }
  }
  Store::reset();
}

TEST(NpmJSON, EveryJSONFileOfRealPackagesParses) {
  for (const Package& p : kPackages) QIR_SKIP_WITHOUT_PACKAGE(p.name, p.version);
  size_t files = 0;
  for (const Package& p : kPackages) {
    std::string dir = test::npmPackage(p.name, p.version);
    if (dir.empty()) return;
    for (const std::string& path : test::filesUnder(dir, {".json"})) {
      SCOPED_TRACE(path);
      auto contents = test::readFile(path);
      ASSERT_TRUE(contents.has_value());
      Store::reset();
      Arena arena;
      logger::Source source = logger::Source::initPathString(path, *contents);
      logger::Log log;
      Result<Expr> r = json_parser::ParseJSON(source, log, arena);
      ASSERT_TRUE(r.ok()) << errorName(r.error()) << "\n" << log.dump();
      // Warnings count too, so a duplicate key in a package's file would fail here even though the
      // parse succeeds.
      EXPECT_EQ(log.msgs.size(), 0u) << log.dump();
      files++;
      // Just the file at the top of the package: a package.json deeper down may carry another name
      // or version.
      if (path == dir + "/package.json") {
        EXPECT_EQ(text(r->asProperty("name")->expr, arena), p.name);
        EXPECT_EQ(text(r->asProperty("version")->expr, arena), p.version);
      }
    }
  }
  // Guards against passing on nothing: if the listings came back empty, the loops would check no
  // file.
  EXPECT_GE(files, kPackages.size());
}

TEST(NpmJSON, LargeDatabaseReadsBack) {
  QIR_SKIP_WITHOUT_PACKAGE("mime-db", "1.52.0");
  std::string dir = test::npmPackage("mime-db", "1.52.0");
  if (dir.empty()) return;
  auto contents = test::readFile(dir + "/db.json");
  ASSERT_TRUE(contents.has_value());
  Store::reset();
  Arena arena;
  logger::Source source = logger::Source::initPathString("db.json", *contents);
  logger::Log log;
  Result<Expr> db = json_parser::ParseJSON(source, log, arena);
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(db->is(Expr::Tag::e_object));
  EXPECT_GT(db->data.e_object()->properties.size(), 2000u);
  // The slash is part of the key; the text is looked up as one name, not as a path.
  auto json = db->asProperty("application/json");
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(text(json->expr.asProperty("source")->expr, arena), "iana");
  EXPECT_EQ(json->expr.asProperty("compressible")->expr.asBool(), std::optional<bool>(true));
  Expr exts = json->expr.asProperty("extensions")->expr;
  ASSERT_TRUE(exts.is(Expr::Tag::e_array));
  // The count is asserted, not just expected, because the two lines below index the items.
  ASSERT_EQ(exts.data.e_array()->items.size(), 2u);
  EXPECT_EQ(text(exts.data.e_array()->items[0], arena), "json");
  EXPECT_EQ(text(exts.data.e_array()->items[1], arena), "map");
  Store::reset();
}

TEST(NpmJSON, RealTSConfigFilesReadLeniently) {
  QIR_SKIP_WITHOUT_PACKAGE("rxjs", "7.8.1");
  std::string dir = test::npmPackage("rxjs", "7.8.1");
  if (dir.empty()) return;
  size_t configs = 0, withComments = 0;
  for (const std::string& path : test::filesUnder(dir, {".json"})) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
    // name.
    std::string name = path.substr(path.rfind('/') + 1);
    // rfind from position 0 can match at the start alone, so a name such as tsconfig.base.json
    // passes while package.json is left out.
    if (name.rfind("tsconfig", 0) != 0) continue;
    SCOPED_TRACE(path);
    auto contents = test::readFile(path);
    ASSERT_TRUE(contents.has_value());
    Store::reset();
    Arena arena;
    logger::Source source = logger::Source::initPathString(path, *contents);
    logger::Log lenientLog;
    Result<Expr> r = json_parser::ParseTSConfig(source, lenientLog, arena);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(lenientLog.msgs.size(), 0u) << lenientLog.dump();
    ASSERT_TRUE(r->is(Expr::Tag::e_object));
    EXPECT_TRUE(r->asProperty("compilerOptions") || r->asProperty("extends")) << "a configuration object";
    configs++;
    logger::Log strictLog;
    (void)json_parser::ParseJSON(source, strictLog, arena);
    if (contents->find("/*") != std::string::npos || contents->find("//") != std::string::npos) {
      // Paths such as "http://" hold "//" too; only count real comments, which strict JSON rejects.
      if (strictLog.errors > 0) withComments++;
    } else {
      EXPECT_EQ(strictLog.errors, 0u) << strictLog.dump();
    }
  }
  // The lower bounds keep the test from passing when the walk finds few or no configuration files,
  // or none that strict JSON rejects.
  EXPECT_GE(configs, 5u);
  EXPECT_GE(withComments, 1u) << "at least one of them has comments";
  Store::reset();
}
