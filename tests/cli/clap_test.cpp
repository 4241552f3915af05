// The argument parser over the command line's own parameter table: value
// forms, short-option groups, "--", the three parse errors with their
// messages, and what an unknown long option does under each policy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/clap.h"

namespace {

using namespace qir;
using cli::Arguments;
using cli::kParams;

// The tests below read results by index, so these numbers are pinned at compile time. Each arity
// counts its slots from 0, which is why kHelp, kResolve and kDefine are all 0. The highest index
// is one less than the group's count: kSummary 4 of 5 flags, kScriptTime 15 of 16 single options,
// kMainFields 5 of 6 lists.
static_assert(kParams.view().flag_count == 5);
static_assert(kParams.view().single_count == 16);
static_assert(kParams.view().list_count == 6);
static_assert(Arguments::kHelp == 0 && Arguments::kProduction == 3 && Arguments::kSummary == 4);
static_assert(Arguments::kResolve == 0 && Arguments::kOutdir == 1 && Arguments::kServerQirfile == 13 && Arguments::kScriptMemory == 14 && Arguments::kScriptTime == 15);
static_assert(Arguments::kDefine == 0 && Arguments::kMainFields == 5);

/// Argument vectors that live as long as the views into them.
struct Argv {
  // ptrs points into strings, so a copied Argv would still point at the strings of the one it was
  // copied from.
  explicit Argv(std::vector<std::string> args) : strings(std::move(args)) {
    // The program name goes in before any pointer is taken: an insert moves the strings, and a
    // short string keeps its characters inside itself, so earlier c_str() pointers would dangle.
    strings.insert(strings.begin(), "qir");
    for (auto& s : strings) ptrs.push_back(s.c_str());
  }
  // The span carries the length, so ptrs needs no closing null pointer.
  clap::OsIterator iter() const { return clap::OsIterator(std::span<const char* const>(ptrs)); }
  std::vector<std::string> strings;
  std::vector<const char*> ptrs;
};

// Returns what the diagnostic writes to a file descriptor, caught through a pipe. The whole
// message is written before the first read, so it has to fit in the pipe's buffer.
std::string reportText(const clap::Diagnostic& diag, Error e) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  (void)diag.report(fds[1], e);
  // While this process holds the write end open, read would wait for more instead of returning 0,
  // and the loop below would not end.
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return out;
}

// Makes owned copies, so that a list of views can be compared with the expected strings.
std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return std::vector<std::string>(views.begin(), views.end());
}

// Fields a row leaves out keep their defaults. An outdir of nullopt means the option was not
// given, while "" means it was given with an empty value, as in "--outdir=".
struct Accepted {
  std::vector<std::string> args;
  std::vector<std::string> positionals;
  std::optional<std::string> outdir;
  std::vector<std::string> defines;
  bool help = false;
};

