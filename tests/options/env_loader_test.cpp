// The environment loader: process environment, .env file precedence, the
// report line and the defines made from the variables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_loader/env_loader.h"
#include "options/defines.h"
#include "fs/fs.h"
#include "global/output.h"
#include "global/writer.h"
#include "options/define_text_map.h"
#include "options/framework.h"
#include "support/support.h"

using qir::env_loader::DotEnvKind;
using qir::env_loader::Loader;
using qir::options::DefineTextMap;
using qir::options::EnvMode;

namespace {

/// Loads the .env files of `dir` into `loader`.
void loadDir(Loader& loader, const qir::test::TempDir& dir, DotEnvKind kind) {
  // The file system is rooted at the directory with a trailing slash, while the listing is asked
  // for by the path without one.
  qir::fs::RealFS rfs(dir.path() + "/");
  auto listing = rfs.readDirectory(dir.path());
  // A fatal check inside a helper returns from the helper only. The calling test goes on and then
  // compares whatever the loader holds at that point.
  ASSERT_TRUE(listing.ok());
  // A listing has two layers that can fail, the lookup itself and the directory entry it points
  // to. Both must be good before entries is dereferenced below.
  ASSERT_TRUE((*listing)->ok());
  ASSERT_TRUE(loader.loadFiles(rfs, *(*listing)->entries, kind).ok());
}

// Returns a marker for a name that is not stored, so that the checks can tell it from a variable
// with an empty value.
std::string valueOf(const Loader& l, std::string_view name) {
  const auto* v = l.map.get(name);
  return v ? std::string(v->text) : std::string("<absent>");
}

// Process entries follow other rules than .env text. Each entry is one variable, cut at its first
// =, and the rest is taken as it is, with quotes, # and line feeds kept. A repeated name takes the
// later value, where the file parser keeps the first. Entries with no = or with an empty name are
// skipped.
TEST(EnvLoader, ProcessEnvironmentSplitsAtFirstEquals) {
  // These strings are the storage behind envp, so the vector must not grow or shrink once the
  // pointers have been taken.
  std::vector<std::string> entries = {"A=1", "URL=https://x/?a=b", "MULTI=line1\nB=evil", "A=2",
                                      "Q=\"quoted\" # not a comment", "NOEQ", "=skip"};
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  // The list has the layout of a C environment block, where a null pointer marks the end.
  envp.push_back(nullptr);
  Loader loader;
  loader.loadProcess(envp.data());
  EXPECT_EQ(valueOf(loader, "A"), "2");  // a later entry wins
  EXPECT_EQ(valueOf(loader, "URL"), "https://x/?a=b");
  EXPECT_EQ(valueOf(loader, "MULTI"), "line1\nB=evil");
  EXPECT_EQ(valueOf(loader, "B"), "<absent>");  // a line feed defines nothing
  EXPECT_EQ(valueOf(loader, "Q"), "\"quoted\" # not a comment");
  EXPECT_EQ(valueOf(loader, "NOEQ"), "<absent>");
  // A second call does nothing.
  std::vector<char*> other = {entries[0].data(), nullptr};
  // The new text has the same length as the old, so the pointer taken just above still leads to
  // it. Had the second call read its argument, A would become 9.
  entries[0] = "A=9";
  loader.loadProcess(other.data());
  EXPECT_EQ(valueOf(loader, "A"), "2");
}

// A file name that ends in a slash asks for a directory of that name. The expected report leaves
// out the time, which the test puts in front.
struct PrecedenceCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  DotEnvKind kind;
  std::string process;  // "" for none, else NAME=value
  std::string want_foo;
  std::string want_report;
};

