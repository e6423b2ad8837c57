// Whether each contract's prices flow (see price_flow.h).
#include "broker/price_flow.h"

namespace quillon {

namespace {

std::string joined(const std::vector<std::string>& symbols) {
  std::string text;
  for (const std::string& s : symbols) text += (text.empty() ? "" : ", ") + s;
  return text;
}

}  // namespace

PriceNotice price_notice(int code) {
  switch (code) {
    case 2103:  // market data farm connection is broken
      return {PriceNoticeKind::Stopped, 2104};
    case 2105:  // historical data farm connection is broken
      return {PriceNoticeKind::Stopped, 2106};
    case 2157:  // security definition data farm connection is broken
      return {PriceNoticeKind::Stopped, 2158};
    case 10197:  // no market data during a competing live session: its ticks tell the end
      return {PriceNoticeKind::Stopped, 0};
    case 2104:
    case 2106:
    case 2158:
      return {PriceNoticeKind::FarmOk, code};
    default:
      return {};
  }
}

bool stops_market_data(int code) {
  switch (code) {
    case 10167:  // not subscribed: delayed data is shown instead, and it flows
    case 10090:  // part of the requested data is not subscribed; the rest flows
      return false;
    default:
      return true;
  }
}

std::vector<std::string> PriceFlow::stop(const std::vector<std::string>& symbols,
                                         int farm_ok_code) {
  std::vector<std::string> stopped;
  for (const std::string& sym : symbols) {
    if (_stopped.emplace(sym, farm_ok_code).second) stopped.push_back(sym);
  }
  return stopped;
}

std::vector<std::string> PriceFlow::on_farm_ok(int farm_ok_code) {
  std::vector<std::string> flowing;
  for (auto it = _stopped.begin(); it != _stopped.end();) {
    if (it->second != 0 && it->second == farm_ok_code) {
      flowing.push_back(it->first);
      it = _stopped.erase(it);
    } else {
      ++it;
    }
  }
  return flowing;
}

std::string prices_stopped_text(const std::vector<std::string>& symbols, int code,
                                const std::string& text) {
  return "Prices for " + joined(symbols) + " stopped (IB error " + std::to_string(code) + ": " +
         text + ")";
}

std::string prices_flow_text(const std::vector<std::string>& symbols) {
  return "Prices for " + joined(symbols) + " flow again";
}

}  // namespace quillon
