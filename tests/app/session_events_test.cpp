// Session callbacks through the gateway-event receiver: order IDs, the three classes of gateway
// errors, the account identity, a closed connection, shutdown and the status memory, on a
// QuillonApp that is not connected (its requests fail with "Not connected" and send nothing).
#include <gtest/gtest.h>

#include <memory>

#include "app/quillon_app.h"
#include "support/captured_output.h"

namespace quillon {
namespace {

using testing::CapturedOutput;
using Lines = std::vector<std::string>;

constexpr const char* kConnected =
    R"({"type": "status", "status": "connected", "message": "Connected to IB Gateway. Waiting for account value\u2026"})";

class SessionTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the capture, clock and settings exist before app_
  // receives them and outlive it on destruction. The two references are bound last because they
  // come from app_.
  SessionTest() : app_(settings_, cap_.output(), clock_) {}

  CapturedOutput cap_;
  FakeClock clock_;
  Settings settings_;
  QuillonApp app_;
  tws::EWrapper& events_ = app_.events();
  GatewaySession& session_ = app_.session();
};

TEST_F(SessionTest, NextValidIdReportsConnectedAndStartsTheOrderIds) {
  events_.nextValidId(41);
  EXPECT_EQ(cap_.take_stdout(), Lines{kConnected});
  EXPECT_EQ(cap_.take_stderr(), Lines{"[quillon] nextValidId=41"});
  EXPECT_EQ(session_.next_id(), 41);
  EXPECT_EQ(session_.next_id(), 42);
  EXPECT_EQ(session_.next_id(), 43);

  // A later ID restarts the allocation; the status memory already holds "connected".
  events_.nextValidId(90);
  EXPECT_TRUE(cap_.take_stdout().empty());
  EXPECT_EQ(session_.next_id(), 90);

  // After another status, "connected" is written again.
  app_.status().emit(status_kind::READY, "S");
  events_.nextValidId(95);
  EXPECT_EQ(cap_.take_stdout(),
            (Lines{R"({"type": "status", "status": "running", "message": "S"})", kConnected}));
}

TEST_F(SessionTest, ANextValidIdThatGoesBackwardsDoesNotMoveAllocationBack) {
  events_.nextValidId(1001);
  // next_ids returns the first ID of a consecutive block and moves the next ID past its end, here
  // from 1001 to 1004.
  EXPECT_EQ(session_.next_ids(3), 1001);  // a bracket: 1001, 1002, 1003 are live
  // Drops the log line of the first nextValidId, so that the comparison below covers the repeated
  // call alone.
  cap_.take_stderr();
  // Reusing 1001..1003 would modify the live bracket's orders.
  events_.nextValidId(1001);
  EXPECT_EQ(cap_.take_stderr(),
            (Lines{"[quillon] nextValidId=1001",
                   "[quillon] nextValidId 1001 is below the next order ID 1004, which stays: an "
                   "ID already used is never sent again"}));
  EXPECT_EQ(session_.next_id(), 1004);
  // Equal to the next ID: taken quietly.
  events_.nextValidId(1005);
  EXPECT_EQ(cap_.take_stderr(), Lines{"[quillon] nextValidId=1005"});
  EXPECT_EQ(session_.next_id(), 1005);
}

// A new process told a next valid ID below the exits its last bracket left working: every order of
// its client in an open-order list moves allocation above it, with one diagnostic per list;
// another client's orders do not.
TEST_F(SessionTest, OrdersOfThisClientTheGatewayListsMoveTheNextIdAboveThem) {
  events_.nextValidId(1004);
  cap_.take_stderr();
  cap_.take_stdout();
  const auto listed = [&](long id, int client_id) {
    tws::Contract contract;
    contract.symbol = "MNQ";
    tws::Order order;
    order.orderId = id;
    order.clientId = client_id;
    tws::OrderState state;
    state.status = "Submitted";
    events_.openOrder(id, contract, order, state);
  };
  listed(1006, settings_.IB_CLIENT_ID);
  listed(1005, settings_.IB_CLIENT_ID);
  listed(5000, settings_.IB_CLIENT_ID + 1);
  events_.openOrderEnd();
  EXPECT_EQ(cap_.take_stderr(),
            (Lines{"[quillon] Orders of client 1 up to 1006 are known to the gateway: order IDs "
                   "go on from 1007, not 1004"}));
  EXPECT_EQ(session_.next_ids(3), 1007);
  // A list whose orders are all below the next ID says nothing.
  listed(1006, settings_.IB_CLIENT_ID);
  events_.openOrderEnd();
  EXPECT_TRUE(cap_.take_stderr().empty());
  EXPECT_EQ(session_.next_id(), 1010);
  // The gateway's next valid ID below them is refused as ever.
  events_.nextValidId(1004);
  EXPECT_EQ(session_.next_id(), 1011);
}

TEST_F(SessionTest, GatewayErrorsByClass) {
  struct Case {
    long req_id;
    int code;
    const char* text;
    Lines stderr_lines;
    Lines stdout_lines;
  };
  const Case cases[] = {
      {-1,
       2104,
       "Market data farm connection is OK:usfarm",
       {"[quillon] INFO 2104: Market data farm connection is OK:usfarm"},
       {}},
      {-1,
       1100,
       "Connectivity between IB and Trader Workstation has been lost.",
       {"[quillon] ERROR reqId=-1 code=1100: Connectivity between IB and Trader Workstation has "
        "been lost."},
       {R"({"type": "status", "status": "error", "message": "IB error 1100: Connectivity between IB and Trader Workstation has been lost."})",
        R"({"type": "status", "status": "blocked", "message": "IB Gateway has lost its connection to IB (error 1100): orders sent now may never reach IB; signals are refused until it is back"})"}},
      {101,
       200,
       "No security definition has been found for the request",
       {"[quillon] ERROR reqId=101 code=200: No security definition has been found for the "
        "request"},
       {}},
      {-1,
       2110,
       "Connectivit\xc3\xa9 perdue",
       {"[quillon] ERROR reqId=-1 code=2110: Connectivit\xc3\xa9 perdue"},
       {R"({"type": "status", "status": "error", "message": "IB error 2110: Connectivit\u00e9 perdue"})"}},
  };
  for (const Case& c : cases) {
    events_.error(c.req_id, c.code, c.text, "");
    EXPECT_EQ(cap_.take_stderr(), c.stderr_lines) << c.code;
    EXPECT_EQ(cap_.take_stdout(), c.stdout_lines) << c.code;
  }
}

TEST_F(SessionTest, ADirectErrorStatusLeavesTheStatusMemoryAlone) {
  app_.status().emit(status_kind::READY, "S");
  events_.error(-1, 1300, "TWS socket port has been reset", "");
  cap_.take_stdout();
  app_.status().emit(status_kind::READY, "S");
  EXPECT_TRUE(cap_.take_stdout().empty());
}

TEST_F(SessionTest, StatusMemorySendsOnlyAChangedPair) {
  const std::string running_s = R"({"type": "status", "status": "running", "message": "S"})";
  struct Step {
    StatusKind status;
    const char* message;
    bool sent;
  };
  for (const Step& s :
       {Step{status_kind::READY, "S", true}, Step{status_kind::READY, "S", false},
        Step{status_kind::MARGIN_BUDGET_SHORT, "S", true}, Step{status_kind::READY, "T", true},
        Step{status_kind::READY, "T", false}, Step{status_kind::READY, "S", true}}) {
    app_.status().emit(s.status, s.message);
    EXPECT_EQ(cap_.take_stdout().size(), s.sent ? 1u : 0u) << s.status.code << " " << s.message;
  }
}

TEST_F(SessionTest, ManagedAccountsTakesTheFirstAccountTrimmed) {
  struct Case {
    const char* list;
    const char* account;
  };
  // An empty list gives an empty account ID, and the log line is still written.
  for (const Case& c : {Case{" DU111 , DU222", "DU111"}, Case{"DU333", "DU333"}, Case{"", ""}}) {
    events_.managedAccounts(c.list);
    EXPECT_EQ(session_.account_id(), c.account);
    const Lines err = cap_.take_stderr();
    ASSERT_FALSE(err.empty());
    // Only the first line is compared, since the subscription request that follows fails on this
    // unconnected app and may log more.
    EXPECT_EQ(err[0], std::string("[quillon] Account ID: ") + c.account +
                          " \xe2\x80\x94 subscribing to real-time P&L");
  }
}

// The refusal lives as long as the login that caused it: the next managedAccounts (a
// reconnection, to a login of one account) lifts it, and readiness is reported again.
TEST_F(SessionTest, ALoginOfSeveralAccountsIsBlockedUntilALoginOfOne) {
  const std::string refusal =
      "This login manages several accounts (DU111, DU222): set IB_ACCOUNT to the one to trade";
  const std::string blocked =
      R"({"type": "status", "status": "blocked", "message": ")" + refusal + R"("})";
  events_.managedAccounts("DU111,DU222");
  EXPECT_EQ(session_.account_refusal(), refusal);
  EXPECT_EQ(cap_.take_stdout(), Lines{blocked});
  // The connected line does not hide it; an account update does not lift it.
  events_.nextValidId(41);
  EXPECT_EQ(cap_.take_stdout(), (Lines{kConnected, blocked}));
  events_.accountDownloadEnd("DU111");
  EXPECT_TRUE(cap_.take_stdout().empty());

  events_.managedAccounts("DU111");
  EXPECT_EQ(session_.account_refusal(), std::nullopt);
  EXPECT_EQ(session_.account_id(), "DU111");
  events_.accountDownloadEnd("DU111");
  const Lines out = cap_.take_stdout();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].find(refusal), std::string::npos) << out[0];
}

