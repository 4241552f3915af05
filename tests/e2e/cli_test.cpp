// The qir command line as a user meets it: help, the command words, the
// option listing, every argument-parser error, invalid option values and
// the colour decision, each checked on standard output, standard error and
// the exit status of the built executable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using qir::test::RunOptions;
using qir::test::runQir;
using qir::test::TempDir;

// `dir` is only the last component of the working directory, put between the quotes of the init
// line; the rest is fixed. A run in `/` therefore expects `helpText("")`, and one in `srv/web/my
// site` expects `helpText("my site")`. The text carries no colour, so a coloured run has to pass
// through `stripEscapes` before it is compared.
std::string helpText(const std::string& dir) {
  return "Qir: a fast bundler & transpiler for web software.\n"
         "\n"
         "  init                           Setup Qir in \"" + dir + "\"\n"
         "  dev      ./a.ts ./b.jsx        Start a Qir Dev Server\n"
         "* build    ./a.ts ./b.jsx        Make JavaScript-like code runnable & bundle CSS\n"
         "  qir      ./a.ts ./b.jsx        Bundle dependencies of input files into a .qir\n"
         "  run      ./a.ts                Run a JavaScript-like file with Qir.js\n"
         "  discord                        Open Qir's Discord server\n"
         "  help                           Print this help menu\n";
}

// Each row is a tab, the option padded to 32 characters, a tab and the description. The width is
// that of the longest entry, `--disable-react-fast-refresh` with its four leading spaces, so a
// longer option would shift the padding of every row. The last row holds a no-break space, which
// an ordinary space would not match. The cases expect this listing on standard error, whereas the
// help menu goes to standard output.
const std::string kListing =
    "\t-r, --resolve <STR>             \tDetermine import/require behavior. \"disable\" ignores. \"dev\" bundles node_modules and builds everything else as independent entry points\n"
    "\t-h, --help                      \tDisplay this help and exit.\n"
    "\t-d, --define <STR>...           \tSubstitute K:V while parsing, e.g. --define process.env.NODE_ENV:development\n"
    "\t-l, --loader <STR>...           \tParse files with .ext:loader, e.g. --loader .js:jsx. Valid loaders: jsx, js, ts, tsx, json, css, file\n"
    "\t-o, --outdir <STR>              \tSave output to directory (default: \"out\" if none provided and multiple entry points passed)\n"
    "\t-e, --external <STR>...         \tExclude module from transpilation (can use * wildcards). ex: -e react\n"
    "\t-i, --inject <STR>...           \tInject module at the top of every file\n"
    "\t    --cwd <STR>                 \tAbsolute path to resolve files & entry points from. This just changes the process' cwd.\n"
    "\t    --use <STR>                 \tChoose a framework, e.g. \"--use next\". It checks first for a package named \"qir-framework-packagename\" and then \"packagename\".\n"
    "\t    --origin <STR>              \tRewrite import paths to start with --origin. Default: \"/\"\n"
    "\t    --static-dir <STR>          \tTop-level directory for .html files, fonts or anything external. Defaults to \"<cwd>/public\", to match create-react-app and Next.js\n"
    "\t    --extension-order <STR>...  \tdefaults to: .tsx,.ts,.jsx,.js,.json\n"
    "\t    --tsconfig-override <STR>   \tLoad tsconfig from path instead of cwd/tsconfig.json\n"
    "\t    --platform <STR>            \t\"browser\" or \"node\". Defaults to \"browser\"\n"
    "\t    --main-fields <STR>...      \tMain fields to lookup in package.json. Defaults to --platform dependent\n"
    "\t    --disable-react-fast-refresh\tDisable React Fast Refresh\n"
    "\t    --jsx-factory <STR>         \tChanges the function called when compiling JSX elements using the classic JSX runtime\n"
    "\t    --jsx-fragment <STR>        \tChanges the function called when compiling JSX fragments using the classic JSX runtime\n"
    "\t    --jsx-import-source <STR>   \tDeclares the module specifier to be used for importing the jsx and jsxs factory functions. Default: \"react\"\n"
    "\t    --jsx-runtime <STR>         \t\"automatic\" (default) or \"classic\"\n"
    "\t    --jsx-production            \tUse jsx instead of jsxDEV (default) for the automatic runtime\n"
    "\t    --qirfile <STR>             \tUse a .qir file (default: node_modules.qir)\n"
    "\t    --server-qirfile <STR>      \tUse a .server.qir file (default: node_modules.server.qir)\n"
    "\t    --script-memory <STR>       \tMemory the server scripts may use, in MiB; a request that goes over is stopped with a 500 (default: 1024)\n"
    "\t    --script-time <STR>         \tProcessor time a request's server script may take, in seconds; one that takes longer is stopped with a 500 (default: 5)\n"
    "\t    --production                \t\u00a0         [work in progress] generate production code\n";

