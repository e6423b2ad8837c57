// Server frames of the protobuf protocol through our stream decoder at server version 213, against
// the callbacks IB's official client (API 10.46) makes for the same bytes: every recorded case,
// protobuf and text frames after a binary id alike, with the values it recorded. Where our reading
// is not the official client's (an absent field that the official client reports as a zero the
// bridge would take for a real one, a report dropped without a word), the case's expected
// callbacks are ours, in the table below, and the header of pb_message_decoder.h says why.
// Then the stream itself: any split of the bytes across reads, a stream cut short, broken framing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "official_callbacks.h"
#include "scenario.h"
#include "tws/stream_decoder.h"

namespace quillon::tws {
namespace {

using namespace testing;

std::string bytesOf(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

struct Case {
  std::string name;
  std::string stream;  // the case's frames, back to back
  json::Array expected;
};

constexpr const char* UNSET_DEC = "\"Decimal(170141183460469231731687303715884105727)\"";
constexpr const char* DBL_MAX_TEXT = "1.7976931348623157e308";

std::string skipped(const std::string& what) {
  return R"([{"callback":"error","args":{"reqId":-1,"errorCode":505,)"
         R"("errorString":"Skipped a message that does not decode: )" +
         what + R"(","advancedOrderRejectJson":""}}])";
}

// Our expected callbacks where they are not the official client's.
const std::map<std::string, std::string>& ours() {
  const std::string unset = DBL_MAX_TEXT;
  static const std::map<std::string, std::string> table = {
      // An absent error id is a message of the system, not one about request 0.
      {"error_no_id", R"([{"callback":"error","args":{"reqId":-1,"errorCode":1100,"errorString":)"
                      R"("Connectivity between IB and Trader Workstation has been lost.",)"
                      R"("advancedOrderRejectJson":""}}])"},
      {"absent_ErrorMessage",
       R"([{"callback":"error","args":{"reqId":-1,"errorCode":0,"errorString":"",)"
       R"("advancedOrderRejectJson":""}}])"},
      // Absent attribute bits are none set.
      {"tick_price_delayed_last_no_size",
       R"([{"callback":"tickPrice","args":{"reqId":100,"tickType":68,"price":21050.75,)"
       R"("attrib":{"canAutoExecute":false,"pastLimit":false,"preOpen":false}}},)"
       R"({"callback":"tickSize","args":{"reqId":100,"tickType":71,"size":)" +
           std::string(UNSET_DEC) + "}}]"},
      {"absent_TickPrice",
       R"([{"callback":"tickPrice","args":{"reqId":-1,"tickType":2147483647,"price":)" + unset +
           R"(,"attrib":{"canAutoExecute":false,"pastLimit":false,"preOpen":false}}}])"},
      // Absent money is not known, not zero.
      {"portfolio_flat_absent_fields",
       R"([{"callback":"updatePortfolio","args":{"contract":{"conId":770561201,"symbol":"MNQ",)"
       R"("multiplier":"2","localSymbol":"MNQH7"},"position":0,"marketPrice":21050.25,)"
       R"("marketValue":)" +
           unset + R"(,"averageCost":)" + unset + R"(,"unrealizedPNL":)" + unset +
           R"(,"realizedPNL":)" + unset + R"(,"accountName":"DU111"}}])"},
      {"absent_PortfolioValue",
       R"([{"callback":"updatePortfolio","args":{"contract":{"conId":0,"symbol":""},"position":)" +
           std::string(UNSET_DEC) + R"(,"marketPrice":)" + unset + R"(,"marketValue":)" + unset +
           R"(,"averageCost":)" + unset + R"(,"unrealizedPNL":)" + unset + R"(,"realizedPNL":)" +
           unset + R"(,"accountName":""}}])"},
      {"absent_ExecutionDetails",
       R"([{"callback":"execDetails","args":{"reqId":-1,"contract":{"conId":0,"symbol":""},)"
       R"("execution":{"execId":"","orderId":0,"shares":)" +
           std::string(UNSET_DEC) + R"(,"cumQty":)" + UNSET_DEC + R"(,"price":)" + unset +
           R"(,"avgPrice":)" + unset + "}}}]"},
      {"absent_CommissionAndFeesReport",
       R"([{"callback":"commissionAndFeesReport","args":{"commissionAndFeesReport":{"execId":"",)"
       R"("commissionAndFees":)" +
           unset + R"(,"realizedPNL":)" + unset + R"(,"yield_":0,"yieldRedemptionDate":0}}}])"},
      // No order id is no order id: nothing to use.
      {"absent_NextValidId", skipped("id 209 (NEXT_VALID_ID), no order id")},
      // An order or a fill never vanishes without a word.
      {"open_order_without_state", skipped("id 205 (OPEN_ORDER), no order state")},
      {"portfolio_without_contract", skipped("id 207 (PORTFOLIO_VALUE), no contract")},
      {"exec_details_without_execution", skipped("id 211 (EXECUTION_DATA), no execution")},
      // An id the bridge does not use is skipped by its length, as in the text protocol.
      {"unknown_protobuf_id", "[]"},
  };
  return table;
}

