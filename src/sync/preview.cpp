#include "sync/preview.h"

#include "core/timestamp.h"
#include "core/utf8.h"
#include "sync/aggregates.h"
#include "sync/datasets.h"
#include "sync/sync_run.h"

namespace korvel::sync {
namespace {

class RefusingHttpClient : public platform::HttpClient {
 public:
  platform::HttpResult send(const platform::HttpRequest&) override {
    return platform::TransportError{platform::TransportErrorKind::not_allowed,
                                    "request refused: a preview sends nothing"};
  }
};

std::string without_indent(const std::string& line) { return core::trim(line); }

PreviewEntry entry_of(SyncAgent& agent, const std::string& name, const DatasetPlan& plan) {
  PreviewEntry entry;
  entry.dataset = name;
  for (const auto& note : plan.notes) entry.notes.push_back(without_indent(note));
  if (!plan.outgoing) {
    entry.reason = without_indent(plan.nothing);
    return entry;
  }
  auto prepared = agent.transport().prepare(*plan.outgoing);
  if (auto* wire = std::get_if<WireRequest>(&prepared)) {
    entry.request = std::move(*wire);
  } else {
    const auto& result = std::get<SendResult>(prepared);
    entry.reason = result.ok ? "no rows to send" : result.error.value_or("not sent");
  }
  return entry;
}

}  // namespace

UploadPreview build_upload_preview(SyncAgent& agent) {
  UploadPreview preview;
  preview.built_at = core::utc_timestamp(agent.clock());
  preview.client_key = agent.config().client_key;
  preview.machine_id = agent.config().machine_id;
  const LocalStats stats = get_local_stats(agent);
  std::vector<DatasetResult> results;
  for (const auto& name : dataset_names()) {
    preview.datasets.push_back(entry_of(agent, name, plan_dataset(agent, name, stats)));
    results.push_back({name, true});
  }
  Outgoing record;
  record.road = Outgoing::Road::hosted_upsert;
  record.target = "sync_log";
  record.rows = sync_log_row(agent, results, 0, true, std::nullopt);
  auto prepared = agent.transport().prepare(record);
  if (auto* wire = std::get_if<WireRequest>(&prepared)) preview.run_record = *wire;
  Transport& t = agent.transport();
  preview.pull.push_back({"GET", t.select_url("client_runtime", client_runtime_columns()), ""});
  preview.pull.push_back({"GET", t.select_url("deep_dive_config", deep_dive_config_columns()), ""});
  return preview;
}

const std::vector<std::string>& other_outgoing_requests() {
  static const std::vector<std::string> lines = {
      "The nightly update check reads downloads/latest.json from the consultancy's service; it "
      "sends no data.",
      "When this PC runs an older release, api/notify_update.php receives the client key, the "
      "installed and the latest version numbers and the download and changelog addresses.",
      "A session refresh started from the tray sends the client key and the machine id to "
      "api/reauth_start.php.",
  };
  return lines;
}

void print_upload_preview(const UploadPreview& preview, Console& out) {
  out.line("Korvel upload preview — nothing was sent.");
  out.line("Client key: " + preview.client_key);
  out.line("Machine id: " + (preview.machine_id.empty() ? "(not configured)" : preview.machine_id));
  out.line("Built at:   " + preview.built_at);
  out.line();
  for (const auto& e : preview.datasets) {
    if (e.request) {
      out.line("[" + e.dataset + "] " + e.request->method + " " + e.request->url);
      out.line(e.request->body);
    } else {
      out.line("[" + e.dataset + "] nothing is sent: " + e.reason);
    }
    for (const auto& note : e.notes) out.line("  note: " + note);
    out.line();
  }
  if (preview.run_record) {
    out.line("[sync_log] " + preview.run_record->method + " " + preview.run_record->url);
    out.line(preview.run_record->body);
    out.line(
        "  note: sent after the datasets; row_counts, duration_ms, success and error are those of "
        "the run.");
    out.line();
  }
  out.line("Reads by the pull phase (the address names the client; no body):");
  for (const auto& r : preview.pull) out.line("  " + r.method + " " + r.url);
  out.line();
  out.line("Also sent by the nightly pipeline:");
  for (const auto& line : other_outgoing_requests()) out.line("  " + line);
}

std::unique_ptr<platform::HttpClient> make_refusing_http_client() {
  return std::make_unique<RefusingHttpClient>();
}

}  // namespace korvel::sync
