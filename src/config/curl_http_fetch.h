// The catalog's HTTP GET over libcurl: redirects followed (http and https only, at most 10),
// https verified against the system's trusted certificates, the standard proxy variables honoured
// (http_proxy, https_proxy, all_proxy, no_proxy). Time-outs bound the connection (TLS handshake
// included) and every wait for data, never the exchange as a whole. Main thread, start-up only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "config/http_fetch.h"

namespace quillon {

class CurlHttpFetch final : public HttpFetch {
 public:
  struct Options {
    std::chrono::seconds connect_timeout{5};
    // Once connected, the transfer fails when no byte of the response arrives for this long.
    std::chrono::seconds idle_timeout{5};
    std::size_t max_body_bytes = kMaxCatalogBodyBytes;
    // Trust anchors in place of the system's store (tests only); empty means the system's store.
    std::string ca_file;
  };

  CurlHttpFetch() : CurlHttpFetch(Options{}) {}
  explicit CurlHttpFetch(Options options);

  HttpResponse get(const std::string& url) override;

 private:
  Options options_;
};

}  // namespace quillon
