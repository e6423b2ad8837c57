// The JSON reader on arbitrary bytes: it returns a value or throws ParseError, nothing else, and
// every value it returns writes as one ASCII line that reads back. On UTF-8 text (what the bridge
// feeds it) the round trip is exact: the line reads back to the same value and writes the same
// line again (NaN is not equal to itself, so values holding one compare as text).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "host/json.h"
#include "host/utf8.h"

namespace {

using quillon::json::Kind;
using quillon::json::Value;

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto step = quillon::utf8::decode_step(s, i, /*allow_surrogates=*/true);
    if (!step.ok) return false;
    i += step.length;
  }
  return true;
}

// True when the value equals itself member by member: no NaN, no string outside UTF-8.
bool self_comparable(const Value& v) {
  switch (v.kind()) {
    case Kind::Real:
      return v.as_real() == v.as_real();
    case Kind::String:
      return valid_utf8(v.as_string());
    case Kind::Array:
      for (const auto& e : v.as_array()) {
        if (!self_comparable(e)) return false;
      }
      return true;
    case Kind::Object:
      for (const auto& [name, e] : v.as_object()) {
        if (!valid_utf8(name) || !self_comparable(e)) return false;
      }
      return true;
    default:
      return true;
  }
}

// Reads `text`; when it is JSON, checks that the writer's line is ASCII and reads back, and
// returns that line.
std::optional<std::string> read_and_write(std::string_view text, Value& value) {
  try {
    value = quillon::json::parse(text);
  } catch (const quillon::json::ParseError& e) {
    FUZZ_CHECK(e.offset() <= text.size());
    return std::nullopt;
  }
  std::string written = quillon::json::write(value);
  for (const char c : written) {
    const auto u = static_cast<unsigned char>(c);
    FUZZ_CHECK(u >= 0x20 && u < 0x7f);  // ASCII, no line break
  }
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  // The raw bytes: any outcome but a crash. Bytes outside UTF-8 are written as U+FFFD, so two
  // member names that differ only there may become one; no exact round trip is owed here.
  Value value;
  if (const auto written = read_and_write(raw, value)) {
    Value again;
    FUZZ_CHECK(read_and_write(*written, again).has_value());
  }
  // What the bridge reads: stdin lines are decoded with U+FFFD before the reader sees them, and
  // catalog bodies are checked UTF-8. For such text writing and reading back is exact.
  const std::string text = quillon::utf8::decode_replace(raw);
  const auto written = read_and_write(text, value);
  if (!written) return 0;
  Value again;
  const auto rewritten = read_and_write(*written, again);
  FUZZ_CHECK(rewritten.has_value());
  FUZZ_CHECK(*rewritten == *written);
  if (self_comparable(value)) FUZZ_CHECK(again == value);
  return 0;
}
