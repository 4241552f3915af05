// package.json and tsconfig.json reading: the fields kept, the package
// hash, and every warning and error with its exact text and place.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "resolver_fixture.h"
#include "string_immutable/wyhash.h"

namespace qir::resolver::test {
namespace {

using js_ast::ImportKind;

/// "kind: text @line:column+length" per message.
std::string located(const logger::Log& log) {
  // Gives one line per message, ending in a newline, so an empty log gives an empty text and a
  // table row can spell out two warnings in order. A message without a location gets no "@" part.
  std::string out;
  for (const auto& m : log.msgs) {
    out += std::string(logger::msgKindName(m.kind)) + ": " + std::string(m.data.text);
    if (m.data.location) {
      out += " @" + std::to_string(m.data.location->line) + ":" + std::to_string(m.data.location->column) + "+" +
             std::to_string(m.data.location->length);
    }
    out += "\n";
  }
  return out;
}

TEST(PackageJSONReading, FieldsHashAndWarnings) {
  struct Case {
    const char* json;
    const char* name;
    const char* version;
    ModuleType type;
    // The exact text from located(), or "*" for a row that only counts warnings.
    const char* messages;
  };
  // Columns start at 1 and the place is that of the key, quotes included: in {"type":"Module"} the
  // brace is column 1, so "type" starts at 2 and spans 6. For {"type":1} the place is the same but
  // the length is 0. A bad "type" leaves the type unknown, a "name" that is no string is dropped
  // without a message, and the first of two "name" keys wins.
  const Case cases[] = {
      {R"({"name":"a","version":"1.0.0"})", "a", "1.0.0", ModuleType::unknown, ""},
      {R"({"version":"","name":5})", "", "", ModuleType::unknown, ""},
      {R"({"type":"commonjs"})", "", "", ModuleType::cjs, ""},
      {R"({"type":"module"})", "", "", ModuleType::esm, ""},
      {R"({"type":"Module"})", "", "", ModuleType::unknown,
       "warn: \"Module\" is not a valid value for \"type\" field (must be either \"commonjs\" or \"module\") @1:2+6\n"},
      {R"({"type":""})", "", "", ModuleType::unknown,
       "warn: \"\" is not a valid value for \"type\" field (must be either \"commonjs\" or \"module\") @1:2+6\n"},
      {R"({"type":1})", "", "", ModuleType::unknown, "warn: The value for \"type\" must be a string @1:2+0\n"},
      {R"({"name":"first","name":"second"})", "first", "", ModuleType::unknown, "*"},
      {"[1,2]", "", "", ModuleType::unknown, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    logger::Log log;
    auto pkg = PackageJSON::parse(log, "/p/package.json", c.json, options::defaultMainFields(options::Platform::browser),
                                  true);
    // Even the top-level array gives a package with empty fields, not null.
    ASSERT_NE(pkg, nullptr);
    EXPECT_EQ(pkg->name, c.name);
    EXPECT_EQ(pkg->version, c.version);
    EXPECT_EQ(pkg->module_type, c.type);
    // The separator is built as std::string(1, '\0') because appending the literal "\0" would add
    // nothing. It is there even when both fields are empty, so the input is then a single zero
    // byte. The cast keeps the low 32 bits of the result.
    std::string input = std::string(c.name) + std::string(1, '\0') + c.version;
    EXPECT_EQ(pkg->hash, static_cast<uint32_t>(wyhash(0, input)));
    if (std::string(c.messages) == "*") {
      EXPECT_EQ(log.warnings, 1u);  // the duplicate key, from the JSON parser
    } else {
      EXPECT_EQ(located(log), c.messages);
    }
  }
  // The exact hash input: a, zero byte, 1.0.0.
  EXPECT_EQ(PackageJSON::hashOf("a", "1.0.0"), static_cast<uint32_t>(wyhash(0, std::string_view("a\0001.0.0", 7))));
  // The explicit length 1 keeps the zero byte; built from the pointer alone, the view would be
  // empty. In the check above, \000 uses up the three octal digits an escape may have, so the text
  // goes on with "1.0.0": 1 + 1 + 5 = 7 bytes.
  EXPECT_EQ(PackageJSON::hashOf("", ""), static_cast<uint32_t>(wyhash(0, std::string_view("\0", 1))));
  // Long names hash whole, as one text.
  std::string longName(3000, 'n');
  // The input is 3000 + 1 + 5 = 3006 bytes. However hashOf() feeds its parts to the hash, the
  // result must equal one pass over the joined text.
  EXPECT_EQ(PackageJSON::hashOf(longName, "2.0.0"),
            static_cast<uint32_t>(wyhash(0, longName + std::string(1, '\0') + "2.0.0")));
}

TEST(PackageJSONReading, MainFieldsAndBrowserByPlatform) {
  const char* json = R"({"main":"./m.js","module":"","browser":{"./a.js":false},"exports":"./x.js"})";
  logger::Log log;
  auto browser = PackageJSON::parse(log, "/p/package.json", json, options::defaultMainFields(options::Platform::browser),
                                    true);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->main_fields.size(), 1u);  // empty "module" left out; "browser" is an object
  EXPECT_EQ(browser->main_fields.at("main"), "./m.js");
  EXPECT_EQ(browser->browser_map.size(), 1u);
  // Both parses write to the same log, so the zero count at the end also shows that the browser
  // parse above gave no message.
  auto node = PackageJSON::parse(log, "/p/package.json", R"({"browser":{"./a.js":false,"b":1}})",
                                 options::defaultMainFields(options::Platform::node), false);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->browser_map.empty());
  EXPECT_EQ(log.msgs.size(), 0u);  // no browser warning for node
}

TEST(PackageJSONReading, ThroughDirectoryRecords) {
  Tree tree;
  // "bad" holds malformed JSON. Writing a file below isdir/package.json makes package.json a
  // directory there, which counts as having no package and is not reported.
  tree.files({{"bad/package.json", R"({"name": })"},
              {"ok/package.json", R"({"name":"ok"})"},
              {"isdir/package.json/x", ""}});
  // The link shows up in its directory's listing, but opening it fails, and that is reported as an
  // error.
  tree.tmp.symlink(tree / "nowhere.json", "dangling/package.json");
  struct Case {
    const char* dir;
    bool has_package;
    const char* messages;
  };
  // The message names the directory, not the package.json in it. The text needs a local of its own
  // because the table row keeps only the pointer from c_str().
  std::string dangling = "error: Cannot read file \"" + (tree / "dangling") + "\": FileNotFound\n";
  const Case cases[] = {
      {"ok", true, ""},
      {"isdir", false, ""},
      {"dangling", false, dangling.c_str()},
      {"bad", false, "error: Unexpected }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    // Empties the log so that each row sees only its own messages.
    tree.log->deinit();
    auto dir = tree.resolver->dirInfoCached(tree / c.dir, *tree.log);
    // A package.json that cannot be read or parsed costs the directory only its package: the
    // record itself is still made.
    ASSERT_TRUE(dir.ok() && *dir);
    EXPECT_EQ((*dir)->package_json != nullptr, c.has_package);
    EXPECT_EQ(tree.messages(), c.messages);
  }
}

TEST(TSConfigReading, ThroughDirectoryRecords) {
  Tree tree;
  // Each baseUrl leads to an x of its own, so the resolved path tells which configuration was
  // used: src/x.ts for the top tsconfig.json, gone/j/x.js for the jsconfig.json next to the
  // dangling link.
  tree.files({{"tsconfig.json", R"({"compilerOptions":{"baseUrl":"./src"}})"},
              {"src/x.ts", ""},
              {"gone/jsconfig.json", R"({"compilerOptions":{"baseUrl":"./j"}})"},
              {"gone/a.js", ""},
              {"gone/j/x.js", ""}});
  tree.tmp.symlink(tree / "nowhere.json", "gone/tsconfig.json");
  // A tsconfig.json that cannot be found: reported, no jsconfig.json
  // fallback, the parent's configuration applies.
  EXPECT_EQ(tree.resolveText(tree / "gone", "x"), tree / "src/x.ts");
  EXPECT_EQ(tree.messages(), "error: Cannot find tsconfig file \"" + (tree / "gone/tsconfig.json") + "\"\n");
  auto dir = tree.resolver->dirInfoCached(tree / "gone", *tree.log);
  ASSERT_TRUE(dir.ok() && *dir && (*dir)->tsconfig_json);
  EXPECT_EQ((*dir)->tsconfig_json->path, tree / "tsconfig.json");
}

// Body of the death test's child process. It never returns: 0 means that the checks passed, and
// each code from 10 to 21 belongs to one failed step, so the exit status tells the parent where it
// stopped.
void readUnreadablePackage(const std::string& root) {
  // Root is not held back by permission bits, so the child gives up root first. The group has to
  // change before the user, since a process that is no longer root may not change its group.
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(10);
  // The file system views its directory's text: it must outlive it.
  const std::string top = root + "/";
  fs::FileSystem fs(top);
  logger::Log log;
  DirInfoMap map;
  Resolver r(options::BundleOptions{}, &fs, false, &map);
  auto dir = r.dirInfoCached(root + "/pkg", log);
  // The directory can be listed and only its package.json cannot be opened, so a record is
  // expected, without a package.
  if (!dir.ok() || !*dir) _exit(11);
  if ((*dir)->package_json) _exit(12);
  if (log.msgs.size() != 1) _exit(13);
  if (log.msgs[0].data.text != "Cannot read file \"" + root + "/pkg\": AccessDenied") _exit(14);
  // A directory without search permission: reported once, then answered
  // from the record map without a second message.
  for (int i = 0; i < 2; i++) {
    // An unreadable directory is not an error to the caller: the result is ok and holds a null
    // record. The failure shows only in the log.
    auto closed = r.dirInfoCached(root + "/closed", log);
    if (!closed.ok() || *closed) _exit(15);
  }
  if (log.msgs.size() != 2) _exit(16);
  if (log.msgs[1].data.text != "Cannot read directory \"" + root + "/closed\": AccessDenied") _exit(17);
  // Asking readDirInfo() directly for the directory that already failed also gives a null record,
  // and the count stays at 2.
  auto silent = r.readDirInfo(root + "/closed", log);
  if (!silent.ok() || *silent || log.msgs.size() != 2) _exit(18);
  // Loading a file from the unreadable directory: not found, and the
  // listing failure is reported on every call that meets it.
  for (int i = 0; i < 2; i++) {
    // Remembers where this call's messages begin: 2 in the first round. A call may add more than
    // one message, so only the first new one, at index before, is compared.
    size_t before = log.msgs.size();
    auto file = r.resolve(root, "./closed/x.js", js_ast::ImportKind::stmt, log);
    if (file.ok() || file.error() != Error::ModuleNotFound) _exit(19);
    if (log.msgs.size() <= before) _exit(20);
    if (log.msgs[before].data.text != "Cannot read directory \"" + root + "/closed\": AccessDenied") _exit(21);
  }
  _exit(0);
}

TEST(PackageJSONReadingDeathTest, PermissionErrorsNameTheDirectory) {
  TempDir tmp;
  tmp.write("pkg/package.json", "{}");
  tmp.write("closed/x.js", "");
  // The modes are taken away only after the files are written, since nothing could be created in
  // closed by an ordinary user afterwards.
  ASSERT_EQ(::chmod((tmp / "pkg/package.json").c_str(), 0), 0);
  ASSERT_EQ(::chmod((tmp / "closed").c_str(), 0), 0);
  // The child may run as another user than the owner of the temporary directory, so others need
  // search permission on it to reach pkg and closed at all.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  // The empty pattern accepts whatever the child prints; only its exit code counts. The mode of
  // closed is given back afterwards, because an ordinary user cannot list or empty a directory of
  // mode 0.
  EXPECT_EXIT(readUnreadablePackage(tmp.path()), ::testing::ExitedWithCode(0), "");
  ::chmod((tmp / "closed").c_str(), 0700);
}

TEST(TSConfigReading, SettingsAndWarnings) {
  struct Case {
    const char* json;
    const char* messages;
    const char* factory;  // parts joined with '|'
    const char* import_source;
    // Stays nullopt when the setting is absent or, as with "yes", not a boolean.
    std::optional<bool> define_fields;
    bool preserve;
    const char* paths;  // key=sub,sub;key=...
  };
  const Case cases[] = {
      {R"({"extends":"./base.json"})", "warn: \"extends\" is not implemented yet @1:2+0\n", "React|createElement",
       "react/jsx-dev-runtime", std::nullopt, false, ""},
      {R"({"compilerOptions":{"jsxFactory":"h"}})", "", "h", "react/jsx-dev-runtime", std::nullopt, false, ""},
      {R"({"compilerOptions":{"jsxFactory":"preact.h"}})", "", "preact|h", "react/jsx-dev-runtime", std::nullopt,
       false, ""},
      {R"({"compilerOptions":{"jsxFactory":"a.1b"}})", "warn: Invalid JSX member expression: \"1b\" @1:21+12\n", "",
       "react/jsx-dev-runtime", std::nullopt, false, ""},
      {R"({"compilerOptions":{"jsxImportSource":"preact"}})", "", "React|createElement", "preact", std::nullopt, false,
       ""},
      {R"({"compilerOptions":{"useDefineForClassFields":true}})", "", "React|createElement", "react/jsx-dev-runtime",
       true, false, ""},
      {R"({"compilerOptions":{"useDefineForClassFields":"yes"}})", "", "React|createElement",
       "react/jsx-dev-runtime", std::nullopt, false, ""},
      {R"({"compilerOptions":{"importsNotUsedAsValues":"preserve"}})", "", "React|createElement",
       "react/jsx-dev-runtime", std::nullopt, true, ""},
      {R"({"compilerOptions":{"importsNotUsedAsValues":"error"}})", "", "React|createElement",
       "react/jsx-dev-runtime", std::nullopt, true, ""},
      {R"({"compilerOptions":{"importsNotUsedAsValues":"Remove"}})",
       "warn: Invalid value \"Remove\" for \"importsNotUsedAsValues\" @1:21+24\n", "React|createElement",
       "react/jsx-dev-runtime", std::nullopt, false, ""},
      {R"({"compilerOptions":{"baseUrl":".","paths":{"a/*":"./x/*"}}})",
       "warn: Substitutions for pattern \"a/*\" should be an array @1:44+5\n", "React|createElement",
       "react/jsx-dev-runtime", std::nullopt, false, ""},
      {R"({"compilerOptions":{"baseUrl":".","paths":{"a/*/b/*":["./x/*"],"c":["./c/*/*"],"d":[],"e":[1,2]}}})",
       "warn: Invalid pattern \"a/*/b/*\", must have at most one \"*\" character @1:44+9\n"
       "warn: Invalid pattern \"./c/*/*\", must have at most one \"*\" character @1:69+9\n",
       "React|createElement", "react/jsx-dev-runtime", std::nullopt, false, ""},
      {R"({"compilerOptions":{"paths":{"a/*":["src/x","./ok/*","/abs","..","x"]}}})",
       "warn: Non-relative path \"src/x\" is not allowed when \"baseUrl\" is not set (did you forget a leading "
       "\"./\"?) @1:37+7\n"
       "warn: Non-relative path \"/abs\" is not allowed when \"baseUrl\" is not set (did you forget a leading "
       "\"./\"?) @1:54+6\n",
       "React|createElement", "react/jsx-dev-runtime", std::nullopt, false, "a/*=./ok/*,.."},
      {"{\n  // comment\n  \"compilerOptions\": {\"baseUrl\": \"src\", \"paths\": {\"x\": [\"y\",],},},\n}", "",
       "React|createElement", "react/jsx-dev-runtime", std::nullopt, false, "x=y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Tree tree;
    logger::Log log;
    std::string path = tree / "tsconfig.json";
    // The text is handed over directly and no tsconfig.json is written to the tree; the path only
    // says where the file would be.
    auto config = TSConfigJSON::parse(log, *tree.fs, path, c.json);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(located(log), c.messages);
    std::string factory;
    for (std::string_view part : config->jsx.factory) factory += (factory.empty() ? "" : "|") + std::string(part);
    EXPECT_EQ(factory, c.factory);
    EXPECT_EQ(config->jsx.import_source, c.import_source);
    EXPECT_EQ(config->use_define_for_class_fields, c.define_fields);
    EXPECT_EQ(config->preserve_imports_not_used_as_values, c.preserve);
    std::string paths;
    // No row keeps more than one pattern, so the joined text does not depend on the order in which
    // the map is walked. A row with two patterns would.
    for (const auto& [key, subs] : config->paths) {
      if (!paths.empty()) paths += ";";
      paths += key + "=";
      for (size_t i = 0; i < subs.size(); i++) paths += (i ? "," : "") + subs[i];
    }
    EXPECT_EQ(paths, c.paths);
  }
}

TEST(TSConfigReading, BaseUrls) {
  struct Case {
    const char* json;
    const char* base_url;        // relative to the tree ("" for none, "=" prefix for as-is)
    const char* paths_base_url;  // likewise
  };
  // In the first row the empty base_url is not what is compared: a baseUrl of "." is recognised in
  // the JSON text below and the tree's directory is expected. The paths base stays empty without
  // "paths", equals the base URL when both are set, and is the configuration's directory when only
  // "paths" is set.
  const Case cases[] = {
      {R"({"compilerOptions":{"baseUrl":"."}})", "", ""},
      {R"({"compilerOptions":{"baseUrl":"./src"}})", "src", ""},
      {R"({"compilerOptions":{"paths":{"a/*":["./x/*"]}}})", "", "."},
      {R"({"compilerOptions":{"baseUrl":"/abs/base","paths":{"a/*":["./x/*"]}}})", "=/abs/base", "=/abs/base"},
      {R"({"compilerOptions":{"baseUrl":"lib","paths":{"a/*":["./x/*"]}}})", "lib", "lib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Tree tree;
    logger::Log log;
    auto config = TSConfigJSON::parse(log, *tree.fs, tree / "tsconfig.json", c.json);
    ASSERT_NE(config, nullptr);
    // The rows cannot hold full paths, since each one gets a new tree. "src" becomes a path in
    // that tree, "." the tree itself, and "=/abs/base" loses its mark and stays /abs/base.
    auto expand = [&](std::string v) -> std::string {
      if (v.empty()) return "";
      if (v[0] == '=') return v.substr(1);
      return v == "." ? tree.tmp.path() : tree / v;
    };
    // "." joined onto the directory is the directory itself.
    std::string base = std::string(c.json).find("\"baseUrl\":\".\"") != std::string::npos ? tree.tmp.path()
                                                                                          : expand(c.base_url);
    EXPECT_EQ(config->base_url, base);
    EXPECT_EQ(config->paths_base_url, expand(c.paths_base_url));
  }
}

}  // namespace
}  // namespace qir::resolver::test
