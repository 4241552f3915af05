// External modules: names, paths, wildcards and the node built-ins.

#include <gtest/gtest.h>

#include <set>

#include "logger/logger.h"
#include "options/external.h"

using qir::options::ExternalModules;
using qir::options::Platform;

namespace {

// The packages list is only a sample of names that must be present. The exact size of the set is
// given by package_count.
struct Case {
  const char* what;
  std::vector<std::string> external;
  Platform platform;
  size_t package_count;
  std::vector<std::string> packages;  // must be in the set
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, std::string>> wildcards;
  std::string error;  // log text, "" for none
};

// The node count follows from the 56 names checked at the end of IsNodeBuiltin: 56 bare names, the
// same 56 with node: in front and 3 with the scheme only make 115. Adding react and fs gives 116,
// as fs is already there. A pattern with two stars ends the work: react, read before it, is kept
// and later is not, and the wildcard list is empty although a* came first.
TEST(ExternalModules, Init) {
  const std::vector<Case> cases = {
      // Each built-in by both its names, and three with the scheme only.
      {"node builtins", {}, Platform::node, 115, {"fs", "zlib", "_http_agent", "node:fs", "node:test"}, {}, {}, ""},
      {"browser empty", {}, Platform::browser, 0, {}, {}, {}, ""},
      {"lone star", {"*"}, Platform::browser, 0, {}, {}, {{"", ""}}, ""},
      {"scope wildcard", {"@scope/*"}, Platform::browser, 0, {}, {}, {{"@scope/", ""}}, ""},
      {"suffix wildcard", {"*.css"}, Platform::browser, 0, {}, {}, {{"", ".css"}}, ""},
      {"names and paths",
       {"react", "", "./vendor/lib.js", "../up/x.js", "/abs/y", ".", "..", "lodash"},
       Platform::browser,
       2,
       {"react", "lodash"},
       {"/work/app/vendor/lib.js", "/work/up/x.js", "/abs/y", "/work/app", "/work"},
       {},
       ""},
      {"two stars stop everything",
       {"a*", "react", "a*b*c", "later", "*.css"},
       Platform::browser,
       1,
       {"react"},
       {},
       {},
       "External path \"a*b*c\" cannot have more than one \"*\" wildcard"},
      {"node plus user", {"react", "fs"}, Platform::node, 116, {"react", "fs"}, {}, {}, ""},
  };
  for (const auto& c : cases) {
    qir::logger::Log log;
    auto ext = ExternalModules::init("/work/app/", c.external, log, c.platform);
    EXPECT_EQ(ext.package_names.size(), c.package_count) << c.what;
    for (const auto& p : c.packages) EXPECT_EQ(ext.package_names.count(p), 1u) << c.what << " " << p;
    // Paths are compared as sets because their order carries no meaning here. The wildcards below
    // are compared by position.
    EXPECT_EQ(std::set<std::string>(ext.absolute_paths.begin(), ext.absolute_paths.end()),
              std::set<std::string>(c.paths.begin(), c.paths.end()))
        << c.what;
    ASSERT_EQ(ext.wildcards.size(), c.wildcards.size()) << c.what;
    for (size_t i = 0; i < c.wildcards.size(); ++i) {
      EXPECT_EQ(ext.wildcards[i].prefix, c.wildcards[i].first) << c.what;
      EXPECT_EQ(ext.wildcards[i].suffix, c.wildcards[i].second) << c.what;
    }
    if (c.error.empty()) {
      EXPECT_EQ(log.errors, 0u) << c.what;
    } else {
      // Exactly one message is expected, even when more patterns follow the bad one. The check is
      // fatal because the message is indexed next.
      ASSERT_EQ(log.msgs.size(), 1u) << c.what;
      EXPECT_EQ(log.msgs[0].data.text, c.error);
      EXPECT_EQ(log.errors, 1u);
    }
  }
}

// The match is exact and case sensitive, and it covers bare names only. So node:fs is false here,
// although the package set built for the node platform contains it.
TEST(ExternalModules, IsNodeBuiltin) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"fs", true},          {"fs/promises", false},   {"node:fs", false},     {"Fs", false},
      {"worker_threads", true}, {"diagnostics_channel", true}, {"_stream_passthrough", true},
      {"", false},           {"v8", true},             {"wasi", true},         {"react", false},
      {"diagnostics_channelx", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(ExternalModules::isNodeBuiltin(name), want) << name;
  EXPECT_EQ(std::size(qir::options::NodeBuiltinPatterns), 56u);
}

}  // namespace
