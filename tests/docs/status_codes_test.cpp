// The status codes are an interface: the bridge's table of kinds, the protocol page's list and the
// schema's enum name the same codes, each once, with the same status value.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "host/json.h"
#include "host/status_kinds.h"
#include "support/doc_text.h"

namespace quillon {
namespace {

TEST(StatusCodes, TheBridgeThePageAndTheSchemaNameTheSameCodes) {
  std::map<std::string, std::string> bridge;
  for (const StatusKind& k : ALL_STATUS_KINDS) {
    EXPECT_TRUE(bridge.emplace(std::string(k.code), std::string(k.status)).second)
        << "code used twice: " << k.code;
  }

  const std::string page = docs::source_file("docs/host-protocol.md");
  std::map<std::string, std::string> listed;
  for (const auto& [code, status] : docs::table_rows(page, "| Code | `status` | The line |")) {
    EXPECT_TRUE(listed.emplace(code, status).second) << "listed twice: " << code;
  }
  EXPECT_EQ(listed, bridge);

  const json::Value schema = json::parse(docs::source_file("docs/host-protocol.schema.json"));
  std::set<std::string> in_schema;
  for (const auto& c : schema.find("$defs")->find("status_code")->find("enum")->as_array()) {
    in_schema.insert(c.as_string());
  }
  std::set<std::string> codes;
  for (const auto& [code, status] : bridge) codes.insert(code);
  EXPECT_EQ(in_schema, codes);
}

}  // namespace
}  // namespace quillon
