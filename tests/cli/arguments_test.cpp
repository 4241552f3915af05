// Option handling: what each command makes of its arguments in the
// transform options, and where the handling ends the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "support/support.h"

namespace {

using namespace qir;
using cli::Arguments;
using Tag = cli::Command::Tag;
using qir::test::TempDir;

// A command line as a process would get it. The iterator reads through ptrs, which point into
// strings, so the object must outlive its iterators, and a copy would still point at the strings
// of the original.
struct Argv {
  explicit Argv(std::vector<std::string> args) : strings(std::move(args)) {
    // The program name goes in before any pointer is taken: inserting moves the strings, and a
    // short string keeps its characters inside itself, so earlier pointers would go stale.
    strings.insert(strings.begin(), "qir");
    for (auto& s : strings) ptrs.push_back(s.c_str());
  }
  clap::OsIterator iter() const { return clap::OsIterator(std::span<const char* const>(ptrs)); }
  std::vector<std::string> strings;
  std::vector<const char*> ptrs;
};

/// The option handling with its messages sent to the null device.
Result<Arguments::Handled> handle(Tag cmd, std::vector<std::string> args) {
  // This ends with the call, while the tests read the options afterwards, so the result has to own
  // its strings.
  Argv argv(std::move(args));
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto h = Arguments::handle(cmd, argv.iter(), null_fd);
  close(null_fd);
  return h;
}

// Empty when getcwd fails, as it returns null then.
std::string currentDir() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(Arguments, PairLists) {
  // A pair is split once, at ':' or '=', and the rest stays in the value: "C=x:y" gives the key
  // "C" and the value "x:y". An empty key or an empty value is accepted.
  std::vector<std::string_view> defines = {"A:1", "B=2", "C=x:y", "a=b:c", "E:", ":F"};
  auto map = Arguments::resolveDefines(defines);
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->keys, (std::vector<std::string>{"A", "B", "C", "a", "E", ""}));
  EXPECT_EQ(map->values, (std::vector<std::string>{"1", "2", "x:y", "b:c", "", "F"}));

  std::vector<std::string_view> loaders = {".js:jsx", ".svg=file", ".x:ts", ".y:tsx", ".z:css", ".j:json", ".k:js"};
  auto lmap = Arguments::resolveLoaders(loaders);
  ASSERT_TRUE(lmap.ok());
  // Extensions and loaders are parallel lists in argument order: ".svg" and file both stand at
  // position 1.
  EXPECT_EQ(lmap->extensions, (std::vector<std::string>{".js", ".svg", ".x", ".y", ".z", ".j", ".k"}));
  EXPECT_EQ(lmap->loaders, (std::vector<api::Loader>{api::Loader::jsx, api::Loader::file, api::Loader::ts,
                                                     api::Loader::tsx, api::Loader::css, api::Loader::json,
                                                     api::Loader::js}));

  // `loader` picks the function that reads the texts.
  struct Bad {
    std::vector<std::string_view> texts;
    bool loader;
    Error error;
  };
  // One bad text fails the whole list, even after a good one like "A:1". Loader names are matched
  // by case, so "JSX" is unknown. A text without a separator is reported as that, not as a missing
  // loader.
  std::vector<Bad> bad = {
      {{"A:1", "D"}, false, Error::InvalidSeparator},
      {{".js:JSX"}, true, Error::InvalidLoader},
      {{".js:"}, true, Error::InvalidLoader},
      {{".js"}, true, Error::InvalidSeparator},
      // An extension is matched with its dot.
      {{"txt:json"}, true, Error::InvalidArgument},
      {{":json"}, true, Error::InvalidArgument},
      {{".:json"}, true, Error::InvalidArgument},
  };
  for (const Bad& b : bad) {
    Error got = b.loader ? Arguments::resolveLoaders(b.texts).error() : Arguments::resolveDefines(b.texts).error();
    // The message names the last text, so a row's faulty text belongs at its end.
    EXPECT_EQ(got, b.error) << b.texts.back();
  }
}

