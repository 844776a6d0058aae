#include "services/cloud/main/retention_admin.h"

#include "services/cloud/main/exit_status.h"
#include "services/cloud/main/os_user.h"
#include "services/cloud/storage/clients.h"
#include "services/cloud/storage/retention.h"
#include "services/cloud/storage/schema.h"

namespace korvel::cloud::main {

namespace {

storage::Requester admin() { return {"admin", command_line_origin()}; }

const std::string& client_key_of(const Args& a, const char* command) {
  if (a.positional.size() != 1) throw UsageError(std::string(command) + " needs one client key");
  return a.positional[0];
}

int no_client(const AdminIo& io, const std::string& client_key) {
  io.err << "✗ No client " << client_key << " on this server.\n";
  return kExitFailed;
}

// One line of standard input without its line end; nullopt at the end of the input.
std::optional<std::string> typed_line(const AdminIo& io) {
  std::string line;
  if (!std::getline(io.in, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int close_engagement(const AdminIo& io, const Args& a) {
  const std::string& client_key = client_key_of(a, "close");
  int days = storage::kDefaultRetentionDays;
  if (auto v = a.option("--retention-days")) {
    days = static_cast<int>(whole_number(*v, 1, storage::kMaxRetentionDays, "--retention-days"));
  }
  storage::create_cloud_schema(io.db);
  const auto closure = storage::close_engagement(io.db, io.clock, client_key, days, admin());
  if (!closure) return no_client(io, client_key);
  io.out << "✓ Engagement " << client_key << " closed on " << closure->closed_at
         << "; its machines' pushes are refused from now on.\n"
         << "  Every row of the client is deleted from " << closure->delete_after << " (" << days
         << " days after closing) by the server's purge, or by korvel-cloud purge.\n";
  return kExitDone;
}

int reopen_engagement(const AdminIo& io, const Args& a) {
  const std::string& client_key = client_key_of(a, "reopen");
  storage::create_cloud_schema(io.db);
  if (!storage::reopen_engagement(io.db, io.clock, client_key, admin())) {
    io.err << "✗ The engagement " << client_key << " is not closed.\n";
    return kExitFailed;
  }
  io.out << "✓ Engagement " << client_key
         << " open again: its pushes are accepted and no deletion is due.\n";
  return kExitDone;
}

int purge_now(const AdminIo& io, const Args& a) {
  if (!a.positional.empty()) throw UsageError("purge takes no arguments");
  storage::create_cloud_schema(io.db);
  const auto report = storage::purge_expired(io.db, io.clock, admin());
  if (report.clients.empty()) io.out << "No closed engagement is due for deletion.\n";
  for (const auto& d : report.clients) {
    io.out << "✓ Client " << d.client_key << " deleted (" << d.summary() << ").\n";
  }
  io.out << "  Audit records older than " << storage::kAuditRetentionDays
         << " days removed: " << report.audit_records_dropped << ".\n";
  return kExitDone;
}

int delete_client(const AdminIo& io, const Args& a) {
  const std::string& client_key = client_key_of(a, "delete-client");
  storage::create_cloud_schema(io.db);
  io.out << "⚠ This deletes everything the server holds for client " << client_key
         << " at once; it cannot be undone.\n";
  for (const char* prompt : {"Type the client key to confirm: ", "Type the client key again: "}) {
    io.out << prompt << std::flush;
    // Exactly the key: a near miss is more likely a different client than a typing slip.
    if (typed_line(io) != client_key) {
      io.out << "\n";
      io.err << "✗ That is not the client key " << client_key << "; nothing was deleted.\n";
      return kExitFailed;
    }
  }
  io.out << "\n";
  const auto deletion = storage::delete_client_data(io.db, io.clock, client_key, admin());
  if (deletion.total() == 0) {
    io.out << "⚠ Nothing was stored for client " << client_key << ".\n";
  } else {
    io.out << "✓ Client " << client_key << " deleted (" << deletion.summary() << ").\n";
  }
  return kExitDone;
}

}  // namespace korvel::cloud::main
