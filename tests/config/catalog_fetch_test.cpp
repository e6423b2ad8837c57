// The catalog merge against real servers on loopback: a scripted HTTP server and a python3 HTTPS
// server with a certificate made for the test.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "config/catalog.h"
#include "config/curl_http_fetch.h"
#include "config/instruments.h"
#include "orders/order_templates.h"
#include "support/http_test_server.h"
#include "support/https_test_server.h"

namespace quillon {
namespace {

using test::http_reply;
using test::HttpTestServer;
using namespace std::chrono_literals;

constexpr const char* kMergeBody =
    R"({"strategy_catalog": {"p96": {"close_et": "15:45:00"}, "p130": {"close_et": "15:30:00", "name": "x"}}})";
constexpr const char* kMergeNotice =
    "[bridge] STRATEGY_CLOSE_ET updated from server catalog: ['p96', 'p98', 'p112', 'p114', "
    "'p115', 'p120', 'p121e', 'p130']\n";
constexpr const char* kFailed = "[bridge] Could not fetch strategy catalog: ";

CloseTimeTable merged_example() {
  CloseTimeTable t = builtin_strategy_close_et();
  t[0].second = "15:45:00";
  t.emplace_back("p130", "15:30:00");
  return t;
}

// Stdout and stderr of an Output, kept in memory files.
class Captured {
 public:
  Captured()
      : out_fd_(memfd_create("out", MFD_CLOEXEC)), err_fd_(memfd_create("err", MFD_CLOEXEC)) {}
  ~Captured() {
    output_.flush();  // the writer thread is done with the files before they are closed
    ::close(out_fd_);
    ::close(err_fd_);
  }
  std::string out() {
    output_.flush();
    return read_all(out_fd_);
  }
  std::string err() {
    output_.flush();
    return read_all(err_fd_);
  }
  Output& output() { return output_; }

 private:
  static std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, buf, sizeof buf, at);
      if (n <= 0) return text;
      text.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
  }
  int out_fd_;
  int err_fd_;
  Output output_{out_fd_, err_fd_};
};

class CatalogFetch : public testing::Test {
 protected:
  void SetUp() override {
    // The machine's proxy settings must not send loopback requests elsewhere.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
  }

  // Runs the merge with EC2_REST_URL set to url (absent for nullopt) and returns stdout.
  std::string apply(std::optional<std::string> url, CurlHttpFetch::Options options = {}) {
    settings_.STRATEGY_CLOSE_ET = builtin_strategy_close_et();
    const EnvLookup env = [url](std::string_view name) -> std::optional<std::string> {
      if (name == "EC2_REST_URL") return url;
      return std::nullopt;
    };
    Captured captured;
    CurlHttpFetch http(options);
    _apply_remote_close_et(settings_, env, http, captured.output());
    stderr_ = captured.err();
    return captured.out();
  }

  const CloseTimeTable& table() const { return settings_.STRATEGY_CLOSE_ET; }

  Settings settings_;
  std::string stderr_;
};

TEST_F(CatalogFetch, NoUrlMeansNoRequestAndNoLine) {
  HttpTestServer server({http_reply(200, "OK", kMergeBody)});
  EXPECT_EQ(apply(std::nullopt), "");
  EXPECT_EQ(apply(""), "");
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(table(), builtin_strategy_close_et());
}

TEST_F(CatalogFetch, MergesWithOnePlainGetAndOneSlashBeforePricingPolicy) {
  HttpTestServer server({http_reply(200, "OK", kMergeBody)});
  EXPECT_EQ(apply(server.base_url() + "//"), kMergeNotice);
  EXPECT_EQ(table(), merged_example());
  ASSERT_EQ(server.requests().size(), 1u);
  // No body, no headers of our own: only what HTTP/1.1 needs.
  EXPECT_EQ(server.requests()[0], "GET /pricing-policy HTTP/1.1\r\nHost: 127.0.0.1:" +
                                      std::to_string(server.port()) + "\r\nAccept: */*");
  EXPECT_EQ(stderr_, "");
}

