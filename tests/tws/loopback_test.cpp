// The real client over TCP against a minimal server in the test: the handshake at both ends of
// the window, nextValidId delivered by run(), connectionClosed exactly once however the
// connection ends, 504 after it, failed connects reported, requests of two threads never
// interleaved, and the scenario's bytes as the server receives them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "event_recorder.h"
#include "loopback_server.h"
#include "tws/eclient.h"

namespace quillon::tws {
namespace {

using namespace testing;
using namespace std::chrono_literals;

struct App : EventRecorder, EClient {
  App() : EClient(this) {}
  std::size_t count(const std::string& event) {
    std::size_t n = 0;
    for (const auto& e : events()) n += at(e, "event").as_string() == event ? 1 : 0;
    return n;
  }
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      const std::string& name = at(e, "event").as_string();
      if (name != "info" && name != "error") continue;
      const json::Value& a = at(e, "args");
      out.push_back(std::to_string(at(a, "reqId").as_integer()) + " " +
                    std::to_string(at(a, "code").as_integer()) + " " +
                    at(a, name == "info" ? "message" : "error").as_string());
    }
    return out;
  }
};

// Runs the client's message loop on its own thread for the test's lifetime.
struct Reader {
  explicit Reader(App& app) : thread([&app] { app.run(); }) {}
  ~Reader() {
    if (thread.joinable()) thread.join();
  }
  std::thread thread;
};

class Handshake : public ::testing::TestWithParam<int> {};

TEST_P(Handshake, ConnectsDeliversNextValidIdAndClosesOnceWhenTheServerCloses) {
  int version = GetParam();
  LoopbackServer server(frameOf({std::to_string(version), "20260115 09:30:00 EST"}));
  ASSERT_TRUE(server.listening());
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7));
  EXPECT_TRUE(app.isConnected());
  EXPECT_EQ(app.serverVersion(), version);
  EXPECT_EQ(app.connectionTime(), "20260115 09:30:00 EST");
  EXPECT_EQ(server.hello(), std::string("API\0\0\0\0\x09v176..193", 17));
  ASSERT_TRUE(server.waitFrames(1));
  EXPECT_EQ(server.received()[0], (std::vector<std::string>{"71", "2", "7", ""}));
  {
    Reader reader(app);
    ASSERT_TRUE(eventually([&] { return app.count("nextValidId") == 1; }));
    EXPECT_EQ(app.count("managedAccounts"), 1u);
    server.closeClient();
    ASSERT_TRUE(eventually([&] { return app.count("connectionClosed") == 1; }));
  }  // run() has returned
  EXPECT_FALSE(app.isConnected());
  app.reqOpenOrders();
  app.disconnect();
  EXPECT_EQ(app.count("connectionClosed"), 1u);
  EXPECT_EQ(app.errors(), (std::vector<std::string>{"-1 504 Not connected"}));
}

INSTANTIATE_TEST_SUITE_P(Window, Handshake, ::testing::Values(176, 193));

TEST(Loopback, DisconnectEndsRunAndReportsOnce) {
  LoopbackServer server(frameOf({"193", "t"}));
  App app;
  ASSERT_TRUE(app.connect("localhost", server.port(), 7));
  {
    Reader reader(app);
    ASSERT_TRUE(eventually([&] { return app.count("nextValidId") == 1; }));
    app.disconnect();
    app.disconnect();
  }
  EXPECT_EQ(app.count("connectionClosed"), 1u);
  EXPECT_TRUE(server.waitClientGone());
  app.cancelPnL(8002);
  EXPECT_EQ(app.errors(), (std::vector<std::string>{"-1 504 Not connected"}));
}

// A connectionClosed that fails (in the bridge: its status line meets a stdout the host has
// closed) ends neither the reader thread nor disconnect(): the failure is reported like that of
// any other callback.
struct FailingCloseApp : App {
  void connectionClosed() override {
    App::connectionClosed();
    throw std::runtime_error("write to stdout: Broken pipe");
  }
};

TEST(Loopback, AFailingConnectionClosedIsReportedAndEndsNothing) {
  for (const bool server_closes : {true, false}) {
    LoopbackServer server(frameOf({"193", "t"}));
    FailingCloseApp app;
    ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7));
    {
      Reader reader(app);
      ASSERT_TRUE(eventually([&] { return app.count("nextValidId") == 1; }));
      if (server_closes) {
        server.closeClient();
      } else {
        app.disconnect();
      }
      ASSERT_TRUE(eventually([&] { return app.count("connectionClosed") == 1; }));
    }  // run() has returned
    EXPECT_EQ(
        app.errors(),
        (std::vector<std::string>{"-1 599 Exception in a callback: write to stdout: Broken pipe"}))
        << (server_closes ? "server closes" : "disconnect");
  }
}

