// Hostile input from the host on stdin: a 64 MiB line, invalid UTF-8 and NUL bytes, and a storm of
// 10,000 signals in one write. The bridge drops what it must with one diagnostic each, handles
// every other line in order (of the signals of one contract waiting together, only the newest),
// and keeps trading.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>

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

// The skipped counts of the "Skipped N older signals for SYM" lines, added up.
std::size_t skipped_on_stdout(const ChildProcess& bridge, const std::string& sym) {
  static const std::regex skipped(R"(Skipped (\d+) older signals? for ([A-Z]+):)");
  std::size_t n = 0;
  for (const auto& line : bridge.stdout_lines()) {
    std::smatch m;
    if (std::regex_search(line, m, skipped) && m[2] == sym) n += std::stoul(m[1]);
  }
  return n;
}

TEST(HostInput, AStormOf10000SignalsInOneWriteEndsAtTheNewestEachLineAccountedFor) {
  // Sanitizer builds handle a signal several times slower; there the storm is 2,000 lines.
  constexpr int kSignals = kSanitized ? 2'000 : 10'000;
  // The held position is +1 and MAX_POSITION is 1: "position" 2 is refused before any request,
  // "position" 1 needs nothing. No line sends a request; each is handled or skipped for a newer
  // one waiting behind it, with one diagnostic each, and the last one is handled.
  sim::SimOptions options;
  BridgeRig rig(options);
  rig.sim().add_position("MES", 1, 5800.0);
  rig.start_trading({{"CONTRACTS", "MES"}, {"RISK_PCT", "0.003"}, {"MAX_POSITION", "1"}});
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MES", "qty": 1})")) << rig.bridge().stdout_text();
  const std::size_t requests_before = rig.sim().requests().size();

  std::string storm;
  for (int i = 0; i < kSignals; ++i) storm += signal_line("MES", i % 2 == 0 ? 2 : 1);
  ASSERT_TRUE(rig.write(storm));

  const auto accounted = [&] {
    return rig.count_lines(false, "No action needed for MES") +
           rig.count_lines(false, "Refusing signal for MES") +
           rig.count_lines(false,
                           "Skipping signal for MES: a newer signal for MES waits behind it");
  };
  ASSERT_TRUE(eventually([&] { return accounted() == static_cast<std::size_t>(kSignals); }, 240s))
      << accounted();
  rig.expect_reading_signals();
  // The newest ("position" 1) was the last one handled.
  std::string last;
  for (const auto& line : rig.bridge().stderr_lines()) {
    if (contains(line, "No action needed for MES") || contains(line, "Refusing signal for MES")) {
      last = line;
    }
  }
  EXPECT_TRUE(contains(last, "No action needed for MES: target=1 current=1")) << last;
  EXPECT_EQ(skipped_on_stdout(rig.bridge(), "MES"),
            rig.count_lines(false, "Skipping signal for MES"));
  EXPECT_EQ(rig.sim().requests().size(), requests_before);
  rig.finish();
}

// The flood of alternating targets that once took minutes and thousands of orders: each signal
// superseded by a newer one for its contract waiting behind it is skipped, so the position ends
// at the last target in seconds with a handful of orders; signals for another contract keep their
// order among them.
TEST(HostInput, AFloodOf10000AlternatingTargetsEndsAtTheLastOneWithFewOrders) {
  constexpr int kSignals = kSanitized ? 2'000 : 10'000;
  BridgeRig rig;
  rig.start_trading();
  std::string flood;
  for (int i = 0; i < kSignals; ++i) flood += signal_line("MNQ", i % 2 == 0 ? 1 : -1);
  flood += R"({"contract": "ES", "position": 1})"
           "\n";  // not traded: its drop notice comes last
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(rig.write(flood));
  ASSERT_TRUE(rig.wait_stdout("Signal dropped: ES not in CONTRACTS")) << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] {
    const auto positions = rig.sim().positions();
    const auto it = positions.find("MNQ");
    return it != positions.end() && it->second.quantity == -2;
  })) << rig.bridge().stderr_text().substr(0, 4000);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::size_t orders = rig.sim().requests("placeOrder").size();
  EXPECT_LT(orders, 20u);
  const std::size_t skipped = rig.count_lines(false, "Skipping signal for MNQ");
  EXPECT_EQ(skipped_on_stdout(rig.bridge(), "MNQ"), skipped);
  EXPECT_GT(skipped, static_cast<std::size_t>(kSignals / 2));
  std::printf("flood of %d: at the last target after %.2f s, %zu orders, %zu skipped\n", kSignals,
              seconds, orders, skipped);
  rig.finish();
}

// Signals for different contracts written at once keep their order; of one contract's, only the
// newest is acted on, in its own place, after the stdout line that counts the skipped one; a
// contract the bridge does not trade takes its place too.
TEST(HostInput, SignalsForDifferentContractsKeepTheirOrderWhileAnOlderOneIsSkipped) {
  BridgeRig rig;
  rig.start_trading({{"CONTRACTS", "MNQ,MES"}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1) + signal_line("MES", 1) + signal_line("MNQ", -1) +
                        signal_line("ES", 1)));
  ASSERT_TRUE(rig.wait_stdout("Signal dropped: ES not in CONTRACTS")) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 6, kWait)) << rig.bridge().stderr_text();

  // The order in which the host reads them: MES's entry, the count, MNQ's short entry, the drop.
  const auto out = rig.bridge().stdout_lines();
  const auto index_of = [&](const std::vector<std::string>& lines, const std::string& part) {
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return contains(l, part); });
    return it == lines.end() ? std::string::npos : static_cast<std::size_t>(it - lines.begin());
  };
  const std::string skipped =
      R"({"type": "status", "status": "running", "message": "Skipped 1 older signal for MNQ: a newer one waited behind it"})";
  const std::size_t count_at = index_of(out, skipped);
  ASSERT_NE(count_at, std::string::npos) << rig.bridge().stdout_text();
  EXPECT_LT(count_at, index_of(out, "Signal dropped: ES"));
  EXPECT_EQ(rig.count_lines(true, "Skipped "), 1u);

  const auto err = rig.bridge().stderr_lines();
  const std::size_t mes = index_of(err, "Bracket entry BUY");
  const std::size_t skip = index_of(err, "Skipping signal for MNQ: a newer signal for MNQ waits");
  const std::size_t mnq = index_of(err, "Bracket entry SELL");
  ASSERT_NE(mes, std::string::npos) << rig.bridge().stderr_text();
  ASSERT_NE(mnq, std::string::npos) << rig.bridge().stderr_text();
  EXPECT_LT(skip, mes);  // MNQ's first, skipped in its place
  EXPECT_LT(mes, mnq);
  EXPECT_TRUE(contains(err[mes], " MES ")) << err[mes];
  EXPECT_TRUE(contains(err[mnq], " MNQ ")) << err[mnq];
  EXPECT_LT(mnq, index_of(err, "Signal dropped: ES"));
  EXPECT_EQ(rig.count_lines(false, "Bracket entry"), 2u);
  rig.expect_reading_signals();
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
