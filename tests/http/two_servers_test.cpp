// The development server's building objects twice in one process: two
// serving sessions on two projects, each with its bundler and the
// hot-reload builder of a client of its own. Each serves its own project's
// modules, linked by its own origin, and rebuilds its own files for its own
// clients.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bundler/build_session.h"
#include "bundler/bundler.h"
#include "http/file_changes.h"
#include "http/on_demand.h"
#include "http/watch_builder.h"
#include "js_ast/store.h"
#include "logger/logger.h"
#include "options/url.h"
#include "platform/file_events.h"
#include "support/support.h"
#include "watcher/watcher.h"

using namespace qir;

namespace {

struct Served {
  test::TempDir project;
  std::string word;
  std::string host;
  logger::Log log{logger::LogLevel::warn};
  std::unique_ptr<const bundler::BuildSession> session;
  std::unique_ptr<bundler::Bundler> bundler;
  std::unique_ptr<http::ServingBuilds> builds;
  std::unique_ptr<watcher::Watcher> watcher;
};

/// A project whose page module imports a module that says `word`, served
/// from `host` as qir dev sets it up (imports by root-relative URLs).
void serve(Served& s, const std::string& word, const std::string& host) {
  s.word = word;
  s.host = host;
  s.project.write("src/page.js", "import {word} from './word.js';\nconsole.log('" + word + "-page', word);\n");
  s.project.write("src/word.js", "export const word = '" + word + "';\n");
  s.project.write("public/index.html", "<p>" + word + "</p>\n");
  api::TransformOptions args;
  args.working_dir = s.project.path();
  auto setup = bundler::BuildSession::Setup::begin(s.log, args, options::OptionsUse::serve);
  ASSERT_TRUE(setup.ok()) << errorName(setup.error());
  ASSERT_TRUE(setup->options().linkAsServedFrom("http://" + host, true).ok());
  s.session = std::move(*setup).finish();
  auto made = bundler::Bundler::make(*s.session, s.log);
  ASSERT_TRUE(made.ok()) << errorName(made.error());
  s.bundler = std::move(*made);
  s.builds = std::make_unique<http::ServingBuilds>(*s.bundler);
  s.watcher = std::make_unique<watcher::Watcher>(s.session->fs().top_level_dir,
                                                 [](watcher::Watcher&, const watcher::WatchEvent&) {});
}

/// The page module as the server answers it.
std::string servedPage(Served& s) {
  js_ast::StoreScope nodes;
  auto resolved = s.bundler->resolver().resolve(s.session->fs().top_level_dir, "./src/page.js",
                                                js_ast::ImportKind::stmt, s.log);
  if (!resolved.ok()) return std::string("resolve: ") + std::string(errorName(resolved.error()));
  auto served = s.builds->build(*resolved, options::Loader::js, s.log, s.watcher.get());
  if (!served.ok()) return std::string("build: ") + std::string(errorName(served.error()));
  return std::string(served->body);
}

}  // namespace

TEST(TwoServers, EachServesItsOwnFilesAndRebuildsForItsOwnClients) {
  Served first, second;
  serve(first, "first", "127.0.0.1:4001");
  serve(second, "second", "127.0.0.1:4002");
  ASSERT_TRUE(first.bundler && second.bundler);

  // Both made before either serves: each answers from its own project.
  for (Served* s : {&first, &second}) {
    const Served& other = s == &first ? second : first;
    const std::string page = servedPage(*s);
    EXPECT_NE(page.find("\"" + s->word + "-page\""), std::string::npos) << page;
    EXPECT_EQ(page.find(other.word), std::string::npos) << page;
    EXPECT_NE(page.find("\"/src/word.js\""), std::string::npos) << page;
    EXPECT_EQ(s->log.errors, 0u);
  }

  // A hot-reload client of each server: its builder rebuilds the file of
  // its own server's project, importing from the host its page came from.
  for (Served* s : {&first, &second}) {
    const Served& other = s == &first ? second : first;
    const std::string path = s->project / "src/page.js";
    const uint32_t id = watcher::watchId(path);
    ASSERT_TRUE(s->watcher->addFile(path, id, options::Loader::js).ok());
    auto client = http::WatchBuilder::make(*s->bundler, *s->watcher, 0, s->host);
    ASSERT_TRUE(client.ok()) << errorName(client.error());
    s->project.write("src/page.js", "import {word} from './word.js';\nconsole.log('" + s->word + "-edited', word);\n");
    http::WatchBuilder::Room room;
    auto rebuilt = (*client)->build(id, 1, room);
    ASSERT_TRUE(rebuilt.ok()) << errorName(rebuilt.error());
    ASSERT_TRUE(rebuilt->success) << rebuilt->module_path;
    EXPECT_EQ(rebuilt->module_path, "src/page.js");
    const std::string text(rebuilt->module_text);
    EXPECT_NE(text.find("\"" + s->word + "-edited\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"http://" + s->host + "/src/word.js\""), std::string::npos) << text;
    EXPECT_EQ(text.find(other.host), std::string::npos) << text;
    EXPECT_EQ(text.find(other.word), std::string::npos) << text;
  }
}

// A change of a watched file is told to the clients of its own server only.
TEST(TwoServers, EachTellsItsOwnClientsOfItsFilesChanges) {
  Served first, second;
  serve(first, "first", "127.0.0.1:4001");
  serve(second, "second", "127.0.0.1:4002");
  ASSERT_TRUE(first.bundler && second.bundler);
  struct Told {
    std::unique_ptr<http::FileChanges> changes;
    std::vector<std::string> messages;
  };
  Told told[2];
  Served* servers[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    const bundler::BuildSession& session = *servers[i]->session;
    told[i].changes = std::make_unique<http::FileChanges>(session.fs(), session.directoryRecords(),
                                                          session.options().loaders, 0);
    told[i].changes->broadcast = [&messages = told[i].messages](std::string_view m) { messages.emplace_back(m); };
  }
  for (int i = 0; i < 2; ++i) {
    Served& s = *servers[i];
    const std::string path = s.project / "src/word.js";
    const uint32_t id = watcher::watchId(path);
    ASSERT_TRUE(s.watcher->addFile(path, id, options::Loader::js).ok());
    uint16_t index = 0;
    while (index < s.watcher->size() && s.watcher->id(index) != id) ++index;
    ASSERT_LT(index, s.watcher->size());
    s.project.write("src/word.js", "export const word = 'edited';\n");
    told[i].changes->onFileUpdate(*s.watcher, watcher::WatchEvent{index, id, platform::kFileWritten});
    ASSERT_EQ(told[i].messages.size(), 1u) << i;
    // A file-change message (kind 2) of the changed file's id (bytes 5 to
    // 8, little-endian).
    ASSERT_EQ(told[i].messages[0].size(), 10u);
    EXPECT_EQ(told[i].messages[0][4], 2);
    uint32_t named = 0;
    for (int b = 0; b < 4; ++b) named |= static_cast<uint32_t>(static_cast<uint8_t>(told[i].messages[0][5 + b])) << (8 * b);
    EXPECT_EQ(named, id);
    EXPECT_TRUE(told[1 - i].messages.empty()) << i;
    told[i].messages.clear();
  }
}
