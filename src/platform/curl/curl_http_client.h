// HttpClient on libcurl, for builds off Windows. Each request uses its own easy handle, so
// separate client objects may run on separate threads.
#pragma once

#include <string>

#include "platform/http_client.h"

namespace korvel::platform {

class CurlHttpClient : public HttpClient {
 public:
  struct Options {
    // A PEM file of trusted roots used instead of the system's; empty = the system store.
    std::string ca_file;
  };

  CurlHttpClient();
  explicit CurlHttpClient(Options options);
  HttpResult send(const HttpRequest& request) override;

 private:
  Options options_;
};

}  // namespace korvel::platform
