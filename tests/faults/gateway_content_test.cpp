// Messages whose framing is intact but whose content is odd, arriving one after another in one
// live session of the real bridge: what decodes now (an open order of type "PEGBENCH", "NaN" in
// the reals of a portfolio update) is used, what still cannot be decoded (text in a number, an
// unknown message id text, a message cut short by whole fields, an unknown order condition) is
// skipped with one diagnostic naming the message and the field. After each, ticks and account
// lines still reach the host; a gateway error text with terminal controls reaches stderr escaped;
// at the end an open order of type PEGBENCH is swept and an entry placed. The connection is never
// closed.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "faults/fault_rig.h"
#include "host/utf8.h"

namespace quillon::faults {
namespace {

// The frames of IB's official-client vectors at server version 193 (the simulator's), by case.
std::map<std::string, std::string> official_frames() {
  std::ifstream in(std::string(QUILLON_TESTDATA_DIR) +
                   "/tws/responses/official-py-10.37/frames.txt");
  std::map<std::string, std::string> frames;
  for (std::string name, version, hex; in >> name >> version >> hex;) {
    if (version != "193") continue;
    std::string payload;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      payload.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    const auto n = static_cast<std::uint32_t>(payload.size());
    frames[name] = std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                               static_cast<char>(n >> 8), static_cast<char>(n)} +
                   payload;
  }
  return frames;
}

struct OddMessage {
  const char* name;
  std::string bytes;
  const char* diagnostic;   // the stderr line it causes ("" for none)
  const char* stdout_line;  // a stdout line it causes ("" for none)
};

TEST(GatewayContent, OddMessagesNeverEndTheSession) {
  const auto frames = official_frames();
  ASSERT_FALSE(frames.empty());
  // The time condition's type (3, followed by its conjunction "a") made unknown.
  std::string unknown_condition = frames.at("openOrder_time_cond");
  const auto at =
      unknown_condition.find(std::string("\0"
                                         "3\0"
                                         "a\0",
                                         5));
  ASSERT_NE(at, std::string::npos);
  unknown_condition[at + 1] = '2';
  const auto frame = [](std::vector<std::string> fields) {
    std::string payload;
    for (const auto& f : fields) payload += f + std::string(1, '\0');
    const auto n = static_cast<std::uint32_t>(payload.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 8), static_cast<char>(n)} +
           payload;
  };

  const std::vector<OddMessage> odd = {
      {"open order of type PEGBENCH", frames.at("openOrder_pegbench_nospace"), "", ""},
      {"NaN in a portfolio update", frames.at("updatePortfolio_nan"), "",
       R"({"type": "positions", "positions": [{"contract": "MNQ", "qty": 1}]})"},
      {"text for a price", frame({"1", "6", "100", "4", "21050,25", "1", "0"}),
       "[quillon] ERROR reqId=-1 code=505: Skipped a message that does not decode: id 1 "
       "(TICK_PRICE), field 4 is not a number: '21050,25'",
       ""},
      {"message id not a number", frame({"x9", "1", "41"}),
       "[quillon] ERROR reqId=-1 code=505: Skipped a message that does not decode: message id: "
       "field 0 is not a number: 'x9'",
       ""},
      {"message cut short", frame({"7", "8", "770561201", "MNQ"}),
       "[quillon] ERROR reqId=-1 code=505: Skipped a message that does not decode: id 7 "
       "(PORTFOLIO_VALUE), message ends early at field 4",
       ""},
      {"unknown order condition", unknown_condition,
       "[quillon] ERROR reqId=-1 code=505: Skipped a message that does not decode: id 5 "
       "(OPEN_ORDER), unknown order condition type 2",
       ""},
  };

  BridgeRig rig;
  rig.start_trading({{"CONTRACTS", "MNQ,MES"}});
  if (rig.sim().negotiated_version() >= 201) {
    GTEST_SKIP() << "these odd messages are text frames as a gateway writes them below 201";
  }
  ASSERT_TRUE(rig.sim().wait_for_requests("reqMktData", 2));
  double price = 21050.25;
  long nlv = 1'100'000;
  for (const OddMessage& m : odd) {
    SCOPED_TRACE(m.name);
    rig.sim().send_raw(m.bytes);
    if (*m.diagnostic != '\0') {
      EXPECT_TRUE(rig.wait_stderr(m.diagnostic)) << rig.bridge().stderr_text();
    }
    if (*m.stdout_line != '\0') {
      EXPECT_TRUE(rig.wait_stdout(m.stdout_line)) << rig.bridge().stdout_text();
    }
    // Account lines and ticks still arrive (a tick line at most once a second: pushed again
    // until its line is there).
    nlv += 1000;
    rig.sim().send_account_value("NetLiquidation", std::to_string(nlv) + ".00", "USD");
    EXPECT_TRUE(rig.wait_stdout(R"("net_liq": )" + std::to_string(nlv) + ".0,"));
    price += 0.25;
    std::string shown = std::to_string(price);  // "21050.500000": as the host sees it, "21050.5"
    while (shown.back() == '0' && shown[shown.size() - 2] != '.') shown.pop_back();
    const std::string tick = R"({"type": "tick", "contract": "MNQ", "price": )" + shown + "}";
    EXPECT_TRUE(eventually([&] {
      rig.sim().push_tick("MNQ", price);
      return rig.count_lines(true, tick) > 0;
    })) << tick;
  }
  EXPECT_EQ(rig.count_lines(false, "Skipped a message"), 4u);

  // A gateway's error text with terminal controls and a byte that is not UTF-8 reaches stderr
  // escaped and replaced; no stderr line of the session holds a control character or bad UTF-8.
  rig.sim().send_error(17, 201, "Order rejected \x1b]0;owned\x07\x1b[2J \xff");
  EXPECT_TRUE(rig.wait_stderr(
      "[quillon] ERROR reqId=17 code=201: Order rejected \\x1b]0;owned\\x07\\x1b[2J \xEF\xBF\xBD"))
      << rig.bridge().stderr_text();
  for (const auto& line : rig.bridge().stderr_lines()) {
    EXPECT_EQ(utf8::decode_replace(line), line);
    for (const char c : line)
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << line;
  }

  // A sweep before an entry in MES meets an open MES order of type PEGBENCH (the gateway's list is
  // written here, so the simulator answers nothing itself): the bridge cancels it, then enters.
  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Never);
  ASSERT_TRUE(rig.write(signal_line("MES", 1)));
  // The start-up's own open-order query (live exits to adopt), then the sweep's.
  ASSERT_TRUE(rig.sim().wait_for_requests("reqOpenOrders", 2, kWait));
  std::string pegbench = frames.at("openOrder_pegbench_nospace");
  const auto sym = pegbench.find(std::string("\0MNQ\0", 5));
  ASSERT_NE(sym, std::string::npos);
  pegbench.replace(sym, 5, std::string("\0MES\0", 5));
  rig.sim().send_raw(pegbench);
  rig.sim().send_fields({"53", "1"});
  ASSERT_TRUE(rig.sim().wait_for_requests("cancelOrder", 1, kWait)) << rig.bridge().stderr_text();
  EXPECT_EQ(rig.sim().requests("cancelOrder").at(0).field("orderId"), "17");
  EXPECT_TRUE(rig.sim().wait_for_requests("placeOrder", 3, kWait)) << rig.bridge().stderr_text();

  EXPECT_TRUE(rig.sim().connected());
  EXPECT_EQ(rig.count_lines(true, kClosedStatus), 0u);
  rig.expect_reading_signals();
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