std::vector<Case> cases() {
  const json::Value vectors = loadJson("protobuf/responses.json");
  std::vector<Case> out;
  for (const char* group : {"cases", "textCasesBelow213"}) {
    for (const json::Value& c : at(vectors, group).as_array()) {
      Case k;
      k.name = at(c, "name").as_string();
      for (const json::Value& f : at(c, "frames").as_array()) {
        k.stream += bytesOf(at(f, "frameHex").as_string());
      }
      if (const auto mine = ours().find(k.name); mine != ours().end()) {
        k.expected = json::parse(mine->second).as_array();
      } else {
        for (const json::Value& cb : at(c, "callbacks").as_array()) {
          const std::string& name = at(cb, "callback").as_string();
          if (name.size() > 8 && name.ends_with("ProtoBuf")) continue;  // the raw message
          k.expected.push_back(cb);
        }
      }
      out.push_back(std::move(k));
    }
  }
  return out;
}

std::vector<json::Value> decodeAt213(const std::vector<std::string>& reads) {
  OfficialCallbacks calls;
  StreamDecoder decoder(calls);
  decoder.setServerVersion(213);
  for (const std::string& bytes : reads) EXPECT_TRUE(decoder.feed(bytes));
  EXPECT_EQ(decoder.buffered(), 0u);
  return calls.calls;
}

TEST(PbResponses, EveryRecordedCaseDecodesToItsCallbacks) {
  const std::vector<Case> all = cases();
  ASSERT_GT(all.size(), 60u);
  for (const Case& c : all) {
    const std::vector<json::Value> got = decodeAt213({c.stream});
    ASSERT_EQ(got.size(), c.expected.size()) << c.name << ": " << json::write(json::Array(got));
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(officialMismatch(c.expected[i], got[i]), "") << c.name << " #" << i;
    }
  }
}

// The matcher itself: a value, a missing argument and an object's attribute that differ are seen.
TEST(PbResponses, TheMatcherSeesWhatDiffers) {
  const json::Value ours = json::parse(
      R"({"callback":"tickSize","args":{"reqId":100,"tickType":71,"size":2.0,"attrib":{"a":1}}})");
  EXPECT_EQ(officialMismatch(json::parse(R"j({"args":{"size":"Decimal(2)"}})j"), ours), "");
  EXPECT_NE(officialMismatch(json::parse(R"j({"args":{"size":"Decimal(3)"}})j"), ours), "");
  EXPECT_NE(officialMismatch(json::parse(R"({"args":{"price":1.0}})"), ours), "");
  EXPECT_NE(
      officialMismatch(
          json::parse(R"({"args":{"attrib":{"class":"X","differsFromDefault":{"a":2}}}})"), ours),
      "");
  EXPECT_NE(officialMismatch(json::parse(R"({"callback":"tickPrice"})"), ours), "");
}

