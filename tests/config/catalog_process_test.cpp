// The real binary with a catalog service on loopback: the notice is the first line on stdout,
// ahead of every JSON message, and the URL's credentials appear on neither stream.
#include <gtest/gtest.h>

#include "gateway_sim/gateway_sim.h"
#include "process/bridge_process.h"
#include "support/http_test_server.h"
#include "support/https_test_server.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using quillon::testing::ChildProcess;
using test::http_reply;
using test::HttpTestServer;

constexpr const char* kMergeBody =
    R"({"strategy_catalog": {"p96": {"close_et": "15:45:00"}, "p130": {"close_et": "15:30:00"}}})";
constexpr const char* kMergeNotice =
    "[bridge] STRATEGY_CLOSE_ET updated from server catalog: ['p96', 'p98', 'p112', 'p114', "
    "'p115', 'p120', 'p121e', 'p130']";
constexpr const char* kFailed = "[bridge] Could not fetch strategy catalog: ";
constexpr const char* kSecrets[] = {"ann", "s3cr", "%40t", "@t"};

// The bridge with a gateway simulator to connect to and the given catalog URL.
class CatalogProcess : public ::testing::Test {
 protected:
  void SetUp() override { gateway_.start(); }

  std::unique_ptr<ChildProcess> start(const std::string& url) {
    return quillon::testing::spawn_bridge({{"EC2_REST_URL", url},
                                           {"IB_PORT", std::to_string(gateway_.port())},
                                           {"http_proxy", std::nullopt},
                                           {"https_proxy", std::nullopt},
                                           {"all_proxy", std::nullopt}});
  }

  // The line after the notice: while the broker session is not yet part of the binary, the bridge
  // ends after the catalog step and there is none; once it is, it must be the "connected" status.
  static void expect_connected_next(ChildProcess& bridge) {
    const auto next = bridge.read_stdout_line(20s);
    if (next) {
      EXPECT_TRUE(next->starts_with(R"({"type": "status", "status": "connected")")) << *next;
    }
    bridge.close_stdin();
    EXPECT_TRUE(bridge.wait_exit(30s).has_value());
  }

  static void expect_no_secrets(const ChildProcess& bridge) {
    for (const char* secret : kSecrets) {
      EXPECT_EQ(bridge.stdout_text().find(secret), std::string::npos) << bridge.stdout_text();
      EXPECT_EQ(bridge.stderr_text().find(secret), std::string::npos) << bridge.stderr_text();
    }
  }

  sim::GatewaySim gateway_;
};

TEST_F(CatalogProcess, UpdatedNoticeIsTheFirstStdoutLine) {
  HttpTestServer server({http_reply(200, "OK", kMergeBody)});
  auto bridge = start(server.base_url() + "//");
  EXPECT_EQ(bridge->read_stdout_line(30s), kMergeNotice);
  expect_connected_next(*bridge);
}

TEST_F(CatalogProcess, NoUrlNoLine) {
  HttpTestServer server({http_reply(200, "OK", kMergeBody)});
  auto bridge = start("");
  const auto first = bridge->read_stdout_line(20s);
  if (first) {
    EXPECT_TRUE(first->starts_with(R"({"type": "status")")) << *first;
  }
  bridge->close_stdin();
  EXPECT_TRUE(bridge->wait_exit(30s).has_value());
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(CatalogProcess, SilentServiceGivesTheNoticeAfterAboutFiveSecondsWithoutCredentials) {
  HttpTestServer server({test::never_answer_reply()});
  auto bridge = start("http://ann:s3cr%40t@127.0.0.1:" + std::to_string(server.port()) + "/");
  const auto start_time = std::chrono::steady_clock::now();
  EXPECT_EQ(bridge->read_stdout_line(30s),
            std::string(kFailed) + "timed out: no data from the server for 5 seconds");
  EXPECT_GE(std::chrono::steady_clock::now() - start_time, 4s);
  expect_connected_next(*bridge);
  expect_no_secrets(*bridge);
}

TEST_F(CatalogProcess, SelfSignedHttpsFailsVerificationWithoutCredentials) {
  test::HttpsTestServer server(kMergeBody);
  auto bridge = start("https://ann:s3cr%40t@127.0.0.1:" + std::to_string(server.port()));
  const auto first = bridge->read_stdout_line(30s);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->starts_with(std::string(kFailed) + "SSL certificate problem")) << *first;
  expect_connected_next(*bridge);
  expect_no_secrets(*bridge);
}

}  // namespace
}  // namespace quillon
