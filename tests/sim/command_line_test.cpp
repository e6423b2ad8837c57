// The simulator's command line without a process: each option sets what it names, a wrong one is
// refused with its exact diagnostic, and --help lays out every entry of the table alike.
#include "gateway_sim/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillon::sim {
namespace {

using Ask = SimCommandLine::Ask;

// Parses an empty argument list, so each value checked here is what a run gets when no flag
// touches it. A default changed in the parser or in the options struct has to be changed here too.
TEST(SimCommandLine, NoOptionsRunTheProgramsDefaults) {
  const SimCommandLine line = parse_sim_command_line({});
  EXPECT_EQ(line.ask, Ask::Run);
  // Port 0 is a request for any free port, as the help text tested below says, not an unset value.
  EXPECT_EQ(line.port, 0);
  EXPECT_EQ(line.options.tick_source, TickSource::RandomWalk);
  EXPECT_EQ(line.options.tick_interval, std::chrono::milliseconds(1000));
  EXPECT_EQ(line.options.mark_interval, std::chrono::milliseconds(1000));
  EXPECT_EQ(line.options.log_stream, stderr);
  EXPECT_FALSE(line.exit_after_disconnect);
  // The storm is optional: empty here, and dereferenced in the table below once --storm has been
  // given.
  EXPECT_FALSE(line.storm);
  EXPECT_EQ(line.options.trade_log_days, 1);  // IB Gateway: today only
  EXPECT_EQ(line.options.gateway_zone, "America/New_York");
}

// Table-driven: each row is parsed from scratch and its predicate run on the result, so no row
// sees the options of another.
TEST(SimCommandLine, EachOptionSetsWhatItNames) {
  struct Case {
    std::vector<std::string> args;
    // Takes the whole parse result because some flags land in the command line itself (port,
    // storm, on_request, at_time) and others in its options.
    std::function<bool(const SimCommandLine&)> holds;
  };
  // Rows with a colon inside the text or action show where splitting stops, and rows that give a
  // flag twice show that its values accumulate.
  const std::vector<Case> cases = {
      {{"--port", "4002"}, [](auto& l) { return l.port == 4002; }},
      {{"--ticks", "manual"}, [](auto& l) { return l.options.tick_source == TickSource::Manual; }},
      {{"--ticks", "replay"}, [](auto& l) { return l.options.tick_source == TickSource::Replay; }},
      {{"--ticks", "other"},
       [](auto& l) { return l.options.tick_source == TickSource::RandomWalk; }},
      {{"--quiet"}, [](auto& l) { return l.options.log_stream == nullptr; }},
      {{"--price", "MES=5000.5"},
       [](auto& l) {
         // The instruments are searched by symbol, since the price must land on the MES entry
         // wherever it stands in the list.
         for (const auto& i : l.options.instruments) {
           if (i.symbol == "MES") return i.start_price == 5000.5;
         }
         // Reached only when no instrument is called MES, so a missing instrument fails the row.
         return false;
       }},
      {{"--reject-order", "2:201:stop price: out of range"},
       [](auto& l) {
         // Only the first two colons separate fields: 2 is the order's number, 201 the code, and
         // "stop price: out of range" keeps its own colon.
         const auto& r = l.options.reject_orders;
         return r.size() == 1 && r[0].nth == 2 && r[0].code == 201 &&
                r[0].text == "stop price: out of range" && r[0].status_after;
       }},
      {{"--reject-order-quiet", "1:463:Order rejected"},
       [](auto& l) {
         // The quiet form fills the same list as --reject-order; the entries differ in
         // status_after, true there and false here.
         const auto& r = l.options.reject_orders;
         return r.size() == 1 && r[0].nth == 1 && r[0].code == 463 &&
                r[0].text == "Order rejected" && !r[0].status_after;
       }},
      {{"--repeat-executions", "list"},
       [](auto& l) {
         return !l.options.repeat_live_executions && l.options.repeat_listed_executions;
       }},
      {{"--refuse-start", "326"},
       [](auto& l) {
         // A code without text keeps the text of a default StartRefusal, compared through the type
         // so that its wording is not copied here. The presence check must come first, as the next
         // two read through it.
         return l.options.refuse_start_api && l.options.refuse_start_api->code == 326 &&
                l.options.refuse_start_api->text == StartRefusal{}.text;
       }},
      {{"--refuse-start", "502:no: way"},
       [](auto& l) { return l.options.refuse_start_api->text == "no: way"; }},
      {{"--storm", "7"}, [](auto& l) { return l.storm->req_id == 7 && l.storm->frames == 100000; }},
      {{"--storm", "7:50"}, [](auto& l) { return l.storm->frames == 50; }},
      {{"--on-request", "3:error:-1:1100:lost", "--on-request", "5:close"},
       [](auto& l) {
         // Each --on-request adds an entry in the order given, cut at the first colon only: 3 and
         // "error:-1:1100:lost".
         return l.on_request == std::vector<std::pair<std::size_t, std::string>>{
                                    {3, "error:-1:1100:lost"}, {5, "close"}};
       }},
      {{"--at", "1.5:restart:2"},
       [](auto& l) {
         // The time may be fractional, and "restart:2" stays whole as the action's text.
         return l.at_time == std::vector<std::pair<double, std::string>>{{1.5, "restart:2"}};
       }},
      {{"--foreign-holding", "ES:STK:100", "--foreign-holding", "MNQ:FUT:-1:EUREX"},
       [](auto& l) {
         // The exchange is an optional fourth field, empty when left out, and the quantity is
         // signed.
         const auto& h = l.options.foreign_holdings;
         return h.size() == 2 && h[0].symbol == "ES" && h[0].sec_type == "STK" &&
                h[0].quantity == 100 && h[0].exchange.empty() && h[1].quantity == -1 &&
                h[1].exchange == "EUREX";
       }},
      {{"--open-orders", "never"},
       [](auto& l) { return l.options.open_orders_reply == OpenOrdersReply::Never; }},
      {{"--clock", "20260312-14:30:00"}, [](auto& l) { return l.options.clock.has_value(); }},
      {{"--min-version", "201", "--server-version", "213"},
       [](auto& l) { return l.options.min_version == 201 && l.options.server_version == 213; }},
      {{"--server-version", "176"}, [](auto& l) { return l.options.server_version == 176; }},
      {{"--trade-log-days", "7", "--gateway-zone", "UTC"},
       [](auto& l) { return l.options.trade_log_days == 7 && l.options.gateway_zone == "UTC"; }},
      {{"--carry", "202606=150.5", "--carry", "202609=300"},
       [](auto& l) {
         // Each --carry adds its month to one map, so the second flag does not replace the first.
         return l.options.month_carry ==
                std::map<std::string, double>{{"202606", 150.5}, {"202609", 300.0}};
       }},
      {{"--session-hours", "20261127:0830-20261127:1215", "--no-contract-details"},
       [](auto& l) {
         return l.options.session_hours_text == "20261127:0830-20261127:1215" &&
                !l.options.serve_contract_details;
       }},
      {{"--margin", "MNQ=5600", "--refuse-what-if"},
       [](auto& l) {
         // --margin replaces one symbol's figure and leaves the rest: ES still has 25000 although
         // only MNQ was given.
         return l.options.what_if_margins.at("MNQ") == 5600.0 &&
                l.options.what_if_margins.at("ES") == 25000.0 && l.options.refuse_what_if;
       }},
      {{"--exit-after-disconnect", "--positions-per-month"},
       [](auto& l) { return l.exit_after_disconnect && l.options.positions_per_month; }},
  };
  for (const Case& c : cases) {
    const SimCommandLine line = parse_sim_command_line(c.args);
    EXPECT_EQ(line.ask, Ask::Run) << c.args[0] << ": " << line.wrong;
    // The last argument is printed beside the first because several rows share an option, such as
    // --ticks.
    EXPECT_TRUE(c.holds(line)) << c.args[0] << " " << c.args.back();
  }
}

TEST(SimCommandLine, AWrongOptionOrValueIsRefusedWithItsDiagnostic) {
  struct Case {
    std::vector<std::string> args;
    // The complete diagnostic, newline included, since it is compared for equality.
    std::string wrong;
  };
  // Arguments are read left to right and the first bad one wins: "--first-id zz" is refused
  // although --help follows. The version range includes both ends, so 175 and 214 fail here while
  // 176 and 213 pass in the table above. A repeated --server-version takes its last value: 213 is
  // replaced by 201, which the minimum of 213 then exceeds, though each number is in range by
  // itself.
  const std::vector<Case> cases = {
      {{"--port"}, "missing value after --port\n"},
      {{"--quiet", "--ticks"}, "missing value after --ticks\n"},
      {{"--port", "x"}, "bad value for --port: stoi\n"},
      {{"--reject-order", "1:2"}, "bad value for --reject-order: expected N:CODE:TEXT\n"},
      {{"--repeat-executions", "x"}, "bad value for --repeat-executions: x\n"},
      {{"--price", "FOO=1"}, "bad value for --price: unknown instrument in FOO=1\n"},
      {{"--clock", "x"}, "bad value for --clock: bad time x\n"},
      {{"--on-request", "x"}, "bad value for --on-request: expected N:ACTION\n"},
      {{"--at", "x"}, "bad value for --at: expected SECONDS:ACTION\n"},
      {{"--foreign-holding", "ES:STK"},
       "bad value for --foreign-holding: expected SYM:TYPE:QTY[:EXCH]\n"},
      {{"--foreign-holding", "ES:STK:1x"},
       "bad value for --foreign-holding: expected SYM:TYPE:QTY[:EXCH]\n"},
      {{"--first-id", "zz", "--help"}, "bad value for --first-id: stol\n"},
      {{"--server-version", "214"}, "bad value for --server-version: 214 is outside 176..213\n"},
      {{"--server-version", "175"}, "bad value for --server-version: 175 is outside 176..213\n"},
      {{"--min-version", "20x"}, "bad value for --min-version: 20x is outside 176..213\n"},
      {{"--server-version", "213", "--min-version", "213", "--server-version", "201"},
       "--min-version 213 is above --server-version 201: no client could be served\n"},
      {{"--carry", "2026=1"}, "bad value for --carry: expected YYYYMM=X\n"},
      {{"--margin", "5600"}, "bad value for --margin: expected SYMBOL=X\n"},
      {{"--trade-log-days", "8"}, "bad value for --trade-log-days: --trade-log-days takes 1..7\n"},
      {{"--bogus"}, "unknown option --bogus\n\n" + sim_usage()},
  };
  for (const Case& c : cases) {
    const SimCommandLine line = parse_sim_command_line(c.args);
    EXPECT_EQ(line.ask, Ask::Wrong) << c.args[0];
    EXPECT_EQ(line.wrong, c.wrong) << c.args[0];
  }
}

// Help and version end the parse where they stand, so what follows them is not judged: neither the
// unknown --bogus nor the --port without a value turns the answer into Wrong.
TEST(SimCommandLine, HelpAndVersionAnswerAtOnce) {
  EXPECT_EQ(parse_sim_command_line({"--help", "--bogus"}).ask, Ask::Help);
  EXPECT_EQ(parse_sim_command_line({"--port", "1", "-h"}).ask, Ask::Help);
  EXPECT_EQ(parse_sim_command_line({"--version", "--port"}).ask, Ask::Version);
}

// The manual page is made from --help by help2man, which reads an entry as its option column and
// the text under it: a short entry's text starts at column 28, a long one's on the next line.
TEST(SimCommandLine, HelpPutsEveryEntrysTextInOneColumn) {
  // The leading newline ties the match to the start of a line. "--port N" is 8 characters after an
  // indent of 2, so 17 spaces bring its text to column 28.
  const std::string& usage = sim_usage();
  EXPECT_NE(usage.find("\nOptions:\n  --port N                 listen on 127.0.0.1:N (default 0: "
                       "any free port)\n"),
            std::string::npos)
      << usage;
  // Spans the end of one section and the start of the next, so the blank line and the heading
  // between them are checked as well. "--no-next-valid-id" has 18 characters and gets 7 spaces,
  // reaching the same column.
  EXPECT_NE(usage.find("\n  --help, -h               print this text and exit\n\nFaults, for "
                       "tests:\n  --no-next-valid-id       never send nextValidId\n"),
            std::string::npos)
      << usage;
  // With its indent this entry takes 33 characters, past column 28, so the text moves to the next
  // line behind 27 spaces, and the wrapped line after it is indented alike.
  EXPECT_NE(
      usage.find("\n  --clock-start yyyymmdd-hh:mm:ss\n                           run the "
                 "simulator's clock from this UTC time (its\n                           day,"),
      std::string::npos)
      << usage;
}

}  // namespace
}  // namespace quillon::sim
