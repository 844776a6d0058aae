#include "core/timestamp.h"
#include "services/cloud/main/accounts_admin.h"
#include "services/cloud/main/exit_status.h"
#include "services/cloud/main/os_user.h"
#include "services/cloud/storage/audit.h"
#include "services/cloud/storage/schema.h"

namespace korvel::cloud::main {

int show_audit(const AdminIo& io, const Args& a) {
  if (!a.positional.empty()) throw UsageError("audit takes only options");
  storage::create_cloud_schema(io.db);
  storage::AuditFilter f;
  f.actor = a.option("--actor");
  f.action = a.option("--action");
  f.client_key = a.option("--client");
  f.since = a.option("--since");
  if (auto n = a.option("--limit")) {
    f.limit = static_cast<std::size_t>(whole_number(*n, 1, 1000000, "--limit"));
  }
  const auto records = storage::list_audit(io.db, f);
  if (records.empty()) io.out << "No audit records match.\n";
  for (const auto& r : records) {
    io.out << r.at << "  " << r.actor << "  " << r.action;
    if (!r.client_key.empty()) io.out << "  client " << r.client_key;
    if (!r.detail.empty()) io.out << "  " << r.detail;
    if (!r.address.empty()) io.out << "  from " << r.address;
    io.out << "\n";
  }
  return kExitDone;
}

void record_admin_command(storage::Database& db, const core::Clock& clock,
                          const std::vector<std::string>& args, bool done) {
  if (args.empty() || args[0] == "audit") return;
  std::string line;
  for (const auto& word : args) line += (line.empty() ? "" : " ") + word;
  if (line.size() > 1000) line = line.substr(0, 1000) + "…";
  try {
    storage::record_audit(
        db, {0, core::utc_timestamp(clock), "admin",
             done ? "admin_command" : "admin_command_failed", "", line, command_line_origin()});
  } catch (const std::exception&) {
  }
}

}  // namespace korvel::cloud::main
