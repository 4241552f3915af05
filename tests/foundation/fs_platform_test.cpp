// The Linux file layer: error names of opens, real paths of descriptors,
// preallocation that keeps the size, file copy, offsets of unseekable
// descriptors and the directory iterator.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dir_iterator.h"
#include "platform/files.h"
#include "support/support.h"

namespace {

using qir::Error;
namespace platform = qir::platform;
using platform::kNoFd;
using qir::test::TempDir;

TEST(PlatformFiles, OpenErrorTable) {
  TempDir tmp;
  std::string file = tmp.write("f", "x");
  tmp.mkdir("d");
  // The first argument is the target and the second the link name, so loop1 points to loop2 and
  // loop2 back to loop1. Resolving either one never ends.
  tmp.symlink("loop2", "loop1");
  tmp.symlink("loop1", "loop2");
  struct Case {
    std::string path;
    bool directory;
    Error error;  // None: opens
  };
  // Linux caps one path component at 255 bytes and a whole path at 4096, so the 300-byte name and
  // the 5000-byte path break different limits yet share one error. The NUL row is built with an
  // explicit length of 8; passed on as a C string it would open "with", so it has to be refused
  // before the system call.
  const Case cases[] = {
      {file, false, Error::None},
      {file, true, Error::NotDir},
      {tmp / "d", true, Error::None},
      {tmp / "missing", false, Error::FileNotFound},
      {tmp / "missing", true, Error::FileNotFound},
      {file + "/below", false, Error::NotDir},
      {tmp / "loop1", false, Error::SymLinkLoop},
      {tmp / std::string(300, 'n'), false, Error::NameTooLong},
      {"/" + std::string(5000, 'n'), false, Error::NameTooLong},
      {std::string("with\0nul", 8), false, Error::BadPathName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 60));
    auto fd = c.directory ? platform::openDirAt(kNoFd, c.path) : platform::openFileAt(kNoFd, c.path);
    if (c.error == Error::None) {
      ASSERT_TRUE(fd.ok()) << qir::errorName(fd.error());
      EXPECT_NE(*fd, 0);
      // Close-on-exec keeps the descriptor from leaking into programs this process starts.
      EXPECT_EQ(::fcntl(*fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      platform::closeFd(*fd);
    } else {
      ASSERT_FALSE(fd.ok());
      EXPECT_EQ(fd.error(), c.error);
    }
  }
}

TEST(PlatformFiles, RelativeOpenAndRealPaths) {
  TempDir tmp;
  tmp.write("sub/x.txt", "hello");
  tmp.symlink(tmp / "sub", "via");
  auto dirfd = platform::openDirAt(kNoFd, tmp / "sub");
  ASSERT_TRUE(dirfd.ok());
  auto fd = platform::openFileAt(*dirfd, "x.txt");
  ASSERT_TRUE(fd.ok());
  char buf[4096];
  auto path = platform::getFdPath(*fd, buf);
  ASSERT_TRUE(path.ok());
  // The kernel reports the resolved path, so this equality also relies on the temporary
  // directory's own path containing no symbolic links.
  EXPECT_EQ(*path, tmp / "sub/x.txt");
  char small[8];
  EXPECT_EQ(platform::getFdPath(*fd, small).error(), Error::NameTooLong);
  // Neither -1 nor 1 << 20 is an open descriptor here, and that is reported as FileNotFound, not
  // as a separate error for bad descriptors.
  EXPECT_EQ(platform::getFdPath(-1, buf).error(), Error::FileNotFound);
  EXPECT_EQ(platform::getFdPath(1 << 20, buf).error(), Error::FileNotFound);

  // Both the link "via" and the "." segment must disappear from the result, which ends in
  // sub/x.txt.
  auto real = platform::realPath(tmp / "via/./x.txt", buf);
  ASSERT_TRUE(real.ok());
  EXPECT_EQ(*real, tmp / "sub/x.txt");
  EXPECT_EQ(platform::realPath(tmp / "via/none", buf).error(), Error::FileNotFound);
  EXPECT_EQ(platform::realPath(tmp / "via/x.txt", small).error(), Error::NameTooLong);

  char data[16];
  // Reading from offset 1 skips the "h". The buffer is larger than the four bytes left, so the
  // returned count, not the buffer size, marks the end of the data.
  auto n = platform::preadFd(*fd, data, 1);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(data, *n), "ello");
  platform::closeFd(*fd);
  platform::closeFd(*dirfd);
}

TEST(PlatformFiles, PreallocateKeepsTheSize) {
  TempDir tmp;
  std::string path = tmp.write("p", "abc");
  auto fd = platform::openAt(kNoFd, path, O_RDWR);
  ASSERT_TRUE(fd.ok());
  ASSERT_TRUE(platform::preallocateFile(*fd, 0, 1 << 20).ok());
  // The fallocate system call rejects a length of zero, so a request for nothing has to be treated
  // as success before or after that call.
  ASSERT_TRUE(platform::preallocateFile(*fd, 0, 0).ok());
  struct stat st;
  ASSERT_EQ(::fstat(*fd, &st), 0);
  // Reserving 1 MiB must not show in the size: it stays at the three bytes of "abc", so readers
  // never see a tail of zeros.
  EXPECT_EQ(st.st_size, 3);
  platform::closeFd(*fd);
  // A descriptor that cannot take it reports the error.
  auto ro = platform::openFileAt(kNoFd, path);
  ASSERT_TRUE(ro.ok());
  EXPECT_FALSE(platform::preallocateFile(*ro, 0, 4096).ok());
  platform::closeFd(*ro);
}

TEST(PlatformFiles, CopyFile) {
  TempDir tmp;
  struct Case {
    std::string name;
    std::string contents;
    int outFlags;
  };
  std::string big(300000, 'x');
  // Every seventh byte gets a letter derived from its position (offset 7 is 'h', offset 14 is
  // 'o'), so a chunk that is shifted, repeated or skipped is likely to break the comparison. A run
  // of equal bytes would reveal only a wrong length.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  const Case cases[] = {
      {"empty", "", O_WRONLY | O_CREAT | O_TRUNC},
      {"small", "small file", O_WRONLY | O_CREAT | O_TRUNC},
      {"big", big, O_WRONLY | O_CREAT | O_TRUNC},
      // copy_file_range refuses O_APPEND: the copy falls back to writes.
      {"append", big, O_WRONLY | O_CREAT | O_APPEND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string src = tmp.write("src-" + c.name, c.contents);
    auto in = platform::openFileAt(kNoFd, src);
    auto out = platform::openAt(kNoFd, tmp / ("dst-" + c.name), c.outFlags, 0644);
    ASSERT_TRUE(in.ok() && out.ok());
    // The source's own offset does not matter.
    ::lseek(*in, 5, SEEK_SET);
    ASSERT_TRUE(platform::copyFile(*in, *out).ok());
    platform::closeFd(*in);
    platform::closeFd(*out);
    EXPECT_EQ(qir::test::readFile(tmp / ("dst-" + c.name)).value_or("?"), c.contents);
  }
}

TEST(PlatformFiles, CurrentOffset) {
  TempDir tmp;
  std::string path = tmp.write("o", "0123456789");
  auto fd = platform::openFileAt(kNoFd, path);
  ASSERT_TRUE(fd.ok());
  ::lseek(*fd, 4, SEEK_SET);
  EXPECT_EQ(platform::currentOffset(*fd).valueOr(99), 4u);
  platform::closeFd(*fd);
  int pipefd[2];
  // lseek on a pipe fails with its own errno, which callers can tell apart as Unseekable; the
  // closed descriptor -1 below gets only the general Unexpected.
  ASSERT_EQ(::pipe(pipefd), 0);
  EXPECT_EQ(platform::currentOffset(pipefd[0]).error(), Error::Unseekable);
  ::close(pipefd[0]);
  ::close(pipefd[1]);
  EXPECT_EQ(platform::currentOffset(-1).error(), Error::Unexpected);
}

TEST(PlatformDirIterator, YieldsEveryMemberOnceWithItsType) {
  TempDir tmp;
  std::vector<std::string> expected;
  // A record for such a name takes about 56 bytes, so 700 of them fill roughly 39 KB, or five
  // batches. Members lost or repeated where one batch meets the next would show up in the
  // comparison.
  for (int i = 0; i < 700; i++) {  // several 8 KiB batches
    std::string name = "member-with-a-longish-name-" + std::to_string(i);
    tmp.write(name, "");
    expected.push_back(name + ":f");
  }
  tmp.mkdir("dir");
  expected.push_back("dir:d");
  // The link's target does not exist, so its type can only come from the link itself.
  tmp.symlink("nowhere", "link");
  expected.push_back("link:l");
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  expected.push_back("fifo:p");
  // The kernel returns members in no fixed order, so both lists are sorted before they are
  // compared. "." and ".." are not expected, so the iterator has to skip them.
  std::sort(expected.begin(), expected.end());

  auto fd = platform::openDirAt(kNoFd, tmp.path());
  ASSERT_TRUE(fd.ok());
  platform::DirIterator it(*fd);
  std::vector<std::string> got;
  while (true) {
    // There are three outcomes: an error, an empty optional for the end, or a member. The name is
    // copied into got before next() is called again.
    auto next = it.next();
    ASSERT_TRUE(next.ok());
    if (!*next) break;
    char k = '?';
    switch ((*next)->kind) {
      case platform::EntryKind::File: k = 'f'; break;
      case platform::EntryKind::Directory: k = 'd'; break;
      case platform::EntryKind::SymLink: k = 'l'; break;
      case platform::EntryKind::NamedPipe: k = 'p'; break;
      default: break;
    }
    got.push_back(std::string((*next)->name) + ":" + k);
  }
  // The end stays the end.
  auto after = it.next();
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(after->has_value());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  platform::closeFd(*fd);
}

TEST(PlatformDirIterator, MembersOfUnknownTypeAreClassifiedWithoutFollowingLinks) {
  TempDir tmp;
  tmp.write("f", "");
  tmp.mkdir("d");
  tmp.symlink(tmp / "d", "l");
  ASSERT_EQ(::mkfifo((tmp / "p").c_str(), 0600), 0);
  auto fd = platform::openDirAt(kNoFd, tmp.path());
  ASSERT_TRUE(fd.ok());
  struct Case {
    const char* name;
    unsigned char dtype;
    std::optional<platform::EntryKind> kind;
  };
  // With DT_UNKNOWN the type has to be looked up: "l" points to a directory and must still be a
  // SymLink. "gone" gives an empty optional and no error, since a member may be deleted between
  // listing and lookup. With a known type nothing is looked up: "x" does not even exist.
  const Case cases[] = {
      {"f", DT_UNKNOWN, platform::EntryKind::File},
      {"d", DT_UNKNOWN, platform::EntryKind::Directory},
      {"l", DT_UNKNOWN, platform::EntryKind::SymLink},
      {"p", DT_UNKNOWN, platform::EntryKind::NamedPipe},
      {"gone", DT_UNKNOWN, std::nullopt},
      {"f", DT_DIR, platform::EntryKind::Directory},  // a known type is trusted
      {"x", DT_SOCK, platform::EntryKind::UnixDomainSocket},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto k = platform::DirIterator::classify(*fd, c.name, c.dtype);
    ASSERT_TRUE(k.ok());
    EXPECT_EQ(*k, c.kind);
  }
  // Only a missing member counts as gone. Here "f" is a regular file used as a directory, which is
  // a real error.
  EXPECT_FALSE(platform::DirIterator::classify(*fd, "f/x", DT_UNKNOWN).ok());
  platform::closeFd(*fd);
}

}  // namespace
