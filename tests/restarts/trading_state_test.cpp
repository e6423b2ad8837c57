// The trading states through the real binary against the simulator: `quillon halt`, `resume` and
// `state` run as their own processes beside a running bridge, each change one status line within
// a second, the state kept in the journal across a restart, a flatten that cancels the bracket's
// exits and closes the position, and the day's limits (MAX_ORDERS_PER_DAY counted across a
// restart, MAX_DAILY_LOSS reached by a stop fill). The bridge's wall clock is pinned to a New York
// morning with libfaketime where the trading day matters, so that no run meets 18:00 New York.
#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "faults/fault_rig.h"
#include "journal/scratch_folder.h"

namespace quillon::faults {
namespace {

using testing_support::ScratchFolder;

const std::string HALTED =
    R"({"type": "status", "status": "blocked", "message": "Trading halted (quillon halt): no )"
    R"(signal is taken until quillon resume"})";
const std::string RESUMED =
    R"({"type": "status", "status": "running", "message": "Trading active (quillon resume): )"
    R"(signals are taken"})";
const std::string REDUCE_ONLY =
    R"({"type": "status", "status": "running", "message": "Trading reducing (quillon halt )"
    R"(--reduce-only): only signals that bring a position toward zero are taken"})";

std::string refused(const std::string& message) {
  return R"({"type": "status", "status": "blocked", "message": ")" + message + R"("})";
}

double position_of(sim::GatewaySim& gateway, const std::string& symbol = "MNQ") {
  const auto positions = gateway.positions();
  const auto it = positions.find(symbol);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

std::size_t working_orders(sim::GatewaySim& gateway) {
  std::size_t n = 0;
  for (const auto& o : gateway.orders()) n += o.done() ? 0 : 1;
  return n;
}

// `quillon <args>` as a person runs it from another terminal; its exit status and stdout.
struct Command {
  int status = -1;
  std::string out;
  std::string err;
};
Command quillon(const std::string& journal, std::vector<std::string> args) {
  auto process = testing::spawn_bridge({{"QUILLON_JOURNAL", journal}}, std::move(args));
  process->close_stdin();
  Command run;
  run.status = process->wait_exit(kWait).value_or(-1);
  run.out = process->stdout_text();
  run.err = process->stderr_text();
  return run;
}

// libfaketime's multi-threaded library, where Debian's package puts it; empty when absent.
std::string faketime_library() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1",
                           "/usr/lib/faketime/libfaketimeMT.so.1"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return "";
}

