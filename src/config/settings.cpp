#include "config/settings.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/utf8.h"

namespace quillon {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string quoted(std::string_view text) {
  std::string out;
  json::append_string(out, text);  // keeps the diagnostic on one line whatever the value holds
  return out;
}

// Decimal digits with an optional sign, white space around them allowed, within [min, max].
long long read_whole(std::string_view name, std::string_view raw, long long min = INT_MIN,
                     long long max = INT_MAX) {
  std::string_view text = utf8::trim(raw);
  const std::string_view body =
      !text.empty() && (text[0] == '+' || text[0] == '-') ? text.substr(1) : text;
  if (body.empty()) {
    throw SettingsError(std::string(name) + " must be a whole number, got " + quoted(raw));
  }
  for (char c : body) {
    if (!is_digit(c)) {
      throw SettingsError(std::string(name) + " must be a whole number, got " + quoted(raw));
    }
  }
  if (text[0] == '+') text.remove_prefix(1);  // from_chars takes no plus sign
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || value < min || value > max) {
    throw SettingsError(std::string(name) + " is out of range, got " + quoted(raw));
  }
  return value;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// Decimal notation with an optional sign, fraction and exponent ("0.02", "2e-2", ".5", "5."),
// or nan / inf / infinity in any letter case; white space around it allowed.
double read_real(std::string_view name, std::string_view raw) {
  const std::string_view text = utf8::trim(raw);
  const auto malformed = [&] {
    return SettingsError(std::string(name) + " must be a number, got " + quoted(raw));
  };
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  const std::string_view word = text.substr(pos);
  if (equals_ignoring_case(word, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  std::size_t digits = 0;
  while (pos < text.size() && is_digit(text[pos])) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++digits;
  }
  if (digits == 0) throw malformed();
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    std::size_t exponent_digits = 0;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++exponent_digits;
    if (exponent_digits == 0) throw malformed();
  }
  if (pos != text.size()) throw malformed();
  // Validated above; strtod gives the nearest double, infinity on overflow and 0 on underflow.
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

std::vector<std::string> read_contracts(std::string_view text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    entries.emplace_back(utf8::trim(piece));
    if (comma == std::string_view::npos) return entries;
    start = comma + 1;
  }
}

// Exactly "1" (on) or "0" (off): a switch that steers the bridge's behaviour after a fault is
// not guessed from "yes" or " 1".
bool read_switch(std::string_view name, std::string_view raw) {
  if (raw == "1") return true;
  if (raw == "0") return false;
  throw SettingsError(std::string(name) + " must be 0 or 1, got " + quoted(raw));
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::span<const SettingEntry> setting_table() {
  // Each meaning fits one line of the usage text; README.md and docs/host-protocol.md say more.
  static constexpr SettingEntry table[] = {
      {"IB_HOST", "127.0.0.1", "address of IB Gateway or TWS, taken as it stands",
       [](Settings& s, std::string_view text) { s.IB_HOST = std::string(text); }},
      {"IB_PORT", "7497", "port: Gateway 4001 live, 4002 paper; TWS 7496, 7497",
       [](Settings& s, std::string_view text) {
         s.IB_PORT = static_cast<int>(read_whole("IB_PORT", text));
       }},
      {"IB_CLIENT_ID", "1", "API client ID; keep it the same across restarts",
       [](Settings& s, std::string_view text) {
         s.IB_CLIENT_ID = static_cast<int>(read_whole("IB_CLIENT_ID", text));
       }},
      {"IB_PROTOCOL", "auto", "auto, text (v176..193) or protobuf (v213): what to offer",
       [](Settings& s, std::string_view text) {
         const std::optional<tws::ProtocolChoice> choice = tws::protocolChoiceNamed(text);
         if (!choice) {
           throw SettingsError("IB_PROTOCOL must be auto, text or protobuf, got " + quoted(text));
         }
         s.IB_PROTOCOL = *choice;
       }},
      // An empty account names none; taking the login's first for it would trade where nobody
      // said to.
      {"IB_ACCOUNT", "unset", "account to trade (paper: DU...); needed with several",
       [](Settings& s, std::string_view text) {
         const std::string_view account = utf8::trim(text);
         if (account.empty())
           throw SettingsError("IB_ACCOUNT must name an account, got " + quoted(text));
         s.IB_ACCOUNT = std::string(account);
       }},
      {"RISK_PCT", "0.01", "margin budget as a fraction of net liquidation value",
       [](Settings& s, std::string_view text) { s.RISK_PCT = read_real("RISK_PCT", text); }},
      // A cap below zero means nothing: it is out of range rather than "no trading". Like the other
      // whole numbers it fits a 32-bit signed integer, as the host's documentation promises.
      {"MAX_POSITION", "unset", "largest target position per contract (either side)",
       [](Settings& s, std::string_view text) {
         s.MAX_POSITION = read_whole("MAX_POSITION", text, 0, INT_MAX);
       }},
      // A loss limit must be a number a P&L can reach; a negative one would mean "stop on a
      // profit", and nan would never trigger.
      {"MAX_DAILY_LOSS", "unset", "USD: daily P&L at or below -this: reduce-only today",
       [](Settings& s, std::string_view text) {
         const double value = read_real("MAX_DAILY_LOSS", text);
         if (!(value >= 0.0) || !std::isfinite(value)) {
           throw SettingsError("MAX_DAILY_LOSS must be a finite number of USD at least 0, got " +
                               quoted(text));
         }
         s.MAX_DAILY_LOSS = value;
       }},
      {"MAX_ORDERS_PER_DAY", "unset", "orders sent per trading day, then reduce-only",
       [](Settings& s, std::string_view text) {
         s.MAX_ORDERS_PER_DAY = read_whole("MAX_ORDERS_PER_DAY", text, 0, INT_MAX);
       }},
      {"CONTRACTS", "MNQ", "symbols to trade, comma-separated: MNQ, MES, NQ, ES",
       [](Settings& s, std::string_view text) { s.CONTRACTS = read_contracts(text); }},
      // Exactly one of the two words: a typo must not quietly keep the table.
      {"MARGIN_SOURCE", "table", "table, or gateway: margins from what-if orders",
       [](Settings& s, std::string_view text) {
         if (text == "table") {
           s.MARGIN_SOURCE = MarginSource::Table;
         } else if (text == "gateway") {
           s.MARGIN_SOURCE = MarginSource::Gateway;
         } else {
           throw SettingsError("MARGIN_SOURCE must be table or gateway, got " + quoted(text));
         }
       }},
      {"EC2_REST_URL", "unset", "base URL of the strategy catalog (fetched at start)", nullptr},
      {"IB_RECONNECT", "0", "1: reconnect when the gateway closes or goes silent",
       [](Settings& s, std::string_view text) {
         s.IB_RECONNECT = read_switch("IB_RECONNECT", text);
       }},
      // An empty path names no file; guessing the default for it would hide a broken set-up.
      {"QUILLON_JOURNAL", "unset", "journal file, or off (unset: XDG state directory)",
       [](Settings& s, std::string_view text) {
         if (text.empty()) {
           throw SettingsError("QUILLON_JOURNAL must be a file path or off, got \"\"");
         }
         s.QUILLON_JOURNAL = std::string(text);
       }},
  };
  return table;
}

Settings read_settings(const EnvLookup& env) {
  Settings settings;
  for (const SettingEntry& setting : setting_table()) {
    if (setting.read == nullptr) continue;
    if (auto text = env(setting.name)) setting.read(settings, *text);
  }
  return settings;
}

}  // namespace quillon
