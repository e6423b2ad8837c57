// A host written against protocol version 2, through the real binary against the simulator: it
// says hello, plays entries, a repeat, a malformed signal, refusals, a reversal and a restart, and
// decides everything from the lines' members (`code`, `result`, `role`, the `orders` list),
// never from a message's text. Every signal it sends carries an `id` and gets exactly one
// `outcome` line naming it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/json.h"
#include "seams/seams_rig.h"

namespace quillon::seams {
namespace {

constexpr const char* kHello = "{\"type\": \"hello\", \"protocol\": 2}\n";

// The host's side: every stdout line as JSON, read in order.
class Host {
 public:
  explicit Host(BridgeRig& rig) : rig_(rig) {}

  using Match = std::function<bool(const json::Value&)>;

  // The next line (after those already taken) whose members satisfy `match`; every line before
  // it is taken too. nullopt when none comes within the rig's wait.
  std::optional<json::Value> next(const Match& match) {
    return take([&](std::size_t, const json::Value& v) { return match(v); });
  }
  // The first line from the `from`th of the stream on (a mark from `written`) that satisfies
  // `match`, whether taken already while waiting for another or still to come. For the gateway's
  // reports of a signal's orders (their fills, the orders lines): they come as the gateway sends
  // them, before or after the signal's outcome.
  std::optional<json::Value> since(std::size_t from, const Match& match) {
    for (std::size_t i = from; i < seen_.size(); ++i) {
      if (match(seen_[i])) return seen_[i];
    }
    return take([&](std::size_t i, const json::Value& v) { return i >= from && match(v); });
  }
  // How many lines the bridge has written so far: a mark for `since`, taken before a signal is
  // sent, so that no line before the mark can be one the signal caused.
  std::size_t written() const { return rig_.bridge().stdout_lines().size(); }
  std::optional<json::Value> next_of(const std::string& type) {
    return next([&](const json::Value& v) { return text(v, "type") == type; });
  }
  // The outcome of the signal `id`.
  std::optional<json::Value> outcome(const std::string& id) {
    return next(
        [&](const json::Value& v) { return text(v, "type") == "outcome" && text(v, "id") == id; });
  }
  void send(const std::string& line) { ASSERT_TRUE(rig_.write(line + "\n")); }
  // Every line read so far.
  const std::vector<json::Value>& seen() const { return seen_; }

  static std::string text(const json::Value& v, const char* name) {
    const json::Value* m = v.find(name);
    return m != nullptr && m->is_string() ? m->as_string() : std::string();
  }
  static long whole(const json::Value& v, const char* name) {
    const json::Value* m = v.find(name);
    return m != nullptr && m->is_integer() ? static_cast<long>(m->as_integer()) : 0;
  }