TEST(PbResponses, EverySplitOfTheStreamGivesTheSameCallbacks) {
  std::string stream;
  for (const Case& c : cases()) stream += c.stream;
  const std::vector<json::Value> whole = decodeAt213({stream});
  // Every cut in two, and byte by byte.
  for (std::size_t cut = 0; cut <= stream.size(); cut += 7) {
    EXPECT_EQ(decodeAt213({stream.substr(0, cut), stream.substr(cut)}), whole) << cut;
  }
  std::vector<std::string> bytes;
  for (char b : stream) bytes.emplace_back(1, b);
  EXPECT_EQ(decodeAt213(bytes), whole);
}

// A stream cut short delivers the whole frames before the cut and waits for the rest.
TEST(PbResponses, AStreamCutShortWaitsForTheRestOfItsFrame) {
  OfficialCallbacks calls;
  StreamDecoder decoder(calls);
  decoder.setServerVersion(213);
  const std::string frames = bytesOf("00000006000000d10801") + bytesOf("00000004000000fd");
  for (std::size_t cut = 0; cut < frames.size(); ++cut) {
    calls.calls.clear();
    decoder.reset();
    decoder.setServerVersion(213);
    ASSERT_TRUE(decoder.feed(frames.substr(0, cut)));
    const std::size_t before = calls.calls.size();
    EXPECT_EQ(before, cut >= 10 ? 1u : 0u) << cut;
    ASSERT_TRUE(decoder.feed(frames.substr(cut)));
    EXPECT_EQ(calls.calls.size(), 2u) << cut;
  }
}

// Broken framing ends the stream; a payload that does not parse is one skipped message.
TEST(PbResponses, BrokenFramingEndsTheStreamAndABadPayloadIsSkipped) {
  struct Broken {
    const char* hex;
    const char* problem;
  } const broken[] = {
      {"00000003000000", "Bad message length: frame shorter than its message id"},
      {"01000000000000c9", "Bad message length: frame length over the 16 MiB limit"},
  };
  for (const Broken& b : broken) {
    OfficialCallbacks calls;
    StreamDecoder decoder(calls);
    decoder.setServerVersion(213);
    EXPECT_FALSE(decoder.feed(bytesOf(b.hex)));
    EXPECT_EQ(decoder.problem(), b.problem);
  }
  OfficialCallbacks calls;
  StreamDecoder decoder(calls);
  decoder.setServerVersion(213);
  // A varint cut inside its frame, then a good nextValidId.
  EXPECT_TRUE(decoder.feed(bytesOf("00000006000000d108ff") + bytesOf("00000006000000d10829")));
  ASSERT_EQ(calls.calls.size(), 2u);
  EXPECT_EQ(
      officialMismatch(json::parse(skipped("id 209 (NEXT_VALID_ID), the protobuf payload does not "
                                           "parse"))
                           .as_array()[0],
                       calls.calls[0]),
      "");
  EXPECT_EQ(officialMismatch(json::parse(R"({"callback":"nextValidId","args":{"orderId":41}})"),
                             calls.calls[1]),
            "");
}

// Text frames after a binary id carry the layouts this client reads at 193; the order and
// execution reports gained fields above 193 and are not taken apart by the old layout.
TEST(PbResponses, TextReportsWhoseLayoutChangedAbove193AreSkippedWithAWord) {
  OfficialCallbacks calls;
  StreamDecoder decoder(calls);
  decoder.setServerVersion(213);
  const std::string fields("1001\0MNQ\0", 9);
  std::string frame = bytesOf("0000000d00000005") + fields;
  ASSERT_TRUE(decoder.feed(frame));
  ASSERT_EQ(calls.calls.size(), 1u);
  EXPECT_EQ(
      officialMismatch(json::parse(R"({"args":{"errorCode":505,"errorString":"Skipped a message )"
                                   R"(that does not decode: id 5 (OPEN_ORDER), its text layout at )"
                                   R"(server version 213 is not one this client reads"}})"),
                       calls.calls[0]),
      "");
}

}  // namespace
}  // namespace quillon::tws
