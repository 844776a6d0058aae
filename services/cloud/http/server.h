// korvel-cloud's HTTP front: binds a loopback address, routes requests to the hosted-database
// subset, the consultancy endpoints and the overview page, and refuses what it cannot take
// (oversized, compressed or unframed bodies). run() blocks its caller; stop() may be called
// from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "services/cloud/runtime/mail_relay.h"

namespace korvel::cloud::http {

struct ServerOptions {
  std::string db_path;  // an SQLite file path or a postgresql:// URI
  std::string host = "127.0.0.1";
  int port = 0;  // 0: the system picks a free port
  std::filesystem::path outbox_dir;
  runtime::MailRelaySettings mail;     // not configured: mail stays in the outbox as files
  std::filesystem::path releases_dir;  // installers served under /downloads/
  std::size_t max_body_bytes = 8u * 1024u * 1024u;
  std::string public_url;        // base of e-mailed links; empty: http://host:port/
  int max_connections = 256;     // connections served at once (one thread each)
  int read_timeout_seconds = 5;  // silence on a connection for longer closes it
  // A request's headers must arrive within this; its body within the same again or its length
  // at body_min_bytes_per_second, whichever is longer.
  int header_timeout_seconds = 10;
  std::size_t body_min_bytes_per_second = 64 * 1024;
  // Connections one address may hold at once. Behind a reverse proxy every connection comes
  // from the proxy's address: raise this to max_connections there and cap at the proxy.
  int max_connections_per_peer = 64;
};

class CloudServer {
 public:
  // Creates the schema in the database file. Throws on a host that is not loopback
  // (core::is_loopback_host): plain HTTP never leaves the machine.
  CloudServer(ServerOptions options, const core::Clock& clock, std::ostream& log_stream);
  ~CloudServer();
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  // Binds and returns the port; throws std::runtime_error when binding fails.
  int bind();
  // Serves until stop(); call after bind().
  void run();
  void stop();
  // "http://127.0.0.1:{port}/" (or the configured public URL) once bound.
  std::string public_url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel::cloud::http