// One entry point without -o has no output directory and is not written. Two or more get "out"
// under the working directory and are written. With -o the given text is kept as it is, and even a
// single entry point is written.
TEST(Arguments, EntryPointsOutputDirectoryAndWrite) {
  std::string out = currentDir() + "/out";
  struct Row {
    Tag cmd;
    std::vector<std::string> args;
    std::vector<std::string> entry_points;
    std::optional<std::string> output_dir;
    bool write;
  };
  // Only one command word is taken off: "build build a.ts" leaves two entry points, which brings
  // in the default "out". The automatic command takes none off, so its "build" is an entry point.
  std::vector<Row> rows = {
      {Tag::build, {"build", "a.ts"}, {"a.ts"}, std::nullopt, false},
      {Tag::build, {"b", "a.ts", "b.ts"}, {"a.ts", "b.ts"}, out, true},
      {Tag::build, {"build", "build", "a.ts"}, {"build", "a.ts"}, out, true},
      {Tag::build, {"build", "a.ts", "-o", "dist"}, {"a.ts"}, "dist", true},
      {Tag::automatic, {"a.ts", "build"}, {"a.ts", "build"}, out, true},
      {Tag::automatic, {"build"}, {"build"}, std::nullopt, false},
      {Tag::dev, {"d", "a.ts"}, {"a.ts"}, std::nullopt, false},
      {Tag::qir, {"qir", "a.ts"}, {"a.ts"}, std::nullopt, false},
      // The command word counts only as the first positional.
      {Tag::run, {"a.ts", "run"}, {"a.ts", "run"}, out, true},
  };
  for (const Row& row : rows) {
    auto h = handle(row.cmd, row.args);
    ASSERT_TRUE(h.ok()) << row.args.back() << errorName(h.error());
    EXPECT_EQ(h->options.entry_points, row.entry_points) << row.args.back();
    EXPECT_EQ(h->options.output_dir, row.output_dir) << row.args.back();
    // Compared as an optional, so a `write` left unset fails even where false is expected.
    EXPECT_EQ(h->options.write, std::optional<bool>(row.write)) << row.args.back();
  }
}

// Build takes the resolve mode it is given, in the short form, with '=' or as a separate argument,
// and is lazy by default. The dev and automatic rows ask for "disable" and still get lazy.
TEST(Arguments, PerCommandSwitches) {
  struct Row {
    Tag cmd;
    std::vector<std::string> args;
    api::ResolveMode resolve;
    bool serve;
    bool generate_bundle;
    bool router;
  };
  // Messages name the second argument, so a row needs at least two.
  std::vector<Row> rows = {
      {Tag::build, {"build", "a.ts"}, api::ResolveMode::lazy, false, false, false},
      {Tag::build, {"build", "-r", "disable", "a.ts"}, api::ResolveMode::disable, false, false, false},
      {Tag::build, {"build", "--resolve=dev", "a.ts"}, api::ResolveMode::dev, false, false, false},
      {Tag::build, {"build", "--resolve", "bundle", "a.ts"}, api::ResolveMode::bundle, false, false, false},
      {Tag::dev, {"dev", "--resolve", "disable", "--static-dir", "pub", "a.ts"}, api::ResolveMode::lazy, true, false,
       true},
      {Tag::automatic, {"--resolve", "disable", "a.ts"}, api::ResolveMode::lazy, false, false, false},
      {Tag::qir, {"qir", "a.ts"}, api::ResolveMode::lazy, false, true, false},
  };
  for (const Row& row : rows) {
    auto h = handle(row.cmd, row.args);
    ASSERT_TRUE(h.ok()) << row.args[1];
    const api::TransformOptions& o = h->options;
    EXPECT_EQ(o.resolve, std::optional<api::ResolveMode>(row.resolve)) << row.args[1];
    EXPECT_EQ(o.serve, std::optional<bool>(row.serve)) << row.args[1];
    EXPECT_EQ(o.generate_bundle, std::optional<bool>(row.generate_bundle)) << row.args[1];
    // The router settings exist only in the row with --static-dir; the other rows expect none at
    // all rather than empty ones.
    EXPECT_EQ(o.router.has_value(), row.router) << row.args[1];
    if (o.router) {
      EXPECT_EQ(o.router->static_dir, std::optional<std::string>("pub"));
    }
  }
}