// The report lists the files from strongest to weakest: .env.local, then the file of the chosen
// kind, then .env. A file is named even when it is empty or when its values lose, as with FOO=1
// from the process over FOO=2 in .env.local. The file of the other kind is neither used nor named.
TEST(EnvLoader, FilePrecedenceAndReport) {
  const std::vector<PrecedenceCase> cases = {
      {"local over env", {{".env", "FOO=env\n"}, {".env.local", "FOO=local\n"}}, DotEnvKind::development, "",
       "local", "\".env.local\", \".env\""},
      {"process over files", {{".env.local", "FOO=2\n"}}, DotEnvKind::development, "FOO=1", "1", "\".env.local\""},
      {"development file", {{".env", "FOO=env\n"}, {".env.development", "FOO=dev\n"}, {".env.production", "FOO=prod\n"}},
       DotEnvKind::development, "", "dev", "\".env.development\", \".env\""},
      {"production file", {{".env", "FOO=env\n"}, {".env.development", "FOO=dev\n"}, {".env.production", "FOO=prod\n"}},
       DotEnvKind::production, "", "prod", "\".env.production\", \".env\""},
      {"all three", {{".env", "FOO=env\n"}, {".env.local", "X=1\n"}, {".env.development", "Y=1\n"}},
       DotEnvKind::development, "", "env", "\".env.local\", \".env.development\", \".env\""},
      {"empty file is reported", {{".env", ""}}, DotEnvKind::development, "", "<absent>", "\".env\""},
      {"no files", {}, DotEnvKind::development, "", "<absent>", ""},
      {"a directory named .env.local is skipped", {{".env.local/", ""}, {".env", "FOO=env\n"}}, DotEnvKind::development,
       "", "env", "\".env\""},
  };
  for (const auto& c : cases) {
    qir::test::TempDir dir;
    for (const auto& [name, text] : c.files) {
      // The slash is only a marker of the case table and is cut off before the directory is made.
      if (name.ends_with("/"))
        dir.mkdir(name.substr(0, name.size() - 1));
      else
        dir.write(name, text);
    }
    Loader loader;
    // The environment list takes mutable char pointers, so the constant case text is copied first.
    // The copy has to stay alive until loadProcess has returned.
    std::string proc = c.process;
    std::vector<char*> envp;
    if (!proc.empty()) envp.push_back(proc.data());
    envp.push_back(nullptr);
    // The process environment has to be loaded before the files, because its values win by being
    // in the map first. The call is made with an empty list too.
    loader.loadProcess(envp.data());
    loadDir(loader, dir, c.kind);
    EXPECT_EQ(valueOf(loader, "FOO"), c.want_foo) << c.what;
    qir::StringWriter w;
    // The elapsed time is passed in, which makes the whole line predictable: 0.52 is printed as
    // [0.52ms].
    loader.writeLoaded(w, 0.52, false);
    // With no file loaded the result is completely empty, without even the time.
    EXPECT_EQ(w.str(), c.want_report.empty() ? "" : "[0.52ms] " + c.want_report + "\n") << c.what;
  }
}

