// Whether each traded contract's prices flow: stopped by a data farm the gateway reports broken
// (2103 market data, 2105 historical data, 2157 security definitions), by a competing live session
// of the login (10197) or by a refused market-data request of ours; flowing again with its next
// tick, or for a farm's stop when the gateway reports that farm OK (2104, 2106, 2158). The host
// hears of each contract once per stop and once when it flows again, so that it learns of missing
// prices before an entry is refused for want of one.
// Thread: the reader thread only (error reports and ticks), one connection's reader after the
// other; no lock. Pure: it decides, its caller writes the lines.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillon {

enum class PriceNoticeKind {
  None,     // no notice about the flow of prices
  Stopped,  // the prices of every subscribed contract stopped
  FarmOk,   // a farm is OK again
};

struct PriceNotice {
  PriceNoticeKind kind = PriceNoticeKind::None;
  // For Stopped: the farm notice whose OK ends the stop (0: only ticks end it). For FarmOk: the
  // notice's own code.
  int farm_ok_code = 0;
};

// The gateway error report `code` (request ID -1) as a notice about prices.
PriceNotice price_notice(int code);
// An error for one of our market-data requests that means its prices do not come (200 no such
// contract, 354 not subscribed, ...); false for the notices that data flows delayed or in part.
bool stops_market_data(int code);

class PriceFlow {
 public:
  // The symbols in `symbols` whose prices stop now (those stopped already are not named again);
  // `farm_ok_code` as in PriceNotice.
  std::vector<std::string> stop(const std::vector<std::string>& symbols, int farm_ok_code);
  // The symbols stopped by the farm whose OK notice is `farm_ok_code`: they flow again.
  std::vector<std::string> on_farm_ok(int farm_ok_code);
  // A tick of `sym`: true when its prices had stopped, and flow again now.
  bool on_tick(const std::string& sym) { return _stopped.erase(sym) > 0; }
  bool any_stopped() const { return !_stopped.empty(); }

 private:
  // Stopped symbol -> the farm OK code that ends its stop (0: only a tick).
  std::map<std::string, int> _stopped;
};

// "Prices for MNQ, MES stopped (IB error 2103: ...)" and "Prices for MNQ flow again".
std::string prices_stopped_text(const std::vector<std::string>& symbols, int code,
                                const std::string& text);
std::string prices_flow_text(const std::vector<std::string>& symbols);

}  // namespace quillon
