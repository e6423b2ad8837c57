// The real client over TCP against a minimal server in the test: the handshake at both ends of
// the window, nextValidId delivered by run(), connectionClosed exactly once however the
// connection ends (a failed write included), 504 after it, the outcomes of failed connects and
// refused requests returned (never reported through error()), requests of two threads never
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

// "504 Not connected"; "0 " for a request that went out.
std::string shown(const RequestOutcome& o) {
  return std::to_string(o.code) + " " + o.text;
}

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
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7).connected());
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
  EXPECT_EQ(shown(app.reqOpenOrders()), "504 Not connected");
  app.disconnect();
  EXPECT_EQ(app.count("connectionClosed"), 1u);
  EXPECT_TRUE(app.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Window, Handshake, ::testing::Values(176, 193));

TEST(Loopback, DisconnectEndsRunAndReportsOnce) {
  LoopbackServer server(frameOf({"193", "t"}));
  App app;
  ASSERT_TRUE(app.connect("localhost", server.port(), 7).connected());
  {
    Reader reader(app);
    ASSERT_TRUE(eventually([&] { return app.count("nextValidId") == 1; }));
    app.disconnect();
    app.disconnect();
  }
  EXPECT_EQ(app.count("connectionClosed"), 1u);
  EXPECT_TRUE(server.waitClientGone());
  EXPECT_EQ(shown(app.cancelPnL(8002)), "504 Not connected");
  EXPECT_TRUE(app.errors().empty());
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
    ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7).connected());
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
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7).connected());
  app.disconnect();
  app.run();  // returns at once: nothing to read
  EXPECT_EQ(app.count("connectionClosed"), 1u);
}

TEST(Loopback, VersionOutsideTheWindowIsRefused) {
  for (const char* version : {"175", "194", "-1"}) {
    LoopbackServer server(frameOf({version, "t"}));
    App app;
    app.setProtocolChoice(ProtocolChoice::Text);  // the text offer alone, as IB's client says it
    const ConnectOutcome refused = app.connect("127.0.0.1", server.port(), 7);
    EXPECT_EQ(refused.result, ConnectResult::UnsupportedVersion) << version;
    EXPECT_EQ(refused.code, 506);
    EXPECT_EQ(refused.text, std::string("Unsupported version: server version ") + version +
                                " is outside 176..193");
    EXPECT_FALSE(app.isConnected());
    EXPECT_EQ(app.serverVersion(), 0);
    EXPECT_TRUE(app.errors().empty()) << version;
    EXPECT_EQ(app.count("connectionClosed"), 0u);
  }
}

TEST(Loopback, RefusedConnectionReturns502) {
  int port = 0;
  {
    LoopbackServer closed(frameOf({"193", "t"}));
    port = closed.port();
  }  // nothing listens there any more
  App app;
  const struct {
    std::string host;
    int port;
  } cases[] = {{"127.0.0.1", port}, {"no-such-host.invalid", 4002}};
  for (const auto& c : cases) {
    const ConnectOutcome refused = app.connect(c.host, c.port, 7);
    EXPECT_EQ(refused.result, ConnectResult::Failed) << c.host;
    EXPECT_EQ(refused.code, 502) << c.host;
    const std::string prefix =
        "Couldn't connect to TWS at " + c.host + ":" + std::to_string(c.port) + ": ";
    EXPECT_EQ(refused.text.rfind(prefix, 0), 0u) << refused.text;
    EXPECT_GT(refused.text.size(), prefix.size()) << "the reason follows";
  }
  EXPECT_TRUE(app.errors().empty());
  EXPECT_FALSE(app.isConnected());
}

// A second connect while connected is refused (501) and leaves the connection as it was.
TEST(Loopback, ConnectWhileConnectedReturns501) {
  LoopbackServer server(frameOf({"193", "t"}));
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7).connected());
  const ConnectOutcome again = app.connect("127.0.0.1", server.port(), 7);
  EXPECT_EQ(again.result, ConnectResult::AlreadyConnected);
  EXPECT_EQ(shown({again.code, again.text}), "501 Already connected.");
  EXPECT_TRUE(app.isConnected());
  EXPECT_TRUE(app.reqCurrentTime().sent());
  EXPECT_TRUE(app.errors().empty());
  app.disconnect();
}

// A text the protocol cannot carry is refused (579) with nothing sent; the connection stays.
TEST(Loopback, ATextOutsidePrintableAsciiIsRefusedAndTheConnectionStays) {
  LoopbackServer server(frameOf({"193", "t"}));
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7).connected());
  for (const char* bad : {"DU1\x01", "DU\xc3\xa9"}) {
    EXPECT_EQ(shown(app.reqPnL(8002, bad, "")), "579 Invalid symbol in string");
  }
  EXPECT_TRUE(app.isConnected());
  EXPECT_TRUE(app.reqCurrentTime().sent());
  ASSERT_TRUE(server.waitFrames(2));
  EXPECT_EQ(server.received()[1][0], "49");  // startApi, then reqCurrentTime alone
  EXPECT_EQ(server.received().size(), 2u);
  EXPECT_TRUE(app.errors().empty());
  app.disconnect();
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
    const ConnectOutcome refused = app.connect("127.0.0.1", port, 7, started + c.budget);
    // Far below the 10 s the handshake alone used to be given whatever the caller had left.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(app.isConnected());
    EXPECT_EQ(refused.result, ConnectResult::Failed);
    EXPECT_EQ(refused.code, 502);
    EXPECT_EQ(refused.text.substr(0, 27), "Couldn't connect to TWS at ");
    EXPECT_TRUE(app.errors().empty());
    EXPECT_EQ(app.count("connectionClosed"), 0u);
  }
  ::close(silent);
}

