// The reading phase and the start-up failure path: the ready line, the shutdown sequence however
// the loop ends, the exit statuses; and the real binary refusing malformed settings before it
// writes anything to stdout.
#include "app/bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>

#include "process/bridge_process.h"

namespace quillon {
namespace {

// Keeps one list for signals, shutdown and pause, so a test checks their order as well as their
// occurrence. The closures hold a pointer to this object, so it must outlive the run that calls
// them.
struct Recorder {
  std::vector<std::string> events;
  SessionCalls calls() {
    return {[this](const json::Value& v) { events.push_back("signal " + json::write(v)); },
            [this] { events.push_back("shutdown"); }};
  }
  std::function<void()> pause() {
    return [this] { events.push_back("pause"); };
  }
};

// The lambda owns the queue and hands out one line per call. Once the queue is drained it returns
// nullopt, which stands for end of input, so an empty list ends the input on the first call.
LineSource lines_of(std::deque<std::string> lines) {
  return [lines = std::move(lines)]() mutable -> std::optional<std::string> {
    if (lines.empty()) return std::nullopt;
    std::string line = lines.front();
    lines.pop_front();
    return line;
  };
}

// Reads until end of file, which a pipe reports only when its write end is closed. That is why the
// tests close err[1] first; otherwise this would block.
std::string read_all(int fd) {
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, n);
  return all;
}

TEST(ReadingPhase, ShutdownMessageRunsTheShutdownSequenceAndExitsZero) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  Recorder r;
  int status;
  {
    // Both descriptors are the same pipe, so the later comparison covers whatever is written to
    // either. The block ends the life of output before err[1] is closed.
    Output output(err[1], err[1]);
    status =
        run_until_input_ends(lines_of({"{\"n\": 1}", "{\"type\": \"shutdown\"}", "{\"n\": 2}"}),
                             output, r.calls(), r.pause());
  }
  ::close(err[1]);
  EXPECT_EQ(status, 0);
  // The shutdown message is not passed on as a signal, and {"n": 2} behind it is never delivered.
  EXPECT_EQ(r.events, (std::vector<std::string>{"signal {\"n\": 1}", "shutdown", "pause"}));
  EXPECT_EQ(read_all(err[0]), "[quillon] Bridge ready. Reading signals from stdin\xE2\x80\xA6\n");
  ::close(err[0]);
}

TEST(ReadingPhase, EndOfInputExitsZero) {
  Recorder r;
  Output output(-1, -1);  // nothing can be written: the bridge goes on regardless
  EXPECT_EQ(run_until_input_ends(lines_of({}), output, r.calls(), r.pause()), 0);
  EXPECT_EQ(r.events, (std::vector<std::string>{"shutdown", "pause"}));
}

TEST(ReadingPhase, AnEscapingFailureStillShutsDownAndExitsOne) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  Recorder r;
  int status;
  {
    Output output(err[1], err[1]);
    // Throws on the first read, so no signal is recorded. The text "gone" must come back in the
    // diagnostic.
    LineSource failing = []() -> std::optional<std::string> { throw std::runtime_error("gone"); };
    status = run_until_input_ends(failing, output, r.calls(), r.pause());
  }
  ::close(err[1]);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(r.events, (std::vector<std::string>{"shutdown", "pause"}));
  EXPECT_EQ(read_all(err[0]),
            "[quillon] Bridge ready. Reading signals from stdin\xE2\x80\xA6\n"
            "[quillon] Signal intake failed: gone\n");
  ::close(err[0]);
}

TEST(Binary, MalformedSettingsExitOneWithOneDiagnosticAndNothingOnStdout) {
  struct Case {
    testing::EnvChanges env;
    const char* diagnostic;
  };
  // With two bad settings only the first is reported: IB_PORT, not RISK_PCT. Spaces around a whole
  // number are accepted, since " 4002 " passes and the complaint is about RISK_PCT. 2147483648 is
  // one above the 32-bit maximum; 9223372036854775807 still fits 64 bits and is refused all the
  // same.
  const Case cases[] = {
      {{{"IB_PORT", ""}}, "[quillon] Invalid setting: IB_PORT must be a whole number, got \"\""},
      {{{"IB_PORT", "74.97"}, {"RISK_PCT", "x"}},
       "[quillon] Invalid setting: IB_PORT must be a whole number, got \"74.97\""},
      {{{"IB_CLIENT_ID", "one"}},
       "[quillon] Invalid setting: IB_CLIENT_ID must be a whole number, got \"one\""},
      {{{"IB_PORT", " 4002 "}, {"RISK_PCT", "1%"}},
       "[quillon] Invalid setting: RISK_PCT must be a number, got \"1%\""},
      // Whole numbers fit a 32-bit signed integer, the cap on positions as well.
      {{{"IB_PORT", "2147483648"}},
       "[quillon] Invalid setting: IB_PORT is out of range, got \"2147483648\""},
      {{{"MAX_POSITION", "2147483648"}},
       "[quillon] Invalid setting: MAX_POSITION is out of range, got \"2147483648\""},
      {{{"MAX_POSITION", "9223372036854775807"}},
       "[quillon] Invalid setting: MAX_POSITION is out of range, got \"9223372036854775807\""},
  };
  for (const auto& c : cases) {
    // The catalog URL points nowhere reachable: a start-up that got past the settings would show.
    auto env = c.env;
    env["EC2_REST_URL"] = "http://127.0.0.1:9";
    auto bridge = testing::spawn_bridge(env);
    EXPECT_EQ(bridge->wait_exit(), 1) << c.diagnostic;
    EXPECT_EQ(bridge->stdout_text(), "") << c.diagnostic;
    // Comparing the whole list also fails on a second line.
    EXPECT_EQ(bridge->stderr_lines(), std::vector<std::string>{c.diagnostic});
  }
}

}  // namespace
}  // namespace quillon
