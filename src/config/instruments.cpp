/*
 * Holds the margin and ATR tables and answers lookups in them and in the contract table by
 * scanning for an exact symbol match. It also builds the default list of strategy close times.
 */
#include "config/instruments.h"

namespace quillon {
namespace {

struct SymbolValue {
  std::string_view symbol;
  double value;
};

constexpr std::array<SymbolValue, 4> INITIAL_MARGIN = {{
    {"MNQ", 5400.0},
    {"MES", 2974.0},
    {"NQ", 54000.0},
    {"ES", 25000.0},
}};

constexpr std::array<SymbolValue, 4> ATR20_FALLBACK = {{
    {"MNQ", 474.0},
    {"MES", 104.4},
    {"NQ", 474.0},
    {"ES", 87.7},
}};

std::optional<double> lookup(const std::array<SymbolValue, 4>& table, std::string_view symbol) {
  for (const auto& row : table) {
    if (row.symbol == symbol) return row.value;
  }
  return std::nullopt;
}

}  // namespace

const ContractSpec* find_contract_spec(std::string_view symbol) {
  // Iterating by reference matters: the returned pointer must address the constant table's own
  // row, not a loop copy.
  for (const auto& spec : CONTRACT_SPECS) {
    if (spec.symbol == symbol) return &spec;
  }
  return nullptr;
}

double initial_margin(std::string_view symbol) {
  // A missing symbol becomes 0.0 here, whereas atr20_fallback passes the absence on to its caller.
  return lookup(INITIAL_MARGIN, symbol).value_or(0.0);
}

std::optional<double> atr20_fallback(std::string_view symbol) {
  return lookup(ATR20_FALLBACK, symbol);
}

CloseTimeTable builtin_strategy_close_et() {
  CloseTimeTable table;
  for (const char* id : {"p96", "p98", "p112", "p114", "p115", "p120", "p121e"}) {
    table.emplace_back(id, json::Value(DEFAULT_CLOSE_ET));
  }
  return table;
}

}  // namespace quillon
