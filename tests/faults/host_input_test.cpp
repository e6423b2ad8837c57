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
  // The held position is +1 and MAX_POSITION is 1: "position" 2 is refused before any request,
  // "position" 1 needs nothing. Every line is handled and logged, none sends a request, so the
  // storm runs at the speed of the intake and not at the gateway's pacing limit.
  sim::SimOptions options;
  BridgeRig rig(options);
  rig.sim().add_position("MES", 1, 5800.0);
  rig.start_trading({{"CONTRACTS", "MES"}, {"RISK_PCT", "0.003"}, {"MAX_POSITION", "1"}});
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MES", "qty": 1})")) << rig.bridge().stdout_text();
  const std::size_t requests_before = rig.sim().requests().size();

  std::string storm;
  for (int i = 0; i < kSignals; ++i) storm += signal_line("MES", i % 2 == 0 ? 2 : 1);
  ASSERT_TRUE(rig.write(storm));

  ASSERT_TRUE(rig.wait_lines(false, "No action needed for MES", kSignals / 2, 240s));
  ASSERT_TRUE(rig.wait_lines(false, "Refusing signal for MES", kSignals / 2, 240s));
  // The handling lines alternate exactly as the signals did.
  std::vector<char> handled;
  for (const auto& line : rig.bridge().stderr_lines()) {
    if (contains(line, "Refusing signal for MES: Target 2 for MES is beyond MAX_POSITION=1")) {
      handled.push_back('-');
    }
    if (contains(line, "No action needed for MES: target=1 current=1")) handled.push_back('+');
  }
  ASSERT_EQ(handled.size(), static_cast<std::size_t>(kSignals));
  for (std::size_t i = 0; i < handled.size(); ++i) {
    if (handled[i] != (i % 2 == 0 ? '-' : '+')) {
      ADD_FAILURE() << "signal " << i << " handled out of order";
      break;
    }
  }
  EXPECT_EQ(rig.count_lines(true, "Target 2 for MES is beyond MAX_POSITION=1"),
            static_cast<std::size_t>(kSignals / 2));
  EXPECT_EQ(rig.sim().requests().size(), requests_before);
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
