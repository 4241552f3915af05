// The request record: the slices of a decoded target, and copies that
// stand alone (the hand-off to the script thread copies the record, then
// the connection refills the original for its next request).

#include "http/request.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qir::http {
namespace {

Request admitted(std::string_view target, std::vector<ParsedRequest::Header> headers = {}) {
  ParsedRequest parsed;
  parsed.method = "GET";
  parsed.target = target;
  parsed.headers = std::move(headers);
  auto request = Request::admit(parsed, 7);
  EXPECT_TRUE(request.ok()) << target;
  return request.ok() ? std::move(*request) : Request();
}

TEST(RequestRecord, SlicesOfTheTarget) {
  struct Case {
    const char* target;
    const char* path;
    const char* extension;
    const char* first_segment;
    const char* query;
  };
  const Case cases[] = {
      {"/assets/app.js?v=3", "assets/app.js", "js", "assets", "?v=3"},
      {"/", ".", "", "", ""},
      {"/a.b/c", "a.b/c", "", "a.b", ""},
      // A dot in the query is no extension.
      {"/c?x=a.b", "c", "", "c?x=a.b", "?x=a.b"},
      {"/p?a=1?b=2", "p", "", "p?a=1?b=2", "?a=1?b=2"},
      {"/caf%C3%A9.html", "caf\xc3\xa9.html", "html", "caf\xc3\xa9.html", ""},
      {"/a%2Fb", "a/b", "", "a", ""},
      {"/x/.env", "x/.env", "env", "x", ""},
  };
  for (const Case& c : cases) {
    const Request r = admitted(c.target);
    EXPECT_EQ(r.path(), c.path) << c.target;
    EXPECT_EQ(r.extension(), c.extension) << c.target;
    EXPECT_EQ(r.firstSegment(), c.first_segment) << c.target;
    EXPECT_EQ(r.queryString(), c.query) << c.target;
    EXPECT_EQ(r.rawTarget(), c.target);
    EXPECT_EQ(r.connection, 7u);
  }
}

TEST(RequestRecord, ACopyStandsAlone) {
  auto original = std::make_unique<Request>(
      admitted("/blog/hello?x=1", {{"Host", "127.0.0.1:3000"}, {"If-None-Match", "ABC"}}));
  // A match as the router makes it: texts in its own buffer, a parameter's
  // value in the request's path.
  std::string buffer = "/project/pages/blog/[slug].tsx|blog/[slug]";
  const std::string_view path = original->path();
  router::Param param{std::string_view(buffer).substr(buffer.size() - 5, 4), path.substr(5, 5)};
  router::Match match;
  match.pathname = "[slug].tsx";
  match.file_path = std::string_view(buffer).substr(0, buffer.find('|'));
  match.name = std::string_view(buffer).substr(buffer.find('|') + 1);
  match.basename = "[slug].tsx";
  match.hash = 42;
  match.params = std::span<const router::Param>(&param, 1);
  original->setMatchedRoute(match);

  const Request copy = *original;
  // The connection's record takes its next request; the router's buffer
  // is written over.
  original->assign(ParsedRequest{"GET", "/other", 1, {}}, Method::GET, "/other", 8);
  EXPECT_FALSE(original->hasMatchedRoute());
  EXPECT_EQ(original->headerCount(), 0u);
  buffer.assign(buffer.size(), '#');
  original.reset();

  EXPECT_EQ(copy.url(), "/blog/hello?x=1");
  EXPECT_EQ(copy.queryString(), "?x=1");
  EXPECT_EQ(copy.header("if-none-match"), "ABC");
  EXPECT_EQ(copy.header("Origin"), std::nullopt);
  ASSERT_EQ(copy.headerCount(), 2u);
  EXPECT_EQ(copy.headerAt(0).name, "Host");
  std::vector<router::Param> params;
  std::optional<router::Match> route = copy.matchedRoute(params);
  ASSERT_TRUE(route);
  EXPECT_EQ(route->file_path, "/project/pages/blog/[slug].tsx");
  EXPECT_EQ(route->name, "blog/[slug]");
  EXPECT_EQ(route->pathname, "[slug].tsx");
  EXPECT_EQ(route->hash, 42u);
  ASSERT_EQ(route->params.size(), 1u);
  EXPECT_EQ(route->params[0].name, "slug");
  EXPECT_EQ(route->params[0].value, "hello");
  EXPECT_FALSE(route->redirect_path);
}

}  // namespace
}  // namespace qir::http
