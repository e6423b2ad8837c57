/*
 * Turns the session hours text into wall times by splitting it in stages: days at ";", the date
 * from the rest at the first ":", ranges at "," and the two ends of a range at "-". The small
 * readers return nullopt for malformed input, and parse_session_hours turns that into a message
 * with the position and text of the day. One bad day refuses the whole text, so a caller never
 * gets partial hours.
 */
#include "config/session_hours.h"

#include <charconv>

namespace quillon {
namespace {

using namespace std::chrono;

// Exactly `n` decimal digits.
std::optional<int> digits(std::string_view text, std::size_t n) {
  // The size check comes first because from_chars is then given exactly n characters to read.
  if (text.size() != n) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + n, value);
  if (ec != std::errc{} || end != text.data() + n) return std::nullopt;
  // from_chars accepts a leading minus, so "-830" would otherwise pass as four digits.
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return value;
}

// "20261127" as a calendar day.
std::optional<local_days> day_of(std::string_view text) {
  const auto all = digits(text, 8);
  if (!all) return std::nullopt;
  // 20261127 splits into 2026, 11 and 27; ok() then refuses days the calendar lacks, such as
  // 20260230.
  const year_month_day ymd{year{*all / 10000}, month{static_cast<unsigned>(*all / 100 % 100)},
                           day{static_cast<unsigned>(*all % 100)}};
  if (!ymd.ok()) return std::nullopt;
  return local_days{ymd};
}

// "1215" as minutes into the day (24:00 allowed, as the end of a day).
std::optional<minutes> time_of(std::string_view text) {
  const auto hhmm = digits(text, 4);
  // 2400 gives 1440 minutes, midnight at the start of the next day; 2401 is refused by the last
  // test.
  if (!hhmm || *hhmm / 100 > 24 || *hhmm % 100 > 59 || *hhmm > 2400) return std::nullopt;
  return minutes{*hhmm / 100 * 60 + *hhmm % 100};
}

// "1215" on `day`, or "20261127:1215".
std::optional<WallMinutes> wall_of(std::string_view text, local_days day) {
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    const auto other = day_of(text.substr(0, colon));
    if (!other) return std::nullopt;
    day = *other;
    text.remove_prefix(colon + 1);
  }
  const auto t = time_of(text);
  if (!t) return std::nullopt;
  return day + *t;
}

// Yields at least one piece, an empty one for empty text. The pieces are views into text and must
// not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<SessionHours> parse_session_hours(std::string_view text, std::string& problem) {
  SessionHours hours;
  if (text.empty()) {
    problem = "no hours given";
    return std::nullopt;
  }
  std::size_t n = 0;
  for (const std::string_view piece : split(text, ';')) {
    // Empty pieces count too, so the number in a message is the position between the semicolons.
    ++n;
    // A trailing ";" leaves an empty piece.
    if (piece.empty()) continue;
    const auto refuse = [&](const char* why) {
      problem = "day " + std::to_string(n) + " '" + std::string(piece) + "' " + why;
      return std::nullopt;
    };
    // Only the first ":" ends the day's date; later ones belong to range ends that carry their own
    // date.
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) return refuse("has no ':'");
    const auto day = day_of(piece.substr(0, colon));
    if (!day) return refuse("has no date YYYYMMDD");
    const std::string_view rest = piece.substr(colon + 1);
    if (rest == "CLOSED") {
      hours.closed.push_back(*day);
      continue;
    }
    for (const std::string_view range : split(rest, ',')) {
      const std::size_t dash = range.find('-');
      if (dash == std::string_view::npos) return refuse("has a range without '-'");
      const auto open = wall_of(range.substr(0, dash), *day);
      const auto close = wall_of(range.substr(dash + 1), *day);
      if (!open || !close) return refuse("has a time that is not HHMM");
      // Equal times pass, giving a session of zero length.
      if (*close < *open) return refuse("has a session that closes before it opens");
      hours.sessions.push_back({*open, *close});
    }
  }
  // Reached with nothing collected when the text holds only separators, such as ";".
  if (hours.sessions.empty() && hours.closed.empty()) {
    problem = "no day given";
    return std::nullopt;
  }
  return hours;
}

}  // namespace quillon
