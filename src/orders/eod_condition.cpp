#include "orders/eod_condition.h"

#include <date/date.h>
#include <date/tz.h>

#include <charconv>
#include <chrono>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "host/ascii.h"

namespace quillon {
namespace {

// Decimal digits with an optional sign, blanks around allowed; nullopt otherwise (or when the
// number does not fit, which is out of range for a wall time anyway).
std::optional<long long> whole_number(std::string_view piece) {
  piece = ascii::trim(piece);
  bool negative = false;
  if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
  }
  if (piece.empty()) return std::nullopt;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long long value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return negative ? -value : value;
}

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// The zone is looked up once; date/tz reads the system's database on that first call. A failed
// lookup throws, and the next call tries again.
const date::time_zone* new_york_zone() {
  static const date::time_zone* const zone = [] {
    try {
      return date::locate_zone("America/New_York");
    } catch (const std::exception& e) {
      throw CloseTimeError("time zone America/New_York is not available: " + std::string(e.what()));
    }
  }();
  return zone;
}

}  // namespace

WallTime parse_close_time(const json::Value& close_time_et) {
  if (!close_time_et.is_string()) {
    throw CloseTimeError("close time is not text: " +
                         std::string(json::kind_name(close_time_et.kind())));
  }
  const std::string& text = close_time_et.as_string();
  std::vector<std::string_view> pieces;
  std::string_view rest = text;
  for (;;) {
    std::size_t colon = rest.find(':');
    pieces.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (pieces.size() != 3) {
    throw CloseTimeError("close time " + quoted(text) + " is not of the form HH:MM:SS");
  }
  long long parts[3];
  for (int i = 0; i < 3; ++i) {
    auto value = whole_number(pieces[static_cast<std::size_t>(i)]);
    if (!value) {
      throw CloseTimeError("close time " + quoted(text) +
                           " has a piece that is not a whole number");
    }
    parts[i] = *value;
  }
  if (parts[0] < 0 || parts[0] > 23 || parts[1] < 0 || parts[1] > 59 || parts[2] < 0 ||
      parts[2] > 59) {
    throw CloseTimeError("close time " + quoted(text) + " is out of range");
  }
  return WallTime{static_cast<int>(parts[0]), static_cast<int>(parts[1]),
                  static_cast<int>(parts[2])};
}

std::string eod_condition_time(UtcMicros now, const json::Value& close_time_et) {
  using namespace std::chrono;
  const date::time_zone* zone = new_york_zone();
  const WallTime wall = parse_close_time(close_time_et);
  const auto local_now = zone->to_local(floor<seconds>(now));
  const auto today = floor<days>(local_now);
  const auto close_local = today + hours{wall.hour} + minutes{wall.minute} + seconds{wall.second};
  // A wall time in the skipped or repeated hour of a transition day takes the earlier instant.
  const auto close_utc = zone->to_sys(close_local, date::choose::earliest);
  return date::format("%Y%m%d-%H:%M:%S", close_utc);
}

void load_new_york_zone() {
  // One conversion also reads the zone's rules, which the lookup alone leaves for first use.
  (void)eod_condition_time(UtcMicros{}, json::Value("16:00:00"));
}

}  // namespace quillon
