/*
 * Checks the journal report in its text, CSV and JSON forms, its usage and journal errors, and
 * that producing it leaves the journal's files alone. Most tests fill a scratch journal with
 * write_fixture, then call run_report with arguments, an environment lookup and a fixed clock, and
 * compare status, output and error text. The last two tests run the real binary instead, once on a
 * closed journal and once beside a journal that is still open. The expected texts are derived by
 * hand from the fixture's rows, so a change to one of those rows has to be carried into kText,
 * kCsv, kNovemberCsv and the JSON literals together.
 */
#include "app/report_command.h"

#include <gtest/gtest.h>

#include "host/json.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "journal/journal.h"
#include "journal/journal_open.h"
#include "process/bridge_process.h"

namespace quillon {
namespace {

using namespace std::chrono;
using namespace journal;

// The year is fixed at 2026 and the time is UTC, as are the report's days: at(12, 1, 14, 30, 1) is
// 2026-12-01 14:30:01.
UtcMicros at(unsigned month, unsigned day, int hour, int minute, int second = 0) {
  return UtcMicros{sys_days{year{2026} / std::chrono::month{month} / day} + hours{hour} +
                   minutes{minute} + seconds{second}};
}

// A set makes the comparison independent of the order in which the directory is listed, which is
// unspecified.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A temporary folder for each test, deleted with its contents when the test ends, also when an
// assertion returns early.
struct Scratch {
  std::filesystem::path path;
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillon-report-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    // The path is set only if the folder was made.
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Scratch() {
    // The overload taking an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Builds a fill as the gateway words it: side is "BOT" or "SLD", which the report shows as BUY or
// SELL. The order ID and the permanent ID are separate arguments because one fixture row has order
// ID 0 and can be matched only by the permanent one.
ExecutionRecord exec(const std::string& id, UtcMicros t, long order_id, long perm_id,
                     const char* side, double qty, double price, const char* account = "DU1") {
  ExecutionRecord e;
  e.account = account;
  e.exec_id = id;
  e.time = t;
  e.client_id = 1;
  e.order_id = order_id;
  e.perm_id = perm_id;
  e.symbol = "MNQ";
  e.contract_month = "202603";
  e.side = side;
  e.qty = qty;
  e.price = price;
  e.fill_line_written = true;
  return e;
}

// Builds one order of a bracket, always for 2 contracts. The bracket's ID is its entry's order ID,
// so an order whose ID equals the bracket has no parent: 1001 in bracket 1001 gets parent 0, while
// 1002 and 1003 get parent 1001.
OrderSentRecord sent(long id, const char* role, long bracket, const char* type, const char* side,
                     UtcMicros t) {
  OrderSentRecord o;
  o.account = "DU1";
  o.client_id = 1;
  o.order_id = id;
  o.parent_id = bracket == id ? 0 : bracket;
  o.symbol = "MNQ";
  o.contract_month = "202603";
  o.order_type = type;
  o.side = side;
  o.qty = 2;
  o.role = role;
  o.bracket_id = bracket;
  o.sent = t;
  return o;
}

// A small month: a bracket stopped out on the 1st; on the 2nd a refused signal and a bracket
// whose stop fills on the 3rd after a restart, reported by the gateway under order ID 0 (found
// by its permanent ID); an execution of November and one of another account around them.
void write_fixture(const std::string& path) {
  // Later than every row written below.
  const FakeClock clock(at(12, 16, 15, 0));
  OpenedJournal opened = open_journal(path, clock);
  // A fatal assertion returns from the enclosing function and needs it to return void, which is
  // why the fixture reports failure this way and not by a result.
  ASSERT_NE(opened.db, nullptr);
  Journal j(std::move(opened.db), path);
  j.record_order_sent(sent(1001, ROLE_ENTRY, 1001, "MKT", "BUY", at(12, 1, 14, 30)));
  j.record_order_sent(sent(1002, ROLE_STOP, 1001, "STP", "SELL", at(12, 1, 14, 30)));
  j.record_order_sent(sent(1003, ROLE_EOD_EXIT, 1001, "MKT", "SELL", at(12, 1, 14, 30)));
  j.record_execution(exec("0001.01", at(12, 1, 14, 30, 1), 1001, 9001, "BOT", 2, 21000.0));
  // An opening fill has no realized P&L. The report shows the missing value as "-" in text, an
  // empty field in CSV and null in JSON.
  j.record_commission({"DU1", "0001.01", 1.24, std::nullopt});
  j.record_execution(exec("0001.02", at(12, 1, 18, 2, 10), 1002, 9002, "SLD", 2, 20964.25));
  // The stop loses 35.75 points on 2 contracts at 2 dollars a point, 143.00, and the two
  // commissions of 1.24 make it -145.48.
  j.record_commission({"DU1", "0001.02", 1.24, -145.48});

  // Adds one to the refusals of 2 December and nothing to its orders or fills.
  j.record_refusal({"DU1", at(12, 2, 15, 0), R"({"contract": "ES", "position": 9})",
                    "Target 9 for ES is beyond MAX_POSITION=3"});
  j.record_order_sent(sent(1004, ROLE_ENTRY, 1004, "MKT", "SELL", at(12, 2, 15, 1)));
  j.record_order_sent(sent(1005, ROLE_STOP, 1004, "STP", "BUY", at(12, 2, 15, 1)));
  j.record_order_sent(sent(1006, ROLE_EOD_EXIT, 1004, "MKT", "BUY", at(12, 2, 15, 1)));
  // This row ties order 1005 to permanent ID 9005. Execution 0003.01 below carries order ID 0 and
  // permanent ID 9005, so this is the link by which the report can name it the stop of bracket
  // 1004.
  j.record_order_status({"DU1", 1, 1005, 9005, at(12, 2, 15, 1), "PreSubmitted", 0, 2, 0, ""});
  j.record_execution(exec("0002.01", at(12, 2, 15, 1, 1), 1004, 9004, "SLD", 2, 21100.5));
  j.record_commission({"DU1", "0002.01", 1.24, std::nullopt});
  j.record_execution(exec("0003.01", at(12, 3, 9, 45), 0, 9005, "BOT", 2, 21150.75));
  // Sold at 21100.5 and bought back at 21150.75: 50.25 points on 2 contracts is 201.00, plus 2.48
  // of commissions. The loss counts on the 3rd, the day of the closing fill, not on the 2nd when
  // the bracket was opened.
  j.record_commission({"DU1", "0003.01", 1.24, -203.48});

  // Order 999 has no order-sent row, and the time is four hours before December begins. It must be
  // absent from the December report and be the only fill of November's.
  j.record_execution(exec("1130.01", at(11, 30, 20, 0), 999, 8999, "SLD", 1, 20000.0));
  j.record_commission({"DU1", "1130.01", 0.62, 1000.0});
  // A second account gets its own section and totals. Its order 7 was not recorded as sent either,
  // so the report has no role or bracket for it.
  j.record_execution(exec("0002.99", at(12, 2, 16, 0), 7, 8007, "BOT", 1, 5000.0, "DU2"));
  j.record_commission({"DU2", "0002.99", 0.62, 12.5});
  // The rows must be in the file before a report reads it.
  ASSERT_TRUE(j.flush());
}

// The lookup holds its own copy of the map, so it can outlive the argument. A name that is not in
// the map gives nullopt, which is distinct from a variable set to an empty string.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The orders column counts orders sent that day and the fills column executions, so 3 December has
// 0 orders and 1 fill. 2 December shows 0.00 because its only fill realized nothing. The month is
// the sum of its days: -145.48 and -203.48 give -348.96.
const char* const kText =
    "Journal report 2026-12 (UTC days), account DU1\n"
    "\n"
    "Date        Orders  Fills  Refusals  Realized P&L\n"
    "2026-12-01       3      2         0       -145.48\n"
    "2026-12-02       3      1         1          0.00\n"
    "2026-12-03       0      1         0       -203.48\n"
    "Month            6      4         1       -348.96\n"
    "\n"
    "Fills\n"
    "2026-12-01 14:30:01  MNQ 202603  BUY  2 @ 21000  order 1001 (entry of bracket 1001)  P&L -  "
    "exec 0001.01\n"
    "2026-12-01 18:02:10  MNQ 202603  SELL 2 @ 20964.25  order 1002 (stop of bracket 1001)  P&L "
    "-145.48  exec 0001.02\n"
    "2026-12-02 15:01:01  MNQ 202603  SELL 2 @ 21100.5  order 1004 (entry of bracket 1004)  P&L -  "
    "exec 0002.01\n"
    "2026-12-03 09:45:00  MNQ 202603  BUY  2 @ 21150.75  order 0 (stop of bracket 1004)  P&L "
    "-203.48  exec 0003.01\n"
    "\n"
    "Journal report 2026-12 (UTC days), account DU2\n"
    "\n"
    "Date        Orders  Fills  Refusals  Realized P&L\n"
    "2026-12-02       0      1         0         12.50\n"
    "Month            0      1         0         12.50\n"
    "\n"
    "Fills\n"
    "2026-12-02 16:00:00  MNQ 202603  BUY  1 @ 5000  order 7 (not sent by this journal's bridge)  "
    "P&L 12.50  exec 0002.99\n";

// The same figures as kText in two tables, split by an empty row. Each table holds both accounts,
// where the text finishes one account before starting the next. Rows end in CRLF, and an unknown
// role, bracket or P&L is an empty field.
const char* const kCsv =
    "account,date,orders,fills,refusals,realized_pnl\r\n"
    "DU1,2026-12-01,3,2,0,-145.48\r\n"
    "DU1,2026-12-02,3,1,1,0.00\r\n"
    "DU1,2026-12-03,0,1,0,-203.48\r\n"
    "DU1,total,6,4,1,-348.96\r\n"
    "DU2,2026-12-02,0,1,0,12.50\r\n"
    "DU2,total,0,1,0,12.50\r\n"
    "\r\n"
    "account,time,exec_id,contract,contract_month,side,qty,price,order_id,role,bracket,"
    "realized_pnl\r\n"
    "DU1,2026-12-01 14:30:01,0001.01,MNQ,202603,BUY,2,21000,1001,entry,1001,\r\n"
    "DU1,2026-12-01 18:02:10,0001.02,MNQ,202603,SELL,2,20964.25,1002,stop,1001,-145.48\r\n"
    "DU1,2026-12-02 15:01:01,0002.01,MNQ,202603,SELL,2,21100.5,1004,entry,1004,\r\n"
    "DU1,2026-12-03 09:45:00,0003.01,MNQ,202603,BUY,2,21150.75,0,stop,1004,-203.48\r\n"
    "DU2,2026-12-02 16:00:00,0002.99,MNQ,202603,BUY,1,5000,7,,,12.50\r\n";

// November: one fill of an order the journal did not send.
const char* const kNovemberCsv =
    "account,date,orders,fills,refusals,realized_pnl\r\n"
    "DU1,2026-11-30,0,1,0,1000.00\r\n"
    "DU1,total,0,1,0,1000.00\r\n"
    "\r\n"
    "account,time,exec_id,contract,contract_month,side,qty,price,order_id,role,bracket,"
    "realized_pnl\r\n"
    "DU1,2026-11-30 20:00:00,1130.01,MNQ,202603,SELL,1,20000,999,,,1000.00\r\n";

TEST(ReportCommand, MonthPerDayAndTotalAsTextAndCsv) {
  Scratch dir;
  const std::string path = (dir.path / "j.sqlite").string();
  write_fixture(path);
  const auto env = env_of({{"QUILLON_JOURNAL", path}});
  const FakeClock in_december(at(12, 20, 12, 0));

  // Without --month the month comes from the clock, here 20 December 2026.
  ReportRun text = run_report({}, env, in_december);  // this month by default
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, kText);
  ReportRun csv = run_report({"--csv", "--month", "2026-12"}, env, in_december);
  EXPECT_EQ(csv.out, kCsv);
  // The options are accepted in either order.
  EXPECT_EQ(run_report({"--month", "2026-11", "--csv"}, env, in_december).out, kNovemberCsv);
  EXPECT_EQ(run_report({"--month", "2027-01"}, env, in_december).out,
            "Journal report 2027-01: no activity\n");
}

// One object per account and day with its fills and their roles, then the account's month.
TEST(ReportCommand, JsonHasADayPerLineThenTheMonth) {
  Scratch dir;
  const std::string path = (dir.path / "j.sqlite").string();
  write_fixture(path);
  const auto env = env_of({{"QUILLON_JOURNAL", path}});
  const ReportRun run =
      run_report({"--json", "--month", "2026-12"}, env, FakeClock(at(12, 20, 12, 0)));
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<json::Value> lines;
  std::size_t from = 0;
  // Takes only text that ends in a newline, so a last line without one would be missing from the
  // count below.
  for (std::size_t end; (end = run.out.find('\n', from)) != std::string::npos; from = end + 1) {
    lines.push_back(json::parse(run.out.substr(from, end - from)));
  }
  // Three days and a month for DU1, then one day and a month for DU2.
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_EQ(json::write(lines[0]),
            R"({"type": "day", "account": "DU1", "date": "2026-12-01", "orders": 3, "fills": [)"
            R"({"time": "2026-12-01T14:30:01+00:00", "exec_id": "0001.01", "contract": "MNQ", )"
            R"("contract_month": "202603", "side": "BUY", "qty": 2.0, "price": 21000.0, )"
            R"("order_id": 1001, "role": "entry", "bracket": 1001, "realized_pnl": null}, )"
            R"({"time": "2026-12-01T18:02:10+00:00", "exec_id": "0001.02", "contract": "MNQ", )"
            R"("contract_month": "202603", "side": "SELL", "qty": 2.0, "price": 20964.25, )"
            R"("order_id": 1002, "role": "stop", "bracket": 1001, "realized_pnl": -145.48}], )"
            R"("refusals": 0, "realized_pnl": -145.48})");
  EXPECT_EQ(json::write(lines[3]),
            R"({"type": "month", "account": "DU1", "month": "2026-12", "orders": 6, "fills": 4, )"
            R"("refusals": 1, "realized_pnl": -348.96, "gaps": []})");
  EXPECT_EQ(lines[4].find("type")->as_string(), "day");
  // The fill of order 7, which the journal has no order for: the role is present as null, not left
  // out.
  EXPECT_EQ(json::write(*lines[4].find("fills")->as_array()[0].find("role")), "null");
  EXPECT_EQ(json::write(lines[5]),
            R"({"type": "month", "account": "DU2", "month": "2026-12", "orders": 0, "fills": 1, )"
            R"("refusals": 0, "realized_pnl": 12.5, "gaps": []})");
}

// A fill no bridge saw: the month's P&L is not known, and the gap is listed once per bracket.
TEST(ReportCommand, AMonthWithAFillNoBridgeSawHasNoKnownPnl) {
  Scratch dir;
  const std::string path = (dir.path / "j.sqlite").string();
  write_fixture(path);
  {
    // Opens the existing fixture again to add rows. The block ends this journal's life before the
    // reports read the file.
    OpenedJournal opened = open_journal(path, FakeClock(at(12, 16, 15, 0)));
    Journal j(std::move(opened.db), path);
    // Either the stop or the exit of bracket 1004 closed the position, and it is not known which,
    // so both orders get a row with the same bracket and the same text. The report must fold the
    // two into one gap.
    for (const long id : {1005L, 1006L}) {
      UnseenEndRecord row;
      row.account = "DU1";
      row.client_id = 1;
      row.order_id = id;
      row.bracket_id = 1004;
      row.role = id == 1005 ? ROLE_STOP : ROLE_EOD_EXIT;
      row.symbol = "MNQ";
      row.filled = true;
      row.last_seen = at(12, 2, 15, 1);
      row.found = at(12, 4, 13, 0);
      row.what = "MNQ end-of-day exit (order 1006) or stop (order 1005) of bracket 1004, BUY 2";
      j.record_unseen_end(row);
    }
    ASSERT_TRUE(j.flush());
  }
  const auto env = env_of({{"QUILLON_JOURNAL", path}});
  const FakeClock in_december(at(12, 20, 12, 0));
  const std::string text = run_report({}, env, in_december).out;
  // The known fills would still add up to -348.96, but that sum lacks the unseen fill, so the
  // month's figure is withheld while the counts stay. The gaps stand between the table and the
  // fills.
  EXPECT_NE(text.find("Month            6      4         1     not known\n"
                      "\n"
                      "Gaps (fills no bridge saw and the gateway no longer listed: their price "
                      "and P&L, and so the month's, are not known)\n"
                      "found 2026-12-04 13:00:00  MNQ end-of-day exit (order 1006) or stop "
                      "(order 1005) of bracket 1004, BUY 2  (last seen working 2026-12-02 "
                      "15:01:00)\n"
                      "\n"
                      "Fills\n"),
            std::string::npos)
      << text;
  const std::string csv = run_report({"--csv"}, env, in_december).out;
  // Unknown is an empty last field in CSV, never 0.00, which would read as a real result.
  EXPECT_NE(csv.find("DU1,total,6,4,1,\r\n"), std::string::npos) << csv;
  const std::string as_json = run_report({"--json"}, env, in_december).out;
  EXPECT_NE(
      as_json.find(R"("refusals": 1, "realized_pnl": null, "gaps": [{"found": )"
                   R"("2026-12-04T13:00:00+00:00", "last_seen": "2026-12-02T15:01:00+00:00", )"
                   R"("what": "MNQ end-of-day exit (order 1006) or stop (order 1005) of )"
                   R"(bracket 1004, BUY 2"}]})"),
      std::string::npos)
      << as_json;
  // A gap belongs to one account: DU2 keeps its figure.
  EXPECT_NE(csv.find("DU2,total,0,1,0,12.50\r\n"), std::string::npos) << csv;
  // The month before knows its figure: the order was last seen working in December.
  EXPECT_EQ(run_report({"--month", "2026-11", "--csv"}, env, in_december).out, kNovemberCsv);
}

