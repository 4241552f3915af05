// Environment settings, framework records and route settings.

#include <gtest/gtest.h>

#include "options/framework.h"

using namespace qir::options;
namespace api = qir::api;

namespace {

// A lone star means all variables and leaves no prefix behind, other text is used as the prefix,
// and both an empty and an absent prefix disable copying. The defaults are taken over in each of
// these modes.
TEST(Env, SetFromApi) {
  struct Case {
    std::optional<std::string> prefix;
    EnvMode mode;
    std::string want_prefix;
  };
  const std::vector<Case> cases = {
      {"*", EnvMode::all, ""},
      {"PUBLIC_", EnvMode::prefixed, "PUBLIC_"},
      {"", EnvMode::disabled, ""},
      {std::nullopt, EnvMode::disabled, ""},
  };
  for (const auto& c : cases) {
    Env env;
    // The settings start with values that must not survive, so the cases that expect disabled and
    // an empty prefix prove that both fields are overwritten.
    env.mode = EnvMode::all;
    env.prefix = "old";
    api::EnvConfig cfg;
    cfg.prefix = c.prefix;
    // Keys and values are two parallel lists paired by position, so the second default is
    // process.env.B with the value "x", quotes included.
    cfg.defaults = api::StringMap{{"process.env.A", "process.env.B"}, {"1", "\"x\""}};
    ASSERT_TRUE(env.setFromAPI(cfg).ok());
    EXPECT_EQ(env.mode, c.mode);
    EXPECT_EQ(env.prefix, c.want_prefix);
    ASSERT_EQ(env.defaults.size(), 2u);
    EXPECT_EQ(env.defaults[1], (std::pair<std::string, std::string>{"process.env.B", "\"x\""}));
  }
}

// A record describes one side only, and its client flag decides which entry point and which
// environment are filled. The behaviour number selects the mode: 2 gives prefixed, 3 gives all,
// and the unknown 7 falls back to disabled.
TEST(Framework, FromLoadedFramework) {
  struct Case {
    bool client;
    uint32_t behavior;
    EnvMode mode;
  };
  for (const auto& c : std::vector<Case>{{true, 2, EnvMode::prefixed}, {false, 3, EnvMode::all}, {true, 7, EnvMode::disabled}}) {
    api::LoadedFramework lf;
    lf.entry_point = "fw/entry.js";
    lf.package = "fw";
    lf.development = false;
    lf.client = c.client;
    lf.env_behavior = c.behavior;
    lf.env_prefix = "NEXT_";
    lf.env_default_keys = {"process.env.K"};
    lf.env_default_values = {"\"v\""};
    lf.css_mode = 2;
    Framework f = Framework::fromLoadedFramework(lf);
    EXPECT_EQ(f.client_entry_point, c.client ? "fw/entry.js" : "");
    EXPECT_EQ(f.server_entry_point, c.client ? "" : "fw/entry.js");
    EXPECT_EQ(f.package, "fw");
    EXPECT_FALSE(f.development);
    // A framework read from a bundle starts out unresolved, with from_bundle telling where it came
    // from.
    EXPECT_FALSE(f.resolved);
    EXPECT_TRUE(f.from_bundle);
    EXPECT_EQ(f.css_mode, 2);
    const Env& side = c.client ? f.client_env : f.server_env;
    const Env& other = c.client ? f.server_env : f.client_env;
    EXPECT_EQ(side.mode, c.mode);
    EXPECT_EQ(side.prefix, "NEXT_");
    ASSERT_EQ(side.defaults.size(), 1u);
    // The side that the record does not describe must stay disabled and without defaults, so
    // nothing leaks from one side to the other.
    EXPECT_EQ(other.mode, EnvMode::disabled);
    EXPECT_TRUE(other.defaults.empty());
  }
}

// What a bundle records of one side is what the framework read back from
// it has on that side.
TEST(Framework, ASideRecordedForABundleReadsBackTheSame) {
  // The two sides differ in mode, prefix and number of defaults, so mixing them up in either
  // direction would fail a comparison.
  Framework made;
  made.client_entry_point = "/app/node_modules/fw/client.js";
  made.server_entry_point = "/app/node_modules/fw/server.js";
  made.package = "fw";
  made.development = false;
  made.css_mode = 2;
  made.client_env = Env{EnvMode::prefixed, "PUBLIC_", {{"process.env.A", "\"1\""}, {"process.env.B", "\"2\""}}};
  made.server_env = Env{EnvMode::all, "", {{"process.env.S", "\"s\""}}};
  for (bool client : {true, false}) {
    // The entry point in the record is the path passed here, not the absolute one held by the
    // framework. Everything else in the record comes from the chosen side and the shared fields.
    const api::LoadedFramework record = made.loadedFramework(client, client ? "fw/client.js" : "fw/server.js");
    EXPECT_EQ(record.client, client);
    const Framework back = Framework::fromLoadedFramework(record);
    EXPECT_EQ(back.client_entry_point, client ? "fw/client.js" : "");
    EXPECT_EQ(back.server_entry_point, client ? "" : "fw/server.js");
    EXPECT_EQ(back.package, made.package);
    EXPECT_EQ(back.development, made.development);
    EXPECT_EQ(back.css_mode, made.css_mode);
    const Env& side = client ? back.client_env : back.server_env;
    const Env& want = client ? made.client_env : made.server_env;
    EXPECT_EQ(side.mode, want.mode);
    EXPECT_EQ(side.prefix, want.prefix);
    EXPECT_EQ(side.defaults, want.defaults);
  }
}

// A file in node_modules under the root is reduced to its package path. Otherwise the root is cut
// off if the path starts with it, and ./ is put in front of the rest. That rest still begins with
// a slash, which is why /src/client.js becomes .//src/client.js. A path outside the root is kept
// whole behind the same prefix.
TEST(Framework, NormalizedPath) {
  EXPECT_EQ(Framework::normalizedPath("/srv/app", "/srv/app/node_modules/fw/client.js"), "fw/client.js");
  EXPECT_EQ(Framework::normalizedPath("/srv/app", "/srv/app/src/client.js"), ".//src/client.js");
  EXPECT_EQ(Framework::normalizedPath("/other", "/srv/app/x.js"), ".//srv/app/x.js");
}

TEST(RouteConfig, FromApi) {
  struct Case {
    const char* what;
    api::RouteSettings in;
    std::string dir;
    bool has_routes;
    size_t all_dirs;
    std::vector<std::string> extensions;
    std::string static_dir;
    std::string asset_prefix;
  };
  auto dirs = [](std::vector<std::string> d) {
    api::RouteSettings r;
    r.dir = std::move(d);
    return r;
  };
  api::RouteSettings exts;
  // Leading dots are stripped from each extension, so .tsx gives tsx and ..js gives js, and a lone
  // dot leaves nothing and is dropped.
  exts.extensions = {".tsx", "..js", "."};
  api::RouteSettings statics;
  statics.static_dir = "assets//";
  statics.asset_prefix = "/cdn/";
  api::RouteSettings slash_static;
  slash_static.static_dir = "/";
  const std::vector<std::string> def = {"tsx", "ts", "mjs", "jsx", "js"};
  // Trailing slashes are removed, so assets// becomes assets and /cdn/ becomes /cdn. The all_dirs
  // list is filled only when more than one directory is given, and it then counts empty entries
  // too. A single slash as directory leaves an empty name and no routes, whereas a slash as static
  // directory falls back to public. Two empty directories keep the default pages but still count
  // as having routes.
  const std::vector<Case> cases = {
      {"nothing", api::RouteSettings{}, "pages", false, 0, def, "public", ""},
      {"one dir trailing slash", dirs({"src/pages/"}), "src/pages", true, 0, def, "public", ""},
      {"slash alone", dirs({"/"}), "", false, 0, def, "public", ""},
      {"two dirs, last empty", dirs({"app/", ""}), "app", true, 2, def, "public", ""},
      {"two empty dirs", dirs({"", ""}), "pages", true, 2, def, "public", ""},
      {"extensions", exts, "pages", false, 0, {"tsx", "js"}, "public", ""},
      {"static and prefix", statics, "pages", false, 0, def, "assets", "/cdn"},
      {"static slash", slash_static, "pages", false, 0, def, "public", ""},
  };
  for (const auto& c : cases) {
    auto r = RouteConfig::fromApi(c.in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->dir, c.dir) << c.what;
    EXPECT_EQ(r->has_routes, c.has_routes) << c.what;
    EXPECT_EQ(r->all_dirs.size(), c.all_dirs) << c.what;
    EXPECT_EQ(*r->extensions, c.extensions) << c.what;
    EXPECT_EQ(r->static_dir, c.static_dir) << c.what;
    EXPECT_EQ(r->asset_prefix, c.asset_prefix) << c.what;
    // The conversion only records the name of the static directory. It stays switched off with a
    // handle of -1 in every case, including the one that names a directory.
    EXPECT_FALSE(r->static_dir_enabled);
    EXPECT_EQ(r->static_dir_handle, -1);
  }
}

}  // namespace
