// The program-wide error names: what a user reads after "error: ", and the
// names given to system errors.

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "global/error.h"

namespace qir {
namespace {

TEST(LoggerErrorNames, EveryCodeHasItsOwnName) {
  std::set<std::string> seen;
// The included list expands this macro once per error code. Each expansion compares the name with
// the code's spelling and puts it into seen, where a repeated name makes insert return false.
#define QIR_ERROR(name)                                   \
  EXPECT_EQ(errorName(Error::name), #name);               \
  EXPECT_TRUE(seen.insert(#name).second) << #name;
#include "global/error_names.def"
#undef QIR_ERROR
  // Guards against an empty or truncated list, with which the checks above would pass without
  // testing much.
  EXPECT_GT(seen.size(), 10u);
}

struct ErrnoCase {
  int err;
  Error expected;
};

TEST(LoggerErrorNames, SystemErrors) {
  // EACCES and EPERM share one code, 0 maps to None, and EXDEV stands for the numbers without a
  // code of their own, which become Unexpected.
  const std::vector<ErrnoCase> cases = {
      {ENOENT, Error::FileNotFound},        {EACCES, Error::AccessDenied},
      {EPERM, Error::AccessDenied},         {ENAMETOOLONG, Error::NameTooLong},
      {ENOTDIR, Error::NotDir},             {EISDIR, Error::IsDir},
      {ELOOP, Error::SymLinkLoop},          {EMFILE, Error::ProcessFdQuotaExceeded},
      {ENFILE, Error::SystemFdQuotaExceeded}, {ENOSPC, Error::NoSpaceLeft},
      {EPIPE, Error::BrokenPipe},           {EAGAIN, Error::WouldBlock},
      {EDQUOT, Error::DiskQuota},           {EROFS, Error::ReadOnlyFileSystem},
      {0, Error::None},                     {EXDEV, Error::Unexpected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(errorFromErrno(c.err), c.expected);
  }
}

TEST(LoggerErrorNames, ResultsCarryValuesOrCodes) {
  auto half = [](int v) -> Result<int> {
    if (v % 2) return Error::InvalidArgument;
    return v / 2;
  };
  auto quarter = [&](int v) -> Result<int> {
    // QIR_TRY yields the value or returns the error from the enclosing lambda. For 8 the steps are
    // 4 and 2; for 6 the first gives 3, and the second fails because 3 is odd.
    int h = QIR_TRY(half(v));
    return QIR_TRY(half(h));
  };
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error(), Error::InvalidArgument);
  EXPECT_EQ(quarter(6).valueOr(-1), -1);
}

}  // namespace
}  // namespace qir
