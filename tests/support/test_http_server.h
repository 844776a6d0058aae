// An HTTP/1.1 server on 127.0.0.1 for tests that answers by a handler, and can misbehave on
// purpose: hold a request without answering, drop the connection, refuse connections until
// started, or let connection attempts hang. Thread-safe; one thread per connection.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raw_socket.h"

namespace korvel::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;

  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Reply {
  enum class Action { respond, stall, reset, close };
  Action action = Action::respond;
  int status = 200;
  std::string body;
  std::string content_type = "application/json";

  static Reply json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  // Keeps the connection open without answering until the server is destroyed.
  static Reply stall() { return with(Action::stall); }
  // Drops the connection with a TCP reset.
  static Reply reset() { return with(Action::reset); }
  // Closes the connection without a byte of answer.
  static Reply close() { return with(Action::close); }

 private:
  static Reply with(Action action) {
    Reply r;
    r.action = action;
    return r;
  }
};

class TestHttpServer {
 public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  // Binds an ephemeral port; with `start_now` false, connections are refused until start().
  explicit TestHttpServer(Handler handler, bool start_now = true);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  void start();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "/") const;
  std::vector<ReceivedRequest> requests() const;
  size_t request_count() const;

 private:
  void accept_loop();
  void serve(Socket connection);

  Handler handler_;
  Socket listener_;
  int port_ = 0;
  bool started_ = false;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A port on which connection attempts hang (its accept queue is full), for connect
// time-outs without leaving the loopback interface.
class HangingPort {
 public:
  HangingPort();
  int port() const { return port_; }

 private:
  Socket listener_;
  Socket filler_;
  int port_ = 0;
};

// A port that refuses every connection (bound, never listening).
class RefusingPort {
 public:
  RefusingPort();
  int port() const { return port_; }

 private:
  Socket socket_;
  int port_ = 0;
};

}  // namespace korvel::testing
