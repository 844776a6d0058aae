#include "test_http_server.h"

#include <cctype>
#include <stdexcept>

namespace korvel::testing {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Reads one request; false when the peer went away first or did not speak HTTP (a TLS
// handshake is answered in plain HTTP, as a plain server would).
bool read_request(Socket& s, ReceivedRequest& out) {
  std::string data;
  char buf[4096];
  size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const long n = s.receive(buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
    if (data.front() == '\x16') {
      s.send_all("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return false;
    }
  }
  const std::string head = data.substr(0, head_end);
  std::string rest = data.substr(head_end + 4);
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t sp1 = request_line.find(' ');
  const size_t sp2 = request_line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  out.method = request_line.substr(0, sp1);
  out.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      out.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    pos = end + 2;
  }
  size_t length = 0;
  if (auto it = out.headers.find("content-length"); it != out.headers.end()) {
    length = std::stoul(it->second);
  }
  while (rest.size() < length) {
    const long n = s.receive(buf, sizeof buf);
    if (n <= 0) return false;
    rest.append(buf, static_cast<size_t>(n));
  }
  out.body = rest.substr(0, length);
  return true;
}

}  // namespace

TestHttpServer::TestHttpServer(Handler handler, bool start_now)
    : handler_(std::move(handler)), listener_(Socket::bind_loopback(-1)) {
  if (!listener_.valid()) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  port_ = listener_.port();
  if (start_now) start();
}

void TestHttpServer::start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  if (!listener_.listen(64)) throw std::runtime_error("test server: listen failed");
  started_ = true;
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
  bool started;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    started = started_;
  }
  released_.notify_all();
  if (started) {
    // Wake the blocked accept with one last connection of our own.
    Socket wake = Socket::connect_loopback(port_);
    acceptor_.join();
  }
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string TestHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> TestHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t TestHttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void TestHttpServer::accept_loop() {
  for (;;) {
    Socket connection = listener_.accept();
    std::lock_guard lock(mutex_);
    if (stopping_ || !connection.valid()) return;
    workers_.emplace_back([this, c = std::move(connection)]() mutable { serve(std::move(c)); });
  }
}

void TestHttpServer::serve(Socket connection) {
  ReceivedRequest request;
  if (!read_request(connection, request)) return;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  Reply reply = handler_(request);
  switch (reply.action) {
    case Reply::Action::stall: {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return stopping_; });
      return;
    }
    case Reply::Action::reset:
      connection.close_with_reset();
      return;
    case Reply::Action::close:
      connection.close();
      return;
    case Reply::Action::respond:
      break;
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
  out += "Content-Type: " + reply.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += reply.body;
  connection.send_all(out);
  connection.close();
}

HangingPort::HangingPort() : listener_(Socket::bind_loopback(0)) {
  if (!listener_.valid()) throw std::runtime_error("hanging port: cannot bind");
  port_ = listener_.port();
  // The one queued connection fills the queue; later handshakes get no answer.
  filler_ = Socket::connect_loopback(port_);
}

RefusingPort::RefusingPort() : socket_(Socket::bind_loopback(-1)) {
  if (!socket_.valid()) throw std::runtime_error("refusing port: cannot bind");
  port_ = socket_.port();
}

}  // namespace korvel::testing
