// The per-client lists the client page and its JSON page through, in the order shown: the one
// place their names, titles and sources are written. Immutable data; any thread.
#pragma once

#include <string>
#include <vector>

namespace korvel::cloud::portal {

enum class ListSource { pushed_rows, sync_log, answered_notes };

struct ClientList {
  std::string name;  // also the JSON key and, with "_page", the page parameter
  std::string title;
  ListSource source;
};

const std::vector<ClientList>& client_lists();
// nullptr for a name that is not a list.
const ClientList* find_client_list(const std::string& name);

}  // namespace korvel::cloud::portal
