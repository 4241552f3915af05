// Path arithmetic: normalisation, absolute joins and relative paths, with the
// bounds of their buffers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/resolve_path.h"

namespace {

namespace rp = qir::resolve_path;
using qir::Error;

struct TextCase {
  std::string input;
  std::string expected;
};

// This form drops both the leading and the trailing slash, and a ".." with nothing left to remove
// vanishes. Dots count only as a whole segment, so in "a/x../.." the "x.." is an ordinary name
// that the ".." removes, leaving "a". A backslash is an ordinary byte.
TEST(NormalizePosix, Table) {
  const std::vector<TextCase> cases = {
      {"", ""},
      {"/", ""},
      {"////", ""},
      {"a/b/c", "a/b/c"},
      {"/a/b/c/", "a/b/c"},
      {"a//b///c", "a/b/c"},
      {"./a/./b/.", "a/b"},
      {"a/../b", "b"},
      {"a/b/../../c", "c"},
      {"../../a", "a"},
      {"/a/../../..", ""},
      {"x../..", ""},
      {"a/x../..", "a"},
      {"a/.../b", "a/.../b"},
      {"a/..b/c", "a/..b/c"},
      {"a\\..\\b", "a\\..\\b"},
  };
  char buf[256];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = rp::normalizeStringPosixBuf(c.input, buf);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.expected);
  }
}

// Unlike the form above, this one keeps a trailing slash and a leading "..", though not a second
// one: "../../a" gives "../a". When nothing remains, as for "a/../", the slash goes too.
TEST(NormalizeKeepingSlash, Table) {
  const std::vector<TextCase> cases = {
      {"a/b/", "a/b/"},
      {"/a/b", "a/b"},
      {"/", ""},
      {"a/../", ""},
      {"../a", "../a"},
      {"../../a", "../a"},
      {"../a/../..", ".."},
      {"./", ""},
  };
  char buf[256];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = rp::normalizeStringBuf(c.input, buf);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.expected);
  }
}

// The bound is exact, with no byte set aside for a terminator: four characters fill the four-byte
// buffer and a fifth fails.
TEST(Normalize, ResultThatDoesNotFitIsNameTooLong) {
  char small[4];
  EXPECT_EQ(rp::normalizeStringPosixBuf("abcd", small).valueOr("?"), "abcd");
  EXPECT_EQ(rp::normalizeStringPosixBuf("abcde", small).error(), Error::NameTooLong);
  // Only the result has to fit, not the input.
  EXPECT_EQ(rp::normalizeStringPosixBuf("/a/b/c/d/../../../../e", small).valueOr("?"), "e");
  // The kept trailing slash counts towards the bound, so "abc/" fills the buffer and "abcd/" needs
  // five bytes.
  EXPECT_EQ(rp::normalizeStringBuf("abc/", small).valueOr("?"), "abc/");
  EXPECT_EQ(rp::normalizeStringBuf("abcd/", small).error(), Error::NameTooLong);
  EXPECT_EQ(rp::normalizeStringPosixBuf("abc/", std::span<char>()).error(), Error::NameTooLong);
}

// The parts are views, which is sound here because the rows build them from string literals. Each
// row needs at least one part, since the loops read parts[0]; the resolveAlloc table uses no
// other.
struct JoinCase {
  std::string cwd;
  std::vector<std::string_view> parts;
  std::string expected;
};

// Parts apply from left to right, and an absolute one discards the cwd and all before it: "a",
// "b", "/c" gives "/c". Empty parts add nothing, a trailing slash is dropped, and climbing stops
// at "/".
TEST(JoinAbs, Table) {
  const std::vector<JoinCase> cases = {
      {"/root", {".."}, "/"},
      {"/root", {"..", ".."}, "/"},
      {"/root", {"a", "/y"}, "/y"},
      {"/root", {"", "b/"}, "/root/b"},
      {"/root/", {"src", "a.js"}, "/root/src/a.js"},
      {"/root", {"./src/../lib", "x.js"}, "/root/lib/x.js"},
      {"/root", {"/abs/p", "q", "../r"}, "/abs/p/r"},
      {"/root", {"a", "b", "/c"}, "/c"},
      {"/", {""}, "/"},
      {"/r", {"a//b"}, "/r/a/b"},
      {"/r", {"..."}, "/r/..."},
  };
  char buf[1024];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cwd + " + " + std::string(c.parts[0]));
    auto r = rp::joinAbsStringBuf(c.cwd, buf, std::span<const std::string_view>(c.parts));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.expected);
    // The same row goes through the form without a caller's buffer, which must agree with the
    // other.
    auto t = rp::joinAbsString(c.cwd, std::span<const std::string_view>(c.parts));
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(*t, c.expected);
  }
}