 private:
  // Takes lines in order until one satisfies `match` (given its index in the stream).
  std::optional<json::Value> take(
      const std::function<bool(std::size_t, const json::Value&)>& match) {
    std::optional<json::Value> found;
    eventually([&] {
      const auto lines = rig_.bridge().stdout_lines();
      for (; taken_ < lines.size(); ++taken_) {
        json::Value v = json::parse(lines[taken_]);
        seen_.push_back(v);
        if (match(taken_, v)) {
          found = v;
          ++taken_;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  BridgeRig& rig_;
  std::size_t taken_ = 0;
  std::vector<json::Value> seen_;
};

// The roles of an outcome's orders, in order.
std::vector<std::string> roles(const json::Value& outcome) {
  std::vector<std::string> out;
  for (const auto& o : outcome.find("orders")->as_array()) out.push_back(Host::text(o, "role"));
  return out;
}

// The working orders the last `orders` line lists, as "role SIDE qty status".
std::vector<std::string> working(const json::Value& orders) {
  std::vector<std::string> out;
  for (const auto& o : orders.find("orders")->as_array()) {
    out.push_back(Host::text(o, "role") + " " + Host::text(o, "side") + " " +
                  std::to_string(Host::whole(o, "qty")));
  }
  return out;
}

bool is_status(const json::Value& v, const std::string& code) {
  return Host::text(v, "type") == "status" && Host::text(v, "code") == code;
}

TEST(HostProtocolV2, AHostDecidesAWholeSessionFromFields) {
  BridgeRig rig;
  rig.start_trading({{"MAX_POSITION", "3"}}, kHello);
  Host host(rig);

  // The answer to the hello comes first and names what the bridge speaks.
  const auto hello = host.next([](const json::Value&) { return true; });
  ASSERT_TRUE(hello);
  EXPECT_EQ(Host::text(*hello, "type"), "hello");
  EXPECT_EQ(Host::whole(*hello, "protocol"), 2);
  EXPECT_EQ(json::write(*hello->find("supported")), "[1, 2]");
  ASSERT_TRUE(host.next([](const json::Value& v) { return is_status(v, "ready"); }));

  // An entry from flat: three orders sent, named by ID and role; the entry's fill names its role
  // and its own time; the orders line shows the two exits working. The fill and the orders lines
  // come as the gateway reports, before or after the outcome.
  const std::size_t before_entry = host.written();
  host.send(R"({"id": "e1", "contract": "MNQ", "position": 1, "price": 21050.25})");
  const auto entered = host.outcome("e1");
  ASSERT_TRUE(entered) << rig.bridge().stdout_text();
  EXPECT_EQ(Host::text(*entered, "result"), "sent");
  EXPECT_EQ(roles(*entered), (std::vector<std::string>{"entry", "stop", "eod_exit"}));
  const long entry_id = Host::whole(entered->find("orders")->as_array()[0], "order_id");
  const auto fill = host.since(before_entry, [&](const json::Value& v) {
    return Host::text(v, "type") == "fill" && Host::whole(v, "order_id") == entry_id;
  });
  ASSERT_TRUE(fill) << rig.bridge().stdout_text();
  EXPECT_EQ(Host::text(*fill, "role"), "entry");
  EXPECT_FALSE(Host::text(*fill, "exec_time").empty()) << json::write(*fill);
  const auto exits = host.since(before_entry, [](const json::Value& v) {
    return Host::text(v, "type") == "orders" && working(v).size() == 2 &&
           Host::text(v.find("orders")->as_array()[0], "status") == "submitted";
  });
  ASSERT_TRUE(exits) << rig.bridge().stdout_text();
  EXPECT_EQ(working(*exits), (std::vector<std::string>{"stop SELL 2", "eod_exit SELL 2"}));
  for (const auto& o : exits->find("orders")->as_array()) {
    EXPECT_EQ(Host::whole(o, "bracket"), entry_id);
  }
  EXPECT_TRUE(exits->find("orders")->as_array()[0].find("price")->is_real());
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2.0; }));

  // The same signal again: nothing to do, and the host hears so.
  host.send(R"({"id": "r1", "contract": "MNQ", "position": 1, "price": 21050.25})");
  const auto repeat = host.outcome("r1");
  ASSERT_TRUE(repeat);
  EXPECT_EQ(Host::text(*repeat, "result"), "no_action");
  EXPECT_TRUE(repeat->find("orders")->as_array().empty());

  // A line that is not JSON names no id the bridge can read: no outcome, nothing on stdout; the
  // next signal is read as before.
  host.send(R"({"id": "j1", "contract": "MNQ", "position": )");
  ASSERT_TRUE(rig.wait_stderr("Bad JSON on stdin")) << rig.bridge().stderr_text();

  // A malformed signal fails with the code of its status line.
  host.send(R"({"id": "m1", "contract": "MNQ", "position": "long"})");
  const auto malformed = host.outcome("m1");
  ASSERT_TRUE(malformed);
  EXPECT_EQ(Host::text(*malformed, "result"), "failed");
  EXPECT_EQ(Host::text(*malformed, "code"), "signal_not_handled");

  // Refusals: a contract not traded, a target beyond MAX_POSITION. Each outcome names the code of
  // the status line that came before it, whose contract is the signal's.
  const struct {
    const char* id;
    const char* signal;
    const char* code;
    const char* contract;
  } refusals[] = {
      {"x1", R"({"id": "x1", "contract": "ES", "position": 1})", "contract_not_traded", "ES"},
      {"x2", R"({"id": "x2", "contract": "MNQ", "position": 2})", "target_beyond_max_position",
       "MNQ"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.id);
    host.send(c.signal);
    const auto status = host.next([&](const json::Value& v) { return is_status(v, c.code); });
    ASSERT_TRUE(status) << rig.bridge().stdout_text();
    EXPECT_EQ(Host::text(*status, "contract"), c.contract);
    EXPECT_TRUE(status->find("order_id")->is_null());
    const auto refused = host.outcome(c.id);
    ASSERT_TRUE(refused);
    EXPECT_EQ(Host::text(*refused, "result"), "refused");
    EXPECT_EQ(Host::text(*refused, "code"), c.code);
  }

  // A reversal: one market order, its role a change; its fill says so; no order works after it.
  // The fill and the orders line that shows nothing working come as the gateway reports, before
  // or after the outcome and either before the other.
  const std::size_t before_reversal = host.written();
  host.send(R"({"id": "v1", "contract": "MNQ", "position": -1})");
  const auto reversed = host.outcome("v1");
  ASSERT_TRUE(reversed) << rig.bridge().stdout_text();
  EXPECT_EQ(Host::text(*reversed, "result"), "sent");
  EXPECT_EQ(roles(*reversed), (std::vector<std::string>{"change"}));
  const long change_id = Host::whole(reversed->find("orders")->as_array()[0], "order_id");
  const auto change_fill = host.since(before_reversal, [&](const json::Value& v) {
    return Host::text(v, "type") == "fill" && Host::whole(v, "order_id") == change_id;
  });
  ASSERT_TRUE(change_fill) << rig.bridge().stdout_text();
  EXPECT_EQ(Host::text(*change_fill, "role"), "change");
  EXPECT_EQ(Host::whole(*change_fill, "qty"), 4);
  EXPECT_TRUE(host.since(before_reversal, [](const json::Value& v) {
    return Host::text(v, "type") == "orders" && working(v).empty();
  })) << rig.bridge().stdout_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == -2.0; }));
  rig.finish();

