// One simulated gateway behind the socket: the connection's protocol state (hello, version,
// startApi, subscriptions), the request log, the paper engine, the price source, the clock and the
// fault switches. It turns client bytes into requests and requests into reply frames in an output
// buffer; the server thread (gateway_sim.cpp) moves bytes between it and the socket.
// Requests are handled in session.cpp, pushed traffic in session_push.cpp.
// Not thread-safe: GatewaySim holds its lock around every call.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gateway_sim/engine.h"
#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/messages.h"
#include "gateway_sim/request_decoder.h"

namespace quillon::sim {

class Session {
 public:
  using Steady = std::chrono::steady_clock;

  explicit Session(SimOptions options);

  // --- connection, driven by the server thread ---
  void attach(int fd);
  int fd() const { return fd_; }
  void drop_connection();  // closes the socket, forgets the connection's subscriptions
  int connections() const { return connections_; }
  int pacing_violations() const { return pacing_violations_; }
  int version() const { return version_; }
  void on_bytes(std::string_view bytes);
  bool has_output() const { return out_pos_ < out_.size(); }
  std::string_view output() const { return std::string_view(out_).substr(out_pos_); }
  void consume_output(std::size_t n);
  void refill(Steady::time_point now);  // storm: tops the output buffer up
  bool close_requested() const { return close_requested_; }
  void request_close() { close_requested_ = fd_ >= 0; }
  void start_timers(Steady::time_point now);
  void on_timer(Steady::time_point now);

  // --- what tests drive ---
  void send(const Message& message);
  void send_raw(const std::string& bytes);
  const std::vector<Request>& log() const { return log_; }
  Engine& engine() { return engine_; }
  const Engine& engine() const { return engine_; }
  void push_tick(const std::string& symbol, double price);
  void push_tick_req(long req_id, double price);
  void start_storm(StormOptions storm);
  bool storm_done() const { return storm_ && storm_sent_ > storm_->frames; }
  void set_clock(UtcTime now);
  void advance_clock(std::chrono::microseconds by);
  UtcTime now() const;
  void close_after_requests(int n) {
    close_after_ = n;
    requests_seen_ = 0;
  }
  void reject_order(std::size_t nth, int code, const std::string& text, bool status_after) {
    rejections_.push_back({orders_seen_ + nth, code, text, status_after});
  }
  void broker_cancel(long order_id);
  bool fill_order(long order_id);
  bool move_stop(long order_id, double aux_price);
  void set_open_orders_reply(OpenOrdersReply reply, std::chrono::milliseconds delay) {
    open_orders_reply_ = reply;
    open_orders_delay_ = delay;
  }
  void add_execution(const std::string& symbol, const std::string& side, double shares,
                     double price, UtcTime time, double realized_pnl, long order_id);
  void drop_orders_then_close(std::size_t first, std::size_t count) {
    drop_from_ = orders_seen_ + first;
    drop_to_ = drop_from_ + count - 1;
  }
  void hold_market_fills(bool held);
  void link_notice(LinkNotice notice);
  bool late_frames_pending() const { return !delayed_.empty(); }
  const std::vector<long>& refused_order_ids() const { return refused_ids_; }
  void set_order_reports_delay(std::chrono::milliseconds delay) { order_reports_delay_ = delay; }
  void answer_version(std::optional<int> version) { answer_version_ = version; }
  void refuse_start(std::optional<StartRefusal> refusal) { options_.refuse_start_api = refusal; }
  void set_what_if_margin(const std::string& symbol, double margin) {
    options_.what_if_margins[symbol] = margin;
  }
  void refuse_what_if(bool refused) { options_.refuse_what_if = refused; }
  void add_other_client_order(SimOrder order);
  void report_other_client(int client_id, long order_id, const std::string& status);
  void fill_for_other_client(const std::string& symbol, const std::string& action, double quantity,
                             int client_id);
  void set_portfolio_delay(std::chrono::milliseconds delay) { options_.portfolio_delay = delay; }
  void set_download_delay(std::chrono::milliseconds delay) {
    options_.download_portfolio_delay = delay;
  }
  // Report faults the soak turns on and off: repeated and late commission reports, split fills.
  void repeat_commission_reports(bool on) { options_.repeat_commission_reports = on; }
  void set_commission_reports_delay(std::chrono::milliseconds delay) {
    commission_reports_delay_ = delay;
  }
  void split_fills(bool on) { engine_.set_split_fills(on); }
  void repeat_executions(bool live, bool listed) {
    options_.repeat_live_executions = live;
    options_.repeat_listed_executions = listed;
  }
  // A hung gateway: what the client sends is read and dropped, and nothing is sent (replies,
  // pushed traffic, the handshake of a client that connects meanwhile) until it is turned off.
  void set_hung(bool hung);
  bool hung() const { return hung_; }
  void log_event(const std::string& text) const { log_line(text); }