TEST_F(CatalogFetch, BodiesAndTheLinesTheyGive) {
  const CloseTimeTable builtin = builtin_strategy_close_et();
  CloseTimeTable with_null = builtin;
  with_null[0].second = nullptr;
  struct Case {
    const char* body;
    std::string out;
    CloseTimeTable table;
  };
  const Case cases[] = {
      {"{}", "", builtin},
      {R"({"strategy_catalog": {}})", "", builtin},
      {R"({"strategy_catalog": {"p96": {"name": "x"}, "p98": "15:00:00", "p1": []}})", "", builtin},
      {"[]", std::string(kFailed) + "catalog body is a list, not a JSON object\n", builtin},
      {R"({"strategy_catalog": {"p96": {"close_et": "15:45:00"}, "p98": 5}})",
       std::string(kFailed) + "catalog entry 'p98' is a number, not an object with \"close_et\"\n",
       builtin},
      {R"({"strategy_catalog": null})",
       std::string(kFailed) + "\"strategy_catalog\" is null, not a JSON object\n", builtin},
      {R"({"strategy_catalog": {"p96": {"close_et": null}}})",
       "[bridge] STRATEGY_CLOSE_ET updated from server catalog: ['p96', 'p98', 'p112', 'p114', "
       "'p115', 'p120', 'p121e']\n",
       with_null},
  };
  for (const auto& c : cases) {
    HttpTestServer server({http_reply(200, "OK", c.body)});
    EXPECT_EQ(apply(server.base_url()), c.out) << c.body;
    EXPECT_EQ(table(), c.table) << c.body;
  }
}

TEST_F(CatalogFetch, NullCloseTimeIsKeptAndTheEndOfDayOrderRejectsIt) {
  HttpTestServer server(
      {http_reply(200, "OK", R"({"strategy_catalog": {"p96": {"close_et": null}}})")});
  apply(server.base_url());
  ASSERT_EQ(table()[0].first, "p96");  // present, so the default close time is not used for p96
  const FakeClock clock;
  EXPECT_THROW(_eod_market_order(Side::Sell, 1, 2, "oca", table()[0].second, clock),
               CloseTimeError);
  EXPECT_NO_THROW(_eod_market_order(Side::Sell, 1, 2, "oca", table()[1].second, clock));
}

TEST_F(CatalogFetch, BadJsonGivesTheNotice) {
  HttpTestServer server({http_reply(200, "OK", "{\"strategy_catalog\": ")});
  const std::string out = apply(server.base_url());
  EXPECT_TRUE(out.starts_with(kFailed)) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_EQ(table(), builtin_strategy_close_et());
}

TEST_F(CatalogFetch, StatusOutsideTwoHundredsFails) {
  const std::pair<test::ScriptedReply, std::string> cases[] = {
      {http_reply(404, "Not Found", kMergeBody), "HTTP Error 404: Not Found"},
      {http_reply(500, "Internal Server Error", ""), "HTTP Error 500: Internal Server Error"},
      {test::raw_reply("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
       "HTTP Error 302: Found"},  // a redirect without a target is final
  };
  for (const auto& [reply, reason] : cases) {
    HttpTestServer server({reply});
    EXPECT_EQ(apply(server.base_url()), kFailed + reason + "\n");
    EXPECT_EQ(table(), builtin_strategy_close_et());
  }
}

TEST_F(CatalogFetch, FollowsRedirects) {
  HttpTestServer target({http_reply(200, "OK", kMergeBody)});
  HttpTestServer server(
      {test::redirect_reply("/moved"), test::redirect_reply(target.base_url() + "/final")});
  EXPECT_EQ(apply(server.base_url()), kMergeNotice);
  EXPECT_EQ(table(), merged_example());
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(server.requests()[1].starts_with("GET /moved HTTP/1.1\r\n"));
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_TRUE(target.requests()[0].starts_with("GET /final HTTP/1.1\r\n"));
}

TEST_F(CatalogFetch, RedirectToAnotherSchemeIsRefused) {
  HttpTestServer server({test::redirect_reply("file:///etc/passwd")});
  const std::string out = apply(server.base_url());
  EXPECT_TRUE(out.starts_with(kFailed)) << out;
  EXPECT_EQ(table(), builtin_strategy_close_et());
}

TEST_F(CatalogFetch, Utf16BodyWithByteOrderMark) {
  std::string body = "\xFF\xFE";
  for (const char c : std::string_view(kMergeBody)) {
    body.push_back(c);
    body.push_back('\0');
  }
  HttpTestServer server({http_reply(200, "OK", body)});
  EXPECT_EQ(apply(server.base_url()), kMergeNotice);
  EXPECT_EQ(table(), merged_example());
}

TEST_F(CatalogFetch, ServiceThatNeverAnswersTimesOutAfterAboutFiveSeconds) {
  HttpTestServer server({test::never_answer_reply()});
  const auto start = std::chrono::steady_clock::now();
  const std::string out = apply(server.base_url());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out, std::string(kFailed) + "timed out: no data from the server for 5 seconds\n");
  EXPECT_GE(waited, 4500ms);
  EXPECT_LT(waited, 30s);  // generous upper bound for a loaded machine
  EXPECT_EQ(table(), builtin_strategy_close_et());
}