  // Every status line carried a code; every signal the bridge could read got one outcome.
  std::size_t outcomes = 0;
  for (const auto& v : host.seen()) {
    if (Host::text(v, "type") == "status") {
      EXPECT_FALSE(Host::text(v, "code").empty()) << json::write(v);
    }
    outcomes += Host::text(v, "type") == "outcome" ? 1 : 0;
    EXPECT_NE(Host::text(v, "id"), "j1") << json::write(v);
  }
  EXPECT_EQ(outcomes, 6u);

  // A restart: the new process speaks version 2 again; the held position is the gateway's, so
  // the same signal needs nothing, and a close sends one change.
  rig.start_trading({{"MAX_POSITION", "3"}}, kHello);
  Host again(rig);
  ASSERT_TRUE(again.next([](const json::Value& v) { return is_status(v, "ready"); }));
  again.send(R"({"id": 7, "contract": "MNQ", "position": -1})");
  const auto held = again.next([](const json::Value& v) {
    return Host::text(v, "type") == "outcome" && Host::whole(v, "id") == 7;
  });
  ASSERT_TRUE(held) << rig.bridge().stdout_text();
  EXPECT_EQ(Host::text(*held, "result"), "no_action");
  again.send(R"({"id": "c1", "contract": "MNQ", "position": 0})");
  const auto closed = again.outcome("c1");
  ASSERT_TRUE(closed);
  EXPECT_EQ(Host::text(*closed, "result"), "sent");
  EXPECT_EQ(roles(*closed), (std::vector<std::string>{"change"}));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 0.0; }));
  rig.finish();
}

// A host that says no hello reads version 1 even when its signals carry an `id`: no outcome, no
// orders line, no code. A hello after the first line changes nothing.
TEST(HostProtocolV2, WithoutAHelloFirstTheLinesAreVersionOne) {
  BridgeRig rig;
  rig.start_trading();
  ASSERT_TRUE(rig.write(R"({"id": "e1", "contract": "MNQ", "position": 1, "price": 21050.25})"
                        "\n"));
  ASSERT_TRUE(rig.write(kHello));
  ASSERT_TRUE(rig.wait_stderr("Hello ignored")) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_stdout(R"("type": "fill")")) << rig.bridge().stdout_text();
  rig.finish();
  for (const auto& line : rig.bridge().stdout_lines()) {
    EXPECT_FALSE(contains(line, "\"code\"") || contains(line, "\"outcome\"") ||
                 contains(line, "\"orders\"") || contains(line, "\"hello\"") ||
                 contains(line, "\"role\""))
        << line;
  }
}

