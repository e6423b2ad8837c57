// The fault suite's rig: a gateway simulator on an ephemeral loopback port and the real bridge
// binary connected to it, driven through its pipes as the host drives it, plus the checks every
// scenario ends with (nothing lost on stdout, the process still reading signals, the exit status).
// One test thread per rig; the simulator and the pipe collectors run their own threads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gateway_sim/gateway_sim.h"
#include "host/json.h"
#include "process/bridge_process.h"

namespace quillon::faults {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::EnvChanges;
using testing::Timeout;

// Sanitizer builds run the bridge several times slower; the floods scale down there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// Upper bound for anything the bridge does after a fault; never a pause.
inline constexpr Timeout kWait = 30s;

inline constexpr const char* kReadyLine =
    "[quillon] Bridge ready. Reading signals from stdin\u2026";
inline constexpr const char* kClosedStatus =
    R"({"type": "status", "status": "error", "message": "Connection to IB Gateway closed"})";
inline constexpr const char* kTimedOutStatus =
    R"({"type": "status", "status": "error", "message": "Timed out waiting for IB connection"})";

inline bool contains(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

// One stdout line as the host parses it: a whole JSON object, ASCII only, whose first member
// "type" names one of the six messages.
inline bool is_whole_message(const std::string& line) {
  for (const char c : line) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return false;
  }
  try {
    const json::Value v = json::parse(line);
    if (!v.is_object() || v.as_object().empty() || v.as_object().front().first != "type") {
      return false;
    }
    const json::Value& type = v.as_object().front().second;
    if (!type.is_string()) return false;
    for (const char* t : {"status", "tick", "fill", "account", "positions", "validation", "hello",
                          "outcome", "orders"}) {
      if (type.as_string() == t) return true;
    }
    return false;
  } catch (const json::ParseError&) {
    return false;
  }
}

// The member `name` of a message line as JSON text ("" when absent or not a message).
inline std::string member(const std::string& line, const std::string& name) {
  try {
    const json::Value v = json::parse(line);
    const json::Value* m = v.find(name);
    return m == nullptr ? "" : json::write(*m);
  } catch (const json::ParseError&) {
    return "";
  }
}

// A signal line as the host writes it; "price" anchors a bracket's stop when no tick came yet.
inline std::string signal_line(const std::string& contract, int position) {
  return R"({"contract": ")" + contract + R"(", "position": )" + std::to_string(position) +
         R"(, "price": 21050.25, "strategy": "p114"})" + "\n";
}

// Order IDs in the order the bridge logged them as placed ("ids=(a,b,c)" of a bracket entry,
// "orderId=n" of a market order).
inline std::vector<long> placed_ids(const std::vector<std::string>& stderr_lines) {
  static const std::regex bracket(R"(ids=\((\d+),(\d+),(\d+)\))");
  static const std::regex single(R"(@ MKT .*orderId=(\d+)$)");
  std::vector<long> ids;
  for (const auto& line : stderr_lines) {
    std::smatch m;
    if (std::regex_search(line, m, bracket)) {
      for (int i = 1; i <= 3; ++i) ids.push_back(std::stol(m[i]));
    } else if (std::regex_search(line, m, single)) {
      ids.push_back(std::stol(m[1]));
    }
  }
  return ids;
}

// Polls `condition` until it holds, at most `timeout`. True when it held.
inline bool eventually(const std::function<bool()>& condition, Timeout timeout = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class BridgeRig {
 public:
  explicit BridgeRig(sim::SimOptions options = {}) : sim_(frozen(std::move(options))) {
    sim_.start();
  }

  sim::GatewaySim& sim() { return sim_; }
  ChildProcess& bridge() { return *bridge_; }

  // Starts the bridge against the simulator, with `env` on top of the rig's own settings.
  // `first_stdin` is in its stdin from the start (a host's hello).
  void spawn(EnvChanges env = {}, std::string_view first_stdin = {}) {
    env.emplace("IB_HOST", "127.0.0.1");
    env.emplace("IB_PORT", std::to_string(sim_.port()));
    env.emplace("IB_CLIENT_ID", "7");
    bridge_ = testing::spawn_bridge(testing::with_suite_protocol(std::move(env)), {}, first_stdin);
  }

  // Spawns and waits until the bridge reads signals and its readiness check allows trading.
  void start_trading(EnvChanges env = {}, std::string_view first_stdin = {}) {
    spawn(std::move(env), first_stdin);
    ASSERT_TRUE(wait_stderr(kReadyLine)) << bridge_->stderr_text();
    ASSERT_TRUE(wait_stdout(R"("status": "running")")) << bridge_->stdout_text();
  }

  bool write(const std::string& bytes, Timeout timeout = kWait) {
    return bridge_->write_stdin(bytes, timeout);
  }

  // Waits for a line holding `part`, from the start of the stream (lines already seen count).
  bool wait_stdout(const std::string& part, Timeout timeout = kWait) {
    return wait_lines(true, part, 1, timeout);
  }
  bool wait_stderr(const std::string& part, Timeout timeout = kWait) {
    return wait_lines(false, part, 1, timeout);
  }
  // Waits until at least `count` lines hold `part`.
  bool wait_lines(bool out, const std::string& part, std::size_t count, Timeout timeout = kWait) {
    return eventually([&] { return count_lines(out, part) >= count; }, timeout);
  }
  std::size_t count_lines(bool out, const std::string& part) const {
    std::size_t n = 0;
    for (const auto& l : out ? bridge_->stdout_lines() : bridge_->stderr_lines()) {
      n += contains(l, part) ? 1 : 0;
    }
    return n;
  }

  // The process still handles signals: a signal for a contract it does not trade is answered at
  // once with the drop notice on stdout.
  void expect_reading_signals(const std::string& tag = "ZZZ") {
    ASSERT_TRUE(write(R"({"contract": ")" + tag +
                      R"(", "position": 1})"
                      "\n"));
    EXPECT_TRUE(wait_stdout("Signal dropped: " + tag + " not in CONTRACTS"))
        << bridge_->stdout_text();
  }

  // Ends the input as a host does and checks the specified end: exit status 0 after the shutdown
  // sequence, and nothing lost on stdout.
  void finish(int expected_status = 0) {
    bridge_->close_stdin();
    const std::optional<int> status = bridge_->wait_exit(kWait);
    ASSERT_TRUE(status.has_value()) << "the bridge did not exit";
    EXPECT_EQ(*status, expected_status) << bridge_->stderr_text().substr(0, 4000);
    expect_stdout_whole();
  }

  // Every stdout byte belongs to a whole message line: no fragment, no broken or mixed line.
  void expect_stdout_whole() const {
    const std::string text = bridge_->stdout_text();
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "a line was cut off";
    std::size_t bad = 0;
    for (const auto& line : bridge_->stdout_lines()) {
      if (!is_whole_message(line) && bad++ < 3) ADD_FAILURE() << "not a whole message: " << line;
    }
    EXPECT_EQ(bad, 0u);
  }

  // The bridge's peak resident memory (VmHWM) in KiB, while it runs; 0 when unknown.
  long peak_rss_kib() const {
    std::ifstream status("/proc/" + std::to_string(bridge_->pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
  }

 private:
  // The simulator's clock stands still two days back, so that no end-of-day exit is released and
  // no DAY order expires on its own: every execution follows from an order the bridge sent.
  static sim::SimOptions frozen(sim::SimOptions options) {
    options.server_version = testing::suite_server_version();
    if (!options.clock) {
      options.clock = std::chrono::floor<std::chrono::microseconds>(
          std::chrono::system_clock::now() - std::chrono::hours(48));
    }
    return options;
  }

  sim::GatewaySim sim_;
  std::unique_ptr<ChildProcess> bridge_;
};

}  // namespace quillon::faults
