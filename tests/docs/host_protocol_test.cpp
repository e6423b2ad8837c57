// docs/host-protocol.md and the README cannot drift from the bridge: their JSON examples are played
// against the real `quillon` with the gateway simulator. Every stdin example is sent and must be
// taken without a processing error; every stdout example must have the members, in the same order
// and with the same JSON types, of a line the bridge wrote (for a status line, also its status).
#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gateway_sim/gateway_sim.h"
#include "host/json.h"
#include "process/bridge_process.h"
#include "support/doc_text.h"

namespace quillon {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

const char* const kPages[] = {"docs/host-protocol.md", "README.md"};

// Members in order with the shape of each value; a list as the distinct shapes of its elements;
// anything else as its JSON type. A status line also carries its status value.
std::string shape(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null:
      return "null";
    case json::Kind::Bool:
      return "bool";
    case json::Kind::Integer:
      return "whole";
    case json::Kind::Real:
      return "real";
    case json::Kind::String:
      return "text";
    case json::Kind::Array: {
      std::set<std::string> elements;
      for (const auto& e : v.as_array()) elements.insert(shape(e));
      std::string out = "[";
      for (const auto& e : elements) out += e + "|";
      return out + "]";
    }
    case json::Kind::Object: {
      std::string out = "{";
      for (const auto& [name, value] : v.as_object()) out += name + ":" + shape(value) + ",";
      out += "}";
      const json::Value* type = v.find("type");
      const json::Value* status = v.find("status");
      if (type && *type == json::Value("status") && status && status->is_string()) {
        out += " status=" + status->as_string();
      }
      return out;
    }
  }
  return "?";
}

sys_seconds new_york_today_at(hours hour) {
  const auto* zone = date::locate_zone("America/New_York");
  const auto local = zone->to_local(floor<seconds>(system_clock::now()));
  return zone->to_sys(floor<days>(local) + hour);
}

