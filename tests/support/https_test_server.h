// An HTTPS server on 127.0.0.1 for tests, with a self-signed certificate made at start
// (openssl CLI, into a temporary folder) for 127.0.0.1: python3 serving one fixed body for every
// GET. It stops when destroyed, or by itself after its lifetime.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <string>
#include <string_view>

namespace quillon::test {

class HttpsTestServer {
 public:
  explicit HttpsTestServer(std::string_view body,
                           std::chrono::seconds lifetime = std::chrono::seconds(60));
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string base_url() const;
  // The self-signed certificate, for a client told to trust it.
  std::string cert_file() const { return dir_ + "/cert.pem"; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

}  // namespace quillon::test
