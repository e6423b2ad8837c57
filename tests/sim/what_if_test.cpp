// What-if orders at the simulator, read with the bridge's own open-order decoder: the margins it
// was told answer them in the order state and nothing is placed; refused, error 201 comes alone.
#include <gtest/gtest.h>

#include "gateway_sim/gateway_sim.h"
#include "sim/place_frame.h"
#include "tws/order_decoder.h"

namespace quillon::sim {
namespace {

using test::OrderSpec;
using test::RawClient;

// The frames up to the next whose message id is `id`.
std::optional<test::Frame> next_of(RawClient& c, const std::string& id) {
  for (int i = 0; i < 50; ++i) {
    std::optional<test::Frame> f = c.next();
    if (!f) return std::nullopt;
    if (!f->empty() && f->front() == id) return f;
  }
  return std::nullopt;
}

TEST(SimWhatIf, AnsweredWithTheMarginsItWasToldAndNothingIsPlaced) {
  SimOptions o;
  o.send_farm_notices = false;
  o.what_if_margins["MNQ"] = 5600.0;
  GatewaySim sim(o);
  sim.add_position("MNQ", 2, 21000.0);
  RawClient c(sim.start());
  c.connect_api(7);
  c.send(test::place_frame(OrderSpec{.id = 5, .what_if = true}));
  const std::optional<test::Frame> frame = next_of(c, "5");
  ASSERT_TRUE(frame);
  std::string payload;
  for (std::size_t i = 1; i < frame->size(); ++i) payload += (*frame)[i] + std::string(1, '\0');
  tws::FieldCursor in(payload);
  tws::OpenOrderMessage m;
  std::string problem;
  ASSERT_TRUE(tws::decodeOpenOrder(in, 193, m, problem)) << problem;
  EXPECT_EQ(m.orderId, 5);
  EXPECT_TRUE(m.order.whatIf);
  EXPECT_EQ(m.orderState.status, "PreSubmitted");
  // Two held, one more bought: 11,200 before, 5,600 more, 16,800 after.
  EXPECT_EQ(m.orderState.initMarginBefore, "11200.0");
  EXPECT_EQ(m.orderState.initMarginChange, "5600.0");
  EXPECT_EQ(m.orderState.initMarginAfter, "16800.0");
  EXPECT_TRUE(sim.orders().empty());
  EXPECT_EQ(sim.positions().at("MNQ").quantity, 2.0);

  sim.refuse_what_if();
  c.send(test::place_frame(OrderSpec{.id = 6, .what_if = true}));
  const std::optional<test::Frame> error = next_of(c, "4");
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)[2], "6");
  EXPECT_EQ((*error)[3], "201");
  EXPECT_TRUE(sim.orders().empty());
}

}  // namespace
}  // namespace quillon::sim