// An option the command would pass over is refused, never silently
// without effect.
TEST(Arguments, OptionsACommandDoesNotReadAreRefused) {
  struct Row {
    Tag cmd;
    std::vector<std::string> args;
  };
  // Each option here is known to the parser, so the refusal depends on the command: --static-dir
  // and --server-qirfile pass for dev below, and --origin passes for build.
  const Row refused[] = {
      {Tag::build, {"build", "a.ts", "--static-dir", "pub"}},
      {Tag::automatic, {"a.ts", "--static-dir", "pub"}},
      {Tag::build, {"build", "a.ts", "--server-qirfile", "s.qir"}},
      {Tag::qir, {"qir", "a.ts", "--static-dir", "pub"}},
      {Tag::qir, {"qir", "a.ts", "--origin", "http://localhost:3000"}},
  };
  for (const Row& row : refused) {
    auto h = handle(row.cmd, row.args);
    ASSERT_FALSE(h.ok()) << row.args[2];
    EXPECT_EQ(h.error(), Error::InvalidArgument) << row.args[2];
  }
  const Row accepted[] = {
      {Tag::dev, {"dev", "a.ts", "--static-dir", "pub"}},
      {Tag::dev, {"dev", "a.ts", "--server-qirfile", "s.qir"}},
      {Tag::qir, {"qir", "a.ts", "--server-qirfile", "s.qir"}},
      {Tag::build, {"build", "a.ts", "--origin", "/app/"}},
  };
  for (const Row& row : accepted) EXPECT_TRUE(handle(row.cmd, row.args).ok()) << row.args[2];
}

// `present` tells whether the options hold JSX settings at all. The defaults of the other fields
// describe plain settings, so a row spells out only what differs, up to the last field it needs.
TEST(Arguments, JsxSettings) {
  struct Row {
    std::string name;
    Tag cmd;
    std::vector<std::string> args;
    bool present;
    bool fast_refresh = false;
    bool development = true;
    api::JsxRuntime runtime = api::JsxRuntime::automatic;
  };
  // Build keeps fast refresh on even with the switch that disables it or with --production. For
  // dev, either one turns it off. Disabling it with no other JSX option leaves dev without
  // settings, and a factory brings them back. "fallback" is another name for classic.
  std::vector<Row> rows = {
      {"build always has them", Tag::build, {"build", "a.ts", "--disable-react-fast-refresh"}, true, true},
      {"production build", Tag::build, {"build", "a.ts", "--production"}, true, true, false},
      {"jsx production build", Tag::build, {"build", "a.ts", "--jsx-production"}, true, true, false},
      {"classic", Tag::build, {"build", "a.ts", "--jsx-runtime", "classic"}, true, true, true, api::JsxRuntime::classic},
      {"fallback", Tag::automatic, {"a.ts", "--jsx-runtime=fallback"}, true, true, true, api::JsxRuntime::classic},
      {"dev", Tag::dev, {"dev", "a.ts"}, true, true},
      {"dev without fast refresh", Tag::dev, {"dev", "a.ts", "--disable-react-fast-refresh"}, false},
      {"dev without fast refresh, with a factory", Tag::dev,
       {"dev", "a.ts", "--disable-react-fast-refresh", "--jsx-factory", "h"}, true, false},
      {"dev production", Tag::dev, {"dev", "a.ts", "--production"}, true, false, false},
      {"qir production", Tag::qir, {"qir", "a.ts", "--jsx-production"}, true, false, false},
  };
  for (const Row& row : rows) {
    auto h = handle(row.cmd, row.args);
    ASSERT_TRUE(h.ok()) << row.name;
    const auto& jsx = h->options.jsx;
    // This must stop the test on a mismatch, since the lines below read through the optional.
    ASSERT_EQ(jsx.has_value(), row.present) << row.name;
    if (!jsx) continue;
    EXPECT_EQ(jsx->react_fast_refresh, row.fast_refresh) << row.name;
    EXPECT_EQ(jsx->development, row.development) << row.name;
    EXPECT_EQ(jsx->runtime, row.runtime) << row.name;
  }

  auto named = handle(Tag::build, {"build", "a.ts", "--jsx-factory", "h", "--jsx-fragment", "F",
                                   "--jsx-import-source", "preact"});
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->options.jsx->factory, "h");
  EXPECT_EQ(named->options.jsx->fragment, "F");
  EXPECT_EQ(named->options.jsx->import_source, "preact");
  // Runtime names are matched by case, and a wrong one is returned as an error. A wrong platform
  // or resolve mode ends the run with status 1 instead, as the last test shows.
  EXPECT_EQ(handle(Tag::dev, {"dev", "a.ts", "--jsx-runtime", "Classic"}).error(), Error::InvalidJSXRuntime);
}

