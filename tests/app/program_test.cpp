// The `quillon` program as it is shipped: its command line, and a copy of the binary on its own,
// in a folder with nothing else, trading against the simulator with its end-of-day exit.
#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "gateway_sim/gateway_sim.h"
#include "process/bridge_process.h"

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
  options.server_version = testing::suite_server_version();
  sim::GatewaySim gateway(options);
  const int port = gateway.start();

  // No library search path from the test run: what the copy needs, it finds as installed.
  testing::ChildProcess bridge(copy.string(), {},
                               testing::with_suite_protocol({{"IB_HOST", "127.0.0.1"},
                                                             {"IB_PORT", std::to_string(port)},
                                                             {"LD_LIBRARY_PATH", std::nullopt},
                                                             {"QUILLON_JOURNAL", "off"}}));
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

TEST(Program, VersionAndHelpGoToStdoutAnyOtherArgumentIsAUsageErrorOnStderr) {
  const std::string version = std::string("quillon ") + QUILLON_VERSION + "\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string stdout_start;  // what stdout starts with ("" : stdout stays empty)
    std::string stderr_start;
  };
  const Case cases[] = {
      {{"--version"}, 0, version, ""},
      {{"--help"}, 0, "Usage: quillon\n", ""},
      {{"-h"}, 0, "Usage: quillon\n", ""},
      {{"-help"}, 2, "", "[quillon] Unknown argument: -help\n\nUsage: quillon\n"},
      {{"--Version"}, 2, "", "[quillon] Unknown argument: --Version\n\nUsage: quillon\n"},
      {{""}, 2, "", "[quillon] Unknown argument: \n\nUsage: quillon\n"},
      {{"--version", "--help"}, 2, "", "[quillon] Too many arguments\n\nUsage: quillon\n"},
  };
  for (const auto& c : cases) {
    const std::string shown = c.args[0] + (c.args.size() > 1 ? " ..." : "");
    // Pointed at a closed port: a bridge that started after all would show on stderr.
    auto program = testing::spawn_bridge({{"IB_PORT", "9"}}, c.args);
    ASSERT_EQ(program->wait_exit(), c.status) << shown;
    const std::string out = program->stdout_text();
    const std::string err = program->stderr_text();
    if (c.stdout_start.empty()) {
      EXPECT_EQ(out, "") << shown;
    } else {
      EXPECT_EQ(out.substr(0, c.stdout_start.size()), c.stdout_start) << shown;
    }
    if (c.stderr_start.empty()) {
      EXPECT_EQ(err, "") << shown;
    } else {
      EXPECT_EQ(err.substr(0, c.stderr_start.size()), c.stderr_start) << shown;
    }
    // The whole usage, environment included, wherever it goes.
    if (c.args != std::vector<std::string>{"--version"}) {
      EXPECT_NE((c.status == 0 ? out : err).find("EC2_REST_URL"), std::string::npos) << shown;
    } else {
      EXPECT_EQ(out, version);
    }
  }
}

}  // namespace
}  // namespace quillon