 private:
  // What this connection hears of another client's order: only what IB tells every client of
  // the account (the position, the account values and the P&L after a fill), never the order's
  // own reports.
  void apply_other_client(const std::vector<Event>& events);

  struct Delayed {
    Steady::time_point due;
    std::vector<Message> frames;
  };
  struct ReplayStep {
    std::string symbol;  // empty: every instrument
    double price = 0;
  };

  void on_request(Request r);
  std::int64_t now_ms() const;  // the simulator's clock, for the time an error carries
  void handle(const Request& r);
  void on_start_api(const Request& r);
  void on_mkt_data(const Request& r);
  void on_contract_details(const Request& r);
  void on_place_order(const Request& r);
  // A placeOrder with whatIf set: its margins in an openOrder, or error 201; nothing is placed.
  void on_what_if(const Request& r, long id);
  // Whether an order naming `account` ("" for none) is one this login takes: any managed account,
  // or none when it manages only one.
  bool takes_account(const std::string& account) const;
  void on_open_orders(bool all_clients);
  void send_execution(long req_id, const SimExecution& e, bool repeat);
  void on_account_updates(const Request& r);
  void on_executions(const Request& r);
  void apply(std::vector<Event>& events);
  void send_account_download();
  void send_account_values();
  void send_portfolio(const std::string& book);  // a month_positions() key
  std::optional<Message> portfolio_frame(const std::string& book) const;
  bool over_pacing_limit(Steady::time_point now);
  void send_pnl();
  void send_ticks(long req_id, double price);
  // The market data type the account gets for what the client asked (live_data decides).
  int data_type_sent() const;
  void new_price(const std::string& symbol, double price);
  void log_line(const std::string& text) const;
  void fail(const std::string& why);

  SimOptions options_;
  Engine engine_;
  std::vector<Request> log_;
  std::optional<UtcTime> frozen_clock_;
  std::chrono::microseconds clock_offset_{0};  // added to the system clock while not frozen

  // the connection
  int fd_ = -1;
  int connections_ = 0;
  std::string in_;
  std::string out_;
  std::size_t out_pos_ = 0;
  bool hello_done_ = false;
  bool close_requested_ = false;
  int version_ = 0;
  int client_id_ = 0;
  bool account_updates_ = false;
  // The next order ID of another client's order placed by fill_for_other_client: far above any
  // ID a test's client takes, since the engine keys every client's orders by ID.
  long next_other_client_id_ = 1900000000;
  std::vector<long> pnl_ids_;
  std::map<long, std::string> market_data_;        // reqId -> symbol
  std::map<long, std::string> market_data_month_;  // reqId -> the contract month it names
  std::set<std::string> watched_;                  // every symbol a client has subscribed to so far
  int market_data_type_ = 1;
  double volume_ = 0;
  Steady::time_point last_mark_{};

  // faults
  bool hung_ = false;
  std::optional<int> answer_version_;                 // answer_version
  std::chrono::milliseconds order_reports_delay_{0};  // set_order_reports_delay
  std::chrono::milliseconds commission_reports_delay_{0};
  std::deque<Steady::time_point> request_times_;  // within the pacing window
  int pacing_violations_ = 0;
  int close_after_ = 0;
  int requests_seen_ = 0;
  std::vector<OrderRejection> rejections_;  // by the placeOrder count at which each applies
  std::size_t orders_seen_ = 0;
  OpenOrdersReply open_orders_reply_;
  std::chrono::milliseconds open_orders_delay_;
  std::vector<Delayed> delayed_;
  std::vector<long> refused_ids_;  // placeOrders refused before the engine saw them
  std::size_t drop_from_ = 0;      // placeOrder counts dropped unread, then the close (0: none)
  std::size_t drop_to_ = 0;

  // price source
  std::mt19937 rng_;
  Steady::time_point next_tick_{};
  std::vector<ReplayStep> replay_;
  std::size_t replay_pos_ = 0;
  std::optional<StormOptions> storm_;
  long long storm_sent_ = 0;
};

}  // namespace quillon::sim
