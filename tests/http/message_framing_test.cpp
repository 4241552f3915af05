// A request head that fills the server's receive buffer without ending:
// which part runs over, and the method and target its refusal names.

#include "http/message_framing.h"

#include <gtest/gtest.h>

namespace qir::http {
namespace {

TEST(OverlongHead, ThePartThatRunsOverAndTheRequestLine) {
  using Part = OverlongHead::Part;
  struct Case {
    const char* bytes;
    Part part;
    const char* method;
    const char* target;
  };
  const Case cases[] = {
      {"GET /aaaaaaaa", Part::target, "GET", "/aaaaaaaa"},
      {"GET http://127.0.0.1:3000/aaaa", Part::target, "GET", "http://127.0.0.1:3000/aaaa"},
      {"GET /a HTTP/1.1\r\nHost: x\r\nX-A: aaaa", Part::header_lines, "GET", "/a"},
      {"POST /a HTTP/1.0\nX-A: aaaa", Part::header_lines, "POST", "/a"},
      // A method and nothing after it (found by the fuzz target).
      {"POST ", Part::unreadable, "", ""},
      {"GET", Part::unreadable, "", ""},
      {" /a", Part::unreadable, "", ""},
      {"GET  /a", Part::unreadable, "", ""},
      {"G(T /a", Part::unreadable, "", ""},
      {"GETGETGETGETGETGETGETGETGETGETGET /a", Part::unreadable, "", ""},
      // A line that goes on past its target, or ends without a version.
      {"GET /a HTTP/1.1 aaaa", Part::unreadable, "", ""},
      {"GET /a\r\nX-A: aaaa", Part::unreadable, "", ""},
      {"GET /a HTTP/2.0\r\nX-A: aaaa", Part::unreadable, "", ""},
      {"GET /a\r\nX-A: a b", Part::unreadable, "", ""},
  };
  for (const Case& c : cases) {
    const OverlongHead head = overlongHead(c.bytes);
    EXPECT_EQ(head.part, c.part) << c.bytes;
    EXPECT_EQ(head.method, c.method) << c.bytes;
    EXPECT_EQ(head.target, c.target) << c.bytes;
  }
}

}  // namespace
}  // namespace qir::http
