// Which portfolio lines are the bridge's positions. The account download lists every holding, and
// a symbol of the instrument table may name more than one instrument: shares of a stock called
// ES, options on MNQ futures, a future of that name on another exchange. Only the table's futures
// are what the bridge trades; every other instrument of the symbol is left out of the position it
// trades from, the `positions` line and the portfolio P&L, and named once on stderr.
// From updatePortfolio the bridge trusts what the gateway names: the security type, and the
// exchange, which the line carries only as its primary exchange and often leaves empty for
// futures. A field left empty is not held against a line. conId is not compared: the bridge
// never asks which conId each contract month has. Symbols outside the table are not the bridge's
// to trade and pass as they are.
//
// classify_portfolio_line is pure. ForeignInstruments is called by the gateway-event receiver on
// the reader thread (a new one per connection); its `_lock` guards `_reported` for one look-up,
// and nothing is called while it is held.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "tws/records.h"

namespace quillon {

struct PortfolioLine {
  bool counted = true;
  // The instrument as a diagnostic names it, and the key it is remembered by:
  // "ES STK on ARCA (conId 800000001)", "MNQ FOP 20260619 100 C (conId 800000002)".
  std::string instrument;
  // What the bridge trades under the line's symbol: "ES future on CME" (only when not counted).
  std::string traded;
};

PortfolioLine classify_portfolio_line(const tws::Contract& contract);

// The stderr line for a portfolio line left out, with the position it reported.
std::string foreign_line_diagnostic(const PortfolioLine& line, double position);

// The instruments already named on stderr: each is named once per process, since what an
// instrument is does not change across connections and its later updates add nothing.
class ForeignInstruments {
 public:
  // True the first time `instrument` is met.
  bool first_report(const std::string& instrument);

 private:
  std::mutex _lock;
  std::set<std::string> _reported;  // under `_lock`
};

}  // namespace quillon
