// Which account the bridge trades on a login that manages several, through the real binary
// against a simulator whose login manages DU111 and DU222 and, as IB, refuses an order that names
// none of them (436). Each case ends with the account at the host's target, or with a stdout line
// that says why not and no order sent.
#include <gtest/gtest.h>

#include "faults/fault_rig.h"

namespace quillon::faults {
namespace {

sim::SimOptions two_accounts() {
  sim::SimOptions options;
  options.accounts = "DU111,DU222";
  return options;
}

std::string blocked(const std::string& message) {
  return R"({"type": "status", "status": "blocked", "message": ")" + message + R"("})";
}

// The reports the gateway sent before now have all been handled once the marker's line (a
// connectivity error, written by the reader thread after theirs) is on stdout.
void flush_reports(BridgeRig& rig) {
  rig.sim().send_error(-1, 1300, "reports done");
  ASSERT_TRUE(rig.wait_stdout("IB error 1300: reports done")) << rig.bridge().stdout_text();
}

std::vector<std::string> status_lines(const std::vector<std::string>& stdout_lines) {
  std::vector<std::string> lines;
  for (const auto& l : stdout_lines) {
    if (contains(l, R"("type": "status")") && !contains(l, "reports done")) lines.push_back(l);
  }
  return lines;
}

TEST(ManagedAccounts, ALoginThatDoesNotSayWhichAccountToTradeRefusesSignals) {
  struct Case {
    const char* name;
    testing::EnvChanges env;
    std::string refusal;
  };
  const std::string connected =
      R"({"type": "status", "status": "connected", "message": "Connected to IB Gateway. Waiting for account value\u2026"})";
  for (const Case& k : {
           Case{"several accounts, none named",
                {},
                "This login manages several accounts (DU111, DU222): set IB_ACCOUNT to the one "
                "to trade"},
           Case{"named account not managed",
                {{"IB_ACCOUNT", "DU999"}},
                "IB_ACCOUNT DU999 is not an account of this login, which manages DU111, DU222"},
       }) {
    SCOPED_TRACE(k.name);
    BridgeRig rig(two_accounts());
    rig.spawn(k.env);
    ASSERT_TRUE(rig.wait_stderr(kReadyLine)) << rig.bridge().stderr_text();
    // The account download has been handled: the readiness it allows does not lift the refusal.
    ASSERT_TRUE(rig.wait_stdout(R"("type": "positions")")) << rig.bridge().stdout_text();
    flush_reports(rig);
    EXPECT_EQ(status_lines(rig.bridge().stdout_lines()),
              (std::vector<std::string>{blocked(k.refusal), connected, blocked(k.refusal)}));
    EXPECT_EQ(rig.count_lines(false, "[quillon] " + k.refusal), 1u);

    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    EXPECT_TRUE(rig.wait_stdout(blocked(k.refusal + "; signal for MNQ not sent")))
        << rig.bridge().stdout_text() << rig.bridge().stderr_text();
    rig.expect_reading_signals();
    EXPECT_TRUE(rig.sim().requests("placeOrder").empty());
    rig.finish();
  }
}

TEST(ManagedAccounts, TheAccountNamedByIbAccountIsTradedSubscribedToAndFollowed) {
  BridgeRig rig(two_accounts());
  rig.start_trading({{"IB_ACCOUNT", "DU222"}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": 2})")) << rig.bridge().stdout_text();

  const std::vector<sim::Request> orders = rig.sim().requests("placeOrder");
  ASSERT_EQ(orders.size(), 3u);  // the bracket: entry, stop, end-of-day exit
  for (const sim::Request& order : orders) EXPECT_EQ(order.field("account"), "DU222");
  EXPECT_EQ(rig.sim().requests("reqAccountUpdates").at(0).field("acctCode"), "DU222");
  ASSERT_TRUE(rig.sim().wait_for_requests("reqPnL"));
  EXPECT_EQ(rig.sim().requests("reqPnL").at(0).field("account"), "DU222");
  EXPECT_EQ(rig.count_lines(true, "IB_ACCOUNT"), 0u) << rig.bridge().stdout_text();
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
