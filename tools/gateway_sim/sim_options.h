// What a simulated gateway is told at construction (SimOptions) and what its storm sends
// (StormOptions): plain values that tests and the program's command line (command_line.h) fill in
// on their own thread and hand to GatewaySim by value.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gateway_sim/engine.h"
#include "gateway_sim/sim_types.h"

namespace quillon::sim {

// The walk and the replay start with the first market-data subscription, so a client sees the same
// path from its first tick on, however long it took to subscribe; from then on the path moves
// whether a client is connected or not.
enum class TickSource {
  Manual,      // only ticks pushed with push_tick
  RandomWalk,  // a seeded random walk on the tick grid of each subscribed symbol, every
               // tick_interval
  Replay,      // lines "<symbol> <price>" (or "<price>" for every symbol) from replay_file, one per
               // tick_interval; "#" starts a comment; the file is played once
};

enum class OpenOrdersReply { Normal, Late, Never };

// A notice of the gateway about its link to IB (GatewaySim::link_notice).
enum class LinkNotice {
  Lost,
  Restored,
  RestoredDataLost,
  TwsBroken,
  FarmBroken,
  FarmOk,
  CompetingSession
};

struct OrderRejection {
  std::size_t nth = 0;
  int code = 201;
  std::string text;
  // The Inactive orderStatus after the error; without it the error is all the client hears, as a
  // gateway refuses with some codes, and the order is simply absent from later open-order lists.
  bool status_after = true;
};

// A gateway error that answers startApi before the connection is closed.
struct StartRefusal {
  int code = 326;
  std::string text =
      "Unable to connect as the client id is already in use. Retry with a unique "
      "client id.";
};

struct SimOptions {
  // The newest version spoken (176..213): the negotiated one is the lower of this and the
  // client's maximum. From 201 frames carry binary ids and families turn protobuf by version.
  int server_version = 193;
  // A client whose offer ends below this is refused (the connection closed before any reply);
  // 0: only versions older than the simulator's layouts (176) are.
  int min_version = 0;
  long first_order_id = 1;
  // managedAccounts text; the first is the account the figures are reported for. With several,
  // an order must name one of them (error 436 otherwise), as on an IB login with several.
  std::string accounts = "DU1234567";
  bool send_next_valid_id = true;
  bool send_farm_notices = true;       // 2104/2106/2158 after nextValidId
  double net_liquidation = 1100000.0;  // starting cash, so the starting NLV
  double commission_per_contract = 0.62;
  std::vector<Instrument> instruments = default_instruments();

  TickSource tick_source = TickSource::Manual;
  std::chrono::milliseconds tick_interval{250};
  unsigned seed = 1;
  std::string replay_file;
  // Whether the simulated account has a live CME data subscription. Without one (the default, as
  // on a paper account), a client that asked for market data type 3 or 4 is told that type with
  // marketDataType and sent the delayed tick types (66/67/68 bid/ask/last, 71 last size, 74
  // volume) instead of the live ones. With one, it is told type 1 (2 for 4) and sent 4/5/8. A
  // client that never asks for a type gets the live ones either way.
  bool live_data = false;

  // The simulator's clock: frozen at this instant when set (moved only by set_clock and
  // advance_clock), otherwise the system's UTC clock, shifted to start at clock_start when that
  // is set.
  std::optional<UtcTime> clock;
  std::optional<UtcTime> clock_start;
  // The gateway's day ends at midnight in its own time zone (the machine's; IANA name): what
  // reqExecutions lists is the executions since then, as IB Gateway lists only the current day's,
  // whatever time the filter names.
  std::string gateway_zone = "America/New_York";
  // How many gateway days reqExecutions lists: 1 is IB Gateway (today only); TWS lists up to 7
  // when its trade log is set to show that many days (today and the N - 1 before it).
  int trade_log_days = 1;
  // Final settlement: at 09:30 New York on a contract's expiry day its position is closed at the
  // last price (realized P&L booked, no execution) and its open orders are cancelled.
  bool settle_at_expiry = false;
  // Carry by contract month ("YYYYMM" -> points added to the symbol's price), as the next month
  // trades at a premium over the expiring one around the roll: market data, fills, stops and
  // positions of that month see the price plus its carry (EngineConfig::month_carry).
  std::map<std::string, double> month_carry;

  // While a position is open, send its updatePortfolio and the pnl updates again after a price
  // change, at most once per this interval, as a gateway marks positions (0: only after fills).
  std::chrono::milliseconds mark_interval{0};