TEST(JoinAbs, BoundsAndAliasing) {
  // The thread-local form holds 1024 bytes: "/" plus 1023.
  std::string seg(1022, 'a');
  auto fits = rp::joinAbsString("/", seg);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits->size(), 1023u);
  auto exact = rp::joinAbsString("/", seg + "b");
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->size(), 1024u);
  // One slash plus 1024 letters makes 1025 bytes, one too many.
  EXPECT_EQ(rp::joinAbsString("/", seg + "bc").error(), Error::NameTooLong);
  // Here the separators tip it over: "/x/" is 3 bytes, the segment 1022 and "/y" 2, so 1027 in
  // all.
  EXPECT_EQ(rp::joinAbsString("/x", {seg, "y"}).error(), Error::NameTooLong);
  // A long input that normalises to a short path fits.
  std::string climb;
  // The climb is 2100 bytes long, about twice the buffer, but every "abc" is undone by the ".."
  // after it.
  for (int i = 0; i < 300; i++) climb += "abc/../";
  EXPECT_EQ(rp::joinAbsString("/r", climb + "z").valueOr("?"), "/r/z");

  // A result fed back into the same buffer.
  auto first = rp::joinAbsString("/base", "one");
  ASSERT_TRUE(first.ok());
  // The cwd passed here is the previous result, so the join must not overwrite it before reading
  // it.
  auto second = rp::joinAbsString(*first, "../two");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, "/base/two");

  char tiny[4];
  EXPECT_EQ(rp::joinAbsStringBuf("/ab", tiny, {"c"}).error(), Error::NameTooLong);
  EXPECT_EQ(rp::joinAbsStringBuf("/a", tiny, {"b"}).valueOr("?"), "/a/b");
  EXPECT_EQ(rp::joinAbsStringBuf("/a", std::span<char>(), {"b"}).error(), Error::NameTooLong);
}

struct RelCase {
  std::string from, to, expected;
};

// The from path counts as a directory even when it looks like a file, so "/app/public/index.js" to
// "/app/public" is one step up. Whole segments are compared, which keeps "/foo" from matching the
// start of "/foobar". A trailing slash on the target survives unless the result is empty; one on
// from changes nothing.
TEST(Relative, Table) {
  const std::vector<RelCase> cases = {
      {"/root/proj/", "/root/proj/src/a.js", "src/a.js"},
      {"/root/proj", "/root/proj/src/a.js", "src/a.js"},
      {"/root/proj/", "/root/other/x.js", "../other/x.js"},
      {"/app/public/index.js", "/app/public", ".."},
      {"/a/b/c/d", "/a/b", "../.."},
      {"/x/y", "/z", "../../z"},
      {"/foo", "/foobar", "../foobar"},
      {"/foobar", "/foo", "../foo"},
      {"/", "/foo", "foo"},
      {"/foo/bar", "/", "../.."},
      {"/a/b", "/a/c/", "../c/"},
      {"/a/b/", "/a/b/", ""},
      {"/a/b", "/a/b", ""},
      {"/a/./b/../c", "/a/c/d", "d"},
      {"/a", "/a/b/c/", "b/c/"},
      // ".." above the root stays at the root.
      {"/../..", "/x", "x"},
      {"/../a", "/a/b", "b"},
      {"/a", "/../../b", "../b"},
      {"//a//b//", "/a/c", "../c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    auto r = rp::relative(c.from, c.to);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(Relative, LongPaths) {
  // Each input and the result must fit 4096 bytes.
  std::string deep;
  for (int i = 0; i < 1000; i++) deep += "/abc";  // 4000 bytes
  auto down = rp::relative("/", deep);
  ASSERT_TRUE(down.ok());
  // The leading slash of the 4000 bytes is not part of the result.
  EXPECT_EQ(down->size(), 3999u);
  EXPECT_EQ(rp::relative("/", deep + deep).error(), Error::NameTooLong);
  // 1000 segments up, then "/x": 2999 + 2 bytes.
  auto up = rp::relative(deep, "/x");
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(up->size(), 3001u);
  std::string many;
  // The input is 2730 bytes and fits, so the failure comes from the result: 1365 ".." with 1364
  // slashes between them take 4094 bytes, and the 11 of the target make 4105.
  for (int i = 0; i < 1365; i++) many += "/a";  // 1365 ".." do not fit with "/zz..."
  EXPECT_EQ(rp::relative(many, "/" + std::string(10, 'z')).error(), Error::NameTooLong);
}

// A relative path resolves against the base and an absolute one ignores it, while an empty path
// gives the base itself. Climbing past the root gives "/".
TEST(ResolveAlloc, Table) {
  const std::vector<JoinCase> cases = {
      {"/base/dir", {"x/../y.js"}, "/base/dir/y.js"},
      {"/base/dir", {"/abs/./z"}, "/abs/z"},
      {"/base/dir", {""}, "/base/dir"},
      {"/base", {"../../.."}, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // No row expects "?", so an error shows up as a mismatch.
    EXPECT_EQ(rp::resolveAlloc(c.cwd, c.parts[0]).valueOr("?"), c.expected);
  }
  EXPECT_EQ(rp::resolveAlloc("/", std::string(5000, 'a')).error(), Error::NameTooLong);
  auto cwd = rp::currentWorkingDirectory();
  ASSERT_TRUE(cwd.ok());
  EXPECT_EQ(cwd->front(), '/');
}

}  // namespace
