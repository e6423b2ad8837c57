// The soak's world: the same seed gives the same days byte for byte, another seed another world,
// and every world holds what the soak promises (a kill mid-bracket, a restart over the gateway's
// midnight, a closed night, the nightly restarts, the expiry inside the run, the night strategy's
// evenings).
#include "soak/world.h"

#include <date/tz.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "soak/cme_calendar.h"

namespace quillon::soak {
namespace {

int count(const World& w, Act act, const std::string& label = "") {
  return static_cast<int>(std::count_if(w.events.begin(), w.events.end(), [&](const auto& e) {
    return e.act == act && (label.empty() || e.label == label);
  }));
}

TEST(SoakWorld, TheSameSeedGivesTheSameWorldAndAnotherSeedAnother) {
  WorldOptions o;
  o.seed = 7;
  const std::string first = describe_world(make_world(o));
  EXPECT_EQ(first, describe_world(make_world(o)));
  o.seed = 8;
  EXPECT_NE(first, describe_world(make_world(o)));
}

TEST(SoakWorld, EveryWorldHoldsTheFaultsItPromises) {
  for (int days : {2, 5, 21}) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
      WorldOptions o;
      o.seed = seed;
      o.days = days;
      const World w = make_world(o);
      SCOPED_TRACE("days " + std::to_string(days) + " seed " + std::to_string(seed));
      ASSERT_EQ(static_cast<int>(w.days.size()), days);
      EXPECT_TRUE(std::is_sorted(w.events.begin(), w.events.end(),
                                 [](const auto& a, const auto& b) { return a.at < b.at; }));
      EXPECT_EQ(count(w, Act::BridgeKill), 1);
      EXPECT_EQ(count(w, Act::GatewayRestart, "nightly"), days - 1);
      EXPECT_EQ(count(w, Act::GatewayRestart, "over midnight"), 1);
      EXPECT_GE(count(w, Act::BridgeStop), 1);
      EXPECT_EQ(count(w, Act::Evening), days);
      // The bridge is started before every signal it is meant to get, once per stop or kill.
      EXPECT_EQ(count(w, Act::BridgeStart), 1 + count(w, Act::BridgeStop) + 1);
      // The kill follows the entry it interrupts at once.
      const auto kill = std::find_if(w.events.begin(), w.events.end(),
                                     [](const auto& e) { return e.act == Act::BridgeKill; });
      ASSERT_NE(kill, w.events.begin());
      EXPECT_EQ(std::prev(kill)->act, Act::Signal);
      EXPECT_NE(std::prev(kill)->target.value_or(0), 0);
    }
  }
}

TEST(SoakWorld, TheExpiryFallsInsideTheRunWithAShortCarriedIntoIt) {
  for (int days : {5, 21}) {
    WorldOptions o;
    o.days = days;
    const World w = make_world(o);
    // Friday 19 March 2027 is in the run; on it a close goes out before the 09:30 settlement.
    const auto close = std::find_if(w.events.begin(), w.events.end(), [](const auto& e) {
      return e.act == Act::Signal && e.label == "close" && front_month(e.at) == "202706" &&
             e.at < new_york(std::chrono::sys_days{std::chrono::year{2027} / 3 / 19}, 9, 30);
    });
    EXPECT_NE(close, w.events.end()) << "days " << days;
  }
}

// Prices move on CME's hours only: never in the daily break, at a weekend, on a closed holiday or
// after a holiday's halt; at night they do. Holidays are not trading days.
TEST(SoakWorld, PricesMoveOnTheExchangesHoursAroundTheClock) {
  using namespace std::chrono;
  WorldOptions o;
  o.days = 63;
  o.first_day = sys_days{year{2027} / 3 / 22};
  const World w = make_world(o);
  const auto ny = date::locate_zone("America/New_York");
  int night = 0;
  for (const auto& e : w.events) {
    if (e.act != Act::Price) continue;
    const auto local = ny->to_local(floor<seconds>(e.at));
    const sys_days day{floor<days>(local).time_since_epoch()};
    const auto minute = duration_cast<minutes>(local - floor<days>(local)).count();
    const SessionDay s = cme_day(day);
    SCOPED_TRACE(date::format("%F %R", local));
    EXPECT_FALSE(minute >= 17 * 60 && minute < 18 * 60);  // the daily break
    if (minute >= 18 * 60) {
      // The evening opens the next trade date's session: it must have one.
      EXPECT_TRUE(cme_has_session(day + days{1}));
    } else {
      EXPECT_TRUE(cme_has_session(day));
      EXPECT_LT(minute, s.close_minute);
    }
    night += minute < 9 * 60 || minute >= 18 * 60 ? 1 : 0;
  }
  EXPECT_GT(night, 63 * 25);
  for (const auto d : w.days) EXPECT_TRUE(cme_trading_day(d));
  // Good Friday, Memorial Day and Juneteenth (the June expiry) are not trading days; on the
  // expiry's holiday morning the host still closes before the 09:30 settlement.
  const auto in = [&](sys_days d) { return std::count(w.days.begin(), w.days.end(), d) == 1; };
  const sys_days juneteenth{year{2027} / 6 / 18};
  EXPECT_FALSE(in(sys_days{year{2027} / 3 / 26}));
  EXPECT_FALSE(in(sys_days{year{2027} / 5 / 31}));
  EXPECT_FALSE(in(juneteenth));
  EXPECT_TRUE(std::any_of(w.events.begin(), w.events.end(), [&](const auto& e) {
    return e.act == Act::Signal && e.label == "close" && e.at > new_york(juneteenth, 8, 0) &&
           e.at < new_york(juneteenth, 9, 30);
  }));
}

