// Bundle options from transform options: defaults, serving origins, the
// public folder, platforms, the output directory and the bundle file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/fs.h"
#include "global/output.h"
#include "logger/logger.h"
#include "options/bundle_options.h"
#include "support/support.h"

using namespace qir::options;
namespace api = qir::api;

namespace {

class BundleOptionsTest : public testing::Test {
 protected:
  void SetUp() override { qir::Output::enable_ansi_colors = false; }

  /// fromApi in `dir` with everything it prints on standard error.
  BundleOptions make(const api::TransformOptions& t, std::string* err = nullptr,
                     const qir::test::TempDir* in = nullptr) {
    // The file system keeps a view of its top-level directory text.
    top_ = std::make_unique<std::string>((in ? *in : dir_).path() + "/");
    fs_ = std::make_unique<qir::fs::FileSystem>(*top_);
    testing::internal::CaptureStderr();
    auto r = BundleOptions::fromApi(*fs_, log_, t);
    std::string printed = testing::internal::GetCapturedStderr();
    if (err) *err = printed;
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(*r) : BundleOptions{};
  }

  /// fromApi without capturing (death tests capture standard error
  /// themselves).
  void makeUncaptured(const api::TransformOptions& t) {
    top_ = std::make_unique<std::string>(dir_.path() + "/");
    fs_ = std::make_unique<qir::fs::FileSystem>(*top_);
    (void)BundleOptions::fromApi(*fs_, log_, t);
  }

  qir::test::TempDir dir_;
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
  EXPECT_EQ(o.output_dir, dir_ / "out");
  EXPECT_FALSE(o.write);
  EXPECT_FALSE(o.output_dir_handle);
  EXPECT_EQ(access((dir_ / "out").c_str(), F_OK), -1);  // not created
  EXPECT_EQ(o.import_path_format, ImportPathFormat::relative);
  EXPECT_EQ(o.resolve_mode, api::ResolveMode::dev);
  EXPECT_EQ(o.origin.pathname, "/");
  EXPECT_EQ(o.origin.path, "/");
  EXPECT_EQ(o.origin.hostname, "");
  EXPECT_FALSE(o.hot_reload);
  EXPECT_EQ(o.routes.dir, "pages");
  EXPECT_EQ(o.routes.static_dir, "public");
  EXPECT_EQ(o.loaders.size(), 7u);
  EXPECT_EQ(o.output_extensions.size(), 6u);
  EXPECT_TRUE(o.jsx.development);
  EXPECT_EQ(o.jsx.import_source, "react/jsx-dev-runtime");
  EXPECT_FALSE(o.framework);
  EXPECT_EQ(o.env.mode, EnvMode::disabled);
  EXPECT_EQ(o.log, &log_);
}

struct OriginCase {
  std::optional<std::string> origin;
  std::string href;
  bool port_auto;
};

TEST_F(BundleOptionsTest, ServingOrigins) {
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
    EXPECT_TRUE(o.serve && o.serving);
    // A copy of the options keeps its origin texts.
    BundleOptions copy = o;
    o = BundleOptions{};
    EXPECT_EQ(copy.origin.href, c.href);
  }
}

TEST_F(BundleOptionsTest, OriginWithoutServing) {
  api::TransformOptions t;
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
    EXPECT_TRUE(o.mainFieldsAreDefault());
    EXPECT_EQ(o.hot_reload, c.hot_reload);
    EXPECT_EQ(o.external.package_names.size(), c.want == Platform::node ? 56u : 0u);
  }
}

TEST_F(BundleOptionsTest, OptionListsAndRecords) {
  api::TransformOptions t;
  t.main_fields = {"browser", "module", "main"};  // equal to the default, but the user's
  t.extension_order = {".ts", ".js"};
  t.external = {"react", "*.css"};
  t.loaders = api::LoaderMap{{".svg"}, {api::Loader::file}};
  t.jsx = api::JsxSettings{};
  t.jsx->factory = "h";
  t.resolve = api::ResolveMode::disable;
  t.entry_points = {"a.ts", "b.ts"};
  api::FrameworkSettings fw;
  fw.package = "next";
  fw.client_env = api::EnvConfig{"NEXT_PUBLIC_", std::nullopt};
  fw.server_env = api::EnvConfig{"*", std::nullopt};
  fw.client_css_in_js = api::CssInJsBehavior::facade_onimportcss;
  t.framework = fw;
  api::RouteSettings router;
  router.dir = {"src/pages/"};
  router.static_dir = "assets/";
  t.router = router;
  BundleOptions o = make(t);
  EXPECT_FALSE(o.mainFieldsAreDefault());
  EXPECT_EQ(*o.extension_order, (std::vector<std::string>{".ts", ".js"}));
  EXPECT_EQ(o.external.package_names.count("react"), 1u);
  ASSERT_EQ(o.external.wildcards.size(), 1u);
  EXPECT_EQ(o.loaders.at(".svg"), Loader::jsx);
  EXPECT_EQ(*o.jsx.factory, std::vector<std::string>{"h"});
  EXPECT_FALSE(o.jsx.development);
  EXPECT_EQ(o.resolve_mode, api::ResolveMode::disable);
  EXPECT_EQ(o.entry_points, t.entry_points);
  ASSERT_TRUE(o.framework);
  EXPECT_EQ(o.framework->package, "next");
  EXPECT_TRUE(o.framework->development);
  EXPECT_FALSE(o.framework->from_bundle);
  EXPECT_EQ(o.framework->css_mode, 2);
  EXPECT_EQ(o.framework->client_env.mode, EnvMode::prefixed);
  EXPECT_EQ(o.framework->client_env.prefix, "NEXT_PUBLIC_");
  EXPECT_EQ(o.framework->server_env.mode, EnvMode::all);
  EXPECT_EQ(o.routes.dir, "src/pages");
  EXPECT_TRUE(o.routes.has_routes);
  EXPECT_EQ(o.routes.static_dir, "assets");
  EXPECT_EQ(o.transform_options.entry_points, t.entry_points);
}

