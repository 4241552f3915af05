// The project's bundle file, opened for the bundle options: the real reader
// on a file made through the codec, what it says, and what the options take
// from it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "bundle_builder.h"
#include "fs/fs.h"
#include "global/output.h"
#include "logger/logger.h"
#include "node_module_bundle/node_module_bundle.h"
#include "options/bundle_options.h"
#include "support/support.h"

namespace qir::node_module_bundle::test {
namespace {

// What one load produced: the finished options and everything written to standard error on the
// way.
struct Loaded {
  options::BundleOptions options;
  std::string printed;
};

// Runs the steps in the order the options need: find the bundle file, open it, then hand the
// result to fromApi, which takes framework, routes and path from it. `t` is taken by value, so a
// test can change one field and load again.
Loaded load(const qir::test::TempDir& dir, api::TransformOptions t) {
  bool colors = Output::enable_ansi_colors;
  // Color codes would break the exact comparisons of the printed text. The earlier setting is
  // restored before returning, since it is shared by the whole process.
  Output::enable_ansi_colors = false;
  std::string top = dir.path() + "/";
  fs::FileSystem fs(top);
  logger::Log log;
  const options::OptionsUse use = options::OptionsUse::generate_bundle;
  testing::internal::CaptureStderr();
  options::LoadedBundle bundle;
  auto file = options::bundleFileFor(fs, t, use);
  EXPECT_TRUE(file.ok());
  // When no file is to be opened, `bundle` stays default-constructed and fromApi sees a project
  // without one.
  if (file.ok() && *file) bundle = openProjectBundle(**file);
  auto r = options::BundleOptions::fromApi(fs, log, t, use, &bundle);
  // Members in a braced list are initialized from left to right, so the capture ends after the
  // options are taken.
  Loaded out{r.ok() ? std::move(*r) : options::BundleOptions{}, testing::internal::GetCapturedStderr()};
  EXPECT_TRUE(r.ok());
  Output::enable_ansi_colors = colors;
  return out;
}

TEST(BundleOptionsLoad, TheProjectBundleIsLoadedWithItsFrameworkAndRoutes) {
  qir::test::TempDir dir;
  BundleSpec spec;
  spec.packages = {PackageSpec{"react", "18.2.0", 7, {{"index.js", "// react\n", 1}}},
                   PackageSpec{"scheduler", "0.23.0", 8, {{"index.js", "// s\n", 2}, {"cjs/s.js", "// t\n", 3}}}};
  spec.framework = sampleContainer().framework;
  spec.routes = LoadedRoutes{"app", {"tsx"}, "", "/assets/"};
  dir.write("node_modules.qir", buildBundle(spec));
  dir.mkdir("public");

  api::TransformOptions t;
  t.bundle_path = "node_modules.qir";
  Loaded built = load(dir, t);
  ASSERT_TRUE(built.options.node_modules_bundle);
  EXPECT_EQ(built.options.node_modules_bundle->bundle.modules.size(), 3u);
  EXPECT_EQ(built.options.node_modules_bundle_path, "node_modules.qir");
  // The line begins with a time that varies, so only its end is compared: 1 module of react and 2
  // of scheduler make 3.
  EXPECT_TRUE(built.printed.ends_with("ms] \"node_modules.qir\" - 3 modules, 2 packages\n")) << built.printed;
  ASSERT_TRUE(built.options.framework);
  EXPECT_EQ(built.options.framework->package, "qir-framework-next");
  EXPECT_EQ(built.options.routes.dir, "app");
  // The loaded bundle keeps its file descriptor open, and the test has to close it after each
  // load.
  close(built.options.node_modules_bundle->fd);

  // Served, the bundle's own URL path names it.
  t.serve = true;
  Loaded served = load(dir, t);
  ASSERT_TRUE(served.options.node_modules_bundle);
  EXPECT_EQ(served.options.node_modules_bundle_url, "http://localhost:3000/node_modules.1f2e3d.qir");
  EXPECT_EQ(served.options.node_modules_bundle_path, "/node_modules.1f2e3d.qir");
  close(served.options.node_modules_bundle->fd);
}

TEST(BundleOptionsLoad, ACorruptBundleIsReportedAndLeftOut) {
  qir::test::TempDir dir;
  // A header whose offset (25) leaves no container.
  dir.write("node_modules.qir", std::string("#!/usr/bin/env qir\n\n\x19\0\0\0\n", 25));
  api::TransformOptions t;
  t.bundle_path = "node_modules.qir";
  // The header is 20 + 4 + 1 = 25 bytes, the whole file. The container would start exactly at the
  // end, so decoding it finds no first byte and reports EndOfStream.
  Loaded r = load(dir, t);
  EXPECT_FALSE(r.options.node_modules_bundle);
  // "…, deleting it so you don't keep seeing this message." used to be said
  // of a file that is kept.
  EXPECT_EQ(r.printed, "error reading \"node_modules.qir\": EndOfStream; going on without it.\n");
  // The refused flag tells a bundle that exists but cannot be read from one that is missing, for
  // which it stays false.
  EXPECT_TRUE(r.options.node_modules_bundle_refused);
  EXPECT_FALSE(r.options.framework);
  EXPECT_EQ(access((dir / "node_modules.qir").c_str(), F_OK), 0);
  // The dev server says what it does without it.
  t.serve = true;
  Loaded served = load(dir, t);
  EXPECT_FALSE(served.options.node_modules_bundle);
  EXPECT_TRUE(served.printed.starts_with(
      "error reading \"node_modules.qir\": EndOfStream; the server runs without it.\n"))
      << served.printed;
}

TEST(BundleOptionsLoad, AMissingBundleIsReportedAndNoneIsLookedForWhileOneIsGenerated) {
  qir::test::TempDir dir;
  api::TransformOptions t;
  // The path is absolute here, yet the message names the file by its short name.
  t.bundle_path = dir / "node_modules.qir";
  Loaded missing = load(dir, t);
  EXPECT_EQ(missing.printed, "error opening \"node_modules.qir\": FileNotFound\n");
  EXPECT_FALSE(missing.options.node_modules_bundle);
  EXPECT_FALSE(missing.options.node_modules_bundle_refused);

  // The file is still missing; the flag alone silences the message.
  t.generate_bundle = true;
  EXPECT_EQ(load(dir, t).printed, "");
}

}  // namespace
}  // namespace qir::node_module_bundle::test
