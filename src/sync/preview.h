// The upload preview: every request the next push phase would make, with its body exactly as
// it would be sent, built by the push's own code and sent nowhere. Nothing is written either:
// no run record, no last_run.json, no auth state. Run's thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "sync/console.h"
#include "sync/sync_agent.h"

namespace korvel::sync {

struct PreviewEntry {
  std::string dataset;                 // result name, in run order
  std::vector<std::string> notes;      // what the push prints before sending (filters)
  std::optional<WireRequest> request;  // absent: nothing is sent
  std::string reason;                  // why nothing is sent
};

struct UploadPreview {
  std::string built_at;  // UTC, as the rows' synced_at
  std::string client_key;
  std::string machine_id;
  std::vector<PreviewEntry> datasets;
  // The run record that follows the datasets, as it is when every dataset succeeds in no time.
  std::optional<WireRequest> run_record;
  // The pull phase's reads of the hosted database (no body; the query names the client).
  std::vector<WireRequest> pull;
};

// Throws SyncError where the push would end the same way (a stored detail that is not JSON).
UploadPreview build_upload_preview(SyncAgent& agent);

// The preview as console lines: per dataset a "[name] METHOD URL" line followed by the body
// on one line, or "[name] nothing is sent: why".
void print_upload_preview(const UploadPreview& preview, Console& out);

// What the nightly pipeline sends besides the push phase, in words, for people reading the
// preview.
const std::vector<std::string>& other_outgoing_requests();

// An HTTP client that refuses every request, so a preview's agent cannot send by mistake.
std::unique_ptr<platform::HttpClient> make_refusing_http_client();

}  // namespace korvel::sync
