#pragma once
// A bare engine context with the bindings installed, for the tests of this
// folder: evaluate script text, read what console and error printer wrote,
// and answer requests over a socket pair.

#include "javascript/jsc/engine_exports.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

  /// A routed request on a socket pair: the event answers on one end, the
  /// test reads the other.
  struct Wire {
    FetchEvent::Handle event;
    int peer = -1;
    /// Everything the server side wrote until it closed.
    std::string read();
    ~Wire();
  };
  std::unique_ptr<Wire> request(std::string_view target, std::vector<std::pair<std::string, std::string>> headers = {},
                                std::string_view method = "GET", std::string_view origin = "");

  JSGlobalContextRef ctx = nullptr;
  std::unique_ptr<Bindings> bindings;
  std::map<std::string, std::string, std::less<>> sources;

 private:
  int out_fd_ = -1, err_fd_ = -1;
};

}  // namespace qir::jsc::testing
