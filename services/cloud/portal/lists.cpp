#include "services/cloud/portal/lists.h"

#include "vocabulary/upload_kinds.h"

namespace korvel::cloud::portal {

namespace {

// An upload kind's list, named and titled by its record.
ClientList list_of(std::string_view agent_name, ListSource source) {
  const vocabulary::UploadKind& kind = vocabulary::upload_kind(agent_name);
  return {std::string(kind.wire_name), std::string(kind.portal_list), source};
}

}  // namespace

const std::vector<ClientList>& client_lists() {
  static const std::vector<ClientList> lists = {
      {"sync_log", "Sync log", ListSource::sync_log},
      list_of("recommendations", ListSource::pushed_rows),
      list_of("discovery_notes", ListSource::answered_notes),
      list_of("patterns", ListSource::pushed_rows),
      list_of("app_usage", ListSource::pushed_rows),
      list_of("workflow_aggregates", ListSource::pushed_rows),
  };
  return lists;
}

const ClientList* find_client_list(const std::string& name) {
  for (const auto& list : client_lists()) {
    if (list.name == name) return &list;
  }
  return nullptr;
}

}  // namespace korvel::cloud::portal
