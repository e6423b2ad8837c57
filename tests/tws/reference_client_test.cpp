// Live conformance with the reference client @stoqey/ib, run as a black box by the Node programs
// of tests/conformance: for the scenario's calls at 176 and 193 our requests carry the same ids,
// field counts and values as its requests, except the fields it leaves empty where the official
// client sends a default; and every response vector, sent by a Node server over loopback, reaches
// our client's callbacks with its intended values. Skipped only when node_modules is missing.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "event_recorder.h"
#include "loopback_server.h"
#include "node_process.h"
#include "response_vectors.h"
#include "tws/eclient.h"

namespace quillon::tws {
namespace {

using namespace testing;

struct App : EventRecorder, EClient {
  App() : EClient(this) {}
};

class ReferenceClient : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!referenceClientInstalled()) {
      GTEST_SKIP() << "tests/conformance/node_modules missing (scripts/setup.sh installs it)";
    }
  }
};

TEST_P(ReferenceClient, OurRequestsMatchTheReferenceClientsFieldByField) {
  int version = GetParam();
  NodeProgram node("stoqey_requests.js",
                   "'" + dataPath("scenario.json") + "' " + std::to_string(version));
  ASSERT_TRUE(node.started());
  std::string output = node.readAll();
  ASSERT_EQ(node.finish(), 0) << output;
  json::Value theirs = json::parse(output);

  LoopbackServer server(frameOf({std::to_string(version), "t"}));
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", server.port(), 7).connected());
  for (const PlayedCall& c : playScenario(loadJson("scenario.json"), app)) {
    EXPECT_TRUE(c.outcome.sent()) << c.call;
  }
  const json::Array& messages = at(theirs, "messages").as_array();
  ASSERT_TRUE(server.waitFrames(messages.size()));
  std::vector<std::vector<std::string>> ours = server.received();
  app.disconnect();

  // The official defaults the reference client leaves empty.
  const std::set<std::string> officialDefaults = {"0", "0.0", "-1", "2147483647",
                                                  "1.7976931348623157e+308"};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string& name = at(messages[i], "name").as_string();
    const json::Array& fields = at(messages[i], "fields").as_array();
    ASSERT_EQ(ours.at(i).size(), fields.size()) << name;
    EXPECT_EQ(ours[i][0], fields[0].as_string()) << name;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const std::string& mine = ours[i][k];
      const std::string& ref = fields[k].as_string();
      if (mine == ref) continue;
      EXPECT_TRUE(ref.empty() && officialDefaults.count(mine))
          << name << " field " << k << ": ours '" << mine << "', reference '" << ref << "'";
    }
  }
}

TEST_P(ReferenceClient, ResponseVectorsSentOverLoopbackDecodeToTheirValues) {
  int version = GetParam();
  NodeProgram node("serve_responses.js",
                   "'" + dataPath("responses/v" + std::to_string(version) + ".json") + "' " +
                       std::to_string(version));
  ASSERT_TRUE(node.started());
  int port = std::stoi(node.readLine());
  App app;
  ASSERT_TRUE(app.connect("127.0.0.1", port, 7).connected());
  EXPECT_EQ(app.serverVersion(), version);
  EXPECT_EQ(app.connectionTime(), "20260115 09:30:00 EST");
  std::thread reader([&] { app.run(); });  // returns when the server closes
  reader.join();
  EXPECT_EQ(node.finish(), 0);

  // Split the recorded events at the marker CURRENT_TIME that follows each case.
  std::vector<std::vector<json::Value>> perCase(1);
  int closed = 0;
  for (const auto& e : app.events()) {
    const std::string& event = at(e, "event").as_string();
    if (event == "connectionClosed") {
      ++closed;
      continue;
    }
    std::int64_t time = event == "currentTime" ? at(at(e, "args"), "time").as_integer() : 0;
    if (time >= 900000000 && time < 900001000) {  // a marker, not the current_time vector
      perCase.emplace_back();
      continue;
    }
    perCase.back().push_back(e);
  }
  EXPECT_EQ(closed, 1);
  std::vector<ResponseCase> cases = responseCases(version);
  ASSERT_EQ(perCase.size(), cases.size() + 1);
  EXPECT_TRUE(perCase.back().empty());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(mismatchEvents(cases[i].expected, perCase[i]), "") << cases[i].name;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ReferenceClient, ::testing::Values(176, 193));

}  // namespace
}  // namespace quillon::tws
