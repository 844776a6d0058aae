// Line charts for the portal as inline SVG: no script, nothing fetched, so the page keeps its
// strict content policy. One circle per day with a value (class "pt", data-series and
// data-day attributes, a <title> tooltip), joined per series by a line; the x axis spaces days
// by their dates, so a day without data leaves a gap. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::cloud::portal {

struct ChartSeries {
  std::string name;
  std::vector<std::optional<double>> values;  // aligned with the chart's dates
};

// `dates` are "YYYY-MM-DD" in ascending order; rows whose date does not parse are left out.
// Every text placed in the drawing is escaped.
// `point_titles` adds a tooltip to every point (kept off where many charts share a page).
std::string line_chart_svg(std::string_view title, const std::vector<std::string>& dates,
                           const std::vector<ChartSeries>& series, bool point_titles = true,
                           int width = 560, int height = 190);

}  // namespace korvel::cloud::portal
