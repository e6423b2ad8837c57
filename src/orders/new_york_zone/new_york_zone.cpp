// The time-zone module: America/New_York through date/tz and the system's IANA database.
#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>

#include "orders/new_york_zone/new_york_zone_abi.h"

namespace {

// Cuts the text to leave room for the final NUL; a null or zero-sized buffer is left alone.
void copy_out(const std::string& text, char* buffer, unsigned long size) {
  if (buffer == nullptr || size == 0) return;
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int quillon_new_york_close_utc(
    long long utc_now_seconds, int hour, int minute, int second, char* out, unsigned long out_size,
    char* error, unsigned long error_size) {
  using namespace std::chrono;
  try {
    const date::time_zone* zone = date::locate_zone("America/New_York");
    const auto local_now = zone->to_local(sys_seconds{seconds{utc_now_seconds}});
    // The day is taken in local time: at 02:00 UTC New York is still on the previous date, and the
    // close belongs to that date.
    const auto today = floor<days>(local_now);
    const auto close_local = today + hours{hour} + minutes{minute} + seconds{second};
    // Without a choice, to_sys throws for a wall time that is skipped or repeated.
    const auto close_utc = zone->to_sys(close_local, date::choose::earliest);
    const std::string text = date::format("%Y%m%d-%H:%M:%S", close_utc);
    // The text has 17 characters, so a size of 17 is refused: the NUL needs one more, and a cut
    // time must not pass as a result.
    if (out == nullptr || out_size <= text.size()) {
      copy_out("result buffer too small", error, error_size);
      return 0;
    }
    copy_out(text, out, out_size);
    return 1;
  } catch (const std::exception& e) {
    copy_out(e.what(), error, error_size);
  } catch (...) {
    copy_out("unknown failure", error, error_size);
  }
  return 0;
}
