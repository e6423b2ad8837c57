// The gateway's link to IB and the flow of each contract's prices, as pure models: which notice
// moves the link where, and which contracts a notice or a tick names.
#include "broker/ib_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broker/price_flow.h"

namespace quillon {
namespace {

TEST(IbLinkModel, NoticesMoveTheLink) {
  struct Step {
    int code;
    LinkChange change;
    const char* lost_by;  // nullptr: up
  };
  const std::vector<Step> steps = {
      {1102, LinkChange::None, nullptr},  // back while up: nothing to say
      {2104, LinkChange::None, nullptr},           {1100, LinkChange::Lost, "error 1100"},
      {2110, LinkChange::StillLost, "error 1100"},  // the first notice names the episode
      {1100, LinkChange::StillLost, "error 1100"}, {1102, LinkChange::BackKept, nullptr},
      {2110, LinkChange::Lost, "error 2110"},      {1101, LinkChange::BackDataLost, nullptr},
      {1101, LinkChange::BackDataLost, nullptr},  // data lost is asked for again whatever came
  };
  IbLink link;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    EXPECT_EQ(link.on_report(s.code, "text"), s.change);
    if (s.lost_by == nullptr) {
      EXPECT_FALSE(link.lost_by().has_value());
    } else {
      EXPECT_EQ(link.lost_by(), std::string(s.lost_by));
    }
  }
  link.on_report(1100, "text");
  link.on_new_connection();
  EXPECT_FALSE(link.lost_by().has_value());
}

TEST(PriceFlowModel, EachContractIsNamedOncePerStopAndEndsByItsTickOrItsFarm) {
  using Names = std::vector<std::string>;
  PriceFlow flow;
  EXPECT_FALSE(flow.any_stopped());
  EXPECT_EQ(flow.stop({"MNQ", "MES"}, price_notice(2103).farm_ok_code), (Names{"MNQ", "MES"}));
  EXPECT_EQ(flow.stop({"MNQ", "MES"}, price_notice(2103).farm_ok_code), Names{});
  EXPECT_EQ(flow.on_farm_ok(2106), Names{});  // another farm's OK
  EXPECT_TRUE(flow.on_tick("MES"));
  EXPECT_FALSE(flow.on_tick("MES"));
  EXPECT_EQ(flow.on_farm_ok(2104), Names{"MNQ"});
  EXPECT_FALSE(flow.any_stopped());
  // A refused request or a competing session ends only with ticks.
  EXPECT_EQ(flow.stop({"MNQ"}, 0), Names{"MNQ"});
  EXPECT_EQ(flow.on_farm_ok(2104), Names{});
  EXPECT_TRUE(flow.on_tick("MNQ"));
  EXPECT_EQ(price_notice(10197).kind, PriceNoticeKind::Stopped);
  EXPECT_EQ(price_notice(1100).kind, PriceNoticeKind::None);
  EXPECT_FALSE(stops_market_data(10167));  // delayed data flows in its place
  EXPECT_TRUE(stops_market_data(354));
  EXPECT_EQ(prices_stopped_text({"MNQ", "MES"}, 2103, "broken:usfarm"),
            "Prices for MNQ, MES stopped (IB error 2103: broken:usfarm)");
}

}  // namespace
}  // namespace quillon
