// Another process holding the journal's write lock (a second bridge on the same file, or any
// SQLite tool) must not stop the gateway's reports on their way to the host: the fill line and
// the ticks after it reach stdout while the journal still waits for the lock, and the rows the
// lock held back are written once it is let go. The real binary against the simulator, and a
// SQLite connection of the test's own that holds BEGIN IMMEDIATE.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "faults/fault_rig.h"
#include "journal/journal_open.h"
#include "journal/scratch_folder.h"
#include "journal/sqlite_db.h"

namespace quillon::faults {
namespace {

using testing_support::ScratchFolder;

constexpr const char* kConnected = R"({"type": "status", "status": "connected")";

// The index of the first stdout line holding `part`, if any.
std::optional<std::size_t> first_line_with(const std::vector<std::string>& lines,
                                           const std::string& part) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (contains(lines[i], part)) return i;
  }
  return std::nullopt;
}

TEST(JournalWriteLock, FillLineAndTicksPassWhileAnotherProcessHoldsTheWriteLock) {
  ScratchFolder folder;
  const std::string path = folder.file("journal.sqlite");
  BridgeRig rig;
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}});

  journal::Db holder(path, SQLITE_OPEN_READWRITE);
  holder.exec("BEGIN IMMEDIATE");
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stderr_text();
  rig.sim().push_tick("MNQ", 21061.5);
  ASSERT_TRUE(rig.wait_stdout(R"({"type": "tick", "contract": "MNQ", "price": 21061.5})"))
      << rig.bridge().stdout_text();

  // The journal's writer meets the lock at its first commit and says so once its busy timeout
  // has passed: the fill line and the tick came before that, not after it.
  ASSERT_TRUE(rig.wait_stdout("cannot be written")) << rig.bridge().stdout_text();
  const std::vector<std::string> lines = rig.bridge().stdout_lines();
  const auto fill = first_line_with(lines, R"("order_id": 1, "exec_id")");
  const auto tick = first_line_with(lines, R"("price": 21061.5})");
  const auto failed = first_line_with(lines, "cannot be written");
  ASSERT_TRUE(fill && tick && failed);
  EXPECT_LT(*fill, *failed) << rig.bridge().stdout_text();
  EXPECT_LT(*tick, *failed) << rig.bridge().stdout_text();

  // Let go: the rows the lock held back reach the file, the execution with its line marked.
  holder.exec("ROLLBACK");
  EXPECT_TRUE(rig.wait_stderr("is written again; nothing queued was lost"))
      << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] {
    journal::Db reader(path, SQLITE_OPEN_READONLY);
    return reader.query_int(
               "SELECT count(*) FROM executions WHERE order_id = 1 AND "
               "fill_line_written = 1") == 1;
  }));
  rig.finish();
}

// A reconnection reads the month from the journal once the gateway's list of executions has
// ended; with the lock held, that read waits for the writer's busy timeout. The ticks meanwhile
// are the gateway reader's, which does not wait for it.
TEST(JournalWriteLock, TicksPassWhileAReconnectionWaitsToReadTheMonth) {
  ScratchFolder folder;
  const std::string path = folder.file("journal.sqlite");
  BridgeRig rig;
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}, {"IB_RECONNECT", "1"}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stderr_text();
  // Everything so far is written: the lock meets only the reconnection's rows.
  ASSERT_TRUE(eventually([&] {
    journal::Db reader(path, SQLITE_OPEN_READONLY);
    return reader.query_int("SELECT count(*) FROM executions WHERE fill_line_written = 1") == 1;
  }));

  journal::Db holder(path, SQLITE_OPEN_READWRITE);
  holder.exec("BEGIN IMMEDIATE");
  const std::size_t open_order_lists = rig.sim().requests("reqOpenOrders").size();
  rig.sim().restart(500ms);
  ASSERT_TRUE(rig.wait_lines(true, kConnected, 2)) << rig.bridge().stdout_text();
  // The reconnection asks for the open orders after the month's executions, and the gateway
  // answers in order: the tick below comes after the end of the executions' list.
  ASSERT_TRUE(rig.sim().wait_for_requests("reqOpenOrders", open_order_lists + 1, kWait));
  // New prices until one passes the one-second throttle (a held-back one is the watch thread's
  // to write, and that thread is the one reading the journal now).
  const std::string fresh = R"({"type": "tick", "contract": "MNQ", "price": 2107)";
  double price = 21070.0;
  ASSERT_TRUE(eventually([&] {
    rig.sim().push_tick("MNQ", price);
    price = price >= 21079.75 ? 21070.0 : price + 0.25;  // 21070 .. 21079.75
    return rig.count_lines(true, fresh) > 0;
  })) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.wait_stdout("cannot be written")) << rig.bridge().stdout_text();
  const std::vector<std::string> lines = rig.bridge().stdout_lines();
  const auto tick = first_line_with(lines, fresh);
  const auto failed = first_line_with(lines, "cannot be written");
  ASSERT_TRUE(tick && failed);
  EXPECT_LT(*tick, *failed) << rig.bridge().stdout_text();

  holder.exec("ROLLBACK");
  EXPECT_TRUE(rig.wait_stderr("is written again; nothing queued was lost"))
      << rig.bridge().stderr_text();
  rig.expect_reading_signals();
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
