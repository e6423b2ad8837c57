// Every statement the bridge's journal and `quillon report` run is planned through an index: none
// reads a whole table that grows with each trading day (executions, commission reports, orders
// sent, their statuses, refused signals). The statements are not listed here by hand: every
// connection the process opens is traced, each operation of the journal and the report is run
// once, and each statement they prepared is planned with EXPLAIN QUERY PLAN.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_open.h"
#include "journal/journal_schema.h"
#include "journal/report.h"
#include "scratch_folder.h"

namespace quillon::journal {
namespace {

using namespace std::chrono;
using testing_support::ScratchFolder;

std::mutex traced_mutex;
std::set<std::string> traced;  // every statement text prepared and run, under traced_mutex

int on_trace(unsigned /*type*/, void* /*context*/, void* statement, void* /*text*/) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  if (sql != nullptr) {
    std::lock_guard lock(traced_mutex);
    traced.insert(sql);
  }
  return 0;
}

int trace_connection(sqlite3* db, const char** /*error*/, const void* /*routines*/) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_trace, nullptr);
  return SQLITE_OK;
}

// Not unseen_ends: a row per exit that ended while no bridge was connected, a few a year.
const char* const GROWING[] = {"executions", "commissions", "orders_sent", "order_statuses",
                               "refusals"};

// "SCAN executions", "SCAN e USING INDEX ...": a pass over a whole growing table (by its name or
// an alias of it in the statement). A search by the account alone, or by account and client ID,
// is one too: a file holds one account's rows for years.
bool scans_growing_table(const std::string& detail, const std::string& sql) {
  if (detail.find("(account=?)") != std::string::npos ||
      detail.find("(account=? AND client_id=?)") != std::string::npos) {
    return true;
  }
  if (detail.rfind("SCAN ", 0) != 0) return false;
  const std::string rest = detail.substr(5);
  const std::string name = rest.substr(0, rest.find(' '));
  for (const char* table : GROWING) {
    if (name == table) return true;
    if (sql.find(std::string(table) + " " + name + " ") != std::string::npos) return true;
  }
  return false;
}

UtcMicros at(int day, int hour) {
  return UtcMicros{sys_days{year{2026} / December / day} + hours{hour}};
}

TEST(JournalQueryPlan, NoStatementOfTheBridgeOrTheReportScansAGrowingTable) {
  ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_connection)), SQLITE_OK);
  ScratchFolder dir;
  const std::string path = dir.file("journal.sqlite");
  const FakeClock clock(at(16, 15));
  {
    OpenedJournal opened = open_journal(path, clock);
    ASSERT_TRUE(opened.problems.empty());
    // A file replaced under the running journal: the one opened at its path takes the rows, and
    // what that opening and the checks of the file run is planned too.
    JournalCallbacks callbacks;
    callbacks.on_file_lost = [&path, &clock] { return open_journal(path, clock).db; };
    Journal journal(std::move(opened.db), path, callbacks);
    OrderSentRecord order;
    order.account = "DU1";
    order.client_id = 1;
    order.order_id = 1001;
    order.symbol = "MNQ";
    order.contract_month = "202603";
    order.order_type = "MKT";
    order.side = "BUY";
    order.qty = 2;
    order.role = ROLE_ENTRY;
    order.bracket_id = 1001;
    order.sent = at(16, 14);
    journal.record_order_sent(order);
    journal.record_order_status({"DU1", 1, 1001, 777, at(16, 14), "Filled", 2, 0, 21000.0, ""});
    ExecutionRecord e;
    e.account = "DU1";
    e.exec_id = "e1";
    e.time = at(16, 14);
    e.client_id = 1;
    e.order_id = 1001;
    e.perm_id = 777;
    e.symbol = "MNQ";
    e.side = "BOT";
    e.qty = 2;
    journal.record_execution(e);
    journal.record_commission({"DU1", "e1", 1.24, std::nullopt});
    journal.mark_fill_written("DU1", "e1");
    journal.record_refusal({"DU1", at(16, 14), "{}", "why"});
    journal.record_unseen_end({"DU1", 1, 1002, 1001, ROLE_STOP, "MNQ", true, at(16, 14), at(16, 15),
                               "MNQ stop (order 1002) of bracket 1001, SELL 2"});
    ASSERT_TRUE(journal.flush());
    ASSERT_EQ(std::rename(path.c_str(), (path + ".moved").c_str()), 0);
    journal.record_refusal({"DU1", at(16, 15), "{}", "why"});
    ASSERT_TRUE(journal.flush());
    ASSERT_EQ(::access(path.c_str(), F_OK), 0);  // a new journal at the path took the row
    journal.month_realized_pnl("DU1", 1, at(1, 0));
    journal.month_counted_exec_ids("DU1", 1, at(1, 0));
    journal.take_fills_without_line("DU1", 1, clock.utc_now());
    journal.known_exec_ids("DU1", at(1, 0));
    journal.execution("DU1", "e1");
    journal.order_by_id("DU1", 1, 1001);
    journal.order_by_perm_id("DU1", 777);
    journal.created_at();
    journal.bracket_of("DU1", 1, 1001);
    journal.unended_orders("DU1", 1, at(16, 15));
    journal.unseen_fills("DU1", at(1, 0), at(16, 15));
  }
  {
    auto db = open_journal_read_only(path);
    read_month_report(*db, year{2026} / December);
  }
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(trace_connection));

  std::set<std::string> statements;
  {
    std::lock_guard lock(traced_mutex);
    statements = traced;
  }
  Db db(path, SQLITE_OPEN_READONLY);
  std::size_t planned = 0;
  for (const std::string& sql : statements) {
    // Schema steps, pragmas and transaction control plan nothing over the tables' rows.
    if (sql.rfind("SELECT", 0) != 0 && sql.rfind("INSERT", 0) != 0 && sql.rfind("UPDATE", 0) != 0 &&
        sql.rfind("DELETE", 0) != 0) {
      continue;
    }
    // A migration's one pass over an older file (filling a new column) runs once per file.
    bool migration = false;
    for (const char* step : MIGRATIONS) migration = migration || std::strstr(step, sql.c_str());
    if (migration) continue;
    ++planned;
    Statement plan(db, ("EXPLAIN QUERY PLAN " + sql).c_str());
    while (plan.step()) {
      const std::string detail = plan.column_text(3);
      EXPECT_FALSE(scans_growing_table(detail, sql)) << detail << "\n  in: " << sql;
    }
  }
  // The month report's three reads and the bridge's reads and writes were all seen.
  EXPECT_GE(planned, 15u);
}

}  // namespace
}  // namespace quillon::journal
