/*
 * Reads the version a hello asks for, builds the answer to it, and turns a message into the text
 * of its stdout line. Version 1 text is made by filtering the full message: whole lines go by
 * v2_only_line, single members by added_in_v2. A member added to status or fill lines therefore
 * reaches version 1 hosts too, unless added_in_v2 names it.
 */
#include "host/protocol.h"

#include <algorithm>
#include <initializer_list>

namespace quillon {
namespace {

// Members version 2 added to a line of version 1, by the line's type.
bool added_in_v2(std::string_view type, std::string_view member) {
  if (type == "status") return member == "code" || member == "contract" || member == "order_id";
  if (type == "fill") return member == "role" || member == "exec_time";
  return false;
}

bool v2_only_line(std::string_view type) {
  return type == "outcome" || type == "orders";
}

}  // namespace

bool is_hello(const json::Value& value) {
  const json::Value* type = value.find("type");
  return type != nullptr && type->is_string() && type->as_string() == "hello";
}

// Refused or not, a usable version comes back, so only `refusal` tells a refused hello from one
// that asked for version 1; it is left untouched on success.
int hello_protocol(const json::Value& hello, std::string& refusal) {
  const json::Value* asked = hello.find("protocol");
  if (asked == nullptr || !asked->is_integer()) {
    refusal = "the hello names no protocol version (a whole number)";
    return PROTOCOL_V1;
  }
  // Compared in 64 bits before the cast to int: 4294967297 would otherwise narrow to 1 and pass as
  // supported.
  const std::int64_t v = asked->as_integer();
  if (std::find(SUPPORTED_PROTOCOLS.begin(), SUPPORTED_PROTOCOLS.end(), v) ==
      SUPPORTED_PROTOCOLS.end()) {
    refusal = "protocol " + std::to_string(v) + " is not one the bridge speaks";
    return PROTOCOL_V1;
  }
  return static_cast<int>(v);
}

json::Value hello_answer(int protocol, std::string_view bridge) {
  json::Array supported;
  for (const int v : SUPPORTED_PROTOCOLS) supported.emplace_back(v);
  return json::Object{{"type", "hello"},
                      {"protocol", protocol},
                      {"supported", std::move(supported)},
                      {"bridge", bridge}};
}

std::optional<std::string> write_for_protocol(const json::Value& message, int protocol) {
  if (protocol != PROTOCOL_V1 || !message.is_object()) return json::write(message);
  const json::Value* type = message.find("type");
  if (type == nullptr || !type->is_string()) return json::write(message);
  const std::string& t = type->as_string();
  if (v2_only_line(t)) return std::nullopt;
  if (t != "status" && t != "fill") return json::write(message);
  json::Object kept;
  for (const json::Member& m : message.as_object()) {
    if (!added_in_v2(t, m.first)) kept.push_back(m);
  }
  return json::write(json::Value(std::move(kept)));
}

}  // namespace quillon