/// One run of qir: arguments, where it runs, and everything it must print.
struct Case {
  // Printed only when an expectation fails, to tell which row of the table is at fault.
  std::string name;
  // Empty means that qir is started with no arguments at all.
  std::vector<std::string> args;
  // Compared whole, as `err` is, so an empty string demands that the stream stays silent.
  std::string out;
  std::string err;
  int status;
};

/// Runs every case in a fresh folder named "site" (so the help's init line
/// names it) and compares all three results exactly.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Created inside the loop so that nothing one run leaves behind can affect the next. The
    // folder starts without any source files, so a case that names `a.ts` passes without that file
    // existing.
    TempDir dir;
    std::string cwd = dir.mkdir("site");
    auto r = runQir(c.args, {.cwd = cwd});
    // The three checks are EXPECT and not ASSERT, so a wrong output still lets the error text and
    // the status be reported, and the remaining cases still run.
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

// `help` and `init` accept whatever follows them: `init --minify` succeeds, although `build
// --minify` is an invalid argument. `--help` is an option instead, so it goes through the parser
// and prints the listing. It still comes before the checks of option values, which is why
// `--platform bogus` after it does no harm.
TEST(CliCommands, WordsAndHelp) {
  // Without a command word, options alone lead to the help, while a `.qir` name is opened as a
  // bundle. After `--`, the word `--x` counts as an entry point; with nothing after `--` the list
  // of entry points is empty and `run` fails with MissingEntryPoint.
  runCases({
      {"no arguments shows the help", {}, helpText("site"), "", 0},
      {"help", {"help"}, helpText("site"), "", 0},
      {"help ignores what follows", {"help", "--bogus", "-x"}, helpText("site"), "", 0},
      {"init does nothing", {"init"}, "", "", 0},
      {"init ignores its arguments", {"init", "--minify"}, "", "", 0},
      {"--help lists the options", {"--help"}, "", kListing, 0},
      {"-h lists the options", {"-h"}, "", kListing, 0},
      {"build --help", {"build", "--help", "a.ts"}, "", kListing, 0},
      {"dev --help", {"dev", "--help"}, "", kListing, 0},
      {"help wins over a later bad value", {"build", "--help", "--platform", "bogus"}, "", kListing, 0},
      {"run", {"run", "a.ts"}, "", "nOt iMpLeMeNtEd yEt\n", 0},
      {"r is run", {"r", "a.ts", "b.ts"}, "", "nOt iMpLeMeNtEd yEt\n", 0},
      {"run without entry points", {"run"}, "", "error: MissingEntryPoint\n", 1},
      {"build without entry points", {"build"}, "",
       "qir build needs an entry point to build: qir build src/index.ts --outdir out\nerror: MissingEntryPoint\n", 1},
      {"b without entry points", {"b"}, "",
       "qir build needs an entry point to build: qir build src/index.ts --outdir out\nerror: MissingEntryPoint\n", 1},
      {"qir without entry points", {"qir"}, "", "error: MissingEntryPoint\n", 1},
      {"options alone show the help", {"--platform", "node"}, helpText("site"), "", 0},
      {"a bundle file that is missing", {"missing.qir"}, "", "error: FileNotFound\n", 1},
      {"-- ends the options", {"run", "--", "--x"}, "", "nOt iMpLeMeNtEd yEt\n", 0},
      {"a lone -- is dropped", {"run", "--"}, "", "error: MissingEntryPoint\n", 1},
  });
}

TEST(CliCommands, HelpNamesTheWorkingDirectory) {
  // The root directory has no last component, so the init line shows an empty pair of quotes. This
  // run reaches the help without arguments and the one below through the `help` word, so both ways
  // must name the directory.
  auto root = runQir({}, {.cwd = "/"});
  EXPECT_EQ(root.out, helpText(""));
  EXPECT_EQ(root.status, 0);

  TempDir dir;
  // Only `my site` may appear in the help, with its space unescaped and without the parent
  // folders.
  std::string deep = dir.mkdir("srv/web/my site");
  auto named = runQir({"help"}, {.cwd = deep});
  EXPECT_EQ(named.out, helpText("my site"));
}

