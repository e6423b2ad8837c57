// Pure pieces of the account ledger: the execution filter time of the month query, the "ts" of a
// fill message, and the strict decimal parse of an account value text. No I/O, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/clock.h"

namespace quillon {

// The first instant of the UTC month that holds `now`: the month of the realized P&L figure.
// 2026-03-31T23:59:59.999999Z gives 2026-03-01T00:00:00Z, 2026-04-01T00:00:00Z gives itself.
UtcMicros month_start(UtcMicros now);

// The start of the UTC month that holds `now`, as the execution filter wants it:
// "YYYYMMDD-00:00:00" (UTC, no zone suffix). Any day of March 2025 gives "20250301-00:00:00".
std::string month_start_filter_time(UtcMicros now);

// ISO 8601 extended UTC time with the offset "+00:00"; six fractional digits only when the
// microsecond is not 0: "2025-03-14T15:04:05+00:00", "2025-03-14T15:04:05.000120+00:00".
std::string fill_timestamp(UtcMicros now);

// A decimal real written as text ("1100000.50", "-3", "1e5", " 12 "); nullopt when the text is not
// one number. White space around the number is allowed, as are "inf" and "nan".
std::optional<double> parse_decimal(std::string_view text);

}  // namespace quillon
