// A paper IB Gateway on loopback for tests, benchmarks and the demo: the server side of the TWS API
// socket protocol (handshake at 176..193, startApi, nextValidId and managedAccounts unasked) in
// front of the paper engine (engine.h), with a request log and scriptable faults.
//
// Threads: start() binds 127.0.0.1 on an ephemeral port and runs one server thread that owns the
// socket. Every public method may be called from any thread; each takes the simulator's one lock
// for a short time, queues what the gateway would send and wakes the server thread, which writes
// it. One client is served at a time; the next connection is accepted when it goes away.
// Like a gateway, it keeps the account across connections: engine state (orders, positions,
// executions, prices, the clock) outlives a connection and a restart, and working orders fill
// on price moves while no client is connected. reqOpenOrders lists the open orders of the
// asking client ID, whichever connection placed them; reqAllOpenOrders those of every client.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway_sim/engine.h"
#include "gateway_sim/request_decoder.h"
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

struct OrderRejection {
  std::size_t nth = 0;
  int code = 201;
  std::string text;
};

// A gateway error that answers startApi before the connection is closed.
struct StartRefusal {
  int code = 326;
  std::string text =
      "Unable to connect as the client id is already in use. Retry with a unique "
      "client id.";
};

struct SimOptions {
  int server_version = 193;  // the negotiated version: min(this, the client's maximum)
  long first_order_id = 1;
  std::string accounts = "DU1234567";  // managedAccounts text; the first is the trading account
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
  // is set. Its UTC day is the gateway's day: reqExecutions lists only the executions since its
  // midnight, as IB Gateway lists only the current day's, whatever time the filter names.
  std::optional<UtcTime> clock;
  std::optional<UtcTime> clock_start;
  // Final settlement: at 09:30 New York on a contract's expiry day its position is closed at the
  // last price (realized P&L booked, no execution) and its open orders are cancelled.
  bool settle_at_expiry = false;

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
  // an Inactive orderStatus, as a gateway refuses an order; the engine never sees it.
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
  // When an OCA member fills, its siblings' Cancelled comes before its Filled.
  bool oca_cancel_before_fill = false;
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
  // Market orders work without filling until released (GatewaySim::hold_market_fills).
  bool hold_market_fills = false;
  // A position per contract month, as at IB: an order for another month than the one held opens
  // a position there (see GatewaySim::month_positions). Off: a fill joins the month held, one
  // position per symbol whatever the month, which lets a test hold "202606" while the client
  // orders its own front month.
  bool positions_per_month = false;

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

class GatewaySim {
 public:
  explicit GatewaySim(SimOptions options = {});
  ~GatewaySim();
  GatewaySim(const GatewaySim&) = delete;
  GatewaySim& operator=(const GatewaySim&) = delete;

  // Binds 127.0.0.1 (port 0 picks a free one), starts the server thread, returns the port.
  int start(int port = 0);
  void stop();
  int port() const { return port_; }

  // --- the request log ----------------------------------------------------------------------
  std::vector<Request> requests() const;
  std::vector<Request> requests(const std::string& name) const;
  // Waits until `pred` holds for the log, at most `timeout`. True when it held.
  bool wait_for(const std::function<bool(const std::vector<Request>&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until the log holds at least `count` requests named `name`.
  bool wait_for_requests(const std::string& name, std::size_t count = 1,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool connected() const;
  int connections() const;        // accepted so far
  int pacing_violations() const;  // requests refused with error 100 (max_requests_per_second)
  bool wait_for_connection(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for_disconnect(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  int negotiated_version() const;

  // --- market -------------------------------------------------------------------------------
  // A last-price tick for every subscription of `symbol` (or for request `req_id`'s symbol); the
  // engine sees the new price (stops, limits, price conditions).
  void push_tick(const std::string& symbol, double price);
  void push_tick(long req_id, double price);
  std::optional<double> last_price(const std::string& symbol) const;
  void start_storm(StormOptions storm);
  bool storm_done() const;

  // --- clock --------------------------------------------------------------------------------
  void set_clock(UtcTime now);  // freezes the clock there; releases due time conditions
  // Moves the clock on by `by`, frozen or running (a running one stays running); releases due
  // time conditions and ends the day's orders when it crosses the trading-day end.
  void advance_clock(std::chrono::microseconds by);
  UtcTime now() const;

  // --- faults and scenarios -----------------------------------------------------------------
  void send_error(long id, int code, const std::string& text, const std::string& json = "");
  void send_next_valid_id(long id);
  void send_managed_accounts(const std::string& accounts);
  void send_account_value(const std::string& key, const std::string& value,
                          const std::string& currency);
  void send_fields(const std::vector<std::string>& fields);  // any frame, e.g. an unknown id
  void send_raw(const std::string& bytes);                   // bytes as they are
  void send_unknown_message();                               // id 999
  void send_malformed_frame();   // a frame whose payload does not end in NUL
  void send_oversized_length();  // a length prefix above 16 MiB, then nothing
  void close_connection();
  void close_after_requests(int n);  // counted from now; 0 turns it off
  // The daily restart: the client is dropped, nothing listens for `down_for` (a connect is
  // refused), then the same port accepts again. Ends a hang. The account lives on.
  void restart(std::chrono::milliseconds down_for);
  bool accepting() const;  // false while restarting
  int restarts() const;
  // A hung gateway (hang(true)) keeps its socket open and answers nothing, not even the
  // handshake of a client that connects meanwhile; hang(false) answers again.
  void hang(bool on = true);
  // Refuses the Nth placeOrder from now (1: the next) as SimOptions::reject_orders does.
  void reject_order(std::size_t nth, int code, const std::string& text);
  // Cancels a working order as the broker would: orderStatus Cancelled, then error 202 (and the
  // same for its children). Unknown or done orders are left alone.
  void broker_cancel(long order_id);
  void set_open_orders_reply(OpenOrdersReply reply,
                             std::chrono::milliseconds delay = std::chrono::seconds(2));
  // Orders written just before a connection dropped that the gateway never read: of the
  // placeOrders from now, the `first`-th (1: the next) and the `count` - 1 after it are dropped
  // unread (neither logged nor placed), and the connection is closed after the last of them. The
  // next nextValidId is then below their IDs.
  void drop_orders_then_close(std::size_t first, std::size_t count);
  // While held, market orders work without filling; released, they fill at the last price, also
  // while no client is connected (which then hears nothing of it until it asks).
  void hold_market_fills(bool held);
  // A working order of another client ID (order.client_id), as a bridge started before with
  // another IB_CLIENT_ID left it: listed by reqAllOpenOrders, not by reqOpenOrders of others.
  void add_other_client_order(SimOrder order);
  // SimOptions::repeat_live_executions and repeat_listed_executions from now on.
  void repeat_executions(bool live, bool listed);

  // --- account set-up and observation ---------------------------------------------------------
  void add_position(const std::string& symbol, double quantity, double average_price,
                    const std::string& month = "202606");
  // A past execution, reported by reqExecutions with its commission report.
  void add_execution(const std::string& symbol, const std::string& side, double shares,
                     double price, UtcTime time, double realized_pnl = kUnsetDouble,
                     long order_id = 0);
  std::vector<SimOrder> orders() const;
  std::vector<SimExecution> executions() const;
  std::map<std::string, Position> positions() const;        // per symbol, the months summed
  std::map<std::string, Position> month_positions() const;  // per "SYMBOL yyyymmdd"
  double net_liquidation() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace quillon::sim
