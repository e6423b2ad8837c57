// What the host reads when a signal or the start fails, through the real binary against the
// simulator: every signal that ends without its orders gives one stdout status line naming the
// symbol and the reason, and a failed start says why on stdout.
#include <gtest/gtest.h>

#include "seams/seams_rig.h"

namespace quillon::seams {
namespace {

// The stdout status lines written after the first `from` lines.
std::vector<std::string> statuses_after(BridgeRig& rig, std::size_t from) {
  std::vector<std::string> found;
  const auto lines = rig.bridge().stdout_lines();
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (contains(lines[i], R"({"type": "status")")) found.push_back(lines[i]);
  }
  return found;
}

// Signals that fail while being handled: each gives exactly one status line ("blocked" or
// "error") naming MNQ and what went wrong; the next sane signal trades.
// Expected: one status line per signal (the fault it guards against: "Error processing signal" on
// stderr only).
TEST(HostView, ASignalThatFailsGivesOneStatusLineNamingSymbolAndReason) {
  const struct {
    const char* name;
    const char* signal;
    const char* reason;  // a word of the reason the line must carry
    const char* logged;  // the diagnostic that shows the signal was handled
  } cases[] = {
      {"stop not above zero", R"({"contract": "MNQ", "position": 1, "price": 100})", "stop",
       "Error processing signal"},
      {"stop not finite", R"({"contract": "MNQ", "position": 1, "price": Infinity})", "price",
       "Error processing signal"},
      {"no price", R"({"contract": "MNQ", "position": 1})", "price", "No price available for MNQ"},
      {"a bad strategy",
       R"({"contract": "MNQ", "position": 1, "price": 21050.25, "strategy": [1]})", "strategy",
       "Error processing signal"},
  };
  BridgeRig rig;
  rig.start_trading();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t from = rig.bridge().stdout_lines().size();
    const std::size_t failures = rig.count_lines(false, c.logged);
    ASSERT_TRUE(rig.write(std::string(c.signal) + "\n"));
    ASSERT_TRUE(rig.wait_lines(false, c.logged, failures + 1)) << rig.bridge().stderr_text();
    flush_reports(rig, std::string("after ") + c.name);
    std::vector<std::string> lines;
    for (const auto& l : statuses_after(rig, from)) {
      if (!contains(l, "IB error 1300")) lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 1u) << rig.bridge().stdout_text();
    EXPECT_TRUE(contains(lines[0], "MNQ")) << lines[0];
    EXPECT_TRUE(contains(lines[0], c.reason)) << lines[0];
    EXPECT_TRUE(contains(lines[0], R"("status": "blocked")") ||
                contains(lines[0], R"("status": "error")"))
        << lines[0];
  }
  EXPECT_TRUE(rig.sim().requests("placeOrder").empty());
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }));
  expect_repeat_ends_at_target(rig, 1, 2);
  rig.finish();
}

// The order IDs run out: the signal is not traded, and the host hears it on stdout.
// Expected: one status line naming MNQ and the order ID (the fault it guards against: stderr only).
TEST(HostView, ASignalWhoseOrderIdsAreOutOfRangeGivesOneStatusLine) {
  sim::SimOptions o;
  o.first_order_id = 2147483647;
  BridgeRig rig(o);
  rig.start_trading();
  const std::size_t from = rig.bridge().stdout_lines().size();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("Error processing signal")) << rig.bridge().stderr_text();
  flush_reports(rig);
  std::vector<std::string> lines;
  for (const auto& l : statuses_after(rig, from)) {
    if (!contains(l, "IB error 1300")) lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), 1u) << rig.bridge().stdout_text();
  EXPECT_TRUE(contains(lines[0], "MNQ") && contains(lines[0], "order ID")) << lines[0];
  EXPECT_TRUE(rig.sim().requests("placeOrder").empty());
  rig.finish();
}

// The gateway refuses the start (client ID in use, 326) or nothing listens (502): the host's last
// line says why, not only that the wait timed out.
// Expected: a stdout status carrying the code (the fault it guards against: "Timed out waiting for
// IB connection" only).
TEST(HostView, AStartThatFailsSaysWhyOnStdout) {
  const struct {
    const char* name;
    bool listening;
    const char* code;
  } cases[] = {{"client ID in use", true, "326"}, {"nothing listens", false, "502"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOptions o;
    o.refuse_start_api = sim::StartRefusal{};
    BridgeRig rig(o);
    if (!c.listening) rig.sim().stop();
    rig.spawn();
    const auto status = rig.bridge().wait_exit(kWait);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    bool said = false;
    for (const auto& l : rig.bridge().stdout_lines()) {
      said = said || (contains(l, R"("status": "error")") && contains(l, c.code));
    }
    EXPECT_TRUE(said) << rig.bridge().stdout_text();
  }
}

// A gateway that accepts the connection and never answers the hello (API disabled, a trusted-IP
// prompt): the start is given up within the one 10 s wait for the gateway, the handshake included.
// Expected: exit 1 well before 20 s (the fault it guards against: 10 s for the handshake, then 10 s
// more for the order ID). The bound leaves 4 s for a loaded machine.
TEST(HostView, AGatewayThatNeverAnswersTheHandshakeIsGivenUpAfterTenSeconds) {
  sim::SimOptions o;
  o.answer_handshake = false;
  BridgeRig rig(o);
  const auto started = std::chrono::steady_clock::now();
  rig.spawn();
  const auto status = rig.bridge().wait_exit(kWait);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 14s);
  EXPECT_TRUE(rig.wait_stdout(faults::kTimedOutStatus)) << rig.bridge().stdout_text();
}

}  // namespace
}  // namespace quillon::seams
