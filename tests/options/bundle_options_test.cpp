// Bundle options from transform options: defaults, serving origins, the
// public folder, platforms, the output directory and the bundle file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "env_loader/env_loader.h"
#include "fs/fs.h"
#include "global/output.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "options/output_file.h"
#include "support/support.h"

using namespace qir::options;
namespace api = qir::api;

namespace {

// Holds what the options under test depend on: a temporary project directory, the file system over
// it and the log. The options keep a pointer to `log_`, so they must not outlive the fixture.
// Tests that need the file system after building options use `*fs_` as the last make() left it.
class BundleOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The color switch is global to the process, so it is saved here and put back in TearDown. It
    // is off during a test because the expected warnings are compared as plain text.
    colors_ = qir::Output::enable_ansi_colors;
    qir::Output::enable_ansi_colors = false;
  }
  void TearDown() override { qir::Output::enable_ansi_colors = colors_; }
  bool colors_ = true;

  /// fromApi in `dir` with everything it prints on standard error, for a
  /// use that settles nothing over the record (unless `use` is given).
  BundleOptions make(const api::TransformOptions& t, std::string* err = nullptr,
                     const qir::test::TempDir* in = nullptr, OptionsUse use = OptionsUse::generate_bundle,
                     const LoadedBundle* bundle = nullptr) {
    // The file system keeps a view of its top-level directory text.
    top_ = std::make_unique<std::string>((in ? *in : dir_).path() + "/");
    // Built anew on each call, since `in` may name another directory than the call before. It
    // stays in a member because some tests go on using it after make() has returned.
    fs_ = std::make_unique<qir::fs::FileSystem>(*top_);
    testing::internal::CaptureStderr();
    auto r = BundleOptions::fromApi(*fs_, log_, t, use, bundle);
    // The capture is ended even when the caller does not want the text, because googletest allows
    // only one capture of standard error at a time.
    std::string printed = testing::internal::GetCapturedStderr();
    if (err) *err = printed;
    EXPECT_TRUE(r.ok());
    // A failed fromApi is recorded as a test failure, and default options are returned so that the
    // caller still has an object to look at.
    return r.ok() ? std::move(*r) : BundleOptions{};
  }

  /// fromApi without capturing (death tests capture standard error
  /// themselves).
  void makeUncaptured(const api::TransformOptions& t) {
    // Inside EXPECT_EXIT this runs in the child process, so the members it sets there are not seen
    // by the test that goes on in the parent.
    top_ = std::make_unique<std::string>(dir_.path() + "/");
    fs_ = std::make_unique<qir::fs::FileSystem>(*top_);
    (void)BundleOptions::fromApi(*fs_, log_, t, OptionsUse::generate_bundle);
  }

  qir::test::TempDir dir_;
  // Declared before `fs_`, which views this text. Members are destroyed in reverse order, so the
  // text outlives the file system.
  std::unique_ptr<std::string> top_;
  std::unique_ptr<qir::fs::FileSystem> fs_;
  qir::logger::Log log_;
};