// Every row ends with status 1, nothing on standard output and two lines on standard error: a
// sentence naming the argument, then the error name. The argument is named without its value, so
// `--minify=true` is reported as `--minify`. In a group of short options just the offending letter
// is named: `-hx` accepts `h` and reports `-x`. Parsing covers the whole command line before
// `--help` takes effect, so `--help -q` fails.
TEST(CliArguments, ParserErrors) {
  runCases({
      {"flag with a value", {"build", "--help=yes"}, "", "The argument '--help' does not take a value\nerror: DoesntTakeValue\n", 1},
      {"short flag with a value", {"build", "-h=1"}, "", "The argument '-h' does not take a value\nerror: DoesntTakeValue\n", 1},
      {"flag in a group with a value", {"build", "a.ts", "-hh=1"}, "", "The argument '-h' does not take a value\nerror: DoesntTakeValue\n", 1},
      {"long option without its value", {"build", "a.ts", "--outdir"}, "", "The argument '--outdir' requires a value but none was supplied\nerror: MissingValue\n", 1},
      {"short option without its value", {"build", "a.ts", "-o"}, "", "The argument '-o' requires a value but none was supplied\nerror: MissingValue\n", 1},
      {"list option without its value", {"dev", "a.ts", "--define"}, "", "The argument '--define' requires a value but none was supplied\nerror: MissingValue\n", 1},
      {"unknown short option", {"build", "-x"}, "", "Invalid argument '-x'\nerror: InvalidArgument\n", 1},
      {"unknown letter after a flag", {"build", "-hx"}, "", "Invalid argument '-x'\nerror: InvalidArgument\n", 1},
      {"unknown long option", {"build", "--minify", "a.ts"}, "", "Invalid argument '--minify'\nerror: InvalidArgument\n", 1},
      {"unknown long option with a value", {"build", "a.ts", "--minify=true"}, "", "Invalid argument '--minify'\nerror: InvalidArgument\n", 1},
      {"unknown long option, automatic", {"a.ts", "--watch"}, "", "Invalid argument '--watch'\nerror: InvalidArgument\n", 1},
      {"--summary outside bundle printing", {"build", "a.ts", "--summary"}, "", "Invalid argument '--summary'\nerror: InvalidArgument\n", 1},
      {"--summary with a source file", {"a.ts", "--summary"}, "", "Invalid argument '--summary'\nerror: InvalidArgument\n", 1},
      {"errors come before --help", {"--help", "-q"}, "", "Invalid argument '-q'\nerror: InvalidArgument\n", 1},
  });
}

