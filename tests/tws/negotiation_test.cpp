// The real client negotiating with a gateway in the test that speaks only some versions: text
// 176..193 first; a refused offer (closed, 506, a version outside it) followed at once by the
// other protocol's within the same connect(); the protocol last accepted offered first at the
// next connect, and the text offer after a refused protobuf one; a gateway that accepts neither
// named with both ranges; a protocol chosen alone offered alone. Then the protobuf connection
// itself: startApi and requests as protobuf frames, the gateway's protobuf replies delivered.
#include <gtest/gtest.h>

#include <thread>

#include "event_recorder.h"
#include "loopback_server.h"
#include "negotiating_server.h"
#include "tws/eclient.h"
#include "tws/protocol_offer.h"

namespace quillon::tws {
namespace {

using namespace testing;
using Hellos = std::vector<std::string>;

struct App : EventRecorder, EClient {
  App() : EClient(this) {}
  std::size_t count(const std::string& event) {
    std::size_t n = 0;
    for (const auto& e : events()) n += at(e, "event").as_string() == event ? 1 : 0;
    return n;
  }
};

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

TEST(OfferOrder, TextFirstThenTheLastAcceptedFirstAndAChoiceAlone) {
  using W = WireProtocol;
  EXPECT_EQ(offerOrder(ProtocolChoice::Auto, W::Text), (std::vector<W>{W::Text, W::Protobuf}));
  EXPECT_EQ(offerOrder(ProtocolChoice::Auto, W::Protobuf), (std::vector<W>{W::Protobuf, W::Text}));
  EXPECT_EQ(offerOrder(ProtocolChoice::Text, W::Protobuf), (std::vector<W>{W::Text}));
  EXPECT_EQ(offerOrder(ProtocolChoice::Protobuf, W::Text), (std::vector<W>{W::Protobuf}));
  EXPECT_EQ(offerText(W::Text), "v176..193");
  EXPECT_EQ(offerText(W::Protobuf), "v213");
  EXPECT_EQ(protocolChoiceNamed("protobuf"), ProtocolChoice::Protobuf);
  EXPECT_FALSE(protocolChoiceNamed("Protobuf").has_value());
}

const char* refusalOf(Refuse how, int answered, const std::string& offer) {
  static thread_local std::string text;
  switch (how) {
    case Refuse::ByClosing:
      text = "the server closed the connection during the handshake";
      break;
    case Refuse::With506:
      text = "the server answered 506 Unsupported version";
      break;
    case Refuse::WithItsOwnVersion:
      text = "server version " + std::to_string(answered) + " is outside " + offer;
      break;
  }
  return text.c_str();
}

class Refusals : public ::testing::TestWithParam<Refuse> {};

// A gateway of 201..225 refuses the text offer; the same connect() offers 213 and speaks it.
TEST_P(Refusals, AGatewayThatRefusesTextIsSpokenToInProtobuf) {
  NegotiatingServer gateway(201, 225, GetParam());
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", gateway.port(), 7).connected());
  EXPECT_EQ(gateway.hellos(), (Hellos{"v176..193", "v213"}));
  EXPECT_EQ(app.serverVersion(), 213);
  EXPECT_EQ(app.protocol(), WireProtocol::Protobuf);
  EXPECT_EQ(app.negotiation(),
            std::string("protobuf protocol at server version 213, offered v213 after v176..193 "
                        "was refused (") +
                refusalOf(GetParam(), 201, "176..193") + ")");
  std::thread reader([&] { app.run(); });
  ASSERT_TRUE(eventually([&] { return app.count("nextValidId") == 1; }));
  EXPECT_EQ(app.count("managedAccounts"), 1u);
  EXPECT_TRUE(app.reqOpenOrders().sent());
  ASSERT_TRUE(eventually([&] { return gateway.frames().size() == 2; }));
  EXPECT_EQ(hex(gateway.frames()[0]), "000000060000010f0807");  // startApi {1: 7}
  EXPECT_EQ(hex(gateway.frames()[1]), "00000004000000cd");      // reqOpenOrders
  app.disconnect();
  reader.join();
}

// Connected in protobuf once, the client offers 213 first the next time; a gateway of 176..193
// refuses it, and the same connect() falls back to the text offer.
TEST_P(Refusals, AfterProtobufAGatewayThatRefuses213IsSpokenToInText) {
  NegotiatingServer newer(201, 225, GetParam());
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", newer.port(), 7).connected());
  app.disconnect();
  NegotiatingServer older(176, 193, GetParam());
  ASSERT_TRUE(app.connect("127.0.0.1", older.port(), 7).connected());
  EXPECT_EQ(older.hellos(), (Hellos{"v213", "v176..193"}));
  EXPECT_EQ(app.serverVersion(), 193);
  EXPECT_EQ(app.protocol(), WireProtocol::Text);
  EXPECT_EQ(app.negotiation(),
            std::string("text protocol at server version 193, offered v176..193 after v213 was "
                        "refused (") +
                refusalOf(GetParam(), 193, "213..213") + ")");
  ASSERT_TRUE(eventually([&] { return older.frames().size() == 1; }));
  EXPECT_EQ(older.frames()[0], frameOf({"71", "2", "7", ""}));
  app.disconnect();
}

INSTANTIATE_TEST_SUITE_P(Forms, Refusals,
                         ::testing::Values(Refuse::ByClosing, Refuse::With506,
                                           Refuse::WithItsOwnVersion),
                         [](const ::testing::TestParamInfo<Refuse>& refusal) {
                           switch (refusal.param) {
                             case Refuse::ByClosing:
                               return std::string("ByClosing");
                             case Refuse::With506:
                               return std::string("With506");
                             case Refuse::WithItsOwnVersion:
                               return std::string("WithItsOwnVersion");
                           }
                           return std::string("Unknown");
                         });

TEST(Negotiation, AGatewayThatAcceptsNeitherIsNamedWithBothRanges) {
  NegotiatingServer gateway(200, 200, Refuse::WithItsOwnVersion);
  App app;
  const ConnectOutcome refused = app.connect("127.0.0.1", gateway.port(), 7);
  EXPECT_EQ(refused.result, ConnectResult::UnsupportedVersion);
  EXPECT_EQ(refused.code, 506);
  EXPECT_EQ(refused.text,
            "Unsupported version: the gateway accepts neither v176..193 (server version 200 is "
            "outside 176..193) nor v213 (server version 200 is outside 213..213)");
  EXPECT_FALSE(app.isConnected());
  EXPECT_EQ(app.serverVersion(), 0);
  EXPECT_TRUE(app.events().empty());
}

TEST(Negotiation, AGatewayThatClosesOnBothOffersIsACouldNotConnectNamingBoth) {
  NegotiatingServer gateway(300, 300, Refuse::ByClosing);
  App app;
  const ConnectOutcome refused = app.connect("127.0.0.1", gateway.port(), 7);
  EXPECT_EQ(refused.code, 502);
  EXPECT_EQ(refused.text, "Couldn't connect to TWS at 127.0.0.1:" + std::to_string(gateway.port()) +
                              ": the gateway accepts neither v176..193 (the server closed the "
                              "connection during the handshake) nor v213 (the server closed the "
                              "connection during the handshake)");
}

// A protocol chosen alone is offered alone, and refused as IB's client says it.
TEST(Negotiation, AProtocolChosenAloneIsOfferedAlone) {
  {
    NegotiatingServer gateway(201, 225, Refuse::WithItsOwnVersion);
    App app;
    app.setProtocolChoice(ProtocolChoice::Text);
    const ConnectOutcome refused = app.connect("127.0.0.1", gateway.port(), 7);
    EXPECT_EQ(refused.code, 506);
    EXPECT_EQ(refused.text, "Unsupported version: server version 201 is outside 176..193");
    EXPECT_EQ(gateway.hellos(), (Hellos{"v176..193"}));
  }
  {
    NegotiatingServer gateway(176, 193, Refuse::WithItsOwnVersion);
    App app;
    app.setProtocolChoice(ProtocolChoice::Protobuf);
    const ConnectOutcome refused = app.connect("127.0.0.1", gateway.port(), 7);
    EXPECT_EQ(refused.text, "Unsupported version: server version 193 is outside 213..213");
    EXPECT_EQ(gateway.hellos(), (Hellos{"v213"}));
  }
  {
    NegotiatingServer gateway(100, 225, Refuse::ByClosing);
    App app;
    app.setProtocolChoice(ProtocolChoice::Protobuf);
    ASSERT_TRUE(app.connect("127.0.0.1", gateway.port(), 7).connected());
    EXPECT_EQ(app.negotiation(), "protobuf protocol at server version 213, offered v213");
    app.disconnect();
  }
}

// Nothing listening is not a refusal: no second offer, the 502 of today.
TEST(Negotiation, NothingListeningIsNoRefusal) {
  int port = 0;
  { port = NegotiatingServer(176, 193, Refuse::ByClosing, 0).port(); }
  App app;
  const ConnectOutcome failed = app.connect("127.0.0.1", port, 7);
  EXPECT_EQ(failed.code, 502);
  EXPECT_EQ(failed.text.find("accepts neither"), std::string::npos) << failed.text;
}

}  // namespace
}  // namespace quillon::tws
