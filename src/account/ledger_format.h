// Pure pieces of the account ledger: the execution filter time of the month query, the "ts" of a
// fill message, and the strict decimal parse of an account value text. No I/O, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/clock.h"

namespace quillon {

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
