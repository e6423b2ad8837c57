// Our requests against the recorded bytes of IB's official Python client (byte for byte) and of
// the reference client @stoqey/ib (same ids and counts; it differs only where it leaves a field
// empty that the official client fills with its default), for the scenario's calls at both ends
// of the version window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scenario.h"
#include "tws/order_encoder.h"
#include "tws/protocol_version.h"
#include "tws/request_encoder.h"

namespace quillon::tws {
namespace {

using namespace testing;

// Collects the encoded frames of the scenario's calls, as EClient would send them.
struct Encoder {
  int version;
  std::vector<std::string> frames;
  void add(const std::optional<std::string>& f) {
    ASSERT_TRUE(f.has_value());
    frames.push_back(*f);
  }
  void reqAccountUpdates(bool s, const std::string& a) { add(encodeReqAccountUpdates(s, a)); }
  void reqPnL(int id, const std::string& a, const std::string& m) { add(encodeReqPnL(id, a, m)); }
  void cancelPnL(int id) { add(encodeCancelPnL(id)); }
  void reqMarketDataType(int t) { add(encodeReqMarketDataType(t)); }
  void reqMktData(long id, const Contract& c, const std::string& g, bool s, bool r,
                  const std::vector<TagValue>& o) {
    add(encodeReqMktData(id, c, g, s, r, o));
  }
  void reqExecutions(int id, const ExecutionFilter& f) { add(encodeReqExecutions(id, f)); }
  void reqOpenOrders() { add(encodeReqOpenOrders()); }
  void cancelOrder(long id) { add(encodeCancelOrder(version, id, "")); }
  void placeOrder(long id, const Contract& c, const Order& o) {
    add(encodePlaceOrder(version, id, c, o));
  }
};

std::vector<std::string> ourFrames(int version) {
  json::Value sc = loadJson("scenario.json");
  Encoder e{version, {}};
  e.add(encodeStartApi(static_cast<int>(at(sc, "clientId").as_integer()), ""));
  playScenario(sc, e);
  return e.frames;
}

class RequestConformance : public ::testing::TestWithParam<int> {};

TEST_P(RequestConformance, ByteIdenticalToOfficialClient) {
  int version = GetParam();
  json::Value official = loadJson("official-py-v" + std::to_string(version) + ".json");
  const json::Array& messages = at(official, "messages").as_array();
  std::vector<std::string> ours = ourFrames(version);
  ASSERT_EQ(ours.size(), messages.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(toHex(ours[i]), at(messages[i], "hex").as_string())
        << at(messages[i], "name").as_string() << " at " << version;
  }
}

// The reference client sends the same ids and field counts; where it differs, it left the field
// empty and we send the official default. The number of such fields is the documented one.
TEST_P(RequestConformance, MatchesReferenceClientExceptItsEmptyDefaults) {
  int version = GetParam();
  json::Value stoqey = loadJson("stoqey-v" + std::to_string(version) + ".json");
  const json::Array& messages = at(stoqey, "messages").as_array();
  std::vector<std::string> ours = ourFrames(version);
  ASSERT_EQ(ours.size(), messages.size());
  std::map<std::string, int> documented = {{"reqMktData", 2}};
  if (version == 193) {
    documented["placeOrder_parentMkt"] = 40;
    documented["placeOrder_stopLoss"] = 37;
    documented["placeOrder_timeExit"] = 39;
  } else {
    documented["placeOrder_parentMkt"] = 37;
    documented["placeOrder_stopLoss"] = 34;
    documented["placeOrder_timeExit"] = 36;
  }
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const std::string& name = at(messages[i], "name").as_string();
    std::vector<std::string> mine = splitFrames(ours[i]).at(0);
    const json::Array& theirs = at(messages[i], "fields").as_array();
    ASSERT_EQ(mine.size(), theirs.size()) << name;
    int differences = 0;
    for (std::size_t k = 0; k < mine.size(); ++k) {
      if (mine[k] == theirs[k].as_string()) continue;
      ++differences;
      EXPECT_EQ(theirs[k].as_string(), "") << name << " field " << k << " ours " << mine[k];
    }
    EXPECT_EQ(differences, documented.count(name) ? documented[name] : 0) << name;
  }
}

// The order's account (IB_ACCOUNT) is the field the official client writes right after the OCA
// group; the recorded orders leave it empty, so an order naming one differs there and nowhere else.
TEST_P(RequestConformance, TheOrdersAccountGoesWhereTheOfficialClientWritesIt) {
  const int version = GetParam();
  const json::Value sc = loadJson("scenario.json");
  const json::Value official = loadJson("official-py-v" + std::to_string(version) + ".json");
  std::vector<std::string> recorded;
  for (const json::Value& m : at(official, "messages").as_array()) {
    if (at(m, "name").as_string() != "placeOrder_stopLoss") continue;
    for (const json::Value& f : at(m, "fields").as_array()) recorded.push_back(f.as_string());
  }
  const auto oca = std::find(recorded.begin(), recorded.end(), "aq_MNQ_1001");
  ASSERT_NE(oca, recorded.end());
  ASSERT_EQ(*(oca - 1), "GTC");  // tif, OCA group, account
  const std::size_t account_field = static_cast<std::size_t>(oca - recorded.begin()) + 1;

  Order order = scenarioOrder(sc, "stopLoss");
  order.account = "DU222";
  std::vector<std::string> expected = recorded;
  expected.at(account_field) = "DU222";
  const auto encoded = encodePlaceOrder(version, 1002, scenarioContract(sc), order);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(splitFrames(*encoded).at(0), expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, RequestConformance, ::testing::Values(176, 193));

TEST(Hello, OffersOurWindowAndNoProtobufVersions) {
  EXPECT_EQ(toHex(encodeHello(MIN_SERVER_VERSION, MAX_SERVER_VERSION)),
            toHex(std::string("API\0\0\0\0\x09v176..193", 17)));
}

TEST(CancelOrder, CarriesTheRfqPlaceholdersOnlyInsideTheirVersions) {
  // 187..189 carry three placeholders; 190 and 191 neither them nor the CME tail.
  EXPECT_EQ(splitFrames(*encodeCancelOrder(188, 5, "")).at(0),
            (std::vector<std::string>{"4", "1", "5", "", "", "", "2147483647"}));
  EXPECT_EQ(splitFrames(*encodeCancelOrder(191, 5, "")).at(0),
            (std::vector<std::string>{"4", "1", "5", ""}));
}

TEST(TextFields, ByteOutsidePrintableAsciiIsRefused) {
  Contract c;
  c.symbol = std::string("MN\0Q", 4);  // a NUL would split the field in two
  EXPECT_FALSE(encodeReqMktData(1, c, "", false, false, {}).has_value());
  c.symbol = "MNQ\xc3\xa9";
  EXPECT_FALSE(encodeReqMktData(1, c, "", false, false, {}).has_value());
  EXPECT_FALSE(encodeReqPnL(1, "DU1\n\x01", "").has_value());
  EXPECT_TRUE(encodeReqPnL(1, "DU1\t", "").has_value());
}

}  // namespace
}  // namespace quillon::tws
