// The constant tables of the four tradable CME index futures and of the strategies' close times.
// Looked up by exact, case-sensitive symbol; each caller decides what a missing key means.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "config/settings.h"

namespace quillon {

struct ContractSpec {
  std::string_view symbol;
  std::string_view sec_type;
  std::string_view exchange;
  std::string_view currency;
  std::string_view multiplier;  // text, as the broker's Contract record takes it
};

inline constexpr std::array<ContractSpec, 4> CONTRACT_SPECS = {{
    {"MNQ", "FUT", "CME", "USD", "2"},
    {"MES", "FUT", "CME", "USD", "5"},
    {"NQ", "FUT", "CME", "USD", "20"},
    {"ES", "FUT", "CME", "USD", "50"},
}};

// Stop distance multipliers: normal signals, and event signals ("unit" "8b_event").
inline constexpr double STOP_MULT_NORMAL = 1.0;
inline constexpr double STOP_MULT_EVENT = 0.75;

// All four contracts trade in steps of a quarter point.
inline constexpr double TICK_SIZE = 0.25;

inline constexpr std::string_view DEFAULT_CLOSE_ET = "15:59:00";

// nullptr when the symbol is not described (the contract is then not enabled).
const ContractSpec* find_contract_spec(std::string_view symbol);

// Initial margin of one contract in USD; 0.0 for a symbol outside the table.
double initial_margin(std::string_view symbol);

// 20-period ATR fallback in index points; nullopt for a symbol outside the table.
std::optional<double> atr20_fallback(std::string_view symbol);

// The built-in STRATEGY_CLOSE_ET, in its order.
CloseTimeTable builtin_strategy_close_et();

}  // namespace quillon
