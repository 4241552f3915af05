/*
 * Runs a table of texts through DataURL::parse() and checks, for those accepted, the MIME text,
 * the data, the base64 flag and the kind that decodeMimeType() gives.
 */
#include <gtest/gtest.h>

#include "resolver/data_url.h"

namespace qir::resolver {
namespace {

TEST(DataURL, SplitsAndClassifies) {
  using M = DataURL::MimeType;
  struct Case {
    const char* text;
    bool is_url;
    const char* mime;
    const char* data;
    bool base64;
    M kind;
  };
  // The first comma ends the header, so "data:text/plain,a,b" has the data "a,b"; without a comma
  // the text is refused. A ";base64" before it sets the flag and is cut from the MIME text, while
  // ";charset=utf-8" stays and the kind is still JSON. Case matters: "Data:" is refused and
  // "TEXT/CSS" is Unsupported.
  const Case cases[] = {
      {"data:text/css,body{color:red}", true, "text/css", "body{color:red}", false, M::TextCSS},
      {"data:text/javascript;base64,AAAA", true, "text/javascript", "AAAA", true, M::TextJavaScript},
      {"data:application/json;charset=utf-8,{}", true, "application/json;charset=utf-8", "{}", false,
       M::ApplicationJSON},
      {"data:,hello", true, "", "hello", false, M::Unsupported},
      {"data:;base64,AAAA", true, "", "AAAA", true, M::Unsupported},
      {"data:text/plain,a,b", true, "text/plain", "a,b", false, M::Unsupported},
      {"data:TEXT/CSS,x", true, "TEXT/CSS", "x", false, M::Unsupported},
      {"data:image/png;base64,AAAA", true, "image/png", "AAAA", true, M::Unsupported},
      {"data:text/cssx,x", true, "text/cssx", "x", false, M::Unsupported},
      {"Data:text/css,x", false, "", "", false, M::Unsupported},
      {"data:text/css", false, "", "", false, M::Unsupported},
      {"data", false, "", "", false, M::Unsupported},
      {"", false, "", "", false, M::Unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = DataURL::parse(c.text);
    ASSERT_EQ(url.has_value(), c.is_url);
    if (!url) continue;
    EXPECT_EQ(url->mime_type, c.mime);
    EXPECT_EQ(url->data, c.data);
    EXPECT_EQ(url->is_base64, c.base64);
    EXPECT_EQ(url->decodeMimeType(), c.kind);
  }
}

}  // namespace
}  // namespace qir::resolver
