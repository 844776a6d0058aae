#include "nightly/pipeline.h"

#include <functional>

#include "core/step_status.h"
#include "core/text_file.h"
#include "core/timestamp.h"
#include "nightly/pipeline_gate.h"
#include "nightly/update_notification.h"
#include "patterns/pattern_engine.h"
#include "sync/console.h"
#include "sync/enrolment.h"
#include "sync/sync_run.h"
#include "update/version_check.h"

namespace korvel::nightly {
namespace {

const std::string kRule(60, '=');

using sync::Console;

using core::StepStatus;

std::string host_of(const std::string& url) {
  auto parts = platform::parse_http_url(url);
  return parts ? parts->host : url;
}

// The settings as config.ini stands after tonight's pull, so that a switch or audit mode the
// consultant set in the portal acts on this night's gate and push, not a night later.
config::Settings settings_after_pull(const PipelineContext& ctx) {
  return config::Settings::load_from(ctx.settings.home());
}

StepStatus version_check_step(const PipelineContext& ctx, Console& console,
                              update::UpdateCheckResult& update) {
  const std::string vendor = ctx.settings.vendor_base_url();
  update = update::check_for_updates({ctx.http, ctx.clock, vendor, ctx.settings.home()}, false);
  if (update.error) {
    console.line("  Version check skipped (" + *update.error + ") \u2014 continuing.");
    return StepStatus::ok();
  }
  const std::string source = update.cached ? "cache" : host_of(vendor);
  if (update.outdated) {
    console.line("  \u26a0 Update available: v" + update.current + " \u2192 v" + update.latest +
                 " (from " + source + ")");
    console.line("    Download: " + manifest_url_or(update.download_url, vendor, "download"));
  } else {
    console.line("  \u2713 Up to date: v" + update.current + " (checked " + source + ")");
  }
  return StepStatus::ok();
}

// Missing hosted-database settings end the sync's work as they end korvel-sync: status 1.
// `paused_unwritten` is set when the consultant's switch was pulled off but config.ini could
// not take it: the gate reads config.ini, which still says an earlier night's value.
StepStatus pull_step(const PipelineContext& ctx, Console& console, bool& paused_unwritten) {
  auto config = sync::load_sync_config(ctx.settings, console);
  if (!config) return StepStatus::exited(1);
  sync::SyncAgent agent(*config, ctx.http, ctx.clock, ctx.out, ctx.auth);
  const sync::RunOutcome pulled = sync::run(agent, sync::SyncMode::pull);
  paused_unwritten = !pulled.runtime_written && pulled.remote.pipeline_enabled == false;
  return StepStatus::ok();
}

StepStatus pattern_step(const PipelineContext& ctx) {
  const config::Settings now = settings_after_pull(ctx);
  // Either way the engine ran to its end; its failures are thrown.
  (void)patterns::run_pattern_engine({now.db_path(), ctx.clock, ctx.out});
  return StepStatus::ok();
}

// Sets `paused` when the gate paused the upload.
StepStatus gate_step(const PipelineContext& ctx, bool paused_unwritten, bool& paused) {
  const config::Settings now = settings_after_pull(ctx);
  const bool enabled = now.pipeline_enabled() && !paused_unwritten;
  paused = run_gate(enabled, now.home(), ctx.clock, ctx.out) == GateDecision::kPaused;
  return StepStatus::ok();
}

StepStatus push_step(const PipelineContext& ctx, Console& console, bool update_available) {
  const config::Settings now = settings_after_pull(ctx);
  auto config = sync::load_sync_config(now, console);
  if (!config) return StepStatus::exited(1);
  sync::SyncAgent agent(*config, ctx.http, ctx.clock, ctx.out, ctx.auth);
  sync::run(agent, sync::SyncMode::push, update_available);
  return StepStatus::ok();
}

}  // namespace

PipelineOutcome run_pipeline(const PipelineContext& given) {
  Console console(given.out);
  console.line(kRule);
  console.line("Korvel Pipeline \u2014 started " + core::format_date_time(given.clock.local_now()));
  console.line("KORVEL_HOME: " + core::path_to_utf8(given.settings.home()));
  console.line(kRule);
  // Enrolled before the night's first request, so that every request carries the key.
  sync::MachineKeyHttpClient http = sync::with_machine_key(
      given.http, given.settings,
      sync::console_note([&console](const std::string& line) { console.line(line); }));
  const PipelineContext ctx{given.settings, http, given.clock, given.out, given.err, given.auth};

  update::UpdateCheckResult update;
  bool paused_unwritten = false;
  const std::pair<const char*, std::function<StepStatus()>> steps[] = {
      {"1/5 Version check", [&] { return version_check_step(ctx, console, update); }},
      {"2/5 Pull config", [&] { return pull_step(ctx, console, paused_unwritten); }},
      {"3/5 Pattern engine", [&] { return pattern_step(ctx); }},
  };
  for (const auto& [label, step] : steps) {
    console.line();
    console.line(std::string("[") + label + "]");
    const StepStatus status = core::run_step(step);
    if (status.is_ok()) continue;
    if (status.kind() == StepStatus::Kind::kExited) {
      console.line(std::string("  Step '") + label + "' exited with code " +
                   std::to_string(status.exit_status()) + ". Aborting.");
    } else {
      console.line(std::string("  Step '") + label + "' raised an exception:");
      ctx.err << status.reason() << std::endl;
    }
    return PipelineOutcome::kFailed;
  }

  console.line();
  console.line("[4/5 Sync gate]");
  bool paused = false;
  if (const StepStatus gate =
          core::run_step([&] { return gate_step(ctx, paused_unwritten, paused); });
      !gate.is_ok()) {
    console.line("  Gate step raised an exception:");
    ctx.err << gate.reason() << std::endl;
    return PipelineOutcome::kFailed;
  }
  if (paused) {
    console.line();
    console.line(kRule);
    console.line("Pipeline ended cleanly: sync paused by consultant.");
    console.line("Local data is safe. Upload will resume when sync is re-enabled.");
    console.line(kRule);
    return PipelineOutcome::kPaused;
  }

  console.line();
  console.line("[5/5 Push to Supabase]");
  if (const StepStatus push =
          core::run_step([&] { return push_step(ctx, console, update.outdated); });
      !push.is_ok()) {
    if (push.kind() == StepStatus::Kind::kExited) {
      console.line("  Push step exited with code " + std::to_string(push.exit_status()) + ".");
    } else {
      console.line("  Push step raised an exception:");
      ctx.err << push.reason() << std::endl;
    }
    return PipelineOutcome::kFailed;
  }

  if (update.outdated) {
    fire_update_notification(ctx.http, ctx.settings.vendor_base_url(), ctx.settings.client_key(),
                             update, console);
  }

  console.line();
  console.line(kRule);
  console.line("Pipeline complete \u2014 finished " +
               core::format_date_time(ctx.clock.local_now()));
  console.line(kRule);
  return PipelineOutcome::kCompleted;
}

}  // namespace korvel::nightly