// A hello that asks for a version the bridge does not speak is answered with version 1, which the
// bridge then speaks; the answer lists what it speaks.
TEST(HostProtocolV2, AnUnknownVersionIsAnsweredWithVersionOne) {
  BridgeRig rig;
  rig.start_trading({}, "{\"type\": \"hello\", \"protocol\": 3}\n");
  ASSERT_FALSE(rig.bridge().stdout_lines().empty());
  EXPECT_EQ(rig.bridge().stdout_lines().front(),
            R"({"type": "hello", "protocol": 1, "supported": [1, 2], "bridge": "quillon )" +
                std::string(QUILLON_VERSION) + R"("})");
  EXPECT_TRUE(rig.wait_stderr("Hello not taken: protocol 3 is not one the bridge speaks"));
  for (const auto& line : rig.bridge().stdout_lines()) EXPECT_FALSE(contains(line, "\"code\""));
  rig.finish();
}

// Signals for one contract written at once: the older is skipped for the newer, and still gets
// its one outcome, in its place (before the signal for another contract written after it); the
// newer is acted on after the line that counts the skipped one, which keeps the host's status.
TEST(HostProtocolV2, ASupersededSignalGetsItsOneOutcomeInItsPlace) {
  BridgeRig rig;
  rig.start_trading({{"CONTRACTS", "MNQ,MES"}}, kHello);
  Host host(rig);
  ASSERT_TRUE(host.next([](const json::Value& v) { return is_status(v, "ready"); }));
  ASSERT_TRUE(rig.write(
      R"({"id": "old", "contract": "MNQ", "position": 1, "price": 21050.25, "strategy": "p114"})"
      "\n"
      R"({"id": 2, "contract": "MES", "position": 1, "price": 5010.25, "strategy": "p114"})"
      "\n"
      R"({"id": "new", "contract": "MNQ", "position": -1, "price": 21050.25, "strategy": "p114"})"
      "\n"));

  const auto old = host.next_of("outcome");
  ASSERT_TRUE(old) << rig.bridge().stdout_text();
  EXPECT_EQ(json::write(*old),
            R"({"type": "outcome", "id": "old", "result": "superseded", "code": )"
            R"("signals_superseded", "contract": "MNQ", "orders": []})");
  const auto mes = host.next_of("outcome");
  ASSERT_TRUE(mes) << rig.bridge().stdout_text();
  EXPECT_EQ(Host::whole(*mes, "id"), 2);
  EXPECT_EQ(Host::text(*mes, "result"), "sent");
  const auto count =
      host.next([](const json::Value& v) { return is_status(v, "signals_superseded"); });
  ASSERT_TRUE(count) << rig.bridge().stdout_text();
  EXPECT_EQ(Host::text(*count, "status"), "running");
  EXPECT_EQ(Host::text(*count, "contract"), "MNQ");
  EXPECT_EQ(Host::text(*count, "message"),
            "Skipped 1 older signal for MNQ: a newer one waited behind it");
  const auto newer = host.next_of("outcome");
  ASSERT_TRUE(newer) << rig.bridge().stdout_text();
  EXPECT_EQ(Host::text(*newer, "id"), "new");
  EXPECT_EQ(Host::text(*newer, "result"), "sent");
  EXPECT_EQ(roles(*newer), (std::vector<std::string>{"entry", "stop", "eod_exit"}));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == -2.0; }))
      << rig.bridge().stderr_text();
  rig.finish();

  // Each id named by exactly one outcome.
  std::map<std::string, int> outcomes;
  for (const auto& line : rig.bridge().stdout_lines()) {
    const json::Value v = json::parse(line);
    if (Host::text(v, "type") != "outcome") continue;
    ++outcomes[v.find("id")->is_string() ? Host::text(v, "id")
                                         : std::to_string(Host::whole(v, "id"))];
  }
  EXPECT_EQ(outcomes, (std::map<std::string, int>{{"2", 1}, {"new", 1}, {"old", 1}}));
}

}  // namespace
}  // namespace quillon::seams
