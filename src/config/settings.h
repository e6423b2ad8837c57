// Settings read once from the environment at start-up, and the constant instrument tables.
// Written before the reader thread exists and never changed afterwards, so both threads read
// them without locking.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/json.h"
#include "tws/protocol_offer.h"

namespace quillon {

// A malformed numeric setting: start-up fails with exit status 1.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Strategy id to its New York close time. The value is normally text "HH:MM:SS", but the catalog
// merge keeps whatever JSON value the service sent, and the end-of-day order fails on it later.
using CloseTimeTable = std::vector<std::pair<std::string, json::Value>>;

// The built-in close-time table, in its order (defined with the other tables in
// config/instruments).
CloseTimeTable builtin_strategy_close_et();

// Where the initial margin of one contract comes from: the bridge's table, or the gateway's answer
// to a what-if order once per trading day and contract (the table until it answers).
enum class MarginSource { Table, Gateway };

struct Settings {
  std::string IB_HOST = "127.0.0.1";
  int IB_PORT = 7497;
  int IB_CLIENT_ID = 1;
  // Which TWS API protocol to offer the gateway: auto (the text protocol 176..193, then the
  // protobuf protocol at 213 when the gateway refuses it), text or protobuf alone.
  tws::ProtocolChoice IB_PROTOCOL = tws::ProtocolChoice::Auto;
  // The account to trade, as the gateway names it ("DU1234567"); unset: the login's only account.
  std::optional<std::string> IB_ACCOUNT;
  double RISK_PCT = 0.01;
  // The largest absolute target position per contract; unset: no fixed cap.
  std::optional<std::int64_t> MAX_POSITION;
  // The day's loss (USD, the gateway's daily P&L) at which only reductions are taken until the
  // trading day ends; unset: none.
  std::optional<double> MAX_DAILY_LOSS;
  // The orders sent in one trading day past which only reductions are taken; unset: none.
  std::optional<std::int64_t> MAX_ORDERS_PER_DAY;
  std::vector<std::string> CONTRACTS = {"MNQ"};
  MarginSource MARGIN_SOURCE = MarginSource::Table;
  // Reconnect after the gateway closes the connection (or stops answering): "1" on, absent or
  // "0" off.
  bool IB_RECONNECT = false;
  // The journal file as given; absent: the default place under the XDG state directory; "off":
  // no journal. journal/journal_path resolves it.
  std::optional<std::string> QUILLON_JOURNAL;
  // Starts as the built-in table; the catalog merge may replace it once, before the session exists.
  CloseTimeTable STRATEGY_CLOSE_ET = builtin_strategy_close_et();
};

// Looks up one environment variable; nullopt when absent.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_environment();

// One environment variable of the bridge. The list below is the only place the variables are
// named: read_settings walks it and `quillon --help` prints it (and the manual page is made from
// that), so what is read and what is documented cannot part.
struct SettingEntry {
  std::string_view name;
  // The default as people read it ("unset" when absence means "none"); reading this text gives
  // the default of Settings.
  std::string_view default_text;
  // One line for the usage text.
  std::string_view meaning;
  // Stores the variable's text into the settings, or throws SettingsError. nullptr for a variable
  // read by another step of start-up (EC2_REST_URL, by the catalog fetch).
  void (*read)(Settings& settings, std::string_view text);
};

// Every variable, in the order they are read.
std::span<const SettingEntry> setting_table();

// Reads every variable of setting_table() that is present, in order. Throws SettingsError naming
// the first malformed one.
Settings read_settings(const EnvLookup& env);

}  // namespace quillon
