// Contract details, as far as the bridge reads them: our request against the reference client's
// (@stoqey/ib, run as a black box) at both ends of the version window; the simulator's
// CONTRACT_DATA frames as the reference client decodes them and as ours does, at 176, at the
// version that adds the last trade date (182) and at 193; and a frame cut short at any field up to
// the liquid hours delivers nothing.
#include "tws/contract_details.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gateway_sim/session_hours.h"
#include "host/json.h"
#include "node_process.h"
#include "tws/message_decoder.h"

namespace quillon::tws {
namespace {

using namespace testing;

const char* const kTrading = "20261126:1700-20261127:1215;20261128:CLOSED";
const char* const kLiquid = "20261127:0830-20261127:1215;20261128:CLOSED";

std::vector<std::string> simulator_frame(int version) {
  sim::Instrument mnq = sim::default_instruments().front();
  return sim::msg_contract_data(version, 4001, mnq, "202606", kTrading, kLiquid);
}

std::string payload(const std::vector<std::string>& fields) {
  std::string bytes;
  for (const auto& f : fields) bytes += f + '\0';
  return bytes;
}

struct Recorder : EWrapper {
  std::vector<std::pair<long, ContractSessionDetails>> details;
  std::vector<long> ends;
  void contractDetails(long reqId, const ContractSessionDetails& d) override {
    details.emplace_back(reqId, d);
  }
  void contractDetailsEnd(long reqId) override { ends.push_back(reqId); }
};

Contract mnq_202606() {
  Contract c;
  c.symbol = "MNQ";
  c.secType = "FUT";
  c.exchange = "CME";
  c.currency = "USD";
  c.multiplier = "2";
  c.lastTradeDateOrContractMonth = "202606";
  return c;
}

std::vector<std::string> fields_of(const std::string& frame) {
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = 4; i < frame.size(); ++i) {
    if (frame[i] == '\0') {
      fields.push_back(field);
      field.clear();
    } else {
      field += frame[i];
    }
  }
  return fields;
}

TEST(ContractDetails, TheSimulatorsFrameDecodesToTheHoursAtEveryLayout) {
  for (const int version : {176, 181, 182, 193}) {
    Recorder rec;
    const DecodeResult r = decodeMessage(payload(simulator_frame(version)), version, rec);
    ASSERT_EQ(r.status, DecodeStatus::Dispatched) << version << ": " << r.problem;
    ASSERT_EQ(rec.details.size(), 1u);
    EXPECT_EQ(rec.details[0].first, 4001);
    const ContractSessionDetails& d = rec.details[0].second;
    EXPECT_EQ(d.symbol, "MNQ") << version;
    EXPECT_EQ(d.secType, "FUT") << version;
    EXPECT_EQ(d.lastTradeDateOrContractMonth, "20260619") << version;
    EXPECT_EQ(d.conId, 770561201) << version;
    EXPECT_EQ(d.timeZoneId, "US/Central") << version;
    EXPECT_EQ(d.tradingHours, kTrading) << version;
    EXPECT_EQ(d.liquidHours, kLiquid) << version;
  }
  Recorder rec;
  EXPECT_EQ(decodeMessage(payload({"52", "1", "4001"}), 193, rec).status, DecodeStatus::Dispatched);
  EXPECT_EQ(rec.ends, std::vector<long>{4001});
}

TEST(ContractDetails, AFrameCutBeforeTheLiquidHoursDeliversNothing) {
  const std::vector<std::string> whole = simulator_frame(193);
  // The message id, then reqId .. liquidHours: 29 fields at 193.
  for (std::size_t kept = 1; kept < 29; ++kept) {
    Recorder rec;
    const std::vector<std::string> cut(whole.begin(), whole.begin() + kept);
    const DecodeResult r = decodeMessage(payload(cut), 193, rec);
    EXPECT_EQ(r.status, DecodeStatus::Undecodable) << kept;
    EXPECT_TRUE(rec.details.empty()) << kept;
  }
  Recorder rec;
  std::vector<std::string> bad = whole;
  bad[1] = "x";  // reqId
  EXPECT_EQ(decodeMessage(payload(bad), 193, rec).status, DecodeStatus::Undecodable);
  EXPECT_TRUE(rec.details.empty());
}

TEST(ContractDetails, TheLayoutIsTakenAsProvenOnlyInTheTextWindow) {
  EXPECT_FALSE(contractDetailsLayoutKnown(175));
  EXPECT_TRUE(contractDetailsLayoutKnown(176));
  EXPECT_TRUE(contractDetailsLayoutKnown(193));
  EXPECT_FALSE(contractDetailsLayoutKnown(194));
  EXPECT_FALSE(contractDetailsLayoutKnown(213));
}

// The reference client as the oracle: what it sends for the same request, and what it makes of
// the simulator's frames.
class ContractDetailsReference : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!referenceClientInstalled()) {
      GTEST_SKIP() << "tests/conformance/node_modules missing (scripts/setup.sh installs it)";
    }
  }
};

