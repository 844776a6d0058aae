#include "dashboard/dashboard_generator.h"

#include <exception>
#include <string>

#include "config/install_layout.h"
#include "core/text_file.h"
#include "core/timestamp.h"
#include "core/utf8.h"
#include "dashboard/cover.h"
#include "dashboard/loaders.h"
#include "dashboard/page_blocks.h"
#include "dashboard/text_format.h"
#include "store/db.h"

namespace korvel::dashboard {
namespace {

const std::string kRule(60, '=');

bool is_valid_utf8(const std::string& text) {
  // Invalid bytes decode to U+FFFD, so a lossy round trip changes the text.
  return core::encode_utf8(core::decode_utf8(text)) == text;
}

std::string period_line(const Stats& stats) {
  const std::string days = " (" + std::to_string(stats.days) + " days)";
  if (!stats.first_date || !stats.last_date) return "  Period:   —" + days;
  return "  Period:   " + *stats.first_date + " → " + *stats.last_date + days;
}

// The template the installation carries, for the consultant to copy beside their report.
std::filesystem::path shipped_template() {
  return config::application_base_dir() / "assets" / "dashboard" / kPageFileName;
}

}  // namespace

bool run_generator(const GeneratorRun& run, std::ostream& out) {
  core::Clock& clock = run.clock ? *run.clock : core::process_clock();
  out << kRule << "\nKorvel Dashboard Generator\n"
      << "Running at: " << core::format_date_time(clock.local_now()) << "\n"
      << kRule << "\n";

  out << "\nReading " << kPageFileName << "...\n";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(run.page, ec)) {
    out << "  ✗ " << kPageFileName << " not found.\n";
    out << "    Looked in " << core::path_to_utf8(run.page.parent_path())
        << "; copy the report template there (one ships as "
        << core::path_to_utf8(shipped_template()) << ") or run korvel-dashboard where it is.\n";
    return false;
  }
  auto bytes = core::read_file(run.page);
  if (!bytes) {
    out << "  ✗ " << kPageFileName << " could not be read.\n";
    return false;
  }
  if (!is_valid_utf8(*bytes)) {
    out << "  ✗ " << kPageFileName << " is not valid UTF-8 text.\n";
    return false;
  }
  std::string page = std::move(*bytes);
  out << "  ✓ Loaded (" << group_thousands(static_cast<std::int64_t>(core::code_point_length(page)))
      << " characters)\n";

  ClientContext client;
  Stats stats;
  std::vector<AppUsage> usage;
  std::vector<PatternEntry> patterns;
  std::vector<Recommendation> recommendations;
  std::vector<DiscoveryEntry> discovery;
  {
    std::optional<config::Settings> settings;
    std::string db_path;
    try {
      settings.emplace(run.settings());
      db_path = settings->db_path();
    } catch (const std::exception& e) {
      out << "\n  ✗ " << e.what() << "\n";
      return false;
    }
    out << "\nConnecting to " << db_path << "...\n";
    std::optional<store::Connection> conn;
    try {
      conn.emplace(db_path);
    } catch (const std::exception& e) {
      out << "  ✗ " << e.what() << "\n";
      return false;
    }
    out << "  ✓ Connected\n";

    out << "\nLoading data...\n";
    try {
      client = load_client_context(*settings);
      const EventsPass events = read_events(*conn);
      stats = load_stats(*conn, events);
      usage = app_usage(events.dwell);
      patterns = load_patterns(*conn);
      recommendations = load_recommendations(*conn);
      discovery = load_discovery_notes(*conn);
    } catch (const std::exception& e) {
      out << "  ✗ " << e.what() << "\n";
      return false;
    }
  }
  out << "  ✓ Client:          " << client.name << " — Week " << client.audit_week << "\n"
      << "  ✓ Events:          " << group_thousands(stats.total_events) << " over " << stats.days
      << " days\n"
      << "  ✓ Apps:            " << usage.size() << " in usage chart\n"
      << "  ✓ Patterns:        " << patterns.size() << "\n"
      << "  ✓ Recommendations: " << recommendations.size() << "\n"
      << "  ✓ Discovery notes: " << discovery.size() << " answered\n";

  out << "\nInjecting data into HTML...\n";
  const core::CivilTime generated_at = clock.local_now();
  page = inject_block(page, kBlock1Start, kBlock1End, build_block1(stats, generated_at),
                      kBlock1Label, out);
  page = inject_block(page, kBlock2Start, kBlock2End,
                      build_block2(usage, patterns, recommendations, discovery, generated_at),
                      kBlock2Label, out);
  page = inject_cover(page, client, stats, out);

  out << "\nWriting " << kPageFileName << "...\n";
  try {
    core::write_file_atomic(run.page, page);
  } catch (const std::exception& e) {
    out << "  ✗ " << e.what() << "\n";
    return false;
  }
  out << "  ✓ Done\n";

  out << "\n"
      << kRule << "\n✓ Dashboard generation complete!\n"
      << "  Client:   " << client.name << "\n"
      << period_line(stats) << "\n"
      << "  Events:   " << group_thousands(stats.total_events)
      << "  |  Patterns: " << stats.pattern_count << "  |  Recs: " << stats.rec_count << "\n"
      << "\n  Open " << kPageFileName << " in any browser to review.\n"
      << kRule << "\n";
  return true;
}

bool run_in_current_folder(std::ostream& out) {
  bool written = false;
  try {
    GeneratorRun run;
    run.page = std::filesystem::current_path() / kPageFileName;
    run.settings = [] { return config::Settings::load(); };
    written = run_generator(run, out);
  } catch (const std::exception& e) {
    out << "  ✗ " << e.what() << "\n";
    written = false;
  }
  out.flush();
  return written;
}

}  // namespace korvel::dashboard
