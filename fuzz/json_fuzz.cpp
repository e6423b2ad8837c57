// The JSON reader on arbitrary bytes: it returns a value or throws ParseError, nothing else. Every
// value it returns writes as one ASCII line that reads back to the same value (strings that are
// not UTF-8 come back with U+FFFD, and NaN is not equal to itself, so those compare as text).
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Value value;
  try {
    value = quillon::json::parse(text);
  } catch (const quillon::json::ParseError& e) {
    FUZZ_CHECK(e.offset() <= size);
    return 0;
  }
  const std::string written = quillon::json::write(value);
  for (const char c : written) {
    const auto u = static_cast<unsigned char>(c);
    FUZZ_CHECK(u >= 0x20 && u < 0x7f);  // ASCII, no line break
  }
  Value again;
  try {
    again = quillon::json::parse(written);
  } catch (const quillon::json::ParseError&) {
    FUZZ_CHECK(!"the writer's output does not read back");
  }
  FUZZ_CHECK(quillon::json::write(again) == written);
  if (self_comparable(value)) FUZZ_CHECK(again == value);
  return 0;
}
