// The `quillon` program as it is shipped: a copy of the binary on its own, in a folder with
// nothing else, trades against the simulator and sends its end-of-day exit with the time
// condition.
#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "gateway_sim/gateway_sim.h"
#include "support/bridge_process.h"

namespace quillon {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "quillon-program-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// Today's New York date at `hour`:`minute` New York time, computed here rather than by the bridge.
sys_seconds new_york_today_at(hours hour, minutes minute = 0min) {
  const auto* zone = date::locate_zone("America/New_York");
  const auto local = zone->to_local(floor<seconds>(system_clock::now()));
  return zone->to_sys(floor<days>(local) + hour + minute);
}

TEST(Program, ACopyAloneInItsOwnFolderSendsTheEndOfDayExitWithItsTimeCondition) {
  ScratchFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const fs::path copy = folder.path / "quillon";
  fs::copy_file(QUILLON_BIN, copy);

  sim::SimOptions options;
  options.first_order_id = 1;
  options.send_farm_notices = false;
  // Morning in New York, so the exit stays pending.
  options.clock = time_point_cast<microseconds>(new_york_today_at(10h));
  sim::GatewaySim gateway(options);
  const int port = gateway.start();

  // No library search path from the test run: what the copy needs, it finds as installed.
  testing::ChildProcess bridge(copy.string(), {},
                               {{"IB_HOST", "127.0.0.1"},
                                {"IB_PORT", std::to_string(port)},
                                {"LD_LIBRARY_PATH", std::nullopt}});
  ASSERT_TRUE(bridge.wait_stdout_line(
      [](const std::string& l) { return l.find("\"status\": \"running\"") != std::string::npos; },
      20s))
      << bridge.stderr_text();
  ASSERT_TRUE(bridge.write_stdin(
      R"({"contract": "MNQ", "position": 1, "price": 21050.25, "strategy": "p114"})"
      "\n"));
  ASSERT_TRUE(gateway.wait_for_requests("placeOrder", 3, 20s)) << bridge.stderr_text();

  const sim::Request exit_order = gateway.requests("placeOrder")[2];
  EXPECT_EQ(exit_order.field("orderType"), "MKT");
  EXPECT_EQ(exit_order.field("conditions.count"), "1");
  EXPECT_EQ(exit_order.field("conditions.0.type"), "3");
  EXPECT_EQ(exit_order.field("conditions.0.isMore"), "1");
  EXPECT_EQ(exit_order.field("conditions.0.time"),
            date::format("%Y%m%d-%H:%M:%S", new_york_today_at(15h, 59min)));
  EXPECT_EQ(bridge.stderr_text().find("time zone"), std::string::npos) << bridge.stderr_text();

  bridge.close_stdin();
  EXPECT_EQ(bridge.wait_exit(), 0);
}

}  // namespace
}  // namespace quillon
