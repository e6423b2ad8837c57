// The simulator's protobuf side against the recorded frames of IB's official client at server
// versions 201..213 (tests/data/tws/protobuf): every request frame decodes to the request it was
// made by, and the replies the simulator writes equal the recorded ones, byte for byte where the
// simulator fills the same fields, else after the fields it fills otherwise are set aside.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "gateway_sim/frame_writer.h"
#include "gateway_sim/messages.h"
#include "gateway_sim/proto/sim_replies.pb.h"
#include "gateway_sim/proto_requests.h"
#include "gateway_sim/wire.h"
#include "host/json.h"

namespace quillon::sim {
namespace {

using Named = std::map<std::string, std::string>;

// The document is returned by value, and by_name hands out pointers into it. Callers therefore
// keep it in a named local for as long as they use the cases.
json::Value vectors(const std::string& name) {
  std::ifstream in(std::string(QUILLON_TESTDATA_DIR) + "/tws/protobuf/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// Looks a member up and throws with its name when it is absent. A renamed key in the vector files
// then ends the test with a readable message instead of a null dereference. The result refers into
// v, so it lives no longer than v does.
const json::Value& at(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  if (found == nullptr) throw std::runtime_error("missing member " + std::string(key));
  return *found;
}

// Reads two base-16 digits per byte, so "00d5" becomes the bytes 0x00 and 0xD5. The loop condition
// i + 1 < hex.size() needs a whole pair, so a lone last digit is ignored and an empty string gives
// no bytes.
std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Indexes one of the file's lists by case name so that tests can look cases up and erase the ones
// they have covered. The map holds pointers into file, which must outlive it and stay unmodified.
std::map<std::string, const json::Value*> by_name(const json::Value& file, const char* list) {
  std::map<std::string, const json::Value*> cases;
  for (const json::Value& c : at(file, list).as_array()) {
    std::string name = at(c, "name").as_string();
    // startApi is recorded at 212 and at 201: the second keeps its version in the key.
    if (cases.count(name) != 0) name += "@" + std::to_string(at(c, "serverVersion").as_integer());
    cases[name] = &c;
  }
  return cases;
}

// Takes a recorded frame through the two steps a session needs: split it into id and payload, then
// decode the payload for the version it was recorded at. payload is a view that owns nothing, so
// frame is a named local that lives past the decode.
Request decode_vector(const json::Value& c) {
  const std::string frame = unhex(at(c, "frameHex").as_string());
  std::uint32_t id = 0;
  std::string_view payload;
  std::size_t used = 0;
  std::string error;
  EXPECT_EQ(read_binary_frame(frame, id, payload, used, error), ReadStatus::Ok) << error;
  // The recorded hex must hold exactly one frame. Bytes left over after it would otherwise go
  // unnoticed, because only the payload is decoded.
  EXPECT_EQ(used, frame.size());
  return decode_binary_request(id, payload, static_cast<int>(at(c, "serverVersion").as_integer()));
}

// Checks only the fields it is given, so extra fields in the request pass. That is why RequestCase
// also lists names that must be absent. The checks do not stop at a failure, so one run shows
// every differing field under the case's label.
void expect_named(const Request& r, const std::string& name, const Named& fields,
                  const std::string& label) {
  EXPECT_EQ(r.name, name) << label;
  EXPECT_EQ(r.error, "") << label;
  for (const auto& [key, value] : fields) {
    EXPECT_TRUE(r.has(key)) << label << ": " << key;
    EXPECT_EQ(r.field(key), value) << label << ": " << key;
  }
}

// The contract fields shared by the market data and order cases. It has no multiplier, because
// reqMktData_noMultiplier demands that the name be absent. Cases that expect one add it through
// with().
const Named MNQ_REQUEST = {{"conId", "0"},      {"symbol", "MNQ"},
                           {"secType", "FUT"},  {"exchange", "CME"},
                           {"currency", "USD"}, {"lastTradeDateOrContractMonth", "202703"}};

// base is taken by value, so the shared constant is never changed. On a key in both maps the value
// from more wins, as operator[] assigns over the existing entry.
Named with(Named base, const Named& more) {
  for (const auto& [k, v] : more) base[k] = v;
  return base;
}

// One row ties a recorded case to the decoded request's name, the fields it must carry and the
// fields it must lack. Fields in neither list are not checked.
struct RequestCase {
  std::string name;  // in requests.json
  std::string request;
  Named fields;
  std::vector<std::string> absent;  // names the decoder must leave out
};

// What each recorded call asked for, in the request log's names.
const std::vector<RequestCase>& request_cases() {
  // A listed field must be present even when its value is zero: placeOrder_parentMkt expects
  // parentId "0" and transmit "0", while its lmtPrice and auxPrice must be missing altogether. The
  // order of the rows does not matter, as the test finds each by name.
  static const std::vector<RequestCase> cases = {
      {"startApi", "startApi", {{"clientId", "7"}}, {"optionalCapabilities"}},
      {"reqAccountUpdates_subscribe", "reqAccountUpdates", {{"subscribe", "1"}}, {"acctCode"}},
      {"reqAccountUpdates_unsubscribe", "reqAccountUpdates", {{"subscribe", "0"}}, {"acctCode"}},
      {"reqAccountUpdates_subscribe_account",
       "reqAccountUpdates",
       {{"subscribe", "1"}, {"acctCode", "DU111"}},
       {}},
      {"reqMarketDataType", "reqMarketDataType", {{"marketDataType", "3"}}, {}},
      {"reqMktData",
       "reqMktData",
       with(MNQ_REQUEST, {{"reqId", "100"}, {"multiplier", "2"}}),
       {"genericTickList", "snapshot", "regulatorySnapshot", "mktDataOptions"}},
      {"reqMktData_noMultiplier",
       "reqMktData",
       with(MNQ_REQUEST, {{"reqId", "100"}}),
       {"multiplier", "snapshot"}},
      {"cancelMktData", "cancelMktData", {{"reqId", "100"}}, {}},
      {"reqExecutions",
       "reqExecutions",
       {{"reqId", "7001"}, {"clientId", "7"}, {"time", "20270301-00:00:00"}},
       {"acctCode", "symbol", "secType", "exchange", "side"}},
      {"reqPnL", "reqPnL", {{"reqId", "8002"}, {"account", "DU111"}}, {"modelCode"}},
      {"cancelPnL", "cancelPnL", {{"reqId", "8002"}}, {}},
      {"reqOpenOrders", "reqOpenOrders", {}, {}},
      {"reqAllOpenOrders", "reqAllOpenOrders", {}, {}},
      {"reqCurrentTime", "reqCurrentTime", {}, {}},
      {"cancelOrder",
       "cancelOrder",
       {{"orderId", "1002"}},
       {"manualOrderCancelTime", "extOperator", "manualOrderIndicator"}},
      {"placeOrder_parentMkt",
       "placeOrder",
       with(MNQ_REQUEST, {{"orderId", "1001"},
                          {"action", "BUY"},
                          {"totalQuantity", "2"},
                          {"orderType", "MKT"},
                          {"tif", "DAY"},
                          {"parentId", "0"},
                          {"transmit", "0"},
                          {"conditions.count", "0"}}),
       {"auxPrice", "lmtPrice", "outsideRth", "ocaGroup"}},
      {"placeOrder_stopLoss",
       "placeOrder",
       with(MNQ_REQUEST, {{"orderId", "1002"},
                          {"action", "SELL"},
                          {"totalQuantity", "2"},
                          {"orderType", "STP"},
                          {"auxPrice", "20576.25"},
                          {"tif", "GTC"},
                          {"outsideRth", "1"},
                          {"parentId", "1001"},
                          {"ocaGroup", "aq_MNQ_1001"},
                          {"ocaType", "1"},
                          {"transmit", "0"}}),
       {"lmtPrice"}},
      {"placeOrder_timeExit",
       "placeOrder",
       with(MNQ_REQUEST, {{"orderId", "1003"},
                          {"action", "SELL"},
                          {"totalQuantity", "2"},
                          {"orderType", "MKT"},
                          {"tif", "DAY"},
                          {"parentId", "1001"},
                          {"ocaGroup", "aq_MNQ_1001"},
                          {"ocaType", "1"},
                          {"transmit", "1"},
                          {"conditions.count", "1"},
                          {"conditions.0.type", "3"},
                          {"conditions.0.conjunction", "a"},
                          {"conditions.0.isMore", "1"},
                          {"conditions.0.time", "20270115-20:59:00"}}),
       {"outsideRth", "conditionsIgnoreRth", "auxPrice"}},
      {"placeOrder_reversal",
       "placeOrder",
       with(MNQ_REQUEST, {{"orderId", "1004"},
                          {"action", "SELL"},
                          {"totalQuantity", "4"},
                          {"orderType", "MKT"},
                          {"tif", "DAY"},
                          {"transmit", "1"}}),
       {"ocaGroup"}},
  };
  return cases;
}

// Works in both directions: each row of the table must find its recorded case, and each recorded
// case must be claimed by a row. A case added to requests.json fails here until it gets an
// expectation.
TEST(ProtoVectors, EveryRequestAt213DecodesToTheCallThatMadeIt) {
  const json::Value file = vectors("requests.json");
  auto cases = by_name(file, "cases");
  // The handshake has no row in request_cases(), so it is taken out first. Left in, it would fail
  // the check for an empty map at the end.
  cases.erase("handshake");
  for (const RequestCase& k : request_cases()) {
    // This has to stop the test, not just record a failure: operator[] below would insert a null
    // pointer for a missing name, and that pointer is dereferenced.
    ASSERT_EQ(cases.count(k.name), 1u) << k.name;
    const Request r = decode_vector(*cases[k.name]);
    EXPECT_TRUE(r.protobuf) << k.name;
    expect_named(r, k.request, k.fields, k.name);
    for (const auto& key : k.absent) EXPECT_FALSE(r.has(key)) << k.name << ": " << key;
    // Erasing marks the case as covered. It also means that a second row with the same name fails
    // the count check above.
    cases.erase(k.name);
  }
  // begin() is evaluated only when the check fails, and the map then has at least one element to
  // name.
  EXPECT_TRUE(cases.empty()) << cases.begin()->first << " has no expectation here";
}

// The same families one version below their protobuf gate: text after the binary id, decoded by
// the text layouts (placeOrder at 202 ends with imbalanceOnly).
TEST(ProtoVectors, TextRequestsBelowEachGateDecodeAfterTheBinaryId) {
  const json::Value file = vectors("requests.json");
  // Text fields are positional, so some names appear here that the protobuf form leaves out.
  // cancelOrder carries manualOrderIndicator as 2147483647, the largest 32-bit int, while at 213
  // the same call must not have that field at all.
  const std::map<std::string, std::pair<std::string, Named>> expected = {
      {"cancelOrder",
       {"cancelOrder", {{"orderId", "1002"}, {"manualOrderIndicator", "2147483647"}}}},
      {"placeOrder_timeExit",
       {"placeOrder", with(MNQ_REQUEST, {{"orderId", "1003"},
                                         {"multiplier", "2"},
                                         {"conditions.0.time", "20270115-20:59:00"},
                                         {"conditions.0.isMore", "1"},
                                         {"transmit", "1"},
                                         {"imbalanceOnly", "0"}})}},
      {"reqOpenOrders", {"reqOpenOrders", {}}},
      {"reqAllOpenOrders", {"reqAllOpenOrders", {}}},
      {"reqMarketDataType", {"reqMarketDataType", {{"marketDataType", "3"}}}},
      {"reqMktData", {"reqMktData", with(MNQ_REQUEST, {{"reqId", "100"}, {"multiplier", "2"}})}},
      {"cancelMktData", {"cancelMktData", {{"reqId", "100"}}}},
      {"reqAccountUpdates_subscribe", {"reqAccountUpdates", {{"subscribe", "1"}}}},
      {"reqAccountUpdates_unsubscribe", {"reqAccountUpdates", {{"subscribe", "0"}}}},
      {"reqPnL", {"reqPnL", {{"reqId", "8002"}, {"account", "DU111"}}}},
      {"cancelPnL", {"cancelPnL", {{"reqId", "8002"}}}},
      {"startApi", {"startApi", {{"clientId", "7"}}}},
      {"startApi@201", {"startApi", {{"clientId", "7"}}}},
      {"reqCurrentTime", {"reqCurrentTime", {}}},
  };
  const auto cases = by_name(file, "textCasesBelow213");
  // Equal sizes together with the lookup of each name below make the two sets identical, so
  // neither a new recorded case nor a leftover expectation can slip through.
  ASSERT_EQ(cases.size(), expected.size());
  for (const auto& [name, c] : cases) {
    ASSERT_EQ(expected.count(name), 1u) << name;
    const Request r = decode_vector(*c);
    // The binary id alone does not make a request protobuf. These frames have one too, and their
    // payload must still be taken as text.
    EXPECT_FALSE(r.protobuf) << name;
    expect_named(r, expected.at(name).first, expected.at(name).second, name);
  }
}

// A request in the form its family does not have at the negotiated version is flagged, as a
// gateway would not read it: protobuf bytes below the gate, text at or above it.
TEST(ProtoVectors, ARequestInTheWrongFormForTheVersionIsFlagged) {
  const json::Value file = vectors("requests.json");
  const auto cases = by_name(file, "cases");
  struct Case {
    std::string name;
    int version;
  };
  // Each frame was recorded in protobuf form and is replayed at a version where its family is
  // still text. decode_vector is not used here because it would decode at the recorded version.
  for (const Case& k : {Case{"placeOrder_stopLoss", 202}, Case{"reqMktData", 205},
                        Case{"reqPnL", 209}, Case{"startApi", 212}}) {
    // Bytes 0 to 3 of the frame are the length, 4 to 7 the big-endian id, and the payload starts
    // at 8. Only the low two id bytes are read, which is enough for ids below 65536: placeOrder's
    // 0x00 0xCB gives (0 << 8) | 203 = 203. The casts to unsigned char matter because plain char
    // may be signed, and 0xCB would then widen to a negative number.
    const std::string frame = unhex(at(*cases.at(k.name), "frameHex").as_string());
    const Request r = decode_binary_request(
        (static_cast<std::uint32_t>(static_cast<unsigned char>(frame[6])) << 8) |
            static_cast<unsigned char>(frame[7]),
        std::string_view(frame).substr(8), k.version);
    EXPECT_NE(r.error.find("protobuf form below server version"), std::string::npos) << k.name;
  }
  // The length is passed because the text contains NUL bytes, at the first of which a string built
  // from the bare literal would end. The six bytes are "2", NUL, "100", NUL. The literal is split
  // in two because in "2\0100" the compiler would read \010 as a single octal escape.
  const std::string text_at_213(
      "2\0"
      "100\0",
      6);
  EXPECT_NE(decode_binary_request(2, text_at_213, 213).error.find("text form"), std::string::npos);
  // Requests no family moves to protobuf stay text after the binary id at every version.
  const Request ids = decode_binary_request(8,
                                            std::string("1\0"
                                                        "1\0",
                                                        4),
                                            213);
  // The name and the empty error together show that the text was accepted at 213, where the market
  // data request just above was flagged for the same form.
  EXPECT_EQ(ids.name, "reqIds");
  EXPECT_EQ(ids.error, "");
}

TEST(ProtoVectors, UnknownAndUnreadablePayloadsAreNamedNotFatal) {
  // The payload itself is well-formed protobuf (field 1, varint 1), so it is the id 450 alone that
  // makes the request unknown.
  const Request unknown = decode_binary_request(450, std::string("\x08\x01", 2), 213);
  EXPECT_EQ(unknown.name, "unknown");
  // 0x12 opens field 2 as length-delimited and 0x7f announces 127 bytes, of which none follow, so
  // the parse must fail. The request still gets its name, since that comes from the id and not
  // from the payload.
  const Request broken = decode_binary_request(201, std::string("\x12\x7f", 2), 213);
  EXPECT_EQ(broken.name, "reqMktData");
  EXPECT_NE(broken.error, "");
}

// Every cut of a recorded payload, and bytes from a seeded generator, under every id the
// simulator reads: a request with or without an error, never a crash or a hang.
TEST(ProtoVectors, CutAndRandomPayloadsAreAStateNotACrash) {
  const json::Value file = vectors("requests.json");
  const auto cases = by_name(file, "cases");
  const std::string frame = unhex(at(*cases.at("placeOrder_timeExit"), "frameHex").as_string());
  const std::string_view payload = std::string_view(frame).substr(8);
  // The range includes both ends: n = 0 decodes an empty payload and n = payload.size() the whole
  // one. The name must be placeOrder at every length, whether or not the cut leaves an error.
  for (std::size_t n = 0; n <= payload.size(); ++n) {
    const Request r = decode_binary_request(203, payload.substr(0, n), 213);
    EXPECT_EQ(r.name, "placeOrder") << n;
    // The full payload is left out of the comparison, and cuts that leave an error are not held to
    // a field count.
    if (n < payload.size() && r.error.empty()) {
      // A cut at a field's end is a shorter message; it never invents a field past the cut.
      EXPECT_LE(r.fields.size(), decode_binary_request(203, payload, 213).fields.size()) << n;
    }
  }
  // The seed is fixed, and the C++ standard defines the output of mt19937 exactly, so a failing
  // payload comes back on the next run. Adding or reordering ids changes the bytes that later ids
  // receive.
  std::mt19937 bytes(7);
  for (std::uint32_t id :
       {201u, 202u, 203u, 204u, 205u, 206u, 207u, 216u, 249u, 259u, 271u, 292u, 293u, 450u}) {
    for (int i = 0; i < 300; ++i) {
      // Lengths run from 0 to 63, so empty payloads occur too. With 14 ids and 300 rounds each,
      // 4200 payloads are decoded.
      std::string random(bytes() % 64, '\0');
      for (char& c : random) c = static_cast<char>(bytes() & 0xFF);
      const Request r = decode_binary_request(id, random, 213);
      // Only the name is checked. Random bytes can happen to form a valid message, so an error
      // cannot be demanded.
      EXPECT_FALSE(r.name.empty());
    }
  }
}

// --- replies -----------------------------------------------------------------------------------

constexpr std::int64_t VECTOR_TIME_MS = 1800023400123;  // the errors' time in the recorded frames

// The contract as replies carry it, with a full expiry date and a contract id, where MNQ_REQUEST
// has only the month 202703 and conId "0". Executions, orders and the portfolio case all build on
// it, so a changed value shows up in many reply cases at once.
SimContract mnq_reply_contract() {
  SimContract c;
  c.con_id = 770561201;
  c.symbol = "MNQ";
  c.sec_type = "FUT";
  c.expiry = "20270319";
  c.multiplier = "2";
  c.exchange = "CME";
  c.currency = "USD";
  c.local_symbol = "MNQH7";
  c.trading_class = "MNQ";
  return c;
}

// The fill of the parent order: order id, perm id, client and size agree with parent_order().
// realized_pnl is left at its default on purpose, because commission_report_unset_pnl sends this
// execution as it is. The realized case sets the value on its own copy.
SimExecution vector_execution() {
  SimExecution e;
  e.exec_id = "0000e0d5.6789abcd.01.01";
  e.order_id = 1001;
  e.client_id = 7;
  e.perm_id = 1234567890101;
  e.contract = mnq_reply_contract();
  e.side = "BOT";
  e.shares = e.cum_qty = 2;
  e.price = e.avg_price = 21000.25;
  e.account = "DU111";
  e.commission = 1.24;
  return e;
}

// The part common to the three bracket orders. Action, order type and tif are left for the caller
// to fill in, and filled stays at its default.
SimOrder vector_order(long id, long long perm) {
  SimOrder o;
  o.order_id = id;
  o.client_id = 7;
  o.perm_id = perm;
  o.contract = mnq_reply_contract();
  o.quantity = 2;
  o.account = "DU111";
  o.phase = OrderPhase::Working;
  return o;
}

// Serves three reply cases: the open order as it stands, the filled status through
// filled_parent(), and the status in coalesced_three. All are compared byte for byte, so a field
// changed here must still agree with each of those frames.
SimOrder parent_order() {
  SimOrder o = vector_order(1001, 1234567890101);
  o.action = "BUY";
  o.order_type = "MKT";
  o.tif = "DAY";
  o.oca_type = 3;
  return o;
}

// parent_id and parent_perm_id repeat the two ids of parent_order(), and the oca_group is the one
// time_exit_order() uses. These links have to be changed together.
SimOrder stop_order() {
  SimOrder o = vector_order(1002, 1234567890102);
  o.action = "SELL";
  o.order_type = "STP";
  o.aux_price = 20576.25;
  o.tif = "GTC";
  o.outside_rth = true;
  o.oca_group = "aq_MNQ_1001";
  o.oca_type = 1;
  o.parent_id = 1001;
  o.parent_perm_id = 1234567890101;
  return o;
}

SimOrder time_exit_order() {
  SimOrder o = vector_order(1003, 1234567890103);
  o.action = "SELL";
  o.order_type = "MKT";
  o.tif = "DAY";
  o.oca_group = "aq_MNQ_1001";
  o.oca_type = 1;
  o.parent_id = 1001;
  o.parent_perm_id = 1234567890101;
  // The same condition that the request side sees as conditions.0: type 3, conjunction "a", isMore
  // "1" and the time, the last two held as a list of texts.
  o.conditions.push_back(SimCondition{3, "a", {"1", "20270115-20:59:00"}});
  return o;
}

// filled equals the quantity of 2 set in vector_order(), so nothing remains open. The status word
// is not derived from this; the caller passes "Filled" to msg_order_status itself.
SimOrder filled_parent() {
  SimOrder o = parent_order();
  o.filled = 2;
  o.avg_fill_price = o.last_fill_price = 21000.25;
  return o;
}

// Parses a payload as M, clears what `aside` clears, and writes it again: two payloads that
// agree after this carry the same values in every other field.
template <class M>
std::function<std::string(const std::string&)> set_aside(std::function<void(M&)> aside) {
  // aside is captured by value because the returned function is stored in a ReplyCase and runs
  // long after the argument is gone. M has to be named at the call, since it cannot be deduced
  // from a lambda passed as a std::function.
  return [aside](const std::string& payload) {
    M m;
    EXPECT_TRUE(m.ParseFromString(payload));
    aside(m);
    return m.SerializeAsString();
  };
}

// One recorded case and the messages that must reproduce its frames, one message per frame and in
// the same order.
struct ReplyCase {
  std::string name;  // in responses.json
  std::vector<Message> messages;
  // Empty: byte for byte. Otherwise the fields the simulator fills with values of its own (the
  // execution's time text and liquidity, a reason an order is held, a bond's yield) are set
  // aside in both payloads before they are compared.
  std::function<std::string(const std::string&)> normalize;
};

// Builds the whole table anew on each call, from the order and execution helpers above. An empty
// third member leaves normalize without a target, which the test reads as a demand for identical
// bytes.
std::vector<ReplyCase> reply_cases() {
  const auto realized = [] {
    SimExecution e = vector_execution();
    e.exec_id = "0000e0d5.6789abce.01.01";
    e.realized_pnl = 25.5;
    return e;
  };
  SimOrder child = stop_order();
  child.filled = 0;
  // Shared by the solicited and the unsolicited execution report, which differ only in the request
  // id, 7001 against -1.
  const auto fill_aside = set_aside<pb::FillReport>([](pb::FillReport& m) {
    m.mutable_fill()->clear_time();
    m.mutable_fill()->clear_last_liquidity();
  });
  SimOrder submitted = parent_order();
  return {
      {"next_valid_id", {msg_next_valid_id(1001)}, {}},
      {"managed_accounts", {msg_managed_accounts("DU111")}, {}},
      {"managed_accounts_two", {msg_managed_accounts("DU111,DU222")}, {}},
      {"error_farm_ok", {msg_error(-1, 2104, "Market data farm connection is OK:usfarm")}, {}},
      {"error_reject_json",
       {msg_error(1001, 201, "Order rejected - reason:YOUR ORDER IS NOT ACCEPTED.",
                  R"({"rejectCode":"INSUFFICIENT_MARGIN","text":"Available funds \"0.00\""})")},
       {}},
      // The recorded frame sends the empty reject JSON; the simulator leaves an empty one out.
      {"error_cancelled",
       {msg_error(1002, 202, "Order Canceled - reason:")},
       set_aside<pb::Notice>([](pb::Notice& m) {
         // Only an empty reject JSON is cleared. A non-empty one on either side stays in and still
         // fails the comparison.
         if (m.has_reject_json() && m.reject_json().empty()) m.clear_reject_json();
       })},
      {"error_utf8_text",
       {msg_error(-1, 2104,
                  "Verbindung zur Marktdatenfarm ist OK:usfarm \xc3\xa9 \\u00e9 C:\\new")},
       {}},
      {"tick_req_params", {msg_tick_req_params(100, 0.25, "a60001", 3)}, {}},
      {"market_data_type", {msg_market_data_type(100, 3)}, {}},
      {"tick_price_last", {msg_tick_price(100, 4, 21050.25, 1, 0)}, {}},
      {"tick_price_delayed_last", {msg_tick_price(100, 68, 21050.5, 3, 0)}, {}},
      {"tick_price_bid_attr", {msg_tick_price(100, 1, 21050.0, 4, 3)}, {}},
      {"tick_size_volume", {msg_tick_size(100, 8, 123456)}, {}},
      {"tick_size_delayed_last_size", {msg_tick_size(100, 71, 2)}, {}},
      {"account_value_netliq",
       {msg_account_value("NetLiquidation", "1100000.00", "USD", "DU111")},
       {}},
      {"account_value_no_currency", {msg_account_value("AccountCode", "DU111", "", "DU111")}, {}},
      {"portfolio_mnq",
       {[] {
         // A lambda called on the spot, because primary_exchange is wanted in this case alone and
         // must not reach the contract the other cases share.
         SimContract c = mnq_reply_contract();
         c.primary_exchange = "CME";
         return msg_portfolio(c, 2, 21050.25, 84201.0, 42000.5, 200.0, 0.0, "DU111");
       }()},
       {}},
      {"account_update_time", {msg_account_update_time("14:30")}, {}},
      {"account_download_end", {msg_account_download_end("DU111")}, {}},
      {"pnl_values", {msg_pnl(8002, 125.5, 200.0, -74.5)}, {}},
      {"pnl_unset_max", {msg_pnl(8002, 0.0, kUnsetDouble, kUnsetDouble)}, {}},
      {"exec_details", {msg_execution(213, 7001, vector_execution())}, fill_aside},
      {"exec_details_unsolicited", {msg_execution(213, -1, vector_execution())}, fill_aside},
      {"exec_details_end", {msg_execution_end(7001)}, {}},
      {"commission_report_unset_pnl", {msg_commission_report(vector_execution())}, {}},
      {"commission_report_realized",
       {msg_commission_report(realized())},
       set_aside<pb::Fees>([](pb::Fees& m) {
         m.clear_yield();
         m.clear_yield_redemption_date();
       })},
      {"open_order_parent", {msg_open_order(213, parent_order(), "Submitted")}, {}},
      {"open_order_stop", {msg_open_order(213, stop_order(), "PreSubmitted")}, {}},
      {"open_order_time_exit", {msg_open_order(213, time_exit_order(), "PreSubmitted")}, {}},
      {"order_status_filled", {msg_order_status(filled_parent(), "Filled")}, {}},
      {"order_status_presubmitted_child",
       {msg_order_status(child, "PreSubmitted")},
       set_aside<pb::TicketStatus>([](pb::TicketStatus& m) { m.clear_why_held(); })},
      {"open_order_end", {msg_open_order_end()}, {}},
      {"current_time", {msg_current_time(1800023400)}, {}},
      {"coalesced_three",
       {msg_tick_price(100, 68, 21051.0, 1, 0), msg_tick_size(100, 74, 1500),
        msg_order_status(submitted, "Submitted")},
       {}},
  };
}

// Recorded cases the simulator cannot send: frames with fields it always fills left out (the
// absent_* cases, a tick without size, a status with only two fields, a report without its
// contract or execution), and frames only a client's reading can show (an unknown id, an unknown
// field).
const std::vector<std::string> NOT_SENT_BY_THE_SIMULATOR = {
    "error_no_id",
    "tick_price_delayed_last_no_size",
    "portfolio_flat_absent_fields",
    "pnl_absent",
    "open_order_without_state",
    "portfolio_without_contract",
    "exec_details_without_execution",
    "order_status_minimal",
    "next_valid_id_unknown_field",
    "unknown_protobuf_id",
};

TEST(ProtoVectors, RepliesAt213EqualTheRecordedFrames) {
  const json::Value file = vectors("responses.json");
  auto cases = by_name(file, "cases");
  for (const ReplyCase& k : reply_cases()) {
    ASSERT_EQ(cases.count(k.name), 1u) << k.name;
    const json::Array& frames = at(*cases[k.name], "frames").as_array();
    // Checked before the loop because one index i runs through both lists. coalesced_three is the
    // case with more than one message: three messages against three recorded frames.
    ASSERT_EQ(frames.size(), k.messages.size()) << k.name;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const std::string recorded = unhex(at(frames[i], "frameHex").as_string());
      std::string ours;
      append_message(ours, k.messages[i], 213, VECTOR_TIME_MS);
      if (!k.normalize) {
        // Covers the whole frame, length and message id included, so no separate check of the id
        // is needed on this path.
        EXPECT_EQ(ours, recorded) << k.name;
        continue;
      }
      // Stops the test before the substr calls, since substr(8) throws on a string shorter than 8
      // bytes.
      ASSERT_GE(ours.size(), 8u);
      // The first four bytes, the length, are skipped on purpose: fields that are set aside may
      // differ in size, and the lengths differ with them. The id in bytes 4 to 7 must still agree.
      EXPECT_EQ(ours.substr(4, 4), recorded.substr(4, 4)) << k.name << ": message id";
      EXPECT_EQ(k.normalize(ours.substr(8)), k.normalize(recorded.substr(8))) << k.name;
    }
    cases.erase(k.name);
  }
  for (const std::string& name : NOT_SENT_BY_THE_SIMULATOR) cases.erase(name);
  for (auto it = cases.begin(); it != cases.end();) {
    // rfind with position 0 can match only at the start, so this is a prefix test. erase returns
    // the element after the removed one, which keeps the iterator valid while the map shrinks.
    it = it->first.rfind("absent_", 0) == 0 ? cases.erase(it) : std::next(it);
  }
  EXPECT_TRUE(cases.empty()) << cases.begin()->first << " has no expectation here";
}

// Below 213 the families not yet protobuf go out as text after the binary id: ERR_MSG in its
// layout since 194 (no version, the time last), the others as at 193.
TEST(ProtoVectors, TextRepliesBelowTheirGateEqualTheRecordedFrames) {
  const json::Value file = vectors("responses.json");
  SimOrder filled = filled_parent();
  // Keyed by the recorded case names. The version is not given here but read from each case, so
  // the number at the end of a name is only a label.
  const std::map<std::string, Message> ours = {
      {"error_text_201", msg_error(-1, 2104, "Market data farm connection is OK:usfarm")},
      {"order_status_text_202", msg_order_status(filled, "Filled")},
      {"market_data_type_text_205", msg_market_data_type(100, 3)},
      {"tick_price_text_205", msg_tick_price(100, 68, 21050.5, 3, 0)},
      {"account_value_text_206", msg_account_value("NetLiquidation", "1100000.00", "USD", "DU111")},
      {"account_download_end_text_206", msg_account_download_end("DU111")},
      {"pnl_text_209", msg_pnl(8002, 125.5, 200.0, -74.5)},
      {"next_valid_id_text_212", msg_next_valid_id(1001)},
      {"managed_accounts_text_212", msg_managed_accounts("DU111")},
      {"current_time_text_212", msg_current_time(1800023400)},
  };
  const auto cases = by_name(file, "textCasesBelow213");
  ASSERT_EQ(cases.size(), ours.size());
  for (const auto& [name, c] : cases) {
    ASSERT_EQ(ours.count(name), 1u) << name;
    const json::Value& frame = at(*c, "frames").as_array().at(0);
    const int version = static_cast<int>(at(*c, "serverVersion").as_integer());
    std::string bytes;
    append_message(bytes, ours.at(name), version, VECTOR_TIME_MS);
    std::uint32_t id = 0;
    std::string_view payload;
    std::size_t used = 0;
    std::string error;
    // Must stop the test on failure, as id and payload are used right after it. payload is a view,
    // so bytes is left unchanged from here on.
    ASSERT_EQ(read_binary_frame(bytes, id, payload, used, error), ReadStatus::Ok) << name;
    EXPECT_EQ(static_cast<long long>(id), at(frame, "messageId").as_integer()) << name;
    std::vector<std::string> fields;
    ASSERT_TRUE(split_fields(payload, fields)) << name;
    std::vector<std::string> recorded;
    for (const json::Value& f : at(frame, "textFields").as_array()) {
      recorded.push_back(f.as_string());
    }
    // The simulator writes the market cap price as a gateway writes doubles, 0.0 for 0.
    if (name == "order_status_text_202") {
      // Guards the access to index 10, the last of the eleven fields.
      ASSERT_EQ(fields.size(), 11u);
      EXPECT_EQ(fields[10], "0.0");
      // Once its own text has been checked, the field is replaced by the recorded one, so that the
      // comparison of the whole list still covers the other ten.
      fields[10] = recorded.at(10);
    }
    EXPECT_EQ(fields, recorded) << name;
    // The differing price text also changes the frame's bytes, so for this case the fields are the
    // only comparison. Every other case must match byte for byte as well.
    if (name != "order_status_text_202") {
      EXPECT_EQ(bytes, unhex(at(frame, "frameHex").as_string())) << name;
    }
  }
}

// Below 201 the same messages are the text frames they always were.
TEST(ProtoVectors, BelowTheBinaryIdsRepliesAreTextFramesAsBefore) {
  std::string at193, plain;
  append_message(at193, msg_next_valid_id(41), 193, VECTOR_TIME_MS);
  // At 193 the message id is itself the first text field: 9 for the message, 1 for its version,
  // then the order id 41.
  append_frame(plain, {"9", "1", "41"});
  EXPECT_EQ(at193, plain);
  std::string error194;
  append_message(error194, msg_error(-1, 2104, "ok"), 194, VECTOR_TIME_MS);
  std::vector<std::string> fields;
  std::size_t used = 0;
  std::string err;
  ASSERT_EQ(read_frame(error194, fields, used, err), ReadStatus::Ok);
  // The empty fifth field is the reject JSON. A positional layout has to keep its place, whereas
  // the protobuf form leaves an empty one out. The last field is VECTOR_TIME_MS in decimal, as
  // handed to append_message.
  EXPECT_EQ(fields, (std::vector<std::string>{"4", "-1", "2104", "ok", "", "1800023400123"}));
}

}  // namespace
}  // namespace quillon::sim