bool has(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

// The member `name` of a JSON line as JSON text; "" when there is none.
std::string member_text(const std::string& line, const char* name) {
  const json::Value v = json::parse(line);
  const json::Value* m = v.find(name);
  return m == nullptr ? std::string() : json::write(*m);
}

// Plays the stdin examples of the pages (the shutdown message last) against a paper account with
// NLV 1,100,000 whose gateway refuses the second order (the first bracket's stop), and returns
// every stdout line. A second, short run lists NQ as well, which that account cannot carry.
std::vector<std::string> session_lines(const std::vector<std::string>& stdin_examples,
                                       std::string& problems) {
  std::vector<std::string> lines;
  {
    sim::SimOptions options;
    options.first_order_id = 1;
    options.send_farm_notices = false;
    options.clock = time_point_cast<microseconds>(new_york_today_at(10h));  // exits stay pending
    options.reject_orders.push_back({2, 201, "Order rejected - reason: stop price out of range"});
    options.server_version = testing::suite_server_version();
    sim::GatewaySim gateway(options);
    const int port = gateway.start();
    testing::ChildProcess bridge(QUILLON_BIN, {},
                                 testing::with_suite_protocol({{"IB_HOST", "127.0.0.1"},
                                                               {"IB_PORT", std::to_string(port)},
                                                               {"QUILLON_JOURNAL", "off"}}));
    if (!bridge.wait_stdout_line([](const std::string& l) { return has(l, "\"running\""); }, 20s)) {
      problems += "no running status: " + bridge.stderr_text();
      return lines;
    }
    gateway.push_tick("MNQ", 21050.25);
    bridge.wait_stdout_line([](const std::string& l) { return has(l, "\"tick\""); }, 10s);
    std::string shutdown;
    bool first = true;
    for (const std::string& line : stdin_examples) {
      if (has(line, "\"shutdown\"")) {
        shutdown = line;
        continue;
      }
      // The hello chooses version 2 as the first line only (the version 2 session plays it).
      if (has(line, "\"hello\"")) continue;
      bridge.write_stdin(line + "\n");
      // The first signal enters from flat: its fill and the refused stop come before the next.
      if (std::exchange(first, false)) {
        bridge.wait_stdout_line([](const std::string& l) { return has(l, "no working stop"); },
                                20s);
      }
    }
    bridge.write_stdin(shutdown + "\n");
    if (bridge.wait_exit() != 0) problems += "the bridge did not exit with status 0\n";
    for (const auto& err : bridge.stderr_lines()) {
      if (has(err, "Bad JSON") || has(err, "Error processing signal")) problems += err + "\n";
    }
    lines = bridge.stdout_lines();
  }
  {
    sim::SimOptions options;
    options.send_farm_notices = false;
    options.server_version = testing::suite_server_version();
    sim::GatewaySim gateway(options);
    const int port = gateway.start();
    testing::ChildProcess bridge(QUILLON_BIN, {},
                                 testing::with_suite_protocol({{"IB_HOST", "127.0.0.1"},
                                                               {"IB_PORT", std::to_string(port)},
                                                               {"CONTRACTS", "MNQ,NQ"},
                                                               {"QUILLON_JOURNAL", "off"}}));
    if (!bridge.wait_stdout_line([](const std::string& l) { return has(l, "Trading blocked"); },
                                 20s)) {
      problems += "no blocked validation with NQ: " + bridge.stderr_text();
    }
    bridge.close_stdin();
    bridge.wait_exit();
    for (const auto& line : bridge.stdout_lines()) lines.push_back(line);
  }
  return lines;
}

// Plays the version 2 stdin examples after a hello against the same account as the first session
// of session_lines (its gateway refuses the first bracket's stop), then those written at once,
// and returns every stdout line.
std::vector<std::string> v2_session_lines(const std::vector<std::string>& stdin_examples,
                                          const std::vector<std::string>& at_once,
                                          std::string& problems) {
  sim::SimOptions options;
  options.first_order_id = 1;
  options.send_farm_notices = false;
  options.clock = time_point_cast<microseconds>(new_york_today_at(10h));
  options.reject_orders.push_back({2, 201, "Order rejected - reason: stop price out of range"});
  sim::GatewaySim gateway(options);
  const int port = gateway.start();
  testing::ChildProcess bridge(
      QUILLON_BIN, {},
      {{"IB_HOST", "127.0.0.1"}, {"IB_PORT", std::to_string(port)}, {"QUILLON_JOURNAL", "off"}},
      "{\"type\": \"hello\", \"protocol\": 2}\n");
  if (!bridge.wait_stdout_line([](const std::string& l) { return has(l, "\"ready\""); }, 20s)) {
    problems += "no ready status: " + bridge.stderr_text();
    return {};
  }
  gateway.push_tick("MNQ", 21050.25);
  bridge.wait_stdout_line([](const std::string& l) { return has(l, "\"tick\""); }, 10s);
  bool first = true;
  for (const std::string& line : stdin_examples) {
    bridge.write_stdin(line + "\n");
    // Each example's outcome before the next, so that the repeat finds the entry in flight.
    const std::string id = member_text(line, "id");
    bridge.wait_stdout_line(
        [&](const std::string& l) { return has(l, "\"outcome\"") && has(l, id); }, 20s);
    if (std::exchange(first, false)) {
      bridge.wait_stdout_line([](const std::string& l) { return has(l, "no working stop"); }, 20s);
    }
  }
  // The examples of signals written at once, in one write, so that they wait together.
  if (!at_once.empty()) {
    std::string together;
    for (const std::string& line : at_once) together += line + "\n";
    bridge.write_stdin(together);
    const std::string id = member_text(at_once.back(), "id");
    bridge.wait_stdout_line(
        [&](const std::string& l) { return has(l, "\"outcome\"") && has(l, id); }, 20s);
  }
  bridge.write_stdin("{\"type\": \"shutdown\"}\n");
  if (bridge.wait_exit() != 0) problems += "the version 2 bridge did not exit with status 0\n";
  for (const auto& err : bridge.stderr_lines()) {
    if (has(err, "Bad JSON")) problems += err + "\n";
  }
  return bridge.stdout_lines();
}

// The shapes of the lines the bridge wrote.
std::set<std::string> shapes_of(const std::vector<std::string>& written) {
  std::set<std::string> seen;
  for (const std::string& line : written) {
    try {
      seen.insert(shape(json::parse(line)));
    } catch (const json::ParseError&) {
      ADD_FAILURE() << "not JSON on stdout: " << line;
    }
  }
  return seen;
}

void expect_shapes_seen(const std::vector<std::string>& examples,
                        const std::set<std::string>& seen) {
  for (const std::string& example : examples) {
    std::string example_shape;
    try {
      example_shape = shape(json::parse(example));
    } catch (const json::ParseError& e) {
      ADD_FAILURE() << "the example is not JSON (" << e.what() << "): " << example;
      continue;
    }
    EXPECT_TRUE(seen.count(example_shape))
        << "no line the bridge wrote has the shape of the example\n  " << example << "\n  "
        << example_shape;
  }
}

TEST(HostProtocolPage, EveryVersion2ExampleIsWhatTheBridgeTakesAndWrites) {
  const std::string text = docs::source_file("docs/host-protocol.md");
  const std::vector<std::string> stdin_examples = docs::fenced_lines(text, "json stdin v2");
  const std::vector<std::string> stdout_examples = docs::fenced_lines(text, "json stdout v2");
  ASSERT_FALSE(stdin_examples.empty());
  ASSERT_FALSE(stdout_examples.empty());
  std::string problems;
  const std::vector<std::string> written =
      v2_session_lines(stdin_examples, docs::fenced_lines(text, "json stdin v2 at once"), problems);
  EXPECT_EQ(problems, "");
  expect_shapes_seen(stdout_examples, shapes_of(written));
}

TEST(HostProtocolPage, EveryExampleIsWhatTheBridgeTakesAndWrites) {
  std::vector<std::string> stdin_examples;
  std::vector<std::string> stdout_examples;
  for (const char* page : kPages) {
    const std::string text = docs::source_file(page);
    ASSERT_FALSE(text.empty()) << page;
    for (auto& line : docs::fenced_lines(text, "json stdin")) stdin_examples.push_back(line);
    for (auto& line : docs::fenced_lines(text, "json stdout")) stdout_examples.push_back(line);
  }
  ASSERT_FALSE(stdin_examples.empty());
  ASSERT_FALSE(stdout_examples.empty());
  ASSERT_TRUE(std::any_of(stdin_examples.begin(), stdin_examples.end(),
                          [](const std::string& l) { return has(l, "\"shutdown\""); }));

  std::string problems;
  const std::vector<std::string> written = session_lines(stdin_examples, problems);
  EXPECT_EQ(problems, "");

  std::set<std::string> seen;
  for (const std::string& line : written) {
    try {
      seen.insert(shape(json::parse(line)));
    } catch (const json::ParseError&) {
      ADD_FAILURE() << "not JSON on stdout: " << line;
    }
  }
  for (const std::string& example : stdout_examples) {
    std::string example_shape;
    try {
      example_shape = shape(json::parse(example));
    } catch (const json::ParseError& e) {
      ADD_FAILURE() << "the example is not JSON (" << e.what() << "): " << example;
      continue;
    }
    EXPECT_TRUE(seen.count(example_shape))
        << "no line the bridge wrote has the shape of the example\n  " << example << "\n  "
        << example_shape;
  }
}

}  // namespace
}  // namespace quillon
