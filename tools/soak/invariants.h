// The soak's invariants, judged from what the runner recorded: the host's side (every stdout
// line of every bridge process, the targets it sent, how each process ended) against the
// simulator's own books (orders, executions, positions per contract month) at each checkpoint
// (after every signal, every evening, at the end). Pure: records in, verdicts out, so a tiny
// fixture can prove each check.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gateway_sim/engine.h"
#include "soak/world.h"

namespace quillon::soak {

// One stdout line as the host read it.
struct HostLine {
  int run = 0;     // which bridge process (0, 1, ...)
  UtcTime seen{};  // the simulated time when the host read it
  std::string text;
};

// The simulator's books at one moment, and what the host believed then.
struct Checkpoint {
  UtcTime at{};
  std::string label;           // "signal", "evening", "end"
  bool bridge_up = false;      // a process is running
  bool after_restart = false;  // the first checkpoint since a process start or a reconnect
  std::size_t lines_seen = 0;  // stdout lines read by then (index into Record::stdout_lines)
  bool host_reading = true;    // false while the host does not read stdout
  std::vector<sim::SimOrder> open_orders;       // the bridge's client's, working or waiting
  std::map<std::string, sim::Position> months;  // month_positions()
  double sim_realized = 0;                      // the client's realized P&L of this UTC month
  std::optional<long> target;                   // the host's last accepted target
  std::size_t target_line = 0;                  // lines_seen when that target was sent
  std::optional<double> bridge_month_pnl;       // the last account line's realized_pnl_month
  bool bridge_month_pnl_known = false;          // an account line of this process was read
};

struct ProcessEnd {
  int run = 0;
  bool closed_by_host = false;  // shutdown line and end of stdin, not a kill
  std::optional<int> exit_code;
  UtcTime at{};
};

struct HostEvent {  // a fault the host or the broker caused, for the refusal check
  UtcTime at{};
  std::string what;  // "broker-cancel"
  long order_id = 0;
  bool bridge_connected = false;
};

struct Settlement {  // a held month closed by its final settlement
  UtcTime at{};
  std::string book;  // "MNQ 20270319"
  double quantity = 0;
  long target = 0;  // the host's target then
};

struct SignalSent {  // a signal with a target, as the host wrote it
  UtcTime at{};
  std::size_t line = 0;     // stdout lines read when it was written
  bool on_running = false;  // the last readiness line read was `running`, and the host reads
  long target = 0;
  std::string label;
};

struct LinkLoss {  // the gateway had lost IB (1100) from `from` to `to`
  UtcTime from{};
  UtcTime to{};
  std::size_t place_orders_before = 0;  // placeOrders the gateway had read at 1100
  std::size_t place_orders_after = 0;   // and at 1101/1102
};

struct PriceStop {  // the gateway's prices stopped (a broken farm, a competing session)
  UtcTime at{};
  std::size_t line = 0;  // stdout lines read then
  bool bridge_connected = false;
  bool host_reading = true;  // false: the bound runs from when the host reads again
};

struct VersionRefusal {  // a restarted gateway answered the handshakes at a foreign version
  UtcTime at{};
  std::size_t line = 0;
  bool said = false;  // the runner saw a line saying so before it served the bridge again
};

struct OtherFill {  // another client closed the symbol's position
  UtcTime at{};
  double quantity = 0;  // the position it closed
};

struct Record {
  std::string symbol = "MNQ";
  int client_id = 1;
  std::vector<HostLine> stdout_lines;
  std::vector<std::string> stdout_fragments;  // bytes after the last line feed, per process
  std::vector<Checkpoint> checkpoints;
  std::vector<ProcessEnd> ends;
  std::vector<HostEvent> broker_cancels;
  std::vector<long> place_order_ids;    // every placeOrder the gateway read, in order
  std::vector<long> refused_order_ids;  // those the gateway refused (201, then Inactive)
  std::vector<sim::SimOrder> orders;    // the engine's orders at the end
  std::vector<sim::SimExecution> executions;
  std::vector<Settlement> settlements;
  std::vector<SignalSent> signals;
  std::vector<LinkLoss> link_losses;
  std::vector<PriceStop> price_stops;
  std::vector<VersionRefusal> version_refusals;
  std::vector<OtherFill> other_fills;
};

struct Verdict {
  std::string name;
  std::string rule;
  int checks = 0;
  std::vector<std::string> evidence;  // one line per violation
  bool held() const { return evidence.empty(); }
};

std::vector<Verdict> check_invariants(const Record& record);

// The broker's realized P&L of `client_id` in the UTC calendar month of `at`, as the gateway's
// commission reports give it: each execution that closes counts in the month of its own time
// (net of both commissions); an opening execution realizes nothing.
double broker_month_realized(const std::vector<sim::SimExecution>& executions, int client_id,
                             UtcTime at);

// "2027-03-15 13:40:00"
std::string time_text(UtcTime t);

}  // namespace quillon::soak