TEST_F(BundleOptionsTest, NoOptions) {
  std::string err;
  BundleOptions o = make({}, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(o.platform, Platform::browser);
  EXPECT_TRUE(o.mainFieldsAreDefault());
  EXPECT_EQ(*o.main_fields, (std::vector<std::string>{"browser", "module", "main"}));
  EXPECT_EQ(*o.extension_order, (std::vector<std::string>{".tsx", ".ts", ".jsx", ".js", ".json", ".css"}));
  // Relative to the working directory, as the entry points are.
  EXPECT_EQ(o.output_dir, dir_ / "out");
  EXPECT_FALSE(o.write);
  EXPECT_FALSE(o.output_dir_given);
  EXPECT_EQ(access((dir_ / "out").c_str(), F_OK), -1);  // not created
  EXPECT_EQ(o.import_path_format, ImportPathFormat::relative);
  EXPECT_EQ(o.resolve_mode, api::ResolveMode::dev);
  EXPECT_EQ(o.origin.pathname, "/");
  EXPECT_EQ(o.origin.path, "/");
  EXPECT_EQ(o.origin.hostname, "");
  EXPECT_FALSE(o.hot_reload);
  EXPECT_EQ(o.routes.dir, "pages");
  EXPECT_EQ(o.routes.static_dir, "public");
  // The sizes of the default tables are pinned here, so a loader or output extension added to the
  // defaults has to be counted in these two lines.
  EXPECT_EQ(o.loaders.size(), 10u);
  EXPECT_EQ(o.output_extensions.size(), 8u);
  EXPECT_TRUE(o.jsx.development);
  EXPECT_EQ(o.jsx.import_source, "react/jsx-dev-runtime");
  EXPECT_FALSE(o.framework);
  EXPECT_EQ(o.env.mode, EnvMode::disabled);
  // The options refer to the caller's log and do not make one of their own.
  EXPECT_EQ(o.log, &log_);
}

// `href` is the whole expected text, and `port_auto` tells whether the port was filled in rather
// than taken from the origin given.
struct OriginCase {
  std::optional<std::string> origin;
  std::string href;
  bool port_auto;
};

TEST_F(BundleOptionsTest, ServingOrigins) {
  // Serving without a public folder prints a warning, which is the subject of PublicFolder;
  // creating the folder keeps this test to origins.
  dir_.mkdir("public");
  const std::vector<OriginCase> cases = {
      {std::nullopt, "http://localhost:3000/", true},
      {"https://example.com:8443", "https://example.com:8443", false},
      {"/base", "http://localhost:3000/base", true},
      {"https://:8443/app", "https://localhost:8443/app", false},
      {"http://:1/", "http://localhost:3000/", true},
      {"ftp://:21", "http://localhost:21/", false},
  };
  for (const auto& c : cases) {
    api::TransformOptions t;
    t.origin = c.origin;
    t.serve = true;
    BundleOptions o = make(t);
    EXPECT_EQ(o.origin.href, c.href) << c.origin.value_or("(none)");
    EXPECT_EQ(o.origin.port_was_automatically_set, c.port_auto) << c.href;
    EXPECT_EQ(o.import_path_format, ImportPathFormat::absolute_url) << c.href;
    EXPECT_EQ(o.resolve_mode, api::ResolveMode::lazy);
    EXPECT_TRUE(o.hot_reload);
    EXPECT_TRUE(o.serve);
    // A copy of the options keeps its origin texts.
    BundleOptions copy = o;
    // Overwriting the first record releases its texts, so a copy that merely viewed them would no
    // longer compare equal below.
    o = BundleOptions{};
    EXPECT_EQ(copy.origin.href, c.href);
  }
}

TEST_F(BundleOptionsTest, OriginWithoutServing) {
  api::TransformOptions t;
  // An origin alone is enough to make import paths absolute URLs; it does not turn serving on.
  t.origin = "http://cdn.example/assets/";
  BundleOptions o = make(t);
  EXPECT_EQ(o.origin.hostname, "cdn.example");
  EXPECT_EQ(o.import_path_format, ImportPathFormat::absolute_url);
  EXPECT_FALSE(o.serve);
}

struct PlatformCase {
  std::optional<api::Platform> platform;
  bool serve;
  Platform want;
  ImportPathFormat format;
  std::vector<std::string> main_fields;
  bool hot_reload;
};

TEST_F(BundleOptionsTest, Platforms) {
  dir_.mkdir("public");
  // The two node rows differ only in `serve`, which changes relative_nodejs to absolute_url. The
  // second one also shows that serving alone does not bring hot reload, which ServingOrigins
  // expects when no platform is given.
  const std::vector<PlatformCase> cases = {
      {api::Platform::node, false, Platform::node, ImportPathFormat::relative_nodejs, {"module", "main"}, false},
      {api::Platform::node, true, Platform::node, ImportPathFormat::absolute_url, {"module", "main"}, false},
      {api::Platform::embedded, false, Platform::embedded, ImportPathFormat::absolute_path,
       {"browser", "module", "main"}, false},
      {api::Platform::browser, false, Platform::browser, ImportPathFormat::relative, {"browser", "module", "main"},
       false},
  };
  for (const auto& c : cases) {
    api::TransformOptions t;
    t.platform = c.platform;
    t.serve = c.serve;
    BundleOptions o = make(t);
    EXPECT_EQ(o.platform, c.want);
    EXPECT_EQ(o.import_path_format, c.format);
    EXPECT_EQ(*o.main_fields, c.main_fields);
    // The default list depends on the platform. The shorter list for node still counts as default,
    // because the user gave none.
    EXPECT_TRUE(o.mainFieldsAreDefault());
    EXPECT_EQ(o.hot_reload, c.hot_reload);
    // Node's default externals are pinned by their count; the other platforms start with none.
    EXPECT_EQ(o.external.package_names.size(), c.want == Platform::node ? 115u : 0u);
  }
}

TEST_F(BundleOptionsTest, OptionListsAndRecords) {
  api::TransformOptions t;
  t.main_fields = {"browser", "module", "main"};  // equal to the default, but the user's
  t.extension_order = {".ts", ".js"};
  // A plain name goes into the package names, and one with a star into the wildcard patterns, so
  // each list ends up with one of these two.
  t.external = {"react", "*.css"};
  // A map is passed as two parallel lists, where the key at an index belongs to the value at the
  // same index.
  t.loaders = api::LoaderMap{{".svg"}, {api::Loader::file}};
  t.jsx = api::JsxSettings{};
  t.jsx->factory = "h";
  t.resolve = api::ResolveMode::disable;
  t.entry_points = {"a.ts", "b.ts"};
  api::FrameworkSettings fw;
  fw.package = "next";
  // The prefix text decides the mode: "NEXT_PUBLIC_" gives a prefixed environment, and "*" below
  // gives the whole one.
  fw.client_env = api::EnvConfig{"NEXT_PUBLIC_", std::nullopt};
  fw.server_env = api::EnvConfig{"*", std::nullopt};
  fw.client_css_in_js = api::CssInJsBehavior::facade_onimportcss;
  t.framework = fw;
  api::RouteSettings router;
  router.dir = {"src/pages/"};
  router.static_dir = "assets/";
  t.router = router;
  BundleOptions o = make(t);
  // The list equals the default word for word, so this answer cannot come from comparing contents.
  EXPECT_FALSE(o.mainFieldsAreDefault());
  EXPECT_EQ(*o.extension_order, (std::vector<std::string>{".ts", ".js"}));
  EXPECT_EQ(o.external.package_names.count("react"), 1u);
  ASSERT_EQ(o.external.wildcards.size(), 1u);
  EXPECT_EQ(o.loaders.at(".svg"), Loader::file);
  EXPECT_EQ(o.loaderFor(".svg"), Loader::file);
  // Neither .png nor .mjs is in the user's map, so these two checks show that the map is laid over
  // the default loaders and does not replace them.
  EXPECT_EQ(o.loaderFor(".png"), Loader::file);
  EXPECT_EQ(o.loaderFor(".mjs"), Loader::js);
  EXPECT_EQ(std::vector<std::string_view>(o.jsx.factory.begin(), o.jsx.factory.end()), std::vector<std::string_view>{"h"});
  // NoOptions expects development JSX. Here JSX settings were given, with nothing set but the
  // factory, and the result is false.
  EXPECT_FALSE(o.jsx.development);
  EXPECT_EQ(o.resolve_mode, api::ResolveMode::disable);
  EXPECT_EQ(o.entry_points, t.entry_points);
  ASSERT_TRUE(o.framework);
  EXPECT_EQ(o.framework->package, "next");
  EXPECT_TRUE(o.framework->development);
  EXPECT_FALSE(o.framework->from_bundle);
  // The CSS-in-JS behavior is kept as a number in the framework options; facade_onimportcss
  // becomes 2.
  EXPECT_EQ(o.framework->css_mode, 2);
  EXPECT_EQ(o.framework->client_env.mode, EnvMode::prefixed);
  EXPECT_EQ(o.framework->client_env.prefix, "NEXT_PUBLIC_");
  EXPECT_EQ(o.framework->server_env.mode, EnvMode::all);
  // The trailing slash of "src/pages/" is cut, as is that of "assets/" below. Without serving,
  // both texts stay relative to the project.
  EXPECT_EQ(o.routes.dir, "src/pages");
  EXPECT_TRUE(o.routes.has_routes);
  EXPECT_EQ(o.routes.static_dir, "assets");
  EXPECT_EQ(o.entry_points, t.entry_points);
}

// No `static_dir` means that no router option is given at all. `warning` is everything expected on
// standard error, so an empty text demands silence.
struct PublicCase {
  const char* what;
  std::vector<std::string> dirs;
  std::optional<std::string> static_dir;
  std::string warning;
  bool enabled;
};

TEST_F(BundleOptionsTest, PublicFolder) {
  // Chosen when "public" is missing but a folder named "static" exists; the second text is for
  // when neither is there.
  const std::string kStatic =
      "warn: \"public\" folder missing. If you want to use \"static\" as the public folder, pass "
      "--static-dir=\"static\".\n";
  const std::string kExternal =
      "warn: \"public\" folder missing. If there are external assets used in your project, pass "
      "--static-dir=\"public-folder-name\"\n";
  const std::vector<PublicCase> cases = {
      {"present", {"public"}, std::nullopt, "", true},
      {"neither", {}, std::nullopt, kExternal, false},
      {"static present", {"static"}, std::nullopt, kStatic, false},
      {"named folder present", {"www"}, "www", "", true},
  };
  for (const auto& c : cases) {
    // Every row gets a directory of its own, because a folder left over from one row would change
    // what the next row finds.
    qir::test::TempDir here;
    for (const auto& d : c.dirs) here.mkdir(d);
    api::TransformOptions t;
    t.serve = true;
    if (c.static_dir) t.router = api::RouteSettings{{}, {}, c.static_dir, std::nullopt};
    std::string err;
    BundleOptions o = make(t, &err, &here);
    EXPECT_EQ(err, c.warning) << c.what;
    EXPECT_EQ(o.routes.static_dir_enabled, c.enabled) << c.what;
    // The folder is kept open only when it was found, so a handle of zero or more and the enabled
    // flag have to agree.
    EXPECT_EQ(o.routes.static_dir_handle >= 0, c.enabled) << c.what;
    // When serving, the folder is a full path, and it is filled in even where the folder does not
    // exist.
    EXPECT_EQ(o.routes.static_dir, here / (c.static_dir ? *c.static_dir : "public")) << c.what;
    // The options hand over an open descriptor, which the test closes itself so that the rows do
    // not pile them up.
    if (o.routes.static_dir_handle >= 0) close(o.routes.static_dir_handle);
  }
}

TEST_F(BundleOptionsTest, OutputDirectoryWhenWriting) {
  api::TransformOptions t;
  t.write = true;
  t.output_dir = "build/js";
  BundleOptions o = make(t);
  EXPECT_EQ(o.output_dir, dir_ / "build/js");
  EXPECT_TRUE(o.write);
  EXPECT_TRUE(o.output_dir_given);
  // The command opens (and makes) the directory once it writes.
  dir_.mkdir("build");
  // Only "build" exists at this point, so the call has to create "js" below it; the stat
  // afterwards confirms that it did.
  int handle = openOutputDir(dir_ / "build/js");
  EXPECT_GE(handle, 0);
  close(handle);
  struct stat st;
  EXPECT_EQ(stat((dir_ / "build/js").c_str(), &st), 0);

  api::TransformOptions abs;
  // An absolute directory is taken as it stands, with no working directory put in front.
  abs.output_dir = "/elsewhere/out";
  EXPECT_EQ(make(abs).output_dir, "/elsewhere/out");
}

TEST_F(BundleOptionsTest, TheBundleFileOfEachUse) {
  // Called only for its side effect of setting up `fs_`, which bundleFileFor needs; the options
  // are dropped.
  make({});
  api::TransformOptions t;
  t.bundle_path = "node_modules.qir";
  // This path is absolute while the one above is relative, so the cases cover both ways of naming
  // a bundle file.
  t.server_bundle_path = dir_ / "node_modules.server.qir";
  struct Case {
    // `shown` is empty where the use is expected to name no bundle file at all.
    OptionsUse use;
    bool generating;
    std::optional<std::string> shown;
    bool serving;
  };
  const Case cases[] = {
      {OptionsUse::build, false, "node_modules.qir", false},
      {OptionsUse::serve, false, "node_modules.qir", true},
      {OptionsUse::generate_server_bundle, false, "node_modules.qir", false},
      // The engine reads the server's own bundle.
      {OptionsUse::script_runtime, false, "node_modules.server.qir", true},
      // The transform reads nothing but its entry points.
      {OptionsUse::transform, false, std::nullopt, false},
      // While a bundle is generated, no bundle file is looked at.
      {OptionsUse::generate_bundle, true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // A copy for each case, so that the generating flag set for one of them does not carry over to
    // the next.
    api::TransformOptions given = t;
    if (c.generating) given.generate_bundle = true;
    auto file = bundleFileFor(*fs_, given, c.use);
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(file->has_value(), c.shown.has_value()) << static_cast<int>(c.use);
    if (!c.shown) continue;
    // The shown name is relative to the working directory and the path is full, whichever way the
    // option was written. The server bundle was given as an absolute path and is still shown as
    // node_modules.server.qir.
    EXPECT_EQ((*file)->shown, *c.shown);
    EXPECT_EQ((*file)->path, dir_ / *c.shown);
    EXPECT_EQ((*file)->serving, c.serving);
  }
}

// A stand-in bundle: the options never look inside the bundle object, so
// any address serves as one.
int fake_bundle_object = 0;

class BundleFileTest : public BundleOptionsTest {
 protected:
  void SetUp() override {
    BundleOptionsTest::SetUp();
    // The deleter does nothing because the address belongs to a global int that was never
    // allocated as a bundle. The pointer must not be dereferenced either.
    loaded_.bundle = std::shared_ptr<NodeModuleBundle>(reinterpret_cast<NodeModuleBundle*>(&fake_bundle_object),
                                                       [](NodeModuleBundle*) {});
    loaded_.url_path = "node_modules.abc.qir";
    api::LoadedFramework fw;
    fw.entry_point = "fw/client.js";
    fw.package = "fw";
    fw.client = true;
    // Behavior 2 together with the prefix ends up as EnvMode::prefixed, which LoadedBundle checks.
    fw.env_behavior = 2;
    fw.env_prefix = "FW_";
    loaded_.framework = fw;
    // The first three values come back in LoadedBundle as the routes directory, the extensions and
    // the static directory.
    loaded_.routes = LoadedRouteConfig{"app", {"tsx"}, "static", "/assets"};
    // The content need not be a real bundle, because `loaded_` is passed in as the result of
    // loading.
    dir_.write("node_modules.qir", "bundle bytes");
    dir_.mkdir("static");
  }
  BundleOptions make(const api::TransformOptions& t, std::string* err = nullptr,
                     OptionsUse use = OptionsUse::generate_bundle) {
    // Hides the base make() so that each test of this fixture passes `loaded_` along. The null
    // directory means that `dir_` is used.
    return BundleOptionsTest::make(t, err, nullptr, use, &loaded_);
  }
  LoadedBundle loaded_;
};

TEST_F(BundleFileTest, RelativeBundlePathIsUnderTheWorkingDirectory) {
  api::TransformOptions t;
  t.bundle_path = "node_modules.qir";
  std::string err;
  BundleOptions o = make(t, &err);
  EXPECT_TRUE(o.node_modules_bundle);
  EXPECT_EQ(o.node_modules_bundle_path, "node_modules.qir");
}

TEST_F(BundleFileTest, ARefusedBundleLeavesNothingBehind) {
  // The reset drops the bundle, framework and routes that SetUp filled in, leaving only the
  // refusal for the options to act on.
  loaded_ = LoadedBundle{};
  loaded_.refused = true;
  api::TransformOptions t;
  t.bundle_path = dir_ / "node_modules.qir";
  BundleOptions o = make(t);
  EXPECT_TRUE(o.node_modules_bundle_refused);
  EXPECT_FALSE(o.node_modules_bundle);
  EXPECT_FALSE(o.framework);
}

// `url` is empty for the rows that do not serve, and `framework_option` tells whether the user
// names a framework besides the one in the bundle.
struct BundleCase {
  const char* what;
  bool serve;
  bool framework_option;
  std::string url, path;
  std::string framework_package;
};

TEST_F(BundleFileTest, LoadedBundle) {
  const std::vector<BundleCase> cases = {
      {"build", false, false, "", "node_modules.qir", "fw"},
      {"serving", true, false, "http://localhost:3000/node_modules.abc.qir", "/node_modules.abc.qir", "fw"},
      {"framework option wins", false, true, "", "node_modules.qir", "mine"},
  };
  for (const auto& c : cases) {
    api::TransformOptions t;
    t.bundle_path = dir_ / "node_modules.qir";
    t.serve = c.serve;
    // Only the package is named; the remaining settings are left empty, so the package name is
    // enough to show which side won.
    if (c.framework_option) t.framework = api::FrameworkSettings{"mine", {}, {}, {}, {}, {}, {}};
    std::string err;
    BundleOptions o = make(t, &err);
    ASSERT_TRUE(o.node_modules_bundle) << c.what;
    EXPECT_EQ(o.node_modules_bundle_url, c.url) << c.what;
    EXPECT_EQ(o.node_modules_bundle_path, c.path) << c.what;
    ASSERT_TRUE(o.framework) << c.what;
    EXPECT_EQ(o.framework->package, c.framework_package) << c.what;
    // A framework from the options displaces the one from the bundle entirely, along with its
    // environment settings, as the next check shows.
    EXPECT_EQ(o.framework->from_bundle, !c.framework_option) << c.what;
    // The bundle's environment settings apply when no defines were given.
    EXPECT_EQ(o.env.mode, c.framework_option ? EnvMode::disabled : EnvMode::prefixed) << c.what;
    // The bundle's routes apply without a router option.
    EXPECT_EQ(o.routes.dir, "app") << c.what;
    EXPECT_TRUE(o.routes.has_routes);
    EXPECT_EQ(*o.routes.extensions, std::vector<std::string>{"tsx"});
    // PublicFolder expects a full path for the static folder when serving, so the short form from
    // the bundle is checked only for the other rows.
    if (!c.serve) {
      EXPECT_EQ(o.routes.static_dir, "static");
      EXPECT_TRUE(o.routes.static_dir_enabled);
    }
  }
}

// `production` also decides whether .env.production is read, and "<absent>" in a wanted value
// means that the table has no such define.
struct DefinesCase {
  const char* what;
  std::optional<std::string> env_prefix;  // framework client environment
  bool production;
  std::string want_public, want_secret, want_node_env;
};

TEST_F(BundleOptionsTest, EachUseSettlesItsOwnSettings) {
  dir_.mkdir("public");
  struct Case {
    OptionsUse use;
    std::optional<api::ResolveMode> resolve;
    Platform platform;
    api::ResolveMode resolve_mode;
    bool serve;
    ImportPathFormat format;
  };
  // The use can overrule the caller: build turns a requested lazy resolve into dev, while
  // transform keeps the disable it was given. Serving is likewise settled by the use, since no
  // case sets `serve` in its options.
  const Case cases[] = {
      {OptionsUse::build, api::ResolveMode::lazy, Platform::browser, api::ResolveMode::dev, false,
       ImportPathFormat::relative},
      {OptionsUse::build, std::nullopt, Platform::browser, api::ResolveMode::dev, false, ImportPathFormat::relative},
      {OptionsUse::transform, api::ResolveMode::disable, Platform::browser, api::ResolveMode::disable, false,
       ImportPathFormat::relative},
      {OptionsUse::serve, std::nullopt, Platform::browser, api::ResolveMode::lazy, true,
       ImportPathFormat::absolute_url},
      {OptionsUse::generate_server_bundle, std::nullopt, Platform::embedded, api::ResolveMode::dev, false,
       ImportPathFormat::absolute_path},
      {OptionsUse::script_runtime, std::nullopt, Platform::embedded, api::ResolveMode::lazy, true,
       ImportPathFormat::absolute_path},
  };
  for (const Case& c : cases) {
    api::TransformOptions t;
    t.resolve = c.resolve;
    t.define = api::DefineMap{{"DEBUG"}, {"false"}};
    BundleOptions o = make(t, nullptr, nullptr, c.use);
    const std::string what = "use " + std::to_string(static_cast<int>(c.use));
    EXPECT_EQ(o.platform, c.platform) << what;
    EXPECT_EQ(o.resolve_mode, c.resolve_mode) << what;
    EXPECT_EQ(o.serve, c.serve) << what;
    // script_runtime serves and still gets absolute_path, so the embedded platform decides the
    // format here, whereas node in Platforms yields to serving.
    EXPECT_EQ(o.import_path_format, c.format) << what;
    // The command line's defines are in the table from the start; only the
    // transform reads no environment later.
    ASSERT_TRUE(o.define) << what;
    EXPECT_NE(o.define->identifier("DEBUG"), nullptr) << what;
    EXPECT_EQ(o.defines_loaded, c.use == OptionsUse::transform) << what;
  }
}

TEST_F(BundleOptionsTest, ConfigureDefines) {
  // .env.production repeats only PUBLIC_URL, so its value shows which file won. NODE_ENV is set to
  // staging to tell a value read from the file apart from the built-in default.
  dir_.write(".env", "PUBLIC_URL=https://x\nSECRET=s\nNODE_ENV=staging\n");
  dir_.write(".env.production", "PUBLIC_URL=https://prod\n");
  // With the prefix "PUBLIC_", SECRET and NODE_ENV are left out, so NODE_ENV falls back to
  // development or production according to the flag. Only "*" lets staging through.
  const std::vector<DefinesCase> cases = {
      {"no framework: no variables", std::nullopt, false, "<absent>", "<absent>", "development"},
      {"prefixed", "PUBLIC_", false, "https://x", "<absent>", "development"},
      {"prefixed production", "PUBLIC_", true, "https://prod", "<absent>", "production"},
      {"all", "*", false, "https://x", "s", "staging"},
  };
  for (const auto& c : cases) {
    api::TransformOptions t;
    t.define = api::DefineMap{};
    t.production = c.production;
    if (c.env_prefix) {
      api::FrameworkSettings fw;
      fw.package = "fw";
      fw.client_env = api::EnvConfig{c.env_prefix, std::nullopt};
      t.framework = fw;
    }
    BundleOptions o = make(t);
    if (o.framework) o.env = o.framework->client_env;  // as the bundler's framework step does
    qir::env_loader::Loader loader;
    // The runner's own environment stays out of the expectations.
    char* no_env[] = {nullptr};
    loader.loadProcess(no_env);
    // What configureDefines prints is dropped. The capture must be ended before the next row,
    // whose make() starts another one.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(o.configureDefines(*fs_, loader).ok()) << c.what;
    (void)testing::internal::GetCapturedStderr();
    ASSERT_TRUE(o.define && o.defines_loaded);
    // dottedFor returns the defines that share a last part, so the full name still has to be
    // picked out of that list. The replacement is read as a string, the form in which environment
    // values arrive.
    auto text = [&](std::string_view last, std::string_view name) -> std::string {
      const auto* list = o.define->dottedFor(last);
      if (!list) return "<absent>";
      for (const auto& d : *list)
        if (d.parts.size() == 3 && d.parts[0] == "process" && d.parts[2] == name)
          return std::string(d.settings.replacement.e_string()->utf8);
      return "<absent>";
    };
    EXPECT_EQ(text("PUBLIC_URL", "PUBLIC_URL"), c.want_public) << c.what;
    EXPECT_EQ(text("SECRET", "SECRET"), c.want_secret) << c.what;
    EXPECT_EQ(text("NODE_ENV", "NODE_ENV"), c.want_node_env) << c.what;
    // A second call keeps the table.
    auto* first = o.define.get();
    ASSERT_TRUE(o.configureDefines(*fs_, loader).ok());
    // The same address shows that the table was not rebuilt, which comparing its contents would
    // not tell.
    EXPECT_EQ(o.define.get(), first);
  }
}

using BundleOptionsDeathTest = BundleOptionsTest;

// googletest runs suites whose name ends in DeathTest before the others, which is why the fixture
// has this second name.
TEST_F(BundleOptionsDeathTest, FatalSteps) {
  dir_.write("file", "x");
  // "file" is a regular file, so no directory can be made below it.
  EXPECT_EXIT((void)openOutputDir(dir_ / "file/out"), testing::ExitedWithCode(1), "error: Unable to mkdir");

  api::TransformOptions ext;
  ext.external = {"./" + std::string(2000, 'x')};
  // The message is matched as a regular expression: the dot is escaped, and x+ covers all 2000
  // letters of the name.
  EXPECT_EXIT(makeUncaptured(ext), testing::ExitedWithCode(1), "NameTooLong resolving external: \"\\./x+\"");

  // Permission bits do not stop root, so mode 0 would not cause the expected failure there and the
  // step is skipped.
  if (geteuid() != 0) {
    dir_.mkdir("locked");
    chmod((dir_ / "locked").c_str(), 0);
    api::TransformOptions pub;
    pub.serve = true;
    pub.router = api::RouteSettings{{}, {}, "locked", std::nullopt};
    EXPECT_EXIT(makeUncaptured(pub), testing::ExitedWithCode(1), "error: access denied when trying to open dir: \"locked\"");
    // The permissions are given back so that the directory can be opened again after this step.
    chmod((dir_ / "locked").c_str(), 0755);
  }
}

}  // namespace