// The bridge's settings for a test of the day's limits: its clock runs from 15:00 UTC (10:00 or
// 11:00 New York, far from the 18:00 start of the next trading day) on the date of the rig's
// simulator, so that both agree on the contract month.
EnvChanges pinned_morning(const std::string& journal, const std::string& faketime) {
  using namespace std::chrono;
  const auto day = floor<days>(system_clock::now() - hours(48));
  const year_month_day date{day};
  char text[32];
  std::snprintf(text, sizeof text, "@%04d-%02u-%02u 15:00:00", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return {{"QUILLON_JOURNAL", journal},
          {"TZ", "UTC"},
          {"LD_PRELOAD", faketime},
          {"FAKETIME", text},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
}

// A halt from another process while a bracket works: the next signal is refused by name, the
// bracket's exits stay working, the state holds across a restart (told in place of "running"),
// and a resume lets the close through.
TEST(TradingStates, AHaltFromAnotherProcessHoldsAcrossARestartUntilResumed) {
  ScratchFolder folder;
  const std::string journal = folder.file("journal.sqlite");
  BridgeRig rig;
  rig.start_trading({{"QUILLON_JOURNAL", journal}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }));
  ASSERT_TRUE(eventually([&] { return working_orders(rig.sim()) == 2; }));

  const Command halt = quillon(journal, {"halt"});
  ASSERT_EQ(halt.status, 0) << halt.err;
  EXPECT_NE(halt.out.find("Trading halted"), std::string::npos) << halt.out;
  ASSERT_TRUE(rig.wait_stdout(HALTED, 5s)) << rig.bridge().stdout_text();
  const Command state = quillon(journal, {"state"});
  EXPECT_EQ(state.status, 0);
  EXPECT_EQ(state.out.rfind("halted\n", 0), 0u) << state.out;

  const std::size_t placed = rig.sim().requests("placeOrder").size();
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(rig.wait_stdout(refused("Trading halted (quillon halt); signal for MNQ not sent")));
  EXPECT_EQ(rig.sim().requests("placeOrder").size(), placed);
  EXPECT_EQ(working_orders(rig.sim()), 2u);  // the bracket still protects the position
  EXPECT_EQ(rig.count_lines(true, HALTED), 1u);
  rig.finish();

  // A new process starts halted: its first state line stands where "running" would.
  rig.spawn({{"QUILLON_JOURNAL", journal}});
  ASSERT_TRUE(rig.wait_stderr(kReadyLine)) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_stdout(HALTED)) << rig.bridge().stdout_text();
  EXPECT_EQ(rig.count_lines(true, R"("status": "running")"), 0u) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));
  ASSERT_TRUE(rig.wait_stdout(refused("Trading halted (quillon halt); signal for MNQ not sent")));
  EXPECT_EQ(position_of(rig.sim()), 2);

  ASSERT_EQ(quillon(journal, {"resume"}).status, 0);
  ASSERT_TRUE(rig.wait_stdout(RESUMED, 5s)) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 0; }));
  ASSERT_TRUE(eventually([&] { return working_orders(rig.sim()) == 0; }));
  EXPECT_EQ(rig.count_lines(true, RESUMED), 1u);
  rig.finish();
}

// Reduce-only takes a close and refuses an entry and a reversal by name; a flatten cancels the
// bracket's exits and closes the position with the usual lines, and leaves the bridge halted.
TEST(TradingStates, ReduceOnlyTakesOnlyReductionsAndAFlattenClosesEverything) {
  ScratchFolder folder;
  const std::string journal = folder.file("journal.sqlite");
  BridgeRig rig;
  rig.start_trading({{"QUILLON_JOURNAL", journal}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }));

  ASSERT_EQ(quillon(journal, {"halt", "--reduce-only"}).status, 0);
  ASSERT_TRUE(rig.wait_stdout(REDUCE_ONLY, 5s)) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(rig.wait_stdout(refused(
      "Trading reducing (quillon halt --reduce-only): target -2 for MNQ from 2 does not bring the "
      "position toward zero; signal for MNQ not sent")));
  ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 0; }));
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(refused(
      "Trading reducing (quillon halt --reduce-only): target 2 for MNQ from 0 does not bring the "
      "position toward zero; signal for MNQ not sent")));

  ASSERT_EQ(quillon(journal, {"resume"}).status, 0);
  ASSERT_TRUE(rig.wait_stdout(RESUMED, 5s));
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }));
  ASSERT_TRUE(eventually([&] { return working_orders(rig.sim()) == 2; }));

  const Command flatten = quillon(journal, {"halt", "--flatten"});
  ASSERT_EQ(flatten.status, 0) << flatten.err;
  ASSERT_TRUE(rig.wait_stdout(HALTED, 5s));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 0; }))
      << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return working_orders(rig.sim()) == 0; }));
  ASSERT_TRUE(
      rig.wait_stderr("Flattening (quillon halt --flatten): cancelling every working "
                      "order of client 7 and closing every position of CONTRACTS"));
  EXPECT_TRUE(rig.wait_stderr("Cancelling bracket exits for MNQ: stop="));
  EXPECT_TRUE(rig.wait_stderr("Placing SELL 2 MNQ @ MKT  (target=0, current=2)"));
  // Flat and halted: nothing more goes out, and no second flatten came of the same request.
  const std::size_t placed = rig.sim().requests("placeOrder").size();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_lines(true, "Trading halted (quillon halt); signal for MNQ not sent", 1));
  EXPECT_EQ(rig.sim().requests("placeOrder").size(), placed);
  EXPECT_EQ(rig.count_lines(false, "Flattening (quillon halt --flatten)"), 1u);
  rig.finish();
}

