// The gateway's margins as a book: which contracts are due for a what-if order (once per trading
// day and front month), what an answer, an error, a time-out or a closed connection changes, and
// the one line per fallback episode and per return of the gateway's figures.
#include "orders/gateway_margins.h"

#include <gtest/gtest.h>

#include "orders/trading_day.h"

namespace quillon {
namespace {

using namespace std::chrono;

const sys_days DAY1 = sys_days{year{2027} / January / 4};
const sys_days DAY2 = DAY1 + days{1};

auto front(const std::string& month) {
  return [month](const std::string&) { return month; };
}

tws::OrderState answer(const std::string& change) {
  tws::OrderState s;
  s.status = "PreSubmitted";
  s.initMarginChange = change;
  return s;
}

TEST(GatewayMargins, TheTableUntilTheFirstAnswerThenTheGatewaysFigure) {
  GatewayMargins book({"MNQ", "MES", "MNQ"});
  EXPECT_TRUE(book.margins().given.empty());
  EXPECT_EQ(book.due(DAY1, front("20270319")), (std::vector<std::string>{"MES", "MNQ"}));
  book.asked("MNQ", 7, DAY1, "20270319", 100.0);
  // Asked: not due again while it is under way, nor once answered that day.
  EXPECT_EQ(book.due(DAY1, front("20270319")), std::vector<std::string>{"MES"});
  EXPECT_TRUE(book.owns(7));
  EXPECT_FALSE(book.owns(8));
  EXPECT_EQ(book.margins().of("MNQ"), 5400.0);  // the table while it waits

  const std::optional<MarginNews> news = book.on_answer(7, answer("10000.0"));
  ASSERT_TRUE(news);
  EXPECT_EQ(news->line, MarginNews::Line::None);
  EXPECT_TRUE(news->changed);
  EXPECT_EQ(news->text,
            "Initial margin of MNQ from IB Gateway's what-if order 7: 10,000 USD (the table's is "
            "5,400 USD)");
  EXPECT_EQ(book.margins().of("MNQ"), 10000.0);
  EXPECT_EQ(book.margins().of("MES"), 2974.0);
  EXPECT_EQ(book.due(DAY1, front("20270319")), std::vector<std::string>{"MES"});
  // A repeated answer is no news; the ID stays the what-if order's.
  EXPECT_FALSE(book.on_answer(7, answer("10000.0")));
  EXPECT_TRUE(book.owns(7));
  // A new trading day, or a new front month, asks again.
  EXPECT_EQ(book.due(DAY2, front("20270319")), (std::vector<std::string>{"MES", "MNQ"}));
  EXPECT_EQ(book.due(DAY1, front("20270618")), (std::vector<std::string>{"MES", "MNQ"}));
}

TEST(GatewayMargins, OneLinePerFallbackEpisodeAndOneWhenTheGatewaysFiguresReturn) {
  GatewayMargins book({"MNQ"});
  book.asked("MNQ", 1, DAY1, "20270319", 0.0);
  ASSERT_TRUE(book.on_answer(1, answer("10000")));

  // The next day's ask is refused: the table stands in, told once.
  book.asked("MNQ", 2, DAY2, "20270319", 0.0);
  EXPECT_EQ(book.margins().of("MNQ"), 10000.0);  // the last answer while the new ask waits
  EXPECT_FALSE(book.on_error(2, 2109, "Outside Regular Trading Hours"));  // a warning: waits on
  EXPECT_FALSE(book.on_error(2, 2137, "A warning the order table does not list"));
  std::optional<MarginNews> news = book.on_error(2, 201, "Order rejected - reason: no margin");
  ASSERT_TRUE(news);
  EXPECT_EQ(news->line, MarginNews::Line::Fallback);
  EXPECT_TRUE(news->changed);
  EXPECT_EQ(news->text,
            "Initial margin of MNQ from the bridge's table (5,400 USD): IB Gateway's what-if order "
            "2 gave none (error 201: Order rejected - reason: no margin)");
  EXPECT_EQ(book.margins().of("MNQ"), 5400.0);
  EXPECT_TRUE(book.due(DAY2, front("20270319")).empty());  // once per day, failed or not

  // Still none the day after: a diagnostic, no second line.
  const sys_days day3 = DAY2 + days{1};
  book.asked("MNQ", 3, day3, "20270319", 0.0);
  news = book.on_answer(3, answer("1.7976931348623157E308"));
  ASSERT_TRUE(news);
  EXPECT_EQ(news->line, MarginNews::Line::None);
  EXPECT_FALSE(news->changed);
  EXPECT_EQ(news->text,
            "Initial margin of MNQ from the bridge's table (5,400 USD): IB Gateway's what-if order "
            "3 gave none (initMarginChange not computed)");

  // An answer again: one line saying so.
  const sys_days day4 = day3 + days{1};
  book.asked("MNQ", 4, day4, "20270319", 0.0);
  news = book.on_answer(4, answer("12000"));
  ASSERT_TRUE(news);
  EXPECT_EQ(news->line, MarginNews::Line::Back);
  EXPECT_TRUE(news->changed);
  EXPECT_EQ(news->text, "Initial margin of MNQ from IB Gateway again: 12,000 USD");
  EXPECT_EQ(book.margins().of("MNQ"), 12000.0);
}

TEST(GatewayMargins, AnAskUnansweredWithinTheLimitFallsBackAndAClosedConnectionAsksAgain) {
  GatewayMargins book({"MNQ", "MES"});
  book.asked("MNQ", 5, DAY1, "20270319", 100.0);
  book.asked("MES", 6, DAY1, "20270319", 103.0);
  EXPECT_TRUE(book.expire(100.0 + WHAT_IF_ANSWER_LIMIT - 0.001).empty());
  const std::vector<MarginNews> expired = book.expire(100.0 + WHAT_IF_ANSWER_LIMIT);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].line, MarginNews::Line::Fallback);
  EXPECT_FALSE(expired[0].changed);  // the table was in use already
  EXPECT_EQ(expired[0].text,
            "Initial margin of MNQ from the bridge's table (5,400 USD): IB Gateway's what-if order "
            "5 gave none (no answer within 10 s)");
  // Its late answer is no longer waited for.
  EXPECT_FALSE(book.on_answer(5, answer("10000")));
  EXPECT_TRUE(book.owns(5));

