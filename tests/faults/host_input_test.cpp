// Hostile input from the host on stdin: a 64 MiB line, invalid UTF-8 and NUL bytes, and a storm of
// 10,000 signals in one write. The bridge drops what it must with one diagnostic each, handles
// every other line in order, and keeps trading.
#include <gtest/gtest.h>

#include "faults/fault_rig.h"
#include "host/line_reader.h"
#include "host/utf8.h"

namespace quillon::faults {
namespace {

TEST(HostInput, A64MiBLineIsDroppedWithOneDiagnosticAndTheNextLineIsHandled) {
  BridgeRig rig;
  rig.start_trading();
  const long rss_before = rig.peak_rss_kib();
  std::string huge = R"({"contract": "MNQ", "position": 1, "pad": ")";
  huge.append(64u << 20, 'x');
  huge += "\"}\n";
  ASSERT_TRUE(rig.write(huge + R"({"contract": "ZZZ", "position": 1})"
                               "\n",
                        120s));

  ASSERT_TRUE(rig.wait_stdout("Signal dropped: ZZZ")) << rig.bridge().stderr_text();
  EXPECT_TRUE(rig.sim().requests("placeOrder").empty()) << "the huge signal was not handled";
  if (!kSanitized) {
    // The line was never held: the bridge's peak memory grew by far less than the line.
    EXPECT_LT(rig.peak_rss_kib() - rss_before, 16 * 1024);
  }
  rig.finish();  // both streams have ended: the counts below are final
  EXPECT_EQ(rig.count_lines(false, "[quillon] " + overlong_line_message()), 1u);
}

TEST(HostInput, InvalidUtf8AndNulBytesGiveReplacementCharactersOrBadJsonInOrder) {
  BridgeRig rig;
  rig.start_trading();
  using namespace std::string_literals;
  const std::string input =
      "\xff\xfe\xfd\n"s  // bad JSON (three U+FFFD)
      R"({"contract": "A)"
      "\xc3"
      R"(B", "position": 1})"
      "\n"                                            // a cut sequence: U+FFFD
      "{\"contract\": \"C\0D\", \"position\": 1}\n"s  // NUL inside a string: bad JSON
      "\0\0\0\n"s                                     // NULs alone: bad JSON
      R"({"contract": "E)"
      "\xed\xa0\x80"
      R"(F"})"
      "\n"  // an encoded surrogate: U+FFFD
      R"({"contract": "G)"
      "\xc0\xaf"
      R"(H"})"
      "\n"  // an overlong form: U+FFFD
      R"({"contract": "ZZZ"})"
      "\n";
  ASSERT_TRUE(rig.write(input));
  ASSERT_TRUE(rig.wait_stdout("Signal dropped: ZZZ")) << rig.bridge().stdout_text();

  // The drop notices name the contracts with their replacement characters, in input order.
  std::vector<std::string> dropped;
  for (const auto& line : rig.bridge().stdout_lines()) {
    if (contains(line, "Signal dropped")) {
      const std::string message = member(line, "message");
      dropped.push_back(message.substr(0, message.find(" not in")));
    }
  }
  EXPECT_EQ(dropped, (std::vector<std::string>{
                         R"("[debug] Signal dropped: A\ufffdB)",
                         R"("[debug] Signal dropped: E\ufffd\ufffd\ufffdF)",
                         R"("[debug] Signal dropped: G\ufffd\ufffdH)",
                         R"("[debug] Signal dropped: ZZZ)",
                     }));
  rig.finish();  // both streams have ended: the counts below are final
  EXPECT_EQ(rig.count_lines(false, "[quillon] Bad JSON on stdin: "), 3u);
  // Every diagnostic is valid UTF-8, whatever came in.
  for (const auto& line : rig.bridge().stderr_lines()) {
    EXPECT_EQ(utf8::decode_replace(line), line);
  }
}

TEST(HostInput, AStormOf10000SignalsInOneWriteIsHandledInOrder) {
  // Sanitizer builds handle a signal several times slower; there the storm is 2,000 lines.
  constexpr int kSignals = kSanitized ? 2'000 : 10'000;
  // The gateway does not know MES, so its orders never fill and the held position stays +1:
  // "position" -1 always sells 2, "position" 1 always needs nothing.
  sim::SimOptions options;
  std::erase_if(options.instruments, [](const sim::Instrument& i) { return i.symbol == "MES"; });
  BridgeRig rig(options);
  rig.sim().add_position("MES", 1, 5800.0);
  rig.start_trading({{"CONTRACTS", "MES"}, {"RISK_PCT", "0.003"}});  // size 1
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MES", "qty": 1})")) << rig.bridge().stdout_text();

  std::string storm;
  for (int i = 0; i < kSignals; ++i) storm += signal_line("MES", i % 2 == 0 ? -1 : 1);
  ASSERT_TRUE(rig.write(storm));

  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", kSignals / 2, 240s))
      << rig.sim().requests("placeOrder").size() << " orders";
  ASSERT_TRUE(rig.wait_lines(false, "No action needed for MES", kSignals / 2, 240s));
  // One order per "-1", with consecutive IDs, in the order of the signals.
  const auto orders = rig.sim().requests("placeOrder");
  ASSERT_EQ(orders.size(), static_cast<std::size_t>(kSignals / 2));
  for (std::size_t i = 0; i < orders.size(); ++i) {
    EXPECT_EQ(std::stol(orders[i].field("orderId")),
              std::stol(orders[0].field("orderId")) + long(i));
    EXPECT_EQ(orders[i].field("action"), "SELL");
    EXPECT_EQ(orders[i].field("totalQuantity"), "2");
  }
  // The handling lines alternate exactly as the signals did.
  std::vector<char> handled;
  for (const auto& line : rig.bridge().stderr_lines()) {
    if (contains(line, "Placing SELL 2 MES")) handled.push_back('-');
    if (contains(line, "No action needed for MES")) handled.push_back('+');
  }
  ASSERT_EQ(handled.size(), static_cast<std::size_t>(kSignals));
  for (std::size_t i = 0; i < handled.size(); ++i) {
    if (handled[i] != (i % 2 == 0 ? '-' : '+')) {
      ADD_FAILURE() << "signal " << i << " handled out of order";
      break;
    }
  }
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