struct PublicCase {
  const char* what;
  std::vector<std::string> dirs;
  std::optional<std::string> static_dir;
  std::string warning;
  bool enabled;
};

TEST_F(BundleOptionsTest, PublicFolder) {
  const std::string kStatic =
      "warn: \"public\" folder missing. If you want to use \"static\" as the public folder, pass "
      "--public-dir=\"static\".\n";
  const std::string kExternal =
      "warn: \"public\" folder missing. If there are external assets used in your project, pass "
      "--public-dir=\"public-folder-name\"\n";
  const std::vector<PublicCase> cases = {
      {"present", {"public"}, std::nullopt, "", true},
      {"neither", {}, std::nullopt, kExternal, false},
      {"static present", {"static"}, std::nullopt, kStatic, false},
      {"named folder present", {"www"}, "www", "", true},
  };
  for (const auto& c : cases) {
    qir::test::TempDir here;
    for (const auto& d : c.dirs) here.mkdir(d);
    api::TransformOptions t;
    t.serve = true;
    if (c.static_dir) t.router = api::RouteSettings{{}, {}, c.static_dir, std::nullopt};
    std::string err;
    BundleOptions o = make(t, &err, &here);
    EXPECT_EQ(err, c.warning) << c.what;
    EXPECT_EQ(o.routes.static_dir_enabled, c.enabled) << c.what;
    EXPECT_EQ(o.routes.static_dir_handle >= 0, c.enabled) << c.what;
    EXPECT_EQ(o.routes.static_dir, here / (c.static_dir ? *c.static_dir : "public")) << c.what;
    if (o.routes.static_dir_handle >= 0) close(o.routes.static_dir_handle);
  }
}

TEST_F(BundleOptionsTest, OutputDirectoryWhenWriting) {
  api::TransformOptions t;
  t.write = true;
  t.output_dir = "build/js";
  dir_.mkdir("build");
  BundleOptions o = make(t);
  EXPECT_EQ(o.output_dir, dir_ / "build/js");
  ASSERT_TRUE(o.output_dir_handle);
  EXPECT_GE(*o.output_dir_handle, 0);
  close(*o.output_dir_handle);
  struct stat st;
  EXPECT_EQ(stat((dir_ / "build/js").c_str(), &st), 0);

  api::TransformOptions abs;
  abs.output_dir = "/elsewhere/out";
  EXPECT_EQ(make(abs).output_dir, "/elsewhere/out");
}

TEST_F(BundleOptionsTest, MissingBundleFile) {
  api::TransformOptions t;
  t.bundle_path = dir_ / "node_modules.qir";
  std::string err;
  BundleOptions o = make(t, &err);
  EXPECT_EQ(err, "error opening \"node_modules.qir\": FileNotFound\n");
  EXPECT_FALSE(o.node_modules_bundle);

  // While a bundle is generated, no bundle file is looked at.
  t.generate_bundle = true;
  make(t, &err);
  EXPECT_EQ(err, "");
}

using BundleOptionsDeathTest = BundleOptionsTest;

TEST_F(BundleOptionsDeathTest, FatalSteps) {
  dir_.write("file", "x");
  api::TransformOptions t;
  t.write = true;
  t.output_dir = "file/out";
  EXPECT_EXIT(makeUncaptured(t), testing::ExitedWithCode(1), "error: Unable to mkdir");

  api::TransformOptions ext;
  ext.external = {"./" + std::string(2000, 'x')};
  EXPECT_EXIT(makeUncaptured(ext), testing::ExitedWithCode(1), "NameTooLong resolving external: \"\\./x+\"");

  if (geteuid() != 0) {
    dir_.mkdir("locked");
    chmod((dir_ / "locked").c_str(), 0);
    api::TransformOptions pub;
    pub.serve = true;
    pub.router = api::RouteSettings{{}, {}, "locked", std::nullopt};
    EXPECT_EXIT(makeUncaptured(pub), testing::ExitedWithCode(1), "error: access denied when trying to open dir: \"locked\"");
    chmod((dir_ / "locked").c_str(), 0755);
  }
}

}  // namespace