TEST(Clap, AcceptedForms) {
  // A value is the next argument even when it looks like an option, so "--outdir --cwd" gives
  // "--cwd". Only the first "=" separates: "--define==" gives "=". Only the first "--" is dropped;
  // later ones are positionals. When a single option is repeated the last value wins, while a list
  // keeps them all in order.
  std::vector<Accepted> cases = {
      {{"a", "--", "-x", "--y"}, {"a", "-x", "--y"}},
      {{"-", ""}, {"-", ""}},
      {{"--", "--"}, {"--"}},
      {{"a", "--", "b", "--", "c"}, {"a", "b", "--", "c"}},
      {{"--"}, {}},
      {{"--outdir=dist"}, {}, "dist"},
      {{"--outdir", "dist"}, {}, "dist"},
      {{"-o", "dist"}, {}, "dist"},
      {{"-odist"}, {}, "dist"},
      {{"-o=dist"}, {}, "dist"},
      {{"--outdir="}, {}, ""},
      {{"--outdir", "--cwd"}, {}, "--cwd"},
      {{"-o", "-h"}, {}, "-h"},
      {{"--outdir", "a", "x.ts", "--outdir", "b"}, {"x.ts"}, "b"},
      {{"-hd", "K:V"}, {}, std::nullopt, {"K:V"}, true},
      {{"-dK:V"}, {}, std::nullopt, {"K:V"}},
      {{"-d=K:V"}, {}, std::nullopt, {"K:V"}},
      {{"--define", "A:1", "-d", "B:2"}, {}, std::nullopt, {"A:1", "B:2"}},
      {{"-hh", "--help"}, {}, std::nullopt, {}, true},
      {{"-h", "--define==", "build"}, {"build"}, std::nullopt, {"="}, true},
  };
  for (const Accepted& c : cases) {
    Argv argv(c.args);
    auto it = argv.iter();
    auto parsed = clap::parse(kParams.view(), it);
    // This has to be an ASSERT, since the lines below read the parsed value. The label uses
    // args.front(), so a row needs at least one argument.
    ASSERT_TRUE(parsed.ok()) << c.args.front() << ": " << errorName(parsed.error());
    EXPECT_EQ(strings(parsed->positionals), c.positionals) << c.args.front();
    auto outdir = parsed->single(Arguments::kOutdir);
    EXPECT_EQ(outdir.has_value(), c.outdir.has_value()) << c.args.front();
    // If just one side has a value, the check above has already failed, and neither may be
    // dereferenced.
    if (outdir && c.outdir) {
      EXPECT_EQ(*outdir, *c.outdir) << c.args.front();
    }
    EXPECT_EQ(strings(parsed->list(Arguments::kDefine)), c.defines) << c.args.front();
    EXPECT_EQ(parsed->flag(Arguments::kHelp), c.help) << c.args.front();
    EXPECT_EQ(parsed->program_path, std::optional<std::string_view>("qir"));
  }
}

struct Rejected {
  std::vector<std::string> args;
  Error error;
  std::string message;
};

TEST(Clap, ErrorsAndTheirMessages) {
  // The message names the option at fault, not the whole argument: "-hd" is reported as '-d' and
  // "--minify=yes" as '--minify'. In "-hxd" the unknown x ends the parse before d can ask for a
  // value. A flag refuses even the empty value of "--production=".
  std::vector<Rejected> cases = {
      {{"-h=1"}, Error::DoesntTakeValue, "The argument '-h' does not take a value\n"},
      {{"--help=yes"}, Error::DoesntTakeValue, "The argument '--help' does not take a value\n"},
      {{"--production="}, Error::DoesntTakeValue, "The argument '--production' does not take a value\n"},
      {{"a.ts", "--outdir"}, Error::MissingValue, "The argument '--outdir' requires a value but none was supplied\n"},
      {{"-o"}, Error::MissingValue, "The argument '-o' requires a value but none was supplied\n"},
      {{"-hd"}, Error::MissingValue, "The argument '-d' requires a value but none was supplied\n"},
      {{"-x"}, Error::InvalidArgument, "Invalid argument '-x'\n"},
      {{"-hxd"}, Error::InvalidArgument, "Invalid argument '-x'\n"},
      {{"--minify", "a.ts"}, Error::InvalidArgument, "Invalid argument '--minify'\n"},
      {{"--minify=yes"}, Error::InvalidArgument, "Invalid argument '--minify'\n"},
      {{"--Help"}, Error::InvalidArgument, "Invalid argument '--Help'\n"},
  };
  for (const Rejected& c : cases) {
    Argv argv(c.args);
    auto it = argv.iter();
    // The parser fills this in when it fails, and the message is then built from it together with
    // the error code.
    clap::Diagnostic diag;
    auto parsed = clap::parse(kParams.view(), it, &diag);
    ASSERT_FALSE(parsed.ok()) << c.args.front();
    EXPECT_EQ(parsed.error(), c.error) << c.args.front();
    EXPECT_EQ(reportText(diag, parsed.error()), c.message) << c.args.front();
  }
}