// Bad arguments give status 2, and a journal that is off or absent gives status 1. In each case
// the message goes to err and out stays empty.
TEST(ReportCommand, UsageAndJournalFaults) {
  Scratch dir;
  const std::string missing = (dir.path / "none.sqlite").string();
  const FakeClock clock(at(12, 20, 12, 0));
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string err;
  };
  // A malformed month value gets its message alone, while the other argument errors add the usage
  // line. The last case sets no QUILLON_JOURNAL, so the path falls back to quillon/journal.sqlite
  // under XDG_STATE_HOME.
  const Case cases[] = {
      {{"--month", "2026-13"}, {}, 2, "[quillon] --month takes YYYY-MM, got 2026-13\n"},
      {{"--month", "26-12"}, {}, 2, "[quillon] --month takes YYYY-MM, got 26-12\n"},
      {{"--month"},
       {},
       2,
       "[quillon] --month needs a month: --month YYYY-MM\nUsage: quillon report [--month "
       "YYYY-MM] [--csv | --json]\n"},
      {{"--xml"},
       {},
       2,
       "[quillon] Unknown report argument: --xml\nUsage: quillon report [--month YYYY-MM] "
       "[--csv | --json]\n"},
      {{"--json", "--csv"},
       {},
       2,
       "[quillon] --csv and --json exclude each other\nUsage: quillon report [--month YYYY-MM] "
       "[--csv | --json]\n"},
      {{}, {{"QUILLON_JOURNAL", "off"}}, 1, "[quillon] The journal is off (QUILLON_JOURNAL=off)\n"},
      {{}, {{"QUILLON_JOURNAL", missing}}, 1, "[quillon] No journal at " + missing + "\n"},
      {{},
       {{"XDG_STATE_HOME", dir.path.string()}},
       1,
       "[quillon] No journal at " + dir.path.string() + "/quillon/journal.sqlite\n"},
  };
  for (const auto& c : cases) {
    const ReportRun run = run_report(c.args, env_of(c.env), clock);
    EXPECT_EQ(run.status, c.status) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  // Help is given even after other valid options, and with an empty environment, so it depends on
  // no journal setting.
  for (const std::string flag : {"--help", "-h"}) {
    const ReportRun help = run_report({"--month", "2026-12", flag}, env_of({}), clock);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind with position 0 can match only at the start, so this checks how the help begins.
    EXPECT_EQ(help.out.rfind("Usage: quillon report [--month YYYY-MM] [--csv | --json]\n", 0), 0u);
    // The trailing space matters: the usage line has "--json]", so only a separate description of
    // the option can match.
    EXPECT_NE(help.out.find("--json "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--csv "), std::string::npos) << help.out;
  }
  EXPECT_FALSE(std::filesystem::exists(missing));  // a report creates nothing
  // Nor is the default folder made under XDG_STATE_HOME.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "quillon"));
}

// Opened in binary mode so the bytes are compared unchanged. A file that cannot be opened gives an
// empty string.
std::string file_bytes(const std::filesystem::path& p) {
  std::string text;
  if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

TEST(ReportCommand, TheProgramPrintsTheReportAndLeavesTheJournalAsItWas) {
  Scratch dir;
  const std::string path = (dir.path / "j.sqlite").string();
  write_fixture(path);
  // Taken after write_fixture has returned and its journal object is gone, so later differences
  // come from the report.
  const std::string before = file_bytes(path);
  auto program =
      testing::spawn_bridge({{"QUILLON_JOURNAL", path}}, {"report", "--month", "2026-12", "--csv"});
  ASSERT_EQ(program->wait_exit(), 0) << program->stderr_text();
  EXPECT_EQ(program->stdout_text(), kCsv);
  EXPECT_EQ(program->stderr_text(), "");
  // A plain comparison, so a mismatch does not print two binary databases.
  EXPECT_TRUE(file_bytes(path) == before);
  EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"j.sqlite"}));  // no -wal, no -shm
}

