// Where the two engines' SQL differs: column types, generated ids, reading members of stored
// JSON, how a loosely typed value is kept, and the few engine-only statements. Every other
// statement of the storage units is written once, in the SQL both engines accept.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "services/cloud/storage/database.h"
#include "store/db.h"

namespace korvel::cloud::storage {

// 64-bit integers, booleans as 0/1.
const char* integer_type(Dialect d);
const char* real_type(Dialect d);
// The server-generated `id` column, counting up from 1.
const char* identity_column(Dialect d);

// The text of a top-level member of a JSON text column (`key` from the storage units only).
std::string json_member_text(Dialect d, std::string_view column, std::string_view key);
// Several top-level members of a JSON text column as the text of one JSON array, so a row
// is read once and only the members wanted leave the database.
std::string json_members(Dialect d, std::string_view column,
                         std::initializer_list<std::string_view> keys);

// A loosely typed value as stored: SQLite keeps its own type, PostgreSQL its JSON text (so a
// text column takes every kind of value).
store::Value loose_stored(Dialect d, store::Value value);
// True where loosely typed values are kept as JSON text.
bool loose_values_are_json(Dialect d);
// A loosely typed column holds a value other than null or the empty text.
std::string loose_is_answered(Dialect d, std::string_view column);

// Whether `table` has `column` (the session's own schema).
bool has_column(DbSession& s, const std::string& table, const std::string& column);
// Two processes creating the schema at once take turns (SQLite writers already do).
void lock_schema(DbSession& s);
// After rows were copied with their ids, new rows continue after the largest one.
void continue_ids(DbSession& s, const std::string& table);

}  // namespace korvel::cloud::storage
