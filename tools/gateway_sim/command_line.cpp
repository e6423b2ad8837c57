/*
 * Turns the simulator's command-line words into a SimCommandLine and produces its help text, both
 * from the one table OPTIONS. The parser looks a word up in the table, takes the next word as its
 * value if the row names an argument, and calls the row's function, which writes into the result
 * being filled. Those functions refuse a value by throwing, and the parser turns the exception
 * into the answer Wrong with a message, so a caller must look at `ask` before it uses the options.
 * The help text walks the same rows in table order, and the message for an unknown option includes
 * it.
 */
#include "gateway_sim/command_line.h"

#include <stdexcept>

#include "gateway_sim/time_text.h"
#include "gateway_sim/version_gates.h"

namespace quillon::sim {
namespace {

using Line = SimCommandLine;
using Group = SimOption::Group;

// Text that does not begin with a number makes std::stol throw, which the parser reports as a bad
// value for the option.
std::chrono::milliseconds milliseconds_of(const std::string& v) {
  return std::chrono::milliseconds(std::stol(v));
}

// parse_tws_time signals unreadable text with an empty result; it becomes an exception here
// because that is how the functions of the table report a bad value.
UtcTime time_of(const std::string& v) {
  auto t = parse_tws_time(v);
  if (!t) throw std::invalid_argument("bad time " + v);
  return *t;
}

// A server version the simulator writes the layouts of.
int version_of(const std::string& v) {
  // std::stoi stops at the first character that is not a digit, so "193x" would read as 193.
  // Comparing the count of characters used with the length of the text refuses it. Both ends of
  // the range are allowed.
  std::size_t used = 0;
  const int version = std::stoi(v, &used);
  if (used != v.size() || version < kOldestServerVersion || version > kNewestServerVersion) {
    throw std::invalid_argument(v + " is outside " + std::to_string(kOldestServerVersion) + ".." +
                                std::to_string(kNewestServerVersion));
  }
  return version;
}

// "N:REST" as its number and the rest; `shape` names the form for the diagnostic.
std::pair<std::string, std::string> split_once(const std::string& v, const char* shape) {
  // Splits at the first colon, so the rest may hold more of them: "3:error:5:201:text" gives "3"
  // and "error:5:201:text". Either half may be empty; a caller that minds has to check.
  const auto colon = v.find(':');
  if (colon == std::string::npos) throw std::invalid_argument(shape);
  return {v.substr(0, colon), v.substr(colon + 1)};
}

// One row per option: group, name, alias, name of its argument, help text, and the function that
// applies it. An empty argument name marks a flag, which takes no word after it. Rows of one group
// must stay together, because the help prints a heading whenever the group changes. The defaults
// named in the help texts are not set here; they are the initial values of SimCommandLine and its
// options, so the two have to be changed together.
constexpr SimOption OPTIONS[] = {
    {Group::General, "--port", "", "N", "listen on 127.0.0.1:N (default 0: any free port)",
     [](Line& l, const std::string& v) { l.port = std::stoi(v); }},
    {Group::General, "--server-version", "", "N",
     "newest server version spoken, 176..213 (default 193);\n"
     "the lower of it and the client's maximum is answered;\n"
     "from 201 frames carry binary ids and message families\n"
     "turn protobuf version by version",
     [](Line& l, const std::string& v) { l.options.server_version = version_of(v); }},
    {Group::General, "--min-version", "", "N",
     "refuse a client whose offer ends below N: the\n"
     "connection is closed before any reply (default: 176)",
     [](Line& l, const std::string& v) { l.options.min_version = version_of(v); }},
    {Group::General, "--first-id", "", "N", "first next valid order ID (default 1)",
     [](Line& l, const std::string& v) { l.options.first_order_id = std::stol(v); }},
    {Group::General, "--accounts", "", "LIST",
     "managed accounts, comma-separated (default DU1234567);\n"
     "with several, an order must name one of them (else 436)",
     [](Line& l, const std::string& v) { l.options.accounts = v; }},
    {Group::General, "--nlv", "", "X", "starting net liquidation in USD (default 1100000)",
     [](Line& l, const std::string& v) { l.options.net_liquidation = std::stod(v); }},
    {Group::General, "--ticks", "", "manual|walk|replay",
     "price source (default walk: a random walk)",
     [](Line& l, const std::string& v) {
       l.options.tick_source = v == "manual"   ? TickSource::Manual
                               : v == "replay" ? TickSource::Replay
                                               : TickSource::RandomWalk;
     }},
    {Group::General, "--tick-ms", "", "N", "interval between walk/replay ticks (default 1000)",
     [](Line& l, const std::string& v) { l.options.tick_interval = milliseconds_of(v); }},
    {Group::General, "--seed", "", "N", "random walk seed (default 1)",
     [](Line& l, const std::string& v) { l.options.seed = static_cast<unsigned>(std::stoul(v)); }},
    {Group::General, "--replay", "", "FILE", "replay file: lines '<symbol> <price>' or '<price>'",
     [](Line& l, const std::string& v) { l.options.replay_file = v; }},
    {Group::General, "--price", "", "SYMBOL=X", "starting price of MNQ, MES, NQ or ES",
     [](Line& l, const std::string& v) {
       // "MNQ=21050.25" sets the starting price of the instrument whose symbol is MNQ. The
       // instruments already in the options are the list of known symbols. A missing '=' matches
       // none of them, so it ends in the same exception as an unknown symbol.
       const auto eq = v.find('=');
       bool found = false;
       for (auto& inst : l.options.instruments) {
         if (eq != std::string::npos && inst.symbol == v.substr(0, eq)) {
           inst.start_price = std::stod(v.substr(eq + 1));
           found = true;
         }
       }
       if (!found) throw std::invalid_argument("unknown instrument in " + v);
     }},
    {Group::General, "--carry", "", "YYYYMM=X",
     "points added to the price of that contract month\n"
     "(quotes, fills, stops, marks; repeatable)",
     [](Line& l, const std::string& v) {
       // The '=' must be at index 6, right after YYYYMM: "202506=12.5" stores 12.5 under "202506".
       // A value without '=' gives npos, which fails the same test. Given again for the same
       // month, the later value replaces the earlier; other months add entries.
       const auto eq = v.find('=');
       if (eq != 6) throw std::invalid_argument("expected YYYYMM=X");
       l.options.month_carry[v.substr(0, 6)] = std::stod(v.substr(eq + 1));
     }},
    {Group::General, "--margin", "", "SYMBOL=X",
     "initial margin per contract a what-if order is\n"
     "answered with (default: the bridge's table; repeatable)",
     [](Line& l, const std::string& v) {
       // Unlike --price, the symbol is not compared with the known instruments; it just has to be
       // non-empty. A later value for the same symbol replaces the earlier one.
       const auto eq = v.find('=');
       if (eq == std::string::npos || eq == 0) throw std::invalid_argument("expected SYMBOL=X");
       l.options.what_if_margins[v.substr(0, eq)] = std::stod(v.substr(eq + 1));
     }},
    {Group::General, "--session-hours", "", "TEXT",
     "contract details give TEXT as the trading and liquid\n"
     "hours (default: CME's schedule of the clock's week)",
     [](Line& l, const std::string& v) { l.options.session_hours_text = v; }},
    {Group::General, "--clock", "", "yyyymmdd-hh:mm:ss",
     "freeze the simulator's clock at this UTC time",
     [](Line& l, const std::string& v) { l.options.clock = time_of(v); }},
    {Group::General, "--clock-start", "", "yyyymmdd-hh:mm:ss",
     "run the simulator's clock from this UTC time (its\n"
     "day, and so what reqExecutions lists, follows it)",
     [](Line& l, const std::string& v) { l.options.clock_start = time_of(v); }},
    {Group::General, "--gateway-zone", "", "ZONE",
     "the gateway's time zone (IANA name): its day, and so\n"
     "what reqExecutions lists, ends at its midnight there\n"
     "(default America/New_York)",
     [](Line& l, const std::string& v) { l.options.gateway_zone = v; }},
    {Group::General, "--trade-log-days", "", "N",
     "reqExecutions lists the executions of the last N\n"
     "gateway days, as TWS's trade log set to N days (1..7;\n"
     "default 1: today only, as IB Gateway)",
     [](Line& l, const std::string& v) {
       // The range is checked before the option is stored, so the options never hold a day count
       // outside 1..7 from here.
       const int n = std::stoi(v);
       if (n < 1 || n > 7) throw std::invalid_argument("--trade-log-days takes 1..7");
       l.options.trade_log_days = n;
     }},
    {Group::General, "--live-data", "", "",
     "the account has live CME data: type 3/4 requests get\n"
     "live ticks (default: delayed types 66/67/68, as on a\n"
     "paper account)",
     [](Line& l, const std::string&) { l.options.live_data = true; }},
    {Group::General, "--mark-ms", "", "N",
     "re-send portfolio and P&L of open positions on price\n"
     "moves, at most every N ms (default 1000; 0: only after\n"
     "fills)",
     [](Line& l, const std::string& v) { l.options.mark_interval = milliseconds_of(v); }},
    {Group::General, "--portfolio-delay-ms", "", "N",
     "send the position update after a fill N ms late",
     [](Line& l, const std::string& v) { l.options.portfolio_delay = milliseconds_of(v); }},
    {Group::General, "--foreign-holding", "", "SYM:TYPE:QTY[:EXCH]",
     "the account also holds QTY of another instrument named\n"
     "SYM, of security type TYPE (STK, FOP, OPT, FUT on\n"
     "another exchange EXCH ...), listed by the account\n"
     "download (repeatable)",
     [](Line& l, const std::string& v) {
       // "XYZ:STK:-5:ABC" splits into "XYZ" and "STK:-5:ABC", then into "STK" and "-5:ABC". The
       // colon left in the tail separates the quantity, -5, from the exchange, ABC.
       const auto [symbol, rest] = split_once(v, "expected SYM:TYPE:QTY[:EXCH]");
       const auto [sec_type, tail] = split_once(rest, "expected SYM:TYPE:QTY[:EXCH]");
       const auto colon = tail.find(':');
       ForeignHolding h;
       h.symbol = symbol;
       h.sec_type = sec_type;
       std::size_t used = 0;
       // Without an exchange `colon` is npos, and substr(0, npos) is then the whole tail.
       const std::string qty = tail.substr(0, colon);
       h.quantity = std::stod(qty, &used);
       // `used` falls short of the length when something follows the number, as in "100x" (3 of
       // 4), and the value is refused. An empty quantity does not get this far, since std::stod
       // throws on it.
       if (symbol.empty() || sec_type.empty() || used != qty.size()) {
         throw std::invalid_argument("expected SYM:TYPE:QTY[:EXCH]");
       }
       // With no fourth part the exchange stays as ForeignHolding initialises it.
       if (colon != std::string::npos) h.exchange = tail.substr(colon + 1);
       l.options.foreign_holdings.push_back(h);
     }},
    {Group::General, "--exit-after-disconnect", "", "", "end when the first client has gone",
     [](Line& l, const std::string&) { l.exit_after_disconnect = true; }},
    {Group::General, "--quiet", "", "", "no request log",
     [](Line& l, const std::string&) { l.options.log_stream = nullptr; }},
    {Group::General, "--log-full", "", "", "log every named field of each request",
     [](Line& l, const std::string&) { l.options.log_full_requests = true; }},
    {Group::General, "--version", "", "", "print the version and exit",
     [](Line& l, const std::string&) { l.ask = Line::Ask::Version; }},
    {Group::General, "--help", "-h", "", "print this text and exit",
     [](Line& l, const std::string&) { l.ask = Line::Ask::Help; }},

    {Group::Faults, "--no-next-valid-id", "", "", "never send nextValidId",
     [](Line& l, const std::string&) { l.options.send_next_valid_id = false; }},
    {Group::Faults, "--refuse-what-if", "", "", "answer what-if orders with error 201 alone",
     [](Line& l, const std::string&) { l.options.refuse_what_if = true; }},
    {Group::Faults, "--close-after", "", "N", "close the connection after the Nth request",
     [](Line& l, const std::string& v) { l.options.close_after_requests = std::stoi(v); }},
    {Group::Faults, "--reject-order", "", "N:CODE:TEXT",
     "refuse the Nth placeOrder with this error (repeatable)",
     [](Line& l, const std::string& v) {
       // For "2:201:No margin: refused", c1 is 1 and c2 is 5: order 2, code 201 (the c2 - c1 - 1 =
       // 3 characters between the colons), and the text "No margin: refused", which keeps its own
       // colon. A missing first colon makes c2 npos as well, so the one test below covers both.
       const auto c1 = v.find(':');
       const auto c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
       if (c2 == std::string::npos) throw std::invalid_argument("expected N:CODE:TEXT");
       l.options.reject_orders.push_back({std::stoul(v.substr(0, c1)),
                                          std::stoi(v.substr(c1 + 1, c2 - c1 - 1)),
                                          v.substr(c2 + 1)});
     }},
    {Group::Faults, "--reject-order-quiet", "", "N:CODE:TEXT",
     "the same with no orderStatus after the error\n"
     "(repeatable)",
     [](Line& l, const std::string& v) {
       const auto c1 = v.find(':');
       const auto c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
       if (c2 == std::string::npos) throw std::invalid_argument("expected N:CODE:TEXT");
       // Goes into the same list as --reject-order, so the two options can be mixed. The closing
       // false is what sets these entries apart: no orderStatus follows the error.
       l.options.reject_orders.push_back({std::stoul(v.substr(0, c1)),
                                          std::stoi(v.substr(c1 + 1, c2 - c1 - 1)),
                                          v.substr(c2 + 1), false});
     }},
    {Group::Faults, "--open-orders", "", "normal|late|never", "how reqOpenOrders is answered",
     [](Line& l, const std::string& v) {
       l.options.open_orders_reply = v == "late"    ? OpenOrdersReply::Late
                                     : v == "never" ? OpenOrdersReply::Never
                                                    : OpenOrdersReply::Normal;
     }},
    {Group::Faults, "--storm", "", "REQID:FRAMES",
     "once connected and subscribed, send FRAMES ticks, then\n"
     "a marker",
     [](Line& l, const std::string& v) {
       // The frame count may be left out: for "101" colon is npos, the whole text is the request
       // ID, and the count keeps the default of StormOptions. "101:5000" sets both.
       const auto colon = v.find(':');
       StormOptions s;
       s.req_id = std::stol(v.substr(0, colon));
       if (colon != std::string::npos) s.frames = std::stoll(v.substr(colon + 1));
       l.storm = s;
     }},
    {Group::Faults, "--max-rate", "", "N",
     "more than N requests in one second: error 100, then\n"
     "close",
     [](Line& l, const std::string& v) { l.options.max_requests_per_second = std::stoi(v); }},
    {Group::Faults, "--on-request", "", "N:ACTION",
     "once the Nth request has arrived, one ACTION\n"
     "(repeatable): close | malformed | oversized | unknown |\n"
     "next-valid-id:ID | error:ID:CODE:TEXT | cancel:ORDERID\n"
     "(as the broker cancels) | fill:ORDERID (a live order\n"
     "fills at the last price as if its trigger or time had\n"
     "come, with or without a client) | advance:SECONDS (the\n"
     "clock moves on: conditions, DAY orders, its midnight) |\n"
     "restart:SECONDS[:ID] (drop\n"
     "the client, refuse connections that long; with ID,\n"
     "answer nextValidId ID from then on, even below working\n"
     "orders) | hang (socket open, no answers) | answer (end\n"
     "a hang) | release-fills | drop-orders:FIRST:COUNT\n"
     "(placeOrders from then dropped unread, then the\n"
     "connection closes) | other-client:CLIENT:ORDERID:STATUS\n"
     "(openOrder and orderStatus of another client's MNQ\n"
     "order; Filled adds its execution) |\n"
     "other-fill:SYMBOL:BUY|SELL:QTY (another client's market\n"
     "order fills in the month held: the position changes,\n"
     "this client's orders stay working) |\n"
     "link:lost|back|back-data-lost|tws-broken|farm-down|\n"
     "farm-up|competing (1100, 1102, 1101 dropping market\n"
     "data, account and P&L subscriptions, 2110, 2103, 2104,\n"
     "10197) | version:N|offer (answer the next hellos with\n"
     "N whatever the offer; offer: as offered again) |\n"
     "refuse-start:CODE[:TEXT]|off (refuse the next startApis)",
     [](Line& l, const std::string& v) {
       // The action is kept as text; at this point just the colon and the number are checked.
       // Splitting at the first colon leaves the action's own arguments whole, and entries keep
       // the order in which they were given.
       const auto [nth, action] = split_once(v, "expected N:ACTION");
       l.on_request.emplace_back(std::stoul(nth), action);
     }},
    {Group::Faults, "--at", "", "SECONDS:ACTION",
     "the same actions at a time after start (repeatable)",
     [](Line& l, const std::string& v) {
       // Seconds are read as a double, so "1.5:close" is half a second after "1:close".
       const auto [seconds, action] = split_once(v, "expected SECONDS:ACTION");
       l.at_time.emplace_back(std::stod(seconds), action);
     }},
    {Group::Faults, "--repeat-executions", "", "live|list|both",
     "send each execution twice (same execId): live, in the\n"
     "answer to reqExecutions, or both",
     [](Line& l, const std::string& v) {
       // Each flag is set by excluding the other word: "live" gives true and false, "list" false
       // and true, "both" true and true. This relies on the check before it, since any other word
       // would turn both on. The exception carries the bare value because the parser puts the
       // option's name in front.
       if (v != "live" && v != "list" && v != "both") throw std::invalid_argument(v);
       l.options.repeat_live_executions = v != "list";
       l.options.repeat_listed_executions = v != "live";
     }},
    {Group::Faults, "--omit-fill-status", "", "", "send a fill's execution without its orderStatus",
     [](Line& l, const std::string&) { l.options.omit_fill_status = true; }},
    {Group::Faults, "--repeat-commissions", "", "", "send each commission report twice",
     [](Line& l, const std::string&) { l.options.repeat_commission_reports = true; }},
    {Group::Faults, "--oca-cancel-first", "", "",
     "an OCA sibling's Cancelled comes before the member's\n"
     "Filled",
     [](Line& l, const std::string&) { l.options.oca_cancel_before_fill = true; }},
    {Group::Faults, "--download-delay-ms", "", "N",
     "the account download's positions and end come N ms\n"
     "after its account values",
     [](Line& l, const std::string& v) {
       l.options.download_portfolio_delay = milliseconds_of(v);
     }},
    {Group::Faults, "--refuse-start", "", "CODE[:TEXT]",
     "answer startApi with this error and close (326: client\n"
     "ID in use)",
     [](Line& l, const std::string& v) {
       // "326" sets the code and leaves the text of StartRefusal at its default; "326:in use" sets
       // both. Colons after the first belong to the text.
       const auto colon = v.find(':');
       StartRefusal refusal;
       refusal.code = std::stoi(v.substr(0, colon));
       if (colon != std::string::npos) refusal.text = v.substr(colon + 1);
       l.options.refuse_start_api = refusal;
     }},
    {Group::Faults, "--no-handshake", "", "", "read the hello and never answer it",
     [](Line& l, const std::string&) { l.options.answer_handshake = false; }},
    {Group::Faults, "--refuse-market-data", "", "SYM",
     "answer market data requests for SYM with error 200\n"
     "(repeatable)",
     [](Line& l, const std::string& v) { l.options.refuse_market_data.push_back(v); }},
    {Group::Faults, "--hold-market-fills", "", "",
     "market orders work without filling until the\n"
     "release-fills action",
     [](Line& l, const std::string&) { l.options.hold_market_fills = true; }},
    {Group::Faults, "--open-orders-delay-ms", "", "N",
     "with --open-orders late: the delay (default 2000)",
     [](Line& l, const std::string& v) { l.options.open_orders_delay = milliseconds_of(v); }},
    {Group::Faults, "--no-contract-details", "", "", "never answer reqContractDetails",
     [](Line& l, const std::string&) { l.options.serve_contract_details = false; }},
    {Group::Faults, "--positions-per-month", "", "",
     "an order for another contract month than the one held\n"
     "opens a position there",
     [](Line& l, const std::string&) { l.options.positions_per_month = true; }},
};

// Fixed text, not derived from the table or the options: the account and net liquidation named
// here repeat defaults kept elsewhere and must be changed along with them.
constexpr std::string_view USAGE_HEAD =
    "Usage: quillon-gateway-sim [options]\n"
    "  or:  quillon-gateway-sim --version | --help | -h\n"
    "\n"
    "A simulated IB Gateway on a loopback port, for trying quillon and for its tests:\n"
    "a paper account (DU1234567, net liquidation 1,100,000 USD by default) that takes\n"
    "the TWS API handshake, streams last prices, fills market orders at once, holds\n"
    "stop and conditional orders, and reports fills, portfolio and P&L as a gateway\n"
    "does. It prints \"listening on 127.0.0.1:PORT\" on stdout once it is ready, then\n"
    "one \"[sim] ...\" line per request and fill on stderr. It ends on SIGINT or\n"
    "SIGTERM, or with --exit-after-disconnect when its client has gone.\n";

// Begins with a newline because the last option row ends with just one; together they leave the
// blank line before this paragraph.
constexpr std::string_view USAGE_TAIL =
    "\n"
    "Point quillon at it with IB_PORT=PORT (and IB_HOST=127.0.0.1, the default).\n"
    "Exit status: 0 when it ends as asked, 1 when it cannot listen, 2 for a wrong\n"
    "option or value.\n";

// The option column is 25 wide after a 2-space indent; a longer entry puts its text on the next
// line, and every further line of text starts under the first.
constexpr std::size_t ENTRY_WIDTH = 25;
// As wide as the two-space indent plus ENTRY_WIDTH, so a change to that width has to be made here
// too, or continuation lines no longer sit under the first.
constexpr std::string_view HELP_INDENT = "                           ";

// Builds the text in one pass over the rows, in their order.
std::string usage_of(std::span<const SimOption> options) {
  std::string text(USAGE_HEAD);
  // Starts empty, which compares unequal to every group, so the first row gets its heading without
  // a special case.
  std::optional<Group> group;
  for (const SimOption& o : options) {
    if (o.group != group) {
      text += o.group == Group::General ? "\nOptions:\n" : "\nFaults, for tests:\n";
      group = o.group;
    }
    // The left column as the user types it: "--help, -h" for a row with an alias, "--port N" for
    // one with an argument.
    std::string entry(o.name);
    if (!o.alias.empty()) entry.append(", ").append(o.alias);
    if (!o.argument.empty()) entry.append(" ").append(o.argument);
    text.append("  ").append(entry);
    // At least two spaces before the text, or help2man runs the option into it on the page.
    if (entry.size() + 2 <= ENTRY_WIDTH) {
      // "--port N" is 8 characters and gets 17 spaces, so its text starts in the shared column.
      // The longest entry that stays on the line has 23 characters. "--clock yyyymmdd-hh:mm:ss"
      // has 25, so its text moves to the next line.
      text.append(ENTRY_WIDTH - entry.size(), ' ');
    } else {
      text.append("\n").append(HELP_INDENT);
    }
    // Help texts carry their own line breaks and none at the end; the indent is added after each
    // break so the table does not have to contain it.
    for (const char c : o.help) {
      text += c;
      if (c == '\n') text.append(HELP_INDENT);
    }
    text += '\n';
  }
  text.append(USAGE_TAIL);
  return text;
}

}  // namespace

// A view of the table itself, not a copy. The table has static storage, so the span stays valid
// for the whole run, and what it lists is exactly what the parser accepts.
std::span<const SimOption> sim_options() {
  return OPTIONS;
}

// Built on the first call and kept, so the reference remains valid and later calls cost nothing.
const std::string& sim_usage() {
  static const std::string usage = usage_of(OPTIONS);
  return usage;
}

// Reads the words from left to right and stops at the first one that settles the outcome. With
// "--help --bogus" the help is asked for and the second word is never looked at; the other way
// round the result is Wrong. Options before that point are already applied, so on Wrong the line
// is partly filled. No words at all give the defaults.
SimCommandLine parse_sim_command_line(const std::vector<std::string>& args) {
  SimCommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const SimOption* option = nullptr;
    // The whole word has to match, so "--port=4002" is an unknown option; the value must be a word
    // of its own. The test for an empty alias keeps an empty word from matching the rows that have
    // none.
    for (const SimOption& o : OPTIONS) {
      if (a == o.name || (!o.alias.empty() && a == o.alias)) option = &o;
    }
    if (!option) {
      line.ask = SimCommandLine::Ask::Wrong;
      line.wrong = "unknown option " + a + "\n\n" + sim_usage();
      return line;
    }
    std::string value;
    // The next word is the value whatever it looks like, even if it begins with a dash. An option
    // that needs a value and stands last is reported here, before its function could see an empty
    // text.
    if (!option->argument.empty()) {
      if (i + 1 >= args.size()) {
        line.ask = SimCommandLine::Ask::Wrong;
        line.wrong = "missing value after " + a + "\n";
        return line;
      }
      // Moves the loop past the value, so it is not looked up as an option in the next round.
      value = args[++i];
    }
    // Catches what the number conversions of the standard library throw as well as the messages of
    // the table's functions. "--first-id x" therefore ends as a message to the user and not as an
    // uncaught exception.
    try {
      option->apply(line, value);
    } catch (const std::exception& e) {
      line.ask = SimCommandLine::Ask::Wrong;
      line.wrong = "bad value for " + a + ": " + e.what() + "\n";
      return line;
    }
    // --version and --help change `ask` from Run; returning at once also skips the comparison of
    // versions below, so they are answered even after options that do not go together.
    if (line.ask != SimCommandLine::Ask::Run) return line;
  }
  // Compared after the loop because the two options may come in either order, and either may be
  // left at its default: with the default server version of 193, "--min-version 200" alone is
  // refused. Equal values are accepted and leave a single version to speak.
  if (line.options.min_version > line.options.server_version) {
    line.ask = SimCommandLine::Ask::Wrong;
    line.wrong = "--min-version " + std::to_string(line.options.min_version) +
                 " is above --server-version " + std::to_string(line.options.server_version) +
                 ": no client could be served\n";
  }
  return line;
}

}  // namespace quillon::sim
