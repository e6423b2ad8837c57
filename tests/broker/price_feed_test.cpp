// The last-price feed on its own: its request map, and ticks at a FakeClock's monotonic time with
// the tick lines it asks for, written out as the host reads them. No socket, no output.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

#include "broker/price_feed.h"

namespace quillon {
namespace {

using Lines = std::vector<std::string>;

class PriceFeedTest : public ::testing::Test {
 protected:
  std::vector<std::pair<long, std::string>> start(std::vector<std::string> contracts) {
    feed_ = std::make_unique<PriceFeed>(std::move(contracts), clock_);
    return feed_->restart();
  }
  void tick_at(double t, long req_id, double price, int field = 4) {
    clock_.set_monotonic(1000.0 + t);
    if (const auto line = feed_->on_tick(req_id, field, price))
      lines_.push_back(json::write(*line));
  }
  // The watch's look at `t`: the held-back lines it writes.
  void look_at(double t) {
    clock_.set_monotonic(1000.0 + t);
    for (const auto& line : feed_->due_ticks()) lines_.push_back(json::write(line));
  }
  // The tick lines asked for since the last call.
  Lines take_lines() { return std::exchange(lines_, {}); }

  FakeClock clock_;
  std::unique_ptr<PriceFeed> feed_;
  Lines lines_;
};

TEST_F(PriceFeedTest, RequestIdsFollowTheIndexInContractsAndSkipUndescribedSymbols) {
  using Map = std::vector<std::pair<long, std::string>>;
  EXPECT_EQ(start({"MNQ", "XYZ", "ES"}), (Map{{100, "MNQ"}, {102, "ES"}}));
  tick_at(0.0, 102, 5001.25);
  // A new connection starts the map again: the old request IDs are no longer known.
  EXPECT_EQ(feed_->restart(), (Map{{100, "MNQ"}, {102, "ES"}}));
  EXPECT_EQ(take_lines().size(), 1u);
  tick_at(0.0, 101, 5001.25);
  EXPECT_TRUE(take_lines().empty());
}

TEST_F(PriceFeedTest, OneTickLinePerSecondCarryingThePriceThatOpenedTheWindow) {
  start({"MNQ"});
  tick_at(0.0, 100, 19874.75);
  tick_at(0.4, 100, 19875.0);
  tick_at(0.999, 100, 19875.25);
  tick_at(1.0, 100, 19875.5);
  tick_at(1.5, 100, 19876.0);
  EXPECT_EQ(take_lines(), (Lines{R"({"type": "tick", "contract": "MNQ", "price": 19874.75})",
                                 R"({"type": "tick", "contract": "MNQ", "price": 19875.5})"}));
  EXPECT_EQ(feed_->last_price("MNQ"), 19876.0);
}

TEST_F(PriceFeedTest, TicksThatAreNotQualifyingLastPricesAreIgnored) {
  start({"MNQ"});
  struct Case {
    const char* what;
    long req_id;
    int field;
    double price;
  };
  for (const Case& c :
       {Case{"bid tick", 100, 1, 19874.75}, Case{"last size", 100, 5, 3.0},
        Case{"delayed bid", 100, 66, 19874.75}, Case{"delayed ask", 100, 67, 19874.75},
        Case{"delayed last size", 100, 71, 3.0}, Case{"delayed close", 100, 75, 19874.75},
        Case{"zero price", 100, 4, 0.0}, Case{"negative price", 100, 4, -1.0},
        Case{"zero delayed price", 100, 68, 0.0}, Case{"NaN", 100, 4, std::nan("")},
        Case{"infinity", 100, 68, INFINITY}, Case{"unset", 100, 4, tws::UNSET_DOUBLE},
        Case{"unknown request", 101, 4, 19874.75},
        Case{"delayed, unknown request", 101, 68, 19874.75}}) {
    tick_at(0.0, c.req_id, c.price, c.field);
    EXPECT_TRUE(take_lines().empty()) << c.what;
    EXPECT_EQ(feed_->last_price("MNQ"), std::nullopt) << c.what;
  }
}

// An account without live data is sent delayed last prices (68) instead of 4: they are stored and
// reported the same way, and both kinds share one throttle per symbol.
TEST_F(PriceFeedTest, DelayedLastPricesCountAsLastPrices) {
  start({"MNQ"});
  tick_at(0.0, 100, 19874.75, 68);
  tick_at(0.5, 100, 19875.0, 4);
  tick_at(1.0, 100, 19875.25, 4);
  tick_at(1.5, 100, 19875.5, 68);
  tick_at(2.0, 100, 19875.75, 68);
  EXPECT_EQ(take_lines(), (Lines{R"({"type": "tick", "contract": "MNQ", "price": 19874.75})",
                                 R"({"type": "tick", "contract": "MNQ", "price": 19875.25})",
                                 R"({"type": "tick", "contract": "MNQ", "price": 19875.75})"}));
  EXPECT_EQ(feed_->last_price("MNQ"), 19875.75);
}

TEST_F(PriceFeedTest, EachSymbolHasItsOwnThrottleAndADuplicateEntrySharesOne) {
  start({"MNQ", "ES", "MNQ"});
  tick_at(0.0, 100, 19874.75);
  tick_at(0.0, 101, 5001.25);
  tick_at(0.5, 102, 19880.0);  // MNQ's second subscription: inside MNQ's window
  EXPECT_EQ(take_lines(), (Lines{R"({"type": "tick", "contract": "MNQ", "price": 19874.75})",
                                 R"({"type": "tick", "contract": "ES", "price": 5001.25})"}));
  EXPECT_EQ(feed_->last_price("MNQ"), 19880.0);
}

// A burst within one second, then silence: the newest price is written once the second has
// ended, and that line counts for the throttle like any other.
TEST_F(PriceFeedTest, ThePriceHeldBackByTheThrottleIsWrittenAtTheEndOfItsSecond) {
  start({"MNQ", "ES"});
  tick_at(0.0, 100, 21010.0);
  tick_at(0.1, 100, 21010.25);
  tick_at(0.2, 100, 21010.75);
  tick_at(0.3, 101, 5001.25);  // ES: its first tick, written at once, nothing held back
  look_at(0.9);                // MNQ's second has not ended
  EXPECT_EQ(take_lines(), (Lines{R"({"type": "tick", "contract": "MNQ", "price": 21010.0})",
                                 R"({"type": "tick", "contract": "ES", "price": 5001.25})"}));
  look_at(1.0);
  EXPECT_EQ(take_lines(), (Lines{R"({"type": "tick", "contract": "MNQ", "price": 21010.75})"}));
  look_at(1.2);  // written once
  EXPECT_TRUE(take_lines().empty());
  tick_at(1.5, 100, 21011.0);  // inside the second the trailing line opened: held back
  EXPECT_TRUE(take_lines().empty());
  look_at(1.9);
  EXPECT_TRUE(take_lines().empty());
  look_at(2.0);
  EXPECT_EQ(take_lines(), (Lines{R"({"type": "tick", "contract": "MNQ", "price": 21011.0})"}));
  // A tick that opens a new second is written at once and leaves nothing held back.
  tick_at(3.5, 100, 21012.0);
  look_at(9.0);
  EXPECT_EQ(take_lines(), (Lines{R"({"type": "tick", "contract": "MNQ", "price": 21012.0})"}));
}

// The front month moves while connected: the new month gets request IDs of its own, the held
// month's stay mapped and keep their price without a line, and the host's lines and the front
// price follow the new month from its first tick. Each month's price is kept with when it came.
TEST_F(PriceFeedTest, ARollSubscribesTheNewMonthAndLinesFollowIt) {
  using Map = std::vector<std::pair<long, std::string>>;
  feed_ = std::make_unique<PriceFeed>(std::vector<std::string>{"MNQ", "XYZ", "ES"}, clock_);
  EXPECT_EQ(feed_->restart("202603"), (Map{{100, "MNQ"}, {102, "ES"}}));
  tick_at(0.0, 100, 21050.25);
  EXPECT_TRUE(feed_->roll_to("202603").empty());
  EXPECT_EQ(feed_->roll_to("202606"), (Map{{1100, "MNQ"}, {1102, "ES"}}));
  EXPECT_EQ(feed_->front_month(), "202606");
  EXPECT_TRUE(feed_->roll_to("202606").empty());
  EXPECT_TRUE(feed_->has_request(100) && feed_->has_request(1100) && !feed_->has_request(1101));
  EXPECT_EQ(feed_->symbol_of(1102), "ES");
  EXPECT_EQ(feed_->symbol_of(1101), std::nullopt);
  // No June price yet, and March's is not June's.
  EXPECT_EQ(feed_->last_price("MNQ"), std::nullopt);
  tick_at(5.0, 100, 21060.25);
  tick_at(7.5, 1100, 21210.25);
  EXPECT_EQ(take_lines(), (Lines{R"({"type": "tick", "contract": "MNQ", "price": 21050.25})",
                                 R"({"type": "tick", "contract": "MNQ", "price": 21210.25})"}));
  EXPECT_EQ(feed_->last_price("MNQ"), 21210.25);
  const auto march = feed_->last_seen("MNQ", "202603");
  const auto june = feed_->last_seen("MNQ", "202606");
  ASSERT_TRUE(march && june);
  EXPECT_EQ(march->price, 21060.25);
  EXPECT_EQ(march->at, 1005.0);
  EXPECT_EQ(june->price, 21210.25);
  EXPECT_EQ(june->at, 1007.5);
  // A second roll on the same connection takes the next IDs; a new connection starts over.
  EXPECT_EQ(feed_->roll_to("202609"), (Map{{2100, "MNQ"}, {2102, "ES"}}));
  EXPECT_EQ(feed_->restart("202609"), (Map{{100, "MNQ"}, {102, "ES"}}));
  EXPECT_FALSE(feed_->has_request(1100));
}

}  // namespace
}  // namespace quillon
