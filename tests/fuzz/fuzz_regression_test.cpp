// Inputs that the fuzz targets flagged, kept as tests (tests/data/fuzz/). Each test states what
// the input showed and the behaviour that now holds for it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/json.h"
#include "host/utf8.h"

namespace quillon {
namespace {

std::string fuzz_input(const std::string& name) {
  std::ifstream file(std::string(QUILLON_TESTDATA_DIR) + "/fuzz/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Two member names that differ only in bytes outside UTF-8 both write as U+FFFD escapes, so the
// written line holds one name twice and reads back as one member: raw bytes have no exact round
// trip. The bridge never hands such bytes to the reader (stdin lines are decoded with U+FFFD
// first, catalog bodies are checked UTF-8), and on decoded text the round trip is exact.
TEST(FuzzRegression, MemberNamesOutsideUtf8) {
  const std::string raw = fuzz_input("json_member_names_outside_utf8");
  ASSERT_FALSE(raw.empty());

  const json::Value from_raw = json::parse(raw);
  const std::string written = json::write(from_raw);
  EXPECT_EQ(from_raw.as_object().size(), 4u);
  EXPECT_EQ(json::parse(written).as_object().size(), 3u);

  const json::Value decoded = json::parse(utf8::decode_replace(raw));
  const std::string line = json::write(decoded);
  for (const char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f);
  EXPECT_EQ(json::parse(line), decoded);
  EXPECT_EQ(json::write(json::parse(line)), line);
}

}  // namespace
}  // namespace quillon
