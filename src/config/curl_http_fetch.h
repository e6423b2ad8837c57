// The catalog's HTTP GET over libcurl, the one final status and the whole body: redirects followed
// (http and https only, at most 10), https verified against the system's trusted certificates, the
// standard proxy variables honoured (http_proxy, https_proxy, all_proxy, no_proxy). Time-outs bound
// the connection (TLS handshake included) and every wait for data, never the exchange as a whole.
// Tests drive it against loopback servers. Main thread, start-up only.
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace quillon {

// A runaway catalog service must not exhaust memory: bodies above this size fail the fetch.
inline constexpr std::size_t MAX_CATALOG_BODY_BYTES = 16u * 1024u * 1024u;

struct HttpResponse {
  long status = 0;     // the final status, after redirects
  std::string reason;  // its reason phrase, empty when the server sent none (HTTP/2)
  std::string body;
};

// No final response: a URL that cannot be used, a name that does not resolve, a refused
// connection, a TLS failure, a time-out, an oversized body. what() is one line and never holds
// the credentials of the URL.
class FetchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CurlHttpFetch {
 public:
  struct Options {
    std::chrono::seconds connect_timeout{5};
    // Once connected, the transfer fails when no byte of the response arrives for this long.
    std::chrono::seconds idle_timeout{5};
    std::size_t max_body_bytes = MAX_CATALOG_BODY_BYTES;
    // Trust anchors in place of the system's store (tests only); empty means the system's store.
    std::string ca_file;
  };

  CurlHttpFetch() : CurlHttpFetch(Options{}) {}
  explicit CurlHttpFetch(Options options);

  // One GET of url, with no body and no headers of our own. Throws FetchError.
  HttpResponse get(const std::string& url);

 private:
  Options _options;
};

}  // namespace quillon
