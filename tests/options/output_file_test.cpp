// The output directory, output files and build results.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "logger/logger.h"
#include "options/output_file.h"
#include "support/support.h"

using namespace qir::options;

namespace {

/// A POSIX regular expression that matches `text` literally.
std::string regexFor(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A backslash goes before each character with a meaning in a regular expression, so "a.b"
    // becomes "a\.b" and the dot no longer matches any character.
    if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

TEST(OutputDir, OpensExistingAndCreatesMissing) {
  qir::test::TempDir dir;
  dir.mkdir("exists");
  // "exists" is made beforehand and "made" is not, so the same call has to cover both opening and
  // creating.
  for (const std::string& p : {dir / "exists", dir / "made"}) {
    int fd = openOutputDir(p);
    ASSERT_GE(fd, 0) << p;
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << p;
    // The descriptor belongs to the caller, so each pass closes its own.
    close(fd);
  }
  struct stat st;
  ASSERT_EQ(stat((dir / "made").c_str(), &st), 0);
  // The write bits of group and others are masked out on both sides, so 0755, 0775 and 0777 all
  // pass. That keeps the check independent of whether the umask clears those bits.
  EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0755u & ~0022u);
}

TEST(OutputDir, PathLengthLimit) {
  qir::test::TempDir dir;
  // 1023 bytes is tried (and fails on the system's own name limit); 1024
  // bytes fails at once with NameTooLong.
  std::string at_limit = dir.path() + "/" + std::string(1023 - dir.path().size() - 1, 'a');
  // Guards the arithmetic above: directory, one slash and filler must add up to exactly 1023, or
  // the two sides of the limit would not be tested.
  ASSERT_EQ(at_limit.size(), 1023u);
  auto r = tryOpenOutputDir(at_limit);
  ASSERT_TRUE(std::holds_alternative<OutputDirFailure>(r));
  EXPECT_EQ(std::get<OutputDirFailure>(r).error, qir::Error::NameTooLong);  // from mkdir itself
  auto over = tryOpenOutputDir(at_limit + "b");
  ASSERT_TRUE(std::holds_alternative<OutputDirFailure>(over));
  EXPECT_TRUE(std::get<OutputDirFailure>(over).mkdir_failed);
  EXPECT_EQ(std::get<OutputDirFailure>(over).error, qir::Error::NameTooLong);
}

// openOutputDir ends the process on failure, so each call runs in a child process and the test
// goes on after it.
TEST(OutputDirDeathTest, FatalMessages) {
  qir::test::TempDir dir;
  dir.write("file", "x");
  struct Case {
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {dir / "missing/parent", "error: Unable to mkdir \"" + (dir / "missing/parent") + "\": \"FileNotFound\"\n"},
      {dir / "file", "error: Unable to mkdir \"" + (dir / "file") + "\": \"PathAlreadyExists\"\n"},
      {dir / "file/sub", "error: Unable to mkdir \"" + (dir / "file/sub") + "\": \"NotDir\"\n"},
      {std::string(1024, 'x'), "error: Unable to mkdir \"" + std::string(1024, 'x') + "\": \"NameTooLong\"\n"},
  };
  for (const auto& c : cases) {
    // The expected text is matched as a regular expression against stderr. Temporary paths and
    // messages hold dots and other special characters, hence regexFor.
    EXPECT_EXIT((void)openOutputDir(c.path), testing::ExitedWithCode(1), regexFor(c.message)) << c.path;
  }
}

TEST(OutputFile, InitBufAndInitFile) {
  OutputFile b = OutputFile::initBuf("console.log(1)", "/out/__runtime.js");
  EXPECT_EQ(b.loader, Loader::js);
  // The size is the byte length of the text: "console.log(1)" has 14.
  EXPECT_EQ(b.size, 14u);
  EXPECT_EQ(b.value.kind, OutputFileContents::Kind::buffer);
  EXPECT_EQ(b.value.buffer, "console.log(1)");
  EXPECT_EQ(b.path.text, "/out/__runtime.js");
  EXPECT_EQ(b.path.pretty, "/out/__runtime.js");
  EXPECT_EQ(b.path.namespace_, "file");
  EXPECT_EQ(b.path.name.ext, ".js");

  // The test opens no file for descriptor 7; the number and the size 1234 must simply come back as
  // given.
  OutputFile f = OutputFile::initFile(7, "/srv/public/logo.png", 1234);
  EXPECT_EQ(f.loader, Loader::file);
  EXPECT_EQ(f.size, 1234u);
  EXPECT_EQ(f.value.kind, OutputFileContents::Kind::copy);
  EXPECT_EQ(f.value.file.fd, 7);
  EXPECT_EQ(f.value.file.dir, 0);
  EXPECT_FALSE(f.value.file.close_handle_on_complete);
  EXPECT_TRUE(f.value.file.autowatch);
  EXPECT_EQ(f.path.name.base, "logo");
  EXPECT_EQ(static_cast<int>(OutputFileContents::Kind::noop), 2);
}

// Debug and note messages are mixed in between, and must land in neither list; the errors keep
// their order although other messages separate them.
TEST(TransformResult, CopiesErrorsAndWarningsInOrder) {
  qir::logger::Log log(qir::logger::LogLevel::verbose);
  ASSERT_TRUE(log.addError(nullptr, {}, "e1").ok());
  ASSERT_TRUE(log.addWarning(nullptr, {}, "w1").ok());
  log.addDebug(nullptr, {}, "d1");
  qir::logger::Msg note;
  note.kind = qir::logger::MsgKind::note;
  note.data.text = "n1";
  // Three notes, more than there are errors or warnings, so counting them into either list would
  // show up in the sizes.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(log.addMsg(note).ok());
  ASSERT_TRUE(log.addError(nullptr, {}, "e2").ok());
  auto r = TransformResult::init("/base", {}, log);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->errors.size(), 2u);
  EXPECT_EQ(r->errors[0].data.text, "e1");
  EXPECT_EQ(r->errors[1].data.text, "e2");
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->warnings[0].data.text, "w1");
  EXPECT_EQ(r->base_dir, "/base");
  EXPECT_EQ(r->root_dir, -1);
}

}  // namespace
