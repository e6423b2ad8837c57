/*
 * Checks a portfolio line against the instrument table's row for its symbol, comparing security
 * type and exchange. A line that fits, or whose symbol has no row, keeps the default `counted =
 * true` and empty texts; a mismatch gets both texts, which foreign_line_diagnostic puts into a
 * sentence. The instrument text is also the key ForeignInstruments remembers, so changing its
 * wording changes which lines count as the same instrument.
 */
#include "account/portfolio_filter.h"

#include <cstdio>
#include <string_view>

#include "config/instruments.h"

namespace quillon {

namespace {

// IB named CME's electronic market GLOBEX until 2022; a gateway may still name an index future's
// exchange so.
bool same_exchange(std::string_view named, std::string_view table) {
  // The alias works one way: GLOBEX passes for a CME row, while a row of another exchange needs
  // its exact name.
  return named == table || (table == "CME" && named == "GLOBEX");
}

// Prints without trailing zeros, 100.0 as "100"; the longest result, 22 characters, fits the
// buffer.
std::string number_text(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

std::string instrument_text(const tws::Contract& c, const std::string& exchange) {
  std::string text = c.symbol + " " + (c.secType.empty() ? "?" : c.secType);
  if (!c.lastTradeDateOrContractMonth.empty()) text += " " + c.lastTradeDateOrContractMonth;
  // An empty right, "?" or "0" means no option, so no strike is printed.
  const bool option = !c.right.empty() && c.right != "?" && c.right != "0";
  if (option) text += " " + number_text(c.strike) + " " + c.right;
  if (!exchange.empty()) text += " on " + exchange;
  if (c.conId != 0) text += " (conId " + std::to_string(c.conId) + ")";
  return text;
}

}  // namespace

PortfolioLine classify_portfolio_line(const tws::Contract& contract) {
  PortfolioLine line;
  const ContractSpec* row = find_contract_spec(contract.symbol);
  if (row == nullptr) return line;
  // A portfolio line names its exchange as the primary exchange; a contract built elsewhere may
  // carry it as the exchange.
  const std::string& exchange =
      contract.exchange.empty() ? contract.primaryExchange : contract.exchange;
  const bool type_fits = contract.secType.empty() || contract.secType == row->sec_type;
  const bool exchange_fits = exchange.empty() || same_exchange(exchange, row->exchange);
  if (type_fits && exchange_fits) return line;
  line.counted = false;
  line.instrument = instrument_text(contract, exchange);
  line.traded = contract.symbol + " future on " + std::string(row->exchange);
  return line;
}

std::string foreign_line_diagnostic(const PortfolioLine& line, double position) {
  return "Portfolio line " + line.instrument + " is not the " + line.traded +
         " that the bridge trades: its position " + number_text(position) +
         " is left out of positions and trading";
}

bool ForeignInstruments::first_report(const std::string& instrument) {
  std::lock_guard guard(_lock);
  // The insert both tests and remembers, so two threads cannot both get true for one instrument.
  return _reported.insert(instrument).second;
}

}  // namespace quillon
