// Origin URLs: parsing, ports and joins.

#include <gtest/gtest.h>

#include "options/url.h"

using qir::options::URL;

namespace {

// Checks URL parsing field by field, then port conversion and the joining of path parts. Each row
// of the parse table holds an input and the text expected in every string field, and a fresh URL
// is parsed for it. The port stays text after parsing; getPort turns it into a number on request
// and reports unusable text as nullopt. Joins either start from a parsed origin or write into a
// buffer the caller provides.
struct Case {
  std::string text;
  std::string protocol, username, password, host, hostname, port, origin, path, pathname, search, hash;
};

TEST(URL, Parse) {
  // Columns follow the order of Case. In the https row the origin keeps the user name and
  // password, path stops before the query, and pathname runs on into it: "/a/b" against
  // "/a/b?x=1".
  const std::vector<Case> cases = {
      {"http://localhost:3000", "http", "", "", "localhost:3000", "localhost", "3000", "http://localhost:3000", "/", "/",
       "", ""},
      {"localhost:3000", "", "", "", "localhost:3000", "localhost", "3000", "localhost:3000", "/", "/", "", ""},
      {"https://user:pw@h:8080/a/b?x=1#h", "https", "user", "pw", "h:8080", "h", "8080",
       "https://user:pw@h:8080", "/a/b", "/a/b?x=1", "?x=1", "#h"},
      {"http://h/ab", "http", "", "", "h", "h", "", "http://h", "/ab", "/", "", ""},
      {"http://h/ab?x", "http", "", "", "h", "h", "", "http://h", "/ab", "/ab", "?x", ""},
      {"http://h/p", "http", "", "", "h", "h", "", "http://h", "/", "/", "", ""},
      {"http://u@h:1", "http", "", "", "u@h:1", "u@h", "1", "http://u@h:1", "/", "/", "", ""},
      {"http://h:1/x@y", "http", "h", "", "1", "1", "", "http://h:1", "/x@y", "/", "", ""},
      {"http://h?x/y", "http", "", "", "h?x", "h?x", "", "http://h?x", "/", "/", "", ""},
      {"/path/only", "", "", "", "", "", "", "", "/path/only", "/path/only", "", ""},
      {"", "", "", "", "", "", "", "", "/", "/", "", ""},
      {" \t\n", "", "", "", "", "", "", "", "/", "/", "", ""},
      {"  http://h//ab/  ", "http", "", "", "h", "h", "", "http://h", "/ab/", "/", "", ""},
      // A leading "@" starts the host; a user name ended by "@" alone; no
      // host at all before a query.
      {"@h:1/x", "", "", "", "h:1", "h", "1", "@h:1", "/", "/", "", ""},
      {"http://u@h", "http", "u", "", "h", "h", "", "http://u@h", "/", "/", "", ""},
      {"?q#h", "", "", "", "", "", "", "", "/", "/", "?q", "#h"},
  };
  for (const auto& c : cases) {
    URL u = URL::parse(c.text);
    EXPECT_EQ(u.protocol, c.protocol) << c.text;
    EXPECT_EQ(u.username, c.username) << c.text;
    EXPECT_EQ(u.password, c.password) << c.text;
    EXPECT_EQ(u.host, c.host) << c.text;
    EXPECT_EQ(u.hostname, c.hostname) << c.text;
    EXPECT_EQ(u.port, c.port) << c.text;
    EXPECT_EQ(u.origin, c.origin) << c.text;
    EXPECT_EQ(u.path, c.path) << c.text;
    EXPECT_EQ(u.pathname, c.pathname) << c.text;
    EXPECT_EQ(u.search, c.search) << c.text;
    EXPECT_EQ(u.hash, c.hash) << c.text;
    // Parsing leaves this flag unset for each row, including those without a port.
    EXPECT_FALSE(u.port_was_automatically_set);
  }
}

TEST(URL, GetPort) {
  // The number must fit 16 bits: 65535 passes and 65536 does not. A leading plus is accepted, an
  // underscore counts only between digits ("8_0" is 80), and a minus is accepted only for zero.
  const std::vector<std::pair<std::string, std::optional<uint16_t>>> cases = {
      {"3000", 3000}, {"99999", std::nullopt}, {"", std::nullopt}, {"80a", std::nullopt}, {"+80", 80},
      {"8_0", 80},    {"-0", 0},               {"-1", std::nullopt}, {"_80", std::nullopt}, {"80_", std::nullopt},
      {"65535", 65535}, {"65536", std::nullopt}, {"+", std::nullopt},  {"+_8", std::nullopt},
  };
  for (const auto& [port, want] : cases) {
    // The port is set directly, so getPort is tested apart from what parse would store.
    URL u;
    u.port = port;
    EXPECT_EQ(u.getPort(), want) << port;
  }
}

TEST(URL, Joins) {
  URL origin = URL::parse("http://localhost:3000");
  // Empty parts add no slash: the next call leaves out the directory and the extension and still
  // gets a single slash after the origin.
  EXPECT_EQ(*origin.joinAlloc("", "src", "app", ".js"), "http://localhost:3000/src/app.js");
  EXPECT_EQ(*origin.joinAlloc("", "", "node_modules.qir", ""), "http://localhost:3000/node_modules.qir");
  char buf[2048];
  // "." is dropped, ".." removes "b", and the trailing backslash counts as a separator, which
  // leaves a/c between the prefix and x.css.
  EXPECT_EQ(*URL::joinNormalize(buf, "assets/", "/a/./b/../c\\", "x", ".css"), "assets/a/c/x.css");
  EXPECT_EQ(*URL::joinNormalize(buf, "static", "src", "App", ".js"), "static/src/App.js");
  // A ".." with nothing left to remove is dropped, so the result cannot climb above its start.
  EXPECT_EQ(*URL::joinNormalize(buf, "", "../../x", "", ""), "x");
  // 3000 bytes cannot fit the 2048-byte buffer; the join has to fail and not cut the text short.
  EXPECT_FALSE(URL::joinNormalize(buf, std::string(3000, 'a'), "", "", "").ok());
}

}  // namespace