TEST(Loopback, DisconnectWithoutARunningLoopReportsOnce) {
  LoopbackServer server(frameOf({"176", "t"}));
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7));
  app.disconnect();
  app.run();  // returns at once: nothing to read
  EXPECT_EQ(app.count("connectionClosed"), 1u);
}

TEST(Loopback, VersionOutsideTheWindowIsRefused) {
  for (const char* version : {"175", "194", "-1"}) {
    LoopbackServer server(frameOf({version, "t"}));
    App app;
    EXPECT_FALSE(app.connect("127.0.0.1", server.port(), 7)) << version;
    EXPECT_FALSE(app.isConnected());
    ASSERT_EQ(app.errors().size(), 1u) << version;
    EXPECT_EQ(app.errors()[0], std::string("-1 506 Unsupported version: server version ") +
                                   version + " is outside 176..193");
    EXPECT_EQ(app.count("connectionClosed"), 0u);
  }
}

TEST(Loopback, RefusedConnectionReports502) {
  int port = 0;
  {
    LoopbackServer closed(frameOf({"193", "t"}));
    port = closed.port();
  }  // nothing listens there any more
  App app;
  EXPECT_FALSE(app.connect("127.0.0.1", port, 7));
  ASSERT_EQ(app.errors().size(), 1u);
  EXPECT_EQ(app.errors()[0].substr(0, 24), "-1 502 Couldn't connect ");
  EXPECT_FALSE(app.connect("no-such-host.invalid", 4002, 7));
  EXPECT_EQ(app.errors().size(), 2u);
  EXPECT_FALSE(app.isConnected());
}

// A gateway that accepts the connection and never answers the hello (its API disabled, a
// trusted-IP prompt waiting): connect gives up at the caller's deadline, which the TCP connect and
// the handshake share, and says why.
TEST(Loopback, AnUnansweredHandshakeEndsAtTheCallersDeadline) {
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(silent, 4), 0);  // the kernel accepts; nobody ever reads or answers
  socklen_t len = sizeof a;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);

  const struct {
    const char* name;
    std::chrono::milliseconds budget;
  } cases[] = {{"a short deadline", 300ms}, {"a deadline already passed", -1ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(app.connect("127.0.0.1", port, 7, started + c.budget));
    // Far below the 10 s the handshake alone used to be given whatever the caller had left.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(app.isConnected());
    ASSERT_EQ(app.errors().size(), 1u);
    EXPECT_EQ(app.errors()[0].substr(0, 24), "-1 502 Couldn't connect ");
    EXPECT_EQ(app.count("connectionClosed"), 0u);
  }
  ::close(silent);
}

// The open orders of every client ID: id 16, version 1, as IB's clients send it.
TEST(Loopback, AllOpenOrdersAreAskedForWithTheirOwnRequest) {
  LoopbackServer server(frameOf({"193", "t"}));
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7));
  app.reqAllOpenOrders();
  ASSERT_TRUE(server.waitFrames(2));
  EXPECT_EQ(server.received()[1], (std::vector<std::string>{"16", "1"}));
  app.disconnect();
  app.reqAllOpenOrders();
  EXPECT_EQ(app.errors(), (std::vector<std::string>{"-1 504 Not connected"}));
}

TEST(Loopback, ConnectsOverIpv6) {
  LoopbackServer server(frameOf({"193", "t"}), {frameOf({"9", "1", "41"})}, /*ipv6=*/true);
  if (!server.listening()) GTEST_SKIP() << "no IPv6 loopback here";
  App app;
  ASSERT_TRUE(app.connect("::1", server.port(), 7));
  Reader reader(app);
  ASSERT_TRUE(eventually([&] { return app.count("nextValidId") == 1; }));
  app.disconnect();
}

