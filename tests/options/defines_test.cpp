// The define table: keys, values, defaults, environment defines and the
// table of known side-effect-free globals.

#include <gtest/gtest.h>

#include <cmath>

#include "env_loader/env_loader.h"
#include "logger/logger.h"
#include "options/define_text_map.h"
#include "options/defines.h"
#include "options/framework.h"

using namespace qir::options;
using qir::js_ast::Expr;
using Tag = qir::js_ast::Expr::Tag;
namespace api = qir::api;

namespace {

// Splits pairs into the two parallel lists of a DefineMap. Order and duplicates are kept, which
// the "later value wins" case relies on: K=1, K=2 becomes the keys K, K and the values 1, 2.
api::DefineMap pairs(std::vector<std::pair<std::string, std::string>> kv) {
  api::DefineMap m;
  for (auto& [k, v] : kv) {
    m.keys.push_back(k);
    m.values.push_back(v);
  }
  return m;
}

// Dotted defines are grouped by their last part, so Object.assign is found under "assign" and the
// whole name is then compared. `parts` must not be empty. The result points into the table and is
// valid only as long as the table is unchanged.
const DotDefine* findDotted(const DefineTable& t, std::vector<std::string_view> parts) {
  auto it = t.dotted.find(parts.back());
  if (it == t.dotted.end()) return nullptr;
  for (const auto& d : it->second)
    if (d.parts == parts) return &d;
  return nullptr;
}

/// A readable form of a define's value: "string:x", "number:42", "true",
/// "null", "undefined", "identifier:x", "array:2", "object:1".
std::string show(const DefineData& d) {
  switch (d.replacement.tag()) {
    case Tag::e_string: return "string:" + std::string(d.replacement.e_string()->utf8);
    case Tag::e_number: {
      double v = d.replacement.e_number()->value;
      // NaN and infinity are named by hand, since printf writes them differently from the
      // JavaScript names the tests use.
      if (std::isnan(v)) return "number:NaN";
      if (std::isinf(v)) return "number:Infinity";
      char buf[32];
      // %g drops trailing zeros, so 42.0 reads as "number:42".
      snprintf(buf, sizeof buf, "number:%g", v);
      return buf;
    }
    case Tag::e_boolean: return d.replacement.e_boolean() ? "true" : "false";
    case Tag::e_null: return "null";
    case Tag::e_undefined: return "undefined";
    // The name is kept beside the expression in identifier_text. A define without it shows as
    // "identifier:?" and so fails the comparison visibly.
    case Tag::e_identifier: return "identifier:" + std::string(d.identifier_text.value_or("?"));
    case Tag::e_array: return "array:" + std::to_string(d.replacement.e_array()->items.size());
    case Tag::e_object: return "object:" + std::to_string(d.replacement.e_object()->properties.size());
    default: return "other";
  }
}

std::string lookup(const DefineTable& t, std::string_view key) {
  // Single names and dotted names live in separate maps, so the presence of a dot decides where to
  // look.
  if (key.find('.') == std::string_view::npos) {
    auto it = t.identifiers.find(key);
    return it == t.identifiers.end() ? "<absent>" : show(it->second);
  }
  std::vector<std::string_view> parts;
  size_t s = 0;
  // Each turn cuts off the text before the next dot, and the last part is added after the loop.
  // "process.env.API" gives process, env and API. The parts view `key`, which is enough for a
  // lookup within this call.
  for (size_t dot; (dot = key.find('.', s)) != std::string_view::npos; s = dot + 1) parts.push_back(key.substr(s, dot - s));
  parts.push_back(key.substr(s));
  const DotDefine* d = findDotted(t, parts);
  return d ? show(d->settings) : "<absent>";
}

TEST(Defines, GlobalsTable) {
  ASSERT_EQ(kGlobalDefinesCount, 734u);
  // by_count is indexed by the number of parts in a name, so it has room for names of up to three
  // parts.
  size_t parts = 0, by_count[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < kGlobalDefinesCount; ++i) {
    parts += GlobalDefinesKey[i].count;
    by_count[GlobalDefinesKey[i].count]++;
  }
  // The three counts below account for both totals: 639 + 83 + 12 = 734 names, and 639 + 2 * 83 +
  // 3 * 12 = 841 parts.
  EXPECT_EQ(parts, 841u);
  EXPECT_EQ(by_count[1], 639u);
  EXPECT_EQ(by_count[2], 83u);
  EXPECT_EQ(by_count[3], 12u);
  EXPECT_EQ(GlobalDefinesKey[0].parts[0], "Array");
  EXPECT_EQ(GlobalDefinesKey[kGlobalDefinesCount - 1].parts[0], "window");

  qir::logger::Log log;
  auto t = definesFromTransformOptions(log, std::nullopt, false, Platform::browser, nullptr, nullptr);
  ASSERT_TRUE(t.ok());
  const std::vector<std::vector<std::string_view>> dotted = {
      {"Object", "assign"},  {"Object", "prototype", "hasOwnProperty"}, {"Object", "prototype", "watch"},
      {"Math", "max"},       {"Math", "SQRT1_2"},                        {"console", "log"},
      {"console", "timeLog"}, {"Object", "values"},
  };
  for (const auto& parts : dotted) {
    const DotDefine* d = findDotted(**t, parts);
    ASSERT_NE(d, nullptr) << parts.back();
    // A known global is in the table without a replacement; no_value is what tells it from a
    // define that substitutes something.
    EXPECT_TRUE(d->settings.no_value);
  }
  for (std::string_view name : {"document", "fetch", "location", "navigator", "Array", "WebSocket", "window"}) {
    auto it = (*t)->identifiers.find(name);
    ASSERT_NE(it, (*t)->identifiers.end()) << name;
    EXPECT_TRUE(it->second.no_value) << name;
  }
  size_t dotted_entries = 0;
  // Names with the same last part share one list, so the lengths of the lists are added up instead
  // of counting the map's keys.
  for (const auto& [last, list] : (*t)->dotted) dotted_entries += list.size();
  // The dotted globals plus process.env.NODE_ENV and process.browser.
  EXPECT_EQ(dotted_entries, 83u + 12u + 2u);
}

// `want` names only the keys a case is about; other entries of the table are not checked.
struct TableCase {
  const char* what;
  std::optional<api::DefineMap> defines;
  bool hot_reload;
  Platform platform;
  bool production;
  std::vector<std::pair<std::string, std::string>> want;
};

TEST(Defines, Values) {
  // Defaults give way to the user's defines: process.browser is false on the browser platform when
  // the user says so, and NODE_ENV stays "test" even with production set. Without a user value,
  // the production flag picks the NODE_ENV text and the platform decides process.browser.
  const std::vector<TableCase> cases = {
      {"defaults, browser",
       std::nullopt,
       false,
       Platform::browser,
       false,
       {{"process.env.NODE_ENV", "string:development"},
        {"process.browser", "true"},
        {"process.env.QIR_HMR_ENABLED", "<absent>"},
        {"__dirname", "string:/__dirname_is_not_implemented"},
        {"__filename", "string:__filename_is_not_implemented.js"},
        {"undefined", "undefined"},
        {"NaN", "number:NaN"},
        {"Infinity", "number:Infinity"}}},
      {"node, hot reload, production",
       std::nullopt,
       true,
       Platform::node,
       true,
       {{"process.env.NODE_ENV", "string:production"},
        {"process.browser", "false"},
        {"process.env.QIR_HMR_ENABLED", "true"}}},
      {"embedded is not a browser", std::nullopt, false, Platform::embedded, false, {{"process.browser", "false"}}},
      {"value kinds",
       pairs({{"DEBUG", "true"},
              {"N", "42"},
              {"U", "undefined"},
              {"W", "window"},
              {"S", "\"x\""},
              {"Z", "null"},
              {"A", "[1, 2]"},
              {"O", "{\"a\": 1}"},
              {"process.env.API", "\"x\""},
              {"Math.max", "0"},
              {"process.browser", "false"}}),
       false,
       Platform::browser,
       false,
       {{"DEBUG", "true"},
        {"N", "number:42"},
        {"U", "undefined"},
        {"W", "identifier:window"},
        {"S", "string:x"},
        {"Z", "null"},
        {"A", "array:2"},
        {"O", "object:1"},
        {"process.env.API", "string:x"},
        {"Math.max", "number:0"},
        {"process.browser", "false"},
        {"process.env.NODE_ENV", "string:development"}}},
      {"user NODE_ENV kept", pairs({{"process.env.NODE_ENV", "\"test\""}}), false, Platform::browser, true,
       {{"process.env.NODE_ENV", "string:test"}}},
      {"later value wins", pairs({{"K", "1"}, {"K", "2"}}), false, Platform::browser, false, {{"K", "number:2"}}},
  };
  for (const auto& c : cases) {
    qir::logger::Log log;
    // No environment loader is passed, so the values can come only from the case and the built-in
    // defaults.
    auto t = definesFromTransformOptions(log, c.defines, c.hot_reload, c.platform, nullptr, nullptr, c.production);
    ASSERT_TRUE(t.ok()) << c.what;
    EXPECT_EQ(log.errors, 0u) << c.what;
    for (const auto& [key, want] : c.want) EXPECT_EQ(lookup(**t, key), want) << c.what << " " << key;
  }
}

TEST(Defines, UserValueReplacesKnownGlobal) {
  qir::logger::Log log;
  auto t = definesFromTransformOptions(log, pairs({{"Math.max", "0"}}), false, Platform::browser, nullptr, nullptr);
  ASSERT_TRUE(t.ok());
  const DotDefine* d = findDotted(**t, {"Math", "max"});
  ASSERT_NE(d, nullptr);
  // A global that was given a value is no longer marked as having none, so the user's 0 will be
  // substituted.
  EXPECT_FALSE(d->settings.no_value);
  EXPECT_EQ((*t)->dotted.at("max").size(), 1u);  // replaced, not added
}

struct KeyErrorCase {
  std::string key;
  std::string message;
};

TEST(Defines, KeyErrors) {
  // A key without dots is rejected as a whole, while a dotted key is rejected with the name of its
  // first bad part. "a.1b.c-d" reports 1b and says nothing of c-d. The double space is part of the
  // message and is compared as such.
  const std::vector<KeyErrorCase> cases = {
      {"1abc", "The define key \"1abc\" must be a valid identifier"},
      {"", "The define key \"\" must be a valid identifier"},
      {"a..b", "The define key \"a..b\" contains invalid  identifier \"\""},
      {"a.1b.c-d", "The define key \"a.1b.c-d\" contains invalid  identifier \"1b\""},
      {"ok.x-y", "The define key \"ok.x-y\" contains invalid  identifier \"x-y\""},
  };
  for (const auto& c : cases) {
    qir::logger::Log log;
    auto t = definesFromTransformOptions(log, pairs({{c.key, "1"}}), false, Platform::browser, nullptr, nullptr);
    // A define the user asked for and cannot have fails the table, as an
    // unparsable value does: the command must not go on without it.
    ASSERT_FALSE(t.ok()) << c.key;
    EXPECT_EQ(t.error(), qir::Error::InvalidValue) << c.key;
    // Exactly one error is expected even for the key with two bad parts.
    ASSERT_EQ(log.errors, 1u) << c.key;
    EXPECT_EQ(log.msgs[0].data.text, c.message);
  }
  qir::logger::Log log;
  // These are accepted: a dollar sign may start an identifier, and the zero-width non-joiner at
  // the end of the second key may continue one.
  auto t = definesFromTransformOptions(log, pairs({{"$ok_1", "1"}, {"a.b\xE2\x80\x8C", "2"}}), false,
                                       Platform::browser, nullptr, nullptr);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(log.errors, 0u);
}

TEST(Defines, UnparsableUserValueFailsTheTable) {
  // A value must be one literal or one plain identifier. A dotted name, an empty text, an unclosed
  // brace, a list without its comma and two values in a row each fail the table.
  for (std::string value : {"process.env.OTHER", "", "{", "[1 2]", "1 2"}) {
    qir::logger::Log log;
    auto t = definesFromTransformOptions(log, pairs({{"K", value}}), false, Platform::browser, nullptr, nullptr);
    EXPECT_FALSE(t.ok()) << "[" << value << "]";
    // At least one error, because the parser may report more than one for the same text.
    EXPECT_GE(log.errors, 1u) << value;
  }
}

TEST(Defines, EnvironmentValues) {
  qir::env_loader::Loader loader;
  // The last entry is not valid UTF-8; the test demands only that it neither fails the table nor
  // logs an error.
  std::vector<std::string> entries = {"THEME=dark", "URL=https://x", "SPACE=hello world", "NODE_ENV=production",
                                      "EMPTY=", "PATHS=/usr/bin:/bin", "BAD=\xFF"};
  std::vector<char*> envp;
  // The pointers refer to the strings in `entries`, which must stay unchanged while the loader
  // reads them. The null added after the loop ends the list, as in a process environment.
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  loader.loadProcess(envp.data());
  Env env;
  env.mode = EnvMode::all;
  qir::logger::Log log;
  auto t = definesFromTransformOptions(log, std::nullopt, false, Platform::browser, &loader, &env);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(lookup(**t, "process.env.THEME"), "string:dark");
  EXPECT_EQ(lookup(**t, "process.env.URL"), "string:https://x");
  EXPECT_EQ(lookup(**t, "process.env.SPACE"), "string:hello world");
  EXPECT_EQ(lookup(**t, "process.env.PATHS"), "string:/usr/bin:/bin");
  // A variable that is set but empty becomes an empty string define and is not treated as absent.
  EXPECT_EQ(lookup(**t, "process.env.EMPTY"), "string:");
  // The environment's NODE_ENV is kept; the default applies only when absent.
  EXPECT_EQ(lookup(**t, "process.env.NODE_ENV"), "string:production");
  EXPECT_EQ(log.errors, 0u);

  // A user define wins over the environment.
  qir::logger::Log log2;
  auto t2 = definesFromTransformOptions(log2, pairs({{"process.env.THEME", "\"light\""}}), false, Platform::browser,
                                        &loader, &env);
  ASSERT_TRUE(t2.ok());
  EXPECT_EQ(lookup(**t2, "process.env.THEME"), "string:light");

  // Mode disabled (and no settings at all) copies nothing.
  qir::logger::Log log3;
  auto t3 = definesFromTransformOptions(log3, std::nullopt, false, Platform::browser, &loader, nullptr);
  ASSERT_TRUE(t3.ok());
  EXPECT_EQ(lookup(**t3, "process.env.THEME"), "<absent>");
  // The loader still holds NODE_ENV=production, but without settings it is not consulted, so the
  // default applies.
  EXPECT_EQ(lookup(**t3, "process.env.NODE_ENV"), "string:development");
}

TEST(Defines, UnusableEnvironmentValueCostsOnlyItsEntry) {
  DefineTextMap texts;
  // The third argument marks an entry as coming from the environment. That mark turns a failure
  // into a warning: the same text without it fails the whole table at the end of this test.
  texts.put("process.env.BROKEN", "{not json", true);
  texts.put("process.env.FINE", "\"ok\"", true);
  texts.put("process.env.NO-NAME", "\"x\"", true);
  qir::logger::Log log;
  auto t = definesFromTextMap(log, texts);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(log.errors, 0u);
  // Both messages are read by index next, and they are expected in the order in which the entries
  // were put in.
  ASSERT_EQ(log.warnings, 2u);
  EXPECT_EQ(log.msgs[0].data.text,
            "The environment value of \"process.env.BROKEN\" cannot be used as a define and is ignored");
  EXPECT_EQ(log.msgs[1].data.text,
            "The environment variable \"process.env.NO-NAME\" cannot be used as a define and is ignored");
  EXPECT_EQ(lookup(**t, "process.env.BROKEN"), "<absent>");
  EXPECT_EQ(lookup(**t, "process.env.FINE"), "string:ok");

  DefineTextMap user;
  user.put("BROKEN", "{not json");
  qir::logger::Log log2;
  EXPECT_FALSE(definesFromTextMap(log2, user).ok());
  EXPECT_GE(log2.errors, 1u);
}

TEST(Defines, TableOutlivesNodeStores) {
  qir::logger::Log log;
  auto t = definesFromTransformOptions(log, pairs({{"O", "{\"k\": [\"v\\u00e9\"]}"}}), false, Platform::browser,
                                       nullptr, nullptr);
  ASSERT_TRUE(t.ok());
  // Parsing the value makes its nodes in a shared store, and the reset gives that store up. The
  // checks below then read an object, its key and a nested array, so the table must hold copies of
  // its own at every depth.
  qir::js_ast::Store::reset();
  const auto& o = (*t)->identifiers.at("O").replacement;
  ASSERT_EQ(o.tag(), Tag::e_object);
  const auto& prop = o.e_object()->properties[0];
  ASSERT_TRUE(prop.key && prop.value);
  EXPECT_TRUE(prop.key->data.e_string()->eql("k"));
  ASSERT_EQ(prop.value->tag(), Tag::e_array);
  EXPECT_TRUE(prop.value->data.e_array()->items[0].data.e_string()->eql("v\xC3\xA9"));
}

}  // namespace
