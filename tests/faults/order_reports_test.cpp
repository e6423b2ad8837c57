// Whose reports the bridge takes, and what it does with an error whose meaning it does not know,
// through the real binary against the simulator: another client's reports about order IDs the
// bridge uses too (a master client hears every client's orders), an order refused with no status
// after the error, a code the bridge's table does not list, and a refusal that comes from the
// account's set-up. Each case ends with the account at the host's target, or a line saying why not.
#include <gtest/gtest.h>

#include "faults/fault_rig.h"

namespace quillon::faults {
namespace {

std::string error_status(const std::string& message) {
  return R"({"type": "status", "status": "error", "message": ")" + message + R"("})";
}

// Every report sent before it has been handled once the marker's own line is on stdout.
const std::string kMarker = "reports done";
void flush_reports(BridgeRig& rig) {
  rig.sim().send_error(-1, 1300, kMarker);
  ASSERT_TRUE(rig.wait_stdout("IB error 1300: " + kMarker)) << rig.bridge().stdout_text();
}

std::vector<std::string> order_errors(const std::vector<std::string>& stdout_lines) {
  std::vector<std::string> errors;
  for (const auto& l : stdout_lines) {
    if (contains(l, R"("status": "error")") && !contains(l, "IB error 1300")) errors.push_back(l);
  }
  return errors;
}

double sim_position(BridgeRig& rig, const std::string& sym) {
  const auto positions = rig.sim().positions();
  const auto it = positions.find(sym);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

// A working stop of the simulator's account for `sym`, on `side`.
bool stop_working(BridgeRig& rig, const std::string& sym, const std::string& side) {
  for (const auto& o : rig.sim().orders()) {
    if (o.contract.symbol == sym && o.order_type == "STP" && o.action == side && !o.done()) {
      return true;
    }
  }
  return false;
}

TEST(OrderReports, AnotherClientsReportsOfOurOrderIdsLeaveOurBracketAlone) {
  sim::SimOptions options;
  options.first_order_id = 1001;
  options.hold_market_fills = true;  // our entry works until the other client's reports are in
  BridgeRig rig(options);
  rig.start_trading();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 3));

  // Client 12's own orders 1001..1003 end, and its 1004 (an ID the bridge takes next) fills.
  for (const long id : {1001L, 1002L, 1003L}) rig.sim().report_other_client(12, id, "Cancelled");
  rig.sim().report_other_client(12, 1004, "Filled");
  flush_reports(rig);
  EXPECT_TRUE(order_errors(rig.bridge().stdout_lines()).empty()) << rig.bridge().stdout_text();
  EXPECT_EQ(rig.count_lines(true, R"("type": "fill")"), 0u) << rig.bridge().stdout_text();

  // The repeated signal finds the bracket still in flight: nothing more is sent.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("No action needed for MNQ: target=2 current=2"))
      << rig.bridge().stderr_text();
  rig.sim().hold_market_fills(false);
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1001, "exec_id")")) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": 2})")) << rig.bridge().stdout_text();
  flush_reports(rig);
  EXPECT_EQ(rig.sim().requests("placeOrder").size(), 3u);
  EXPECT_EQ(sim_position(rig, "MNQ"), 2.0);
  EXPECT_TRUE(stop_working(rig, "MNQ", "SELL"));
  EXPECT_TRUE(order_errors(rig.bridge().stdout_lines()).empty()) << rig.bridge().stdout_text();
  rig.finish();
}

// Refused with no status after the error, the entry with one code and its exits (whose parent is
// gone) with another: the entry is not left in flight, so that a reversal opens from flat with its
// own stop instead of selling twice the size with none.
TEST(OrderReports, AnEntryRefusedWithNoStatusIsNotLeftInFlight) {
  const struct {
    const char* name;
    int code;
    std::string text;
    int exits_code;
    std::vector<std::string> lines;  // what stdout says of order 1
  } cases[] = {
      {"codes the table lists",
       463,
       "Order rejected",
       10006,
       {"Order 1 BUY 2 MNQ MKT (entry of bracket 1) refused by IB: error 463: Order rejected"}},
      {"a code the table does not list: settled by the open-order list",
       55555,
       "Something new",
       55555,
       {"Order 1 BUY 2 MNQ MKT (entry of bracket 1) reported error 55555: Something new (a code "
        "the bridge does not know: the open orders are asked whether it stands)",
        "Order 1 BUY 2 MNQ MKT (entry of bracket 1) refused by IB: error 55555: Something new "
        "(not among the open orders)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeRig rig;
    rig.start_trading();
    rig.sim().reject_order(1, c.code, c.text, false);
    for (std::size_t i = 2; i <= 3; ++i) {
      rig.sim().reject_order(i, c.exits_code, "Missing parent order.", false);
    }
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 3));
    EXPECT_TRUE(rig.wait_stdout(error_status(c.lines.back()), 10s)) << rig.bridge().stdout_text();

    ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
    ASSERT_TRUE(rig.wait_stdout(R"("order_id": 4, "exec_id")")) << rig.bridge().stdout_text();
    ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": -)")) << rig.bridge().stdout_text();
    flush_reports(rig);
    EXPECT_EQ(sim_position(rig, "MNQ"), -2.0) << rig.bridge().stderr_text();
    EXPECT_TRUE(stop_working(rig, "MNQ", "BUY"));
    std::vector<std::string> of_entry;
    for (const auto& l : order_errors(rig.bridge().stdout_lines())) {
      if (contains(l, "Order 1 ")) of_entry.push_back(l);
    }
    std::vector<std::string> expected;
    for (const auto& l : c.lines) expected.push_back(error_status(l));
    EXPECT_EQ(of_entry, expected);
    rig.finish();
  }
}

