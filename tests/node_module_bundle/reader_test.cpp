// Loading bundle files: the index read back, lookups by package name, the
// code copy, and corrupt files, which must give their errors without
// reading outside the file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "api/schema_codec.h"
#include "bundle_builder.h"
#include "node_module_bundle/node_module_bundle.h"
#include "options/bundle_options.h"
#include "support/support.h"

namespace qir::node_module_bundle::test {
namespace {

using qir::test::TempDir;

/// A bundle file on disk, open for reading.
class BundleFile {
 public:
  // Writes the bytes first and then opens the file by the path that write() returned, so tests can
  // use either the descriptor or the path.
  explicit BundleFile(const std::string& bytes) {
    path_ = dir_.write("node_modules.qir", bytes);
    // Close-on-exec keeps the descriptor out of any child process started while the object lives.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  // This body runs before the members are destroyed, so the descriptor is closed before `dir_`
  // goes away.
  ~BundleFile() { ::close(fd_); }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Lends the descriptor to the loader; this object still owns and closes it, so callers must not.
  Result<NodeModuleBundle> load() const { return NodeModuleBundle::loadBundle(fd_); }

 private:
  // Declared first, so it is constructed before the other members and destroyed after them.
  TempDir dir_;
  std::string path_;
  int fd_ = -1;
};

// Gives each module a text made from its own path, so a code span that points at the wrong module
// shows up in a comparison.
PackageSpec package(std::string name, uint32_t hash, std::vector<std::string> paths) {
  PackageSpec p{std::move(name), "1.0.0", hash, {}};
  // Module ids start at the hash times 256 and count up: hash 2 with two modules gives 512 and
  // 513. Packages with different hashes therefore get separate ids as long as none has more than
  // 256 modules.
  uint32_t id = hash << 8;
  for (const std::string& path : paths) p.modules.push_back({path, "// " + path + "\n", id++});
  return p;
}

// Copies the list into a vector that EXPECT_EQ can compare and print. No list and an empty list
// both come out as {}, so tests for an unknown name check has_value() instead.
std::vector<uint32_t> ids(std::optional<PackageIDList> list) {
  if (!list) return {};
  return std::vector<uint32_t>(list->begin(), list->end());
}

TEST(BundleReader, ReadsBackTheIndexAndLooksUpPackagesByName) {
  BundleSpec spec;
  // Positions here become package ids: a 0, b 1, c 2, react 3 and 4, z 5. The module counts are 1,
  // 2, 0, 1, 2 and 1, seven in total. Package c has none, which checks that an empty package does
  // not disturb those after it.
  spec.packages = {package("a", 1, {"index.js"}), package("b", 2, {"lib/util.mjs", "x"}), package("c", 3, {}),
                   package("react", 4, {"index.js"}), package("react", 5, {"cjs/react.js", "index.js"}),
                   package("z", 6, {"index.js"})};
  // Routes are set and the framework is left out, so the two optional records are checked in
  // opposite states; FrameworkRecordReachesTheOptions does the reverse.
  spec.routes = LoadedRoutes{"pages", {"js", "tsx"}, "public", "/assets/"};
  std::string bytes = buildBundle(spec);
  BundleFile file(bytes);
  Result<NodeModuleBundle> loaded = file.load();
  ASSERT_TRUE(loaded.ok()) << errorName(loaded.error());
  const NodeModuleBundle& b = *loaded;

  // code_length counts from the end of the header, while code_end below is a position in the file,
  // so they differ by kHeaderSize.
  EXPECT_EQ(b.code_length, containerOffset(bytes) - kHeaderSize);
  EXPECT_EQ(b.container.code_end, containerOffset(bytes));
  EXPECT_EQ(b.container.format_version, 1u);
  EXPECT_FALSE(b.container.framework.has_value());
  ASSERT_TRUE(b.container.routes.has_value());
  EXPECT_EQ(b.container.routes->asset_prefix, "/assets/");
  EXPECT_EQ(b.bundle.url_path, "/node_modules.1f2e3d.qir");
  ASSERT_EQ(b.bundle.modules.size(), 7u);
  ASSERT_EQ(b.bundle.packages.size(), 6u);

  // Two packages of one name adjacent at 3 and 4; others once; unknown none.
  EXPECT_EQ(ids(b.getPackageIDByName("react")), (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(ids(b.getPackageIDByName("b")), (std::vector<uint32_t>{1}));
  EXPECT_EQ(ids(b.getPackageIDByName("z")), (std::vector<uint32_t>{5}));
  // A prefix of an existing name must not match, nor may the empty name.
  EXPECT_FALSE(b.getPackageIDByName("reac").has_value());
  EXPECT_FALSE(b.getPackageIDByName("").has_value());
  // Hash 5 belongs to the second react, at index 4. The hash tells apart two packages that share a
  // name.
  EXPECT_EQ(b.packages_by_hash.at(5), 4u);

  // Texts and code spans point at what was written.
  const JavascriptBundledPackage& b_pkg = b.bundle.packages[1];
  EXPECT_EQ(b.str(b_pkg.name), "b");
  EXPECT_EQ(b.str(b_pkg.version), "1.0.0");
  // Package a has one module, so b's first module is at index 1 of the shared list.
  const JavascriptBundledModule& util = b.bundle.modules[b_pkg.first_module];
  EXPECT_EQ(b.str(util.path), "lib/util.mjs");
  // The length includes the dot: ".mjs" is 4, ".js" is 3, and the path "x" has no extension and
  // gives 0.
  EXPECT_EQ(util.extension_length, 4);
  EXPECT_EQ(b.bundle.modules[b_pkg.first_module + 1].extension_length, 0);
  EXPECT_EQ(b.bundle.modules[0].extension_length, 3);
  // Code offsets count from the start of the file, not from the end of the header, so the span
  // indexes `bytes` directly.
  EXPECT_EQ(bytes.substr(util.code.offset, util.code.length), "// lib/util.mjs\n");
  EXPECT_EQ(util.id, 2u << 8);
}

TEST(BundleReader, BundleWithoutPackages) {
  BundleFile file(buildBundle(BundleSpec{}));
  Result<NodeModuleBundle> b = file.load();
  ASSERT_TRUE(b.ok()) << errorName(b.error());
  EXPECT_TRUE(b->bundle.modules.empty());
  EXPECT_FALSE(b->getPackageIDByName("react").has_value());
}

// Goes through openProjectBundle, which takes a path and opens the file itself. The bundle it
// returns has its own descriptor, closed at the end of the test.
TEST(BundleReader, FrameworkRecordReachesTheOptions) {
  BundleSpec spec;
  spec.framework = sampleContainer().framework;
  BundleFile file(buildBundle(spec));
  // Keeps whatever opening the bundle writes to standard error out of the test log; the text is
  // dropped unchecked.
  testing::internal::CaptureStderr();
  options::LoadedBundle info = openProjectBundle(options::BundleFile{file.path(), "node_modules.qir", false});
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(info.bundle);
  ASSERT_TRUE(info.framework.has_value());
  EXPECT_EQ(info.framework->package, "qir-framework-next");
  EXPECT_EQ(info.framework->env_default_keys, (std::vector<std::string_view>{"NODE_ENV", "API"}));
  EXPECT_EQ(info.framework->css_mode, 2);
  EXPECT_FALSE(info.routes.has_value());
  EXPECT_EQ(info.url_path, "/node_modules.1f2e3d.qir");
  ::close(info.bundle->fd);
}

/// Re-encodes the container of a built file after `edit`, keeping the
/// header's offset.
std::string withContainer(const std::string& file, const std::function<void(JavascriptBundleContainer&)>& edit) {
  // The input must be a well-formed bundle, because the decoded container is dereferenced without
  // a check.
  uint32_t offset = containerOffset(file);
  std::string bytes = file.substr(offset);
  api::schema::Reader r(bytes);
  JavascriptBundleContainer c = *JavascriptBundleContainer::decode(r);
  edit(c);
  MutableString out;
  api::schema::MutableStringWriter sink(out);
  api::schema::Writer w(sink);
  EXPECT_TRUE(c.encode(w).ok());
  // The container sits last in the file, so its new encoding may be longer or shorter without
  // moving anything the header points at.
  return file.substr(0, offset) + out.toString();
}

// Stores the offset as four bytes, lowest first: 0x0123 is written as 23 01 00 00. The file is
// taken by value, so the caller's copy stays as it was, and it must be long enough to hold the
// field.
std::string withOffset(std::string file, uint32_t offset) {
  for (int i = 0; i < 4; i++) file[kContainerOffsetAt + i] = static_cast<char>(offset >> (8 * i));
  return file;
}

TEST(BundleReader, CorruptFilesGiveTheirErrors) {
  BundleSpec spec;
  // Modules 0 and 1 belong to package 0, and module 2 to package 1. Package id 2 is thus the first
  // one out of range, while 0 on module 2 is in range but names the wrong package.
  spec.packages = {package("a", 1, {"index.js", "lib.js"}), package("b", 2, {"index.js"})};
  const std::string good = buildBundle(spec);
  const uint32_t offset = containerOffset(good);
  struct Case {
    const char* name;
    std::string bytes;
    Error error;
  };
  // Neighbouring values separate the errors: an offset one past the file size is a bad offset, but
  // one equal to the size passes that check and fails on reading an empty container. The wrapping
  // span matters because 0xfffffff0 + 0x20 is 0x10 in 32 bits, so a bounds check on the wrapped
  // sum would accept it.
  std::vector<Case> cases = {
      {"empty file", "", Error::JSBundleBadHeaderTooShort},
      {"24 bytes", good.substr(0, 24), Error::JSBundleBadHeaderTooShort},
      {"another first line", "#!/usr/bin/env node\n" + good.substr(20), Error::JSBundleBadHeader},
      {"no line feed after the offset", good.substr(0, 24) + "x" + good.substr(25), Error::JSBundleBadHeader},
      {"offset 0 (never finished)", withOffset(good, 0), Error::JSBundleBadOffset},
      {"offset inside the header", withOffset(good, 24), Error::JSBundleBadOffset},
      {"offset past the end", withOffset(good, static_cast<uint32_t>(good.size()) + 1), Error::JSBundleBadOffset},
      {"offset at the end", withOffset(good, static_cast<uint32_t>(good.size())), Error::EndOfStream},
      {"truncated container", good.substr(0, good.size() - 1), Error::EndOfStream},
      {"offset into the code", withOffset(good, offset - 3), Error::InvalidMessage},
      {"code end disagrees with the header",
       withContainer(good, [](JavascriptBundleContainer& c) { *c.code_end += 1; }), Error::JSBundleCorrupt},
      {"module path outside the string table",
       withContainer(good, [](JavascriptBundleContainer& c) { c.bundle->modules[0].path.length = 1000; }),
       Error::JSBundleCorrupt},
      {"module path span wrapping around",
       withContainer(good,
                     [](JavascriptBundleContainer& c) { c.bundle->modules[0].path = {0xfffffff0u, 0x20u}; }),
       Error::JSBundleCorrupt},
      {"module code past the code end",
       withContainer(good, [](JavascriptBundleContainer& c) { c.bundle->modules[1].code.length += 1000; }),
       Error::JSBundleCorrupt},
      {"module code inside the header",
       withContainer(good, [](JavascriptBundleContainer& c) { c.bundle->modules[1].code.offset = 3; }),
       Error::JSBundleCorrupt},
      {"package id out of range",
       withContainer(good, [](JavascriptBundleContainer& c) { c.bundle->modules[2].package_id = 2; }),
       Error::JSBundleCorrupt},
      {"package id of another package",
       withContainer(good, [](JavascriptBundleContainer& c) { c.bundle->modules[2].package_id = 0; }),
       Error::JSBundleCorrupt},
      {"extension longer than the path",
       withContainer(good, [](JavascriptBundleContainer& c) { c.bundle->modules[0].extension_length = 200; }),
       Error::JSBundleCorrupt},
      {"package modules past the list",
       withContainer(good, [](JavascriptBundleContainer& c) { c.bundle->packages[1].module_count = 0xffffffffu; }),
       Error::JSBundleCorrupt},
      {"package name outside the string table",
       withContainer(good, [](JavascriptBundleContainer& c) { c.bundle->packages[0].name.offset = 0x7fffffff; }),
       Error::JSBundleCorrupt},
      {"package version outside the string table",
       withContainer(good, [](JavascriptBundleContainer& c) { c.bundle->packages[0].version.length = 0x7fffffff; }),
       Error::JSBundleCorrupt},
  };
  for (const Case& c : cases) {
    BundleFile file(c.bytes);
    Result<NodeModuleBundle> r = file.load();
    // Stops before error() is asked of a result that holds a bundle.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << errorName(r.error());
  }
  // The unedited file loads, so the failures above come from the changes and not from the spec.
  BundleFile ok(good);
  EXPECT_TRUE(ok.load().ok());
}

TEST(BundleReader, EveryTruncatedFileIsAnError) {
  BundleSpec spec;
  spec.packages = {package("a", 1, {"index.js"})};
  const std::string good = buildBundle(spec);
  // Runs from one byte short down to a single byte; the empty file is a case in the test above.
  // The error depends on where the cut falls, so just the failure is checked.
  for (size_t len = good.size() - 1; len > 0; len--) {
    BundleFile file(good.substr(0, len));
    Result<NodeModuleBundle> r = file.load();
    EXPECT_FALSE(r.ok()) << len;
  }
}

TEST(BundleReader, SameNamePackagesApartAreCorrupt) {
  BundleSpec spec;
  // The two react packages land at 0 and 2, with another between them. A name lookup is expected
  // to give neighbouring ids, as 3 and 4 in the first test, so the loader has to reject this
  // order.
  spec.packages = {package("react", 1, {"index.js"}), package("other", 2, {"index.js"}),
                   package("react", 3, {"index.js"})};
  BundleFile file(buildBundle(spec));
  Result<NodeModuleBundle> r = file.load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::JSBundleCorrupt);
}

// Returns the text that reached the output file and hands the status back through `result`, so a
// test can check that a refused bundle also wrote nothing.
std::string copyOut(const std::string& bytes, Result<void>* result) {
  BundleFile in(bytes);
  TempDir dir;
  std::string out_path = dir / "out.js";
  // The directory is new, so the file starts out empty without O_TRUNC.
  int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  *result = NodeModuleBundle::printBundle(in.fd(), out);
  ::close(out);
  // Several checks expect "", so an output file that cannot be read must give some other text or
  // it would pass for an empty copy.
  return qir::test::readFile(out_path).value_or("<unreadable>");
}

TEST(BundleReader, PrintBundleCopiesTheJavaScriptPart) {
  BundleSpec spec;
  spec.packages = {package("a", 1, {"index.js", "b.js"})};
  const std::string good = buildBundle(spec);
  const uint32_t offset = containerOffset(good);
  // Overwritten by each copyOut call, so a check of `r` has to come right after the call it is
  // about.
  Result<void> r;
  EXPECT_EQ(copyOut(good, &r), good.substr(25, offset - 25));
  EXPECT_TRUE(r.ok());
  // A file that ends before its container is refused with nothing
  // copied: "an offset past the end copies to the end" used to hold, and a
  // file of just its header passed for an empty bundle.
  EXPECT_EQ(copyOut(withOffset(good.substr(0, 25), 25), &r), "");
  // The file is 25 bytes and its offset is 25, so the container would start exactly at the end.
  // Printing refuses this, whereas loading reports EndOfStream for an offset at the end.
  EXPECT_EQ(r.error(), Error::JSBundleBadOffset);
  EXPECT_EQ(copyOut(good.substr(0, offset - 2), &r), "");
  EXPECT_EQ(r.error(), Error::JSBundleBadOffset);
  EXPECT_EQ(copyOut(good.substr(0, offset), &r), "");
  EXPECT_EQ(r.error(), Error::JSBundleBadOffset);
  // A container cut short does not stop the code, which is whole.
  EXPECT_EQ(copyOut(good.substr(0, offset + 1), &r), good.substr(25, offset - 25));
  // One byte past the offset is enough for printing to go ahead, although the same file could not
  // be loaded.
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(copyOut(good.substr(0, 10), &r), "");
  EXPECT_EQ(r.error(), Error::JSBundleBadHeaderTooShort);
  EXPECT_EQ(copyOut(withOffset(good, 3), &r), "");
  EXPECT_EQ(r.error(), Error::JSBundleBadOffset);
}

}  // namespace
}  // namespace qir::node_module_bundle::test
