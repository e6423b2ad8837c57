// Which portfolio lines count as the bridge's positions, as a table of the contracts IB's
// updatePortfolio carries, and the one diagnostic per instrument left out.
#include "account/portfolio_filter.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

tws::Contract line(const std::string& symbol, const std::string& sec_type,
                   const std::string& primary_exchange = "", int con_id = 0) {
  tws::Contract c;
  c.conId = con_id;
  c.symbol = symbol;
  c.secType = sec_type;
  c.primaryExchange = primary_exchange;
  return c;
}

TEST(PortfolioFilter, OnlyTheTablesFuturesCountUnderItsSymbols) {
  struct Case {
    tws::Contract contract;
    bool counted;
    const char* instrument;  // as named when left out
  };
  tws::Contract option = line("MNQ", "FOP", "", 800000002);
  option.lastTradeDateOrContractMonth = "20260619";
  option.strike = 21000.5;
  option.right = "P";
  tws::Contract named_as_exchange = line("ES", "FUT");
  named_as_exchange.exchange = "EUREX";
  tws::Contract future_with_right_marker = line("MNQ", "FUT");
  future_with_right_marker.right = "?";
  const Case cases[] = {
      // The gateway's usual futures line: exchange left empty.
      {line("MNQ", "FUT"), true, ""},
      {line("MNQ", "FUT", "CME", 770561201), true, ""},
      {line("ES", "FUT", "GLOBEX"), true, ""},
      {future_with_right_marker, true, ""},
      // A record that names no security type is not held against.
      {line("NQ", ""), true, ""},
      {line("ES", "STK", "ARCA", 800000001), false, "ES STK on ARCA (conId 800000001)"},
      {line("ES", "STK"), false, "ES STK"},
      {option, false, "MNQ FOP 20260619 21000.5 P (conId 800000002)"},
      {line("MES", "OPT", "CBOE"), false, "MES OPT on CBOE"},
      {line("NQ", "FUT", "EUREX"), false, "NQ FUT on EUREX"},
      {named_as_exchange, false, "ES FUT on EUREX"},
      // Case-sensitive, as every table look-up: "mnq" is no symbol of the table.
      {line("mnq", "STK"), true, ""},
      // Symbols outside the table are not the bridge's to trade and pass as they are.
      {line("ZN", "FUT", "CBOT"), true, ""},
      {line("AAPL", "STK", "NASDAQ"), true, ""},
  };
  for (const Case& c : cases) {
    const PortfolioLine got = classify_portfolio_line(c.contract);
    EXPECT_EQ(got.counted, c.counted) << c.contract.symbol << " " << c.contract.secType;
    EXPECT_EQ(got.instrument, c.instrument) << c.contract.symbol << " " << c.contract.secType;
  }
}

TEST(PortfolioFilter, TheDiagnosticNamesTheInstrumentWhatIsTradedAndThePosition) {
  const PortfolioLine stock = classify_portfolio_line(line("ES", "STK", "ARCA", 800000001));
  EXPECT_EQ(foreign_line_diagnostic(stock, 100),
            "Portfolio line ES STK on ARCA (conId 800000001) is not the ES future on CME that the "
            "bridge trades: its position 100 is left out of positions and trading");
  const PortfolioLine short_option = classify_portfolio_line(line("MES", "FOP"));
  EXPECT_EQ(foreign_line_diagnostic(short_option, -2.5),
            "Portfolio line MES FOP is not the MES future on CME that the bridge trades: its "
            "position -2.5 is left out of positions and trading");
}

TEST(PortfolioFilter, EachInstrumentIsReportedOnce) {
  ForeignInstruments foreign;
  EXPECT_TRUE(foreign.first_report("ES STK on ARCA (conId 800000001)"));
  EXPECT_FALSE(foreign.first_report("ES STK on ARCA (conId 800000001)"));
  EXPECT_TRUE(foreign.first_report("MNQ FOP 20260619 100 C (conId 800000002)"));
  EXPECT_FALSE(foreign.first_report("ES STK on ARCA (conId 800000001)"));
}

}  // namespace
}  // namespace quillon