TEST(Arguments, FrameworkPlatformAndLists) {
  // A repeated -e adds to the list instead of replacing it. --production also reaches the
  // framework, whose development flag becomes false.
  auto h = handle(Tag::dev, {"dev", "--use", "next", "--production", "--platform", "node", "-e", "react", "-e",
                             "react-dom", "--inject", "i.js", "--main-fields", "module", "--extension-order", ".ts",
                             "--origin", "http://localhost:3000/"});
  ASSERT_TRUE(h.ok());
  const api::TransformOptions& o = h->options;
  ASSERT_TRUE(o.framework.has_value());
  EXPECT_EQ(o.framework->package, std::optional<std::string>("next"));
  EXPECT_EQ(o.framework->development, std::optional<bool>(false));
  EXPECT_EQ(o.platform, std::optional<api::Platform>(api::Platform::node));
  EXPECT_EQ(o.external, (std::vector<std::string>{"react", "react-dom"}));
  EXPECT_EQ(o.inject, (std::vector<std::string>{"i.js"}));
  EXPECT_EQ(o.main_fields, (std::vector<std::string>{"module"}));
  EXPECT_EQ(o.extension_order, (std::vector<std::string>{".ts"}));
  EXPECT_EQ(o.origin, std::optional<std::string>("http://localhost:3000/"));
  // --use alone is something to build.
  EXPECT_TRUE(o.entry_points.empty());

  // Without their options, platform and framework stay unset, while the defines and loaders are
  // present even when nothing was given; the defines are then an empty list.
  auto plain = handle(Tag::build, {"build", "a.ts"});
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->options.platform.has_value());
  EXPECT_FALSE(plain->options.framework.has_value());
  ASSERT_TRUE(plain->options.define.has_value());
  EXPECT_TRUE(plain->options.define->keys.empty());
  ASSERT_TRUE(plain->options.loaders.has_value());
}