// Accepted values are shown through `run`, which reaches its fixed message and status 0 once the
// options have passed, without needing `a.ts` to exist. `run` does not check `--resolve`, so a
// bogus value passes there and fails in `build`.
TEST(CliArguments, OptionValues) {
  // A short option takes its value attached, after `=` or as the next argument: `-dA:1`, `-d=C`
  // and `-d B=2` give `A:1`, `C` and `B=2`. Pairs split at `:` or `=`, so `.svg=image` has the
  // loader name `image`. Defines are checked before loaders: with both `.js:bad` and `D` wrong,
  // the message is about `D` even though the loader came first.
  runCases({
      {"platform is case-sensitive", {"build", "--platform", "Node", "a.ts"}, "",
       "Error while parsing arguments: InvalidPlatform\n--platform \"Node\" is none of its values: browser and node\n", 1},
      {"platform in dev", {"dev", "--platform=mainframe", "a.ts"}, "",
       "Error while parsing arguments: InvalidPlatform\n--platform \"mainframe\" is none of its values: browser and "
       "node\n", 1},
      {"platform node is fine", {"run", "--platform", "node", "a.ts"}, "", "nOt iMpLeMeNtEd yEt\n", 0},
      {"platform browser is fine", {"run", "--platform", "browser", "a.ts"}, "", "nOt iMpLeMeNtEd yEt\n", 0},
      {"resolve value in build", {"build", "--resolve", "bogus", "a.ts"}, "",
       "Error while parsing arguments: InvalidResolveOption\n--resolve \"bogus\" is none of its values: disable, lazy, "
       "dev and bundle\n", 1},
      {"resolve short form", {"b", "-rDisable", "a.ts"}, "",
       "Error while parsing arguments: InvalidResolveOption\n--resolve \"Disable\" is none of its values: disable, "
       "lazy, dev and bundle\n", 1},
      {"resolve is ignored by run", {"run", "--resolve", "bogus", "a.ts"}, "", "nOt iMpLeMeNtEd yEt\n", 0},
      {"jsx runtime unknown", {"build", "--jsx-runtime", "classical", "a.ts"}, "", "error: InvalidJSXRuntime\n", 1},
      {"jsx runtime in dev", {"dev", "--jsx-runtime=Automatic", "a.ts"}, "", "error: InvalidJSXRuntime\n", 1},
      {"jsx runtime classic", {"run", "--jsx-runtime", "classic", "a.ts"}, "", "nOt iMpLeMeNtEd yEt\n", 0},
      {"jsx runtime fallback", {"run", "--jsx-runtime", "fallback", "a.ts"}, "", "nOt iMpLeMeNtEd yEt\n", 0},
      {"jsx runtime automatic", {"run", "--jsx-runtime", "automatic", "a.ts"}, "", "nOt iMpLeMeNtEd yEt\n", 0},
      {"loader name is case-sensitive", {"build", "--loader", ".js:JSX", "a.ts"}, "",
       "--loader \".js:JSX\": \"JSX\" is no loader; the loaders are jsx, js, ts, tsx, json, css and file\n"
       "error: InvalidLoader\n", 1},
      {"loader name unknown", {"build", "-l", ".ts:ts", "-l", ".svg=image", "a.ts"}, "",
       "--loader \".svg=image\": \"image\" is no loader; the loaders are jsx, js, ts, tsx, json, css and file\n"
       "error: InvalidLoader\n", 1},
      {"loader name empty, in dev", {"dev", "--loader=.svg:", "a.ts"}, "",
       "--loader \".svg:\": \"\" is no loader; the loaders are jsx, js, ts, tsx, json, css and file\n"
       "error: InvalidLoader\n", 1},
      {"loader without separator", {"build", "--loader", ".js", "a.ts"}, "",
       "--loader \".js\" has no \":\" or \"=\": it takes .EXT:LOADER (for example .txt:file)\nerror: InvalidSeparator\n",
       1},
      {"loader extension without its dot", {"build", "--loader", "txt:json", "a.ts"}, "",
       "--loader \"txt:json\": its extension starts with a dot and names one (for example .txt:file)\n"
       "error: InvalidArgument\n", 1},
      {"loader without an extension", {"dev", "--loader=:json", "a.ts"}, "",
       "--loader \":json\": its extension starts with a dot and names one (for example .txt:file)\n"
       "error: InvalidArgument\n", 1},
      {"loader pairs", {"run", "-l", ".js:jsx", "--loader=.svg=file", "a.ts"}, "", "nOt iMpLeMeNtEd yEt\n", 0},
      {"define without separator", {"build", "--define", "D", "a.ts"}, "",
       "--define \"D\" has no \":\" or \"=\": it takes NAME:VALUE (or NAME=VALUE)\nerror: InvalidSeparator\n", 1},
      {"a bad define among good ones", {"build", "-dA:1", "-d", "B=2", "-d=C", "a.ts"}, "",
       "--define \"C\" has no \":\" or \"=\": it takes NAME:VALUE (or NAME=VALUE)\nerror: InvalidSeparator\n", 1},
      {"define pairs", {"run", "-dA:1", "--define", "B=2", "--define=C=x:y", "a.ts"}, "", "nOt iMpLeMeNtEd yEt\n", 0},
      {"define before loader", {"build", "--loader", ".js:bad", "--define", "D", "a.ts"}, "",
       "--define \"D\" has no \":\" or \"=\": it takes NAME:VALUE (or NAME=VALUE)\nerror: InvalidSeparator\n", 1},
  });
}

