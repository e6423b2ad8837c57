// The session-hours book on its own: which contracts are asked for on a day, on a new connection
// and when the date moves on; the hours kept; the line for details that never came.
#include "broker/session_hours_book.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

using Requests = std::vector<std::pair<long, std::string>>;

tws::ContractSessionDetails details(const std::string& sym, const std::string& liquid) {
  tws::ContractSessionDetails d;
  d.symbol = sym;
  d.timeZoneId = "US/Central";
  d.tradingHours = "t " + liquid;
  d.liquidHours = liquid;
  return d;
}

TEST(SessionHoursBook, OnceADayPerContractAndAgainOnANewConnectionUntilAnswered) {
  SessionHoursBook book({"MNQ", "XYZ", "ES"});
  // A symbol without a description is skipped; its index stays used up.
  EXPECT_EQ(book.due("20261127", true), (Requests{{6000, "MNQ"}, {6002, "ES"}}));
  EXPECT_TRUE(book.has_request(6000) && book.has_request(6002) && !book.has_request(6001));
  EXPECT_TRUE(book.due("20261127", false).empty());  // asked today
  EXPECT_TRUE(book.on_details(6000, details("MNQ", "a")));
  EXPECT_FALSE(book.on_details(6001, details("XYZ", "a")));
  EXPECT_EQ(book.on_end(6000), std::nullopt);
  EXPECT_EQ(book.on_end(6002),
            "No contract details of ES came from IB: its end-of-day exits keep the strategy's "
            "close");
  // A new connection the same day asks only for what was not answered.
  EXPECT_EQ(book.due("20261127", true), (Requests{{6002, "ES"}}));
  EXPECT_TRUE(book.due("20261127", false).empty());
  // The next day, both again; the hours kept until new ones come.
  EXPECT_EQ(book.due("20261130", false), (Requests{{6000, "MNQ"}, {6002, "ES"}}));
  ASSERT_TRUE(book.hours("MNQ").has_value());
  EXPECT_EQ(book.hours("MNQ")->liquid, "a");
  EXPECT_TRUE(book.on_details(6000, details("MNQ", "b")));
  EXPECT_EQ(book.hours("MNQ")->liquid, "b");
  EXPECT_EQ(book.hours("MNQ")->trading, "t b");
  EXPECT_EQ(book.hours("MNQ")->zone, "US/Central");
  EXPECT_EQ(book.hours("ES"), std::nullopt);
}

}  // namespace
}  // namespace quillon