// With no --qirfile, the working directory is searched for "node_modules.qir" and
// "node_modules.server.qir". The first is a link here, and the options must name the file it leads
// to.
TEST(Arguments, WorkingDirectoryAndBundleFiles) {
  TempDir dir;
  dir.write("real/bundle.qir", "x");
  dir.symlink(dir / "real/bundle.qir", "node_modules.qir");
  dir.write("node_modules.server.qir", "y");
  dir.mkdir("empty");

  auto linked = handle(Tag::build, {"build", "--cwd", dir.path(), "a.ts"});
  ASSERT_TRUE(linked.ok());
  EXPECT_EQ(linked->options.working_dir, std::optional<std::string>(dir.path()));
  EXPECT_EQ(linked->options.bundle_path, std::optional<std::string>(dir / "real/bundle.qir"));
  EXPECT_EQ(linked->options.server_bundle_path, std::optional<std::string>(dir / "node_modules.server.qir"));

  // The working directory is normalized: "empty/../empty/" becomes "empty" without the trailing
  // '/'. An explicit --qirfile is kept as written although no such file was made, and with no
  // default server file in that directory its path stays unset.
  auto none = handle(Tag::build, {"build", "--cwd", dir / "empty/../empty/", "a.ts", "--qirfile", "missing.qir"});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->options.working_dir, std::optional<std::string>(dir / "empty"));
  EXPECT_EQ(none->options.bundle_path, std::optional<std::string>("missing.qir"));
  EXPECT_FALSE(none->options.server_bundle_path.has_value());

  // A relative --cwd is taken from the process's directory, which stays.
  std::string before = currentDir();
  // The directory need not exist: the expected path is the process's directory joined with the
  // given text.
  auto relative = handle(Tag::build, {"build", "--cwd", "some/where", "a.ts"});
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(relative->options.working_dir, std::optional<std::string>(before + "/some/where"));
  EXPECT_EQ(currentDir(), before);

  // A default bundle file in the working directory is something to run on.
  auto bundled = handle(Tag::dev, {"dev", "--cwd", dir.path()});
  ASSERT_TRUE(bundled.ok());
  EXPECT_EQ(bundled->end, Arguments::End::none);
}

// The handling ends in one of three ways: an error for the caller to report, an `end` that tells
// the caller to show the help text or to exit with a status, or End::none to carry on.
TEST(Arguments, WhereTheHandlingEnds) {
  TempDir dir;
  // An empty directory, so that no default bundle file counts as something to run on in the first
  // two rows.
  std::string cwd = dir.mkdir("empty");
  struct Row {
    std::string name;
    Tag cmd;
    std::vector<std::string> args;
    std::optional<Error> error;
    Arguments::End end = Arguments::End::none;
    int status = 0;
  };
  // With nothing to do, the automatic command asks for the help text while build fails. Asking for
  // help exits with 0; an unknown platform or resolve value, or a tsconfig file that is not there,
  // exits with 1. "Node" is unknown because platform names are matched by case.
  std::vector<Row> rows = {
      {"automatic with nothing", Tag::automatic, {"--cwd", cwd}, std::nullopt, Arguments::End::help_text},
      {"build with nothing", Tag::build, {"build", "--cwd", cwd}, Error::MissingEntryPoint},
      {"help", Tag::build, {"build", "-h"}, std::nullopt, Arguments::End::exit, 0},
      {"platform", Tag::build, {"build", "a.ts", "--platform", "Node"}, std::nullopt, Arguments::End::exit, 1},
      {"resolve", Tag::build, {"build", "a.ts", "--resolve", "x"}, std::nullopt, Arguments::End::exit, 1},
      {"tsconfig", Tag::run, {"run", "a.ts", "--tsconfig-override", dir / "none.json"}, std::nullopt,
       Arguments::End::exit, 1},
      {"summary outside the automatic command", Tag::build, {"build", "a.ts", "--summary"}, Error::InvalidArgument},
      {"parse error", Tag::dev, {"dev", "-q"}, Error::InvalidArgument},
  };
  for (const Row& row : rows) {
    auto h = handle(row.cmd, row.args);
    // A failed result has no end or status to compare, so the row is finished here.
    if (row.error) {
      ASSERT_FALSE(h.ok()) << row.name;
      EXPECT_EQ(h.error(), *row.error) << row.name;
      continue;
    }
    ASSERT_TRUE(h.ok()) << row.name;
    EXPECT_EQ(h->end, row.end) << row.name;
    EXPECT_EQ(h->exit_status, row.status) << row.name;
  }

  // The same switch that build refuses above is accepted by the automatic command and recorded in
  // the result itself, not in the transform options.
  auto summary = handle(Tag::automatic, {"x.qir", "--summary"});
  ASSERT_TRUE(summary.ok());
  EXPECT_TRUE(summary->summary);
}

}  // namespace
