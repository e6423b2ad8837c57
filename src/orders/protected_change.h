// Protected changes (PROTECT_CHANGES=1): a change of a held position that leaves a position gets
// a stop and an end-of-day exit of its own once its market order has filled, since the stop is
// measured from that fill. The change's signal fixes the terms (ATR distance, close, order IDs);
// this book keeps them until the change order's reports say it filled, and hands them out once.
// Threads: the main thread expects a protection before it sends the change order and drops the
// symbol's protection at its next change; the reader thread feeds the change order's executions
// and statuses and places the exits it is handed (then says so with `placed`).
// Lock: its own mutex `_lock` guards every field; nothing is called while it is held. A change
// that meets its symbol's exits being sent waits on `_placed` (with the lock released) for the
// two placeOrder calls, so that the exits it cancels are the ones the gateway has.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "orders/order_types.h"
#include "tws/records.h"

namespace quillon {

// The terms of one protected change, fixed when its signal is handled.
struct ChangeProtection {
  std::string symbol;
  tws::Contract contract;  // the month the change trades
  long change_id = 0;      // the change's market order
  long stop_id = 0;        // the IDs taken for the exits with it (change_id + 1, + 2)
  long eod_id = 0;
  std::int64_t before = 0;       // the position the change starts from (signed)
  std::int64_t change_qty = 0;   // the change order's quantity (positive)
  Side change_side = Side::Buy;  // the change order's side
  double atr = 0.0;              // the signal's ATR (or the table's), and its multiplier
  double stop_mult = 1.0;
  tws::Order eod;  // the end-of-day exit, built (condition and all) when the signal was handled;
                   // its side and quantity are set once the position is known
  std::string close_text;  // the strategy's close as the log line shows it
};

// What the reader thread is to do once a change order's end is known.
struct ProtectionDue {
  ChangeProtection terms;
  std::int64_t position = 0;  // the position the change left: what the exits are sized to
  double fill_price = 0.0;    // the change's average fill price: the stop's reference
  double filled = 0.0;        // how much of the change executed (0: nothing, no reference)
};

// "aqp_MNQ_1005": the OCA group of the exits of the protected change 1005 of MNQ.
std::string protected_oca_group(const std::string& symbol, long change_id);
// The change order ID that names `oca_group` for `symbol` ("aqp_MNQ_1005" -> 1005); 0 when the
// group is not one of a protected change of that symbol.
long protected_change_of(const std::string& symbol, const std::string& oca_group);

class ProtectedChanges {
 public:
  // Main thread, before the change order is sent: its reports find the terms.
  void expect(ChangeProtection terms);
  // Main thread, at the next change of `sym`: a protection not handed out yet is dropped (its
  // exits would be sized to a position about to change), and one whose exits are being sent is
  // waited for, so that the book names them when the change cancels the recorded exits. The
  // change order ID of the protection dropped, if any.
  std::optional<long> drop(const std::string& sym);
  // Reader thread: the change order's execution (`shares` at `price`) or status (`status` the
  // record's reading of it, `filled` its cumulative count, `avg_price` its average fill price).
  // When the change order has filled whole, or ended (Cancelled, Inactive, Refused) with a part
  // filled or none, its protection
  // is handed out (once) and its symbol is marked as being sent until `placed`.
  // An execution ID seen before for the order is not counted again (a gateway repeats them).
  std::optional<ProtectionDue> on_execution(long id, double shares, double price,
                                            const std::string& exec_id = {});
  std::optional<ProtectionDue> on_status(long id, OrderStatus status, double filled,
                                         double avg_price);
  // Reader thread: the exits handed out for `sym` have been sent (or not): a change waiting for
  // them goes on.
  void placed(const std::string& sym);

 private:
  struct Pending {
    ChangeProtection terms;
    double executed = 0.0;  // execDetails' shares and their value, to average the fill
    double value = 0.0;
    std::set<std::string> exec_ids;
  };
  // Hands out `it` (under `_lock`).
  ProtectionDue _hand_out(std::map<long, Pending>::iterator it, double filled, double price);

  std::mutex _lock;
  std::condition_variable _placed;
  std::map<long, Pending> _pending;      // by the change order's ID
  std::map<std::string, bool> _sending;  // symbols whose exits are being sent now
};

}  // namespace quillon
