// The position book: the positions the gateway reported, per symbol and contract month (the gateway
// keeps a position per month: on roll day the expiring and the new month can both be reported),
// the symbols whose reported position is no number, and the orders in flight (orders/in_flight.h).
// One lock for all three, so that a signal's snapshot of a symbol and a portfolio update's settle
// are each one step. Lock: its own mutex `_lock`; nothing is called while it is held. Written by
// the reader thread (portfolio, execution, order status and error reports) and by the main thread
// (orders sent, and orders that did not go out); read by the main thread (signals) and the reader
// (open orders).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orders/in_flight.h"

namespace quillon {

class PositionBook {
 public:
  // What a signal needs to know of `sym`, read in one step.
  struct Snapshot {
    std::int64_t reported = 0;              // the reported position, 0 before any report
    bool unknown = false;                   // the last report was no number: signals are refused
    std::optional<std::int64_t> in_flight;  // the target of orders in flight, if any
    // The contract month ("YYYYMM") the reported position is held in, the earliest when several
    // months hold one; nullopt when none is held or the gateway named no month.
    std::optional<std::string> held_month;
  };
  Snapshot snapshot(const std::string& sym) const;

  // A portfolio update whose position is no number: the last known position stays.
  void mark_unknown(const std::string& sym);
  // A sane position from a portfolio update, for the contract month `month` ("YYYYMM", or "" when
  // the gateway named none). A symbol's reported position is the sum over its months. True when
  // `sym` was unknown until now.
  bool settle(const std::string& sym, std::int64_t position, const std::string& month = "");
  // Every reported position, the months of a symbol summed, in ascending byte order of the symbol
  // ("ES", "MES", "MNQ", "NQ").
  std::vector<std::pair<std::string, std::int64_t>> positions() const;
  // The end of the account download (accountDownloadEnd): the gateway has reported every position
  // it holds. Account values may come before the positions, so that until then a signal would be
  // computed from a position that is not known yet. A month the download did not report is held
  // no more (closed while the connection was down, on a day the gateway no longer lists): true
  // when such a month was held until now.
  bool on_download_end();
  // The connection is gone: what changed meanwhile is known only from the next download.
  void forget_download();
  bool positions_known() const;

  // Orders about to be sent (see InFlight::on_sent and on_exit_sent).
  void on_sent(const std::string& sym, std::int64_t reported, std::int64_t target, long order_id,
               bool buy, double quantity = 0.0);
  void on_exit_sent(const std::string& sym, long order_id, bool buy, bool transmits = false);
  // Reports about orders (see InFlight).
  void on_execution(long order_id, double shares, const std::string& exec_id = {});
  void on_order_status(long order_id, const std::string& status, double filled);
  void on_order_dead(long order_id);
  void on_orders_dead(std::span<const long> order_ids);
  bool tracks(long order_id) const;

  // A reconnection's check of the orders in flight (see InFlight::begin_check): armed before the
  // reconnection's requests go out; the open orders it lists, the end of that list and the end of
  // the month's executions come from the reader thread. The check runs once both lists have
  // ended; the end that completes them returns the orders lost in the disconnection (else none).
  void begin_reconnection_check();
  void on_open_order(long order_id);
  std::vector<long> on_open_orders_end();
  std::vector<long> on_executions_end();

 private:
  mutable std::mutex _lock;
  // The reported position of each symbol by contract month. Entries are never removed.
  std::map<std::string, std::map<std::string, std::int64_t>> _open_positions;
  // The sum of a symbol's months; under `_lock`.
  std::int64_t _reported(const std::string& sym) const;
  std::set<std::string> _unknown_positions;
  InFlight _in_flight;
  bool _positions_known = false;
  // (symbol, month) settled since the connection began: at the download's end, the others are 0.
  std::set<std::pair<std::string, std::string>> _settled_in_download;
  // While a reconnection's check is armed: which of its two lists have ended.
  bool _checking = false;
  bool _open_orders_ended = false;
  bool _executions_ended = false;

  std::vector<long> _end_check_if_complete();
};

}  // namespace quillon
