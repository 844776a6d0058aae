#include "dashboard/cover.h"

#include "core/html_escape.h"
#include "dashboard/text_format.h"

namespace korvel::dashboard {

std::string subtitle_sentence(const ClientContext& client, const Stats& stats) {
  return "Korvel monitored " + client.name + "'s working environment for " +
         std::to_string(stats.days) + " days, captured " + group_thousands(stats.total_events) +
         " activity events across " + std::to_string(stats.unique_apps) +
         " applications, and surfaced " + std::to_string(stats.pattern_count) + " patterns with " +
         std::to_string(stats.rec_count) + " automation recommendations.";
}

std::string cover_tag(const ClientContext& client) {
  return client.audit_week == 2 ? "Deep Dive · Workflow Intelligence Audit"
                                : "Initial Review · Workflow Intelligence Audit";
}

std::string replace_field(std::string_view page, std::string_view opening, std::string_view closing,
                          std::string_view text) {
  std::string out;
  out.reserve(page.size());
  size_t pos = 0;
  while (true) {
    const size_t open = page.find(opening, pos);
    if (open == std::string_view::npos) break;
    const size_t body = open + opening.size();
    const size_t lt = page.find('<', body);
    if (lt == std::string_view::npos || page.substr(lt, closing.size()) != closing) {
      // Not a field (its content holds markup): keep it and look further on.
      out.append(page.substr(pos, body - pos));
      pos = body;
      continue;
    }
    out.append(page.substr(pos, body - pos));
    out.append(text);
    out.append(closing);
    pos = lt + closing.size();
  }
  out.append(page.substr(pos));
  return out;
}

std::string inject_cover(std::string_view page, const ClientContext& client, const Stats& stats,
                         std::ostream& out) {
  const std::pair<std::string_view, std::string> fields[] = {
      {R"(<p class="cover-subtitle">)", subtitle_sentence(client, stats)},
      {R"(<span class="meta-key">Client</span><span class="meta-val">)", client.name},
      {R"(<span class="meta-key">Industry</span><span class="meta-val">)", client.industry},
      {R"(<span class="meta-key">Audit period</span><span class="meta-val">)",
       date_range(stats.first_date, stats.last_date)},
      {R"(<div class="cover-tag">)", cover_tag(client)},
  };
  const std::string_view closings[] = {"</p>", "</span>", "</span>", "</span>", "</div>"};
  std::string result(page);
  for (size_t i = 0; i < std::size(fields); ++i) {
    result = replace_field(result, fields[i].first, closings[i],
                           core::html_escape(fields[i].second, core::HtmlContext::kText));
  }
  out << "  ✓ Cover section injected (name, industry, dates, subtitle)\n";
  return result;
}

}  // namespace korvel::dashboard
