// The hosted tables as a request names them: tables and columns looked up by name, with the
// answers for names that do not exist. Definitions live in storage/hosted_tables.h. Pure;
// any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/cloud/runtime/reply.h"
#include "services/cloud/storage/hosted_tables.h"

namespace korvel::cloud::api::rest {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Who a request acts for: the client and, for an enrolled machine, its machine id and the hash
// of the key it showed. A client alone (as the tests write) stands for a caller already
// checked; one the key check found is checked again under the client's lock before a write.
struct RestIdentity {
  RestIdentity(std::string client) : client_key(std::move(client)) {}  // NOLINT(runtime/explicit)
  RestIdentity(const char* client) : client_key(client) {}             // NOLINT(runtime/explicit)
  RestIdentity(std::string client, std::string machine, std::string key, bool engagement_closed)
      : client_key(std::move(client)),
        machine_id(std::move(machine)),
        key_hash(std::move(key)),
        from_keys(true),
        closed(engagement_closed) {}
  std::string client_key;
  std::string machine_id;
  std::string key_hash;
  bool from_keys = false;
  bool closed = false;  // found closed by the key check (from_keys only)
};

struct SelectedColumn {
  std::string name;
  storage::ColumnType type;
};

// A column of the table by name, `id` included; nullopt for another name.
std::optional<SelectedColumn> lookup(const storage::RestTable& table, std::string_view name);
// `id` and then every column of the table.
std::vector<SelectedColumn> every_column(const storage::RestTable& table);

runtime::Reply unknown_table(std::string_view table);
runtime::Reply unknown_column(const storage::RestTable& table, std::string_view name);

// "a, b ,c" as {"a", "b", "c"}; empty items are kept.
std::vector<std::string> split_list(std::string_view text);

}  // namespace korvel::cloud::api::rest
