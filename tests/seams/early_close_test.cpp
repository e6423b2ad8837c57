// The exchange's early closes, through the real binary against the simulator, whose contract
// details carry CME's equity-index holiday schedule: the bridge's wall clock (libfaketime) and the
// simulator's stand on the day, and the end-of-day exit of a bracket entered that morning is
// released at the earlier of the strategy's close and one minute before the session ends.
#include <gtest/gtest.h>

#include "seams/fake_wall_clock.h"
#include "seams/seams_rig.h"

namespace quillon::seams {
namespace {

using namespace std::chrono;

// Expected: the end-of-day exit's condition time, UTC (the fault it guards against: 15:59 New York
// on the day after Thanksgiving and on Christmas Eve, after CME's 13:15 close, so that the
// position is carried over the holiday).
TEST(EarlyClose, TheEndOfDayExitIsReleasedAMinuteBeforeAnEarlyClose) {
  if (!FakeWallClock::available()) GTEST_SKIP() << "libfaketime is not installed";
  // The early close comes from the contract's details, which the bridge asks for in the text
  // protocol only (their protobuf form is not one it reads yet).
  if (testing::suite_server_version() >= 201) {
    GTEST_SKIP() << "contract details are not asked in the protobuf protocol";
  }
  const struct {
    const char* what;
    sys_days day;
    std::optional<std::string> hours;  // the simulator's hours text, else CME's schedule
    bool served;                       // whether the simulator answers the contract details
    const char* condition;
    const char* logged;  // a diagnostic the bridge writes, or empty
  } cases[] = {
      {"the day after Thanksgiving, 12:15 Chicago", year{2026} / November / 27, std::nullopt, true,
       "20261127-18:14:00", "its end-of-day exit is released at 20261127-18:14:00 UTC"},
      {"Christmas Eve, 12:15 Chicago", year{2026} / December / 24, std::nullopt, true,
       "20261224-18:14:00", "Session of MNQ ends 20261224-18:15:00 UTC today (its liquid hours)"},
      {"Thanksgiving's halt at 12:00 Chicago", year{2026} / November / 26, std::nullopt, true,
       "20261126-17:59:00", ""},
      {"a regular Monday: the strategy's close", year{2026} / November / 30, std::nullopt, true,
       "20261130-20:59:00", ""},
      {"Christmas, closed: the strategy's close", year{2026} / December / 25, std::nullopt, true,
       "20261225-20:59:00",
       "The exchange of MNQ is closed today by its session hours: the end-of-day exit keeps the "
       "strategy's close"},
      {"no contract details: the strategy's close", year{2026} / November / 27, std::nullopt, false,
       "20261127-20:59:00",
       "No session hours of MNQ from IB yet: the end-of-day exit keeps the strategy's close"},
      {"hours that do not read: the strategy's close", year{2026} / November / 27,
       std::string("20261127:12-15"), true, "20261127-20:59:00",
       "Session hours of MNQ do not read (liquid hours: day 1 '20261127:12-15' has a time that "
       "is not HHMM; trading hours: day 1 '20261127:12-15' has a time that is not HHMM): the "
       "end-of-day exit keeps the strategy's close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const sim::UtcTime morning = c.day + hours{15};  // 10:00 New York
    FakeWallClock wall;
    wall.set(morning);
    sim::SimOptions o;
    o.clock = morning;
    o.session_hours_text = c.hours;
    o.serve_contract_details = c.served;
    BridgeRig rig(o);
    rig.start_trading(wall.env());
    // The day's hours are asked for at connection and have come before the signal.
    EXPECT_TRUE(rig.sim().wait_for_requests("reqContractDetails", 1, 5s));
    if (c.served) {
      EXPECT_TRUE(rig.wait_stderr("Session hours of MNQ ", 5s)) << rig.bridge().stderr_text();
    }
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 3, kWait)) << rig.bridge().stderr_text();
    const auto eod = rig.sim().requests("placeOrder")[2];
    EXPECT_EQ(eod.field("conditions.0.time"), c.condition);
    if (*c.logged != '\0') {
      EXPECT_TRUE(rig.wait_stderr(c.logged)) << rig.bridge().stderr_text();
    }
    // The exit is pending: the position is the host's target.
    expect_repeat_ends_at_target(rig, 1, 2);
    rig.finish();
  }
}

}  // namespace
}  // namespace quillon::seams
