// The stdin line splitter fed arbitrary bytes in arbitrary chunks. The first input byte seeds the
// chunk sizes; the rest is the stream. Properties: the lines (and over-long reports) do not depend
// on how the stream was cut; every line is non-empty, valid UTF-8, holds no line feed and starts
// and ends with something other than white space.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "host/line_reader.h"
#include "host/utf8.h"

namespace {

using quillon::LineSplitter;

std::vector<std::string> drain(LineSplitter& splitter, std::vector<std::string>& out) {
  for (int guard = 0; guard < 1 << 20; ++guard) {
    LineSplitter::Item item = splitter.next();
    if (item.kind == LineSplitter::Item::NeedMore) return out;
    out.push_back(item.kind == LineSplitter::Item::Line ? "L" + item.text : "O");
  }
  FUZZ_CHECK(!"next() never asked for more input");
  return out;
}

void check_line(const std::string& line) {
  FUZZ_CHECK(!line.empty());
  FUZZ_CHECK(line.find('\n') == std::string::npos);
  FUZZ_CHECK(quillon::utf8::decode_replace(line) == line);  // valid UTF-8 already
  FUZZ_CHECK(quillon::utf8::trim(line) == line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint32_t seed = data[0] * 2654435761u + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> whole;
  LineSplitter one;
  one.feed(stream);
  drain(one, whole);

  std::vector<std::string> chunked;
  LineSplitter many;
  for (std::size_t at = 0; at < stream.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t len = 1 + (seed >> 16) % 17;  // 1..17 bytes
    many.feed(stream.substr(at, len));
    at += len;
    drain(many, chunked);
  }

  FUZZ_CHECK(whole == chunked);
  for (const auto& item : whole) {
    if (item[0] == 'L') check_line(item.substr(1));
  }
  return 0;
}
