// JSX settings: defaults, the options' record and member lists.

#include <gtest/gtest.h>

#include "options/jsx.h"

using qir::options::Pragma;

namespace api = qir::api;

namespace {

/// The parts of a member list, for comparing.
std::vector<std::string> partsOf(std::span<const std::string_view> list) { return {list.begin(), list.end()}; }

TEST(Pragma, Defaults) {
  Pragma p;
  EXPECT_EQ(partsOf(p.factory), (std::vector<std::string>{"React", "createElement"}));
  EXPECT_EQ(partsOf(p.fragment), (std::vector<std::string>{"React", "Fragment"}));
  EXPECT_EQ(p.runtime, api::JsxRuntime::automatic);
  EXPECT_EQ(p.import_source, "react/jsx-dev-runtime");
  EXPECT_EQ(p.classic_import_source, "react");
  EXPECT_EQ(p.package_name, "react");
  EXPECT_EQ(p.refresh_runtime, "react-refresh/runtime");
  EXPECT_FALSE(p.fast_refresh_capable);
  EXPECT_EQ(p.jsx_function, "jsx");
  EXPECT_EQ(p.jsxs_function, "jsxs");
  EXPECT_TRUE(p.development);
  EXPECT_TRUE(p.parse);
}

// One row pairs a wire record with the fields derived from it. fast_refresh is the expected
// result, not the setting, which lives in jsx.
struct FromApiCase {
  const char* what;
  api::JsxSettings jsx;
  std::string import_source, package_name, jsx_function;
  bool development, fast_refresh;
};

TEST(Pragma, FromApi) {
  // Fast refresh is requested in every record built here, so a false in the last column comes from
  // the package or the factory, unless the row turns the setting off itself.
  auto rec = [](std::string import_source, bool development) {
    api::JsxSettings s;
    s.import_source = std::move(import_source);
    s.development = development;
    s.react_fast_refresh = true;
    return s;
  };
  // Fast refresh turned off, and a classic factory of another library.
  api::JsxSettings disabled = rec("", true);
  disabled.react_fast_refresh = false;
  api::JsxSettings classic_h = rec("", true);
  classic_h.runtime = api::JsxRuntime::classic;
  // A classic factory other than React's takes fast refresh away even though the package is still
  // react; classic_react below leaves the factory unset and keeps it.
  classic_h.factory = "h";
  api::JsxSettings classic_react = rec("", true);
  classic_react.runtime = api::JsxRuntime::classic;
  // The import source gains /jsx-runtime, or /jsx-dev-runtime in development, and the function
  // changes from jsx to jsxDEV with it. The package name drops any subpath: "preact/compat" gives
  // "preact", a scoped name keeps two parts, and an absolute path gives an empty name.
  const std::vector<FromApiCase> cases = {
      {"no field set", api::JsxSettings{}, "react/jsx-runtime", "react", "jsx", false, false},
      {"development", rec("", true), "react/jsx-dev-runtime", "react", "jsxDEV", true, true},
      // The source names a package; its runtime modules are below it.
      {"emotion", rec("@emotion/react", false), "@emotion/react/jsx-runtime", "@emotion/react", "jsx", false, true},
      {"emotion, development", rec("@emotion/react", true), "@emotion/react/jsx-dev-runtime", "@emotion/react",
       "jsxDEV", true, true},
      {"emotion jsx", rec("@emotion/jsx", false), "@emotion/jsx/jsx-runtime", "@emotion/jsx", "jsx", false, true},
      {"preact", rec("preact", true), "preact/jsx-dev-runtime", "preact", "jsxDEV", true, false},
      {"preact compat", rec("preact/compat", false), "preact/compat/jsx-runtime", "preact", "jsx", false, false},
      {"scope alone", rec("@scope", false), "@scope/jsx-runtime", "@scope", "jsx", false, false},
      {"absolute", rec("/abs/runtime", false), "/abs/runtime/jsx-runtime", "", "jsx", false, false},
      {"fast refresh off", disabled, "react/jsx-dev-runtime", "react", "jsxDEV", true, false},
      {"classic factory h", classic_h, "react/jsx-dev-runtime", "react", "jsxDEV", true, false},
      {"classic React", classic_react, "react/jsx-dev-runtime", "react", "jsxDEV", true, true},
  };
  for (const auto& c : cases) {
    auto p = Pragma::fromApi(c.jsx);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->import_source, c.import_source) << c.what;
    // The classic source stays as written, without a runtime suffix. Rows that give no source are
    // skipped, as there is nothing to compare with.
    if (!c.jsx.import_source.empty()) EXPECT_EQ(p->classic_import_source, c.jsx.import_source) << c.what;
    EXPECT_EQ(p->package_name, c.package_name) << c.what;
    EXPECT_EQ(p->jsx_function, c.jsx_function) << c.what;
    EXPECT_EQ(p->development, c.development) << c.what;
    EXPECT_EQ(p->fast_refresh_capable, c.fast_refresh) << c.what;
    EXPECT_TRUE(p->parse);
  }
}

TEST(Pragma, FactoryAndFragment) {
  struct Case {
    std::string factory;
    std::vector<std::string> want;
    // True when the result must point at the static default list and not merely hold equal parts.
    bool is_default_list;
  };
  // The factory is split at each dot and empty parts are kept, so "a..b" gives three parts, the
  // middle one empty.
  const std::vector<Case> cases = {
      {"h", {"h"}, false},
      {"React.createElement", {"React", "createElement"}, true},
      {"preact.h", {"preact", "h"}, false},
      {"a..b", {"a", "", "b"}, false},
  };
  for (const auto& c : cases) {
    api::JsxSettings s;
    s.factory = c.factory;
    s.fragment = "Fragment";
    s.runtime = api::JsxRuntime::classic;
    auto p = Pragma::fromApi(s);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(partsOf(p->factory), c.want) << c.factory;
    // Compares addresses: writing out "React.createElement" has to yield the shared default array
    // itself, so code may recognize the default by pointer.
    EXPECT_EQ(p->factory.data() == Pragma::kDefaultFactory, c.is_default_list) << c.factory;
    EXPECT_EQ(partsOf(p->fragment), std::vector<std::string>{"Fragment"});
    EXPECT_EQ(p->runtime, api::JsxRuntime::classic);
  }
}

}  // namespace
