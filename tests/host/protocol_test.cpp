/*
 * Checks how one message becomes a different line for each protocol version, and how a hello line
 * settles which version is used. Messages are built once as JSON values; write_for_protocol then
 * reduces them for version 1, passes them unchanged, or returns nothing. A hello that cannot be
 * honoured leads to version 1 together with a reason.
 */
#include "host/protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "host/messages.h"

namespace quillon {
namespace {

TEST(Protocol, VersionOneWritesTheLinesItAlwaysHad) {
  // The kind supplies two fields: the broad status, here error, and the finer code, order_refused.
  // Version 1 gets only the first and also loses contract and order_id.
  const json::Value status = status_message(status_kind::ORDER_REFUSED, "refused", "MNQ", 2);
  EXPECT_EQ(write_for_protocol(status, PROTOCOL_V1),
            R"({"type": "status", "status": "error", "message": "refused"})");
  EXPECT_EQ(write_for_protocol(status, PROTOCOL_V2),
            R"({"type": "status", "status": "error", "code": "order_refused", )"
            R"("message": "refused", "contract": "MNQ", "order_id": 2})");
  // A contract or order ID that was not given is written as null in version 2, so the fields are
  // present either way.
  EXPECT_EQ(write_for_protocol(status_message(status_kind::CONNECTED, "hi"), PROTOCOL_V2),
            R"({"type": "status", "status": "connected", "code": "connected", )"
            R"("message": "hi", "contract": null, "order_id": null})");
  // Lines version 1 never had are not written to it at all.
  EXPECT_EQ(write_for_protocol(orders_message({}), PROTOCOL_V1), std::nullopt);
  // Only id and result are set; the other fields show their defaults below, as null or an empty
  // list.
  SignalOutcome outcome;
  outcome.id = "a";
  outcome.result = "no_action";
  EXPECT_EQ(write_for_protocol(outcome_message(outcome), PROTOCOL_V1), std::nullopt);
  EXPECT_EQ(write_for_protocol(outcome_message(outcome), PROTOCOL_V2),
            R"({"type": "outcome", "id": "a", "result": "no_action", "code": null, )"
            R"("contract": null, "orders": []})");
  // Lines both versions share stay as they are.
  EXPECT_EQ(write_for_protocol(tick_message("MNQ", 1.5), PROTOCOL_V1),
            R"({"type": "tick", "contract": "MNQ", "price": 1.5})");
}

TEST(Protocol, AHelloChoosesAVersionTheBridgeSpeaks) {
  // The version must be an integer in the JSON sense: 2.0 parses as a real and is refused,
  // although it equals 2.
  const struct {
    const char* hello;
    int protocol;
    const char* refusal;
  } cases[] = {
      {R"({"type": "hello", "protocol": 2})", 2, ""},
      {R"({"type": "hello", "protocol": 1})", 1, ""},
      {R"({"type": "hello", "protocol": 3})", 1, "protocol 3 is not one the bridge speaks"},
      {R"({"type": "hello", "protocol": 2.0})", 1,
       "the hello names no protocol version (a whole number)"},
      {R"({"type": "hello"})", 1, "the hello names no protocol version (a whole number)"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a reason left by one hello cannot show up in the next.
    std::string refusal;
    EXPECT_EQ(hello_protocol(json::parse(c.hello), refusal), c.protocol) << c.hello;
    EXPECT_EQ(refusal, c.refusal) << c.hello;
  }
  // Recognising a hello needs only its type, matched with case; a missing version is left for
  // hello_protocol to refuse.
  EXPECT_TRUE(is_hello(json::parse(R"({"type": "hello"})")));
  EXPECT_FALSE(is_hello(json::parse(R"({"type": "Hello"})")));
  EXPECT_EQ(json::write(hello_answer(2, "quillon 9")),
            R"({"type": "hello", "protocol": 2, "supported": [1, 2], "bridge": "quillon 9"})");
}

}  // namespace
}  // namespace quillon
