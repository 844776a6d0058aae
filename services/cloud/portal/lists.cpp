#include "services/cloud/portal/lists.h"

namespace korvel::cloud::portal {

const std::vector<ClientList>& client_lists() {
  static const std::vector<ClientList> lists = {
      {"sync_log", "Sync log", ListSource::sync_log},
      {"recommendations", "Recommendations", ListSource::pushed_rows},
      {"discovery_notes", "Answered discovery notes", ListSource::answered_notes},
      {"patterns", "Patterns", ListSource::pushed_rows},
      {"app_usage", "Application usage", ListSource::pushed_rows},
      {"workflow_aggregates", "Daily aggregates", ListSource::pushed_rows},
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
