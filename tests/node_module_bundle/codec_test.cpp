// The schema codec and the container records: wire forms byte for byte,
// round trips of every record kind, and decoding of truncated and corrupted
// input, which must end in an error and never read past the buffer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "api/schema_codec.h"
#include "bundle_builder.h"
#include "global/writer.h"
#include "node_module_bundle/container.h"

namespace qir::node_module_bundle::test {
namespace {

using api::schema::Location;
using api::schema::MessageData;
using api::schema::MutableStringWriter;
using api::schema::Reader;
using api::schema::Writer;

template <class T>
std::string encode(const T& record) {
  MutableString out;
  MutableStringWriter sink(out);
  Writer w(sink);
  EXPECT_TRUE(record.encode(w).ok());
  return out.toString();
}

/// Decodes a copy of exactly `bytes` on the heap, so that a read past the
/// end is caught by AddressSanitizer.
template <class T>
Result<T> decode(std::string_view bytes, std::unique_ptr<char[]>& keep, size_t* consumed = nullptr) {
  keep.reset(new char[bytes.size() + 1]);
  std::copy(bytes.begin(), bytes.end(), keep.get());
  Reader r(std::string_view(keep.get(), bytes.size()));
  Result<T> out = T::decode(r);
  if (consumed) *consumed = r.position();
  return out;
}

template <class T>
void expectRoundTrip(const T& record) {
  std::string bytes = encode(record);
  std::unique_ptr<char[]> keep;
  size_t consumed = 0;
  Result<T> back = decode<T>(bytes, keep, &consumed);
  ASSERT_TRUE(back.ok()) << errorName(back.error());
  EXPECT_TRUE(*back == record);
  EXPECT_EQ(consumed, bytes.size());
}

std::string u32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

TEST(SchemaCodec, WireFormsOfTheLogRecords) {
  EXPECT_EQ(encode(MessageData{}), std::string(1, '\0'));
  EXPECT_EQ(encode(MessageData{"abc", std::nullopt}), std::string("\x01", 1) + u32(3) + "abc" + std::string(1, '\0'));
  EXPECT_EQ(encode(Location{}), std::string(28, '\0'));
  Location l{"a.js", "file", -1, 7, "let x", "y", 42};
  EXPECT_EQ(encode(l), u32(4) + "a.js" + u32(4) + "file" + u32(0xffffffff) + u32(7) + u32(5) + "let x" + u32(1) + "y" +
                           u32(42));
  expectRoundTrip(l);
  expectRoundTrip(MessageData{"text", l});
  expectRoundTrip(MessageData{std::nullopt, Location{}});
  expectRoundTrip(MessageData{});
}

TEST(SchemaCodec, ReaderPrimitives) {
  std::unique_ptr<char[]> keep;
  // Any non-zero byte is a true bool.
  {
    Reader r(std::string_view("\x02\x00", 2));
    EXPECT_TRUE(*r.readBool());
    EXPECT_FALSE(*r.readBool());
    EXPECT_EQ(r.readBool().error(), Error::EndOfStream);
  }
  // Enumerations beyond their largest value.
  {
    std::string bytes = u32(4) + "\x03";
    Reader r(bytes);
    EXPECT_EQ(r.readEnum32(3).error(), Error::InvalidValue);
    EXPECT_EQ(r.readEnum8(2).error(), Error::InvalidValue);
  }
  // An empty string is four zero bytes.
  {
    Reader r(std::string_view("\0\0\0\0", 4));
    Result<std::string_view> s = r.readBytes();
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s->empty());
    EXPECT_EQ(r.remaining(), 0u);
  }
  // A count larger than what remains stops before reading.
  {
    std::string bytes = u32(5) + "abcd";
    Reader r(bytes);
    EXPECT_EQ(r.readBytes().error(), Error::EndOfStream);
  }
  // An array count that the bytes cannot hold is refused before allocating.
  {
    std::string bytes = u32(0xffffffff) + u32(0);
    Reader r(bytes);
    EXPECT_EQ(r.readStringArray().error(), Error::EndOfStream);
  }
  // A message without its closing 0 is incomplete; an unknown tag is invalid.
  EXPECT_EQ(decode<MessageData>(std::string("\x01", 1) + u32(1) + "a", keep).error(), Error::EndOfStream);
  EXPECT_EQ(decode<MessageData>("\x03", keep).error(), Error::InvalidMessage);
  // A repeated tag replaces the earlier value.
  Result<MessageData> twice = decode<MessageData>(
      std::string("\x01", 1) + u32(1) + "a" + std::string("\x01", 1) + u32(1) + "b" + std::string(1, '\0'), keep);
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(*twice->text, "b");
}

TEST(SchemaCodec, FileSinkWritesWhatTheStringSinkWrites) {
  JavascriptBundleContainer c = sampleContainer();
  std::string expected = encode(c);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  BufferedWriter file(fds[1]);
  Writer w(file);
  ASSERT_TRUE(c.encode(w).ok());
  ASSERT_TRUE(file.flush().ok());
  close(fds[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_EQ(got, expected);
}

TEST(BundleContainer, RoundTripsOfEveryRecordKind) {
  expectRoundTrip(ByteSpan{7, 9});
  expectRoundTrip(JavascriptBundledModule{{1, 2}, {300, 40}, 5, 0xdeadbeef, 3});
  expectRoundTrip(JavascriptBundledPackage{{1, 2}, {3, 4}, 0xabcdef01, 6, 7});
  EXPECT_EQ(encode(JavascriptBundledModule{}).size(), JavascriptBundledModule::kWireSize);
  EXPECT_EQ(encode(JavascriptBundledPackage{}).size(), JavascriptBundledPackage::kWireSize);
  JavascriptBundleContainer c = sampleContainer();
  expectRoundTrip(*c.bundle);
  expectRoundTrip(*c.framework);
  expectRoundTrip(*c.routes);
  expectRoundTrip(c);
  expectRoundTrip(JavascriptBundleIndex{});
  // Absent fields stay absent.
  JavascriptBundleContainer bare;
  bare.format_version = 1;
  bare.bundle = JavascriptBundleIndex{};
  bare.code_end = 25;
  expectRoundTrip(bare);
  expectRoundTrip(JavascriptBundleContainer{});
  EXPECT_EQ(encode(JavascriptBundleContainer{}), std::string(1, '\0'));
}

TEST(BundleContainer, FieldOrderIsTheFilesFormat) {
  // One field list makes both directions, so a round trip cannot see a
  // reordered field: the bytes of each record kind are pinned here.
  const std::string b = std::string(1, '\x01');
  EXPECT_EQ(encode(JavascriptBundledModule{{1, 2}, {3, 4}, 5, 6, 7}),
            u32(1) + u32(2) + u32(3) + u32(4) + u32(5) + u32(6) + std::string(1, '\x07'));
  EXPECT_EQ(encode(JavascriptBundledPackage{{1, 2}, {3, 4}, 5, 6, 7}),
            u32(1) + u32(2) + u32(3) + u32(4) + u32(5) + u32(6) + u32(7));
  LoadedFramework f;
  f.entry_point = "e";
  f.package = "p";
  f.development = true;
  f.client = false;
  f.env_behavior = 2;
  f.env_default_keys = {"K"};
  f.env_default_values = {"V"};
  f.env_prefix = "X_";
  f.css_mode = 1;
  EXPECT_EQ(encode(f), u32(1) + "e" + u32(1) + "p" + b + std::string(1, '\0') + u32(2) + u32(1) + u32(1) + "K" +
                           u32(1) + u32(1) + "V" + u32(2) + "X_" + b);
  LoadedRoutes r{"pages", {"tsx"}, "public", "/a/"};
  EXPECT_EQ(encode(r), u32(5) + "pages" + u32(1) + u32(3) + "tsx" + u32(6) + "public" + u32(3) + "/a/");
  JavascriptBundleIndex index;
  index.etag = "ab";
  index.generated_ms = 9;
  index.url_path = "/u";
  index.string_table = "st";
  EXPECT_EQ(encode(index), u32(0) + u32(0) + u32(2) + "ab" + u32(9) + u32(0) + u32(2) + "/u" + u32(2) + "st");
  JavascriptBundleContainer c;
  c.format_version = 1;
  c.code_end = 25;
  EXPECT_EQ(encode(c), b + u32(1) + std::string(1, '\x05') + u32(25) + std::string(1, '\0'));
}

TEST(BundleContainer, ValueChecksOfTheFrameworkRecord) {
  std::unique_ptr<char[]> keep;
  LoadedFramework f;
  f.env_behavior = 4;
  EXPECT_EQ(decode<LoadedFramework>(encode(f), keep).error(), Error::InvalidValue);
  f.env_behavior = 3;
  f.css_mode = 3;
  EXPECT_EQ(decode<LoadedFramework>(encode(f), keep).error(), Error::InvalidValue);
  f.css_mode = 2;
  EXPECT_TRUE(decode<LoadedFramework>(encode(f), keep).ok());
  // A tag above 5 ends the container with InvalidMessage.
  EXPECT_EQ(decode<JavascriptBundleContainer>("\x06", keep).error(), Error::InvalidMessage);
}

TEST(BundleContainer, EveryTruncationIsAnError) {
  std::string bytes = encode(sampleContainer());
  for (size_t len = 0; len < bytes.size(); len++) {
    std::unique_ptr<char[]> keep;
    Result<JavascriptBundleContainer> r = decode<JavascriptBundleContainer>(bytes.substr(0, len), keep);
    ASSERT_FALSE(r.ok()) << "prefix of " << len << " bytes decoded";
    EXPECT_EQ(r.error(), Error::EndOfStream) << len;
  }
}

TEST(BundleContainer, CorruptedBytesNeverReadPastTheInput) {
  // Every byte replaced by a few values that turn counts huge, tags
  // unknown and enumerations out of range: whatever decodes, nothing reads
  // outside the buffer (AddressSanitizer watches the heap copy).
  std::string bytes = encode(sampleContainer());
  const unsigned char values[] = {0x00, 0x01, 0x06, 0x7f, 0xff};
  size_t failures = 0;
  for (size_t i = 0; i < bytes.size(); i++) {
    for (unsigned char v : values) {
      std::string corrupt = bytes;
      corrupt[i] = static_cast<char>(v);
      std::unique_ptr<char[]> keep;
      Result<JavascriptBundleContainer> r = decode<JavascriptBundleContainer>(corrupt, keep);
      if (!r.ok()) {
        failures++;
        Error e = r.error();
        EXPECT_TRUE(e == Error::EndOfStream || e == Error::InvalidMessage || e == Error::InvalidValue) << errorName(e);
      }
    }
  }
  EXPECT_GT(failures, 0u);
}

}  // namespace
}  // namespace qir::node_module_bundle::test
