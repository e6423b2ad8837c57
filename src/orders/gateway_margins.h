// The initial margins the gateway gave (MARGIN_SOURCE=gateway): one what-if order for one contract
// of each enabled symbol's front month, once per trading day and contract, answered by an
// openOrder whose orderState carries the margin figures and places nothing. Until a symbol's first
// answer, and whenever its day's answer cannot be had (no answer within WHAT_IF_ANSWER_LIMIT, an
// error, no usable figure), the bridge's table stands for it; a signal never waits for an answer.
// The what-if order is no order of the bridge: only this book knows its ID.
// Lock: its own mutex `_lock` guards every field; nothing is called while it is held. due/asked/
// expire on the session's watch thread, on_answer/on_error/on_connection_closed on the reader
// thread, margins() on the main thread (sizing, the readiness gate) and the reader thread (the
// account refresh). It does no I/O: each event answers with the lines its caller writes.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/validation.h"
#include "orders/order_types.h"
#include "tws/records.h"

namespace quillon {

// How long a what-if order may go unanswered before the table stands in for its figure.
inline constexpr double WHAT_IF_ANSWER_LIMIT = 10.0;  // seconds

// What an event changed for one symbol, for the host and the diagnostics.
struct MarginNews {
  enum class Line {
    None,      // a diagnostic only
    Fallback,  // the table stands in from now: one "error" status line
    Back,      // the gateway's figure is in use again after a fallback: one status line
  };
  Line line = Line::None;
  std::string symbol;  // the contract the line is about
  std::string text;
  // The figure in use changed: readiness is judged again.
  bool changed = false;
};

class GatewayMargins {
 public:
  // `symbols`: the enabled symbols (a symbol listed twice is asked once).
  explicit GatewayMargins(const std::vector<std::string>& symbols);
  GatewayMargins(const GatewayMargins&) = delete;
  GatewayMargins& operator=(const GatewayMargins&) = delete;

  // The figures in use: the gateway's where it answered, the table's for the rest.
  Margins margins() const;

  // The symbols to ask now for trading day `day` and their front month `month_of(sym)`
  // ("YYYYMM..."): those with no outcome for that day and month and no ask under way.
  template <typename MonthOf>
  std::vector<std::string> due(std::chrono::sys_days day, MonthOf month_of) const {
    std::vector<std::string> out;
    std::lock_guard guard(_lock);
    for (const auto& [sym, entry] : _entries) {
      if (entry.pending) continue;
      if (entry.decided_day == day && entry.decided_month == month_of(sym)) continue;
      out.push_back(sym);
    }
    return out;
  }
  // The what-if order `order_id` for `sym` is about to go out (recorded first, so that no answer
  // can come before it); `now`: monotonic seconds.
  void asked(const std::string& sym, long order_id, std::chrono::sys_days day,
             const std::string& month, double now);
  // No what-if order can be sent for `sym` on this connection (`why`): the table stands in for the
  // day and month, as after a failed ask.
  MarginNews cannot_ask(const std::string& sym, std::chrono::sys_days day, const std::string& month,
                        const std::string& why);
  // It did not go out (our client refused it): asked again at the next look.
  void not_sent(long order_id);
  // One of the what-if orders of this process, answered or not: no report about it is an order's.
  bool owns(long order_id) const;

  // The gateway's answer: the figure, or the table with the reason. nullopt for an ID not owned,
  // or an answer to an ask that a newer one replaced.
  std::optional<MarginNews> on_answer(long order_id, const tws::OrderState& state);
  // A gateway error about a what-if order; warnings leave the ask waiting.
  std::optional<MarginNews> on_error(long order_id, int code, const std::string& text);
  // Asks unanswered for WHAT_IF_ANSWER_LIMIT by `now` (monotonic seconds).
  std::vector<MarginNews> expire(double now);
  // The connection is gone: its answers will not come; the next connection asks again.
  void on_connection_closed();

 private:
  struct Entry {
    double table = 0.0;
    std::optional<double> gateway;  // the figure in use, when the gateway's
    bool told_fallback = false;     // the host heard that the table stands in
    // The trading day and contract month of the last outcome (figure or fallback).
    std::optional<std::chrono::sys_days> decided_day;
    std::string decided_month;
    // The ask under way, if any.
    bool pending = false;
    long order_id = 0;
    std::chrono::sys_days asked_day{};
    std::string asked_month;
    double asked_at = 0.0;
  };
  // The outcome of the ask of `entry`: the figure or the reason the table stands in.
  MarginNews _decide(const std::string& sym, Entry& entry, std::optional<double> figure,
                     const std::string& why);
  // The entry whose latest ask is `order_id`, or nullptr.
  Entry* _asking(long order_id, std::string* sym);

  mutable std::mutex _lock;
  std::map<std::string, Entry> _entries;
  std::set<long> _ids;  // every what-if order ID of this process
};

}  // namespace quillon
