// Recognising our brackets' live exits among the open orders: one whole pair per symbol is
// adopted; anything else with a bracket's OCA group is named and left to the sweep.
#include "orders/live_exits.h"

#include <gtest/gtest.h>

#include <set>

namespace quillon {
namespace {

LiveOrder order(long id, const std::string& sym, const std::string& type, const std::string& oca,
                long parent) {
  LiveOrder o;
  o.order_id = id;
  o.symbol = sym;
  o.order_type = type;
  o.oca_group = oca;
  o.parent_id = parent;
  return o;
}
LiveOrder stop(long id, const std::string& sym, long parent) {
  return order(id, sym, "STP", "aq_" + sym + "_" + std::to_string(parent), parent);
}
LiveOrder eod(long id, const std::string& sym, long parent) {
  return order(id, sym, "MKT", "aq_" + sym + "_" + std::to_string(parent), parent);
}

TEST(LiveExits, OneWholePairPerSymbolIsAdopted) {
  const ExitFinding f = find_live_exits({
      eod(1003, "MNQ", 1001), stop(1002, "MNQ", 1001), stop(1005, "MES", 1004),
      eod(1006, "MES", 1004), order(1007, "MNQ", "MKT", "", 0),  // a plain market order
      order(1008, "ES", "STP", "", 0),                           // a stop of no bracket
      order(1009, "NQ", "STP", "aq_NQ_1", 0),                    // right group, no parent
      order(1010, "NQ", "STP", "aq_ES_900", 900),                // group of another symbol
      order(1011, "NQ", "STP", "other_900", 900),                // group of another tool
  });
  ASSERT_EQ(f.adopted.size(), 2u);
  EXPECT_EQ(f.adopted.at("MNQ").stop_id, 1002);
  EXPECT_EQ(f.adopted.at("MNQ").eod_id, 1003);
  EXPECT_EQ(f.adopted.at("MNQ").oca_group, "aq_MNQ_1001");
  EXPECT_EQ(f.adopted.at("MES").stop_id, 1005);
  EXPECT_EQ(f.adopted.at("MES").eod_id, 1006);
  EXPECT_TRUE(f.not_adopted.empty());
  // Every symbol with an order beyond its adopted pair is left for a sweep; MES has none.
  EXPECT_EQ(f.unaccounted, (std::set<std::string>{"ES", "MNQ", "NQ"}));
}

// A protected change's exits have no parent; their group names the change order.
TEST(LiveExits, AProtectedChangesPairIsAdoptedUnderItsChangeOrder) {
  const ExitFinding f = find_live_exits({
      order(1006, "MNQ", "MKT", "aqp_MNQ_1004", 0), order(1005, "MNQ", "STP", "aqp_MNQ_1004", 0),
      order(1008, "MES", "STP", "aqp_MNQ_1007", 0),  // group of another symbol
      order(1009, "ES", "STP", "aqp_ES_x", 0),       // no order ID in the group
  });
  ASSERT_EQ(f.adopted.size(), 1u);
  EXPECT_EQ(f.adopted.at("MNQ").entry_id, 1004);
  EXPECT_EQ(f.adopted.at("MNQ").stop_id, 1005);
  EXPECT_EQ(f.adopted.at("MNQ").eod_id, 1006);
  EXPECT_EQ(f.adopted.at("MNQ").oca_group, "aqp_MNQ_1004");
  EXPECT_TRUE(f.not_adopted.empty());
  EXPECT_EQ(f.unaccounted, (std::set<std::string>{"ES", "MES"}));
  // A lone protected stop is an incomplete pair, like a bracket's.
  const ExitFinding lone = find_live_exits({order(1005, "MNQ", "STP", "aqp_MNQ_1004", 0)});
  EXPECT_EQ(lone.not_adopted.at("MNQ"),
            "the exits of protected change 1004 are not one stop and one end-of-day order");
  ASSERT_EQ(lone.incomplete.count("MNQ"), 1u);
  EXPECT_EQ(lone.incomplete.at("MNQ").oca_group, "aqp_MNQ_1004");
  EXPECT_EQ(lone.incomplete.at("MNQ").eod_id, 0);
}

TEST(LiveExits, IncompleteOrSeveralBracketsAreNotAdopted) {
  struct Case {
    const char* what;
    std::vector<LiveOrder> orders;
    std::string reason;
  };
  const Case cases[] = {
      {"stop only",
       {stop(2, "MNQ", 1)},
       "the exits of entry 1 are not one stop and one end-of-day order"},
      {"end-of-day only",
       {eod(3, "MNQ", 1)},
       "the exits of entry 1 are not one stop and one end-of-day order"},
      {"two stops",
       {stop(2, "MNQ", 1), stop(4, "MNQ", 1), eod(3, "MNQ", 1)},
       "the exits of entry 1 are not one stop and one end-of-day order"},
      {"two brackets",
       {stop(2, "MNQ", 1), eod(3, "MNQ", 1), stop(5, "MNQ", 4), eod(6, "MNQ", 4)},
       "2 brackets open"},
  };
  for (const Case& c : cases) {
    const ExitFinding f = find_live_exits(c.orders);
    EXPECT_TRUE(f.adopted.empty()) << c.what;
    ASSERT_EQ(f.not_adopted.count("MNQ"), 1u) << c.what;
    EXPECT_EQ(f.not_adopted.at("MNQ"), c.reason) << c.what;
    EXPECT_EQ(f.unaccounted, std::set<std::string>{"MNQ"}) << c.what;
  }
  EXPECT_TRUE(find_live_exits({}).adopted.empty());
}

// A bracket with one exit gone: the finding keeps the one still open, and the bracket's own record
// names the one that is gone.
TEST(LiveExits, AnIncompleteBracketNamesItsMissingExit) {
  const ExitFinding stop_gone = find_live_exits({eod(3, "MNQ", 1)});
  ASSERT_EQ(stop_gone.incomplete.count("MNQ"), 1u);
  const LiveExits& live = stop_gone.incomplete.at("MNQ");
  EXPECT_EQ(live.entry_id, 1);
  EXPECT_EQ(live.stop_id, 0);
  EXPECT_EQ(live.eod_id, 3);
  EXPECT_EQ(missing_exit_text(live, 2, 3), "stop 2 is no longer open");
  EXPECT_EQ(missing_exit_text(live, 0, 3), "");  // not known

  const ExitFinding eod_gone = find_live_exits({stop(2, "MNQ", 1)});
  EXPECT_EQ(missing_exit_text(eod_gone.incomplete.at("MNQ"), 2, 3),
            "end-of-day exit 3 is no longer open");
  // Too many exits or brackets is not a missing exit.
  EXPECT_TRUE(
      find_live_exits({stop(2, "MNQ", 1), stop(4, "MNQ", 1), eod(3, "MNQ", 1)}).incomplete.empty());
}

}  // namespace
}  // namespace quillon
