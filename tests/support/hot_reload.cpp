/*
 * Sets up a hot-reload test: a temporary project, a `qir dev` process serving it, and the library
 * its node client loads. open() readies the client before it starts the server, and runClient
 * hands the script the library path that readyClient stored.
 */
#include "support/hot_reload.h"

#include <filesystem>

#include "string_immutable/wyhash.h"
#include "support/browser.h"

namespace qir::test {

HotReloadTest::HotReloadTest() : project_(std::make_unique<TempDir>()) {}

void HotReloadTest::freshProject() {
  // The server stops before the directory it serves is removed.
  server_.reset();
  project_ = std::make_unique<TempDir>();
}

bool HotReloadTest::readyClient(HotReloadClient client) {
  if (client == HotReloadClient::raw_socket) return true;
  // Both fail the test with the reason when they cannot give the library.
  library_ = client == HotReloadClient::ws ? npmPackage(kWsPackage, kWsVersion) : playwrightCore();
  return !library_.empty();
}

bool HotReloadTest::open(HotReloadClient client, const std::vector<std::string>& args,
                         const std::vector<std::string>& served) {
  if (!readyClient(client)) return false;
  server_.reset();
  server_ = std::make_unique<DevServer>(project_->path(), args);
  if (server_->port() == 0) {
    ADD_FAILURE() << "qir dev did not start\n" << server_->err();
    return false;
  }
  for (const std::string& target : served) {
    const std::string response = httpGet(port(), target);
    if (statusLine(response) != "HTTP/1.1 200 OK") {
      ADD_FAILURE() << target << " is not served\n" << response << "\n" << server_->err();
      return false;
    }
  }
  return true;
}

RunResult HotReloadTest::runClient(const std::string& script, const std::vector<std::string>& args) const {
  TempDir dir;
  // `env` finds node on PATH. The library is pushed even when empty, so that a script's own
  // arguments begin at argv[3].
  std::vector<std::string> argv = {"node", dir.write("client.js", script), library_};
  argv.insert(argv.end(), args.begin(), args.end());
  return run("/usr/bin/env", argv);
}

uint32_t HotReloadTest::watchId(const std::string& relative) const {
  // Only the project path is resolved; `relative` is appended as written and must be spelled as
  // the server spells it. The hash is cut to 32 bits.
  return static_cast<uint32_t>(wyhash(0, std::filesystem::canonical(project_->path()).string() + "/" + relative));
}

}  // namespace qir::test
