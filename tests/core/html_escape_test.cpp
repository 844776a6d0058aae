#include "core/html_escape.h"

#include <gtest/gtest.h>

namespace korvel::core {
namespace {

TEST(HtmlEscape, EachContextKeepsItsOwnRule) {
  struct Case {
    const char* in;
    const char* text;
    const char* attribute;
    const char* script_json;
  } cases[] = {
      {"plain", "plain", "plain", "plain"},
      {R"(Smith \1 & Sons $1 $& <b>Co</b>)",
       R"(Smith \1 &amp; Sons $1 $&amp; &lt;b&gt;Co&lt;/b&gt;)",
       R"(Smith \1 &amp; Sons $1 $&amp; &lt;b&gt;Co&lt;/b&gt;)",
       R"(Smith \1 \u0026 Sons $1 $\u0026 \u003cb\u003eCo\u003c/b\u003e)"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert('x')&lt;/script&gt;",
       "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;",
       R"(\u003cscript\u003ealert('x')\u003c/script\u003e)"},
      {"a & b \"c\"", "a &amp; b \"c\"", "a &amp; b &quot;c&quot;", R"(a \u0026 b "c")"},
      {"O'Brien @@@ a@b", "O'Brien @&#64;@ a@b", "O&#39;Brien @@@ a@b", R"(O'Brien @\u0040@ a@b)"},
      {"// @@KORVEL_DATA_END@@", "// @&#64;KORVEL_DATA_END@&#64;", "// @@KORVEL_DATA_END@@",
       R"(// @\u0040KORVEL_DATA_END@\u0040)"},
      {"Caf\u00e9 \u2194 \U0001F600", "Caf\u00e9 \u2194 \U0001F600", "Caf\u00e9 \u2194 \U0001F600",
       "Caf\u00e9 \u2194 \U0001F600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(html_escape(c.in, HtmlContext::kText), c.text) << c.in;
    EXPECT_EQ(html_escape(c.in, HtmlContext::kAttribute), c.attribute) << c.in;
    EXPECT_EQ(html_escape(c.in, HtmlContext::kScriptJson), c.script_json) << c.in;
  }
}

}  // namespace
}  // namespace korvel::core