TEST(ReportCommand, AReportBesideARunningBridgeLeavesItsWalAlone) {
  Scratch dir;
  const std::string path = (dir.path / "j.sqlite").string();
  write_fixture(path);
  const FakeClock clock(at(12, 16, 15, 0));
  // Stays open in this process for the rest of the test and plays the running bridge while the
  // report runs in another process.
  OpenedJournal opened = open_journal(path, clock);
  ASSERT_NE(opened.db, nullptr);
  Journal running(std::move(opened.db), path);
  running.record_refusal({"DU1", at(12, 3, 10, 0), "{}", "why"});
  ASSERT_TRUE(running.flush());
  // SQLite keeps the -wal and -shm files beside a database in WAL mode while a connection is using
  // it.
  const std::set<std::string> companions{"j.sqlite", "j.sqlite-shm", "j.sqlite-wal"};
  ASSERT_EQ(names_in(dir.path), companions);

  auto program =
      testing::spawn_bridge({{"QUILLON_JOURNAL", path}}, {"report", "--month", "2026-12", "--csv"});
  ASSERT_EQ(program->wait_exit(), 0) << program->stderr_text();
  // The row still in the running bridge's WAL is read.
  EXPECT_NE(program->stdout_text().find("DU1,2026-12-03,0,1,1,-203.48"), std::string::npos)
      << program->stdout_text();
  // SQLite removes these files when the last connection closes. The report's exit must not have
  // that effect while this journal is open.
  EXPECT_EQ(names_in(dir.path), companions);
  // The open journal must still be able to write after the report has come and gone.
  running.record_refusal({"DU1", at(12, 3, 11, 0), "{}", "why"});
  ASSERT_TRUE(running.flush());
  // The four December fills of DU1. The one of 30 November is before the start time and 0002.99
  // belongs to DU2.
  EXPECT_EQ(running.known_exec_ids("DU1", at(12, 1, 0, 0)).size(), 4u);
}

}  // namespace
}  // namespace quillon
