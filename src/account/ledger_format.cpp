// Pure pieces of the account ledger (see ledger_format.h).
#include "account/ledger_format.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "host/ascii.h"

namespace quillon {

UtcMicros month_start(UtcMicros now) {
  // floor rounds towards the earlier day even for times before 1970, where a plain duration_cast
  // would round towards zero.
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(now)};
  return UtcMicros{std::chrono::sys_days{date.year() / date.month() / std::chrono::day{1}}};
}

std::string month_start_filter_time(UtcMicros now) {
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(now)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u01-00:00:00", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()));
  return text;
}

std::string fill_timestamp(UtcMicros now) {
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day date{day};
  // `day` is floored from `now`, so the difference lies in [0, 24 h) and splits into clock fields
  // without a sign.
  const std::chrono::hh_mm_ss time{now - day};
  const auto micros = static_cast<long>(time.subseconds().count());
  char text[48];
  int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld",
                        static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                        static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                        static_cast<long>(time.minutes().count()),
                        static_cast<long>(time.seconds().count()));
  std::string out(text, static_cast<std::size_t>(n));
  // `out` already owns the first part, so `text` can be reused. The zero padding matters: 120
  // microseconds must give ".000120", not ".120".
  if (micros != 0) {
    std::snprintf(text, sizeof text, ".%06ld", micros);
    out += text;
  }
  out += "+00:00";
  return out;
}

std::optional<double> parse_decimal(std::string_view text) {
  text = ascii::trim(text);
  bool negative = false;
  // The sign is taken off here because from_chars accepts no leading '+'. It does accept '-', so
  // without the second check "+-1" would pass as -1.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
    // A second sign ("+-1") is not a number.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed: "12abc" stops after "12". With no number at all, ptr stays at
  // the start, which also differs from `end` since the text is not empty.
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // A valid number beyond the range of a double: it becomes infinity or zero, as a real would.
    const std::string copy(text);
    // from_chars leaves `value` unchanged when out of range, so strtod, which needs the terminated
    // copy, supplies it: "1e400" gives infinity, "1e-400" gives 0.
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace quillon
