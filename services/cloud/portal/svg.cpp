#include "services/cloud/portal/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/clock.h"
#include "core/timestamp.h"
#include "services/cloud/runtime/page_shell.h"

namespace korvel::cloud::portal {

namespace {

using runtime::esc;

// Colours that stay apart for the colour-blind and on white.
constexpr const char* kColours[] = {"#1f6feb", "#c2410c", "#15803d", "#7e22ce", "#0e7490"};

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string label(double v) {
  char text[32];
  if (std::floor(v) == v) {
    std::snprintf(text, sizeof text, "%.0f", v);
  } else {
    std::snprintf(text, sizeof text, "%.1f", v);
  }
  return text;
}

// A round upper bound for the y axis close above the largest value.
double nice_ceiling(double v) {
  if (v <= 0) return 1.0;
  const double p = std::pow(10.0, std::floor(std::log10(v)));
  for (double m : {1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
    if (v <= m * p) return m * p;
  }
  return 10.0 * p;
}

std::optional<std::int64_t> day_number(const std::string& date) {
  const auto parsed = core::parse_timestamp(date);
  if (!parsed) return std::nullopt;
  return core::days_from_civil(parsed->time.year, parsed->time.month, parsed->time.day);
}

}  // namespace

std::string line_chart_svg(std::string_view title, const std::vector<std::string>& dates,
                           const std::vector<ChartSeries>& series, bool point_titles, int width,
                           int height) {
  constexpr double left = 48, right = 12, top = 12, bottom = 40;
  const double plot_w = width - left - right;
  const double plot_h = height - top - bottom;

  std::vector<std::optional<std::int64_t>> days;
  std::optional<std::int64_t> first, last;
  for (const auto& d : dates) {
    days.push_back(day_number(d));
    if (days.back()) {
      first = first ? std::min(*first, *days.back()) : *days.back();
      last = last ? std::max(*last, *days.back()) : *days.back();
    }
  }
  double top_value = 0;
  for (const auto& s : series) {
    for (std::size_t i = 0; i < s.values.size() && i < days.size(); ++i) {
      if (days[i] && s.values[i] && std::isfinite(*s.values[i])) {
        top_value = std::max(top_value, *s.values[i]);
      }
    }
  }
  const double y_max = nice_ceiling(top_value);
  const double span = first && last && *last > *first ? static_cast<double>(*last - *first) : 0;
  const auto x_of = [&](std::int64_t day) {
    return span == 0 ? left + plot_w / 2 : left + plot_w * static_cast<double>(day - *first) / span;
  };
  const auto y_of = [&](double v) {
    return top + plot_h - plot_h * std::clamp(v, 0.0, y_max) / y_max;
  };

  std::string out = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(width) + " " + std::to_string(height) + "\" width=\"" +
                    std::to_string(width) + "\" height=\"" + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"" + esc(title) + "\"><title>" + esc(title) +
                    "</title>";
  // Grid and y labels at 0, half and the top.
  for (double f : {0.0, 0.5, 1.0}) {
    const double y = y_of(y_max * f);
    out += "<line x1=\"" + num(left) + "\" y1=\"" + num(y) + "\" x2=\"" + num(left + plot_w) +
           "\" y2=\"" + num(y) + "\" stroke=\"#d0d7de\" stroke-width=\"1\"/>";
    out += "<text x=\"" + num(left - 6) + "\" y=\"" + num(y + 4) +
           "\" text-anchor=\"end\" font-size=\"11\" fill=\"#3d4f66\">" + label(y_max * f) +
           "</text>";
  }
  if (first && last) {
    const std::string first_text = esc(dates[static_cast<std::size_t>(
        std::find(days.begin(), days.end(), std::optional<std::int64_t>(*first)) - days.begin())]);
    const std::string last_text = esc(dates[static_cast<std::size_t>(
        std::find(days.begin(), days.end(), std::optional<std::int64_t>(*last)) - days.begin())]);
    const double y = top + plot_h + 16;
    out += "<text x=\"" + num(left) + "\" y=\"" + num(y) + "\" font-size=\"11\" fill=\"#3d4f66\">" +
           first_text + "</text>";
    if (*last != *first) {
      out += "<text x=\"" + num(left + plot_w) + "\" y=\"" + num(y) +
             "\" text-anchor=\"end\" font-size=\"11\" fill=\"#3d4f66\">" + last_text + "</text>";
    }
  }
  // Legend along the bottom.
  double legend_x = left;
  for (std::size_t s = 0; s < series.size(); ++s) {
    const char* colour = kColours[s % std::size(kColours)];
    const double y = height - 8;
    out += "<rect x=\"" + num(legend_x) + "\" y=\"" + num(y - 9) +
           "\" width=\"10\" height=\"10\" fill=\"" + colour + "\"/>";
    out += "<text x=\"" + num(legend_x + 14) + "\" y=\"" + num(y) +
           "\" font-size=\"11\" fill=\"#0B1929\">" + esc(series[s].name) + "</text>";
    legend_x += 24 + 7.0 * static_cast<double>(std::min<std::size_t>(series[s].name.size(), 40));
  }
  for (std::size_t s = 0; s < series.size(); ++s) {
    const char* colour = kColours[s % std::size(kColours)];
    std::string line;
    std::string points;
    for (std::size_t i = 0; i < series[s].values.size() && i < days.size(); ++i) {
      const auto& v = series[s].values[i];
      if (!days[i] || !v || !std::isfinite(*v)) continue;
      const double x = x_of(*days[i]);
      const double y = y_of(*v);
      line += (line.empty() ? "" : " ") + num(x) + "," + num(y);
      points += "<circle class=\"pt\" data-series=\"" + std::to_string(s) + "\" data-day=\"" +
                esc(dates[i]) + "\" cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"2.5\"";
      if (point_titles) {
        points += "><title>" + esc(dates[i]) + " — " + esc(series[s].name) + ": " + label(*v) +
                  "</title></circle>";
      } else {
        points += "/>";
      }
    }
    if (!line.empty()) {
      out += "<polyline fill=\"none\" stroke=\"" + std::string(colour) +
             "\" stroke-width=\"1.5\" points=\"" + line + "\"/>";
    }
    out += "<g fill=\"" + std::string(colour) + "\">" + points + "</g>";
  }
  out += "</svg>";
  return out;
}

}  // namespace korvel::cloud::portal
