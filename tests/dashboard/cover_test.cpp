#include "dashboard/cover.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/html_escape.h"

namespace korvel::dashboard {
namespace {

const char* kCover =
    R"(<header><div class="cover-tag">Workflow Audit</div>
<p class="cover-subtitle">Placeholder subtitle.</p>
<p class="cover-subtitle"><em>markup</em> is not a field</p>
<dl><span class="meta-key">Client</span><span class="meta-val">Client name</span>
<span class="meta-key">Industry</span><span class="meta-val"></span>
<span class="meta-key">Audit period</span><span class="meta-val">—</span></dl>
<footer><span class="meta-key">Client</span><span class="meta-val">again</span></footer></header>)";

ClientContext client(std::string name, int week = 1) {
  ClientContext c;
  c.name = std::move(name);
  c.industry = "Logistics & Freight";
  c.audit_week = week;
  return c;
}

Stats stats() {
  Stats s;
  s.total_events = 12480;
  s.unique_apps = 11;
  s.pattern_count = 7;
  s.rec_count = 5;
  s.first_date = "2026-03-05";
  s.last_date = "2026-03-07";
  s.days = 3;
  return s;
}

TEST(Cover, FillsEveryFieldAndEveryMatchingPlace) {
  std::ostringstream out;
  const std::string page = inject_cover(kCover, client("Acme Ltd"), stats(), out);
  EXPECT_EQ(page,
            R"(<header><div class="cover-tag">Initial Review · Workflow Intelligence Audit</div>
<p class="cover-subtitle">Korvel monitored Acme Ltd's working environment for 3 days, captured 12,480 activity events across 11 applications, and surfaced 7 patterns with 5 automation recommendations.</p>
<p class="cover-subtitle"><em>markup</em> is not a field</p>
<dl><span class="meta-key">Client</span><span class="meta-val">Acme Ltd</span>
<span class="meta-key">Industry</span><span class="meta-val">Logistics &amp; Freight</span>
<span class="meta-key">Audit period</span><span class="meta-val">5 Mar 2026 – 7 Mar 2026</span></dl>
<footer><span class="meta-key">Client</span><span class="meta-val">Acme Ltd</span></footer></header>)");
  EXPECT_EQ(out.str(), "  ✓ Cover section injected (name, industry, dates, subtitle)\n");
}

TEST(Cover, WeekTwoTagAndNoEventsPeriod) {
  Stats s;
  std::ostringstream out;
  const std::string page = inject_cover(kCover, client("X", 2), s, out);
  EXPECT_NE(page.find(R"(<div class="cover-tag">Deep Dive · Workflow Intelligence Audit</div>)"),
            std::string::npos);
  EXPECT_NE(page.find(R"(<span class="meta-val">—</span>)"), std::string::npos);
  EXPECT_NE(page.find("for 0 days, captured 0 activity events"), std::string::npos);
}

TEST(Cover, AwkwardNamesAreEscapedAndStillMatchNextTime) {
  const char* names[] = {R"(Smith \1 & Sons $1 $& <b>Co</b>)", "O'Brien \"Ltd\"",
                         "Zoë @@KORVEL_DATA_START@@", "a</span><script>x</script>"};
  for (const char* name : names) {
    std::ostringstream out;
    const std::string once = inject_cover(kCover, client(name), stats(), out);
    const std::string escaped = core::html_escape(name, core::HtmlContext::kText);
    EXPECT_NE(once.find(R"(<span class="meta-val">)" + escaped + "</span>"), std::string::npos)
        << name;
    EXPECT_EQ(once.find("@@KORVEL"), std::string::npos);
    const std::string twice = inject_cover(once, client(name), stats(), out);
    EXPECT_EQ(twice, once) << name;
    const std::string renamed = inject_cover(once, client("Plain Co"), stats(), out);
    EXPECT_EQ(renamed, inject_cover(kCover, client("Plain Co"), stats(), out)) << name;
  }
}

TEST(Cover, ReplaceFieldNeedsTheClosingRightAfterPlainText) {
  struct Case {
    const char* page;
    const char* result;
  } cases[] = {
      {"<i>old</i>", "<i>NEW</i>"},
      {"<i>\nmulti\nline</i><i></i>", "<i>NEW</i><i>NEW</i>"},
      {"<i>a<b>b</b></i>", "<i>a<b>b</b></i>"},
      {"<i>no closing", "<i>no closing"},
      {"<i><i>x</i>", "<i><i>NEW</i>"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_field(c.page, "<i>", "</i>", "NEW"), c.result);
}

}  // namespace
}  // namespace korvel::dashboard
