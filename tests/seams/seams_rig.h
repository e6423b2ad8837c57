// Helpers of the seam suite: the cases where restarts, late reports and features meet, each run
// through the real binary against the simulator (tests/faults/fault_rig.h), and each ending as a
// host would check it: the signal repeated leaves nothing to do, and the account holds the target.
// One test thread per rig.
#pragma once

#include <string>
#include <vector>

#include "faults/fault_rig.h"

namespace quillon::seams {

using namespace std::chrono_literals;
using faults::BridgeRig;
using faults::contains;
using faults::eventually;
using faults::kWait;
using faults::member;
using faults::signal_line;

inline constexpr const char* kReconnected = "[quillon] Reconnected to IB Gateway (attempt ";

inline double position_of(sim::GatewaySim& gateway, const std::string& key = "MNQ") {
  const auto positions = gateway.positions();
  const auto it = positions.find(key);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

// The gateway's working orders (any client).
inline std::vector<long> working_orders(sim::GatewaySim& gateway) {
  std::vector<long> ids;
  for (const auto& o : gateway.orders()) {
    if (o.phase == sim::OrderPhase::PreSubmitted || o.phase == sim::OrderPhase::Working) {
      ids.push_back(o.order_id);
    }
  }
  return ids;
}

inline std::string error_status(const std::string& message) {
  return R"({"type": "status", "status": "error", "message": ")" + message + R"("})";
}

// The stdout status lines holding `part`.
inline std::vector<std::string> status_lines_with(BridgeRig& rig, const std::string& part) {
  std::vector<std::string> found;
  for (const auto& line : rig.bridge().stdout_lines()) {
    if (contains(line, R"({"type": "status")") && contains(line, part)) found.push_back(line);
  }
  return found;
}

// Every report the gateway sent so far has been handled once the stdout line of this marker (a
// connectivity error) has arrived: the reader thread handles reports in order.
inline void flush_reports(BridgeRig& rig, const std::string& marker = "reports done") {
  rig.sim().send_error(-1, 1300, marker);
  ASSERT_TRUE(rig.wait_stdout("IB error 1300: " + marker)) << rig.bridge().stdout_text();
}

// The host sends `position` for MNQ again: the bridge has nothing left to do ("No action needed",
// no request), and the gateway holds `expected` contracts of MNQ.
inline void expect_repeat_ends_at_target(BridgeRig& rig, int position, double expected) {
  const std::size_t placed = rig.sim().requests("placeOrder").size();
  const std::size_t cancels = rig.sim().requests("cancelOrder").size();
  const std::size_t idle = rig.count_lines(false, "No action needed for MNQ");
  ASSERT_TRUE(rig.write(signal_line("MNQ", position)));
  EXPECT_TRUE(rig.wait_lines(false, "No action needed for MNQ", idle + 1))
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.sim().requests("placeOrder").size(), placed);
  EXPECT_EQ(rig.sim().requests("cancelOrder").size(), cancels);
  EXPECT_TRUE(eventually([&] { return position_of(rig.sim()) == expected; }))
      << "the gateway holds " << position_of(rig.sim()) << " MNQ, the host's target is "
      << expected;
}

}  // namespace quillon::seams
