// Content-stamped output names: their layout and their bound.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fs/mod_key.h"
#include "string_immutable/wyhash.h"

namespace {

using qir::Error;
using qir::fs::ModKey;

// The hash input laid out byte by byte: size, then the 128-bit time, both
// little-endian, then eight zero bytes.
uint32_t expectedHash(uint64_t size, __int128 mtime) {
  std::string bytes(32, '\0');
  for (int i = 0; i < 8; i++) bytes[i] = static_cast<char>((size >> (8 * i)) & 0xff);
  auto t = static_cast<unsigned __int128>(mtime);
  for (int i = 0; i < 16; i++) bytes[8 + i] = static_cast<char>(static_cast<uint8_t>(t >> (8 * i)));
  return static_cast<uint32_t>(qir::wyhash(1, bytes));
}

TEST(ModKeyHashName, Layout) {
  struct Case {
    uint64_t size;
    __int128 mtime;
    const char* base;
  };
  const Case cases[] = {
      {0, 0, "index"},
      {1234, static_cast<__int128>(1700000000) * 1000000000 + 5, "app"},
      {1, -1, "neg"},
      {UINT64_MAX, static_cast<__int128>(1) << 100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    ModKey k;
    k.size = c.size;
    k.mtime = c.mtime;
    k.inode = 77;  // inode and mode do not take part
    k.mode = 0644;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", expectedHash(c.size, c.mtime));
    auto name = k.hashName(c.base);
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(*name, std::string(c.base) + "-" + hex);
    ModKey other = k;
    other.inode = 1;
    other.mode = 0;
    EXPECT_EQ(other.hashName(c.base).valueOr("?"), std::string(c.base) + "-" + hex);
  }
}

TEST(ModKeyHashName, BoundOfTheBuffer) {
  // Find a key whose value takes all eight digits.
  ModKey k;
  while (expectedHash(k.size, k.mtime) < 0x10000000u) k.size++;
  EXPECT_EQ(k.hashName(std::string(1015, 'b')).valueOr("").size(), 1024u);
  EXPECT_EQ(k.hashName(std::string(1016, 'b')).error(), Error::NoSpaceLeft);
  EXPECT_EQ(k.hashName(std::string(5000, 'b')).error(), Error::NoSpaceLeft);
}

TEST(ModKeyHashName, FromStat) {
  struct stat st = {};
  st.st_ino = 9;
  st.st_size = 42;
  st.st_mtim.tv_sec = 1700000000;
  st.st_mtim.tv_nsec = 123;
  st.st_mode = 0100644;
  ModKey k = ModKey::fromStat(st);
  EXPECT_EQ(k.inode, 9u);
  EXPECT_EQ(k.size, 42u);
  EXPECT_TRUE(k.mtime == static_cast<__int128>(1700000000) * 1000000000 + 123);
  EXPECT_EQ(k.mode, 0100644u);
}

}  // namespace