  // The connection closes before MES is answered: no verdict, asked again on the next one.
  book.on_connection_closed();
  EXPECT_TRUE(book.expire(1000.0).empty());
  EXPECT_EQ(book.due(DAY1, front("20270319")), std::vector<std::string>{"MES"});
  EXPECT_FALSE(book.on_answer(6, answer("3000")));

  // A connection that cannot carry a what-if order: the table, told once, for the day.
  const MarginNews refused = book.cannot_ask("MES", DAY2, "20270319", "no what-if here");
  EXPECT_EQ(refused.line, MarginNews::Line::Fallback);
  EXPECT_EQ(refused.text,
            "Initial margin of MES from the bridge's table (2,974 USD): no what-if order is sent "
            "(no what-if here)");
  EXPECT_EQ(book.due(DAY2, front("20270319")), std::vector<std::string>{"MNQ"});
  EXPECT_EQ(book.due(DAY2 + days{1}, front("20270319")), (std::vector<std::string>{"MES", "MNQ"}));

  // An ask our client did not send is due again at once.
  book.asked("MES", 9, DAY1, "20270319", 200.0);
  book.not_sent(9);
  EXPECT_EQ(book.due(DAY1, front("20270319")), std::vector<std::string>{"MES"});
}

// CME's day begins at 18:00 New York: an answer of the last microsecond before it is still the
// day's, and the first instant after it is due again (winter UTC-5, summer UTC-4).
TEST(GatewayMargins, ANewTradingDayIsDueFrom1800NewYorkExactly) {
  struct Case {
    sys_days date;
    hours utc_hour;  // 18:00 New York in UTC that day
  };
  for (const Case c : {Case{sys_days{year{2027} / January / 5}, hours{23}},
                       Case{sys_days{year{2027} / July / 6}, hours{22}}}) {
    const UtcMicros boundary = UtcMicros{c.date} + c.utc_hour;
    GatewayMargins book({"MNQ"});
    const sys_days asked_day = trading_day_of(boundary - hours{20}).date;
    book.asked("MNQ", 1, asked_day, "20270319", 0.0);
    ASSERT_TRUE(book.on_answer(1, answer("10000")));
    EXPECT_TRUE(
        book.due(trading_day_of(boundary - microseconds{1}).date, front("20270319")).empty())
        << c.date.time_since_epoch().count();
    EXPECT_EQ(book.due(trading_day_of(boundary).date, front("20270319")),
              std::vector<std::string>{"MNQ"});
  }
}

}  // namespace
}  // namespace quillon