// The override names a file that must be readable, whatever the command. When reading fails, the
// message is the whole of standard error: it has no final newline and no `error:` line after it,
// unlike the failures in the other tables.
TEST(CliArguments, TsconfigOverride) {
  TempDir dir;
  dir.write("tsconfig.json", "{}");
  // Holds no `tsconfig.json` of its own. It serves both as a directory given in place of a file
  // and as a `--cwd` from which the relative name cannot be found.
  dir.mkdir("folder");
  struct Row {
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  // The last row is the one that proves which directory counts: qir is started where
  // `tsconfig.json` exists, yet `--cwd` points at `folder`, so the same relative name must give
  // FileNotFound.
  std::vector<Row> rows = {
      {{"build", "--tsconfig-override", "missing.json", "a.ts"},
       "Error reading file \"missing.json\" for tsconfig.json: FileNotFound", 1},
      // The file is read before --help is looked at.
      {{"build", "--help", "--tsconfig-override=missing.json"},
       "Error reading file \"missing.json\" for tsconfig.json: FileNotFound", 1},
      {{"dev", "--tsconfig-override", "folder", "a.ts"}, "Error reading file \"folder\" for tsconfig.json: IsDir", 1},
      {{"run", "--tsconfig-override", "tsconfig.json", "a.ts"}, "nOt iMpLeMeNtEd yEt\n", 0},
      // Relative to --cwd, not to the process's directory.
      {{"run", "--cwd", dir.path(), "--tsconfig-override", "tsconfig.json", "a.ts"}, "nOt iMpLeMeNtEd yEt\n", 0},
      {{"run", "--cwd", dir / "folder", "--tsconfig-override", "tsconfig.json", "a.ts"},
       "Error reading file \"tsconfig.json\" for tsconfig.json: FileNotFound", 1},
  };
  for (const Row& row : rows) {
    auto r = runQir(row.args, {.cwd = dir.path()});
    // The third argument serves as the label, since the rows have no name; a new row therefore
    // needs at least three arguments. In the present rows it is the tsconfig path, the joined
    // option or the `--cwd` folder.
    EXPECT_EQ(r.err, row.err) << row.args[2];
    EXPECT_EQ(r.status, row.status) << row.args[2];
    EXPECT_EQ(r.out, "");
  }
}

/// Removes ANSI escape sequences (ESC [ ... m).
std::string stripEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The length test comes before `s[i + 1]` is read, so an escape character at the very end is
    // treated as ordinary text.
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t m = s.find('m', i);
      // Without a closing `m` the escape character is kept, so a sequence that was cut short makes
      // the comparison fail instead of vanishing.
      if (m != std::string::npos) {
        // Leaves `i` on the `m`; the loop's increment then steps past it, so the `m` is not copied
        // either.
        i = m;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Colour needs a terminal on standard error and a TERM that is not exactly `dumb`. The match is
// whole and case-sensitive: `DUMB`, `dumb2`, an empty TERM and an unset one all keep the colours,
// while a pipe loses them even with `xterm`.
TEST(CliColors, OnlyWhenStandardErrorIsATerminal) {
  struct Row {
    std::string name;
    bool terminal;
    // An empty string and nullopt are separate cases: the first sets TERM to nothing, the second
    // takes it out of the environment.
    std::optional<std::string> term;  // nullopt: unset
    bool colors;
  };
  std::vector<Row> rows = {
      {"terminal, xterm", true, "xterm-256color", true},
      {"terminal, TERM unset", true, std::nullopt, true},
      {"terminal, TERM dumb", true, "dumb", false},
      {"terminal, TERM DUMB", true, "DUMB", true},
      {"terminal, TERM dumb2", true, "dumb2", true},
      {"terminal, TERM empty", true, "", true},
      {"pipe, xterm", false, "xterm", false},
  };
  for (const Row& row : rows) {
    TempDir dir;
    std::string cwd = dir.mkdir("site");
    RunOptions options{.cwd = cwd, .pseudoTerminalStderr = row.terminal};
    if (row.term) {
      options.env["TERM"] = *row.term;
    } else {
      // The variable has to be removed explicitly, as the shell or build machine that runs the
      // tests may have a TERM of its own that would decide the result.
      options.unsetEnv.push_back("TERM");
    }
    // The help goes to standard output, a pipe here: the decision follows
    // standard error alone.
    auto help = runQir({"help"}, options);
    EXPECT_EQ(help.status, 0) << row.name;
    // Colouring may add escapes but must not change a character or the column alignment of the
    // text.
    EXPECT_EQ(stripEscapes(help.out), helpText("site")) << row.name;
    // Compares two truth values, so the check works both ways: escapes must be present in the
    // coloured rows and absent in the others.
    EXPECT_EQ(help.out.find('\x1b') != std::string::npos, row.colors) << row.name;
    if (row.colors) {
      // The padding belongs inside the coloured span: `build` and four spaces fill the
      // nine-character command column before the reset. Codes 1 and 36 are bold and cyan, and 35
      // below is magenta.
      EXPECT_NE(help.out.find("\x1b[1m\x1b[36mbuild    \x1b[0m"), std::string::npos) << row.name;
      EXPECT_NE(help.out.find("\x1b[35m.qir\x1b[0m"), std::string::npos) << row.name;
    }

    // This message goes to standard error itself, so it checks the stream the decision is based
    // on, where the help above checked the other one.
    auto run = runQir({"run", "a.ts"}, options);
    EXPECT_EQ(stripEscapes(run.err), "nOt iMpLeMeNtEd yEt\n") << row.name;
    EXPECT_EQ(run.err.find("\x1b[31mnOt\x1b[0m") != std::string::npos, row.colors) << row.name;
  }
}

// Puts a fake `xdg-open` first on PATH, so no browser starts and the call can be inspected. The
// second half checks that an opener is found only through a PATH entry that is neither relative
// nor empty.
TEST(CliDiscord, OpensThePageWithTheDesktopOpener) {
  TempDir dir;
  std::string bin = dir.mkdir("bin");
  // A stand-in opener that records its argument and whether its standard
  // streams are the null device.
  std::string record = dir / "opened.txt";
  // The script writes its first argument to the record, then `null` if its standard input is
  // `/dev/null`. The noise on both output streams must not show up in qir's own output, and the
  // exit status 3 must not become qir's. The record's path stands in single quotes in the script,
  // so it must not contain one itself.
  dir.write("bin/xdg-open",
            "#!/bin/sh\n"
            "{ echo \"$1\"; [ \"$(readlink /proc/self/fd/0)\" = /dev/null ] && echo null; } > '" + record + "'\n"
            "echo noise; echo noise >&2\n"
            "exit 3\n");
  // The opener can only be started as a program if its execute bits are set.
  chmod((bin + "/xdg-open").c_str(), 0755);
  // A second opener, directly in the working directory, that would succeed. If qir searched the
  // current directory for an empty PATH entry, it would find this one and the run would end with
  // status 0 instead of FileNotFound.
  dir.write("xdg-open", "#!/bin/sh\nexit 0\n");
  chmod((dir / "xdg-open").c_str(), 0755);

  // `bin` comes first so that the fake wins over an installed `xdg-open`. The system folders
  // follow because the script itself needs PATH to find `readlink`.
  auto found = runQir({"discord"}, {.cwd = dir.path(), .env = {{"PATH", bin + ":/usr/bin:/bin"}}});
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out, "");
  EXPECT_EQ(found.err, "");
  // Read as soon as the run has returned, so the opener must have written its record by then.
  auto opened = qir::test::readFile(record);
  // An ASSERT, because the lines below dereference the optional and must not run if there is no
  // record.
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->substr(0, 8), "https://");
  // The newline in front requires `null` to be a line of its own after the address, so the same
  // letters within the address would not satisfy it.
  EXPECT_NE(opened->find("\nnull\n"), std::string::npos) << *opened;

  struct Row {
    std::string name;
    std::string path;
  };
  // An executable opener lies within reach of the last two rows: `bin` relative to the working
  // directory holds the recording one, and `:` consists of two empty entries, which by the usual
  // PATH convention mean the current directory.
  std::vector<Row> missing = {
      {"no opener on PATH", dir / "nothing"},
      // A relative PATH entry would let the project folder plant the opener.
      {"relative PATH entry", "bin"},
      {"empty PATH entry", ":"},
  };
  for (const Row& row : missing) {
    auto r = runQir({"discord"}, {.cwd = dir.path(), .env = {{"PATH", row.path}}});
    EXPECT_EQ(r.err, "error: FileNotFound\n") << row.name;
    EXPECT_EQ(r.status, 1) << row.name;
  }
}

}  // namespace

