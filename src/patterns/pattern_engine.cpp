#include "patterns/pattern_engine.h"

#include <functional>
#include <string>

#include "core/timestamp.h"
#include "patterns/activity_detectors.h"
#include "patterns/deep_dive_detectors.h"
#include "patterns/engine_inputs.h"
#include "patterns/pattern_store.h"

namespace korvel::patterns {
namespace {

void heading(const EngineContext& ctx, int number, std::string_view title) {
  ctx.line("");
  ctx.line("Running Pattern " + std::to_string(number) + ": " + std::string(title));
}

void report(const EngineContext& ctx, const Outcome& outcome) {
  if (outcome.note) ctx.line(*outcome.note);
  save_patterns(ctx, outcome.findings);
}

}  // namespace

EngineEnd run_pattern_engine(const EngineContext& ctx) {
  ctx.line("Korvel Pattern Engine starting...");
  ctx.line("Running at: " + core::format_date_time(ctx.clock.local_now()));
  ctx.line("");

  init_patterns_table(ctx);
  clear_old_patterns(ctx);

  EventList events = load_events(ctx);
  const NameSet do_not_track = load_do_not_track_apps(ctx);
  if (!do_not_track.empty()) {
    const std::int64_t dropped = events.remove_apps(do_not_track);
    ctx.line("Excluded " + std::to_string(dropped) + " events from " +
             std::to_string(do_not_track.size()) + " Do Not Track app(s). " +
             std::to_string(events.row_count()) + " events remaining for pattern detection.");
    ctx.line("");
  }

  const EngineEnd end = events.row_count() == 0 ? EngineEnd::kNoEvents : EngineEnd::kComplete;
  if (end == EngineEnd::kNoEvents) {
    ctx.line("No events found in database. Run the logger first.");
  } else {
    const struct {
      std::string_view title;
      Outcome (*detect)(const EventList&);
    } activity[] = {
        {"Cross-app copy-paste flows...", detect_copy_paste_flows},
        {"High-frequency context switching...", detect_context_switching},
        {"Repetitive daily sequences...", detect_daily_sequences},
        {"Time-of-day habits...", detect_time_of_day_habits},
        {"High-frequency short tasks...", detect_short_frequent_tasks},
    };
    int number = 1;
    for (const auto& detector : activity) {
      heading(ctx, number++, detector.title);
      report(ctx, detector.detect(events));
    }
  }
  events = EventList();  // the deep-dive detectors do not need it; give the memory back

  heading(ctx, 6, "Meeting overload (Teams + Zoom)...");
  report(ctx, detect_meeting_overload(load_meeting_input(ctx)));
  heading(ctx, 7, "Word document revisits...");
  report(ctx, detect_word_doc_revisits(load_doc_opens(ctx)));
  heading(ctx, 8, "PowerPoint slide rework...");
  report(ctx, detect_slide_rework(load_slide_visits(ctx)));
  heading(ctx, 9, "SAP T-code loops...");
  report(ctx, detect_tcode_loops(load_tcode_dwells(ctx)));
  heading(ctx, 10, "Accounting module thrashing (QB/Xero)...");
  report(ctx, detect_module_thrash(load_module_switches(ctx)));
  heading(ctx, 11, "Excel sheet rework...");
  report(ctx, detect_sheet_rework(load_sheet_enters(ctx)));

  ctx.line("");
  ctx.line("Pattern engine complete.");
  ctx.line("Open korvel.db in DB Browser and check the 'patterns' table to see results.");
  return end;
}

}  // namespace korvel::patterns