TEST(EnvLoader, LoadPrintsTheReportLine) {
  qir::test::TempDir dir;
  dir.write(".env", "A=1\n");
  dir.write(".env.local", "B=1\n");
  qir::fs::RealFS rfs(dir.path() + "/");
  auto listing = rfs.readDirectory(dir.path());
  ASSERT_TRUE(listing.ok() && (*listing)->ok());
  // The colour switch is global and shared with other tests. It is put back right after the
  // capture and before the first check on the result, so a failing check cannot leave it changed.
  bool colors = qir::Output::enable_ansi_colors;
  qir::Output::enable_ansi_colors = false;
  Loader loader;
  testing::internal::CaptureStderr();
  auto r = loader.load(rfs, *(*listing)->entries, DotEnvKind::development);
  std::string printed = testing::internal::GetCapturedStderr();
  qir::Output::enable_ansi_colors = colors;
  ASSERT_TRUE(r.ok());
  // The measured time differs from run to run, so only the text on either side of it is compared.
  EXPECT_TRUE(printed.starts_with("[")) << printed;
  EXPECT_TRUE(printed.ends_with("ms] \".env.local\", \".env\"\n")) << printed;
  EXPECT_EQ(valueOf(loader, "A"), "1");

  // Without .env files nothing is printed.
  qir::test::TempDir empty;
  qir::fs::RealFS rfs2(empty.path() + "/");
  auto listing2 = rfs2.readDirectory(empty.path());
  ASSERT_TRUE(listing2.ok() && (*listing2)->ok());
  Loader quiet;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(quiet.load(rfs2, *(*listing2)->entries, DotEnvKind::production).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Here the loader finds its own inputs, the real process environment and the directory listing.
// One variable appears only in the file and shows that the file was read, while PATH appears in
// both and shows which source wins.
TEST(EnvLoader, LoadAllReadsProcessAndTopLevelFiles) {
  qir::test::TempDir dir;
  dir.write(".env.production", "QIR_TEST_ONLY_IN_FILE=prod\nPATH=from-file\n");
  std::string top = dir.path() + "/";
  qir::fs::FileSystem fs(top);
  Loader loader;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(loader.loadAll(fs, DotEnvKind::production).ok());
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(printed.find("\".env.production\"") != std::string::npos) << printed;
  EXPECT_EQ(valueOf(loader, "QIR_TEST_ONLY_IN_FILE"), "prod");
  // The process environment comes first and wins.
  ASSERT_NE(getenv("PATH"), nullptr);
  EXPECT_EQ(valueOf(loader, "PATH"), getenv("PATH"));
}

TEST(EnvLoader, ColouredReportLine) {
  Loader loader;
  // Setting the flag by hand is enough for the report, which works from the loaded flags and needs
  // no file to be read.
  loader.loaded[Loader::kEnv] = true;
  qir::StringWriter w;
  loader.writeLoaded(w, 1.5, true);
  // In the escape sequences 2 is dim, 1 is bold and 0 resets. The brackets and the file name are
  // dim, the time is bold, and each part is reset so that no style runs on into later output.
  EXPECT_EQ(w.str(), "\x1b[0m\x1b[2m[\x1b[1m1.50ms\x1b[0m\x1b[2m]\x1b[0m \x1b[2m\".env\"\x1b[0m\n");
}

// The defaults and user lists hold full define keys such as process.env.A, while the prefix is
// matched against the bare variable name.
struct DefineCase {
  const char* what;
  std::string env_text;  // .env contents
  EnvMode mode;
  std::string prefix;
  std::vector<std::pair<std::string, std::string>> defaults;
  std::vector<std::pair<std::string, std::string>> user;  // already in the map
  std::vector<std::pair<std::string, std::string>> want;  // key, value text or "<absent>"
};

// Each value becomes a JSON string literal, so say "hi" is stored with outer quotes and escaped
// inner ones, and '#fff' loses its .env quotes first. In prefixed mode a name without the prefix
// is still copied if a default lists it: PRIVATE_Y becomes "z" and not its fallback. A default
// with empty text, as for OTHER, becomes an empty string literal.
TEST(EnvLoader, CopyForDefine) {
  const std::vector<DefineCase> cases = {
      {"disabled copies nothing", "A=1\n", EnvMode::disabled, "", {}, {}, {{"process.env.A", "<absent>"}}},
      {"all as json strings",
       "A=1\nURL=https://x\nTHEME=dark\nE=\nQ=say \"hi\"\nS='#fff'\nP=/usr/bin:/bin\n",
       EnvMode::all,
       "",
       {},
       {},
       {{"process.env.A", "\"1\""},
        {"process.env.URL", "\"https://x\""},
        {"process.env.THEME", "\"dark\""},
        {"process.env.E", "\"\""},
        {"process.env.Q", "\"say \\\"hi\\\"\""},
        {"process.env.S", "\"#fff\""},
        {"process.env.P", "\"/usr/bin:/bin\""}}},
      {"prefixed",
       "PUBLIC_URL=x\nPRIVATE_Y=z\n",
       EnvMode::prefixed,
       "PUBLIC_",
       {},
       {},
       {{"process.env.PUBLIC_URL", "\"x\""}, {"process.env.PRIVATE_Y", "<absent>"}}},
      {"prefixed with a default allowing a name",
       "PUBLIC_URL=x\nPRIVATE_Y=z\n",
       EnvMode::prefixed,
       "PUBLIC_",
       {{"process.env.PRIVATE_Y", "\"fallback\""}, {"process.env.OTHER", ""}},
       {},
       {{"process.env.PRIVATE_Y", "\"z\""}, {"process.env.OTHER", "\"\""}}},
      {"user define wins",
       "NODE_ENV=production\n",
       EnvMode::all,
       "",
       {},
       {{"process.env.NODE_ENV", "\"test\""}},
       {{"process.env.NODE_ENV", "\"test\""}}},
      {"names that are not identifiers are skipped",
       "export FOO=1\nBASH_FUNC_f%%=() { :; }\nGOOD=1\n",
       EnvMode::all,
       "",
       {},
       {},
       {{"process.env.export FOO", "<absent>"}, {"process.env.BASH_FUNC_f%%", "<absent>"}, {"process.env.GOOD", "\"1\""}}},
      {"environment wins over defaults",
       "A=env\n",
       EnvMode::all,
       "",
       {{"process.env.A", "\"default\""}},
       {},
       {{"process.env.A", "\"env\""}}},
  };
  for (const auto& c : cases) {
    Loader loader;
    // Fills the map straight from text, so neither files nor the process environment can influence
    // the result.
    qir::env_loader::Parser::parse(c.env_text, loader.map);
    DefineTextMap defines;
    // User defines must be in the map before the copy, since the copy leaves a key alone when it
    // is already there. That is how NODE_ENV stays "test" although the environment says
    // production.
    for (const auto& [k, v] : c.user) defines.put(k, v);
    ASSERT_TRUE(qir::options::copyEnvironmentForDefine(loader, defines, c.defaults, c.mode, c.prefix).ok());
    for (const auto& [k, v] : c.want) {
      const auto* got = defines.get(k);
      if (v == "<absent>") {
        EXPECT_EQ(got, nullptr) << c.what << " " << k;
      } else {
        // Fatal, because got is dereferenced on the next line.
        ASSERT_NE(got, nullptr) << c.what << " " << k;
        EXPECT_EQ(got->value, v) << c.what << " " << k;
      }
    }
  }
}

}  // namespace
