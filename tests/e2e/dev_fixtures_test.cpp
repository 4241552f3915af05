// Every folder under tests/fixtures/dev is one case of `qir dev` serving a
// copy of the case's project on 127.0.0.1, asked what its `requests` file
// lists (see the README there): adding a case is adding a folder. (A
// folder with a `read-by` file is the project of the e2e tests it names.)
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/dev_server.h"
#include "support/fixtures.h"
#include "string_immutable/wyhash.h"
#include "support/support.h"

namespace {

using namespace qir::test;

const std::string kCasesDir = std::string(QIR_SOURCE_DIR) + "/tests/fixtures/dev";

/// One line of `requests`: the method, the target and the expected file.
struct Request {
  std::string method, target, expected;
};

std::vector<Request> requestsOf(const std::string& dir) {
  std::vector<Request> requests;
  for (const std::string& line : fixtureLines(dir + "/requests")) {
    std::istringstream words(line);
    Request r;
    words >> r.method >> r.target >> r.expected;
    requests.push_back(r);
  }
  return requests;
}

/// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

/// A response as the expected files write it: the status line, the
/// Content-Type line when there is one, an empty line and the body, with
/// the server's address written "{origin}" and the id of a project file
/// (the hash of its absolute path, which hot reloading keys modules and
/// stylesheets by) written "{id:<path in the project>}", and the project's
/// own directory "{project}".
std::string asWritten(const std::string& response, const std::string& origin, const std::string& project) {
  std::string text = statusLine(response) + "\n";
  if (std::string type = headerValue(response, "Content-Type"); !type.empty()) text += "Content-Type: " + type + "\n";
  std::string shown = replaced(body(response), origin, "{origin}");
  for (const std::string& file : relativeFilesUnder(project)) {
    const uint32_t id = static_cast<uint32_t>(qir::wyhash(0, project + "/" + file));
    shown = replaced(shown, std::to_string(id), "{id:" + file + "}");
  }
  return text + "\n" + replaced(shown, project, "{project}");
}

class DevFixture : public testing::TestWithParam<std::string> {};

TEST_P(DevFixture, AnswersWhatItExpects) {
  const std::string dir = kCasesDir + "/" + GetParam();
  TempDir project;
  copyTree(dir + "/project", project.path());
  std::vector<std::string> args = fixtureLines(dir + "/args");
  std::vector<std::string> command_args = {"dev", "--origin", "http://127.0.0.1:3000"};
  command_args.insert(command_args.end(), args.begin(), args.end());
  const std::string command = "cp -r " + shellWord(dir + "/project") + " /tmp/" + shellWord(GetParam()) + " && " +
                              qirCommand("/tmp/" + GetParam(), command_args);

  DevServer server(project.path(), args);
  ASSERT_NE(server.port(), 0) << command << "\n" << server.err();
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  for (const Request& r : requestsOf(dir)) {
    const std::string response = httpGet(server.port(), r.target, {}, r.method);
    const std::string written = asWritten(response, origin, project.path());
    EXPECT_EQ(written, expectedFile(dir + "/expected/" + r.expected, written).value_or("(no expected file)"))
        << command << "\ncurl -i -X " << r.method << " " << shellWord("http://127.0.0.1:3000" + r.target) << "\n"
        << server.err();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DevFixture, testing::ValuesIn(fixtureCases(kCasesDir)), fixtureTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DevFixture);

}  // namespace