// The faults of the world around the clock: over a quarter each seed holds links lost and back,
// a broken farm or a competing session, another client's close, a close of the bridge while a
// bracket works, entries at night, and exactly one restart that refuses the bridge's version.
TEST(SoakWorld, AQuarterHoldsTheAccountsOwnFaults) {
  for (unsigned seed : {1u, 2u, 3u}) {
    WorldOptions o;
    o.seed = seed;
    o.days = 63;
    const World w = make_world(o);
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_GE(count(w, Act::Link, "lost"), 1);
    EXPECT_EQ(count(w, Act::Link, "lost"), count(w, Act::Link, "back"));
    EXPECT_GE(count(w, Act::Link, "farm") + count(w, Act::Link, "competing"), 1);
    EXPECT_GE(count(w, Act::OtherClose), 1);
    EXPECT_GE(count(w, Act::BridgeStop, "mid-bracket"), 1);
    EXPECT_EQ(std::count_if(w.events.begin(), w.events.end(),
                            [](const auto& e) { return e.refuse_version != 0; }),
              1);
    // Entries at night (02:00-07:00 New York), their stop working in the night.
    EXPECT_GE(count(w, Act::Signal, "night entry"), 10);
  }
}

// The night strategy's evenings: flat at 18:10, an entry between 19:00 and 23:30 New York, no
// other signal before its exit; on the restart over midnight the price goes through the stop
// while the gateway is down (23:55 to 00:10), before midnight.
TEST(SoakWorld, TheNightStrategysBracketWorksIntoTheRestartOverMidnight) {
  using namespace std::chrono;
  const auto ny = date::locate_zone("America/New_York");
  const auto ny_minute = [&](UtcTime t) {
    const auto local = ny->to_local(floor<seconds>(t));
    return duration_cast<minutes>(local - floor<days>(local)).count();
  };
  WorldOptions o;
  o.seed = 3;
  o.days = 21;
  o.first_day = sys_days{year{2027} / 3 / 29};
  const World w = make_world(o);
  int evenings = 0;
  for (std::size_t k = 0; k < w.events.size(); ++k) {
    const WorldEvent& e = w.events[k];
    if (e.act != Act::Signal || e.label != "night-strategy entry") continue;
    ++evenings;
    SCOPED_TRACE(date::format("%F %R", ny->to_local(floor<seconds>(e.at))));
    EXPECT_NE(e.line.find("\"strategy\": \"n23\""), std::string::npos) << e.line;
    EXPECT_GE(ny_minute(e.at), 19 * 60);
    EXPECT_LE(ny_minute(e.at), 23 * 60 + 30);
    const auto close =
        std::find_if(w.events.rbegin() + static_cast<long>(w.events.size() - k), w.events.rend(),
                     [](const auto& c) { return c.act == Act::Signal; });
    ASSERT_NE(close, w.events.rend());
    EXPECT_EQ(close->label, "evening close");
    EXPECT_EQ(ny_minute(close->at), 18 * 60 + 10);
    // Nothing else is signalled until the exit at 23:59 has been released.
    for (std::size_t j = k + 1; j < w.events.size() && ny_minute(w.events[j].at) >= 18 * 60; ++j) {
      EXPECT_NE(w.events[j].act, Act::Signal) << w.events[j].line;
    }
  }
  EXPECT_GE(evenings, 4);  // about 40 % of 20 evenings, weekends aside
  // This seed's restart over midnight (Thursday 8 April, 23:55) comes with the price through the
  // long's stop, one ATR under the entry's price.
  const auto restart = std::find_if(w.events.begin(), w.events.end(), [](const auto& e) {
    return e.act == Act::GatewayRestart && e.label == "over midnight";
  });
  ASSERT_NE(restart, w.events.end());
  EXPECT_EQ(restart->at, new_york(sys_days{year{2027} / 4 / 8}, 23, 55));
  EXPECT_EQ(restart->minutes, 15);
  const auto entry = std::find_if(std::make_reverse_iterator(restart), w.events.rend(),
                                  [](const auto& e) { return e.act == Act::Signal; });
  ASSERT_NE(entry, w.events.rend());
  EXPECT_EQ(entry->label, "night-strategy entry");
  EXPECT_EQ(entry->target, 1);
  const auto priced =
      std::find_if(entry, w.events.rend(), [](const auto& e) { return e.act == Act::Price; });
  ASSERT_NE(priced, w.events.rend());
  EXPECT_LT(restart->price, priced->price - o.atr);
  // The market is back after the gateway: its next price is the night's step at midnight.
  const auto next_price =
      std::find_if(restart, w.events.end(), [](const auto& e) { return e.act == Act::Price; });
  ASSERT_NE(next_price, w.events.end());
  EXPECT_EQ(next_price->at, new_york(sys_days{year{2027} / 4 / 9}, 0, 0));
}

TEST(SoakWorld, FrontMonthAndExpiryFollowTheThirdFriday) {
  using namespace std::chrono;
  struct Case {
    sys_days day;
    const char* front;
  };
  const Case cases[] = {
      {sys_days{year{2027} / 3 / 18}, "202703"},
      {sys_days{year{2027} / 3 / 19}, "202706"},  // the expiry day itself belongs to June
      {sys_days{year{2027} / 12 / 16}, "202712"},
      {sys_days{year{2027} / 12 / 17}, "202803"},
      {sys_days{year{2027} / 1 / 4}, "202703"},
  };
  for (const auto& c : cases) EXPECT_EQ(front_month(UtcTime{c.day} + hours{12}), c.front);
  EXPECT_EQ(expiry_of("202703"), "20270319");
  EXPECT_EQ(expiry_of("202706"), "20270618");
}

}  // namespace
}  // namespace quillon::soak