// A message that does not decode costs only itself; broken framing ends the connection, once.
TEST(Loopback, AnOddMessageIsSkippedAndBrokenFramingClosesOnce) {
  LoopbackServer server(frameOf({"193", "t"}));
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7));
  Reader reader(app);
  ASSERT_TRUE(eventually([&] { return app.count("nextValidId") == 1; }));
  server.send(frameOf({"1", "6", "100", "4", "abc", "3", "0"}) + frameOf({"9", "1", "42"}));
  ASSERT_TRUE(eventually([&] { return app.count("nextValidId") == 2; }));
  EXPECT_EQ(app.errors(),
            (std::vector<std::string>{"-1 505 Skipped a message that does not decode: id 1 "
                                      "(TICK_PRICE), field 4 is not a number: 'abc'"}));
  EXPECT_TRUE(app.isConnected());

  server.send(std::string("\0\0\0\x03"
                          "9\0"
                          "1",
                          7) +
              frameOf({"9", "1", "43"}));
  ASSERT_TRUE(eventually([&] { return app.count("connectionClosed") == 1; }));
  EXPECT_EQ(app.errors().back(),
            "-1 507 Bad message length: frame does not end with a field terminator");
  EXPECT_EQ(app.count("nextValidId"), 2u);
  EXPECT_FALSE(app.isConnected());
  EXPECT_TRUE(server.waitClientGone());
}

// Frames before the two-field server-version reply are skipped, as IB's client does; a server
// that closes before replying fails the connect.
TEST(Loopback, FramesBeforeTheVersionReplyAreSkipped) {
  const std::string early =
      frameOf({"4", "2", "-1", "2104", "Market data farm connection is OK", ""}) +
      frameOf({"15", "1", "DU111"}) + frameOf({"193"});
  LoopbackServer server(early + frameOf({"193", "20260115 09:30:00 EST"}));
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7));
  EXPECT_EQ(app.serverVersion(), 193);
  EXPECT_EQ(app.connectionTime(), "20260115 09:30:00 EST");
  EXPECT_TRUE(app.errors().empty());
  Reader reader(app);
  ASSERT_TRUE(eventually([&] { return app.count("nextValidId") == 1; }));
  EXPECT_EQ(app.count("managedAccounts"), 1u);  // the one sent after startApi
  app.disconnect();

  LoopbackServer closing(frameOf({"15", "1", "DU111"}), {});
  App other;
  std::thread closer([&] {
    eventually([&] { return !closing.hello().empty(); });
    closing.closeClient();
  });
  EXPECT_FALSE(other.connect("127.0.0.1", closing.port(), 7));
  closer.join();
  ASSERT_EQ(other.errors().size(), 1u);
  EXPECT_NE(other.errors()[0].find("502"), std::string::npos) << other.errors()[0];
  EXPECT_EQ(other.serverVersion(), 0);
}

TEST(Loopback, RequestsFromTwoThreadsNeverInterleave) {
  LoopbackServer server(frameOf({"193", "t"}));
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7));
  Reader reader(app);
  json::Value sc = loadJson("scenario.json");
  Contract contract = scenarioContract(sc);
  Order order = scenarioOrder(sc, "timeExit");
  constexpr int kEach = 200;
  std::thread other([&] {
    for (int i = 0; i < kEach; ++i) app.reqPnL(8002, "DU1234567", "");
  });
  for (int i = 0; i < kEach; ++i) app.placeOrder(1000 + i, contract, order);
  other.join();
  ASSERT_TRUE(server.waitFrames(1 + 2 * kEach));
  std::size_t orders = 0, pnl = 0;
  for (const auto& f : server.received()) {
    if (f[0] == "3") orders += f.size() == 124 ? 1 : 0;
    if (f[0] == "92") pnl += f == std::vector<std::string>{"92", "8002", "DU1234567", ""} ? 1 : 0;
  }
  EXPECT_EQ(orders, static_cast<std::size_t>(kEach));
  EXPECT_EQ(pnl, static_cast<std::size_t>(kEach));
  app.disconnect();
}

// The scenario through the real client: the server receives the official client's bytes.
TEST(Loopback, ScenarioArrivesAsTheOfficialClientSendsIt) {
  for (int version : {176, 193}) {
    LoopbackServer server(frameOf({std::to_string(version), "t"}));
    App app;
    ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7));
    playScenario(loadJson("scenario.json"), app);
    json::Value official = loadJson("official-py-v" + std::to_string(version) + ".json");
    const json::Array& messages = at(official, "messages").as_array();
    ASSERT_TRUE(server.waitFrames(messages.size()));
    std::vector<std::vector<std::string>> got = server.received();
    for (std::size_t i = 0; i < messages.size(); ++i) {
      std::vector<std::string> want;
      for (const auto& f : at(messages[i], "fields").as_array()) want.push_back(f.as_string());
      EXPECT_EQ(got.at(i), want) << at(messages[i], "name").as_string() << " at " << version;
    }
    app.disconnect();
  }
}

}  // namespace
}  // namespace quillon::tws
