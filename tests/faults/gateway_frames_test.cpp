// Broken and hostile traffic from the gateway: broken framing ends the connection with a
// diagnostic (never a crash, never an allocation sized by the peer), a message id it does not
// know is skipped (odd content in intact frames: gateway_content_test), and a flood of ticks
// neither holds orders back nor floods the host.
#include <gtest/gtest.h>

#include <functional>

#include "faults/fault_rig.h"

namespace quillon::faults {
namespace {

struct FrameFault {
  const char* name;
  std::function<void(sim::GatewaySim&)> inject;
  bool ends_connection;
  const char* diagnostic;  // a stderr line holding this follows the fault ("" for none)

  friend void PrintTo(const FrameFault& fault, std::ostream* os) { *os << fault.name; }
};

const FrameFault kFrameFaults[] = {
    {"MalformedFrame", [](sim::GatewaySim& s) { s.send_malformed_frame(); }, true,
     "ERROR reqId=-1 code=507: Bad message length: frame does not end with a field terminator"},
    {"LengthPrefixClaims2GiB",
     [](sim::GatewaySim& s) {
       s.send_raw(
           std::string("\x80\0\0\0"
                       "9\0",
                       6));
     },
     true, "ERROR reqId=-1 code=507"},
    {"FrameCutInTheMiddle",
     [](sim::GatewaySim& s) {
       // A tick frame announcing 40 bytes, cut after 12, then the connection ends.
       s.send_raw(
           std::string("\0\0\0\x28"
                       "1\0"
                       "6\0"
                       "100\0"
                       "4\0"
                       "2",
                       16));
       s.close_connection();
     },
     true, ""},
    {"UnknownMessageId", [](sim::GatewaySim& s) { s.send_unknown_message(); }, false, ""},
};

class GatewayFrames : public ::testing::TestWithParam<FrameFault> {};

TEST_P(GatewayFrames, LeaveTheBridgeInTheSpecifiedState) {
  const FrameFault& fault = GetParam();
  BridgeRig rig;
  rig.start_trading();
  fault.inject(rig.sim());

  if (fault.ends_connection) {
    ASSERT_TRUE(rig.wait_stdout(kClosedStatus)) << rig.bridge().stdout_text();
    EXPECT_TRUE(rig.sim().wait_for_disconnect(kWait));
    // From server version 201 a frame too short for its binary id takes the text's place; the
    // client names it in its own words under the same code.
    const char* diagnostic = rig.sim().negotiated_version() >= 201 && *fault.diagnostic != '\0'
                                 ? "ERROR reqId=-1 code=507"
                                 : fault.diagnostic;
    if (*diagnostic != '\0') {
      EXPECT_TRUE(rig.wait_stderr(diagnostic)) << rig.bridge().stderr_text();
    }
  } else {
    // Skipped: the next message is handled and the session goes on.
    rig.sim().push_tick("MNQ", 21111.25);
    EXPECT_TRUE(rig.wait_stdout(R"({"type": "tick", "contract": "MNQ", "price": 21111.25})"))
        << rig.bridge().stdout_text();
    EXPECT_TRUE(rig.sim().connected());
    EXPECT_EQ(rig.count_lines(true, kClosedStatus), 0u);
  }
  if (!kSanitized) {
    // Nothing was sized by the 2 GiB claim (nor by anything else the gateway sent).
    EXPECT_LT(rig.peak_rss_kib(), 256 * 1024);
  }
  rig.expect_reading_signals();
  rig.finish();
}

INSTANTIATE_TEST_SUITE_P(Faults, GatewayFrames, ::testing::ValuesIn(kFrameFaults),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(GatewayFloods, AMillionTicksWhileOrdersArePlaced) {
  const long long ticks = kSanitized ? 100'000 : 1'000'000;
  BridgeRig rig;
  rig.start_trading({{"CONTRACTS", "MNQ,MES"}});
  const auto started = std::chrono::steady_clock::now();
  sim::StormOptions storm;
  storm.req_id = 100;  // MNQ
  storm.frames = ticks;
  storm.marker_text = "storm done";
  rig.sim().start_storm(storm);
  ASSERT_TRUE(rig.wait_stdout(R"("type": "tick", "contract": "MNQ")"));

  // Entries and changes in both contracts while the storm runs, each written once the one before
  // was acted on (its order placed), so that none supersedes another.
  const std::string signals[] = {signal_line("MNQ", 1), signal_line("MES", -1),
                                 signal_line("MNQ", -1), signal_line("MES", 1)};
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    ASSERT_TRUE(rig.write(signals[i]));
    ASSERT_TRUE(rig.wait_lines(false, "@ MKT", i + 1, 240s)) << rig.bridge().stderr_text();
  }
  const std::vector<long> placed = placed_ids(rig.bridge().stderr_lines());
  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", placed.size(), 240s));
  const bool storm_was_running = !rig.sim().storm_done();
  ASSERT_TRUE(rig.wait_stderr("INFO 2104: storm done", 270s)) << "the storm did not get through";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Every order the bridge placed reached the gateway, in order, and every fill reached the host.
  std::vector<long> received;
  for (const auto& r : rig.sim().requests("placeOrder")) {
    received.push_back(std::stol(r.field("orderId")));
  }
  EXPECT_EQ(received, placed);
  // The sweep's openOrderEnd queues behind the storm frames on the same socket, so on a quiet
  // machine the whole storm can drain before the entries go out. Whether they overlapped is
  // recorded; what must hold either way is asserted around it.
  RecordProperty("orders_during_storm", storm_was_running ? "yes" : "no");
  EXPECT_TRUE(rig.wait_lines(true, R"("type": "fill")", rig.sim().executions().size()));
  EXPECT_EQ(rig.count_lines(true, R"("type": "fill")"), rig.sim().executions().size());
  // Tick lines stay at one per second for the stormed symbol.
  const std::size_t tick_lines = rig.count_lines(true, R"("type": "tick", "contract": "MNQ")");
  EXPECT_LE(static_cast<double>(tick_lines), seconds + 2) << seconds << " s";
  RecordProperty("storm_seconds", std::to_string(seconds));

  rig.expect_reading_signals();
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
