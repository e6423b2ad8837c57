#include "orders/eod_condition.h"

#include <dlfcn.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "host/ascii.h"
#include "orders/new_york_zone/new_york_zone_abi.h"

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

// The module is looked for next to the running program first, by its full path: a sanitizer's
// dlopen interceptor hides the program's own run path from the loader. Then by name (the run
// path, LD_LIBRARY_PATH, the system's folders).
void* open_module() {
  std::string first_error;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string path(exe, static_cast<std::size_t>(n));
    path.erase(path.rfind('/') + 1);
    path += QUILLON_NYTIME_MODULE;
    if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    if (const char* why = ::dlerror(); why != nullptr && ::access(path.c_str(), F_OK) == 0) {
      first_error = why;  // it is there but does not load: that is the reason worth telling
    }
  }
  if (void* module = ::dlopen(QUILLON_NYTIME_MODULE, RTLD_NOW | RTLD_LOCAL)) return module;
  const char* why = ::dlerror();
  if (first_error.empty())
    first_error = why != nullptr ? why : "cannot load " QUILLON_NYTIME_MODULE;
  throw CloseTimeError("time zone America/New_York is not available: " + first_error);
}

// The time-zone module is opened on first use rather than linked: the time-zone library and the
// shared C++ runtime it needs cost about 1.5 ms of every start-up, before the first order ID, while
// only the end-of-day order needs New York time (see docs/performance.md). The handle is kept for
// the life of the process. A failed load throws, and the next call tries again.
quillon_new_york_close_utc_fn new_york_close_utc() {
  static const quillon_new_york_close_utc_fn fn = [] {
    void* module = open_module();
    void* symbol = ::dlsym(module, QUILLON_NYTIME_SYMBOL);
    if (symbol == nullptr) {
      throw CloseTimeError("time zone America/New_York is not available: " QUILLON_NYTIME_MODULE
                           " has no " QUILLON_NYTIME_SYMBOL);
    }
    return reinterpret_cast<quillon_new_york_close_utc_fn>(symbol);
  }();
  return fn;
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
  const quillon_new_york_close_utc_fn close_utc = new_york_close_utc();
  const WallTime wall = parse_close_time(close_time_et);
  const long long now_seconds =
      std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  char text[32];
  char error[256] = "";
  if (!close_utc(now_seconds, wall.hour, wall.minute, wall.second, text, sizeof text, error,
                 sizeof error)) {
    throw CloseTimeError("time zone America/New_York is not available: " + std::string(error));
  }
  return text;
}

void load_new_york_zone() {
  // One conversion also reads the zone's rules from the database, which is the other first-use
  // cost.
  (void)eod_condition_time(UtcMicros{}, json::Value("16:00:00"));
}

}  // namespace quillon