TEST(Clap, OtherErrorsAreReportedByName) {
  // Neither "bogus" nor "--platform" appears in the expected text, because an error from outside
  // the parser is reported by its name alone.
  clap::Diagnostic diag{"bogus", std::nullopt, "--platform"};
  EXPECT_EQ(reportText(diag, Error::InvalidPlatform), "Error while parsing arguments: InvalidPlatform\n");
  EXPECT_EQ(reportText(clap::Diagnostic{}, Error::OutOfMemory), "Error while parsing arguments: OutOfMemory\n");
  // Without names the argument itself is named.
  EXPECT_EQ(reportText(clap::Diagnostic{"stray", std::nullopt, std::nullopt}, Error::InvalidArgument),
            "Invalid argument 'stray'\n");
}

TEST(Clap, UnknownLongOptionPolicies) {
  struct Row {
    clap::UnknownLongOption policy;
    bool ok;
    std::vector<std::string> positionals;
  };
  std::vector<Row> rows = {
      {clap::UnknownLongOption::error, false, {}},
      // The parse ends there: later arguments are not looked at.
      {clap::UnknownLongOption::stop, true, {"a.ts"}},
      {clap::UnknownLongOption::skip, true, {"a.ts", "b.ts"}},
  };
  for (const Row& row : rows) {
    // The unknown option stands between two positionals, with a flag last, so the results show how
    // far each policy read.
    Argv argv({"a.ts", "--minify", "b.ts", "-h"});
    auto it = argv.iter();
    auto parsed = clap::parse(kParams.view(), it, nullptr, row.policy);
    ASSERT_EQ(parsed.ok(), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(strings(parsed->positionals), row.positionals);
    // Under stop the parse succeeds but ends at "--minify", so "-h" stays unset.
    EXPECT_EQ(parsed->flag(Arguments::kHelp), row.policy == clap::UnknownLongOption::skip);
  }
}

TEST(Clap, EmptyVectorAndTablesWithoutPositionals) {
  clap::OsIterator empty{std::span<const char* const>()};
  auto parsed = clap::parse(kParams.view(), empty);
  ASSERT_TRUE(parsed.ok());
  EXPECT_FALSE(parsed->program_path.has_value());
  EXPECT_TRUE(parsed->positionals.empty());
  // The flags are sized from the table, not from the input, so all five can be read even when no
  // argument was given.
  EXPECT_EQ(parsed->flags.size(), 5u);

  // With no positional entry in the table, "-v" is accepted and "file" is then refused as an
  // invalid argument.
  constexpr clap::Table flagsOnly{std::array{
      clap::ParameterSpec{"", "", 'v', "verbose", clap::ValueArity::flag},
  }};
  Argv argv({"-v", "file"});
  auto it = argv.iter();
  clap::Diagnostic diag;
  auto refused = clap::parse(flagsOnly.view(), it, &diag);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(reportText(diag, refused.error()), "Invalid argument 'file'\n");
}

TEST(Clap, StreamingYieldsOneArgumentAtATime) {
  Argv argv({"-hd", "K:V", "x"});
  auto it = argv.iter();
  clap::StreamingClap stream(kParams.view(), it);
  std::vector<std::pair<std::string, std::string>> seen;
  while (true) {
    auto item = stream.next();
    ASSERT_TRUE(item.ok());
    // An ok result that holds no argument marks the end of the input; an error would have stopped
    // the test above.
    if (!item->has_value()) break;
    const clap::ParsedArg& arg = **item;
    std::string name = arg.param->long_name ? std::string(*arg.param->long_name) : "<pos>";
    seen.emplace_back(name, arg.value ? std::string(*arg.value) : "");
  }
  // The group "-hd" comes out as two items, and the second takes the following argument as its
  // value.
  std::vector<std::pair<std::string, std::string>> expected = {{"help", ""}, {"define", "K:V"}, {"<pos>", "x"}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
