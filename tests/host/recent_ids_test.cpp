// The execution IDs a component remembers: each once, with its flag, until the gateway can no
// longer report it; however long the process runs, what it holds is about a window of fills.
#include "host/recent_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

using namespace std::chrono;

const UtcMicros kStart{sys_days{year{2026} / December / 1}};

TEST(RecentIds, EachIdOnceWithItsFlagUntilTheWindowHasPassed) {
  RecentIds ids(hours(24));
  EXPECT_TRUE(ids.insert("e1", kStart));
  EXPECT_FALSE(ids.insert("e1", kStart + hours(1), kStart - hours(2)));  // a repeat
  EXPECT_EQ(ids.at("e1"), kStart);  // keeps the first instant: here the arrival's
  EXPECT_EQ(ids.at("e2"), std::nullopt);
  EXPECT_FALSE(ids.flag("e2"));  // not remembered: nothing to flag
  EXPECT_TRUE(ids.flag("e1"));
  EXPECT_FALSE(ids.flag("e1"));
  EXPECT_TRUE(ids.insert("e2", kStart + hours(20), kStart - hours(30)));
  EXPECT_EQ(ids.at("e2"), kStart - hours(30));
  // At the window's end exactly e1 is still remembered; a moment later it is not, e2 still is.
  EXPECT_FALSE(ids.insert("e1", kStart + hours(24)));
  EXPECT_TRUE(ids.insert("e3", kStart + hours(24) + microseconds(1)));
  EXPECT_FALSE(ids.contains("e1"));
  EXPECT_TRUE(ids.contains("e2"));  // its window runs from when it came, not from its instant
  EXPECT_TRUE(ids.insert("e1", kStart + hours(25)));  // new again, flag cleared
  EXPECT_TRUE(ids.flag("e1"));
}

TEST(RecentIds, FiveYearsOfFillsHoldNoMoreThanTheWindowsWorth) {
  RecentIds ids;                // EXEC_ID_WINDOW
  constexpr int PER_DAY = 150;  // 50 brackets a day, three executions each
  std::size_t most = 0;
  for (int day = 0; day < 5 * 365; ++day) {
    for (int i = 0; i < PER_DAY; ++i) {
      const UtcMicros at = kStart + days(day) + minutes(i);
      ids.insert("0000e1a7." + std::to_string(day) + "." + std::to_string(i), at);
    }
    most = std::max(most, ids.size());
  }
  const auto window_days = static_cast<std::size_t>(duration_cast<days>(EXEC_ID_WINDOW).count());
  EXPECT_LE(most, (window_days + 1) * PER_DAY);
  EXPECT_GE(most, window_days * PER_DAY);  // nothing the gateway may still report is forgotten
}

}  // namespace
}  // namespace quillon
