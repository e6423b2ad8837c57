// The HTTP seam of the strategy catalog fetch: one GET of a URL, the final status and the whole
// body. CurlHttpFetch is the real one; tests drive it against loopback servers. Used once, on the
// main thread, at start-up.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quillon {

// A runaway catalog service must not exhaust memory: bodies above this size fail the fetch.
inline constexpr std::size_t kMaxCatalogBodyBytes = 16u * 1024u * 1024u;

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

class HttpFetch {
 public:
  virtual ~HttpFetch() = default;
  // One GET of url, with no body and no headers of our own. Throws FetchError.
  virtual HttpResponse get(const std::string& url) = 0;
};

}  // namespace quillon
