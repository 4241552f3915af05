// Two builds in one process: each bundler has its own file system on its
// own project, so neither reads the other's files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bundler/bundler.h"
#include "bundler/transformer.h"
#include "fs/output_writer.h"
#include "logger/logger.h"
#include "support/support.h"

using namespace qir;

namespace {

struct Build {
  test::TempDir project;
  logger::Log log{logger::LogLevel::warn};
  std::unique_ptr<const bundler::BuildSession> session;
  std::unique_ptr<bundler::Bundler> bundler;
  std::vector<options::OutputFile> built;
  std::unique_ptr<fs::OutputWriter> writer = fs::OutputWriter::inMemory();
};

/// The build's session on the project at `dir` and its bundler (made, not
/// yet built).
void open(Build& build, const std::string& dir) {
  api::TransformOptions args;
  args.working_dir = dir;
  args.resolve = api::ResolveMode::dev;
  args.entry_points = {"./index.js"};
  auto made = bundler::BuildSession::Setup::begin(build.log, args, options::OptionsUse::build, true);
  ASSERT_TRUE(made.ok()) << errorName(made.error());
  build.session = std::move(*made).finish();
  auto bundler = bundler::Bundler::make(*build.session, build.log);
  ASSERT_TRUE(bundler.ok()) << errorName(bundler.error());
  build.bundler = std::move(*bundler);
}

/// A project whose entry point imports a module that says `word`, and its
/// bundler.
void prepare(Build& build, const std::string& word) {
  build.project.write("index.js", "import {word} from './lib/word.js';\nconsole.log(word);\n");
  build.project.write("lib/word.js", "export const word = '" + word + "';\n");
  open(build, build.project.path());
}

/// Every output of the build, joined.
std::string outputs(const Build& build) {
  std::string all;
  for (const options::OutputFile& out : build.built) {
    auto contents = build.writer->contentsOf(out.path.text);
    if (contents) all += std::string(out.path.text) + ":\n" + std::string(*contents);
  }
  return all;
}

}  // namespace

TEST(TwoBuilds, BundlersOnTwoProjectsLiveInOneProcess) {
  Build first, second;
  prepare(first, "first");
  prepare(second, "second");
  ASSERT_TRUE(first.bundler && second.bundler);
  EXPECT_NE(first.session->fs().top_level_dir, second.session->fs().top_level_dir);
  // Both made before either builds: each keeps its own working directory.
  for (Build* build : {&first, &second}) {
    ASSERT_EQ(build->bundler->enqueueEntryPoints({"./index.js"}), 1u);
    ASSERT_TRUE(build->bundler->processResolveQueue(*build->writer).ok());
    build->built = build->bundler->takeOutputFiles();
    EXPECT_EQ(build->log.errors, 0u);
  }
  const std::string one = outputs(first), two = outputs(second);
  EXPECT_NE(one.find("\"first\""), std::string::npos) << one;
  EXPECT_EQ(one.find("\"second\""), std::string::npos) << one;
  EXPECT_NE(two.find("\"second\""), std::string::npos) << two;
  EXPECT_EQ(two.find("\"first\""), std::string::npos) << two;
}

// A second session on a project reads the project as it is now, not as a
// session before it found it: a file added to a directory the first build
// listed is found.
TEST(TwoBuilds, ALaterSessionSeesFilesAddedSinceAnEarlierOne) {
  Build first;
  prepare(first, "first");
  ASSERT_EQ(first.bundler->enqueueEntryPoints({"./index.js"}), 1u);
  ASSERT_TRUE(first.bundler->processResolveQueue(*first.writer).ok());
  ASSERT_EQ(first.log.errors, 0u);

  first.project.write("lib/added.js", "export const word = 'added';\n");
  first.project.write("index.js", "import {word} from './lib/added.js';\nconsole.log(word);\n");
  Build again;
  open(again, first.project.path());
  ASSERT_TRUE(again.bundler);
  ASSERT_EQ(again.bundler->enqueueEntryPoints({"./index.js"}), 1u);
  ASSERT_TRUE(again.bundler->processResolveQueue(*again.writer).ok());
  again.built = again.bundler->takeOutputFiles();
  EXPECT_EQ(again.log.errors, 0u);
  const std::string all = outputs(again);
  EXPECT_NE(all.find("\"added\""), std::string::npos) << all;
}

// Two transforms in one process, each on its own working directory: each
// reads its project and names its own files (the transform once took the
// process file system, which kept the first directory it was given).
TEST(TwoTransforms, EachNamesItsOwnProject) {
  test::TempDir first, second;
  for (const test::TempDir* project : {&first, &second}) {
    logger::Log log(logger::LogLevel::warn);
    project->write("a.ts", "export const x: number = 1;\n");
    api::TransformOptions args;
    args.working_dir = project->path();
    args.resolve = api::ResolveMode::disable;
    args.entry_points = {"./a.ts"};
    args.output_dir = *project / "out";
    // Its messages name the working directory's tsconfig.json.
    args.tsconfig_override = "{ \"compilerOptions\": ";
    auto result = bundler::Transformer::transformEntryPoints(log, args);
    ASSERT_TRUE(result.ok()) << errorName(result.error());
    ASSERT_FALSE(log.msgs.empty());
    bool names_own = false;
    for (const logger::Msg& msg : log.msgs) {
      if (msg.data.location) names_own |= msg.data.location->file == *project / "tsconfig.json";
    }
    EXPECT_TRUE(names_own) << project->path();
    auto out = test::readFile(*project / "out/a.js");
    ASSERT_TRUE(out.has_value());
    EXPECT_NE(out->find("export const x = 1"), std::string::npos) << *out;
  }
}