// The flag follows the two callbacks alone; no socket is open in this test.
TEST_F(SessionTest, ConnectedFromTheOrderIdUntilTheCloseAndAgainOnANewOrderId) {
  EXPECT_FALSE(session_.connected_to_gateway());
  events_.nextValidId(41);
  EXPECT_TRUE(session_.connected_to_gateway());
  events_.connectionClosed();
  EXPECT_FALSE(session_.connected_to_gateway());
  // A new connection announces itself with its order ID.
  events_.nextValidId(60);
  EXPECT_TRUE(session_.connected_to_gateway());
}

// The client reports one close per connection: a second one is no move of the session's phase,
// and it says so rather than take it.
TEST_F(SessionTest, ASecondCloseOfOneConnectionIsLoggedAndChangesNothing) {
  events_.nextValidId(41);
  events_.connectionClosed();
  cap_.take_stdout();
  cap_.take_stderr();
  events_.connectionClosed();
  EXPECT_EQ(cap_.take_stderr(),
            Lines{"[quillon] Session: connection closed is unexpected while Closed; the phase "
                  "stays"});
  EXPECT_TRUE(cap_.take_stdout().empty());  // the status memory holds the closed status already
  EXPECT_FALSE(session_.connected_to_gateway());
  events_.nextValidId(42);
  EXPECT_TRUE(session_.connected_to_gateway());
}

TEST_F(SessionTest, ClosedConnectionIsAnErrorUntilShutdownBegins) {
  events_.connectionClosed();
  EXPECT_EQ(
      cap_.take_stdout(),
      Lines{
          R"({"type": "status", "status": "error", "message": "Connection to IB Gateway closed"})"});
  // Shutdown still reports "stopped" after the connection has already closed.
  app_.shutdown();
  EXPECT_EQ(
      cap_.take_stdout(),
      Lines{
          R"({"type": "status", "status": "stopped", "message": "Disconnected from IB Gateway"})"});
  const Lines err = cap_.take_stderr();
  ASSERT_FALSE(err.empty());
  // Stderr was not emptied after connectionClosed, so finding this line first also shows that the
  // close logged nothing there.
  EXPECT_EQ(err[0], "[quillon] Disconnecting from IB Gateway\xe2\x80\xa6");

  // Only the first shutdown does anything.
  app_.shutdown();
  EXPECT_TRUE(cap_.take_stderr().empty());
  EXPECT_TRUE(cap_.take_stdout().empty());
}

}  // namespace
}  // namespace quillon
