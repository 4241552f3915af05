#pragma once
// What a hot-reload test opens with: its project, `qir dev` serving it on
// 127.0.0.1, and the client that joins the server's websocket: the test's
// own bytes, the `ws` package run by node, or a page in headless Chromium
// that node drives with playwright-core.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {

/// The pinned package that node clients join the websocket with.
inline constexpr const char* kWsPackage = "ws";
inline constexpr const char* kWsVersion = "8.18.0";

/// At the top of a test whose client is the `ws` package: skips it, with
/// the reason, when the package cannot be had.
#define QIR_SKIP_WITHOUT_WS() QIR_SKIP_WITHOUT_PACKAGE(::qir::test::kWsPackage, ::qir::test::kWsVersion)

/// Who joins the hot-reload websocket.
enum class HotReloadClient {
  raw_socket,  ///< the test's own bytes
  ws,          ///< a node script that requires the `ws` package
  chromium,    ///< a node script that drives Chromium with playwright-core
};

/// A test of hot reloading: the test writes its project, then open()s.
class HotReloadTest : public testing::Test {
 protected:
  HotReloadTest();

  /// The project the server serves.
  const TempDir& project() const { return *project_; }
  /// Stops the server and starts again from an empty project: for the
  /// case of a table that needs a project of its own.
  void freshProject();

  /// Readies `client` (skip first when it is out of reach), starts
  /// `qir dev <args>` in the project and asks it for each of `served` (a
  /// file is watched once it is served). False, with the test failed, when
  /// any of it fails.
  [[nodiscard]] bool open(HotReloadClient client = HotReloadClient::raw_socket,
                          const std::vector<std::string>& args = {}, const std::vector<std::string>& served = {});
  /// Readies a client alone, for a script that runs its servers itself.
  [[nodiscard]] bool readyClient(HotReloadClient client);

  /// The server open() started.
  const DevServer& server() const { return *server_; }
  int port() const { return server_->port(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

  /// Runs `script` (JavaScript) in node as the client: its argv[2] is the
  /// client's library (the `ws` package or playwright-core), `args` follow.
  /// Each script is written into a folder of its own, so clients may run at
  /// once.
  RunResult runClient(const std::string& script, const std::vector<std::string>& args) const;

  /// The hot-reload id of a project file (the hash of its absolute path),
  /// as the server names it.
  uint32_t watchId(const std::string& relative) const;

 private:
  std::unique_ptr<TempDir> project_;
  std::unique_ptr<DevServer> server_;
  std::string library_;
};

}  // namespace qir::test
