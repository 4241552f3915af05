#pragma once
// A bare engine context with the bindings installed, for the tests of this
// folder: evaluate script text, read what console and error printer wrote,
// and answer requests: their answers come back through a mailbox, as they
// do to the server loop, which sends them as the loop would.

#include "javascript/jsc/engine_exports.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "http/mailbox.h"
#include "javascript/jsc/bindings/bindings.h"
#include "javascript/jsc/bindings/fetch_event.h"

namespace qir::jsc::testing {

class Engine : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// The script's completion value as text; "threw: <text>" for a throw.
  std::string eval(std::string_view source, std::string_view url = "/test.js");
  /// The raw result (the thrown value for a throw, with `threw` set).
  JSValueRef evalValue(std::string_view source, bool* threw = nullptr, std::string_view url = "/test.js");

  /// Everything written so far to standard output / error (and forgets it).
  std::string takeStdout();
  std::string takeStderr();

  /// A routed request: the event answers through the mailbox, the test
  /// reads the answer as it goes on the wire.
  struct Wire {
    FetchEvent::Handle event;
    Engine* engine = nullptr;
    uint64_t connection = 0;
    /// The answer's bytes; empty when the request ended unanswered or is
    /// not answered yet.
    std::string read();
  };
  std::unique_ptr<Wire> request(std::string_view target, std::vector<std::pair<std::string, std::string>> headers = {},
                                std::string_view method = "GET", std::string_view origin = "");

  JSGlobalContextRef ctx = nullptr;
  std::unique_ptr<Bindings> bindings;
  std::map<std::string, std::string, std::less<>> sources;

 private:
  /// The bytes of the answer posted for `connection` (see Wire::read).
  std::string answerFor(uint64_t connection);

  int out_fd_ = -1, err_fd_ = -1;
  http::Mailbox mailbox_;
  std::vector<http::Delivery> delivered_;
  uint64_t next_connection_ = 1;
};

}  // namespace qir::jsc::testing