// MAX_ORDERS_PER_DAY: a bracket (3 orders) and its close (1) reach a cap of 4; the bridge then
// reduces for the rest of the day, also after a restart within the day, from the journal's count.
TEST(TradingStates, TheOrderCapReducesForTheRestOfTheDayAlsoAfterARestart) {
  const std::string faketime = faketime_library();
  if (faketime.empty()) GTEST_SKIP() << "libfaketime is not installed (scripts/setup.sh)";
  ScratchFolder folder;
  const std::string journal = folder.file("journal.sqlite");
  EnvChanges env = pinned_morning(journal, faketime);
  env.emplace("MAX_ORDERS_PER_DAY", "4");
  const std::string capped =
      R"({"type": "status", "status": "running", "message": "Trading reducing )"
      R"((MAX_ORDERS_PER_DAY=4 orders sent this trading day until 18:00 New York): only signals )"
      R"(that bring a position toward zero are taken"})";
  BridgeRig rig;
  rig.start_trading(env);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }))
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(true, capped), 0u);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));
  ASSERT_TRUE(rig.wait_stdout(capped)) << rig.bridge().stdout_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 0; }));
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  const std::string refusal = refused(
      "Trading reducing (MAX_ORDERS_PER_DAY=4 orders sent this trading day until 18:00 New "
      "York): target 2 for MNQ from 0 does not bring the position toward zero; signal for MNQ not "
      "sent");
  ASSERT_TRUE(rig.wait_stdout(refusal)) << rig.bridge().stdout_text();
  EXPECT_EQ(rig.sim().requests("placeOrder").size(), 4u);
  rig.finish();

  rig.spawn(env);
  ASSERT_TRUE(rig.wait_stderr(kReadyLine)) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_stdout(capped)) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(refusal)) << rig.bridge().stdout_text();
  EXPECT_EQ(rig.sim().requests("placeOrder").size(), 4u);
  rig.finish();
}

// MAX_DAILY_LOSS: a bracket's stop fills at a loss beyond the limit; the gateway's daily P&L that
// follows puts the bridge in reducing with one line naming the figure, and an entry is refused.
TEST(TradingStates, ADaysLossReachedByAStopFillReducesWithTheFigureNamed) {
  const std::string faketime = faketime_library();
  if (faketime.empty()) GTEST_SKIP() << "libfaketime is not installed (scripts/setup.sh)";
  ScratchFolder folder;
  EnvChanges env = pinned_morning(folder.file("journal.sqlite"), faketime);
  env.emplace("MAX_DAILY_LOSS", "500");
  BridgeRig rig;
  rig.start_trading(env);
  rig.sim().push_tick("MNQ", 21050.25);
  ASSERT_TRUE(rig.wait_stdout(R"("type": "tick")"));
  // Stop 200 points below: two MNQ lose 2 x 200 x 2 USD = 800 USD when it fills.
  ASSERT_TRUE(rig.write(R"({"contract": "MNQ", "position": 1, "atr20": 200, "strategy": "p114"})"
                        "\n"));
  ASSERT_TRUE(rig.wait_stderr("stop=20850.25"));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }));
  EXPECT_EQ(rig.count_lines(true, "Trading reducing"), 0u);
  rig.sim().push_tick("MNQ", 20850.0);
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 0; }));
  ASSERT_TRUE(rig.wait_stdout(
      R"({"type": "status", "status": "running", "message": "Trading reducing (daily P&L )"))
      << rig.bridge().stdout_text();
  const auto lines = rig.bridge().stdout_lines();
  std::string line;
  for (const auto& l : lines) {
    if (contains(l, "Trading reducing (daily P&L ")) line = l;
  }
  EXPECT_TRUE(contains(line,
                       " USD is at or below -MAX_DAILY_LOSS=500.0 until 18:00 New York): "
                       "only signals that bring a position toward zero are taken"))
      << line;
  const std::string state_line = R"("status": "running", "message": "Trading reducing (daily P&L )";
  EXPECT_EQ(rig.count_lines(true, state_line), 1u);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout("does not bring the position toward zero; signal for MNQ not sent"));
  EXPECT_EQ(rig.count_lines(true, state_line), 1u);
  rig.finish();
}

