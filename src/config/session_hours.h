// An exchange's session hours as IB's contract details give them, in the contract's own time zone
// (tradingHours, liquidHours): "20261127:0830-20261127:1215;20261128:CLOSED", days separated by
// ";", each a date and either CLOSED or one or more ranges separated by ",". A range ends on its
// own date ("0830-20261127:1215") or, in the older form, on the day's date ("0830-1215").
// Pure: text in, wall times out; no clock, no time zone.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// A wall time in the contract's zone, to the minute.
using WallMinutes = std::chrono::time_point<std::chrono::local_t, std::chrono::minutes>;

struct TradingSession {
  WallMinutes open;
  WallMinutes close;
  bool operator==(const TradingSession&) const = default;
};

struct SessionHours {
  std::vector<TradingSession> sessions;         // in the order given
  std::vector<std::chrono::local_days> closed;  // the days marked CLOSED
};

// The hours, or nullopt with `problem` saying what did not read ("day 2 '20261128:9999' has no
// range"). An empty text is no hours (nullopt). A session that closes before it opens is refused.
std::optional<SessionHours> parse_session_hours(std::string_view text, std::string& problem);

}  // namespace quillon
