// The inline SVG charts.
#include "portal_fixture.h"

namespace korvel::cloud::testing {
namespace {

TEST(PortalSvg, OnePointPerDayWithAValueAndEscapedNames) {
  const std::vector<std::string> dates = {"2026-11-01", "2026-11-02", "2026-11-05", "bad"};
  const std::string svg = line_chart_svg(
      "<t>", dates, {{"a<b>", {1.0, std::nullopt, 3.0, 4.0}}, {"c", {2.0, 2.0, 2.0, 2.0}}});
  EXPECT_EQ(occurrences(svg, "data-series=\"0\""), 2u);
  EXPECT_EQ(occurrences(svg, "data-series=\"1\""), 3u);
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  EXPECT_EQ(svg.find("<t>"), std::string::npos);
  EXPECT_NE(svg.find("a&lt;b&gt;"), std::string::npos);
  // Days are spaced by date: 11-05 sits at the right edge, 11-02 a quarter of the way.
  EXPECT_NE(svg.find("data-day=\"2026-11-05\" cx=\"548.0\""), std::string::npos);
  EXPECT_NE(svg.find("data-day=\"2026-11-02\" cx=\"173.0\""), std::string::npos);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
}

}  // namespace
}  // namespace korvel::cloud::testing