// A server that answers the handshake, reads the startApi frame and then resets the connection
// (SO_LINGER 0): a write after that fails, as one to a gateway that went away does.
struct ResettingServer {
  ResettingServer() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this] { serve(); });
  }
  ~ResettingServer() {
    thread.join();
    ::close(listener);
  }
  void serve() {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const std::string reply = frameOf({"193", "t"});
    std::string got;
    char chunk[512];
    bool replied = false;
    // The hello, answered once its prefix is in, then the startApi frame ("71", version 2).
    while (true) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
      if (!replied && got.size() >= 8) {
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        replied = true;
      }
      if (got.find(std::string("71\0"
                               "2\0",
                               5)) != std::string::npos)
        break;
    }
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  int listener = -1;
  int port = 0;
  std::thread thread;
};

// The write that fails returns 509 and ends the connection on the caller's thread: connectionClosed
// once, and the next request is not connected.
TEST(Loopback, AFailedWriteReturns509AndEndsTheConnectionOnce) {
  ResettingServer server;
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port, 7).connected());
  RequestOutcome last;
  // The first writes after the reset may still be taken by the kernel; one soon fails.
  ASSERT_TRUE(eventually([&] { return !(last = app.reqCurrentTime()).sent(); }));
  EXPECT_EQ(shown(last), "509 Send failed: the connection is lost");
  EXPECT_FALSE(app.isConnected());
  EXPECT_EQ(app.count("connectionClosed"), 1u);
  EXPECT_EQ(shown(app.reqCurrentTime()), "504 Not connected");
  app.disconnect();
  EXPECT_EQ(app.count("connectionClosed"), 1u);
  EXPECT_TRUE(app.errors().empty());
}

// The open orders of every client ID: id 16, version 1, as IB's clients send it.
TEST(Loopback, AllOpenOrdersAreAskedForWithTheirOwnRequest) {
  LoopbackServer server(frameOf({"193", "t"}));
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7).connected());
  EXPECT_TRUE(app.reqAllOpenOrders().sent());
  ASSERT_TRUE(server.waitFrames(2));
  EXPECT_EQ(server.received()[1], (std::vector<std::string>{"16", "1"}));
  app.disconnect();
  EXPECT_EQ(shown(app.reqAllOpenOrders()), "504 Not connected");
  EXPECT_TRUE(app.errors().empty());
}

TEST(Loopback, ConnectsOverIpv6) {
  LoopbackServer server(frameOf({"193", "t"}), {frameOf({"9", "1", "41"})}, /*ipv6=*/true);
  if (!server.listening()) GTEST_SKIP() << "no IPv6 loopback here";
  App app;
  ASSERT_TRUE(app.connect("::1", server.port(), 7).connected());
  Reader reader(app);
  ASSERT_TRUE(eventually([&] { return app.count("nextValidId") == 1; }));
  app.disconnect();
}

// A message that does not decode costs only itself; broken framing ends the connection, once.
TEST(Loopback, AnOddMessageIsSkippedAndBrokenFramingClosesOnce) {
  LoopbackServer server(frameOf({"193", "t"}));
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7).connected());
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
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7).connected());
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
  const ConnectOutcome refused = other.connect("127.0.0.1", closing.port(), 7);
  closer.join();
  EXPECT_EQ(refused.result, ConnectResult::Failed);
  EXPECT_EQ(refused.code, 502) << refused.text;
  EXPECT_TRUE(other.errors().empty());
  EXPECT_EQ(other.serverVersion(), 0);
}

TEST(Loopback, RequestsFromTwoThreadsNeverInterleave) {
  LoopbackServer server(frameOf({"193", "t"}));
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7).connected());
  Reader reader(app);
  json::Value sc = loadJson("scenario.json");
  Contract contract = scenarioContract(sc);
  Order order = scenarioOrder(sc, "timeExit");
  constexpr int kEach = 200;
  int refused = 0;
  std::thread other([&] {
    for (int i = 0; i < kEach; ++i) refused += app.reqPnL(8002, "DU1234567", "").sent() ? 0 : 1;
  });
  for (int i = 0; i < kEach; ++i) EXPECT_TRUE(app.placeOrder(1000 + i, contract, order).sent());
  other.join();
  EXPECT_EQ(refused, 0);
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
    ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7).connected());
    for (const PlayedCall& c : playScenario(loadJson("scenario.json"), app)) {
      EXPECT_TRUE(c.outcome.sent()) << c.call << ": " << shown(c.outcome);
    }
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
