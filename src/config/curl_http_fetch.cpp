#include "config/curl_http_fetch.h"

// libcurl is loaded on first use rather than linked: its dependency tree (TLS, Kerberos, LDAP,
// SSH, IDN libraries) costs about 20 ms of CPU at every process start and about 5.5 MB of
// resident memory for the life of the process, while the catalog fetch is its only user, once at
// start-up and only when EC2_REST_URL is set. The typed macros of curl.h are off: every call goes
// through the function pointers below.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <optional>
#include <string_view>

#include "config/catalog_url.h"

namespace quillon {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

constexpr long MAX_REDIRECTS = 10;
constexpr std::size_t MAX_REASON_CHARS = 200;

// What the callbacks see of one transfer.
struct Transfer {
  std::size_t max_body_bytes = 0;
  std::chrono::seconds idle_timeout{};
  std::string body;
  std::string reason;
  bool body_too_large = false;
  bool idle_expired = false;
  std::optional<SteadyTime> last_activity;  // set once connected, moved by every byte received
};

void touch(Transfer& t) {
  t.last_activity = std::chrono::steady_clock::now();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  touch(t);
  if (n > t.max_body_bytes - t.body.size()) {
    t.body_too_large = true;
    return 0;  // anything short of n stops the transfer
  }
  t.body.append(data, n);
  return n;
}

// Keeps the reason phrase of the latest status line ("HTTP/1.1 404 Not Found").
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  touch(t);
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t.reason.clear();
    const auto code = line.find(' ');
    const auto phrase = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (phrase != std::string_view::npos) {
      for (const char c : line.substr(phrase + 1)) {
        if (c == '\r' || c == '\n' || t.reason.size() >= MAX_REASON_CHARS) break;
        const auto u = static_cast<unsigned char>(c);
        t.reason.push_back(u >= 0x20 && u < 0x7f ? c : '?');
      }
    }
  }
  return n;
}

// Called once connected, right before each request (the first one and every redirect).
int on_connected(void* user, char*, char*, int, int) {
  touch(*static_cast<Transfer*>(user));
  return CURL_PREREQFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.last_activity && std::chrono::steady_clock::now() - *t.last_activity >= t.idle_timeout) {
    t.idle_expired = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

// The libcurl entry points used here, resolved from libcurl.so.4 (the ABI's soname).
struct CurlApi {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL* curl);
  CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* curl);
  CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
  const char* (*easy_strerror)(CURLcode code);
};

template <typename F>
void resolve(void* lib, const char* name, F& fn) {
  void* sym = ::dlsym(lib, name);
  if (sym == nullptr) throw FetchError(std::string("HTTP client unavailable: no ") + name);
  fn = reinterpret_cast<F>(sym);
}

CurlApi load_curl() {
  void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = ::dlerror();
    throw FetchError(std::string("HTTP client unavailable: ") + (why ? why : "libcurl.so.4"));
  }
  CurlApi api{};
  resolve(lib, "curl_global_init", api.global_init);
  resolve(lib, "curl_easy_init", api.easy_init);
  resolve(lib, "curl_easy_cleanup", api.easy_cleanup);
  resolve(lib, "curl_easy_setopt", api.easy_setopt);
  resolve(lib, "curl_easy_perform", api.easy_perform);
  resolve(lib, "curl_easy_getinfo", api.easy_getinfo);
  resolve(lib, "curl_easy_strerror", api.easy_strerror);
  api.global_init(CURL_GLOBAL_DEFAULT);
  return api;  // the library stays loaded for the life of the process
}

// Loaded and initialised once (a failure is retried by the next call).
const CurlApi& curl_api() {
  static const CurlApi api = load_curl();
  return api;
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_api().easy_cleanup(curl); }
};

template <typename T>
void set(CURL* curl, CURLoption option, T value) {
  const CURLcode rc = curl_api().easy_setopt(curl, option, value);
  if (rc != CURLE_OK)
    throw FetchError(std::string("HTTP client set-up failed: ") + curl_api().easy_strerror(rc));
}

}  // namespace

CurlHttpFetch::CurlHttpFetch(Options options) : _options(std::move(options)) {}

HttpResponse CurlHttpFetch::get(const std::string& url) {
  // Other schemes (file:, ftp:, a bare host that curl would guess at) are refused outright.
  if (!has_http_scheme(url)) throw FetchError("unsupported URL: expected http:// or https://");

  const CurlApi& api = curl_api();
  std::unique_ptr<CURL, EasyDeleter> handle(api.easy_init());
  if (!handle) throw FetchError("HTTP client set-up failed");
  CURL* curl = handle.get();

  Transfer transfer;
  transfer.max_body_bytes = _options.max_body_bytes;
  transfer.idle_timeout = _options.idle_timeout;
  char error_text[CURL_ERROR_SIZE] = {};

  set(curl, CURLOPT_URL, url.c_str());
  set(curl, CURLOPT_HTTPGET, 1L);
  set(curl, CURLOPT_NOSIGNAL, 1L);
  set(curl, CURLOPT_ERRORBUFFER, error_text);
  set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(curl, CURLOPT_FOLLOWLOCATION, 1L);
  set(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!_options.ca_file.empty()) set(curl, CURLOPT_CAINFO, _options.ca_file.c_str());
  set(curl, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(_options.connect_timeout).count()));
  set(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(_options.max_body_bytes));
  set(curl, CURLOPT_WRITEFUNCTION, &on_body);
  set(curl, CURLOPT_WRITEDATA, &transfer);
  set(curl, CURLOPT_HEADERFUNCTION, &on_header);
  set(curl, CURLOPT_HEADERDATA, &transfer);
  set(curl, CURLOPT_PREREQFUNCTION, &on_connected);
  set(curl, CURLOPT_PREREQDATA, &transfer);
  set(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(curl, CURLOPT_XFERINFODATA, &transfer);
  set(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = api.easy_perform(curl);
  if (rc != CURLE_OK) {
    std::string what;
    if (transfer.body_too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      what = "response body larger than " + std::to_string(_options.max_body_bytes) + " bytes";
    } else if (transfer.idle_expired) {
      what = "timed out: no data from the server for " +
             std::to_string(_options.idle_timeout.count()) + " seconds";
    } else {
      what = error_text[0] != '\0' ? error_text : api.easy_strerror(rc);
      if (rc == CURLE_OPERATION_TIMEDOUT && !what.starts_with("timed out")) {
        what = "timed out: " + what;
      }
    }
    throw FetchError(redact_credentials(what, url));
  }

  HttpResponse response;
  api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.reason = std::move(transfer.reason);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace quillon