  // Hold each updatePortfolio that follows a fill back this long, as a slow gateway does: the
  // execution and order status come first, the position later (0: at once).
  std::chrono::milliseconds portfolio_delay{0};
  // IB's pacing: the request that makes more than this many within one second is answered with
  // error 100 and the connection is closed (0: no limit). Requests are timed as they are read, so
  // the window is shortened by pacing_read_allowance for the reading's own lateness under load.
  int max_requests_per_second = 0;
  std::chrono::milliseconds pacing_read_allowance{200};

  int close_after_requests = 0;  // close the connection after the Nth request (0: never)
  // Refuse the Nth placeOrder (counted from the start, 1-based) with error(id, code, text) and
  // (unless its status_after is false) an Inactive orderStatus, as a gateway refuses an order; the
  // engine never sees it.
  std::vector<OrderRejection> reject_orders;
  OpenOrdersReply open_orders_reply = OpenOrdersReply::Normal;
  std::chrono::milliseconds open_orders_delay{2000};  // for Late

  // --- faults of reports that repeat, reorder or come late, as a real gateway's can ---
  // Each live execution's execDetails is sent twice, the same execId (and its commission report
  // with it); an answer to reqExecutions lists each execution twice.
  bool repeat_live_executions = false;
  bool repeat_listed_executions = false;
  // Each commission report, live or listed, is sent twice.
  bool repeat_commission_reports = false;
  // The zone execution times are written in: empty for UTC ("20260115 14:32:07 UTC"), else an
  // IANA name, as IB Gateway writes them in its login's zone ("20260115 09:32:07 US/Eastern").
  std::string execution_time_zone;
  // When an OCA member fills, its siblings' Cancelled comes before its Filled.
  bool oca_cancel_before_fill = false;
  // A fill's execution, open order and commission report are sent, its orderStatus is not: the
  // client learns of the fill from the execution alone, as when a gateway's Filled comes late.
  bool omit_fill_status = false;
  // The account download answers reqAccountUpdates with the account values at once, and the
  // positions, the account time and accountDownloadEnd this much later (0: all at once).
  std::chrono::milliseconds download_portfolio_delay{0};
  // startApi is answered with this error (id -1) and the connection closed, as a gateway refuses a
  // client ID already in use; nullopt: served.
  std::optional<StartRefusal> refuse_start_api;
  // false: the hello is read and never answered, as with the API disabled or a trusted-IP prompt.
  bool answer_handshake = true;
  // Market data for these symbols is answered with error(reqId, 200, ...) and never sent.
  std::vector<std::string> refuse_market_data;
  // Contract details: answered with CME's session hours of the week from the clock's Chicago date
  // (session_hours.h), or with these texts as both the trading and the liquid hours when set;
  // not answered at all when serve_contract_details is false.
  bool serve_contract_details = true;
  std::optional<std::string> session_hours_text;
  // Market orders work without filling until released (GatewaySim::hold_market_fills).
  bool hold_market_fills = false;
  // A position per contract month, as at IB: an order for another month than the one held opens
  // a position there (see GatewaySim::month_positions). Off: a fill joins the month held, one
  // position per symbol whatever the month, which lets a test hold "202606" while the client
  // orders its own front month.
  bool positions_per_month = false;
  // What-if orders (placeOrder with whatIf set) place nothing: they are answered with an openOrder
  // whose orderState carries the initial margin of the order (this figure per contract, in USD;
  // by default the bridge's own table), or, with refuse_what_if, with error 201 alone.
  std::map<std::string, double> what_if_margins = {
      {"MNQ", 5400.0}, {"MES", 2974.0}, {"NQ", 54000.0}, {"ES", 25000.0}};
  bool refuse_what_if = false;
  // Held besides the futures and listed by every account download after their positions.
  std::vector<ForeignHolding> foreign_holdings;

  // Echo every decoded request, fill and connection event as one line to this stream (nullptr:
  // silent): a short summary per request, or every named field with log_full_requests.
  std::FILE* log_stream = nullptr;
  bool log_full_requests = false;
};

// Storm mode: `frames` last-price ticks for `req_id` written as fast as the socket takes them,
// then the marker: an informational error (-1, 2104, "<marker_text>"), which a client logs.
struct StormOptions {
  long req_id = 100;
  long long frames = 100000;
  double start_price = 21050.25;
  std::string marker_text = "storm done";
};

}  // namespace quillon::sim
