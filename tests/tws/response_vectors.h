// Test helpers: the server-to-client vectors of tests/data/tws/responses, with the events our
// client must deliver for each (IB's meaning where the reference client misreads a field).
#pragma once

#include <string>
#include <vector>

#include "host/json.h"
#include "scenario.h"

namespace quillon::tws::testing {

struct ResponseCase {
  std::string name;
  std::vector<std::string> frames;  // whole frames, as sent
  json::Array expected;             // events our client must deliver
};

// Drops the member at `path` (e.g. {"order", "duration"}) from every event's args.
inline void setNull(json::Value& args, const std::vector<std::string>& path) {
  json::Value* v = &args;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    for (auto& [name, member] : v->as_object()) {
      if (name == path[i]) v = &member;
    }
  }
  for (auto& [name, member] : v->as_object()) {
    if (name == path.back()) member = nullptr;
  }
}

// Every case of responses/v<version>.json but the handshake (a reply, not a message).
inline std::vector<ResponseCase> responseCases(int version) {
  json::Value all = loadJson("responses/v" + std::to_string(version) + ".json");
  std::vector<ResponseCase> cases;
  for (const auto& c : all.as_array()) {
    ResponseCase rc;
    rc.name = at(c, "name").as_string();
    if (rc.name == "handshake_server_hello") continue;
    for (const auto& f : at(c, "frames").as_array()) {
      std::vector<std::string> fields;
      for (const auto& x : f.as_array()) fields.push_back(x.as_string());
      rc.frames.push_back(frameOf(fields));
    }
    const json::Value* intended = c.find("intended_official_reading");
    json::Value events = at(intended ? *intended : at(c, "decoded"), "events");
    if (rc.name == "unknown_message_skipped") {
      // The reference client reports an unknown id as two errors; ours skips the frame silently.
      events = json::Array{};
    }
    for (auto& e : events.as_array()) {
      if (at(e, "event").as_string() == "openOrder") {
        // The reference client reads an empty duration as 0; IB's meaning is unset.
        for (auto& [name, args] : e.as_object()) {
          if (name == "args") setNull(args, {"order", "duration"});
        }
      }
    }
    rc.expected = events.as_array();
    cases.push_back(std::move(rc));
  }
  return cases;
}

inline std::string joined(const std::vector<std::string>& frames) {
  std::string s;
  for (const auto& f : frames) s += f;
  return s;
}

}  // namespace quillon::tws::testing
