// HttpClient on WinHTTP for the Windows build: the user's proxy settings (automatic
// detection, configuration script or a fixed proxy), the system certificate store. One
// client object serves one thread at a time.
#pragma once

#include <memory>

#include "platform/http_client.h"

namespace korvel::platform {

class WinHttpClient : public HttpClient {
 public:
  WinHttpClient();
  ~WinHttpClient() override;
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  HttpResult send(const HttpRequest& request) override;

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace korvel::platform
