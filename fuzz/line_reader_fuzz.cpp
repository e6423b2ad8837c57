// The stdin line splitter fed arbitrary bytes in arbitrary chunks. The first input byte seeds the
// chunk sizes; the rest is the stream. When its top bit is set, a run of about MAX_LINE_BYTES
// bytes (one less, equal, or one more, by the second byte) is spliced into the stream at a place
// the third byte picks, and the chunks grow to 64 KiB, so over-long lines are fuzzed at the bound.
// Properties: the lines (and over-long reports) do not depend on how the stream was cut; every
// line is non-empty, valid UTF-8, holds no line feed, starts and ends with something other than
// white space, and is at most three times MAX_LINE_BYTES long (each bad byte becomes U+FFFD).
#include <algorithm>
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
  // U+FFFD takes three bytes where a bad byte took one: three times the bound at most.
  FUZZ_CHECK(line.size() <= 3 * quillon::MAX_LINE_BYTES);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool amplified = (data[0] & 0x80) != 0;
  std::uint32_t seed = data[0] * 2654435761u + 1;
  std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
  if (amplified) {
    if (stream.size() < 2) return 0;
    const std::size_t run = quillon::MAX_LINE_BYTES - 1 + static_cast<std::uint8_t>(stream[0]) % 3;
    const std::size_t at = 2 + static_cast<std::uint8_t>(stream[1]) % (stream.size() - 1);
    stream.insert(std::min(at, stream.size()), run, 'x');
  }

  std::vector<std::string> whole;
  LineSplitter one;
  one.feed(stream);
  drain(one, whole);

  std::vector<std::string> chunked;
  LineSplitter many;
  const std::size_t max_chunk = amplified ? 65536 : 17;
  for (std::size_t at = 0; at < stream.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t len = 1 + (seed >> 8) % max_chunk;
    many.feed(std::string_view(stream).substr(at, len));
    at += len;
    drain(many, chunked);
  }

  FUZZ_CHECK(whole == chunked);
  for (const auto& item : whole) {
    if (item[0] == 'L') check_line(item.substr(1));
  }
  return 0;
}
