// Loader maps, platform conversion, main fields and output extensions.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "options/loader.h"

using namespace qir::options;
namespace api = qir::api;

namespace {

// Checks how loader pairs and platform values from the API become the internal loader map, main
// fields and output extension map. The loader tests convert a list of pairs and compare the whole
// result with a shared table of defaults, then feed the converted map into the output extensions
// of a platform. The platform tests start from a wire value, convert it, and look up the rows that
// belong to the result. Maps are copied into an ordered std::map before comparing, so one equality
// covers missing, extra and changed entries at once.
std::map<std::string, Loader> sorted(const qir::options::LoaderMap& m) { return {m.begin(), m.end()}; }

// Plain .js files get the jsx loader, while .mjs and .cjs get js. The ".js as js" row below relies
// on this difference to show that a pair really replaces a default.
const std::map<std::string, Loader> kDefaults = {
    {".jsx", Loader::jsx}, {".json", Loader::json}, {".js", Loader::jsx}, {".mjs", Loader::js},
    {".css", Loader::css}, {".ts", Loader::ts},     {".tsx", Loader::tsx},  {".cjs", Loader::js},
    {".mts", Loader::ts},  {".cts", Loader::ts},
};

struct LoaderCase {
  const char* what;
  // A vector and not a map, because order and duplicates matter: the "later pair wins" row names
  // .ts twice.
  std::vector<std::pair<std::string, api::Loader>> pairs;
  std::map<std::string, Loader> changes;  // on top of the defaults
};

TEST(Loaders, FromTransformOptions) {
  const std::vector<LoaderCase> cases = {
      {"no pairs", {}, {}},
      {".js as js", {{".js", api::Loader::js}}, {{".js", Loader::js}}},
      {"file stays file", {{".svg", api::Loader::file}}, {{".svg", Loader::file}}},
      {"later pair wins", {{".ts", api::Loader::tsx}, {".ts", api::Loader::js}}, {{".ts", Loader::js}}},
      {"no dot kept as written", {{"txt", api::Loader::json}}, {{"txt", Loader::json}}},
      {"css and json", {{".scss", api::Loader::css}, {".map", api::Loader::json}},
       {{".scss", Loader::css}, {".map", Loader::json}}},
  };
  for (const auto& c : cases) {
    api::LoaderMap pairs;
    // The wire form holds two parallel lists, so each extension must be pushed together with its
    // loader to keep the same index in both.
    for (const auto& [ext, l] : c.pairs) {
      pairs.extensions.push_back(ext);
      pairs.loaders.push_back(l);
    }
    // A row without pairs is passed as nullopt, not as a map with empty lists.
    auto got = loadersFromTransformOptions(c.pairs.empty() ? std::nullopt : std::optional<api::LoaderMap>(pairs));
    ASSERT_TRUE(got.ok());
    // Starting from the defaults means a pair must change its own entry and leave the other ten,
    // or nine, untouched.
    auto want = kDefaults;
    for (const auto& [k, v] : c.changes) want[k] = v;
    EXPECT_EQ(sorted(*got), want) << c.what;
  }
  EXPECT_EQ(sorted(*loadersFromTransformOptions(std::nullopt)), kDefaults);
}

// An extension only a --loader pair names prints to what its loader's own
// extension prints to, on each platform; the defaults and the file loader's
// extensions are left as they are.
TEST(Loaders, NamedExtensionsTakeTheOutputExtensionOfTheirLoader) {
  // In browser and node, nullopt means the extension must have no entry in the output map at all,
  // which differs from an entry that maps it to itself.
  struct Case {
    std::string ext;
    api::Loader loader;
    std::optional<std::string> browser, node;
  };
  // The .es row is the one whose printed extension differs: the js loader gives .js in a browser
  // and .mjs on node, while jsx, ts, tsx and json give .js on both.
  const std::vector<Case> cases = {
      {".es", api::Loader::js, ".js", ".mjs"},    {".l1", api::Loader::jsx, ".js", ".js"},
      {".l2", api::Loader::ts, ".js", ".js"},     {".l3", api::Loader::tsx, ".js", ".js"},
      {".dat", api::Loader::json, ".js", ".js"},  {".scss", api::Loader::css, ".css", ".css"},
      {".txt", api::Loader::file, std::nullopt, std::nullopt},
      // Extensions with loaders of their own keep their output extensions.
      {".mjs", api::Loader::jsx, ".js", std::nullopt}, {".css", api::Loader::js, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto loaders = loadersFromTransformOptions(api::LoaderMap{{c.ext}, {c.loader}});
    ASSERT_TRUE(loaders.ok());
    for (Platform platform : {Platform::browser, Platform::node}) {
      // The map is built anew for each platform because the next call adds to it in place; reusing
      // it would carry browser entries over to node.
      OutExtensionMap out = outExtensions(platform);
      addOutExtensionsOfNamedLoaders(out, *loaders);
      const std::optional<std::string>& want = platform == Platform::node ? c.node : c.browser;
      auto it = out.find(c.ext);
      EXPECT_EQ(it == out.end() ? std::nullopt : std::optional<std::string>(it->second), want) << c.ext;
    }
  }
}

TEST(Loaders, WireConversionTable) {
  const std::vector<std::pair<api::Loader, Loader>> rows = {
      {api::Loader::jsx, Loader::jsx}, {api::Loader::js, Loader::js},   {api::Loader::ts, Loader::ts},
      {api::Loader::tsx, Loader::tsx}, {api::Loader::css, Loader::css}, {api::Loader::file, Loader::file},
      {api::Loader::json, Loader::json},
  };
  for (const auto& [wire, internal] : rows) EXPECT_EQ(loaderFromApi(wire), internal) << int(wire);
  // Wire values run from 1 to 7, so neither 0 nor 200 names a loader; both fall back to jsx.
  EXPECT_EQ(loaderFromApi(static_cast<api::Loader>(0)), Loader::jsx);
  EXPECT_EQ(loaderFromApi(static_cast<api::Loader>(200)), Loader::jsx);
  // Internal loaders count from 0 and wire loaders from 1, so internal 0 goes out as 1 and
  // internal 6 as 7. Reordering either enum breaks this.
  for (uint8_t v = 0; v <= 6; ++v) EXPECT_EQ(static_cast<uint8_t>(loaderToApi(static_cast<Loader>(v))), v + 1);
  // Names are matched with their case: "JSX" finds nothing.
  EXPECT_EQ(qir::api::loaderFromName("JSX"), std::nullopt);
  EXPECT_EQ(qir::api::loaderFromName("file"), api::Loader::file);
}

struct PlatformCase {
  // Holds nullopt when no platform was given, and also takes a number outside the enum, such as 7;
  // both must end as browser.
  std::optional<api::Platform> wire;
  Platform platform;
  std::vector<std::string> main_fields;
  bool has_mjs;
};

TEST(Platforms, RowsMainFieldsAndOutExtensions) {
  const std::vector<PlatformCase> cases = {
      {std::nullopt, Platform::browser, {"browser", "module", "main"}, true},
      {api::Platform::browser, Platform::browser, {"browser", "module", "main"}, true},
      {api::Platform::node, Platform::node, {"module", "main"}, false},
      {api::Platform::embedded, Platform::embedded, {"browser", "module", "main"}, true},
      {static_cast<api::Platform>(7), Platform::browser, {"browser", "module", "main"}, true},
  };
  for (const auto& c : cases) {
    Platform p = platformFromApi(c.wire);
    EXPECT_EQ(p, c.platform);
    EXPECT_EQ(*defaultMainFields(p), c.main_fields);
    auto out = outExtensions(p);
    EXPECT_EQ(out.count(".mjs") == 1, c.has_mjs);
    for (auto ext : kJavaScriptExtensions) EXPECT_EQ(out.at(std::string(ext)), ".js");
    // On node .mts prints to .mjs, in step with .mjs having no entry there; elsewhere both print
    // to .js.
    EXPECT_EQ(out.at(".mts"), c.has_mjs ? ".js" : ".mjs");
    EXPECT_EQ(out.at(".cts"), ".cjs");
    // The .mjs entry is the whole difference in size: 8 with it, 7 on node without it.
    EXPECT_EQ(out.size(), c.has_mjs ? 8u : 7u);
  }
  // Pins the numeric values, so that reordering the enum fails here.
  EXPECT_EQ(static_cast<int>(Platform::browser), 1);
  EXPECT_EQ(static_cast<int>(Platform::embedded), 2);
  EXPECT_EQ(static_cast<int>(Platform::node), 3);
}

TEST(Platforms, DefaultRowToldApartByIdentity) {
  // Browser and embedded share one row; an equal list is not the row.
  EXPECT_EQ(defaultMainFields(Platform::browser).get(), defaultMainFields(Platform::embedded).get());
  EXPECT_NE(defaultMainFields(Platform::browser).get(), defaultMainFields(Platform::node).get());
  // The copy has equal contents but another address, which is what the second check below needs to
  // get false.
  StringList copy = std::make_shared<const std::vector<std::string>>(*defaultMainFields(Platform::browser));
  EXPECT_TRUE(isDefaultMainFields(Platform::browser, defaultMainFields(Platform::browser)));
  EXPECT_FALSE(isDefaultMainFields(Platform::browser, copy));
  // The list must also be the row of the platform asked about: the browser row is no default for
  // node.
  EXPECT_FALSE(isDefaultMainFields(Platform::node, defaultMainFields(Platform::browser)));
}

}  // namespace