// An error of an unlisted code about an order that works: the open-order list reports it working,
// so it stands and stays in flight, and the repeated signal sends nothing more.
TEST(OrderReports, AnUnclearErrorOfAWorkingOrderLeavesItStanding) {
  sim::SimOptions options;
  options.hold_market_fills = true;
  BridgeRig rig(options);
  rig.start_trading();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 3));
  rig.sim().send_error(1, 55556, "A notice");
  const std::vector<std::string> expected{
      error_status("Order 1 BUY 2 MNQ MKT (entry of bracket 1) reported error 55556: A notice (a "
                   "code the bridge does not know: the open orders are asked whether it stands)"),
      // The list's status of the order comes before the list's end, and settles it first.
      error_status("Order 1 BUY 2 MNQ MKT (entry of bracket 1) stands at IB after error 55556: A "
                   "notice (status Submitted)")};
  ASSERT_TRUE(rig.wait_stdout(expected.back())) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("No action needed for MNQ: target=2 current=2"))
      << rig.bridge().stderr_text();
  rig.sim().hold_market_fills(false);
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": 2})")) << rig.bridge().stdout_text();
  flush_reports(rig);
  EXPECT_EQ(order_errors(rig.bridge().stdout_lines()), expected);
  EXPECT_EQ(sim_position(rig, "MNQ"), 2.0);
  EXPECT_TRUE(stop_working(rig, "MNQ", "SELL"));
  rig.finish();
}

// No open-order list comes: the next signal for the symbol asks again, waits, and is refused with
// a line saying why; once the list comes, the signal after it trades from the settled position.
TEST(OrderReports, ASignalWaitsForTheFateOfAnUnclearOrder) {
  BridgeRig rig;
  rig.start_trading();
  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Never);
  for (std::size_t i = 1; i <= 3; ++i) rig.sim().reject_order(i, 55555, "Something new", false);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(
      rig.wait_stdout("Order 3 SELL 2 MNQ MKT (end-of-day exit of bracket 1) reported "
                      "error 55555"))
      << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  const std::string refused =
      R"({"type": "status", "status": "blocked", "message": "Whether Order 1 BUY 2 MNQ MKT )"
      R"((entry of bracket 1) stands after an error of IB is not known yet (no open-order list )"
      R"(came): signal for MNQ not sent"})";
  ASSERT_TRUE(rig.wait_stdout(refused)) << rig.bridge().stdout_text();
  EXPECT_EQ(rig.sim().requests("placeOrder").size(), 3u);

  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Normal);
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(rig.wait_stdout(error_status(
      "Order 1 BUY 2 MNQ MKT (entry of bracket 1) refused by IB: error 55555: Something new (not "
      "among the open orders)")))
      << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": -2})")) << rig.bridge().stdout_text();
  EXPECT_EQ(sim_position(rig, "MNQ"), -2.0);
  EXPECT_TRUE(stop_working(rig, "MNQ", "BUY"));
  rig.finish();
}

TEST(OrderReports, ARefusalFromTheAccountsSetUpSaysSo) {
  BridgeRig rig;
  rig.start_trading();
  const std::string text =
      "You must specify an allocation (either a single account, group, or "
      "profile).";
  for (std::size_t i = 1; i <= 3; ++i) rig.sim().reject_order(i, 436, text, false);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  const std::string refused =
      error_status("Order 1 BUY 2 MNQ MKT (entry of bracket 1) refused by IB: error 436: " + text +
                   " (the account's set-up: the login manages several accounts and the order "
                   "names none; every order is refused until it does)");
  EXPECT_TRUE(rig.wait_stdout(refused)) << rig.bridge().stdout_text();
  flush_reports(rig);
  EXPECT_EQ(sim_position(rig, "MNQ"), 0.0);
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
