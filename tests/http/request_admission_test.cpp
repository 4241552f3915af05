// What a request must be before any responder sees it: the host names of
// the server (DNS rebinding sends a foreign Host to the loopback address),
// the origins of the hot-reload socket, exact method names, absolute-form
// targets and the decoding of targets.

#include "http/request_admission.h"

#include <gtest/gtest.h>

namespace qir::http {
namespace {

// A server bound to 127.0.0.1:5173 whose origin option was
// http://dev.example.test:8080 (a proxy in front of it, say).
ServerNames namesWithOrigin() { return ServerNames("127.0.0.1", 5173, "http", "dev.example.test:8080", "dev.example.test"); }

TEST(RequestAdmission, HostNamesOfTheServer) {
  const ServerNames names = namesWithOrigin();
  struct Case {
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:5173", true},
      {"localhost:5173", true},
      {"LocalHost:5173", true},
      {"[::1]:5173", true},
      {"dev.example.test:5173", true},
      // The origin's host as written, for the proxy that passes it on.
      {"dev.example.test:8080", true},
      {"DEV.example.test:8080", true},
      // Rebinding names and near misses.
      {"attacker.example:5173", false},
      {"attacker.example", false},
      {"localhost", false},
      {"127.0.0.1", false},
      {"localhost:5174", false},
      {"localhost:05173x", false},
      {"localhost:", false},
      {"localhost:99999", false},
      {"localhost.:5173", false},
      {"sub.localhost:5173", false},
      {"127.0.0.2:5173", false},
      {"[::1]", false},
      {"[::1:5173", false},
      {"[::1]x:5173", false},
      {":5173", false},
      {"", false},
      {"dev.example.test:8081", false},
  };
  for (const Case& c : cases) EXPECT_EQ(names.allowsHost(c.host), c.allowed) << c.host;

  // On port 80 a Host without a port names the server.
  const ServerNames on80("127.0.0.1", 80, "", "", "");
  EXPECT_TRUE(on80.allowsHost("localhost"));
  EXPECT_TRUE(on80.allowsHost("127.0.0.1:80"));
  EXPECT_FALSE(on80.allowsHost("example.com"));
  EXPECT_EQ(on80.ownAddress(), "http://127.0.0.1:80");
}

TEST(RequestAdmission, OriginsOfTheServer) {
  const ServerNames names = namesWithOrigin();
  struct Case {
    const char* origin;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:5173", true},
      {"http://localhost:5173", true},
      {"HTTP://localhost:5173", true},
      {"http://[::1]:5173", true},
      {"http://dev.example.test:8080", true},
      {"http://dev.example.test:5173", true},
      {"http://127.0.0.2:5173", false},
      {"https://localhost:5173", false},
      {"http://localhost", false},
      {"http://attacker.example", false},
      {"http://localhost:5173.attacker.example", false},
      {"null", false},
      {"", false},
      {"localhost:5173", false},
  };
  for (const Case& c : cases) EXPECT_EQ(names.allowsOrigin(c.origin), c.allowed) << c.origin;

  // An https origin option behind a proxy is the server's own origin.
  const ServerNames tls("127.0.0.1", 3000, "https", "app.example.test", "app.example.test");
  EXPECT_TRUE(tls.allowsOrigin("https://app.example.test"));
  EXPECT_FALSE(tls.allowsOrigin("https://app.example.test:444"));
  EXPECT_FALSE(tls.allowsOrigin("http://app.example.test"));
}

TEST(RequestAdmission, MethodNamesAreExact) {
  // "The method texts get, GETX and GEt are all GET (only the first two
  // bytes count)" used to hold; "POTATO" was POST and "HEX" HEAD.
  EXPECT_EQ(methodFromName("GET"), Method::GET);
  EXPECT_EQ(methodFromName("HEAD"), Method::HEAD);
  EXPECT_EQ(methodFromName("OPTIONS"), Method::OPTIONS);
  EXPECT_EQ(methodFromName("TRACE"), Method::TRACE);
  // "DELETE gets no answer" held, and then it was a name like BREW (501).
  EXPECT_EQ(methodFromName("DELETE"), Method::DELETE);
  EXPECT_EQ(methodName(Method::DELETE), "DELETE");
  for (const char* name : {"get", "GETX", "GEt", "Get", "GE", "GEX", "HEX", "POTATO", "delete", "BREW", "", "GET "}) {
    EXPECT_EQ(methodFromName(name), std::nullopt) << name;
  }
}

TEST(RequestAdmission, TargetDecoding) {
  struct Case {
    const char* target;
    const char* decoded;  // nullptr: BadRequest
  };
  const Case cases[] = {
      {"/src/index.js?v=3", "/src/index.js?v=3"},
      {"/caf%C3%A9.html", "/caf\xc3\xa9.html"},
      {"/a%2fb", "/a/b"},
      {"/a+b%20c", "/a+b c"},
      {"/%2e%2e/x.txt", "/../x.txt"},
      // "/x%ZZy decodes to /x and nothing after" used to hold: a bad escape
      // dropped the rest of the target, so /index.html%zz served index.html.
      {"/x%ZZy", nullptr},
      {"/index.html%zz", nullptr},
      {"/%", nullptr},
      {"/a%4", nullptr},
      // A NUL ended the file name but not its extension: /index.html%00.js
      // served the page as JavaScript.
      {"/index.html%00.js", nullptr},
      {"/%00", nullptr},
  };
  for (const Case& c : cases) {
    auto decoded = decodeTarget(c.target);
    if (!c.decoded) {
      ASSERT_FALSE(decoded.ok()) << c.target;
      EXPECT_EQ(decoded.error(), Error::BadRequest) << c.target;
    } else {
      ASSERT_TRUE(decoded.ok()) << c.target;
      EXPECT_EQ(*decoded, c.decoded) << c.target;
    }
  }
  // A long target decodes whole. Once only its first 16 KiB were decoded,
  // so a longer one named another file; admission now refuses such a
  // target (414).
  std::string long_target = "/" + std::string(20000, 'a') + "%41";
  auto decoded = decodeTarget(long_target);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, "/" + std::string(20000, 'a') + "A");
}

TEST(RequestAdmission, AbsoluteFormTargets) {
  struct Case {
    const char* target;
    bool absolute;
    const char* authority;
    const char* origin_form;
    bool root_added;
  };
  const Case cases[] = {
      {"/index.html", false, "", "/index.html", false},
      {"http://127.0.0.1:3000/index.html?x=1", true, "127.0.0.1:3000", "/index.html?x=1", false},
      {"HTTP://localhost:3000/", true, "localhost:3000", "/", false},
      {"http://localhost:3000", true, "localhost:3000", "", true},
      {"http://localhost:3000?v=1", true, "localhost:3000", "?v=1", true},
      {"http://localhost:3000/a#frag", true, "localhost:3000", "/a", false},
      {"*", false, "", "*", false},
  };
  for (const Case& c : cases) {
    auto split = splitRequestTarget(c.target);
    ASSERT_TRUE(split.ok()) << c.target;
    EXPECT_EQ(split->absolute, c.absolute) << c.target;
    EXPECT_EQ(split->authority, c.authority) << c.target;
    EXPECT_EQ(split->origin_form, c.origin_form) << c.target;
    EXPECT_EQ(split->root_added, c.root_added) << c.target;
  }
  for (const char* bad : {"http://", "http:///x", "http://user@localhost:3000/"}) {
    EXPECT_FALSE(splitRequestTarget(bad).ok()) << bad;
  }
}

TEST(RequestAdmission, AdmittingARequest) {
  const ServerNames names("127.0.0.1", 3000, "", "", "");
  struct Case {
    const char* name;
    ParsedRequest request;
    uint16_t status;  // 0: admitted
    const char* url;
  };
  auto req = [](std::string_view method, std::string_view target, std::vector<ParsedRequest::Header> headers,
                int minor = 1) {
    ParsedRequest r;
    r.method = method;
    r.target = target;
    r.minor_version = minor;
    r.headers = std::move(headers);
    return r;
  };
  const ParsedRequest::Header own{"Host", "127.0.0.1:3000"};
  const std::string longest = "/" + std::string(kMaxTargetLength - 1, 'a');
  const std::string longer = longest + "a";
  const Case cases[] = {
      {"own host", req("GET", "/a.js", {own}), 0, "/a.js"},
      {"host header in lower case", req("GET", "/a.js", {{"host", "localhost:3000"}}), 0, "/a.js"},
      {"foreign host", req("GET", "/src/index.js", {{"Host", "attacker.example"}}), 403, ""},
      {"two hosts", req("GET", "/", {own, {"Host", "attacker.example"}}), 400, ""},
      {"no host in HTTP/1.1", req("GET", "/", {}), 400, ""},
      {"no host in HTTP/1.0", req("GET", "/", {}, 0), 0, "/"},
      {"absolute target of this server", req("GET", "http://localhost:3000/i.html", {{"Host", "x.example"}}), 0,
       "/i.html"},
      {"absolute target of another host", req("GET", "http://attacker.example/i.html", {own}), 403, ""},
      {"absolute target without a path", req("HEAD", "http://localhost:3000?v=2", {own}), 0, "/?v=2"},
      // Once served: the authority stood for the Host an HTTP/1.1 client
      // must send.
      {"absolute target without Host in HTTP/1.1", req("GET", "http://localhost:3000/i.html", {}), 400, ""},
      {"absolute target without Host in HTTP/1.0", req("GET", "http://localhost:3000/i.html", {}, 0), 0, "/i.html"},
      {"a target of the longest length", req("GET", longest, {own}), 0, nullptr},
      {"a longer target", req("GET", longer, {own}), 414, ""},
      {"unknown method", req("BREW", "/", {own}), 501, ""},
      {"method in lower case", req("get", "/", {own}), 501, ""},
      {"bad escape", req("GET", "/index.html%zz", {own}), 400, ""},
      {"NUL", req("GET", "/index.html%00.js", {own}), 400, ""},
      {"other recognised method", req("POST", "/", {own}), 0, "/"},
  };
  for (const Case& c : cases) {
    auto outcome = admitRequest(c.request, names);
    if (c.status == 0) {
      ASSERT_TRUE(std::holds_alternative<AdmittedRequest>(outcome)) << c.name << ": " << std::get<Refusal>(outcome).reason;
      if (c.url) {
        EXPECT_EQ(std::get<AdmittedRequest>(outcome).url, c.url) << c.name;
      }
    } else {
      ASSERT_TRUE(std::holds_alternative<Refusal>(outcome)) << c.name;
      const Refusal& refused = std::get<Refusal>(outcome);
      EXPECT_EQ(refused.status, c.status) << c.name;
      EXPECT_FALSE(refused.reason.empty()) << c.name;
      EXPECT_EQ(refused.reason.find('\n'), std::string::npos) << c.name;
    }
  }
  auto foreign = admitRequest(req("GET", "/", {{"Host", "attacker.example"}}), names);
  EXPECT_EQ(std::get<Refusal>(foreign).reason,
            "\"attacker.example\" is not a name of this server; open http://127.0.0.1:3000.");
}

}  // namespace
}  // namespace qir::http
