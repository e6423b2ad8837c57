/*
 * Encodes one server message by comparing the negotiated version with the thresholds for binary
 * ids and protobuf: a plain text frame first, then a binary id before either text fields or a
 * protobuf payload, with errors reshaped in both text forms.
 */
#include "gateway_sim/frame_writer.h"

#include <charconv>

#include "gateway_sim/version_gates.h"
#include "gateway_sim/wire.h"

namespace quillon::sim {
namespace {

constexpr int kErrorId = 4;
constexpr int kErrorTimeVersion = 194;

// [4, 2, id, code, text, json] as [4, id, code, text, json, time in ms].
Fields error_with_time(const Fields& text, std::int64_t now_ms) {
  Fields out;
  out.reserve(text.size());
  out.push_back(text[0]);
  out.insert(out.end(), text.begin() + 2, text.end());
  out.push_back(std::to_string(now_ms));
  return out;
}

}  // namespace

void append_message(std::string& out, const Message& m, int version, std::int64_t now_ms) {
  int id = -1;
  if (!m.text.empty()) {
    const std::string& first = m.text[0];
    auto [ptr, ec] = std::from_chars(first.data(), first.data() + first.size(), id);
    // A partly numeric field such as "9x" also gives -1, which sends the fields as a plain text
    // frame whatever the version.
    if (ec != std::errc() || ptr != first.data() + first.size()) id = -1;
  }
  // The size check keeps begin() + 2 in error_with_time within the fields.
  const bool new_error = id == kErrorId && version >= kErrorTimeVersion && m.text.size() >= 2;
  if (version < kBinaryIdVersion || id < 0) {
    append_frame(out, new_error ? error_with_time(m.text, now_ms) : m.text);
    return;
  }
  const int gate = reply_protobuf_from(id);
  if (m.proto && gate != 0 && version >= gate) {
    append_binary_frame(out, static_cast<std::uint32_t>(id + kProtobufIdOffset), m.proto(now_ms));
    return;
  }
  const std::uint32_t binary_id = static_cast<std::uint32_t>(id);
  if (new_error) {
    append_binary_text_frame(out, binary_id, error_with_time(m.text, now_ms), 1);
  } else {
    append_binary_text_frame(out, binary_id, m.text, 1);
  }
}

}  // namespace quillon::sim