TEST_P(ContractDetailsReference, OurRequestAndTheSimulatorsAnswerAgreeWithTheReferenceClient) {
  const int version = GetParam();
  const std::string file = ::testing::TempDir() + "contract_data_" + std::to_string(version);
  {
    json::Array frame;
    for (const auto& f : simulator_frame(version)) frame.push_back(json::Value(f));
    std::ofstream(file) << json::write(json::Value(json::Array{json::Value(frame)}));
  }
  NodeProgram node("stoqey_contract_details.js", std::to_string(version) + " '" + file + "'");
  ASSERT_TRUE(node.started());
  const std::string output = node.readAll();
  ASSERT_EQ(node.finish(), 0) << output;
  std::remove(file.c_str());
  const json::Value result = json::parse(output);

  // The request: the same id, version and fields, except the three the reference client leaves
  // empty where we send the defaults (conId 0, strike 0, includeExpired false), as in reqMktData.
  const std::vector<std::string> ours = fields_of(*encodeReqContractDetails(4001, mnq_202606()));
  const json::Array& theirs = result.find("request")->as_array();
  ASSERT_EQ(ours.size(), theirs.size());
  int differences = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] == theirs[i].as_string()) continue;
    ++differences;
    EXPECT_EQ(theirs[i].as_string(), "") << "field " << i << " ours " << ours[i];
  }
  EXPECT_EQ(differences, 3);

  // The answer: decoded whole (no field left over, no error) to the values the simulator meant.
  EXPECT_TRUE(result.find("errors")->as_array().empty()) << output;
  const json::Array& details = result.find("details")->as_array();
  ASSERT_EQ(details.size(), 1u) << output;
  const json::Value& d = details[0];
  const json::Value& contract = *d.find("contract");
  EXPECT_EQ(*contract.find("symbol"), json::Value("MNQ"));
  EXPECT_EQ(*contract.find("secType"), json::Value("FUT"));
  EXPECT_EQ(*contract.find("conId"), json::Value(770561201));
  EXPECT_EQ(*contract.find("lastTradeDateOrContractMonth"), json::Value("20260619"));
  EXPECT_EQ(*contract.find("localSymbol"), json::Value("MNQM6"));
  EXPECT_EQ(*d.find("minTick"), json::Value(0.25));
  EXPECT_EQ(*d.find("contractMonth"), json::Value("202606"));
  EXPECT_EQ(*d.find("timeZoneId"), json::Value("US/Central"));
  EXPECT_EQ(*d.find("tradingHours"), json::Value(kTrading));
  EXPECT_EQ(*d.find("liquidHours"), json::Value(kLiquid));
  EXPECT_EQ(*d.find("realExpirationDate"), json::Value("20260619"));
  EXPECT_EQ(*d.find("marketRuleIds"), json::Value("67"));
}

INSTANTIATE_TEST_SUITE_P(Versions, ContractDetailsReference, ::testing::Values(176, 181, 182, 193));

}  // namespace
}  // namespace quillon::tws
