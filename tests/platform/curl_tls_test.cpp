// Certificate verification of the libcurl client against a real TLS server on 127.0.0.1
// whose certificate the test makes itself.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/curl/curl_http_client.h"
#include "temp_dir.h"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for IP 127.0.0.1 only, written as PEM files into `dir`.
void make_certificate(const fs::path& dir) {
  EVP_PKEY* key = EVP_EC_gen("prime256v1");
  ASSERT_NE(key, nullptr);
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("korvel test"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
  ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
  FILE* f = std::fopen((dir / "cert.pem").c_str(), "wb");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen((dir / "key.pem").c_str(), "wb");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

TEST(CurlTlsTest, VerifiesCertificateAndHostName) {
  const fs::path dir = ::korvel::testing::make_unique_temp_dir("korvel-tls");
  fs::create_directories(dir);
  make_certificate(dir);

  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread listener([&] { server.listen_after_bind(); });

  struct Case {
    const char* name;
    bool trust_test_root;
    std::string host;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"unknown issuer", false, "127.0.0.1", false},
      {"trusted root, matching address", true, "127.0.0.1", true},
      {"trusted root, name not in certificate", true, "localhost", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CurlHttpClient::Options options;
    if (c.trust_test_root) options.ca_file = (dir / "cert.pem").string();
    CurlHttpClient client(options);
    HttpRequest request;
    request.url = "https://" + c.host + ":" + std::to_string(port) + "/";
    request.timeout(5);
    const HttpResult result = client.send(request);
    if (c.ok) {
      ASSERT_TRUE(std::holds_alternative<HttpResponse>(result))
          << std::get<TransportError>(result).description;
      EXPECT_EQ(std::get<HttpResponse>(result).body, "secure");
    } else {
      ASSERT_TRUE(std::holds_alternative<TransportError>(result));
      EXPECT_EQ(std::get<TransportError>(result).kind, TransportErrorKind::tls)
          << std::get<TransportError>(result).description;
    }
  }
  server.stop();
  listener.join();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvel::platform
