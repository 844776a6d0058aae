// The consultant's portal: the overview at "/" (one page of clients with their machines,
// warnings, last sync, update notices, trend charts and pattern groups), a page per client at
// "/client?key=..." with everything the server holds for it in paged lists, and the same
// information as JSON under /portal/. Read-only; request threads call.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "services/cloud/portal/access.h"
#include "services/cloud/portal/read_model.h"
#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"
#include "services/cloud/storage/audit.h"

namespace korvel::cloud::portal {

using runtime::Reply;
using runtime::Service;

// Page numbers of the per-client lists, by list name ("sync_log" ...); missing ones are 1.
using ListPages = std::map<std::string, std::size_t>;

// What the overview's search form asks for: a piece of the client's name or key (any case), one
// of kClientStates, clients with warnings only. Empty fields ask for nothing.
struct OverviewFilter {
  std::string name;
  std::string state;
  bool warnings = false;
  bool any() const { return !name.empty() || !state.empty() || warnings; }
};
// The states the overview gives a client: uploading, uploads paused by the consultant, no push
// received yet, engagement closed.
inline constexpr const char* kClientStates[] = {"active", "paused", "pending", "closed"};
// The filter from the "q", "state" and "warnings" parameters read by `param`; a state that is not
// one of kClientStates and a "warnings" other than "1" are ignored, a name is cut to 200
// characters.
OverviewFilter overview_filter(const std::function<std::string(const std::string&)>& param);

// Each shows only the clients `viewer` may see; another client's page is 404, as if it did not
// exist, and every view leaves an audit record.
Reply portal_overview(const Service& service, const Viewer& viewer, std::size_t page = 1,
                      const OverviewFilter& filter = {});
// `print`: the version for paper, every section open and no forms.
Reply portal_client(const Service& service, const Viewer& viewer, const std::string& client_key,
                    const ListPages& pages = {}, bool print = false);
Reply portal_overview_json(const Service& service, const Viewer& viewer, std::size_t page = 1);
Reply portal_client_json(const Service& service, const Viewer& viewer,
                         const std::string& client_key, const ListPages& pages = {});

// POST /client/close from an administrator's client page: closes the engagement named by "key"
// with "retention_days" (the default when empty) and returns to its page. 404 for anyone else,
// 403 for a form from elsewhere.
Reply close_engagement_form(const Service& service, const Viewer& viewer, const Visit& visit,
                            const FormFields& form);

// The audit trail for administrators (404 for anyone else), newest first, filtered.
Reply portal_audit(const Service& service, const Viewer& viewer,
                   const storage::AuditFilter& filter);
// The filter from the "actor", "action", "client" and "since" parameters read by `param`.
storage::AuditFilter audit_filter(const std::function<std::string(const std::string&)>& param);

// GET /client/export.csv?key=&list=: one of the client's lists (lists.h) as CSV, every row,
// for a viewer who sees the client (404 otherwise); audited as an export.
Reply export_client_list(const Service& service, const Viewer& viewer,
                         const std::string& client_key, const std::string& list);

// What a signed-in person who is not an administrator gets at an administrator's address: the
// page that says there is none (so the address tells nothing), and an audit record of the try.
Reply administrators_only(const Service& service, const Viewer& viewer, const Visit& visit);

// A page number from a query-string value: at most seven digits, else 1; never below 1.
std::size_t page_number(const std::string& text);
// The page of every list, read from its "<list>_page" parameter by `param`.
ListPages list_pages(const std::function<std::string(const std::string&)>& param);

}  // namespace korvel::cloud::portal
