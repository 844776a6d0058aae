#include "transparency/recorded_page.h"

#include <sstream>

#include "config/app_names.h"
#include "core/html_escape.h"
#include "core/text_file.h"
#include "core/timestamp.h"
#include "refresh/reauth.h"
#include "store/db.h"
#include "sync/sync_agent.h"

namespace korvel::transparency {
namespace {

using core::HtmlContext;

std::string text(std::string_view value) { return core::html_escape(value, HtmlContext::kText); }
std::string attr(std::string_view value) {
  return core::html_escape(value, HtmlContext::kAttribute);
}

// Nothing may load: no script at all, styles only from the page itself, no forms, no frames.
const char* kPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'none'; base-uri 'none'; "
    "form-action 'none'";

const char* kStyle = R"(
body{font:15px/1.5 "Segoe UI",system-ui,sans-serif;color:#1d2329;background:#f4f5f7;margin:0}
main{max-width:960px;margin:0 auto;padding:24px 20px 48px}
h1{font-size:26px;margin:0 0 4px}h2{font-size:19px;margin:32px 0 8px}
.lead{color:#3b4450;max-width:760px}.muted{color:#66707c;font-size:13px}
section{background:#fff;border:1px solid #dde1e6;border-radius:8px;padding:16px 20px;margin:16px 0}
table{border-collapse:collapse;width:100%}th,td{text-align:left;padding:6px 10px;border-bottom:1px solid #eceff2;vertical-align:top}
th{font-size:13px;color:#4a5563;font-weight:600}td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}
tfoot td{font-weight:600;border-bottom:0}
ul.apps{columns:3 220px;padding-left:18px;margin:8px 0}
.status{display:inline-block;padding:2px 10px;border-radius:12px;font-weight:600;font-size:13px}
.on{background:#e3f4e8;color:#185c2f}.off{background:#fdecea;color:#8a1f12}.warn{background:#fff4d6;color:#6b4d00}
details{border:1px solid #dde1e6;border-radius:6px;margin:8px 0;background:#fafbfc}
summary{cursor:pointer;padding:8px 12px;font-weight:600}
details .body{padding:0 12px 12px}
pre{background:#fff;border:1px solid #e3e6ea;border-radius:4px;padding:10px;overflow:auto;font-size:12.5px;white-space:pre-wrap;word-break:break-word}
code{font-size:13px}
)";

std::string member_text(const core::Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : core::dumps(*it);
}

std::string number(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// The body shown indented for reading: same members, same order as sent.
std::string readable_body(const std::string& body) {
  const auto parsed = core::parse_json(body);
  return parsed ? core::dumps_indented(*parsed, 2) : body;
}

std::int64_t row_count(const std::string& body) {
  const auto parsed = core::parse_json(body);
  if (!parsed) return 0;
  if (parsed->is_array()) return static_cast<std::int64_t>(parsed->size());
  auto it = parsed->find("rows");
  return it != parsed->end() && it->is_array() ? static_cast<std::int64_t>(it->size()) : 0;
}

void counts_section(std::ostream& o, const PageData& d) {
  o << "<section id=\"counts\"><h2>What is stored on this PC</h2>\n";
  if (!d.database_problem.empty()) {
    o << "<p class=\"status warn\">The activity database could not be read: "
      << text(d.database_problem) << "</p>\n";
  }
  o << "<p class=\"muted\">Rows in the local database per kind of capture. Today is "
    << text(d.today);
  if (d.span.first && d.span.last) {
    o << "; the audit's records run from " << text(*d.span.first) << " to " << text(*d.span.last);
  }
  o << ".</p>\n<table><thead><tr><th>Kind of capture</th><th>Row type</th>"
       "<th class=\"n\">Today</th><th class=\"n\">Whole audit</th></tr></thead><tbody>\n";
  std::int64_t today = 0;
  std::int64_t total = 0;
  for (const auto& c : d.counts) {
    o << "<tr data-table=\"" << attr(c.table) << "\" data-kind=\"" << attr(c.event_type)
      << "\"><td>" << text(c.label) << "</td><td><code>" << text(c.event_type)
      << "</code></td><td class=\"n today\">" << number(c.on_date) << "</td><td class=\"n total\">"
      << number(c.total) << "</td></tr>\n";
    today += c.on_date;
    total += c.total;
  }
  if (d.counts.empty()) o << "<tr><td colspan=\"4\">Nothing has been recorded yet.</td></tr>\n";
  o << "</tbody><tfoot><tr id=\"count-totals\"><td colspan=\"2\">All rows</td><td class=\"n "
       "today\">"
    << number(today) << "</td><td class=\"n total\">" << number(total)
    << "</td></tr></tfoot></table>\n</section>\n";
}

void stopped_section(std::ostream& o, const PageData& d) {
  if (d.stopped_captures.empty()) return;
  o << "<section id=\"stopped-captures\"><h2>Stopped after a failure</h2>\n"
       "<p class=\"muted\">These parts of the capture stopped after a failure and start again "
       "by themselves; until then they record nothing.</p>\n<ul>\n";
  for (const auto& s : d.stopped_captures) {
    o << "<li data-module=\"" << attr(s.module) << "\"><span class=\"status warn\">"
      << text(s.application) << "</span> stopped — restarts at <span class=\"when\">"
      << text(s.restart_at) << "</span></li>\n";
  }
  o << "</ul>\n</section>\n";
}

void apps_section(std::ostream& o, const PageData& d) {
  o << "<section id=\"applications\"><h2>Applications seen</h2>\n"
       "<p class=\"muted\">Every application that has been in front while Korvel recorded, "
       "with its number of rows over the whole audit.</p>\n<ul class=\"apps\">\n";
  for (const auto& a : d.apps) {
    o << "<li data-rows=\"" << a.total << "\"><span class=\"app\">" << text(a.name)
      << "</span> <span class=\"muted\">(" << number(a.total) << ")</span></li>\n";
  }
  if (d.apps.empty()) o << "<li>None yet.</li>\n";
  o << "</ul>\n</section>\n";
}

void titles_section(std::ostream& o, const PageData& d) {
  o << "<section id=\"titles\"><h2>Latest window titles</h2>\n"
       "<p class=\"muted\">Window titles are kept in this PC's database only, for the audit's "
       "own analysis here; they are never uploaded.</p>\n"
       "<table><thead><tr><th>Time</th><th>Application</th><th>Window title</th></tr>"
       "</thead><tbody>\n";
  for (const auto& r : d.recent) {
    o << "<tr><td>" << text(r.timestamp) << "</td><td>" << text(config::clean_app_name(r.app_name))
      << "</td><td class=\"title\">" << text(r.window_title) << "</td></tr>\n";
  }
  if (d.recent.empty()) o << "<tr><td colspan=\"3\">None yet.</td></tr>\n";
  o << "</tbody></table>\n</section>\n";
}

void uploads_section(std::ostream& o, const PageData& d) {
  o << "<section id=\"uploads\"><h2>Uploads</h2>\n<p>Uploads: <span id=\"uploads-state\" "
    << (d.uploads_on ? "class=\"status on\">on" : "class=\"status off\">paused by the consultant")
    << "</span></p>\n<p id=\"last-upload\">Last upload: ";
  if (d.last_run.is_object()) {
    const std::string status = member_text(d.last_run, "status");
    o << "<span class=\"when\">" << text(member_text(d.last_run, "ran_at"))
      << "</span> (UTC) — <span class=\"status " << (status == "ok" ? "on" : "warn") << "\">"
      << text(status.empty() ? "unknown" : status) << "</span>";
    if (const std::string reason = member_text(d.last_run, "reason"); !reason.empty()) {
      o << " — " << text(reason);
    }
  } else if (!d.last_run_problem.empty()) {
    o << "the record could not be read (" << text(d.last_run_problem) << ")";
  } else {
    o << "none yet";
  }
  o << "</p>\n";
  if (d.auth_state.is_object() && d.auth_state.value("needs_reauth", false) == true) {
    o << "<p id=\"auth-state\" class=\"status warn\">The consultancy's service has refused this "
         "PC's uploads since "
      << text(member_text(d.auth_state, "first_seen_at"))
      << "; nothing more is stored there until the session is refreshed.</p>\n";
  }
  o << "</section>\n";
}

void preview_section(std::ostream& o, const PageData& d) {
  o << "<section id=\"preview\"><h2>What the next upload sends</h2>\n"
       "<p class=\"lead\">This is the complete list of what leaves this PC at the next nightly "
       "upload, built by the upload's own code from today's data. Each request's body is shown "
       "indented for reading; it is sent on one line with the same fields in the same order. "
       "Window titles, keys, clipboard content, documents, mail and chat are never part of "
       "it.</p>\n";
  if (!d.preview) {
    o << "<p class=\"status warn\">The preview could not be built: " << text(d.preview_problem)
      << "</p>\n</section>\n";
    return;
  }
  const sync::UploadPreview& p = *d.preview;
  for (const auto& e : p.datasets) {
    o << "<details class=\"dataset\" data-dataset=\"" << attr(e.dataset) << "\"><summary>"
      << text(e.dataset) << " — ";
    if (e.request) {
      o << number(row_count(e.request->body)) << " row(s)";
    } else {
      o << "nothing is sent";
    }
    o << "</summary><div class=\"body\">\n";
    if (e.request) {
      o << "<p class=\"muted\">" << text(e.request->method) << " <code>" << text(e.request->url)
        << "</code></p>\n<pre>" << text(readable_body(e.request->body)) << "</pre>\n";
    } else {
      o << "<p>" << text(e.reason) << "</p>\n";
    }
    for (const auto& note : e.notes) o << "<p class=\"muted\">" << text(note) << "</p>\n";
    o << "</div></details>\n";
  }
  if (p.run_record) {
    o << "<details class=\"dataset\" data-dataset=\"sync_log\"><summary>sync_log — the run "
         "record</summary><div class=\"body\">\n<p class=\"muted\">"
      << text(p.run_record->method) << " <code>" << text(p.run_record->url)
      << "</code> after the datasets; which datasets succeeded and how long the run took are "
         "those of the run.</p>\n<pre>"
      << text(readable_body(p.run_record->body)) << "</pre>\n</div></details>\n";
  }
  o << "<details class=\"other\"><summary>Other requests</summary><div class=\"body\"><ul>\n";
  for (const auto& r : p.pull) {
    o << "<li>" << text(r.method) << " <code>" << text(r.url)
      << "</code> — reads the consultant's settings for this client; sends no body.</li>\n";
  }
  for (const auto& line : sync::other_outgoing_requests()) o << "<li>" << text(line) << "</li>\n";
  o << "</ul></div></details>\n<p class=\"muted\">Built at " << text(p.built_at)
    << ". The same list is printed by <code>korvel-sync --preview</code>.</p>\n</section>\n";
}

}  // namespace

PageSources sources_from_settings(const config::Settings& settings) {
  PageSources s;
  s.home = settings.home();
  s.db_path = settings.db_path();
  s.auth_state = refresh::auth_state_path();
  s.uploads_on = settings.pipeline_enabled();
  s.sync = sync::snapshot(settings);
  return s;
}

PageSources current_sources(const PageSources& fallback) {
  try {
    return sources_from_settings(config::Settings::load());
  } catch (const std::exception&) {
    return fallback;
  }
}

PageData gather_page_data(const PageSources& sources, core::Clock& clock) {
  PageData d;
  const core::CivilTime local = clock.local_now();
  d.generated_at = core::format_date_time(local);
  d.today = core::format_date(local);
  try {
    store::Connection conn(sources.db_path);
    d.counts = store::capture_counts(conn, d.today, sources.capture_tables);
    d.apps = store::applications_seen(conn, config::shared_app_names(), d.today);
    if (store::table_exists(conn, "events")) d.span = store::event_date_span(conn);
    d.recent = store::latest_focus(conn, RECENT_TITLES);
  } catch (const std::exception& e) {
    d.database_problem = e.what();
  }

  d.stopped_captures = sources.stopped_captures;
  d.uploads_on = sources.uploads_on;
  const auto last_run_path = sources.home / "last_run.json";
  if (auto bytes = core::read_file(last_run_path)) {
    auto parsed = core::parse_json(*bytes);
    if (parsed && parsed->is_object()) {
      d.last_run = std::move(*parsed);
    } else {
      d.last_run_problem = "not a JSON object";
    }
  }
  refresh::AuthStateFile auth(sources.auth_state, clock, nullptr);
  d.auth_state = auth.check_state();

  try {
    std::ostringstream discarded;
    auto refusing = sync::make_refusing_http_client();
    sync::SyncAgent agent(sources.sync, *refusing, clock, discarded, {});
    d.preview = sync::build_upload_preview(agent);
  } catch (const std::exception& e) {
    d.preview_problem = e.what();
  }
  return d;
}

std::string render_page(const PageData& d) {
  std::ostringstream o;
  o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<meta http-equiv=\"Content-Security-Policy\" content=\""
    << attr(kPolicy)
    << "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
       "<title>What Korvel records on this PC</title>\n<style>"
    << kStyle << "</style>\n</head>\n<body>\n<main>\n<h1>What Korvel records on this PC</h1>\n"
    << "<p class=\"muted\">Written " << text(d.generated_at)
    << " from this PC's own records. Nothing on this page comes from the internet.</p>\n"
       "<p class=\"lead\">Korvel records how you work for your company's workflow audit: which "
       "application is in front, the timing of clicks and typing, and the shape of what is "
       "copied — never keys, content, mail or chat. Right-click the owl in the notification "
       "area to pause it.</p>\n";
  stopped_section(o, d);
  uploads_section(o, d);
  counts_section(o, d);
  apps_section(o, d);
  titles_section(o, d);
  preview_section(o, d);
  o << "</main>\n</body>\n</html>\n";
  return o.str();
}

std::filesystem::path write_page(const PageSources& sources, core::Clock& clock) {
  const auto path = sources.home / PAGE_FILE;
  std::filesystem::create_directories(sources.home);
  core::write_file_atomic(path, render_page(gather_page_data(sources, clock)));
  return path;
}

}  // namespace korvel::transparency
