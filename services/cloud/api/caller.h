// Who is calling, read before the body is parsed: an unknown caller costs a scan of the text,
// not the memory of its document. Every endpoint that acts for a machine starts here.
// A machine proves itself with its machine key (X-Korvel-Machine-Key), bound to one client
// and machine id; a client the consultant set to accept unenrolled machines also takes its
// registered machines without one. Request threads call; state lives in the database.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "services/cloud/runtime/reply.h"
#include "services/cloud/runtime/service.h"

namespace korvel::cloud::api {

// Client keys and machine ids longer than this are refused before they are logged or stored.
inline constexpr std::size_t kMaxIdentifierChars = 200;

struct Caller {
  std::string client_key;
  std::string machine_id;  // empty for an unenrolled caller of a request that names none
  bool enrolled = false;   // proved by its machine key
  bool closed = false;     // its engagement was closed when it was checked
};

// Which machine states may act.
enum class Admission { admitted, admitted_or_lapsed };

// What the request names: the body's client_key and, when the endpoint takes one, machine_id.
struct Claimed {
  std::string client_key;
  std::string machine_id;
  bool names_machine = true;
};

// The caller a request's body and key name, when they belong together and the machine may act;
// otherwise the one refusal every unknown caller gets (with one bounded log line for
// `endpoint`). A known machine whose state refuses it (lapsed) is counted for the portal.
std::variant<Caller, runtime::Reply> identify_machine(const runtime::Service& service,
                                                      const Claimed& claimed,
                                                      std::string_view machine_key,
                                                      Admission admission,
                                                      std::string_view endpoint);

// The push's caller from its body: 400 for a body that names no client_key and machine_id.
std::variant<Caller, runtime::Reply> admitted_machine(const runtime::Service& service,
                                                      std::string_view body,
                                                      std::string_view machine_key);

// The refusal of an unknown caller: the same status, code and message everywhere.
runtime::Reply unknown_caller_reply();

// The hash under which a secret (key, token, enrolment secret) is stored.
std::string secret_hash(std::string_view secret);
// A new random 256-bit secret as text (64 characters).
std::string new_secret();

// True for a client key or machine id that may be logged and stored.
bool bounded_identifier(std::string_view value);

}  // namespace korvel::cloud::api