// The day's limit ends with CME's trading day: the bridge's wall clock (a libfaketime timestamp
// file the test rewrites) moves from 10:00 to 18:00:01 New York, and the watch lifts the order cap
// with one line; an entry is taken again.
TEST(TradingStates, TheDaysLimitEndsAt1800NewYorkWithOneLine) {
  const std::string faketime = faketime_library();
  if (faketime.empty()) GTEST_SKIP() << "libfaketime is not installed (scripts/setup.sh)";
  ScratchFolder folder;
  const std::string clock_file = folder.file("faketime");
  // The rig's simulator date, 15:00 UTC (10:00 or 11:00 New York), then 18:00:01 New York.
  using namespace std::chrono;
  const year_month_day date{floor<days>(system_clock::now() - hours(48))};
  const auto* zone = date::locate_zone("America/New_York");
  const auto evening =
      zone->to_sys(date::local_days{date::year(int(date.year())) / unsigned(date.month()) /
                                    unsigned(date.day())} +
                   hours(18) + seconds(1));
  const auto set_clock = [&](sys_seconds at) {
    const std::string tmp = clock_file + ".new";
    std::ofstream(tmp, std::ios::trunc) << date::format("%Y-%m-%d %H:%M:%S", at) << "\n";
    std::filesystem::rename(tmp, clock_file);
  };
  set_clock(sys_days{date} + hours(15));
  EnvChanges env = {{"QUILLON_JOURNAL", folder.file("journal.sqlite")},
                    {"TZ", "UTC"},
                    {"LD_PRELOAD", faketime},
                    {"FAKETIME_TIMESTAMP_FILE", clock_file},
                    {"FAKETIME_NO_CACHE", "1"},
                    {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                    {"MAX_ORDERS_PER_DAY", "3"}};
  BridgeRig rig;
  rig.start_trading(env);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(
      rig.wait_stdout("Trading reducing (MAX_ORDERS_PER_DAY=3 orders sent this trading "
                      "day until 18:00 New York)"))
      << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));  // a close goes out past the cap
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 0; }));
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout("does not bring the position toward zero; signal for MNQ not sent"));

  set_clock(floor<seconds>(evening));
  ASSERT_TRUE(rig.wait_stdout(
      R"({"type": "status", "status": "running", "message": "Trading active (a new trading day )"
      R"(began at 18:00 New York): signals are taken"})"))
      << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }))
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(true, "Trading active (a new trading day"), 1u);
  rig.finish();
}

// Without a journal the state cannot be kept: the commands refuse, naming why, and change nothing.
TEST(TradingStates, WithTheJournalOffTheCommandsRefuse) {
  for (const char* verb : {"halt", "resume", "state"}) {
    const Command run = quillon("off", {verb});
    EXPECT_EQ(run.status, 1) << verb;
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("The journal is off (QUILLON_JOURNAL=off): the trading state is kept "
                           "in the journal"),
              std::string::npos)
        << run.err;
  }
  const Command wrong = quillon("off", {"halt", "--now"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("Unknown halt argument: --now"), std::string::npos);
  const Command help = quillon("off", {"halt", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: quillon halt [--reduce-only | --flatten]\n", 0), 0u) << help.out;
}

}  // namespace
}  // namespace quillon::faults