TEST_F(CatalogFetch, BodyThatStopsHalfwayTimesOut) {
  HttpTestServer server({test::stalled_reply(kMergeBody, 20)});
  EXPECT_EQ(apply(server.base_url()),
            std::string(kFailed) + "timed out: no data from the server for 5 seconds\n");
}

TEST_F(CatalogFetch, TheTimeoutBoundsEachWaitNotTheWholeExchange) {
  // Eight parts a second apart: eight seconds in all, never five without data.
  HttpTestServer server({test::trickled(http_reply(200, "OK", kMergeBody), 8, 1000ms)});
  EXPECT_EQ(apply(server.base_url()), kMergeNotice);
}

TEST_F(CatalogFetch, TlsHandshakeThatNeverCompletesTimesOut) {
  HttpTestServer server({test::never_answer_reply()});
  const auto start = std::chrono::steady_clock::now();
  const std::string out = apply("https://127.0.0.1:" + std::to_string(server.port()));
  EXPECT_TRUE(out.starts_with(std::string(kFailed) + "timed out")) << out;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(CatalogFetch, BodyAboveTheBoundFails) {
  const std::string huge(MAX_CATALOG_BODY_BYTES + 1, ' ');
  for (const bool close_delimited : {false, true}) {
    HttpTestServer server({http_reply(200, "OK", huge, close_delimited)});
    EXPECT_EQ(apply(server.base_url()),
              std::string(kFailed) + "response body larger than 16777216 bytes\n");
  }
  // Exactly at the bound is fine (white space around an empty object).
  std::string at_bound(MAX_CATALOG_BODY_BYTES, ' ');
  at_bound.replace(0, 2, "{}");
  HttpTestServer server({http_reply(200, "OK", at_bound, true)});
  EXPECT_EQ(apply(server.base_url()), "");
}

TEST_F(CatalogFetch, UnusableUrlsFail) {
  // A port that nobody listens on: bind one, then let it go.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), "Failed to connect"},
      {"not a url", "unsupported URL: expected http:// or https://"},
      {"file:///etc", "unsupported URL: expected http:// or https://"},
      {"http://[::1", "URL"},
  };
  for (const auto& [url, reason] : cases) {
    const std::string out = apply(url);
    EXPECT_TRUE(out.starts_with(kFailed)) << out;
    EXPECT_NE(out.find(reason), std::string::npos) << out;
    EXPECT_EQ(table(), builtin_strategy_close_et());
  }
}

TEST_F(CatalogFetch, CredentialsNeverShow) {
  HttpTestServer server({http_reply(401, "Unauthorized", ""), test::never_answer_reply()});
  const std::string url = "http://ann:s3cr%40t@127.0.0.1:" + std::to_string(server.port()) + "/";
  for (int i = 0; i < 2; ++i) {
    const std::string out = apply(url);
    EXPECT_TRUE(out.starts_with(kFailed)) << out;
    for (const char* secret : {"ann", "s3cr", "%40t", "@t"}) {
      EXPECT_EQ(out.find(secret), std::string::npos) << out;
      EXPECT_EQ(stderr_.find(secret), std::string::npos) << stderr_;
    }
  }
}

TEST_F(CatalogFetch, HonoursTheProxyVariables) {
  HttpTestServer proxy({http_reply(200, "OK", kMergeBody)});
  ::setenv("http_proxy", proxy.base_url().c_str(), 1);
  const std::string out = apply("http://catalog.test:8123/");
  ::unsetenv("http_proxy");
  EXPECT_EQ(out, kMergeNotice);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(
      proxy.requests()[0].starts_with("GET http://catalog.test:8123/pricing-policy HTTP/1.1\r\n"))
      << proxy.requests()[0];
}

TEST_F(CatalogFetch, HttpsWithASelfSignedCertificateFailsVerification) {
  test::HttpsTestServer server(kMergeBody);
  const std::string out = apply(server.base_url());
  EXPECT_TRUE(out.starts_with(std::string(kFailed) + "SSL certificate problem")) << out;
  EXPECT_EQ(table(), builtin_strategy_close_et());
  // The same server, once its certificate is trusted, is merged: the failure was the check.
  CurlHttpFetch::Options trusting;
  trusting.ca_file = server.cert_file();
  EXPECT_EQ(apply(server.base_url() + "/", trusting), kMergeNotice);
  EXPECT_EQ(table(), merged_example());
}

}  // namespace
}  // namespace quillon