namespace {

// Transform mode (--resolve disable) where it ends before any code is
// printed: unreadable inputs, syntax errors, files without a loader, and
// outputs that would replace an input. With one entry point the code would
// go to standard output, so every message goes to standard error.
TEST(CliTransform, RefusalsAndFailures) {
  // Expectations here are mostly fragments, since the full messages include details the table does
  // not pin down. The last line of standard error and the status are still fixed for each row.
  struct Row {
    std::string name;
    std::vector<std::string> args;
    std::string out_contains;  // empty: stdout must be empty
    std::string err_contains;  // empty: stderr is the last line alone
    // The closing line with the error name. It is compared with all of standard error when
    // `err_contains` is empty, and with its end otherwise.
    std::string err_ends;
    int status;
  };
  // With `.ts` added this is a single file name of 1103 characters, well over the 255 bytes that
  // common Linux file systems allow for one component.
  std::string long_name(1100, 'a');
  // The rows with two entry points or an output directory expect the message on standard output
  // and the error name alone on standard error. In `let = ;` the `=` is column 5 and the semicolon
  // column 7, hence `src/bad.ts:1:7`. With `.` as output directory, `src/b.js` would land on
  // itself, and `src/b.ts` would become the `src/b.js` that is also an input.
  std::vector<Row> rows = {
      {"missing file", {"build", "--resolve", "disable", "src/missing.ts"}, "",
       "error: Cannot read \"src/missing.ts\": no such file\n", "error: FileNotFound\n", 1},
      {"directory", {"build", "--resolve", "disable", "src.ts"}, "", "error: Cannot read \"src.ts\": it is a directory\n",
       "error: IsDir\n", 1},
      {"path too long", {"build", "--resolve", "disable", long_name + ".ts"}, "", "", "error: NameTooLong\n", 1},
      {"no extension", {"build", "--resolve", "disable", "README"}, "", "error: No loader for \"README\"",
       "error: InvalidLoader\n", 1},
      {"unknown extension", {"build", "--resolve", "disable", "notes.txt"}, "", "error: No loader for \"notes.txt\"",
       "error: InvalidLoader\n", 1},
      {"syntax error", {"build", "--resolve", "disable", "src/bad.ts"}, "", "src/bad.ts:1:7", "error: SyntaxError\n", 1},
      {"syntax error, first of two", {"build", "--resolve", "disable", "src/bad.ts", "src/a.ts"}, "src/bad.ts", "",
       "error: SyntaxError\n", 1},
      {"onto its own input", {"build", "--resolve", "disable", "--outdir", ".", "src/b.js"},
       "Refusing to overwrite the input file", "", "error: PathAlreadyExists\n", 1},
      {"onto another input", {"build", "--resolve", "disable", "-o", ".", "src/b.ts", "src/b.js"},
       "Refusing to overwrite the input file", "", "error: PathAlreadyExists\n", 1},
  };
  for (const Row& row : rows) {
    // The whole project is rebuilt for each row, so a run that did write a file could not change
    // what the next row starts from.
    TempDir dir;
    std::string cwd = dir.mkdir("project");
    dir.write("elsewhere.ts", "export const x = 1;\n");
    dir.write("project/src/a.ts", "export const a: number = 1;\n");
    dir.write("project/src/b.ts", "export const b: number = 2;\n");
    dir.write("project/src/b.js", "export const b = 2;\n");
    dir.write("project/src/bad.ts", "let = ;\n");
    dir.write("project/README", "not code");
    dir.write("project/notes.txt", "not code");
    // A directory whose name ends in `.ts`: the extension has a loader, so the run fails on
    // reading it and not for want of a loader.
    dir.mkdir("project/src.ts");
    auto r = runQir(row.args, {.cwd = cwd});
    if (row.out_contains.empty()) {
      EXPECT_EQ(r.out, "") << row.name;
    } else {
      EXPECT_NE(r.out.find(row.out_contains), std::string::npos) << row.name << ": " << r.out;
    }
    // An empty `err_contains` is stricter than a filled one: it leaves no room for any text before
    // the last line.
    if (row.err_contains.empty()) {
      EXPECT_EQ(r.err, row.err_ends) << row.name;
    } else {
      EXPECT_NE(r.err.find(row.err_contains), std::string::npos) << row.name << ": " << r.err;
      EXPECT_TRUE(r.err.ends_with(row.err_ends)) << row.name << ": " << r.err;
    }
    EXPECT_EQ(r.status, row.status) << row.name;
    // Inputs are never touched.
    EXPECT_EQ(qir::test::readFile(dir / "project/src/b.js"), std::optional<std::string>("export const b = 2;\n"))
        << row.name;
  }
}

}  // namespace
