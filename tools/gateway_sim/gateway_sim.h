// A paper IB Gateway on loopback for tests, benchmarks and the demo: the server side of the TWS API
// socket protocol (handshake at 176..213: text frames below 201, binary ids and protobuf family by
// family from there, see version_gates.h; startApi, nextValidId and managedAccounts unasked) in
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
#include "gateway_sim/sim_options.h"
#include "gateway_sim/sim_types.h"

namespace quillon::sim {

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
  std::size_t request_count() const;  // requests().size() without the copy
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
  // Any frame, e.g. an unknown id: from server version 201 with its first field as the binary id
  // and the others as text after it (ERR_MSG in its layout of the version).
  void send_fields(const std::vector<std::string>& fields);
  void send_raw(const std::string& bytes);  // bytes as they are
  void send_unknown_message();              // id 999
  void send_malformed_frame();              // a frame whose payload does not end in NUL
  void send_oversized_length();             // a length prefix above 16 MiB, then nothing
  void close_connection();
  void close_after_requests(int n);  // counted from now; 0 turns it off
  // The daily restart: the client is dropped, nothing listens for `down_for` (a connect is
  // refused), then the same port accepts again. Ends a hang. The account lives on, its working
  // orders with it. With `next_valid_id`, the restarted gateway has lost its count of order IDs:
  // nextValidId (and reqIds) answer that value from then on, even when it is below the ID of an
  // order still working, until an order placed above it moves the count on.
  void restart(std::chrono::milliseconds down_for, std::optional<long> next_valid_id = {});
  bool accepting() const;  // false while restarting
  int restarts() const;
  // A hung gateway (hang(true)) keeps its socket open and answers nothing, not even the
  // handshake of a client that connects meanwhile; hang(false) answers again.
  void hang(bool on = true);
  // Refuses the Nth placeOrder from now (1: the next) as SimOptions::reject_orders does; with
  // `status_after` false the error comes alone, with no Inactive orderStatus after it.
  void reject_order(std::size_t nth, int code, const std::string& text, bool status_after = true);
  // Cancels a working order as the broker would: orderStatus Cancelled, then error 202 (and the
  // same for its children). Unknown or done orders are left alone.
  void broker_cancel(long order_id);
  // Fills a live order at the last price now as if its trigger or time condition had been met
  // (an end-of-day exit at its close, a stop the market went through), its OCA siblings
  // cancelled; also while no client is connected, which then hears nothing of it until it asks.
  // False when the order is not live (unknown, done, or a child whose parent has not filled).
  bool fill_order(long order_id);
  // A person moves a working stop in TWS to `aux_price`: the connected client hears its openOrder
  // and orderStatus with the new price (one not connected hears nothing of it until it lists its
  // open orders). False when the order is unknown, done or no stop.
  bool move_stop(long order_id, double aux_price);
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
  // Should it fill at once, this connection hears what IB tells every client of the account (the
  // position, the account values and the P&L), not the order's own reports.
  void add_other_client_order(SimOrder order);
  // What a master client hears of another client's order `order_id` (an MNQ BUY 1 MKT): its
  // openOrder and an orderStatus `status` ("Submitted", "Cancelled", "Inactive", "Filled"), both
  // with `client_id`; "Filled" adds that client's execDetails and commission report. The order ID
  // is the other client's own, and may be one the connected client uses. Reports only: the
  // engine's orders and the account stay as they are.
  void report_other_client(int client_id, long order_id, const std::string& status);
  // A market order of another client ID (a person in TWS, another program) for `symbol` in the
  // month held, filled at once at the last price: the position changes under this client, which
  // hears the position, account and P&L updates only, and its own orders (a bracket's exits)
  // stay working.
  void fill_for_other_client(const std::string& symbol, const std::string& action, double quantity,
                             int client_id = 99);
  // What the gateway tells its client of its own link to IB's servers (error id -1). Lost: 1100;
  // Restored: 1102 (data kept); RestoredDataLost: 1101, and the connection's market-data, account
  // and P&L subscriptions are dropped as IB drops them, so that nothing flows until the client
  // asks again; TwsBroken: 2110; FarmBroken: 2103 (usfarm); FarmOk: 2104; CompetingSession: 10197
  // (no market data while another session of the login holds it). Ticks already pushed are not
  // stopped by the notices themselves: a test stops pushing them.
  void link_notice(LinkNotice notice);
  // From the next handshake on, the hello is answered with `version` whatever the client offered,
  // as a gateway restarted at another version can (nullopt: min(server_version, the offer) again).
  void answer_version(std::optional<int> version);
  // The openOrder and orderStatus of an order's changes (its placement among them) come `delay`
  // late from now on, after reports sent meanwhile (0: at once); fills are not held back.
  void set_order_reports_delay(std::chrono::milliseconds delay);
  // The IDs of the placeOrders refused by reject_order (or SimOptions::reject_orders), in order.
  std::vector<long> refused_order_ids() const;
  // Frames held back for later (late open-order lists, delayed positions) are still to be sent.
  bool late_frames_pending() const;
  // SimOptions::refuse_start_api from now on (the next startApi): a restarted gateway that finds
  // the client ID still in use (326) refuses the reconnection; nullopt serves it again.
  void refuse_start(std::optional<StartRefusal> refusal);
  // SimOptions::what_if_margins and refuse_what_if from now on (the next what-if order).
  void set_what_if_margin(const std::string& symbol, double margin);
  void refuse_what_if(bool refused = true);
  // SimOptions::portfolio_delay from now on (the next fill's position update).
  void set_portfolio_delay(std::chrono::milliseconds delay);
  // SimOptions::download_portfolio_delay from now on (the next account download).
  void set_download_delay(std::chrono::milliseconds delay);
  // SimOptions::repeat_commission_reports from now on.
  void repeat_commission_reports(bool on);
  // Each live commission report comes `delay` late from now on, after the fill's other reports
  // and what is sent meanwhile (0: with them).
  void set_commission_reports_delay(std::chrono::milliseconds delay);
  // From now on an order of two or more contracts fills in two executions: all but one contract,
  // then the last, each with its own execDetails and commission report.
  void split_fills(bool on);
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
  std::size_t execution_count() const;                      // executions().size() without the copy
  std::map<std::string, Position> positions() const;        // per symbol, the months summed
  std::map<std::string, Position> month_positions() const;  // per "SYMBOL yyyymmdd"
  double net_liquidation() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace quillon::sim
