// Test access to the private state of QuillonApp: each read takes the state lock, as the
// application's own readers do.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "broker/quillon_app.h"

namespace quillon {

struct QuillonAppProbe {
  static std::optional<double> last_price(QuillonApp& app, const std::string& sym) {
    std::lock_guard guard(app._lock);
    const auto it = app._last_prices.find(sym);
    if (it == app._last_prices.end()) return std::nullopt;
    return it->second;
  }
  static std::map<long, std::string> req_map(QuillonApp& app) {
    std::lock_guard guard(app._lock);
    return app._req_map;
  }
  static std::string account_id(QuillonApp& app) {
    std::lock_guard guard(app._lock);
    return app._account_id;
  }
  static double nlv(QuillonApp& app) {
    std::lock_guard guard(app._lock);
    return app._account_nlv;
  }
  static std::optional<double> month_realized(QuillonApp& app) {
    std::lock_guard guard(app._lock);
    return app._month_realized_pnl;
  }
  static std::map<std::string, std::int64_t> positions(QuillonApp& app) {
    std::lock_guard guard(app._lock);
    return app._open_positions;
  }
};

}  // namespace quillon
